#include "ui/dialogs/MessageBoxes.h"

#include "core/data/DataFile.h"
#include "core/servers/ServerService.h"

#include "ui/widgets/PasswordEdit.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>

namespace {
MessageService* current = nullptr;
// The window's icon and the minimise, maximise and close buttons of a title bar, with margins.
constexpr int CaptionButtonsRoom = 140;

// Every message box carries the program's name, whatever the program file is called.
QString applicationTitle()
{
    return QStringLiteral("岚舟服务器管理");
}

QMessageBox::Icon iconOf(unsigned style)
{
    switch (style & 0xF0) {
    case 0x10:
        return QMessageBox::Critical;
    case 0x20:
        return QMessageBox::Question;
    case 0x30:
        return QMessageBox::Warning;
    case 0x40:
        return QMessageBox::Information;
    case 0x50:  // no icon of its own; the warning icon suits the one confirmation that uses it
        return QMessageBox::Warning;
    default:
        return QMessageBox::NoIcon;
    }
}

// The window manager writes the caption into the title bar beside its own icon and buttons; a box
// only as wide as a short text would show it cut off. The box is made wide enough for the caption
// in a bold title font a little larger than the box's own, with room for those buttons.
void fitCaption(QMessageBox& box)
{
    QFont title = box.font();
    title.setBold(true);
    if (title.pixelSize() > 0)
        title.setPixelSize(title.pixelSize() * 5 / 4);
    else
        title.setPointSizeF(title.pointSizeF() * 1.25);
    const int wanted = QFontMetrics(title).horizontalAdvance(box.windowTitle()) + CaptionButtonsRoom;
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
        grid->addItem(new QSpacerItem(wanted, 0, QSizePolicy::Minimum, QSizePolicy::Minimum), grid->rowCount(), 0, 1,
                      grid->columnCount());
}

int run(QMessageBox& box)
{
    fitCaption(box);
    if (QAbstractButton* ok = box.button(QMessageBox::Ok))
        ok->setText(QStringLiteral("确定"));
    if (QAbstractButton* cancel = box.button(QMessageBox::Cancel))
        cancel->setText(QStringLiteral("取消"));
    box.setWindowModality(Qt::ApplicationModal);
    return box.exec();
}
}  // namespace

QString FailureText(const QString& headline, const std::exception& failure)
{
    QString reason;
    if (const auto* refused = dynamic_cast<const ServiceError*>(&failure))
        reason = refused->message();
    else if (dynamic_cast<const PasswordReadError*>(&failure))
        reason = QStringLiteral("保存的密码无法读取（它被改动过，或是用另一个密钥保存的）。");
    else
        reason = PlainWords(failure);
    return reason.isEmpty() ? headline : headline + u'\n' + reason;
}

void MessageService::Notice(const QString& text)
{
    QMessageBox box(QMessageBox::NoIcon, applicationTitle(), text, QMessageBox::Ok);
    run(box);
}

void MessageService::Error(const QString& text)
{
    QMessageBox box(QMessageBox::Critical, applicationTitle(), text, QMessageBox::Ok);
    run(box);
}

int MessageService::Confirm(const QString& text, const QString& caption, unsigned style)
{
    QMessageBox box(iconOf(style), caption, text, QMessageBox::Ok | QMessageBox::Cancel);
    box.setDefaultButton((style & StyleDefaultButton2) != 0 ? QMessageBox::Cancel : QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Cancel);
    return run(box) == QMessageBox::Ok ? IDOK : IDCANCEL;
}

bool MessageService::InputQuery(const QString& caption, const QString& prompt, QString& value, const LoginLinks& links)
{
    LoginDialog form(caption, prompt, value, links);
    if (form.exec() != QDialog::Accepted)
        return false;
    value = form.Entry();
    return true;
}

MessageService& MessageService::Instance()
{
    static MessageService real;
    return current ? *current : real;
}

void MessageService::SetInstance(MessageService* service)
{
    current = service;
}

LoginDialog::LoginDialog(const QString& caption, const QString& prompt, const QString& value, LoginLinks links,
                         QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      links_(std::move(links))
{
    setObjectName(QStringLiteral("loginDialog"));
    setWindowTitle(caption);
    setModal(true);

    // Sizes follow the font: a is the mean width of the 52 Latin letters, h the height of a line.
    const QFontMetrics metrics(font());
    const int a =
        (metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) + 26) / 52;
    const int h = metrics.height();
    const int margin = 8 * a / 4;

    prompt_ = new QLabel(prompt, this);
    prompt_->setObjectName(QStringLiteral("prompt"));
    const int w = metrics.horizontalAdvance(prompt) + a;
    const int clientWidth = (180 + w) * a / 4;
    prompt_->setWordWrap(true);
    prompt_->setGeometry(margin, h, w, prompt_->heightForWidth(w) > 0 ? prompt_->heightForWidth(w) : h);

    passwordEdit_ = new PasswordEdit(this);
    passwordEdit_->setObjectName(QStringLiteral("passwordEdit"));
    passwordEdit_->setMaxLength(DataFile::StartupPasswordMaxLength);  // as long as a password that can be set
    passwordEdit_->SetText(value);
    passwordEdit_->selectAll();
    const int editHeight = passwordEdit_->sizeHint().height();
    // The field's text sits level with the first line of the prompt.
    const int editTop = h + (h - editHeight) / 2;
    passwordEdit_->setGeometry(margin + w, editTop, clientWidth - margin - (margin + w), editHeight);

    forgotLink_ = new QLabel(QStringLiteral("<a href=\"forgot\" style=\"color:#0000ff\">忘记密码</a>"), this);
    forgotLink_->setObjectName(QStringLiteral("forgotLink"));
    forgotLink_->setTextFormat(Qt::RichText);
    forgotLink_->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    forgotLink_->adjustSize();
    forgotLink_->move(margin, h + 40);
    connect(forgotLink_, &QLabel::linkActivated, this, &LoginDialog::forgot);

    const int buttonWidth = 50 * a / 4;
    const int buttonHeight = 14 * h / 8;
    const int buttonTop = qMax(editTop + editHeight, prompt_->geometry().bottom() + 1) + 15;
    cancelButton_ = new QPushButton(QStringLiteral("取消"), this);
    cancelButton_->setObjectName(QStringLiteral("cancelButton"));
    cancelButton_->setAutoDefault(false);
    cancelButton_->setGeometry(clientWidth - margin - buttonWidth, buttonTop, buttonWidth, buttonHeight);
    loginButton_ = new QPushButton(QStringLiteral("登录"), this);
    loginButton_->setObjectName(QStringLiteral("loginButton"));
    loginButton_->setDefault(true);
    loginButton_->setGeometry(cancelButton_->x() - margin - buttonWidth, buttonTop, buttonWidth, buttonHeight);
    connect(loginButton_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancelButton_, &QPushButton::clicked, this, &LoginDialog::cancel);

    setFixedSize(clientWidth, buttonTop + buttonHeight + 13);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect desktop = screen->geometry();
        move(desktop.center() - rect().center());
    }
    passwordEdit_->setFocus();
}

QString LoginDialog::Entry() const
{
    return passwordEdit_->Text();
}

void LoginDialog::forgot()
{
    if (links_.Forgot && links_.Forgot())
        reject();  // the program is ending
}

void LoginDialog::cancel()
{
    if (links_.Cancel)
        links_.Cancel();
    reject();
}

void LoginDialog::keyPressEvent(QKeyEvent* event)
{
    // Esc counts as "取消"; the close box closes without it.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        cancel();
        return;
    }
    QDialog::keyPressEvent(event);
}
