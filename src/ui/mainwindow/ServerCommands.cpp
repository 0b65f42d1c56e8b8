// The main window's commands on servers and groups: the server editor (F2 to F4), the reorder dialog
// (F5), adding, renaming and deleting groups from the group menu and the "分组操作" list, the import
// and export of servers, and the commands on several selected servers at once.
#include "core/data/DataFile.h"
#include "core/data/DataFilePlace.h"
#include "core/servers/ServerService.h"
#include "core/text/TextRoutines.h"
#include "ui/Application.h"
#include "ui/dialogs/AddGroupDialog.h"
#include "ui/dialogs/BulkDialogs.h"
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
#include "ui/models/ServerListProxy.h"
#include "ui/widgets/ReportGrid.h"
#include "platform/Platform.h"

#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QDate>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QMenu>
#include <QPushButton>
#include <QScopeGuard>
#include <QSettings>
#include <QTimer>

// Each dialog is created once here and parented to the window; all but the password dialog work on
// the shared servers_ service.
void MainWindow::createDialogs()
{
    addGroupDialog_ = new AddGroupDialog(*servers_, this);
    renameGroupDialog_ = new RenameGroupDialog(*servers_, this);
    editor_ = new ServerEditorDialog(*servers_, this);
    reorderDialog_ = new ReorderDialog(*servers_, this);
    passwordDialog_ = new StartupPasswordDialog(*file_, this);
    // After the startup password changes, the program ends through EndProgram.
    connect(passwordDialog_, &StartupPasswordDialog::PasswordChanged, this, [this] { EndProgram(); });
    // backupData asks for its target through this callable, which returns an empty path when the
    // user cancels.
    AskBackupFile = [this](const QString& suggested) {
        return QFileDialog::getSaveFileName(this, QStringLiteral("备份数据"), suggested,
                                            QStringLiteral("数据文件 (*.Dat);;所有文件 (*)"));
    };
    endDateDialog_ = new EndDateDialog(this);
    passwordForManyDialog_ = new PasswordForManyDialog(this);
    expiryDaysDialog_ = new ExpiryDaysDialog(this);
}

void MainWindow::createServerCommands()
{
    // Wraps a no-argument member function in a slot that runs it inside Guarded, so each
    // connection below only names the method.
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
    // importServers takes a text argument, so it does not fit handler's pointer type; the lambda
    // calls it without one.
    connect(importItem_, &QAction::triggered, this, [this] { Guarded([this] { importServers(); }); });
    connect(exportItem_, &QAction::triggered, this, handler(&MainWindow::exportServers));
    connect(pasteAction_, &QAction::triggered, this, handler(&MainWindow::pasteServers));
    connect(serverMenu_, &QMenu::aboutToShow, this, handler(&MainWindow::serverMenuOpening));
    connect(endDateItem_, &QAction::triggered, this, handler(&MainWindow::changeEndDates));
    connect(passwordItem_, &QAction::triggered, this, handler(&MainWindow::changePasswords));
    connect(copyItem_, &QAction::triggered, this, handler(&MainWindow::copyAsText));
    connect(copyAction_, &QAction::triggered, this, handler(&MainWindow::copyAsText));
    // Each item in the move menu carries its group name as data, set in serverMenuOpening.
    connect(moveMenu_, &QMenu::triggered, this,
            [this](QAction* group) { Guarded([&] { moveSelected(group->data().toString()); }); });
    // Opening the expiring submenu switches the list to the ExpiringRow view.
    connect(expiringMenu_, &QMenu::aboutToShow, this, [this] { Guarded([this] { chooseGroup(ExpiringRow); }); });
    connect(expiryDaysItem_, &QAction::triggered, this, handler(&MainWindow::askExpiryDays));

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
    // A row rewritten in place (a change in the editor) shows in the remark and the quick-connect
    // panel; status updates leave them alone.
    connect(serverView_, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& top, const QModelIndex& bottom) {
                // A change confined to one column, or one that does not reach the last column,
                // returns here. Columns 2 to 2 are ignored, while columns 0 to Count-1 go on to
                // the row check.
                if (top.column() == bottom.column() || bottom.column() != col(ServerColumn::Count) - 1)
                    return;
                const int row = serverList_->SelectedRow();
                // Only a change whose row range covers the selected row refreshes the remark and
                // the panel.
                if (row >= top.row() && row <= bottom.row())
                    Guarded([this] { selectionChanged(); });
            });
}

