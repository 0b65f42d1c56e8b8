#include "ui/dialogs/MessageBoxes.h"

#include "core/data/DataFile.h"

#include "ui/widgets/PasswordEdit.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileInfo>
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

QString applicationTitle()
{
    return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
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
    value = form.Edit->Text();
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
    setObjectName(QStringLiteral("InputQueryForm"));
    setWindowTitle(caption);
    setModal(true);

    // Sizes follow the font: a is the mean width of the 52 Latin letters, h the height of a line.
    const QFontMetrics metrics(font());
    const int a =
        (metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) + 26) / 52;
    const int h = metrics.height();
    const int margin = 8 * a / 4;

    Prompt = new QLabel(prompt, this);
    Prompt->setObjectName(QStringLiteral("Prompt"));
    const int w = metrics.horizontalAdvance(prompt) + a;
    const int clientWidth = (180 + w) * a / 4;
    Prompt->setWordWrap(true);
    Prompt->setGeometry(margin, h, w, Prompt->heightForWidth(w) > 0 ? Prompt->heightForWidth(w) : h);

    Edit = new PasswordEdit(this);
    Edit->setObjectName(QStringLiteral("Edit"));
    Edit->setMaxLength(DataFile::StartupPasswordMaxLength);  // as long as a password that can be set
    Edit->SetText(value);
    Edit->selectAll();
    const int editHeight = Edit->sizeHint().height();
    // The field's text sits level with the first line of the prompt.
    const int editTop = h + (h - editHeight) / 2;
    Edit->setGeometry(margin + w, editTop, clientWidth - margin - (margin + w), editHeight);

    ForgotLink = new QLabel(QStringLiteral("<a href=\"forgot\" style=\"color:#0000ff\">忘记密码</a>"), this);
    ForgotLink->setObjectName(QStringLiteral("ForgotLink"));
    ForgotLink->setTextFormat(Qt::RichText);
    ForgotLink->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    ForgotLink->adjustSize();
    ForgotLink->move(margin, h + 40);
    connect(ForgotLink, &QLabel::linkActivated, this, &LoginDialog::LinkClick);

    const int buttonWidth = 50 * a / 4;
    const int buttonHeight = 14 * h / 8;
    const int buttonTop = qMax(editTop + editHeight, Prompt->geometry().bottom() + 1) + 15;
    CancelButton = new QPushButton(QStringLiteral("取消"), this);
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    CancelButton->setAutoDefault(false);
    CancelButton->setGeometry(clientWidth - margin - buttonWidth, buttonTop, buttonWidth, buttonHeight);
    LoginButton = new QPushButton(QStringLiteral("登录"), this);
    LoginButton->setObjectName(QStringLiteral("LoginButton"));
    LoginButton->setDefault(true);
    LoginButton->setGeometry(CancelButton->x() - margin - buttonWidth, buttonTop, buttonWidth, buttonHeight);
    connect(LoginButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelButton, &QPushButton::clicked, this, &LoginDialog::CancelClick);

    setFixedSize(clientWidth, buttonTop + buttonHeight + 13);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect desktop = screen->geometry();
        move(desktop.center() - rect().center());
    }
    Edit->setFocus();
}

void LoginDialog::LinkClick()
{
    if (links_.Forgot && links_.Forgot())
        reject();  // the program is ending
}

void LoginDialog::CancelClick()
{
    if (links_.Cancel)
        links_.Cancel();
    reject();
}

void LoginDialog::keyPressEvent(QKeyEvent* event)
{
    // Esc counts as "取消"; the close box closes without it.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        CancelClick();
        return;
    }
    QDialog::keyPressEvent(event);
}
