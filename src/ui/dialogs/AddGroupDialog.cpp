/*
 * Dialog that adds a group under a new name through ServerService, built on the shared
 * group-dialog layout. The action button runs addGroup inside Guarded: the name is checked first,
 * a store failure is logged and shown, and on success the field is cleared for the next name.
 */
#include "ui/dialogs/AddGroupDialog.h"

#include "core/servers/ServerService.h"
#include "ui/Application.h"
#include "ui/dialogs/DialogPlacement.h"
#include "ui/dialogs/GroupDialogLayout.h"
#include "ui/dialogs/MessageBoxes.h"

#include <QLineEdit>
#include <QPushButton>

AddGroupDialog::AddGroupDialog(ServerService& servers, QWidget* parent) : QDialog(parent), servers_(servers)
{
    BuildGroupDialog(*this, QStringLiteral("addGroupDialog"), QStringLiteral("添加分组"), QStringLiteral("添加"),
                     nameEdit_, addButton_);
    connect(addButton_, &QPushButton::clicked, this, [this] { Guarded([this] { addGroup(); }); });
}

void AddGroupDialog::showEvent(QShowEvent* event)
{
    // Centred on every showing, not only the first.
    if (parentWidget())
        CentreOnOwner(*this, *parentWidget());
    QDialog::showEvent(event);
}

void AddGroupDialog::addGroup()
{
    // On failure CheckGroupName has already shown its notice and focused the field.
    if (!CheckGroupName(servers_, nameEdit_, QStringLiteral("分组名称已存在，请重新添加！")))
        return;
    try {
        servers_.addGroup(nameEdit_->text());
    } catch (const std::exception& e) {
        qCWarning(lcUi) << "adding a group failed:" << e.what();
        ShowMessage(FailureText(QStringLiteral("添加失败！"), e));
        return;
    }
    ShowMessage(QStringLiteral("添加成功！"));
    // Ready for the next name: groups are often added several in a row.
    nameEdit_->clear();
    nameEdit_->setFocus();
}
