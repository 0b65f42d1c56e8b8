#include "ui/dialogs/RenameGroupDialog.h"

#include "ui/Application.h"
#include "ui/dialogs/DialogPlacement.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/dialogs/MessageBoxes.h"
#include "ui/widgets/ReportGrid.h"
#include "core/text/TextRoutines.h"
#include "ui/dialogs/GroupDialogLayout.h"
#include "core/datamodule/DataModule.h"
#include "ui/mainwindow/ServerGrid.h"

#include <QLineEdit>
#include <QPushButton>

RenameGroupDialog::RenameGroupDialog(MainWindow& form) : QDialog(&form), form_(form)
{
    BuildGroupDialog(*this, QStringLiteral("Form6"), QStringLiteral("修改分组"), QStringLiteral("修改"), Edit1,
                     Button2);
    connect(Button2, &QPushButton::clicked, this, [this] { Guarded([this] { Button2Click(); }); });
}

void RenameGroupDialog::showEvent(QShowEvent* event)
{
    FormShow();
    CentreOnOwner(*this, form_);
    QDialog::showEvent(event);
}

void RenameGroupDialog::FormShow()
{
    Edit1->setText(form_.NextGrid1->Hint);
    Edit1->setProperty("Hint", form_.NextGrid1->Hint);
}

QString RenameGroupDialog::OldName() const
{
    return Edit1->property("Hint").toString();
}

void RenameGroupDialog::Button2Click()
{
    Change_Date();
}

void RenameGroupDialog::Change_Date()
{
    if (!CheckGroupName(Edit1, QStringLiteral("分组名称已存在，请重新输入！")))
        return;
    const QString name = Edit1->text();
    const QString id = GroupList.Value(OldName());
    if (id.isEmpty()) {
        // No group was current when the dialog opened: there is nothing to rename.
        ShowMessage(QStringLiteral("修改失败！"));
        return;
    }
    const int row = form_.SelectedGroupRow;
    if (row < 0 || row >= GroupList.Count() || GroupList.ValueAt(row) != id) {
        // The marked group is another one now: say so, rather than blame the new name.
        ShowMessage(QStringLiteral("修改失败！要修改的分组“%1”已不是选中的分组，请重新选中后再修改。").arg(OldName()));
        return;
    }
    bool done = false;
    try {
        done = ChangeGroupData(name, id);
    } catch (const std::exception& e) {
        qCWarning(lcUi) << Q_FUNC_INFO << "failed:" << e.what();
        ShowMessage(QStringLiteral("修改失败！"));
        return;
    }
    ShowMessage(done ? QStringLiteral("修改成功！") : QStringLiteral("修改失败！该分组已被使用！"));
}

bool RenameGroupDialog::ChangeGroupData(const QString& Name, const QString& ID)
{
    ClientData& store = form_.DataModule2->UniConnection1;
    if (store.GroupHasServers(Name))
        return false;
    try {
        const QString oldName = OldName();
        const int row = form_.SelectedGroupRow;
        GridModel* groups = form_.NextGrid61->Model();
        // The row to rename must be the group being renamed; check before anything is written.
        if (row < 0 || row >= groups->RowCount() || row >= GroupList.Count() || GroupList.ValueAt(row) != ID)
            return false;
        // The group and its servers take the new name together, or neither does.
        store.RenameGroup(ID, Name, oldName);
        groups->SetCell(col(GroupColumn::Name), row, Name);
        GroupList.Replace(row, Name, ID);
        // The selected server follows its group, so that changing it later keeps it there.
        if (SameText(UserData.GroupName, oldName))
            UserData.GroupName = Name;
        if (SameText(form_.NextGrid1->Hint, oldName)) {
            form_.NextGrid1->Hint = Name;
            GridModel* servers = form_.NextGrid1->Model();
            for (int i = 0; i < servers->RowCount(); ++i)
                servers->SetCell(col(ServerColumn::GroupName), i, Name);
        }
        return true;
    } catch (const std::exception& e) {
        qCWarning(lcUi) << Q_FUNC_INFO << "failed:" << e.what();
        return false;
    }
}
