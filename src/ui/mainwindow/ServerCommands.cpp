// The main window's commands on servers and groups: the server editor (F2 to F4), the reorder dialog
// (F5), adding, renaming and deleting groups from the group menu and the "分组操作" list, and the
// import and export of servers.
#include "ui/Application.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/dialogs/MessageBoxes.h"
#include "ui/widgets/ReportGrid.h"
#include "ui/dialogs/AddGroupDialog.h"
#include "ui/dialogs/RenameGroupDialog.h"
#include "core/text/TextRoutines.h"
#include "core/data/ProcessState.h"
#include "core/datamodule/DataModule.h"
#include "ui/dialogs/ServerEditorDialog.h"
#include "ui/dialogs/ReorderDialog.h"
#include "ui/mainwindow/ServerGrid.h"
#include "ui/dialogs/ExportDialog.h"
#include "ui/dialogs/ImportDialog.h"

#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QMenu>
#include <QTimer>

void TForm1::createServerCommands()
{
    Form2 = new TForm2(*this);
    Form3 = new TForm3(*this);
    Form6 = new TForm6(*this);
    Form7 = new TForm7(*this);

    const auto handler = [this](void (TForm1::*method)()) {
        return [this, method] { Guarded([&] { (this->*method)(); }); };
    };
    connect(AddData, &QAction::triggered, this, handler(&TForm1::AddDataExecute));
    connect(ChangeData, &QAction::triggered, this, handler(&TForm1::ChangeDataExecute));
    connect(DelServer, &QAction::triggered, this, handler(&TForm1::DelServerExecute));
    connect(SortData, &QAction::triggered, this, handler(&TForm1::SortDataExecute));
    // The menu items call the handlers themselves, whatever the actions' state.
    connect(O2, &QAction::triggered, this, handler(&TForm1::AddDataExecute));
    connect(O3, &QAction::triggered, this, handler(&TForm1::ChangeDataExecute));
    connect(O4, &QAction::triggered, this, handler(&TForm1::DelServerExecute));

    connect(PopupMenu3, &QMenu::aboutToShow, this, handler(&TForm1::PopupMenu3Popup));
    connect(M1, &QAction::triggered, this, handler(&TForm1::M1Click));
    connect(M2, &QAction::triggered, this, handler(&TForm1::M2Click));
    connect(M3, &QAction::triggered, this, handler(&TForm1::M3Click));
    connect(ComboBox2, &QComboBox::currentIndexChanged, this, handler(&TForm1::ComboBox2Change));

    connect(O5, &QAction::triggered, this, [this] { Guarded([this] { ImportServersExecute(); }); });
    connect(O6, &QAction::triggered, this, handler(&TForm1::ExportServersExecute));
    connect(PasteServers, &QAction::triggered, this, handler(&TForm1::PasteServersExecute));
}

void TForm1::AddDataExecute()
{
    Form3->Tag = TForm3::ModeAdd;
    Form3->exec();
}

void TForm1::ChangeDataExecute()
{
    if (UserData.ID.isEmpty()) {
        ShowMessage(QStringLiteral("请选择一个需要修改的数据！"));
        return;
    }
    Form3->Tag = TForm3::ModeChange;
    Form3->exec();
}

void TForm1::DelServerExecute()
{
    if (UserData.ID.isEmpty()) {
        ShowMessage(QStringLiteral("请选择一个需要删除的数据！"));
        return;
    }
    Form3->Tag = TForm3::ModeDelete;
    Form3->exec();
}

void TForm1::SortDataExecute()
{
    if (NextGrid1->Hint.isEmpty()) {
        ShowMessage(QStringLiteral("请选择一个分组后再更新排序"));
        return;
    }
    Form7->exec();
}

