/*
 * Lays out the one-off connection form: address, port, account and password fields, two buttons
 * that reset the port and the account, and a login button. The login button, and Enter in any of
 * the four fields, emit ConnectRequested. The receiver then calls Take, which checks the fields,
 * cleans the address and splits it into host and port, and fills an Entry. Fill loads a chosen
 * server's values and clears the password when the server differs. An event filter on the four
 * fields handles Enter and drops typed spaces in the address and password.
 */
#include "ui/mainwindow/QuickConnectPanel.h"

#include "core/text/TextRoutines.h"
#include "ui/Application.h"
#include "ui/dialogs/MessageBoxes.h"
#include "ui/dialogs/ServerEditorDialog.h"
#include "ui/widgets/PasswordEdit.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

namespace {
const QString DefaultAccount = QStringLiteral("Administrator");
constexpr int DefaultPort = 3389;

QString withoutBlanks(QString text)
{
    text.removeIf([](QChar c) { return c.unicode() <= u' ' || c == u'\u3000'; });
    return text;
}

QPushButton* button(const QString& name, const QString& text, QSize size, QWidget* parent)
{
    auto* result = new QPushButton(text, parent);
    result->setObjectName(name);
    result->setFixedSize(size);
    return result;
}
}  // namespace

QuickConnectPanel::QuickConnectPanel(QWidget* parent) : FrameBox(QStringLiteral("临时登陆"), parent)
{
    setObjectName(QStringLiteral("quickConnectPanel"));
    setFixedSize(212, 173);

    address_ = new QLineEdit(this);
    address_->setObjectName(QStringLiteral("quickAddress"));
    address_->setFixedHeight(21);
    port_ = new QSpinBox(this);
    port_->setObjectName(QStringLiteral("quickPort"));
    port_->setFixedSize(74, 21);
    // Take checks a port found in the address against this same range through minimum() and
    // maximum().
    port_->setRange(1, 65535);
    port_->setValue(DefaultPort);
    port_->setAlignment(Qt::AlignCenter);
    portDefault_ = button(QStringLiteral("quickPortDefault"), QStringLiteral("默认"), {36, 25}, this);
    account_ = new QLineEdit(DefaultAccount, this);
    account_->setObjectName(QStringLiteral("quickAccount"));
    account_->setFixedHeight(21);
    accountDefault_ = button(QStringLiteral("quickAccountDefault"), QStringLiteral("默认"), {35, 25}, this);
    password_ = new PasswordEdit(this);
    password_->setObjectName(QStringLiteral("quickPassword"));
    password_->setFixedHeight(21);
    password_->SetPasswordChar(u'●');
    login_ = button(QStringLiteral("quickLogin"), QStringLiteral("登录"), {75, 25}, this);

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(8, 20, 5, 4);
    grid->setHorizontalSpacing(1);
    grid->setVerticalSpacing(6);
    grid->setColumnMinimumWidth(0, 38);
    const QString captions[] = {QStringLiteral("IP："), QStringLiteral("端口："), QStringLiteral("账号："),
                                QStringLiteral("密码：")};
    for (int row = 0; row < 4; ++row) {
        grid->addWidget(new QLabel(captions[row], this), row, 0, Qt::AlignRight | Qt::AlignVCenter);
        grid->setRowMinimumHeight(row, 25);
    }
    grid->addWidget(address_, 0, 1);
    auto* port = new QHBoxLayout;
    port->setSpacing(0);
    port->addWidget(port_);
    port->addStretch();
    port->addWidget(portDefault_);
    grid->addLayout(port, 1, 1);
    auto* account = new QHBoxLayout;
    account->setSpacing(3);
    account->addWidget(account_);
    account->addWidget(accountDefault_);
    grid->addLayout(account, 2, 1);
    grid->addWidget(password_, 3, 1);
    grid->addWidget(login_, 4, 1, Qt::AlignRight | Qt::AlignTop);
    // The empty row below the login button takes all spare height, so the rows stay packed at the
    // top.
    grid->setRowStretch(5, 1);

    setTabOrder(address_, port_);
    setTabOrder(port_, portDefault_);
    setTabOrder(portDefault_, account_);
    setTabOrder(account_, accountDefault_);
    setTabOrder(accountDefault_, password_);
    setTabOrder(password_, login_);
    connect(login_, &QPushButton::clicked, this, &QuickConnectPanel::ConnectRequested);
    connect(accountDefault_, &QPushButton::clicked, this, [this] { account_->setText(DefaultAccount); });
    connect(portDefault_, &QPushButton::clicked, this, [this] { port_->setValue(DefaultPort); });
    // Only these four inputs are filtered; Enter on a button is not handled here.
    for (QWidget* field : {static_cast<QWidget*>(address_), static_cast<QWidget*>(port_),
                           static_cast<QWidget*>(account_), static_cast<QWidget*>(password_)})
        field->installEventFilter(this);
}

QWidget* QuickConnectPanel::First() const
{
    return address_;
}

QWidget* QuickConnectPanel::Last() const
{
    return login_;
}

bool QuickConnectPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Both the main Return key and the keypad Enter key request a connection, and the event is
        // consumed, so the field never sees it.
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            emit ConnectRequested();
            return true;
        }
        // A typed blank never belongs in an address or a password: it is dropped at the key.
        if ((watched == address_ || watched == password_) && key->text() == QStringLiteral(" "))
            return true;
    }
    return FrameBox::eventFilter(watched, event);
}

void QuickConnectPanel::Fill(const QString& address, int port, const QString& account, bool anotherServer)
{
    // The password is cleared before the new values arrive; otherwise the typed password stays.
    if (anotherServer)
        password_->clear();  // a password typed for one server is not offered to the next
    address_->setText(address);
    port_->setValue(port);
    account_->setText(account);
}

bool QuickConnectPanel::Take(Entry& entry)
{
    // Checked in this order, and only the first blank field is reported and focused, so at most
    // one message appears.
    const struct
    {
        QWidget* Field;
        QString Text;
        const char16_t* Notice;
    } checks[] = {{address_, address_->text(), u"IP地址不可为空！"},
                  {account_, account_->text(), u"账号不可为空！"},
                  {password_, password_->Text(), u"登录密码不可为空！"}};
    for (const auto& check : checks) {
        if (IsBlankText(check.Text)) {
            ShowMessage(QString::fromUtf16(check.Notice));
            check.Field->setFocus();
            return false;
        }
    }
    // An address may bring its port, also after the full-width colon of a Chinese input method.
    std::optional<int> port;
    const QString typed = withoutBlanks(address_->text());
    // The host comes back as the result; a port is set in port only when SplitHostPort found one.
    const QString address = SplitHostPort(typed, port);
    if (port && (*port < port_->minimum() || *port > port_->maximum())) {
        ShowMessage(ServerEditorDialog::PortNotice);
        address_->setFocus();
        return false;
    }
    // With no port found, the host may be at most one character shorter than the cleaned text,
    // which allows a lone trailing separator. Typed length 8 with a host of length 4 gives 5 < 8,
    // so the address is refused.
    const bool strayTail = !port && address.size() + 1 < typed.size();
    if (strayTail || !IsServerAddress(address)) {
        ShowMessage(ServerEditorDialog::AddressNotice);
        address_->setFocus();
        return false;
    }
    // The field is rewritten with the bare host and the spin box takes the split port, so both
    // show what is used.
    address_->setText(address);
    if (port)
        port_->setValue(*port);
    // The port is read back as the spin box's text after any setValue above; the account stays as
    // typed, while blanks are removed from the password.
    entry = {address, port_->text(), account_->text(), withoutBlanks(password_->Text())};
    return true;
}
