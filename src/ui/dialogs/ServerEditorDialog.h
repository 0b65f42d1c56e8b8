#pragma once
#include "core/data/ProcessState.h"
#include "ui/widgets/GridModel.h"

#include <QDialog>

class QComboBox;
class QDateTimeEdit;
class QGroupBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class MainWindow;
class PasswordEdit;

// "添加信息" / "修改信息" / "删除信息": adds a server to a group, changes the selected server or deletes
// it, then brings the main window's server grid up to date in place. Made once at start; the main
// window sets Tag (0 add, 1 change, 2 delete) before showing it. A new server starts blank, and the
// form is blank again after each one added. Enter does the action, Esc closes the dialog.
class ServerEditorDialog final : public QDialog
{
    Q_OBJECT
public:
    static constexpr int ModeAdd = 0;
    static constexpr int ModeChange = 1;
    static constexpr int ModeDelete = 2;
    static const QString AddressNotice;  // an address that is none
    static const QString PortNotice;     // a port beyond 1..65535 after the address

    explicit ServerEditorDialog(MainWindow& form);

    int Tag = ModeAdd;

    QGroupBox* GroupBox1;
    QComboBox* ComboBox1;            // group
    QLineEdit* Edit2;                // host name
    QLineEdit* Edit3;                // address
    QSpinBox* RzSpinEdit1;           // port
    QLineEdit* Edit4;                // account
    PasswordEdit* Edit5;          // password
    QDateTimeEdit* DateTimePicker1;  // expiry
    QPlainTextEdit* Memo1;           // remark
    QPushButton* Button5;            // "粘贴" (tag 0) or "复制" (tag 1)
    QPushButton* Button2;            // port default
    QPushButton* Button1;            // account default
    QPushButton* Button3;            // "显示" (tag 0) or "清空" (tag 1)
    QPushButton* Button4;            // the action
    QPushButton* Button6;            // "取消"

    void FormShow();
    void Button4Click();
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Button3MouseDown();
    void Button3MouseUp();
    void Button5Click();
    void Button6Click();
    void FormCloseQuery(bool& CanClose);

    // Each checks the fields, builds the record, runs its data method and reports the outcome;
    // false when a check failed and the data method never ran.
    bool ADD_User();
    bool Change_User();
    bool Del_User();
    // Each runs its statement for the record built from the dialog and updates the server grid;
    // false when anything failed inside.
    bool ADDUserData(TUserData server);
    bool ChangeUserData(TUserData server);
    bool DelUserData(TUserData server);

    void done(int result) override;
    // The add form as a new server starts: blank fields, port 3389, expiry one month from today at
    // 23:59:59, focus in the host name. The group stays as chosen.
    void ClearForNextServer();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The checks shared by the three actions; false after the first failing one told the user.
    bool validate();
    // The lengths every stored server must keep to; false after telling the user which one is over.
    bool withinLimits();
    // Takes the port off an address typed or pasted as "address:port" (also with '：'), into the
    // port field, and leaves out blanks. False, having told the user, when what is left is no
    // address or the port is none.
    bool takeAddress();
    TUserData record() const;
    // The server grid's row for a record, with its stored password and the picker's date.
    GridModel::Row gridRow(const TUserData& server, const QString& cipherPwd, qint64 now) const;
    // The grid row that shows the server being changed or deleted; -1 when the grid does not show it.
    int selectedRow() const;

    MainWindow& form_;
    QString storedPwd_;  // the cipher text that change mode put into Edit5
    // The server that change and delete mode act on: the one selected when the dialog opened. The
    // selection may move meanwhile (the changed server leaves the list and the next row is selected).
    QString editedId_;
    int editedRow_ = -1;
};
