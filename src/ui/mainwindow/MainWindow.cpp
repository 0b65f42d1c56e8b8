#include "ui/mainwindow/MainWindow.h"

#include "core/data/DataFile.h"
#include "core/data/ProgramFiles.h"
#include "core/rdp/SessionLauncher.h"
#include "core/servers/FileServerService.h"
#include "core/servers/ServerServiceSwitch.h"
#include "core/team/TeamSettings.h"
#include "core/text/TextRoutines.h"
#include "ui/Application.h"
#include "ui/dialogs/MessageBoxes.h"
#include "ui/dialogs/StartupPasswordDialog.h"
#include "ui/mainwindow/GroupList.h"
#include "ui/mainwindow/OptionsPanel.h"
#include "ui/mainwindow/QuickConnectPanel.h"
#include "ui/models/ServerListModel.h"
#include "ui/widgets/FrameBox.h"
#include "ui/widgets/ReportGrid.h"
#include "ui/widgets/StatusBar.h"
#include "ui/widgets/StatusImages.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>

const QString MainWindow::Caption = QStringLiteral("岚舟服务器管理V1.9 - 3389远程服务器批量管理工具");
const QString MainWindow::PromotionText = QStringLiteral("岚舟服务器管理 · 双击服务器即可打开远程桌面");
// The product's pages. There is no public site yet: the addresses live here alone. The help page
// opens from the copy installed with the program when there is one.
const QString MainWindow::HelpPage = QStringLiteral("https://lanzhou.example.com/3389.html");
const QString MainWindow::RemarkHint = QStringLiteral("欢迎使用岚舟服务器管理。\n"
                                                      "单击左侧分组，列出其中的服务器；\n"
                                                      "单击服务器查看它的备注；\n"
                                                      "双击服务器或按 F1 打开远程桌面；\n"
                                                      "F2 添加、F3 修改、F4 删除，\n"
                                                      "F5 调整服务器的顺序。\n"
                                                      "网络状态一栏会定时自动刷新。");

namespace {
QAction* action(const QString& name, const QString& text, QKeySequence key, bool enabled, QWidget* owner)
{
    auto* result = new QAction(text, owner);
    result->setObjectName(name);
    result->setShortcut(key);
    result->setShortcutContext(Qt::WindowShortcut);
    result->setEnabled(enabled);
    owner->addAction(result);
    return result;
}

QPushButton* commandButton(const QString& name, const QString& text, QWidget* parent)
{
    auto* result = new QPushButton(text, parent);
    result->setObjectName(name);
    result->setFixedSize(75, 25);
    return result;
}

// A button bound to an action shows its caption, follows its enabled state and runs it when pressed.
void bind(QPushButton* control, QAction* source)
{
    const auto follow = [control, source] {
        control->setText(source->text());
        control->setEnabled(source->isEnabled());
    };
    follow();
    QObject::connect(source, &QAction::changed, control, follow);
    QObject::connect(control, &QPushButton::clicked, source, [source] {
        if (source->isEnabled())
            source->trigger();
    });
}

QAction* menuItem(QMenu* menu, const QString& name, const QString& text)
{
    QAction* item = menu->addAction(text);
    item->setObjectName(name);
    return item;
}

// The title of the server list: "主机列表", and how many listed servers need mending.
QString serverListTitle(int unreadable)
{
    if (unreadable == 0)
        return QStringLiteral("主机列表");
    return QStringLiteral("主机列表（%1 台服务器的记录需要修改，见标红的格子）").arg(unreadable);
}
}  // namespace

