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

void MainWindow::createServerCommands()
{
    Form2 = new AddGroupDialog(*this);
    Form3 = new ServerEditorDialog(*this);
    Form6 = new RenameGroupDialog(*this);
    Form7 = new ReorderDialog(*this);

    const auto handler = [this](void (MainWindow::*method)()) {
        return [this, method] { Guarded([&] { (this->*method)(); }); };
    };
    connect(AddData, &QAction::triggered, this, handler(&MainWindow::AddDataExecute));
    connect(ChangeData, &QAction::triggered, this, handler(&MainWindow::ChangeDataExecute));
    connect(DelServer, &QAction::triggered, this, handler(&MainWindow::DelServerExecute));
    connect(SortData, &QAction::triggered, this, handler(&MainWindow::SortDataExecute));
    // The menu items call the handlers themselves, whatever the actions' state.
    connect(O2, &QAction::triggered, this, handler(&MainWindow::AddDataExecute));
    connect(O3, &QAction::triggered, this, handler(&MainWindow::ChangeDataExecute));
    connect(O4, &QAction::triggered, this, handler(&MainWindow::DelServerExecute));

    connect(PopupMenu3, &QMenu::aboutToShow, this, handler(&MainWindow::PopupMenu3Popup));
    connect(M1, &QAction::triggered, this, handler(&MainWindow::M1Click));
    connect(M2, &QAction::triggered, this, handler(&MainWindow::M2Click));
    connect(M3, &QAction::triggered, this, handler(&MainWindow::M3Click));
    connect(ComboBox2, &QComboBox::currentIndexChanged, this, handler(&MainWindow::ComboBox2Change));

    connect(O5, &QAction::triggered, this, [this] { Guarded([this] { ImportServersExecute(); }); });
    connect(O6, &QAction::triggered, this, handler(&MainWindow::ExportServersExecute));
    connect(PasteServers, &QAction::triggered, this, handler(&MainWindow::PasteServersExecute));
}

void MainWindow::AddDataExecute()
{
    Form3->Tag = ServerEditorDialog::ModeAdd;
    Form3->exec();
}

void MainWindow::ChangeDataExecute()
{
    if (UserData.ID.isEmpty()) {
        ShowMessage(QStringLiteral("请选择一个需要修改的数据！"));
        return;
    }
    Form3->Tag = ServerEditorDialog::ModeChange;
    Form3->exec();
}

void MainWindow::DelServerExecute()
{
    if (UserData.ID.isEmpty()) {
        ShowMessage(QStringLiteral("请选择一个需要删除的数据！"));
        return;
    }
    Form3->Tag = ServerEditorDialog::ModeDelete;
    Form3->exec();
}

void MainWindow::SortDataExecute()
{
    if (NextGrid1->Hint.isEmpty()) {
        ShowMessage(QStringLiteral("请选择一个分组后再更新排序"));
        return;
    }
    Form7->exec();
}

void MainWindow::PopupMenu3Popup()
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

void MainWindow::M1Click()
{
    Form2->exec();
}

void MainWindow::M2Click()
{
    if (NextGrid1->Hint.isEmpty())
        return;  // no current group to rename, as there is none to delete
    Form6->exec();
}

void MainWindow::M3Click()
{
    deleteGroup();
}

void MainWindow::ComboBox2Change()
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

void MainWindow::deleteGroup()
{
    const QString name = NextGrid1->Hint;
    if (name.isEmpty())
        return;
    if (ShowConfirmation(QStringLiteral("是否删除分组[") + name + QStringLiteral("]？"), QStringLiteral("温馨提示"),
                         MessageService::StyleOkCancelQuestion | MessageService::StyleDefaultButton2) !=
        MessageService::IDOK)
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

bool MainWindow::DelGroupData(const QString& Name)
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

void MainWindow::ImportServersExecute(const QString& text)
{
    ImportDialog dialog(*this);
    if (!text.isEmpty())
        dialog.SetText(text);
    dialog.exec();
}

void MainWindow::ExportServersExecute()
{
    ExportDialog dialog(*this);
    dialog.exec();
}

void MainWindow::PasteServersExecute()
{
    const QString text = QGuiApplication::clipboard()->text();
    if (IsBlankText(text))
        return;
    ImportServersExecute(text);
}

void MainWindow::ShowImportedGroups(const QList<GroupRecord>& groups)
{
    GridModel* grid = NextGrid61->Model();
    for (const GroupRecord& group : groups) {
        const int row = grid->AddRow();
        grid->SetCell(col(GroupColumn::Id), row, group.ID);
        grid->SetCell(col(GroupColumn::Name), row, group.GroupName);
        GroupList.Append(group.GroupName, group.ID);
    }
}

void MainWindow::RefreshServerList()
{
    if (NextGrid1->Hint.isEmpty()) {
        DataModule2->Timer1->start();
        return;
    }
    DataModule2->Timer1->stop();
    DataModule2->GetGroupData(NextGrid1->Hint, 0);
}