void MainWindow::serverClicked()
{
    // A click that left no row selected does nothing.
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
    if (!serverModel_->Server(serverView_->SourceRow(row)).Address.isEmpty())
        connectSelected();
}

void MainWindow::serverMenuOpening()
{
    const bool any = serverList_->SelectedRow() >= 0;
    // The groups to move to, in their order; the group on show is where they are already.
    moveMenu_->clear();
    // Rows below ViewRows are the views, so only rows from ViewRows on become move targets.
    for (int row = ViewRows; row < groupList_->RowCount(); ++row) {
        const QString name = groupList_->Model()->Cell(col(GroupColumn::Name), row);
        QAction* item = moveMenu_->addAction(name);
        item->setData(name);
        // Only the group on show in group view is disabled; in a view, every group can be chosen.
        item->setEnabled(!(view_ == View::Group && name == groupOnShow_));
    }
    for (QAction* item : {moveMenu_->menuAction(), endDateItem_, passwordItem_, copyItem_})
        item->setEnabled(any && (item != moveMenu_->menuAction() || !moveMenu_->isEmpty()));
    // On an empty list, every server command is disabled and showSelected is skipped.
    if (serverList_->RowCount() == 0) {
        for (QAction* item : {connectItem_, changeItem_, deleteItem_, connectAction_, changeAction_, deleteAction_})
            item->setEnabled(false);
        return;
    }
    // With rows present but none selected, the enabled states are left as they were.
    if (!any)
        return;
    showSelected(false);
    for (QAction* item : {connectItem_, changeItem_, deleteItem_, connectAction_, changeAction_, deleteAction_})
        item->setEnabled(true);
}

QString MainWindow::groupForNew() const
{
    // The order of choice is: the group on show in group view; otherwise the first selected
    // server's group if it is still listed; otherwise the first group row; otherwise an empty name
    // when no group exists.
    if (view_ == View::Group)
        return groupOnShow_;
    // In a view: the selected server's group, else the first group.
    const QList<ServerRecord> selected = SelectedServers();
    if (!selected.isEmpty() && groupRowOf(selected.front().GroupName) >= 0)
        return selected.front().GroupName;
    return groupList_->RowCount() > ViewRows ? groupList_->Model()->Cell(col(GroupColumn::Name), ViewRows) : QString();
}

void MainWindow::addServer()
{
    editor_->Open(ServerEditorDialog::Mode::Add, groupForNew(), std::nullopt, now_());
}

void MainWindow::changeServer()
{
    const QList<ServerRecord> selected = SelectedServers();
    if (selected.isEmpty()) {
        ShowMessage(QStringLiteral("请选择一个需要修改的数据！"));
        return;
    }
    // The editor changes one server: the first of several, and the status bar says so.
    if (selected.size() > 1)
        showNotice(
            QStringLiteral("选中了 %1 台服务器，只修改第一台：%2").arg(selected.size()).arg(selected.front().HostName));
    editor_->Open(ServerEditorDialog::Mode::Change, selected.front().GroupName, selected.front(), now_());
}