MainWindow::MainWindow(QWidget* parent)
    : QWidget(parent), file_(std::make_unique<DataFile>()), statusImages_(MakeStatusImages()), now_(UnixNow)
{
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(Caption);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    // The design's size is the smallest; the window can be made larger and maximised.
    setMinimumSize(DesignSize);
    resize(DesignSize);
    windowStateFile_ =
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/lanzhou/window.ini");
    setFont(Application::FormFont());

    auto stores = std::make_unique<ServerServiceSwitch>(std::make_unique<FileServerService>(*file_));
    storeSwitch_ = stores.get();
    servers_ = std::move(stores);
    monitor_ = new StatusMonitor(
        [this] {
            QList<SweepTarget> targets;
            targets.reserve(serverModel_->ServerCount());
            for (const ServerRecord& server : serverModel_->Servers())
                targets.append({server.ID, server.Address, server.Port});
            return targets;
        },
        this);
    launcher_ = new SessionLauncher(this);
    serverModel_ = new ServerListModel(this);
    serverModel_->SetImages(statusImages_);
    serverModel_->SetClock([this] { return now_(); });
    clock_ = new QTimer(this);
    clock_->setObjectName(QStringLiteral("clockTimer"));
    clock_->setInterval(1000);

    groupPanel_ = new FrameBox(QStringLiteral("分组列表"), this);
    groupPanel_->setObjectName(QStringLiteral("groupPanel"));
    groupPanel_->setFixedWidth(105);
    createGroupPanel(groupPanel_);
    serverPanel_ = new FrameBox(QStringLiteral("主机列表"), this);
    serverPanel_->setObjectName(QStringLiteral("serverPanel"));
    createServerPanel(serverPanel_);
    statusBar_ = new StatusBar({70, 186, 600}, this);
    statusBar_->setObjectName(QStringLiteral("statusBar"));
    statusBar_->setFixedHeight(StatusBarHeight);
    statusBar_->SetPanelText(0, QStringLiteral("当前时间："));

    auto* panels = new QHBoxLayout;
    panels->setSpacing(0);
    panels->addWidget(groupPanel_);
    panels->addWidget(serverPanel_, 1);
    auto* window = new QVBoxLayout(this);
    window->setContentsMargins(QMargins());
    window->setSpacing(0);
    window->addLayout(panels, 1);
    window->addWidget(statusBar_);

    createServerCommands();
    createTeamCommands();
    createDialogs();

    connect(statusBar_, &StatusBar::Click, this, [this](QPoint position) {
        // The promotional panel leads to the same help page: there is no product site to open.
        if (statusBar_->PanelAt(position.x()) == 2)
            Guarded([this] { showHelp(); });
    });
    connect(clock_, &QTimer::timeout, this, [this] { Guarded([this] { showClock(); }); });
    connect(monitor_, &StatusMonitor::StatusesChanged, serverModel_, &ServerListModel::SetStatuses);
    connect(servers_.get(), &ServerService::groupsChanged, this, [this] { Guarded([this] { groupsChanged(); }); });
    connect(servers_.get(), &ServerService::serversChanged, this,
            [this](const ServerChanges& changes) { Guarded([&] { serversChanged(changes); }); });
    connect(launcher_, &SessionLauncher::SessionEnded, this,
            [this](const SessionEnd& end) { Guarded([&] { sessionEnded(end); }); });
    connect(file_.get(), &DataFile::AnotherStart, this, [this] {
        if (isMinimized())
            showNormal();
        raise();
        activateWindow();
        ++broughtToFront_;
    });

    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect desktop = screen->geometry();
        move(desktop.left() + (desktop.width() - 854) / 2, desktop.top() + (desktop.height() - 507) / 2);
    }
}

MainWindow::~MainWindow()
{
    monitor_->Stop();  // the workers are gone before the list they report to
}

void MainWindow::SetClock(std::function<qint64()> now)
{
    now_ = std::move(now);
}

