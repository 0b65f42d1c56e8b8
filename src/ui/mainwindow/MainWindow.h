#pragma once
#include "core/monitor/StatusMonitor.h"
#include "core/servers/ServerRecord.h"

#include <QIcon>
#include <QList>
#include <QSet>
#include <QSize>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>

class AddGroupDialog;
class DataFile;
class EndDateDialog;
class ExpiryDaysDialog;
class PasswordForManyDialog;
class OlderKeyUnconfirmed;
class OptionsPanel;
class PgServerService;
class QAction;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QTimer;
class QuickConnectPanel;
class RenameGroupDialog;
class ReorderDialog;
class ReportGrid;
class ServerEditorDialog;
class ServerListModel;
class ServerListProxy;
class ServerService;
class ServerServiceSwitch;
class SessionLauncher;
class StartupPasswordDialog;
class StatusBar;
struct SessionEnd;
struct SessionRequest;

// The main window: the group list, the server list and its commands, the remark, the quick-connect
// panel, the connection options and the status bar with the clock. It reads and changes servers
// only through the server service, and shows what the service announces.
class MainWindow final : public QWidget
{
    Q_OBJECT
public:
    static const QString Caption;
    static const QString PromotionText;           // status panel 2
    static const QString RemarkHint;              // the remark box before a server is chosen
    static constexpr QSize DesignSize{838, 468};  // the client area, and the smallest it can be
    static constexpr int StatusBarHeight = 19;
    static const QString HelpPage;  // the web address, when no page was installed with the program
    // The help page installed with the program, else the web address.
    static QUrl HelpPageUrl();
    // How long a failed session's port is given to answer, to tell a closed port from a refused logon.
    static constexpr int PortCheckWaitMs = 1000;
    // How long a message of the status bar stays before the promotional line comes back.
    static constexpr int NoticeMs = 10000;
    // "即将到期" lists what expires within this many days unless the user chose another number.
    static constexpr int DefaultExpiryDays = 7;
    // One command that would open more sessions than this asks first.
    static constexpr int SessionsWithoutQuestion = 5;

    // What the server list shows: a group, or one of the two views across groups.
    enum class View
    {
        Group,
        AllServers,  // "全部服务器"
        Expiring,    // "即将到期"
    };

    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // Where the window's size and place are kept between runs (the user's configuration folder, not
    // the data file); read when the window is first shown, written when it closes.
    void SetWindowStateFile(const QString& path) { windowStateFile_ = path; }
    // Seconds since 1970 UTC, for the expiry colours and the editor's default expiry.
    void SetClock(std::function<qint64()> now);
    // The save dialog behind "备份数据…", given a suggested name; empty when cancelled. Tests put
    // their own in its place.
    std::function<QString(const QString& suggested)> AskBackupFile;

    // Shows the window and runs the message loop until the program ends; returns at once when the
    // start itself ended the program, so that nothing waits on a loop with no window.
    int Run();
    // Closes the main window, which ends the program; also before the window was ever shown. Later
    // calls do nothing.
    void EndProgram();
    bool Ending() const { return ending_; }

    DataFile& File() { return *file_; }
    ServerService& Servers() { return *servers_; }
    StatusMonitor& Monitor() { return *monitor_; }
    SessionLauncher& Launcher() { return *launcher_; }
    // The group whose servers are listed; empty when none is (also while a view is shown).
    QString GroupOnShow() const { return groupOnShow_; }
    View ViewOnShow() const { return view_; }
    // The days ahead that "即将到期" looks; kept with the window's size.
    int ExpiryDays() const { return expiryDays_; }
    // What the status bar's second panel shows now: a message of the last command, or the promotional line.
    QString Notice() const;
    // The servers the list shows selected, in the list's order.
    QList<ServerRecord> SelectedServers() const;
    // How often a later start asked this window to come forward.
    int BroughtToFront() const { return broughtToFront_; }
    // The row pictures of the server list, by StatusImage.
    const QList<QIcon>& StatusImages() const { return statusImages_; }

