#pragma once
#include "ui/widgets/FrameBox.h"

class PasswordEdit;
class QLineEdit;
class QPushButton;
class QSpinBox;

// "临时登陆": connects once to an address typed in, without storing anything. Choosing a server
// fills in its address, port and account. Enter in any field is "登录".
class QuickConnectPanel final : public FrameBox
{
    Q_OBJECT
public:
    explicit QuickConnectPanel(QWidget* parent = nullptr);

    // The chosen server's address, port and account; a password typed for another server goes.
    void Fill(const QString& address, int port, const QString& account, bool anotherServer);

    // The fields as typed, and the checked address and port taken apart ("10.0.0.5:3390" puts the
    // port into its field). False, having told the user and focused the field, when something is
    // missing or no address.
    struct Entry
    {
        QString Address;
        QString Port;
        QString Account;
        QString Password;
    };
    bool Take(Entry& entry);

    QWidget* First() const;
    QWidget* Last() const;

signals:
    // "登录", or Enter in a field.
    void ConnectRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* address_;
    QSpinBox* port_;
    QPushButton* portDefault_;
    QLineEdit* account_;
    QPushButton* accountDefault_;
    PasswordEdit* password_;
    QPushButton* login_;
};