void MainWindow::createGroupPanel(QGroupBox* panel)
{
    groupList_ = new ReportGrid(GroupListColumns(), panel);
    groupList_->setObjectName(QStringLiteral("groupList"));
    auto* actionsBox = new FrameBox(QString(), panel);
    actionsBox->setObjectName(QStringLiteral("groupActionsBox"));
    actionsBox->setFixedHeight(31);
    groupActions_ = new QComboBox(actionsBox);
    groupActions_->setObjectName(QStringLiteral("groupActions"));
    groupActions_->addItems({QStringLiteral("分组操作"), QStringLiteral("添加分组"), QStringLiteral("编辑分组"),
                             QStringLiteral("删除分组"), QStringLiteral("批量导入…"), QStringLiteral("导出…"),
                             QStringLiteral("备份数据…"), QStringLiteral("团队数据库…")});
    groupActions_->setCurrentIndex(0);
    groupActions_->setFixedHeight(22);
    auto* actions = new QHBoxLayout(actionsBox);
    actions->setContentsMargins(4, 5, 4, 4);
    actions->addWidget(groupActions_);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(2, 16, 2, 2);
    layout->setSpacing(0);
    layout->addWidget(groupList_, 1);
    layout->addWidget(actionsBox);

    groupMenu_ = new QMenu(this);
    groupMenu_->setObjectName(QStringLiteral("groupMenu"));
    addGroupItem_ = menuItem(groupMenu_, QStringLiteral("addGroupItem"), QStringLiteral("添加分组"));
    groupMenu_->addSeparator();
    renameGroupItem_ = menuItem(groupMenu_, QStringLiteral("renameGroupItem"), QStringLiteral("编辑分组"));
    groupMenu_->addSeparator();
    deleteGroupItem_ = menuItem(groupMenu_, QStringLiteral("deleteGroupItem"), QStringLiteral("删除分组"));
    groupMenu_->addSeparator();
    backupItem_ = menuItem(groupMenu_, QStringLiteral("backupItem"), QStringLiteral("备份数据…"));
    groupList_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(groupList_, &QWidget::customContextMenuRequested, this,
            [this](QPoint at) { groupMenu_->popup(groupList_->viewport()->mapToGlobal(at)); });
    connect(groupList_, &ReportGrid::CellClick, this, [this](int, int row) { Guarded([&] { chooseGroup(row); }); });
}