void MainWindow::deleteServer()
{
    const QList<ServerRecord> selected = SelectedServers();
    if (selected.isEmpty()) {
        ShowMessage(QStringLiteral("请选择一个需要删除的数据！"));
        return;
    }
    // Several selected servers are deleted together through deleteSelected, without the editor.
    if (selected.size() > 1) {
        deleteSelected(selected);
        return;
    }
    editor_->Open(ServerEditorDialog::Mode::Delete, selected.front().GroupName, selected.front(), now_());
    // The group on show has no server left: no group is current until one is chosen, and nothing is
    // probed.
    if (view_ == View::Group && serverList_->RowCount() == 0 && !searching()) {
        groupOnShow_.clear();
        groupRow_ = -1;
        markGroupRows();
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
    const int row = groupList_->SelectedRow();
    // A group can be renamed and deleted; the views cannot.
    const bool group = row >= ViewRows || (row < 0 && groupRow_ >= ViewRows);
    renameGroupItem_->setEnabled(group);
    deleteGroupItem_->setEnabled(group);
    // When only the views exist, a view row that was clicked is chosen and the menu opens with
    // rename and delete disabled.
    if (groupList_->RowCount() <= ViewRows && row < ViewRows) {
        if (row >= 0)
            chooseGroup(row);
        return;
    }
    if (row < 0)
        return;  // no row under the menu: the current group stays what it was
    chooseGroup(row);
}

void MainWindow::askExpiryDays()
{
    const std::optional<int> days = expiryDaysDialog_->Ask(expiryDays_);
    // A cancelled dialog or an unchanged number writes nothing.
    if (!days || *days == expiryDays_)
        return;
    expiryDays_ = *days;
    // Kept with the window's size, not in the data file; at once, not only when the window closes.
    QSettings state(windowStateFile_, QSettings::IniFormat);
    state.setValue(QStringLiteral("expiryDays"), expiryDays_);
    // sync writes the file now and sets the status that is checked next; a failure is only logged,
    // and the new number still holds for this session.
    state.sync();
    if (state.status() != QSettings::NoError)
        qCWarning(lcUi) << "the days of 即将到期 could not be kept in" << windowStateFile_;
    // Only the expiring view depends on the number, so only that view is listed again.
    if (view_ == View::Expiring)
        listServers(true);
}

void MainWindow::groupActionChosen()
{
    const int item = groupActions_->currentIndex();
    // Index 0 is the "分组操作" caption, and -1 occurs for an empty list; neither runs a command.
    if (item <= 0)
        return;
    // Back to "分组操作" first, so that the list shows it again however the command ends.
    const QSignalBlocker quiet(groupActions_);
    groupActions_->setCurrentIndex(0);
    // The numbers follow the order of the entries in the list; any other index does nothing.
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
    case 8:
        askExpiryDays();
        break;
    default:
        break;
    }
}

void MainWindow::renameGroup()
{
    if (view_ != View::Group || groupOnShow_.isEmpty() || groupRow_ < ViewRows)
        return;  // no current group to rename, as there is none to delete
    const GroupRecord group{groupList_->Model()->Cell(col(GroupColumn::Id), groupRow_), groupOnShow_};
    // The callback reads the Id at groupRow_ each time it is called and returns an empty text when
    // that row no longer exists.
    renameGroupDialog_->Open(group, [this] {
        return groupRow_ >= 0 && groupRow_ < groupList_->RowCount()
                   ? groupList_->Model()->Cell(col(GroupColumn::Id), groupRow_)
                   : QString();
    });
}

