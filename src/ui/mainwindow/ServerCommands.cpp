// The main window's commands on servers and groups: the server editor (F2 to F4), the reorder dialog
// (F5), adding, renaming and deleting groups from the group menu and the "分组操作" list, and the
// import and export of servers.
#include "core/data/DataFile.h"
#include "core/data/DataFilePlace.h"
#include "core/servers/ServerService.h"
#include "core/text/TextRoutines.h"
#include "ui/Application.h"
#include "ui/dialogs/AddGroupDialog.h"
#include "ui/dialogs/ExportDialog.h"
#include "ui/dialogs/ImportDialog.h"
#include "ui/dialogs/MessageBoxes.h"
#include "ui/dialogs/RenameGroupDialog.h"
#include "ui/dialogs/ReorderDialog.h"
#include "ui/dialogs/ServerEditorDialog.h"
#include "ui/dialogs/StartupPasswordDialog.h"
#include "ui/mainwindow/GroupList.h"
#include "ui/mainwindow/QuickConnectPanel.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/models/ServerListModel.h"
#include "ui/widgets/ReportGrid.h"
#include "platform/Platform.h"

#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QDate>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QMenu>
#include <QPushButton>
#include <QTimer>

void MainWindow::createDialogs()
{
    addGroupDialog_ = new AddGroupDialog(*servers_, this);
    renameGroupDialog_ = new RenameGroupDialog(*servers_, this);
    editor_ = new ServerEditorDialog(*servers_, this);
    reorderDialog_ = new ReorderDialog(*servers_, this);
    passwordDialog_ = new StartupPasswordDialog(*file_, this);
    connect(passwordDialog_, &StartupPasswordDialog::PasswordChanged, this, [this] { EndProgram(); });
    AskBackupFile = [this](const QString& suggested) {
        return QFileDialog::getSaveFileName(this, QStringLiteral("备份数据"), suggested,
                                            QStringLiteral("数据文件 (*.Dat);;所有文件 (*)"));
    };
}

void MainWindow::createServerCommands()
{
    const auto handler = [this](void (MainWindow::*method)()) {
        return [this, method] { Guarded([&] { (this->*method)(); }); };
    };
    connect(connectAction_, &QAction::triggered, this, handler(&MainWindow::connectSelected));
    connect(addAction_, &QAction::triggered, this, handler(&MainWindow::addServer));
    connect(changeAction_, &QAction::triggered, this, handler(&MainWindow::changeServer));
    connect(deleteAction_, &QAction::triggered, this, handler(&MainWindow::deleteServer));
    connect(sortAction_, &QAction::triggered, this, handler(&MainWindow::sortServers));
    // The menu items call the handlers themselves, whatever the actions' state.
    connect(connectItem_, &QAction::triggered, this, handler(&MainWindow::connectSelected));
    connect(addItem_, &QAction::triggered, this, handler(&MainWindow::addServer));
    connect(changeItem_, &QAction::triggered, this, handler(&MainWindow::changeServer));
    connect(deleteItem_, &QAction::triggered, this, handler(&MainWindow::deleteServer));
    connect(importItem_, &QAction::triggered, this, [this] { Guarded([this] { importServers(); }); });
    connect(exportItem_, &QAction::triggered, this, handler(&MainWindow::exportServers));
    connect(pasteAction_, &QAction::triggered, this, handler(&MainWindow::pasteServers));
    connect(serverMenu_, &QMenu::aboutToShow, this, handler(&MainWindow::serverMenuOpening));

    connect(groupMenu_, &QMenu::aboutToShow, this, handler(&MainWindow::groupMenuOpening));
    connect(addGroupItem_, &QAction::triggered, this, [this] { Guarded([this] { addGroupDialog_->exec(); }); });
    connect(renameGroupItem_, &QAction::triggered, this, handler(&MainWindow::renameGroup));
    connect(deleteGroupItem_, &QAction::triggered, this, handler(&MainWindow::deleteGroup));
    connect(backupItem_, &QAction::triggered, this, handler(&MainWindow::backupData));
    connect(groupActions_, &QComboBox::currentIndexChanged, this, handler(&MainWindow::groupActionChosen));

    connect(passwordButton_, &QPushButton::clicked, this, [this] { Guarded([this] { passwordDialog_->exec(); }); });
    connect(helpButton_, &QPushButton::clicked, this, handler(&MainWindow::showHelp));
    connect(quickConnect_, &QuickConnectPanel::ConnectRequested, this, handler(&MainWindow::quickConnect));

    connect(serverList_, &ReportGrid::CellClick, this, handler(&MainWindow::serverClicked));
    connect(serverList_, &ReportGrid::DblClick, this, handler(&MainWindow::serverDoubleClicked));
    connect(serverList_, &ReportGrid::ReturnPressed, this, handler(&MainWindow::serverDoubleClicked));
    connect(serverList_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            handler(&MainWindow::selectionChanged));
    // A delete: the next row takes the removed one's place.
    connect(serverModel_, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex&, int first, int last) {
                const int selected = serverList_->SelectedRow();
                reselectRow_ = selected >= first && selected <= last ? first : -1;
            });
    connect(serverModel_, &QAbstractItemModel::rowsRemoved, this, [this] {
        const int row = std::exchange(reselectRow_, -1);
        if (row >= 0 && serverList_->RowCount() > 0)
            serverList_->SetSelectedRow(std::min(row, serverList_->RowCount() - 1));
        else
            Guarded([this] { selectionChanged(); });
    });
    // A row rewritten in place (a change in the editor) shows in the remark and the quick-connect
    // panel; status updates leave them alone.
    connect(serverModel_, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& top, const QModelIndex& bottom) {
                const int row = serverList_->SelectedRow();
                if (row >= top.row() && row <= bottom.row() && top.column() != bottom.column() &&
                    bottom.column() == col(ServerColumn::Count) - 1)
                    Guarded([this] { selectionChanged(); });
            });
}