void MainWindow::createServerPanel(QGroupBox* panel)
{
    serverList_ = new ReportGrid(panel);
    serverList_->setObjectName(QStringLiteral("serverList"));
    serverList_->setModel(serverModel_);
    serverList_->SetColumns({210, 100, 40, 100, 100, 78}, {col(ServerColumn::Group)});
    // The network-status column takes what is left, so that the shown columns fit beside the
    // vertical scroll bar without a horizontal one.
    serverList_->horizontalHeader()->setStretchLastSection(false);
    serverList_->horizontalHeader()->setSectionResizeMode(col(ServerColumn::Status), QHeaderView::Stretch);

    connectAction_ = action(QStringLiteral("connectAction"), QStringLiteral("连接(&F1)"), Qt::Key_F1, false, this);
    addAction_ = action(QStringLiteral("addAction"), QStringLiteral("添加(&F2)"), Qt::Key_F2, true, this);
    changeAction_ = action(QStringLiteral("changeAction"), QStringLiteral("修改(&F3)"), Qt::Key_F3, false, this);
    deleteAction_ = action(QStringLiteral("deleteAction"), QStringLiteral("删除(&F4)"), Qt::Key_F4, false, this);
    sortAction_ = action(QStringLiteral("sortAction"), QStringLiteral("排序(&F5)"), Qt::Key_F5, true, this);
    auto* connectButton = commandButton(QStringLiteral("connectButton"), {}, panel);
    auto* addButton = commandButton(QStringLiteral("addButton"), {}, panel);
    auto* changeButton = commandButton(QStringLiteral("changeButton"), {}, panel);
    auto* deleteButton = commandButton(QStringLiteral("deleteButton"), {}, panel);
    auto* sortButton = commandButton(QStringLiteral("sortButton"), {}, panel);
    passwordButton_ = commandButton(QStringLiteral("passwordButton"), QStringLiteral("启动密码"), panel);
    helpButton_ = commandButton(QStringLiteral("helpButton"), QStringLiteral("帮助说明"), panel);
    bind(connectButton, connectAction_);
    bind(addButton, addAction_);
    bind(changeButton, changeAction_);
    bind(deleteButton, deleteAction_);
    bind(sortButton, sortAction_);

    auto* remarkPanel = new FrameBox(QStringLiteral("备注"), panel);
    remarkPanel->setObjectName(QStringLiteral("remarkPanel"));
    remarkPanel->setFixedSize(271, 173);
    remark_ = new QPlainTextEdit(RemarkHint, remarkPanel);
    remark_->setObjectName(QStringLiteral("remark"));
    remark_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    remark_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    remark_->setLineWrapMode(QPlainTextEdit::NoWrap);
    remark_->setReadOnly(true);  // it shows the selected server's remark; the editor changes it
    auto* remarkLayout = new QVBoxLayout(remarkPanel);
    remarkLayout->setContentsMargins(2, 15, 2, 2);
    remarkLayout->addWidget(remark_);
    quickConnect_ = new QuickConnectPanel(panel);
    options_ = new OptionsPanel(
        [this](ConnectionSettings::Column column, int value) { file_->WriteSetting(column, value); }, panel);

    auto* commands = new QVBoxLayout;
    commands->setSpacing(6);
    for (QWidget* button : std::initializer_list<QWidget*>{connectButton, addButton, changeButton, deleteButton,
                                                           sortButton, passwordButton_, helpButton_})
        commands->addWidget(button);
    commands->addStretch();
    auto* below = new QHBoxLayout;
    below->setSpacing(0);
    below->addWidget(remarkPanel);
    below->addSpacing(2);
    below->addWidget(quickConnect_);
    below->addSpacing(1);
    below->addWidget(options_);
    below->addStretch();
    auto* layout = new QGridLayout(panel);
    layout->setContentsMargins(3, 15, 4, 3);
    layout->setHorizontalSpacing(3);
    layout->setVerticalSpacing(6);
    layout->addWidget(serverList_, 0, 0);
    layout->addLayout(commands, 0, 1);
    layout->addLayout(below, 1, 0, 1, 2);
    layout->setRowStretch(0, 1);
    layout->setColumnStretch(0, 1);

    serverMenu_ = new QMenu(this);
    serverMenu_->setObjectName(QStringLiteral("serverMenu"));
    connectItem_ = menuItem(serverMenu_, QStringLiteral("connectItem"), QStringLiteral("连   接"));
    serverMenu_->addSeparator();
    addItem_ = menuItem(serverMenu_, QStringLiteral("addItem"), QStringLiteral("添   加"));
    serverMenu_->addSeparator();
    changeItem_ = menuItem(serverMenu_, QStringLiteral("changeItem"), QStringLiteral("修   改"));
    serverMenu_->addSeparator();
    deleteItem_ = menuItem(serverMenu_, QStringLiteral("deleteItem"), QStringLiteral("删   除"));
    serverMenu_->addSeparator();
    importItem_ = menuItem(serverMenu_, QStringLiteral("importItem"), QStringLiteral("批量导入…"));
    exportItem_ = menuItem(serverMenu_, QStringLiteral("exportItem"), QStringLiteral("导出…"));
    pasteAction_ = new QAction(QStringLiteral("粘贴服务器"), serverList_);
    pasteAction_->setObjectName(QStringLiteral("pasteAction"));
    pasteAction_->setShortcut(QKeySequence::Paste);
    pasteAction_->setShortcutContext(Qt::WidgetShortcut);
    serverList_->addAction(pasteAction_);
    serverList_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(serverList_, &QWidget::customContextMenuRequested, this,
            [this](QPoint at) { serverMenu_->popup(serverList_->viewport()->mapToGlobal(at)); });

    // The Tab order: the lists, the commands, the remark, the quick-connect panel, the options.
    setTabOrder(groupList_, groupActions_);
    setTabOrder(groupActions_, serverList_);
    QWidget* previous = serverList_;
    for (QWidget* next :
         std::initializer_list<QWidget*>{connectButton, addButton, changeButton, deleteButton, sortButton,
                                         passwordButton_, helpButton_, remark_, quickConnect_->First()}) {
        setTabOrder(previous, next);
        previous = next;
    }
    setTabOrder(quickConnect_->Last(), options_->First());
}

void MainWindow::restoreWindowState()
{
    QSettings state(windowStateFile_, QSettings::IniFormat);
    const QByteArray geometry = state.value(QStringLiteral("geometry")).toByteArray();
    // Kept on a screen that is there now, and never below the smallest size.
    if (!geometry.isEmpty() && !restoreGeometry(geometry))
        qCWarning(lcUi) << "the window's size and place in" << windowStateFile_ << "could not be used";
}

