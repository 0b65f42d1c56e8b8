#include "ui/dialogs/RenameGroupDialog.h"

#include "core/servers/ServerService.h"
#include "ui/Application.h"
#include "ui/dialogs/DialogPlacement.h"
#include "ui/dialogs/GroupDialogLayout.h"
#include "ui/dialogs/MessageBoxes.h"

#include <QLineEdit>
#include <QPushButton>

RenameGroupDialog::RenameGroupDialog(ServerService& servers, QWidget* parent) : QDialog(parent), servers_(servers)
{
    BuildGroupDialog(*this, QStringLiteral("renameGroupDialog"), QStringLiteral("修改分组"), QStringLiteral("修改"),
                     nameEdit_, renameButton_);
    connect(renameButton_, &QPushButton::clicked, this, [this] { Guarded([this] { rename(); }); });
}

void RenameGroupDialog::Open(const GroupRecord& group, std::function<QString()> markedGroup)
{
    group_ = group;
    markedGroup_ = std::move(markedGroup);
    exec();
}

void RenameGroupDialog::showEvent(QShowEvent* event)
{
    nameEdit_->setText(group_.GroupName);
    if (parentWidget())
        CentreOnOwner(*this, *parentWidget());
    QDialog::showEvent(event);
}

void RenameGroupDialog::rename()
{
    if (!CheckGroupName(servers_, nameEdit_, QStringLiteral("分组名称已存在，请重新输入！")))
        return;
    if (group_.ID.isEmpty()) {
        // No group was current when the dialog opened: there is nothing to rename.
        ShowMessage(QStringLiteral("修改失败！"));
        return;
    }
    if (!markedGroup_ || markedGroup_() != group_.ID) {
        // The marked group is another one now: say so, rather than blame the new name.
        ShowMessage(
            QStringLiteral("修改失败！要修改的分组“%1”已不是选中的分组，请重新选中后再修改。").arg(group_.GroupName));
        return;
    }
    try {
        servers_.renameGroup(group_.ID, nameEdit_->text());
    } catch (const ServiceError& e) {
        qCWarning(lcUi) << "renaming a group failed:" << e.what();
        // Servers carrying the name already: the name could not be given. Anything else says why.
        ShowMessage(e.kind() == ServiceError::Taken ? QStringLiteral("修改失败！该分组已被使用！")
                                                    : FailureText(QStringLiteral("修改失败！"), e));
        return;
    }
    group_.GroupName = nameEdit_->text();
    ShowMessage(QStringLiteral("修改成功！"));
    accept();  // the one group it was opened for has its new name
}
