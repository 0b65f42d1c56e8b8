#pragma once
#include "core/servers/ServerRecord.h"

#include <QDialog>

#include <optional>

class PasswordEdit;
class QComboBox;
class QDateTimeEdit;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class ServerService;

// "添加信息" / "修改信息" / "删除信息": adds a server to a group, changes a server or deletes it, through
// the server service. Made once at start, so its fields keep what was typed between showings. A new
// server starts blank, and the form is blank again after each one added. Enter does the action, Esc
// closes the dialog.
class ServerEditorDialog final : public QDialog
{
    Q_OBJECT
public:
    enum class Mode
    {
        Add,
        Change,
        Delete
    };
    static const QString AddressNotice;  // an address that is none
    static const QString PortNotice;     // a port beyond 1..65535 after the address

    ServerEditorDialog(ServerService& servers, QWidget* parent);

    // Shows the dialog: a new server for the group on show, or the server to change or delete. now
    // (seconds since 1970 UTC) decides a new server's expiry: a month from that day.
    void Open(Mode mode, const QString& groupOnShow, const std::optional<ServerRecord>& server, qint64 now);
    Mode CurrentMode() const { return mode_; }

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void prepare();
    // The add form as a new server starts: blank fields, port 3389, expiry one month from today at
    // 23:59:59, focus in the host name. The group stays as chosen.
    void clearForNextServer();
    void act();
    // Each checks the fields and stores the server, telling the user the outcome.
    void add();
    void change();
    void remove();
    // A change refused because the server was changed elsewhere: shows the stored server and why.
    void staleServer(const QString& message);
    // The checks of adding and changing; false after the first failing one told the user.
    bool validate();
    bool withinLimits();
    // Takes the port off an address typed or pasted as "address:port" (also with '：'), into the
    // port field, and leaves out blanks. False, having told the user, when what is left is no
    // address or the port is none.
    bool takeAddress();
    ServerRecord record() const;
    bool passwordKept() const;
    void addressButtonClicked();
    void passwordButtonClicked();

    ServerService& servers_;
    Mode mode_ = Mode::Add;
    QString groupOnShow_;
    std::optional<ServerRecord> server_;  // the server that change and delete act on
    qint64 now_ = 0;
    QString keptPassword_;  // what the password field shows for the stored password, unchanged

    QComboBox* groupChoice_;
    QLineEdit* hostNameEdit_;
    QLineEdit* addressEdit_;
    QSpinBox* portEdit_;
    QLineEdit* accountEdit_;
    PasswordEdit* passwordEdit_;
    QDateTimeEdit* endDateEdit_;
    QPlainTextEdit* remarkEdit_;
    QPushButton* addressButton_;  // "粘贴" for a new server, "复制" for a stored one
    QPushButton* portDefault_;
    QPushButton* accountDefault_;
    QPushButton* passwordButton_;  // "显示" while held for a new server, "清空" for a stored one
    QPushButton* actionButton_;
    QPushButton* cancelButton_;
};
