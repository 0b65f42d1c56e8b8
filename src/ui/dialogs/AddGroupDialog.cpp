#include "ui/dialogs/AddGroupDialog.h"

#include "ui/Application.h"
#include "ui/dialogs/DialogPlacement.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/dialogs/MessageBoxes.h"
#include "ui/widgets/ReportGrid.h"
#include "ui/dialogs/GroupDialogLayout.h"
#include "core/datamodule/DataModule.h"
#include "core/data/IdGenerator.h"
#include "ui/mainwindow/ServerGrid.h"

#include <QLineEdit>
#include <QPushButton>

AddGroupDialog::AddGroupDialog(MainWindow& form) : QDialog(&form), form_(form)
{
    BuildGroupDialog(*this, QStringLiteral("Form2"), QStringLiteral("添加分组"), QStringLiteral("添加"), Edit1,
                     Button2);
    connect(Button2, &QPushButton::clicked, this, [this] { Guarded([this] { Button2Click(); }); });
}

void AddGroupDialog::showEvent(QShowEvent* event)
{
    CentreOnOwner(*this, form_);
    QDialog::showEvent(event);
}

void AddGroupDialog::Button2Click()
{
    ADD_Date();
}

void AddGroupDialog::ADD_Date()
{
    if (!CheckGroupName(Edit1, QStringLiteral("分组名称已存在，请重新添加！")))
        return;
    const QString name = Edit1->text();
    ShowMessage(ADDGroupData(name) ? QStringLiteral("添加成功！") : QStringLiteral("添加失败！"));
}

bool AddGroupDialog::ADDGroupData(const QString& Name)
{
    try {
        const QString id = NewID();
        form_.DataModule2->UniConnection1.InsertGroup(id, Name);
        GridModel* grid = form_.NextGrid61->Model();
        const int row = grid->AddRow();
        grid->SetCell(col(GroupColumn::Id), row, id);
        grid->SetCell(col(GroupColumn::Name), row, Name);
        GroupList.Append(Name, id);
        return true;
    } catch (const std::exception& e) {
        qCWarning(lcUi) << Q_FUNC_INFO << "failed:" << e.what();
        return false;
    }
}
