/*
 * Builds the startup-password dialog (three masked fields, a red warning and two buttons) and, on
 * "确定", checks what was typed and stores the new password in the data file. store() reads the
 * three fields and first refuses a new password over DataFile::StartupPasswordMaxLength. It then
 * branches on whether Settings().SoftPwd is set: if so, the new password must differ from the old
 * one, match its repeat, and the old one must pass CheckStartupPassword; if not, the new password
 * and its repeat must both be non-empty and equal. Only then is SetStartupPassword called; a
 * thrown error keeps the dialog open, while success accepts it and emits PasswordChanged.
 */
#include "ui/dialogs/StartupPasswordDialog.h"

#include "core/data/DataFile.h"
#include "ui/Application.h"
#include "ui/dialogs/DialogPlacement.h"
#include "ui/dialogs/MessageBoxes.h"
#include "ui/widgets/PasswordEdit.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>

namespace {
// Makes one masked field showing '●' for each character, with its object name, a placeholder cue
// and a fixed 21 px height.
PasswordEdit* passwordBox(const QString& name, const QString& cue, QWidget* parent)
{
    auto* edit = new PasswordEdit(parent);
    edit->setObjectName(name);
    edit->SetPasswordChar(u'●');
    edit->setPlaceholderText(cue);
    edit->setFixedHeight(21);
    return edit;
}
}  // namespace