void MainWindow::deleteGroup()
{
    const QString name = groupOnShow_;
    if (view_ != View::Group || name.isEmpty() || groupRow_ < ViewRows)
        return;
    // The second button, cancel, is the default; any answer other than IDOK leaves the group
    // alone.
    if (ShowConfirmation(QStringLiteral("是否删除分组[") + name + QStringLiteral("]？"), QStringLiteral("温馨提示"),
                         MessageService::StyleOkCancelQuestion | MessageService::StyleDefaultButton2) !=
        MessageService::IDOK)
        return;
    try {
        // The group is deleted by its Id, read from the current group row, not by its name.
        servers_->deleteGroup(groupList_->Model()->Cell(col(GroupColumn::Id), groupRow_));
    } catch (const ServiceError& e) {
        // A group still in use gets its own message; any other failure is logged and shown through
        // FailureText.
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
    // New servers go to the group groupForNew picks; pasted text, when given, is put in the dialog
    // before it opens.
    ImportDialog dialog(*servers_, groupForNew(), this);
    if (!text.isEmpty())
        dialog.SetText(text);
    dialog.exec();
    // The sweep runs only when the dialog reports at least one stored server.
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
    // The suggested name lies in the home directory and carries today's date as eight digits,
    // year, month and day.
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
    // The success message names the backup, the data file it replaces, and the key file, which has
    // to be kept separately.
    ShowMessage(QStringLiteral("已把数据文件备份到：\n%1\n\n恢复时先关闭程序，再用这个文件替换“%2”。"
                               "密钥文件“%3”请另外保存：没有它，备份里的密码无法读出。")
                    .arg(QDir::toNativeSeparators(path), QDir::toNativeSeparators(file_->Path()),
                         QDir::toNativeSeparators(Platform::InstallationKeyPath())));
}

void MainWindow::showHelp()
{
    const QUrl page = HelpPageUrl();
    // When no program opens the page, a local page is shown as a native path and any other page as
    // its URL text.
    if (QDesktopServices::openUrl(page))
        return;
    // No browser or desktop opener here (a bare window manager, a remote session): say where it is.
    ShowMessage(QStringLiteral("这台电脑上没有可以打开帮助页面的程序。请用浏览器打开：\n%1")
                    .arg(page.isLocalFile() ? QDir::toNativeSeparators(page.toLocalFile()) : page.toString()));
}

void MainWindow::pasteServers()
{
    const QString text = QGuiApplication::clipboard()->text();
    // Blank clipboard text does nothing; any other text opens the import dialog already filled.
    if (IsBlankText(text))
        return;
    importServers(text);
}

namespace {
// The IDs keep the order of the selection.
QStringList idsOf(const QList<ServerRecord>& servers)
{
    QStringList ids;
    ids.reserve(servers.size());
    for (const ServerRecord& server : servers)
        ids.append(server.ID);
    return ids;
}

// A command on several servers that the store refused: why, in the user's words.
void tellFailure(const QString& what, const std::exception& e)
{
    // Logged with the exception's raw text; the user sees it through FailureText.
    qCWarning(lcUi) << what << "failed:" << e.what();
    ShowError(FailureText(QStringLiteral("%1失败！").arg(what), e));
}
}  // namespace

void MainWindow::deleteSelected(const QList<ServerRecord>& selected)
{
    // One question that says how many and names the first of them; "取消" is the default.
    QStringList names;
    // At most five servers are named, followed by "……" when there are more; with 8 selected, the
    // question shows 5 labels and "……".
    for (const ServerRecord& server : selected.mid(0, 5))
        names.append(ServerLabel(server));
    if (selected.size() > 5)
        names.append(QStringLiteral("……"));
    if (ShowConfirmation(QStringLiteral("是否删除选中的 %1 台服务器？\n%2").arg(selected.size()).arg(names.join(u'\n')),
                         QStringLiteral("岚舟服务器管理"),
                         MessageService::StyleOkCancelQuestion | MessageService::StyleDefaultButton2) !=
        MessageService::IDOK)
        return;
    // The row of the first of them takes the next server that stays.
    const QList<int> rows = serverList_->SelectedRows();
    // The first selected row is read before the delete; with none reported, RowCount is used,
    // which the clamp below turns into the last row.
    const int first = rows.isEmpty() ? serverList_->RowCount() : rows.first();
    try {
        servers_->deleteServers(idsOf(selected));
    } catch (const std::exception& e) {
        tellFailure(QStringLiteral("删除"), e);
        return;
    }
    if (serverList_->RowCount() > 0)
        serverList_->SetSelectedRow(std::min(first, serverList_->RowCount() - 1));
    selectionChanged();
    showNotice(QStringLiteral("已删除 %1 台服务器").arg(selected.size()));
}

void MainWindow::moveSelected(const QString& groupName)
{
    const QList<ServerRecord> selected = SelectedServers();
    // An empty group name, such as an item without data, is ignored.
    if (selected.isEmpty() || groupName.isEmpty())
        return;
    const QStringList ids = idsOf(selected);
    try {
        servers_->moveServers(ids, groupName);
    } catch (const std::exception& e) {
        tellFailure(QStringLiteral("移动"), e);
        return;
    }
    // The group they went to, with them selected.
    const int row = groupRowOf(groupName);
    if (row >= 0)
        chooseGroup(row);
    selectServers(ids);
    selectionChanged();
    showNotice(QStringLiteral("已移动 %1 台服务器到 %2").arg(ids.size()).arg(groupName));
}

void MainWindow::changeEndDates()
{
    const QList<ServerRecord> selected = SelectedServers();
    if (selected.isEmpty()) {
        ShowMessage(QStringLiteral("请选择一个需要修改的数据！"));
        return;
    }
    // The same instant supplies the dialog's today and the base of a renewal.
    const qint64 now = now_();
    if (!endDateDialog_->Ask(int(selected.size()), QDateTime::fromSecsSinceEpoch(now).date()))
        return;
    const QStringList ids = idsOf(selected);
    // When the dialog gives a number of months, each server is renewed by that many months from
    // now; otherwise all of them get the one end date chosen.
    const std::optional<int> months = endDateDialog_->Months();
    try {
        if (months)
            servers_->renew(ids, *months, now);
        else
            servers_->setEndDate(ids, endDateDialog_->EndDate());
    } catch (const std::exception& e) {
        tellFailure(QStringLiteral("修改到期时间"), e);
        return;
    }
    selectServers(ids);
    showNotice(months ? QStringLiteral("已续期 %1 台服务器").arg(ids.size())
                      : QStringLiteral("已修改 %1 台服务器的到期时间").arg(ids.size()));
}

void MainWindow::changePasswords()
{
    const QList<ServerRecord> selected = SelectedServers();
    if (selected.isEmpty()) {
        ShowMessage(QStringLiteral("请选择一个需要修改的数据！"));
        return;
    }
    std::optional<QString> password = passwordForManyDialog_->Ask(int(selected.size()));
    if (!password)
        return;
    // The guard overwrites the entered password with zeros on every exit, whether the store
    // succeeds or throws.
    const auto wipe = qScopeGuard([&] { password->fill(u'\0'); });
    const QStringList ids = idsOf(selected);
    try {
        servers_->setPassword(ids, *password);
    } catch (const std::exception& e) {
        tellFailure(QStringLiteral("修改密码"), e);
        return;
    }
    selectServers(ids);
    showNotice(QStringLiteral("已修改 %1 台服务器的密码").arg(ids.size()));
}

void MainWindow::copyAsText()
{
    const QList<ServerRecord> selected = SelectedServers();
    if (selected.isEmpty())
        return;
    // One line per server, tab-separated; never a password.
    const auto oneLine = [](QString text) {
        for (QChar& c : text) {
            if (c == u'\t' || c == u'\r' || c == u'\n')
                c = u' ';
        }
        return text;
    };
    QStringList lines;
    lines.reserve(selected.size());
    for (const ServerRecord& server : selected) {
        // A parsed Expiry is written as a UTC date; without one, the stored EndDate text is used.
        const QString expiry = server.Expiry ? UtcDateText(*server.Expiry) : server.EndDate;
        // The address and port are joined by JoinHostPort and are not passed through oneLine.
        lines.append(QStringList{oneLine(server.HostName), JoinHostPort(server.Address, server.Port),
                                 oneLine(server.Account), oneLine(expiry), oneLine(server.Remark)}
                         .join(u'\t'));
    }
    // Every line, the last one included, ends with a newline.
    QGuiApplication::clipboard()->setText(lines.join(u'\n') + u'\n');
    showNotice(QStringLiteral("已复制 %1 台服务器").arg(selected.size()));
}