void MainWindow::saveWindowState()
{
    QSettings state(windowStateFile_, QSettings::IniFormat);
    state.setValue(QStringLiteral("geometry"), saveGeometry());
    state.sync();
    if (state.status() != QSettings::NoError)
        qCWarning(lcUi) << "the window's size and place could not be kept in" << windowStateFile_;
}

QUrl MainWindow::HelpPageUrl()
{
    // The page installed with the program (or copied beside it by the build) works offline.
    const QString installed = ProgramFiles::HelpPage(QCoreApplication::applicationFilePath());
    return installed.isEmpty() ? QUrl(HelpPage) : QUrl::fromLocalFile(installed);
}

void MainWindow::setVisible(bool visible)
{
    if (visible && !shown_) {
        shown_ = true;
        start();
        if (ending_)
            return;  // a refused start: nothing of the window is ever shown
        restoreWindowState();
    }
    QWidget::setVisible(visible);
}

void MainWindow::start()
{
    if (!file_->CipherKeyError().isEmpty()) {
        // Without its key no stored password can be read or written.
        ShowError(file_->CipherKeyError());
        EndProgram();
        return;
    }
    // A team's database named in this user's settings holds the list; the data file still holds the
    // connection options and the startup password.
    const QString team = TeamSettings::ConnectionString();
    // A file that cannot be read, or whose passwords are under another key, ends the start: a startup
    // password it may hold is never passed by.
    try {
        file_->Open(QCoreApplication::applicationFilePath());
        options_->Show(file_->Settings());
        if (team.isEmpty())
            showGroups();
    } catch (const AnotherInstanceRunning& e) {
        if (!e.message().isEmpty())
            ShowError(e.message());
        EndProgram();  // the running program came to the front
        return;
    } catch (const OlderKeyUnconfirmed& e) {
        if (!confirmOlderKey(e)) {
            EndProgram();
            return;
        }
    } catch (const DataPlaceRefused& e) {
        ShowError(e.message());
        EndProgram();
        return;
    } catch (const DataKeyError& e) {
        ShowError(e.message());
        EndProgram();
        return;
    } catch (const std::exception& e) {
        ShowError(QStringLiteral("无法打开数据库文件“%1”：%2").arg(file_->Path(), QString::fromUtf8(e.what())));
        EndProgram();
        return;
    }
    const bool guarded = file_->NeedsStartupPassword();
    if (guarded && !checkStartupPassword()) {
        EndProgram();
        return;
    }
    if (!team.isEmpty() && !startTeamList(team)) {
        EndProgram();
        return;
    }
    showClock();  // the clock shows at once, not a second later
    clock_->start();
    if (guarded)
        Guarded([this] { listServers(); });
}

bool MainWindow::confirmOlderKey(const OlderKeyUnconfirmed& question)
{
    // Converted under a wrong key, the passwords would be lost: "取消" is the default.
    if (ShowConfirmation(question.Question, QStringLiteral("警告"),
                         MessageService::StyleOkCancelWarning | MessageService::StyleDefaultButton2) !=
        MessageService::IDOK)
        return false;
    try {
        file_->ConfirmOlderKey();
        options_->Show(file_->Settings());
        showGroups();
    } catch (const DataKeyError& e) {
        ShowError(e.message());
        return false;
    } catch (const std::exception& e) {
        ShowError(QStringLiteral("无法打开数据库文件“%1”：%2").arg(file_->Path(), QString::fromUtf8(e.what())));
        return false;
    }
    return true;
}

bool MainWindow::checkStartupPassword()
{
    const LoginLinks links{[this] {
                               Guarded([this] { forgetStartupPassword(); });
                               return ending_;
                           },
                           [this] { EndProgram(); }};
    QString entry;  // shown again, selected, after a wrong try
    for (;;) {
        if (!InputQuery(QStringLiteral("岚舟服务器管理登陆"), QStringLiteral("请输入密码:"), entry, links))
            return false;
        bool right = false;
        try {
            QApplication::setOverrideCursor(Qt::WaitCursor);  // the key takes about half a second
            const auto restore = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
            right = file_->CheckStartupPassword(entry);
        } catch (const std::exception& e) {
            ShowError(QStringLiteral("无法读取数据文件中的密码：%1").arg(QString::fromUtf8(e.what())));
            return false;
        }
        if (right)
            return true;
        if (++passwordFailures_ >= 3) {
            ShowError(QStringLiteral("密码错误过多，程序将退出！"));
            return false;
        }
        ShowError(QStringLiteral("密码错误，请重试！"));
    }
}