void TForm1::PopupMenu3Popup()
{
    const bool groups = NextGrid61->RowCount() > 0;
    M2->setEnabled(groups);
    M3->setEnabled(groups);
    if (!groups)
        return;
    const int row = NextGrid61->SelectedRow();
    if (row < 0)
        return;  // no row under the menu: the current group stays what it was
    DataModule2->Timer1->stop();
    SelectedGroupRow = row;
    MarkGroupRows();
    NextGrid1->Hint = NextGrid61->Model()->Cell(col(GroupColumn::Name), row);
    DataModule2->GetGroupData(NextGrid1->Hint, 0);
}

void TForm1::M1Click()
{
    Form2->exec();
}

void TForm1::M2Click()
{
    if (NextGrid1->Hint.isEmpty())
        return;  // no current group to rename, as there is none to delete
    Form6->exec();
}

void TForm1::M3Click()
{
    deleteGroup();
}

void TForm1::ComboBox2Change()
{
    const int item = ComboBox2->currentIndex();
    if (item <= 0)
        return;
    // Back to "分组操作" first, so that the list shows it again however the command ends.
    const QSignalBlocker quiet(ComboBox2);
    ComboBox2->setCurrentIndex(0);
    switch (item) {
    case 1:
        M1Click();
        break;
    case 2:
        M2Click();
        break;
    case 3:
        M3Click();
        break;
    case 4:
        ImportServersExecute();
        break;
    case 5:
        ExportServersExecute();
        break;
    default:
        break;
    }
}

void TForm1::deleteGroup()
{
    const QString name = NextGrid1->Hint;
    if (name.isEmpty())
        return;
    if (ShowConfirmation(QStringLiteral("是否删除分组[") + name + QStringLiteral("]？"), QStringLiteral("温馨提示"),
                         TMessageService::StyleOkCancelQuestion | TMessageService::StyleDefaultButton2) !=
        TMessageService::IDOK)
        return;
    bool done = false;
    try {
        done = DelGroupData(name);
    } catch (const std::exception& e) {
        qCWarning(lcUi) << Q_FUNC_INFO << "failed:" << e.what();
        ShowMessage(QStringLiteral("删除失败！"));
        return;
    }
    if (!done) {
        ShowMessage(QStringLiteral("删除失败！该分组已被使用，请修改后再删除！"));
        return;
    }
    NextGrid1->Hint.clear();
    ShowMessage(QStringLiteral("删除成功！"));
}

bool TForm1::DelGroupData(const QString& Name)
{
    ClientData& store = DataModule2->UniConnection1;
    if (store.GroupHasServers(Name))
        return false;
    store.DeleteGroup(Name);
    for (int i = GroupList.Count() - 1; i >= 0; --i) {
        if (SameText(GroupList.NameAt(i), Name)) {
            GroupList.Delete(i);
            NextGrid61->Model()->DeleteRow(i);
            return true;
        }
    }
    return false;
}

void TForm1::ImportServersExecute(const QString& text)
{
    TImportDialog dialog(*this);
    if (!text.isEmpty())
        dialog.SetText(text);
    dialog.exec();
}

void TForm1::ExportServersExecute()
{
    TExportDialog dialog(*this);
    dialog.exec();
}

void TForm1::PasteServersExecute()
{
    const QString text = QGuiApplication::clipboard()->text();
    if (IsBlankText(text))
        return;
    ImportServersExecute(text);
}

void TForm1::ShowImportedGroups(const QList<GroupRecord>& groups)
{
    GridModel* grid = NextGrid61->Model();
    for (const GroupRecord& group : groups) {
        const int row = grid->AddRow();
        grid->SetCell(col(GroupColumn::Id), row, group.ID);
        grid->SetCell(col(GroupColumn::Name), row, group.GroupName);
        GroupList.Append(group.GroupName, group.ID);
    }
}

void TForm1::RefreshServerList()
{
    if (NextGrid1->Hint.isEmpty()) {
        DataModule2->Timer1->start();
        return;
    }
    DataModule2->Timer1->stop();
    DataModule2->GetGroupData(NextGrid1->Hint, 0);
}
