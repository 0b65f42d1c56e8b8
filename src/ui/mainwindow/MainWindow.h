#pragma once
#include "core/datamodule/DataModuleView.h"

#include <QIcon>
#include <QList>
#include <QSet>
#include <QSize>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class OlderKeyUnconfirmed;
class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class TDataModule2;
class TForm2;
class TForm3;
class TForm5;
class TForm6;
class TForm7;
class TMyPasswordEdit;
class TNextGrid;
class TStatusBar;
struct TClientEnd;

// The main window: the group list, the server list, the commands, the remark, the quick-connect
// panel, the connection options and the status bar with the clock. It is the data module's view.
class TForm1 final : public QWidget, public TDataModuleView
{
    Q_OBJECT
public:
    static const QString Caption;
    static const QString PromotionText;           // status panel 2
    static constexpr int DefaultPPI = 8;          // "1400x900"
    static constexpr QSize DesignSize{838, 468};  // the client area, and the smallest it can be
    static constexpr int StatusBarHeight = 19;
    // Where the window's size and place are kept between runs (the user's configuration folder,
    // not the data file); read when the window is first shown, written when it closes.
    QString WindowStateFile;

    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // The start sequence; runs once, when the window is first shown and before it becomes visible.
    // When the start ends the program, the window is never shown.
    void FormShow();
    // Stops the timers and ends the worker pools before the window goes; closing is never refused.
    void FormCloseQuery(bool& CanClose);
    // Shows the window and runs the message loop until the program ends; returns at once when the
    // start itself ended the program, so that nothing waits on a loop with no window.
    int Run();
    // Closes the main window, which ends the program; also before the window was ever shown.
    // Later calls do nothing.
    void EndProgram();
    bool Ending() const { return ending_; }

    // Asks for the stored startup password; false when the program has to end.
    bool StartupPasswordCheck();
    // Passwords of an earlier version too short to judge the key by: asks whether to convert them under
    // the key at hand, and does so; false when the program has to end.
    bool ConfirmOlderKey(const OlderKeyUnconfirmed& question);
    // "忘记密码" of the login prompt: after two confirmations, erases every server and the password.
    void LabelClick();
    // "取消" of the login prompt: ends the program.
    void ButtonClick();
    // "启动密码": the password dialog.
    void Button5Click();

    // Server list commands. The selected server (UserData) is always the row the server list shows
    // selected, however it got there: a click, the arrow keys, Page Up/Down, Home/End, a delete (the
    // next row takes its place) or a reload (the same server, when it is still listed). With no row
    // selected there is no selected server, and F1, F3 and F4 are off.
    void LinkServerExecute();  // F1, "连   接": as many sessions as "多开界面：" says
    void NextGrid1Click();
    void NextGrid1DblClick();  // also Enter on a row
    void PopupMenu2Popup();
    // Copies server row r into the selected server, the remark and the quick-connect panel. The
    // panel's address, port and account follow when another server is chosen, when the stored ones
    // changed, or when refill says so (a click); a password typed there goes when another server is
    // chosen.
    void CopyServerRow(int r, bool refill = false);
    // Makes the selected server what the list shows selected now.
    void SelectedServerChanged();
    // "帮助说明": the help page installed with the program, else the one on the product's site.
    void Button10Click();
    // A click on the status bar: the promotional panel opens the help page too.
    void StatusBar1Click(QPoint position);
    static const QString HelpPage;  // the web address, when no page was installed with the program
    // The help page installed with the program, else the web address.
    static QUrl HelpPageUrl();
    // How long a failed session's port is given to answer, to tell a closed port from a refused logon.
    static constexpr int PortCheckWaitMs = 1000;

    // Opens one Remote Desktop session (RdpConnect.cpp). Mode 0: PWD is stored cipher text, bound to the
    // server ServerID (empty: a launch's own); 1: plain. RunMode is how many sessions the command opens.
    // Returns at least 500 ms after the client started, with the connection file deleted again.
    void ConnectRDP(const QString& IP, const QString& Port, const QString& Account, const QString& PWD,
                    const QString& HostName, int RunMode, int Mode, const QString& ServerID = QString());
    // Quick connect: "登录" and the two "默认" buttons.
    void Button7Click();
    void Button8Click();
    void Button9Click();
    // A typed blank is discarded in the address and password fields: Key becomes null.
    void Edit1KeyPress(QChar& Key);
    void Edit3KeyPress(QChar& Key);
    // Sessions this run started that are still running (their client processes).
    QList<qint64> RunningClients() const;

    // Group grid: a click on a group makes it current and lists its servers.
    void NextGrid61CellClick(int ACol, int ARow);
    // Check mark and highlight on row SelectedGroupRow, plain window colour on the others.
    void MarkGroupRows();

    // Options panel handlers: each stores one setting at once.
    void ComboBox1Change();
    void CheckBox1Click();
    void CheckBox2Click();
    void CheckBox3Click();
    void CheckBox4Click();
    void RadioButtonClick(QRadioButton* Sender);

    std::unique_ptr<TDataModule2> DataModule2;
    QList<QIcon> ImageList1;  // the row pictures of the server grid, by TDataModuleView::StatusImage

    // What the data module shows.
    void ShowSettings(const TSetup& setup) override;
    void ShowGroups(const QList<GroupRecord>& groups) override;
    void ShowServers(const QList<ServerRecord>& servers, qint64 now) override;
    void ShowServerStatuses(const QList<TServerStatus>& statuses) override;
    QString GroupOnShow() const override;
    void ShowClock(const QString& clockText) override;
    void BringToFront() override;

    TForm5* Form5;

