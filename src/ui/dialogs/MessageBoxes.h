#pragma once
#include <QDialog>
#include <QString>

#include <exception>
#include <functional>

class QLabel;
class QPushButton;
class PasswordEdit;

// The two ways from the login prompt back into the program.
struct LoginLinks
{
    // A click on "忘记密码"; returns true when the program is ending, and the prompt then closes.
    std::function<bool()> Forgot;
    // Runs on "取消" (or Esc) before the prompt closes; not on the close box.
    std::function<void()> Cancel;
};

// Every message box of the program goes through one instance of this class, so that tests can put a
// scripted stand-in in its place and no test ever waits on a real modal box.
class MessageService
{
public:
    // Button results of a confirmation, as the platform's message box reports them.
    static constexpr int IDOK = 1;
    static constexpr int IDCANCEL = 2;
    // Style values used by the program: OK and Cancel with a question or with a warning icon.
    static constexpr unsigned StyleOkCancelQuestion = 0x21;
    static constexpr unsigned StyleOkCancelWarning = 0x51;
    // Added to a style: the second button ("取消") is the default, so that Enter does not confirm.
    // Every confirmation of something that cannot be undone carries it.
    static constexpr unsigned StyleDefaultButton2 = 0x100;

    virtual ~MessageService() = default;

    // A notice: the text, one OK button, centred on the screen; the caption is the program's name.
    virtual void Notice(const QString& text);
    // An error message: error icon, one OK button.
    virtual void Error(const QString& text);
    // A confirmation with the caller's caption and style value; returns IDOK or IDCANCEL. "确定" is
    // the default button unless the style carries StyleDefaultButton2; Esc is "取消".
    virtual int Confirm(const QString& text, const QString& caption, unsigned style);
    // The login prompt: true and the entered text in value when closed with "登录"; false, with value
    // unchanged, when cancelled, closed, or dismissed because the program is ending.
    virtual bool InputQuery(const QString& caption, const QString& prompt, QString& value, const LoginLinks& links);

    static MessageService& Instance();
    // Replaces the service; nullptr restores the real one. The caller keeps ownership.
    static void SetInstance(MessageService* service);
};

inline void ShowMessage(const QString& text)
{
    MessageService::Instance().Notice(text);
}
inline void ShowError(const QString& text)
{
    MessageService::Instance().Error(text);
}
inline int ShowConfirmation(const QString& text, const QString& caption, unsigned style)
{
    return MessageService::Instance().Confirm(text, caption, style);
}

// What a failed command tells the user: the headline ("添加失败！") and, on a line of its own, why in
// the user's words (the file is busy, the disk is full, the team database is not reachable, someone
// else changed the server).
QString FailureText(const QString& headline, const std::exception& failure);

inline bool InputQuery(const QString& caption, const QString& prompt, QString& value, const LoginLinks& links)
{
    return MessageService::Instance().InputQuery(caption, prompt, value, links);
}

// The login prompt: a prompt label with a masked field beside it, the "忘记密码" link below, and
// "登录" (default) and "取消" at the bottom right. Made anew for each use.
class LoginDialog final : public QDialog
{
    Q_OBJECT
public:
    LoginDialog(const QString& caption, const QString& prompt, const QString& value, LoginLinks links,
                QWidget* parent = nullptr);

    // What was typed into the password field.
    QString Entry() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void forgot();
    void cancel();

    LoginLinks links_;
    QLabel* prompt_;
    PasswordEdit* passwordEdit_;
    QLabel* forgotLink_;
    QPushButton* loginButton_;
    QPushButton* cancelButton_;
};
