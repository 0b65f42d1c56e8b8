// The main window on a team's list: the store chosen at start (the team's database when one is
// named, else the data file), another store chosen in "团队数据库…", which store is in use (the title)
// and the state of the team's connection (the status bar), the list read anew when anything may have
// changed, and "成员…" for the team's administrators.
#include "core/data/DataFile.h"
#include "core/servers/FileServerService.h"
#include "core/servers/PgServerService.h"
#include "core/servers/ServerServiceSwitch.h"
#include "core/team/TeamSettings.h"
#include "ui/Application.h"
#include "ui/dialogs/MessageBoxes.h"
#include "ui/dialogs/TeamDatabaseDialog.h"
#include "ui/dialogs/TeamMembersDialog.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/models/ServerListModel.h"
#include "ui/widgets/ReportGrid.h"
#include "ui/widgets/StatusBar.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTimer>

#include <optional>

void MainWindow::createTeamCommands()
{
    groupMenu_->addSeparator();
    teamDatabaseItem_ = groupMenu_->addAction(QStringLiteral("团队数据库…"));
    teamDatabaseItem_->setObjectName(QStringLiteral("teamDatabaseItem"));
    membersItem_ = groupMenu_->addAction(QStringLiteral("成员…"));
    membersItem_->setObjectName(QStringLiteral("membersItem"));
    membersItem_->setVisible(false);
    connect(teamDatabaseItem_, &QAction::triggered, this, [this] { Guarded([this] { openTeamDatabase(); }); });
    connect(membersItem_, &QAction::triggered, this, [this] { Guarded([this] { openTeamMembers(); }); });
    connect(groupMenu_, &QMenu::aboutToShow, this, [this] { Guarded([this] { teamMenuOpening(); }); });
}

std::unique_ptr<PgServerService> MainWindow::connectTeam(const QString& connection)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);  // a server that does not answer takes up to 10 s
    const auto restore = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
    std::optional<MemberKey> key;
    try {
        key = MemberKey::FromFile(TeamSettings::MemberKeyPath());
    } catch (const TeamKeyError& e) {
        throw ServiceError(ServiceError::Failed, e.message());
    }
    auto team = std::make_unique<PgServerService>(connection, *key);
    team->open();
    return team;
}

bool MainWindow::startTeamList(const QString& connection)
{
    QString reason;
    try {
        useStore(connectTeam(connection), true);
        return true;
    } catch (const ServiceError& e) {
        reason = e.message();
    }
    qCWarning(lcUi) << "the team's database could not be used at start; asking whether to use the data file";
    if (ShowConfirmation(QStringLiteral("无法使用团队数据库：%1\n\n点“确定”，这次使用本地数据文件里的服务器列表；"
                                        "点“取消”，退出程序。")
                             .arg(reason),
                         QStringLiteral("团队数据库"), MessageService::StyleOkCancelWarning) != MessageService::IDOK)
        return false;
    showGroups();
    return true;
}

void MainWindow::useStore(std::unique_ptr<ServerService> store, bool atStart)
{
    monitor_->SweepTimer()->stop();
    team_ = qobject_cast<PgServerService*>(store.get());
    storeSwitch_->setStore(std::move(store));
    storeNote_.clear();
    storeCaption_.clear();
    if (team_) {
        storeCaption_ = QStringLiteral("岚舟服务器管理 — 团队：%1").arg(team_->database());
        connect(team_, &PgServerService::connectionChanged, this,
                [this](bool connected) { Guarded([&] { teamConnectionChanged(connected); }); });
    }
    showStore();
    // Nothing of the other list stays on show.
    serverModel_->SetServers({});
    selectionChanged();
    showGroups();
    // At start the startup password's check lists the servers once it is passed; later it was passed.
    if (!atStart && file_->NeedsStartupPassword() && groupRow_ >= 0) {
        loadServers();
        listServers(false, false);
    }
}

void MainWindow::showStore()
{
    setWindowTitle(storeCaption_.isEmpty() ? Caption : storeCaption_);
    statusBar_->SetPanelText(2, storeNote_.isEmpty() ? Notice() : storeNote_);
}

void MainWindow::teamConnectionChanged(bool connected)
{
    // While the connection is away the list keeps what it shows, and the service refuses changes with
    // the same words; once it is back, the service has every view read its rows anew.
    storeNote_ = connected ? QString() : PgServerService::ConnectionLostText();
    showStore();
}

void MainWindow::rereadServers()
{
    ServerLoad load;
    try {
        load = servers_->allServers();
    } catch (const std::exception& e) {
        qCWarning(lcUi) << "reading the servers anew failed:" << e.what();
        return;
    }
    if (serverModel_->RefreshServers(load.Rows)) {
        // The same servers in the same order: each row rewritten in place, the selection and the
        // scroll position left as they are.
        monitor_->SweepNow();
        return;
    }
    // Servers came, went or moved: the list is made anew, with the same servers selected and the same
    // part of it in view.
    QStringList selected;
    for (const ServerRecord& server : SelectedServers())
        selected.append(server.ID);
    QScrollBar* scroll = serverList_->verticalScrollBar();
    const int scrolled = scroll->value();
    serverModel_->SetServers(std::move(load.Rows));
    listServers(false, false);
    selectServers(selected);
    serverList_->doItemsLayout();
    scroll->setValue(scrolled);
    selectionChanged();
}

void MainWindow::teamMenuOpening()
{
    bool administrator = false;
    if (team_) {
        try {
            administrator = team_->isAdministrator();
        } catch (const ServiceError& e) {
            qCWarning(lcUi) << "whether this member administers the team is not known:" << e.what();
        }
    }
    membersItem_->setVisible(administrator);
}

void MainWindow::openTeamDatabase()
{
    TeamDatabaseDialog dialog(this);
    dialog.exec();
    if (!dialog.Saved())
        return;
    const QString connection = dialog.SavedConnection();
    if (connection.isEmpty()) {
        if (team_)
            useStore(std::make_unique<FileServerService>(*file_), false);
        ShowMessage(QStringLiteral("已保存：使用本地数据文件里的服务器列表。"));
        return;
    }
    std::unique_ptr<PgServerService> team;
    try {
        team = connectTeam(connection);
    } catch (const ServiceError& e) {
        ShowMessage(
            QStringLiteral("设置已保存，但现在无法使用团队数据库：%1\n现在仍使用%2，下次启动时再连接团队数据库。")
                .arg(e.message(), servers_->storeName()));
        return;
    }
    // Whoever points the window at a team has joined it: their public key is published, so that an
    // administrator can grant them groups.
    QString joined;
    try {
        joined = QStringLiteral("你的公钥指纹：%1\n看不到分组时，请把这个指纹告诉团队管理员，核对后由他授权。")
                     .arg(team->join());
    } catch (const ServiceError& e) {
        joined = e.message();
    }
    useStore(std::move(team), false);
    ShowMessage(QStringLiteral("已保存：使用团队数据库 %1 里的服务器列表。\n%2").arg(team_->database(), joined));
}

void MainWindow::openTeamMembers()
{
    if (!team_)
        return;
    if (groupOnShow_.isEmpty()) {
        ShowMessage(QStringLiteral("请先选择一个分组"));
        return;
    }
    TeamMembersDialog dialog(*team_, groupOnShow_, this);
    dialog.exec();
}