    bool UpdatingControls = false;
    int SelectedGroupRow = -1;
    int PwdErrorCount = 0;   // wrong startup passwords in this run; never reset
    int BroughtToFront = 0;  // how often a later start asked this window to come forward

    // Group list.
    QGroupBox* GroupBox1;
    TNextGrid* NextGrid61;
    QComboBox* ComboBox2;
    QGroupBox* GroupActions;  // holds ComboBox2
    QMenu* PopupMenu3;
    QAction* M1;
    QAction* M2;
    QAction* M3;

    // Server list and commands.
    QGroupBox* GroupBox2;
    TNextGrid* NextGrid1;
    QMenu* PopupMenu2;
    QAction* O1;
    QAction* O2;
    QAction* O3;
    QAction* O4;
    QAction* O5;            // "批量导入…"
    QAction* O6;            // "导出…"
    QAction* PasteServers;  // Ctrl+V on the server list: the import dialog with the clipboard's text
    QAction* LinkServer;
    QAction* AddData;
    QAction* ChangeData;
    QAction* DelServer;
    QAction* SortData;
    QPushButton* Button1;
    QPushButton* Button2;
    QPushButton* Button4;
    QPushButton* Button3;
    QPushButton* Button6;
    QPushButton* Button5;
    QPushButton* Button10;
    QPlainTextEdit* Memo1;
    QGroupBox* GroupBox3;  // "备注"
    QGroupBox* GroupBox4;  // "临时登陆"
    QGroupBox* GroupBox5;  // "远程登录配置"

    // Quick connect ("临时登陆").
    QLineEdit* Edit1;
    QSpinBox* RzSpinEdit1;
    QPushButton* Button9;
    QLineEdit* Edit2;
    QPushButton* Button8;
    TMyPasswordEdit* Edit3;
    QPushButton* Button7;

    // Connection options ("远程登录配置").
    QComboBox* ComboBox1;
    QLabel* Label6;
    QSpinBox* RzSpinEdit2;
    QCheckBox* CheckBox1;
    QCheckBox* CheckBox2;
    QCheckBox* CheckBox3;
    QCheckBox* CheckBox4;
    QRadioButton* RadioButton1;
    QRadioButton* RadioButton2;
    QRadioButton* RadioButton3;

    TStatusBar* StatusBar1;

    static const QString MemoText;  // the remark box before a server is chosen

    void setVisible(bool visible) override;

    // Servers and groups: the server editor, the reorder dialog and the group dialogs.
    TForm2* Form2;  // "添加分组"
    TForm3* Form3;  // the server editor
    TForm6* Form6;  // "修改分组"
    TForm7* Form7;  // "顺序调整"
    // F2 to F5 and the buttons and server-menu items bound to them.
    void AddDataExecute();
    void ChangeDataExecute();
    void DelServerExecute();
    void SortDataExecute();
    // The group menu: makes the group under the mouse current and lists its servers.
    void PopupMenu3Popup();
    void M1Click();
    void M2Click();
    void M3Click();
    void ComboBox2Change();
    // Deletes the group unless servers still belong to it; true when it is gone from the database,
    // the group list and the grid. Throws when the database cannot be asked.
    bool DelGroupData(const QString& Name);

    // Import and export: "批量导入…" and "导出…" of the server menu and of "分组操作", and Ctrl+V on
    // the server list with text on the clipboard (the text goes into the import dialog).
    void ImportServersExecute(const QString& text = {});
    void ExportServersExecute();
    void PasteServersExecute();
    // Groups an import made: appended to the group list and the grid, as "添加分组" appends one.
    void ShowImportedGroups(const QList<GroupRecord>& groups);
    // Lists the group on show again, from the database, and sweeps it.
    void RefreshServerList();

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void createGroupList();
    void layoutControls();
    void restoreWindowState();
    void saveWindowState();
    void createServerList();
    void createQuickConnect(QGroupBox* box);
    void createOptionsPanel(QGroupBox* box);
    // A session ended. One that failed within its first seconds is reported with the reason; a server
    // whose certificate changed is offered to be trusted and opened again.
    void clientFinished(const QString& IP, const QString& Port, const QString& Account, const QString& storedPWD,
                        const QString& HostName, const TClientEnd& end);
    void reportFailedSession(const QString& IP, const QString& Port, const QString& HostName, const TClientEnd& end,
                             bool portAnswers);
    void certificateChanged(const QString& IP, const QString& Port, const QString& Account, const QString& storedPWD,
                            const QString& HostName);
    // Runs work once no launch is under way (at once, from the event loop, when none is).
    void afterLaunches(std::function<void()> work);
    void runAfterLaunches();
    // A command that starts sessions: what their ends bring is told after the last one started.
    void beginLaunch();
    void endLaunch();
    int launching_ = 0;
    std::vector<std::function<void()>> pendingAfterLaunch_;
    QSet<QString> failureReports_;  // servers whose failed session is being reported
    void createServerCommands();    // the dialogs and handlers of servers and groups
    void deleteGroup();             // asks, then deletes the current group
    // Runs one option handler with UpdatingControls set, so that the events its own changes fire do nothing.
    template <typename Fn>
    void updateOption(Fn&& work);

    void serverRowsReset();  // a reload: the same server selected again when listed
    void serverRowsRemoving(int first, int last);
    void serverRowsRemoved();  // a delete: the next row takes the removed one's place
    int reselectRow_ = -1;

    bool built_ = false;  // every control exists
    bool shown_ = false;
    bool ending_ = false;
    bool closeQueried_ = false;
    QSet<QString> certificateQuestions_;  // servers whose changed certificate is being asked about
};
