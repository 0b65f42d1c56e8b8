#pragma once
#include <QLineEdit>

class QMenu;
class QProxyStyle;

// The one-line edit of every password field. It masks what is typed, and it gives its text only
// through its own Text accessor: assistive tools, input methods, copy, cut, drag and the context
// menu get the decoy FalsePassword or nothing. The mask changes only through PasswordChar; any
// other change of the echo mode or style is undone while AllowPasswordCharChange is false.
class PasswordEdit : public QLineEdit
{
    Q_OBJECT
    Q_PROPERTY(bool AllowPasswordCharChange MEMBER AllowPasswordCharChange)
    Q_PROPERTY(bool AllowPasswordRead MEMBER AllowPasswordRead)
    Q_PROPERTY(QChar PasswordChar READ PasswordChar WRITE SetPasswordChar)
    Q_PROPERTY(QString FalsePassword MEMBER FalsePassword)
    Q_PROPERTY(QString Text READ Text WRITE SetText)

public:
    explicit PasswordEdit(QWidget* parent = nullptr);

    bool AllowPasswordCharChange = false;
    bool AllowPasswordRead = false;
    QString FalsePassword;

    // The mask in use; QChar() (#0) when the text shows in clear.
    QChar PasswordChar() const;
    void SetPasswordChar(QChar mask);

    // The real text, for the program itself.
    QString Text() const { return text(); }
    void SetText(const QString& value) { setText(value); }

    // What any other reader gets: the real text only while AllowPasswordRead is set.
    QString OutsideText() const { return AllowPasswordRead ? text() : FalsePassword; }

    // The context menu, without copy and cut unless reading is allowed. The caller owns it.
    QMenu* CreateContextMenu();

    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

protected:
    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    // Runs one of the edit's own handlers as if the text were masked. The edit hands a selection to
    // the X11 primary selection (and a deleted line to the clipboard) only while its text shows in
    // clear, so a password shown with PasswordChar #0 must not look shown to those handlers.
    template <typename Fn>
    void asMasked(Fn&& handler);
    // Puts back the echo mode and style that PasswordChar chose, when someone else changed them.
    void keepMask();
    QLineEdit::EchoMode wantedEchoMode() const { return mask_.isNull() ? Normal : Password; }

    QProxyStyle* style_;
    QChar mask_;
    bool masking_ = false;  // asMasked is running: the echo mode differs from the mask on purpose
};