void MainWindow::serverClicked()
{
    if (serverList_->SelectedRow() < 0)
        return;
    showSelected(true);
    selectionChanged();
}

void MainWindow::serverDoubleClicked()
{
    const int row = serverList_->SelectedRow();
    if (row < 0)
        return;
    selectionChanged();
    // A row without an address opens nothing.
    if (!serverModel_->Server(row).Address.isEmpty())
        connectSelected();
}

void MainWindow::serverMenuOpening()
{
    const bool any = serverList_->SelectedRow() >= 0;
    if (serverList_->RowCount() == 0) {
        for (QAction* item : {connectItem_, changeItem_, deleteItem_, connectAction_, changeAction_, deleteAction_})
            item->setEnabled(false);
        return;
    }
    if (!any)
        return;
    showSelected(false);
    for (QAction* item : {connectItem_, changeItem_, deleteItem_, connectAction_, changeAction_, deleteAction_})
        item->setEnabled(true);
}

void MainWindow::addServer()
{
    editor_->Open(ServerEditorDialog::Mode::Add, groupOnShow_, std::nullopt, now_());
}

void MainWindow::changeServer()
{
    const QList<ServerRecord> selected = SelectedServers();
    if (selected.isEmpty()) {
        ShowMessage(QStringLiteral("请选择一个需要修改的数据！"));
        return;
    }
    editor_->Open(ServerEditorDialog::Mode::Change, groupOnShow_, selected.front(), now_());
}

void MainWindow::deleteServer()
{
    const QList<ServerRecord> selected = SelectedServers();
    if (selected.isEmpty()) {
        ShowMessage(QStringLiteral("请选择一个需要删除的数据！"));
        return;
    }
    editor_->Open(ServerEditorDialog::Mode::Delete, groupOnShow_, selected.front(), now_());
    // The group on show has no server left: no group is current until one is chosen, and nothing is
    // probed.
    if (serverList_->RowCount() == 0) {
        groupOnShow_.clear();
        groupRow_ = -1;
        monitor_->SweepTimer()->stop();
    }
}

void MainWindow::sortServers()
{
    if (groupOnShow_.isEmpty()) {
        ShowMessage(QStringLiteral("请选择一个分组后再更新排序"));
        return;
    }
    reorderDialog_->Open(groupOnShow_);
}

void MainWindow::groupMenuOpening()
{
    const bool groups = groupList_->RowCount() > 0;
    renameGroupItem_->setEnabled(groups);
    deleteGroupItem_->setEnabled(groups);
    if (!groups)
        return;
    const int row = groupList_->SelectedRow();
    if (row < 0)
        return;  // no row under the menu: the current group stays what it was
    chooseGroup(row);
}

