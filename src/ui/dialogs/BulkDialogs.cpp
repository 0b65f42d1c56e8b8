/*
 * Three modal dialogs that ask for one change to many selected servers at once: a new expiry, a
 * shared password, and how many days ahead the expiry reminder looks. Each is built once; Ask then
 * refreshes its fields, centres it on its owner and runs exec. The answers are returned as an
 * optional or read back through Months and EndDate. okCancel and setUp give all three the same
 * buttons, window flags and font, and OK is wired per dialog so that the password dialog can check
 * its fields before accepting.
 */
#include "ui/dialogs/BulkDialogs.h"

#include "core/rdp/ConnectionFile.h"
#include "core/text/TextRoutines.h"
#include "ui/Application.h"
#include "ui/dialogs/DialogPlacement.h"
#include "ui/dialogs/MessageBoxes.h"
#include "ui/widgets/PasswordEdit.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {
// Only Cancel is connected here, to reject, so each dialog decides for itself what OK does.
QDialogButtonBox* okCancel(QDialog* dialog)
{
    auto* buttons = new QDialogButtonBox(dialog);
    buttons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole)->setObjectName(QStringLiteral("okButton"));
    buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole)
        ->setObjectName(QStringLiteral("cancelButton"));
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}

void setUp(QDialog* dialog, const QString& name, const QString& title)
{
    dialog->setObjectName(name);
    dialog->setWindowTitle(title);
    // Title bar with a system menu and a close button, but no minimise or maximise.
    dialog->setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    dialog->setModal(true);
    dialog->setFont(Application::FormFont());
}
}  // namespace

