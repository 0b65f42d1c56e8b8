#include "ui/dialogs/StartupPasswordDialog.h"

#include "ui/Application.h"
#include "ui/dialogs/DialogPlacement.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/dialogs/MessageBoxes.h"
#include "ui/widgets/PasswordEdit.h"
#include "core/data/ProcessState.h"
#include "core/datamodule/DataModule.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>

namespace {
PasswordEdit* passwordBox(const QString& name, const QString& cue, const QRect& place, QWidget* parent)
{
    auto* edit = new PasswordEdit(parent);
    edit->setObjectName(name);
    edit->SetPasswordChar(u'●');
    edit->setPlaceholderText(cue);
    edit->setGeometry(place);
    return edit;
}

void caption(const QString& text, int left, int top, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->adjustSize();
    label->move(left, top);
}
}  // namespace

StartupPasswordDialog::StartupPasswordDialog(MainWindow& form)
    : QDialog(&form, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                         Qt::MSWindowsFixedSizeDialogHint),
      form_(form)
{
    setObjectName(QStringLiteral("Form5"));
    setWindowTitle(QStringLiteral("密码设置"));
    setModal(true);
    setFixedSize(369, 158);
    setFont(Application::FormFont());

    caption(QStringLiteral("原始密码："), 4, 8, this);
    Edit1 = passwordBox(QStringLiteral("Edit1"), QStringLiteral("原登陆密码，如没有可以留空"), {61, 4, 307, 21}, this);
    caption(QStringLiteral("新的密码："), 4, 33, this);
    Edit2 = passwordBox(QStringLiteral("Edit2"), QStringLiteral("新的登陆密码，如不需要密码请留空"), {60, 30, 307, 21},
                        this);
    caption(QStringLiteral("重复输入："), 4, 60, this);
    Edit3 = passwordBox(QStringLiteral("Edit3"), QStringLiteral("重复输入新的登录密码"), {60, 56, 307, 21}, this);

    // Three lines with a small gap between them, so that all of them fit above the bottom edge.
    Label4 = new QLabel(QStringLiteral("<p style=\"margin:0\">忘记启动密码只能清空全部数据，重新添加！</p>"
                                       "<p style=\"margin:6px 0 0 0\">请牢记设置的密码！切记！</p>"
                                       "<p style=\"margin:6px 0 0 0\">请牢记设置的密码！切记！切记！</p>"),
                        this);
    Label4->setTextFormat(Qt::RichText);
    Label4->setObjectName(QStringLiteral("Label4"));
    Label4->setGeometry(5, 83, 240, 158 - 83);
    Label4->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QPalette red = Label4->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    Label4->setPalette(red);

    Button1 = new QPushButton(QStringLiteral("确定"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(251, 129, 51, 25);
    Button2 = new QPushButton(QStringLiteral("取消"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    Button2->setGeometry(317, 129, 51, 25);
    Button1->setDefault(true);  // Enter is "确定", Esc closes the dialog as "取消" does
    connect(Button1, &QPushButton::clicked, this, [this] { Guarded([this] { Button1Click(); }); });
    connect(Button2, &QPushButton::clicked, this, &StartupPasswordDialog::Button2Click);

    setTabOrder(Button1, Button2);
    setTabOrder(Button2, Edit1);
    setTabOrder(Edit1, Edit2);
    setTabOrder(Edit2, Edit3);
}

void StartupPasswordDialog::showEvent(QShowEvent* event)
{
    // Centred on the main window each time it opens.
    CentreOnOwner(*this, form_);
    QDialog::showEvent(event);
}

void StartupPasswordDialog::Button1Click()
{
    const QString oldPassword = Edit1->Text();
    const QString newPassword = Edit2->Text();
    const QString repeated = Edit3->Text();
    TDataModule2& module = *form_.DataModule2;
    if (newPassword.size() > TDataModule2::StartupPasswordMaxLength) {
        Edit2->setFocus();
        ShowMessage(QStringLiteral("新密码太长：启动密码最多 %1 个字符，无法修改！")
                        .arg(TDataModule2::StartupPasswordMaxLength));
        return;
    }
    if (!Setup.SoftPwd.isEmpty()) {
        if (newPassword == oldPassword) {
            Edit1->setFocus();
            ShowMessage(QStringLiteral("新密码不能与老密码相同！"));
            return;
        }
        if (newPassword != repeated) {
            ShowMessage(QStringLiteral("两次输入的新密码不一致，无法修改！"));
            return;
        }
        bool right = false;
        {
            QApplication::setOverrideCursor(Qt::WaitCursor);  // checking the old password takes a moment
            const auto restore = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
            right = module.CheckStartupPassword(oldPassword);
        }
        if (!right) {
            Edit2->setFocus();
            ShowMessage(QStringLiteral("您输入的旧密码错误！无法修改！"));
            return;
        }
    } else {
        if (newPassword.isEmpty()) {
            Edit2->setFocus();
            ShowMessage(QStringLiteral("新密码为空，无法修改！"));
            return;
        }
        if (repeated.isEmpty()) {
            Edit3->setFocus();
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
        QApplication::setOverrideCursor(Qt::WaitCursor);
        const auto restore = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
        module.SetStartupPassword(newPassword);
    } catch (const std::exception& e) {
        ShowError(QStringLiteral("密码没有修改：%1").arg(QString::fromUtf8(e.what())));
        return;
    }
    ShowMessage(QStringLiteral("恭喜你密码修改成功！请重新登陆！"));
    accept();
    form_.EndProgram();
}

void StartupPasswordDialog::Button2Click()
{
    reject();
}