    void setVisible(bool visible) override;

protected:
    void closeEvent(QCloseEvent* event) override;
    // The group list's mouse buttons, and the keys of the search field that lead elsewhere.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void createGroupPanel(QGroupBox* panel);
    void createServerPanel(QGroupBox* panel);
    void createServerCommands();
    void createDialogs();
    void restoreWindowState();
    void saveWindowState();
    void showClock();
    // A message in the status bar for NoticeMs; a click on it runs `click` when given.
    void showNotice(const QString& text, std::function<void()> click = {});

    // The start sequence; runs once, when the window is first shown and before it becomes visible.
    // When the start ends the program, the window is never shown.
    void start();
    // Passwords of an earlier version too short to judge the key by: asks whether to convert them
    // under the key at hand, and does so; false when the program has to end.
    bool confirmOlderKey(const OlderKeyUnconfirmed& question);
    // Asks for the stored startup password; false when the program has to end.
    bool checkStartupPassword();
    // "忘记密码" of the login prompt: after two confirmations, erases every server and the password.
    void forgetStartupPassword();
    // Stops the sweeps before the window goes; closing is never refused.
    void closing();

    // Groups.
    void showGroups();
    // Makes the group (or view) of the row current and lists its servers; a group is read again.
    void chooseGroup(int row);
    void markGroupRows();  // check mark and highlight on the current group's row
    // Lists the servers of the group or view on show, and sweeps them. `switched`: another group or
    // view than before, so the list starts at its top with its first server selected. `reread`: a
    // group is read again from the store first (not when every server was read just now).
    void listServers(bool switched = false, bool reread = true);
    // Reads every server into the list.
    void loadServers();
    // "K 台服务器即将到期（其中 J 台已过期）" at start, when any is.
    void tellExpiring();
    // Keeps the group list's selection on the row on show (one highlight).
    void followGroupRow();
    void groupsChanged();  // the service's announcement
    void serversChanged(const ServerChanges& changes);
    void groupMenuOpening();
    void groupActionChosen();
    void renameGroup();
    void deleteGroup();
    void askExpiryDays();
    // The row of a group by its name in the group list; -1 when none.
    int groupRowOf(const QString& name) const;

    // Searching and sorting.
    void searchChanged(const QString& text);
    void clearSearch();
    bool searching() const;
    void headerClicked(int column);
    void applySort();
    void showGroupColumn();
    void showTitle();
    // Selects these servers where the list shows them, the first of them current and in sight.
    void selectServers(const QStringList& ids);
    // The group new servers go to: the group on show, else the selected server's, else the first.
    QString groupForNew() const;
    void updateCommands();

    // Servers.
    void selectionChanged();
    void serverClicked();
    void serverDoubleClicked();
    void serverMenuOpening();
    // Shows the selected server in the remark and the quick-connect panel; refill takes its address,
    // port and account there even when they did not change (a click).
    void showSelected(bool refill);
    void addServer();
    void changeServer();
    void deleteServer();
    void sortServers();
    void importServers(const QString& text = {});
    void exportServers();
    void pasteServers();
    // "备份数据…": a consistent copy of the data file, while the window goes on using it.
    void backupData();
    // "帮助说明": the help page; where it is, when nothing on this computer can open it.
    void showHelp();

    // The store in use and a team's list (TeamStore.cpp).
    void createTeamCommands();
    // Connects to a team's database with this user's key; throws ServiceError with the reason.
    std::unique_ptr<PgServerService> connectTeam(const QString& connection);
    // The team's database named at start: its list, or after a failure the data file's for this run
    // when the user says so. False when the program has to end.
    bool startTeamList(const QString& connection);
    // Puts the store in use and shows its groups; the servers are listed as after the start.
    void useStore(std::unique_ptr<ServerService> store, bool atStart);
    // The title says which list is in use; the status bar says when the team's connection is away.
    void showStore();
    void teamConnectionChanged(bool connected);
    // Reads the servers on show anew, keeping the selected server and the scroll position.
    void rereadServers();
    void teamMenuOpening();
    void openTeamDatabase();
    void openTeamMembers();
    // Commands on the selected servers.
    void deleteSelected(const QList<ServerRecord>& selected);
    void moveSelected(const QString& groupName);
    void changeEndDates();
    void changePasswords();
    void copyAsText();