void MainWindow::forgetStartupPassword()
{
    if (ShowConfirmation(
            QStringLiteral("是否开始清空登陆密码？此操作将会抹除全部数据，重新添加！"), QStringLiteral("提示"),
            MessageService::StyleOkCancelQuestion | MessageService::StyleDefaultButton2) != MessageService::IDOK)
        return;
    if (ShowConfirmation(
            QStringLiteral("请再次确认是否清空登陆密码？此操作将会抹除所有数据，重新添加！"), QStringLiteral("警告"),
            MessageService::StyleOkCancelWarning | MessageService::StyleDefaultButton2) != MessageService::IDOK)
        return;
    try {
        file_->ForgetStartupPassword();
    } catch (const std::exception& e) {
        ShowError(QStringLiteral("清空失败：%1").arg(QString::fromUtf8(e.what())));
        return;
    }
    ShowMessage(QStringLiteral("清空完成！"));
    EndProgram();
}

void MainWindow::EndProgram()
{
    if (ending_)
        return;
    ending_ = true;
    if (isVisible()) {
        close();  // the last window: the message loop ends with it
    } else {
        closing();
        QCoreApplication::quit();  // a running loop ends; before the loop, Run sees Ending()
    }
}

int MainWindow::Run()
{
    show();
    if (ending_)
        return 0;
    return QApplication::exec();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    closing();
    event->accept();
}

void MainWindow::closing()
{
    if (closeQueried_)
        return;
    closeQueried_ = true;
    if (isVisible())
        saveWindowState();
    clock_->stop();
    monitor_->Stop();
}

void MainWindow::showClock()
{
    statusBar_->SetPanelText(1, ClockText(QDateTime::currentDateTime()));
    showStore();
}

void MainWindow::showGroups()
{
    const QList<GroupRecord> groups = servers_->groups();
    SetGroupRows(*groupList_->Model(), groups);
    groupOnShow_.clear();
    groupRow_ = -1;
    if (groups.isEmpty())
        return;
    groupRow_ = 0;
    groupOnShow_ = groups.front().GroupName;
    markGroupRows();
    groupList_->SetSelectedRow(0);
    if (!file_->NeedsStartupPassword())
        listServers();
}

void MainWindow::markGroupRows()
{
    MarkGroupRow(*groupList_->Model(), groupRow_, palette().color(QPalette::Highlight),
                 palette().color(QPalette::Base));
}

void MainWindow::chooseGroup(int row)
{
    monitor_->SweepTimer()->stop();
    if (groupList_->RowCount() == 0 || row < 0)
        return;
    groupRow_ = row;
    markGroupRows();
    groupOnShow_ = groupList_->Model()->Cell(col(GroupColumn::Name), row);
    listServers();
}

void MainWindow::listServers()
{
    ServerLoad load;
    try {
        load = servers_->servers(groupOnShow_);
    } catch (const std::exception& e) {
        // The list keeps what it showed.
        qCWarning(lcUi) << "listing group" << groupOnShow_ << "failed:" << e.what();
        return;
    }
    const QString selected = shownServer_.ID;
    serverModel_->SetServers(std::move(load.Rows));
    serverPanel_->setTitle(serverListTitle(serverModel_->Unreadable()));
    // The same server stays selected when it is still listed.
    const int row = serverModel_->RowOf(selected);
    if (row >= 0)
        serverList_->SetSelectedRow(row);
    else
        selectionChanged();
    if (!load.Complete) {
        qCWarning(lcUi) << "the list of group" << groupOnShow_ << "ends at row" << serverModel_->ServerCount()
                        << ": reading the file failed";
        return;
    }
    if (load.Unreadable > 0)
        qCWarning(lcUi) << load.Unreadable << "servers of group" << groupOnShow_
                        << "have a port or expiry that is no whole number";
    monitor_->SweepNow();
}