EndDateDialog::EndDateDialog(QWidget* parent) : QDialog(parent)
{
    setUp(this, QStringLiteral("endDateDialog"), QStringLiteral("修改到期时间"));
    count_ = new QLabel(this);
    renew_ = new QRadioButton(QStringLiteral("续期："), this);
    renew_->setObjectName(QStringLiteral("renewChoice"));
    months_ = new QComboBox(this);
    months_->setObjectName(QStringLiteral("monthsChoice"));
    // Each item carries its month count as item data, which Months reads back.
    for (const int months : {1, 3, 6, 12})
        months_->addItem(QStringLiteral("+%1 个月").arg(months), months);
    auto* renewNote =
        new QLabel(QStringLiteral("每台服务器在自己的到期时间上延长；\n已过期或到期时间无法识别的从今天算起。"), this);
    setDate_ = new QRadioButton(QStringLiteral("统一设为："), this);
    setDate_->setObjectName(QStringLiteral("dateChoice"));
    date_ = new QDateEdit(this);
    date_->setObjectName(QStringLiteral("dateEdit"));
    date_->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    date_->setCalendarPopup(true);
    renew_->setChecked(true);
    auto* buttons = okCancel(this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    // Choosing a value chooses its way.
    connect(months_, &QComboBox::activated, renew_, [this] { renew_->setChecked(true); });
    // dateChanged also fires on typing in the date field, so editing the date switches the choice
    // to it.
    connect(date_, &QDateEdit::dateChanged, setDate_, [this] { setDate_->setChecked(true); });

    auto* grid = new QGridLayout;
    grid->addWidget(renew_, 0, 0);
    grid->addWidget(months_, 0, 1);
    grid->addWidget(renewNote, 1, 0, 1, 2);
    grid->addWidget(setDate_, 2, 0);
    grid->addWidget(date_, 2, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(count_);
    layout->addLayout(grid);
    layout->addWidget(buttons);
    setMinimumWidth(360);
}

// Resets the choice to a one-month renewal and the date to one month from today every time, so no
// earlier answer carries over.
bool EndDateDialog::Ask(int servers, const QDate& today)
{
    count_->setText(QStringLiteral("已选中 %1 台服务器。").arg(servers));
    renew_->setChecked(true);
    months_->setCurrentIndex(0);
    {
        // Blocked so that presetting the date does not check setDate_ through the dateChanged
        // connection.
        const QSignalBlocker quiet(date_);
        date_->setDate(today.addMonths(1));
    }
    renew_->setChecked(true);
    if (parentWidget())
        CentreOnOwner(*this, *parentWidget());
    return exec() == QDialog::Accepted;
}

std::optional<int> EndDateDialog::Months() const
{
    // None whenever the date choice is the checked one.
    if (!renew_->isChecked())
        return std::nullopt;
    return months_->currentData().toInt();
}

qint64 EndDateDialog::EndDate() const
{
    // QDateTime here is local time, so the seconds for the same chosen day depend on the machine's
    // time zone.
    return QDateTime(date_->date(), QTime(23, 59, 59)).toSecsSinceEpoch();
}

PasswordForManyDialog::PasswordForManyDialog(QWidget* parent) : QDialog(parent)
{
    setUp(this, QStringLiteral("passwordForManyDialog"), QStringLiteral("修改密码"));
    count_ = new QLabel(this);
    count_->setWordWrap(true);
    password_ = new PasswordEdit(this);
    password_->setObjectName(QStringLiteral("newPassword"));
    password_->SetPasswordChar(u'●');
    repeated_ = new PasswordEdit(this);
    repeated_->setObjectName(QStringLiteral("repeatedPassword"));
    repeated_->SetPasswordChar(u'●');
    show_ = new QPushButton(QStringLiteral("显示"), this);
    show_->setObjectName(QStringLiteral("showButton"));
    // Not auto-default, so it never becomes the button that Enter presses.
    show_->setAutoDefault(false);
    // Shown only while the button is held down.
    connect(show_, &QPushButton::pressed, this, [this] {
        // Both fields switch together between shown and masked.
        password_->SetPasswordChar(QChar());
        repeated_->SetPasswordChar(QChar());
    });
    connect(show_, &QPushButton::released, this, [this] {
        password_->SetPasswordChar(u'●');
        repeated_->SetPasswordChar(u'●');
    });
    auto* buttons = okCancel(this);
    // OK runs check, which accepts only when the password passes every test.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { Guarded([this] { check(); }); });

    auto* form = new QFormLayout;
    auto* first = new QHBoxLayout;
    first->addWidget(password_);
    first->addWidget(show_);
    form->addRow(QStringLiteral("新密码："), first);
    form->addRow(QStringLiteral("再输入一次："), repeated_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(count_);
    layout->addLayout(form);
    layout->addWidget(buttons);
    setMinimumWidth(360);
}

std::optional<QString> PasswordForManyDialog::Ask(int servers)
{
    count_->setText(QStringLiteral("已选中 %1 台服务器，它们将使用同一个新密码。").arg(servers));
    // The guard clears both fields on every way out of Ask, accepted or cancelled; the return
    // value has already copied the password before the guard runs.
    const auto empty = qScopeGuard([this] {
        password_->clear();
        repeated_->clear();
    });
    password_->setFocus();
    if (parentWidget())
        CentreOnOwner(*this, *parentWidget());
    if (exec() != QDialog::Accepted)
        return std::nullopt;
    return password_->Text();
}

// Checks in order that the password is not blank, that both entries match, and that it is within
// the client's byte limit in UTF-8. The first failure shows a notice, focuses the field to correct
// and leaves the dialog open.
void PasswordForManyDialog::check()
{
    const QString password = password_->Text();
    if (IsBlankText(password)) {
        ShowMessage(QStringLiteral("登录密码不可为空"));
        password_->setFocus();
        return;
    }
    if (password != repeated_->Text()) {
        ShowMessage(QStringLiteral("两次输入的新密码不一致"));
        repeated_->setFocus();
        return;
    }
    // Measured in UTF-8 bytes, where a Chinese character usually takes three, hence the limit
    // divided by 3 in the notice.
    if (password.toUtf8().size() > RdpFile::MaxClientPasswordBytes) {
        ShowMessage(QStringLiteral("登录密码太长：远程桌面客户端最多接收 %1 字节（约 %2 个汉字）。")
                        .arg(RdpFile::MaxClientPasswordBytes)
                        .arg(RdpFile::MaxClientPasswordBytes / 3));
        password_->setFocus();
        return;
    }
    accept();
}

ExpiryDaysDialog::ExpiryDaysDialog(QWidget* parent) : QDialog(parent)
{
    setUp(this, QStringLiteral("expiryDaysDialog"), QStringLiteral("到期提醒天数"));
    auto* note = new QLabel(QStringLiteral("“即将到期”列出在这么多天内到期的服务器，\n以及已经过期的服务器。"), this);
    days_ = new QSpinBox(this);
    days_->setObjectName(QStringLiteral("daysBox"));
    // The spin box keeps the value between 1 and 365, and clamps a starting value that lies
    // outside.
    days_->setRange(MinDays, MaxDays);
    days_->setSuffix(QStringLiteral(" 天"));
    auto* buttons = okCancel(this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("到期提醒："), days_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(note);
    layout->addLayout(form);
    layout->addWidget(buttons);
    setMinimumWidth(320);
}

std::optional<int> ExpiryDaysDialog::Ask(int days)
{
    days_->setValue(days);
    // Selected so that typing replaces the number.
    days_->selectAll();
    days_->setFocus();
    if (parentWidget())
        CentreOnOwner(*this, *parentWidget());
    if (exec() != QDialog::Accepted)
        return std::nullopt;
    return days_->value();
}