StartupPasswordDialog::StartupPasswordDialog(DataFile& file, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      file_(file)
{
    setObjectName(QStringLiteral("startupPasswordDialog"));
    setWindowTitle(QStringLiteral("密码设置"));
    setModal(true);
    setFixedSize(369, 158);
    setFont(Application::FormFont());

    oldPassword_ = passwordBox(QStringLiteral("oldPassword"), QStringLiteral("原登陆密码，如没有可以留空"), this);
    newPassword_ = passwordBox(QStringLiteral("newPassword"), QStringLiteral("新的登陆密码，如不需要密码请留空"), this);
    repeated_ = passwordBox(QStringLiteral("repeatedPassword"), QStringLiteral("重复输入新的登录密码"), this);

    // Three lines with a small gap between them, so that all of them fit above the bottom edge.
    auto* warning = new QLabel(QStringLiteral("<p style=\"margin:0\">忘记启动密码只能清空全部数据，重新添加！</p>"
                                              "<p style=\"margin:6px 0 0 0\">请牢记设置的密码！切记！</p>"
                                              "<p style=\"margin:6px 0 0 0\">请牢记设置的密码！切记！切记！</p>"),
                               this);
    warning->setTextFormat(Qt::RichText);
    warning->setObjectName(QStringLiteral("warning"));
    // 75 px high (158 − 83), tied to the dialog's fixed height of 158 set above, so both numbers
    // must change together.
    warning->setFixedSize(240, 158 - 83);
    warning->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // WindowText is the colour a QLabel draws its text in, so this turns the whole warning red.
    QPalette red = warning->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    warning->setPalette(red);

    okButton_ = new QPushButton(QStringLiteral("确定"), this);
    okButton_->setObjectName(QStringLiteral("okButton"));
    cancelButton_ = new QPushButton(QStringLiteral("取消"), this);
    cancelButton_->setObjectName(QStringLiteral("cancelButton"));
    for (QPushButton* button : {okButton_, cancelButton_})
        button->setFixedSize(51, 25);
    okButton_->setDefault(true);  // Enter is "确定", Esc closes the dialog as "取消" does
    connect(okButton_, &QPushButton::clicked, this, [this] { Guarded([this] { store(); }); });
    connect(cancelButton_, &QPushButton::clicked, this, &QDialog::reject);

    auto* fields = new QGridLayout;
    fields->setContentsMargins(4, 4, 1, 0);
    fields->setHorizontalSpacing(1);
    fields->setVerticalSpacing(5);
    const QString captions[] = {QStringLiteral("原始密码："), QStringLiteral("新的密码："),
                                QStringLiteral("重复输入：")};
    PasswordEdit* edits[] = {oldPassword_, newPassword_, repeated_};
    // captions and edits are paired by index, so the two arrays must keep the same three entries
    // in the same order.
    for (int row = 0; row < 3; ++row) {
        auto* label = new QLabel(captions[row], this);
        label->setFixedSize(56, 18);
        fields->addWidget(label, row, 0, Qt::AlignBottom);
        fields->addWidget(edits[row], row, 1);
    }
    auto* bottom = new QHBoxLayout;
    bottom->setContentsMargins(5, 0, 1, 4);
    bottom->setSpacing(0);
    bottom->addWidget(warning);
    bottom->addStretch();
    bottom->addWidget(okButton_, 0, Qt::AlignBottom);
    bottom->addSpacing(15);
    bottom->addWidget(cancelButton_, 0, Qt::AlignBottom);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(QMargins());
    layout->setSpacing(6);
    layout->addLayout(fields);
    layout->addLayout(bottom, 1);

    // The chain runs 确定 → 取消 → old → new → repeat, so Tab passes through the buttons before
    // reaching the fields.
    setTabOrder(okButton_, cancelButton_);
    setTabOrder(cancelButton_, oldPassword_);
    setTabOrder(oldPassword_, newPassword_);
    setTabOrder(newPassword_, repeated_);
}

void StartupPasswordDialog::showEvent(QShowEvent* event)
{
    // Centred on the main window each time it opens.
    if (parentWidget())
        CentreOnOwner(*this, *parentWidget());
    QDialog::showEvent(event);
}

void StartupPasswordDialog::store()
{
    const QString oldPassword = oldPassword_->Text();
    const QString newPassword = newPassword_->Text();
    const QString repeated = repeated_->Text();
    // Checked before either branch, so a too-long new password is refused even before an old one
    // is verified.
    if (newPassword.size() > DataFile::StartupPasswordMaxLength) {
        newPassword_->setFocus();
        ShowMessage(
            QStringLiteral("新密码太长：启动密码最多 %1 个字符，无法修改！").arg(DataFile::StartupPasswordMaxLength));
        return;
    }
    // A non-empty SoftPwd takes the change-or-remove path. Here an empty new password is allowed
    // and removes the password: old "abc", new "" and repeat "" pass both checks below, "abc" is
    // verified, and SetStartupPassword("") runs.
    if (!file_.Settings().SoftPwd.isEmpty()) {
        if (newPassword == oldPassword) {
            oldPassword_->setFocus();
            ShowMessage(QStringLiteral("新密码不能与老密码相同！"));
            return;
        }
        if (newPassword != repeated) {
            ShowMessage(QStringLiteral("两次输入的新密码不一致，无法修改！"));
            return;
        }
        // The inner block ends the scope guard, so the wait cursor is gone before any message box
        // opens.
        bool right = false;
        {
            QApplication::setOverrideCursor(Qt::WaitCursor);  // checking the old password takes a moment
            const auto restore = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
            right = file_.CheckStartupPassword(oldPassword);
        }
        if (!right) {
            newPassword_->setFocus();
            ShowMessage(QStringLiteral("您输入的旧密码错误！无法修改！"));
            return;
        }
    } else {
        // With no password set, an empty new password would change nothing, so it is refused.
        if (newPassword.isEmpty()) {
            newPassword_->setFocus();
            ShowMessage(QStringLiteral("新密码为空，无法修改！"));
            return;
        }
        if (repeated.isEmpty()) {
            repeated_->setFocus();
            ShowMessage(QStringLiteral("重复新密码为空，无法修改！"));
            return;
        }
        if (newPassword != repeated) {
            ShowMessage(QStringLiteral("两次输入的新密码不一致，无法修改！"));
            return;
        }
    }
    // Every server password goes under the new key (the installation's when the new one is empty).
    try {
        // The guard lives inside the try block, so it also restores the cursor when
        // SetStartupPassword throws, before the catch shows the error.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        const auto restore = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
        file_.SetStartupPassword(newPassword);
    } catch (const std::exception& e) {
        ShowError(QStringLiteral("密码没有修改：%1").arg(QString::fromUtf8(e.what())));
        return;
    }
    // PasswordChanged is emitted only after accept(), so the dialog has already ended when
    // receivers act on it.
    ShowMessage(QStringLiteral("恭喜你密码修改成功！请重新登陆！"));
    accept();
    emit PasswordChanged();
}