void MainWindow::groupActionChosen()
{
    const int item = groupActions_->currentIndex();
    if (item <= 0)
        return;
    // Back to "分组操作" first, so that the list shows it again however the command ends.
    const QSignalBlocker quiet(groupActions_);
    groupActions_->setCurrentIndex(0);
    switch (item) {
    case 1:
        addGroupDialog_->exec();
        break;
    case 2:
        renameGroup();
        break;
    case 3:
        deleteGroup();
        break;
    case 4:
        importServers();
        break;
    case 5:
        exportServers();
        break;
    case 6:
        backupData();
        break;
    case 7:
        openTeamDatabase();
        break;
    default:
        break;
    }
}

void MainWindow::renameGroup()
{
    if (groupOnShow_.isEmpty() || groupRow_ < 0)
        return;  // no current group to rename, as there is none to delete
    const GroupRecord group{groupList_->Model()->Cell(col(GroupColumn::Id), groupRow_), groupOnShow_};
    renameGroupDialog_->Open(group, [this] {
        return groupRow_ >= 0 && groupRow_ < groupList_->RowCount()
                   ? groupList_->Model()->Cell(col(GroupColumn::Id), groupRow_)
                   : QString();
    });
}

void MainWindow::deleteGroup()
{
    const QString name = groupOnShow_;
    if (name.isEmpty() || groupRow_ < 0)
        return;
    if (ShowConfirmation(QStringLiteral("是否删除分组[") + name + QStringLiteral("]？"), QStringLiteral("温馨提示"),
                         MessageService::StyleOkCancelQuestion | MessageService::StyleDefaultButton2) !=
        MessageService::IDOK)
        return;
    try {
        servers_->deleteGroup(groupList_->Model()->Cell(col(GroupColumn::Id), groupRow_));
    } catch (const ServiceError& e) {
        if (e.kind() == ServiceError::InUse) {
            ShowMessage(QStringLiteral("删除失败！该分组已被使用，请修改后再删除！"));
        } else {
            qCWarning(lcUi) << "deleting group" << name << "failed:" << e.what();
            ShowMessage(FailureText(QStringLiteral("删除失败！"), e));
        }
        return;
    }
    ShowMessage(QStringLiteral("删除成功！"));
}

void MainWindow::importServers(const QString& text)
{
    ImportDialog dialog(*servers_, groupOnShow_, this);
    if (!text.isEmpty())
        dialog.SetText(text);
    dialog.exec();
    if (dialog.Stored() > 0)
        monitor_->SweepNow();  // the new servers on show are probed at once
}

void MainWindow::exportServers()
{
    ExportDialog dialog(*servers_, groupOnShow_, file_->Path(), this);
    dialog.exec();
}

void MainWindow::backupData()
{
    const QString suggested =
        QDir::home().filePath(QStringLiteral("ClientData-备份-%1.Dat").arg(QDate::currentDate().toString(u"yyyyMMdd")));
    const QString path = AskBackupFile(suggested);
    if (path.isEmpty())
        return;
    try {
        file_->BackupToFile(path);
    } catch (const WriteTargetRefused& e) {
        ShowError(e.message());
        return;
    } catch (const std::exception& e) {
        ShowError(FailureText(QStringLiteral("备份失败！"), e));
        return;
    }
    ShowMessage(QStringLiteral("已把数据文件备份到：\n%1\n\n恢复时先关闭程序，再用这个文件替换“%2”。"
                               "密钥文件“%3”请另外保存：没有它，备份里的密码无法读出。")
                    .arg(QDir::toNativeSeparators(path), QDir::toNativeSeparators(file_->Path()),
                         QDir::toNativeSeparators(Platform::InstallationKeyPath())));
}

void MainWindow::showHelp()
{
    const QUrl page = HelpPageUrl();
    if (QDesktopServices::openUrl(page))
        return;
    // No browser or desktop opener here (a bare window manager, a remote session): say where it is.
    ShowMessage(QStringLiteral("这台电脑上没有可以打开帮助页面的程序。请用浏览器打开：\n%1")
                    .arg(page.isLocalFile() ? QDir::toNativeSeparators(page.toLocalFile()) : page.toString()));
}

void MainWindow::pasteServers()
{
    const QString text = QGuiApplication::clipboard()->text();
    if (IsBlankText(text))
        return;
    importServers(text);
}