void MainWindow::groupsChanged()
{
    // The group on show is followed by its identifier: a rename keeps it on show.
    const QString shownId = groupRow_ >= 0 && groupRow_ < groupList_->RowCount()
                                ? groupList_->Model()->Cell(col(GroupColumn::Id), groupRow_)
                                : QString();
    const QList<GroupRecord> groups = servers_->groups();
    SetGroupRows(*groupList_->Model(), groups);
    const auto found =
        std::find_if(groups.begin(), groups.end(), [&](const GroupRecord& g) { return g.ID == shownId; });
    if (found != groups.end()) {
        groupRow_ = int(found - groups.begin());
        groupOnShow_ = found->GroupName;
        markGroupRows();
        groupList_->SetSelectedRow(groupRow_);
        return;
    }
    if (groups.isEmpty()) {
        // The last group went: no group is current.
        groupOnShow_.clear();
        groupRow_ = -1;
    }
    if (shownId.isEmpty() || groups.isEmpty()) {
        markGroupRows();
        return;
    }
    // The group on show was deleted: the group now in its place is shown.
    chooseGroup(std::min(groupRow_, int(groups.size()) - 1));
    groupList_->SetSelectedRow(groupRow_);
}

void MainWindow::serversChanged(const ServerChanges& changes)
{
    if (changes.Everything || changes.Reordered.contains(groupOnShow_)) {
        rereadServers();
        return;
    }
    serverModel_->RemoveServers(changes.Removed);
    const QList<ServerRecord> touched = servers_->serversById(changes.Added + changes.Changed);
    QList<ServerRecord> listed;
    QList<ServerRecord> joining;
    QStringList leaving;
    for (const ServerRecord& server : touched) {
        const bool belongs = !groupOnShow_.isEmpty() && SameText(server.GroupName, groupOnShow_);
        const bool shown = serverModel_->RowOf(server.ID) >= 0;
        if (belongs && shown)
            listed.append(server);
        else if (belongs)
            joining.append(server);
        else if (shown)
            leaving.append(server.ID);
    }
    // Servers that joined come last, as the store keeps them, in the order they were stored.
    const QStringList order = changes.Added + changes.Changed;
    std::stable_sort(joining.begin(), joining.end(), [&](const ServerRecord& a, const ServerRecord& b) {
        return order.indexOf(a.ID) < order.indexOf(b.ID);
    });
    serverModel_->ReplaceServers(listed);
    serverModel_->AppendServers(joining);
    serverModel_->RemoveServers(leaving);
    serverPanel_->setTitle(serverListTitle(serverModel_->Unreadable()));
}

QList<ServerRecord> MainWindow::SelectedServers() const
{
    QList<ServerRecord> result;
    if (!serverList_->selectionModel())
        return result;
    QList<int> rows;
    for (const QModelIndex& index : serverList_->selectionModel()->selectedRows())
        rows.append(index.row());
    std::sort(rows.begin(), rows.end());
    for (const int row : rows)
        result.append(serverModel_->Server(row));
    return result;
}

void MainWindow::selectionChanged()
{
    showSelected(false);
    // The commands that act on a server are on exactly while one is selected.
    const bool any = serverList_->SelectedRow() >= 0;
    for (QAction* command : {connectAction_, changeAction_, deleteAction_})
        command->setEnabled(any);
}

void MainWindow::showSelected(bool refill)
{
    const int row = serverList_->SelectedRow();
    if (row < 0) {
        if (!shownServer_.ID.isEmpty()) {
            shownServer_ = ServerRecord();
            remark_->setPlainText(RemarkHint);
        }
        return;
    }
    const ServerRecord& server = serverModel_->Server(row);
    const bool another = server.ID != shownServer_.ID;
    // The panel's fields follow when another server is chosen, when the stored ones changed, or on
    // a click; what was typed there for the same server stays otherwise.
    if (another || refill || server.Address != shownServer_.Address || server.Port != shownServer_.Port ||
        server.Account != shownServer_.Account)
        quickConnect_->Fill(server.Address, server.Port.toInt(), server.Account, another);
    shownServer_ = server;
    if (remark_->toPlainText() != server.Remark)
        remark_->setPlainText(server.Remark);
}