    // Sessions (SessionCommands.cpp).
    void connectSelected();
    // Opens `count` sessions to the server; false when the client cannot start at all.
    bool connectTo(const ServerRecord& server, int count);
    void quickConnect();
    // Starts one session, telling the user why when it cannot start; false then.
    bool launch(SessionRequest& request);
    SessionRequest requestFor(const QString& address, const QString& port, const QString& account,
                              const QString& hostName) const;
    void sessionEnded(const SessionEnd& end);
    void reportFailedSession(const SessionEnd& end, bool portAnswers);
    void certificateChanged(const SessionEnd& end);

    std::unique_ptr<DataFile> file_;
    std::unique_ptr<ServerService> servers_;
    ServerServiceSwitch* storeSwitch_;  // servers_, with the store in use behind it
    PgServerService* team_ = nullptr;   // that store when it is a team's database
    QString storeCaption_;              // the title while a team's list is in use
    QString storeNote_;                 // the status bar's text while the team's connection is away
    StatusMonitor* monitor_;
    SessionLauncher* launcher_;
    ServerListModel* serverModel_;
    ServerListProxy* serverView_;
    QList<QIcon> statusImages_;
    std::function<qint64()> now_;
    QString windowStateFile_;
    QTimer* clock_;

    QString groupOnShow_;
    View view_ = View::Group;
    int expiryDays_ = DefaultExpiryDays;
    int sortColumn_ = -1;  // the column the user sorts by; -1: the stored order
    Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
    bool groupPressed_ = false;  // a mouse button is down on the group list: the click chooses
    QString notice_;
    qint64 noticeEnds_ = 0;  // msecs since the epoch
    std::function<void()> noticeClick_;
    int groupRow_ = -1;         // the row of the group on show in the group list
    ServerRecord shownServer_;  // the server whose remark and address are shown

    QGroupBox* groupPanel_;
    ReportGrid* groupList_;
    QComboBox* groupActions_;
    QMenu* groupMenu_;
    QMenu* expiringMenu_;
    QAction* expiryDaysItem_;
    QAction* addGroupItem_;
    QAction* renameGroupItem_;
    QAction* deleteGroupItem_;
    QAction* teamDatabaseItem_;
    QAction* membersItem_;

    QGroupBox* serverPanel_;
    QLineEdit* search_ = nullptr;
    QTimer* searchSweep_;
    QAction* findAction_;
    ReportGrid* serverList_;
    QMenu* serverMenu_;
    QMenu* moveMenu_;
    QAction* endDateItem_;
    QAction* passwordItem_;
    QAction* copyItem_;
    QAction* copyAction_;
    QAction* connectItem_;
    QAction* addItem_;
    QAction* changeItem_;
    QAction* deleteItem_;
    QAction* backupItem_;
    QAction* importItem_;
    QAction* exportItem_;
    QAction* pasteAction_;
    QAction* connectAction_;
    QAction* addAction_;
    QAction* changeAction_;
    QAction* deleteAction_;
    QAction* sortAction_;
    QPushButton* passwordButton_;
    QPushButton* helpButton_;
    QPlainTextEdit* remark_;
    QuickConnectPanel* quickConnect_;
    OptionsPanel* options_;
    StatusBar* statusBar_;

    AddGroupDialog* addGroupDialog_;
    RenameGroupDialog* renameGroupDialog_;
    ServerEditorDialog* editor_;
    ReorderDialog* reorderDialog_;
    StartupPasswordDialog* passwordDialog_;
    EndDateDialog* endDateDialog_;
    PasswordForManyDialog* passwordForManyDialog_;
    ExpiryDaysDialog* expiryDaysDialog_;

    bool shown_ = false;
    bool ending_ = false;
    bool closeQueried_ = false;
    int passwordFailures_ = 0;  // wrong startup passwords in this run; never reset
    int broughtToFront_ = 0;
    QSet<QString> failureReports_;        // servers whose failed session was told for their last command
    QSet<QString> certificateQuestions_;  // servers whose changed certificate is being asked about
};
