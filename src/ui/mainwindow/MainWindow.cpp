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
#include "ui/dialogs/BulkDialogs.h"
#include "ui/models/ServerListModel.h"
#include "ui/models/ServerListProxy.h"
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
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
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
            // The servers on show: the group's, a view's or what a search found.
            QList<SweepTarget> targets;
            const int rows = serverView_->rowCount();
            targets.reserve(rows);
            for (int row = 0; row < rows; ++row) {
                const ServerRecord& server = serverModel_->Server(serverView_->SourceRow(row));
                targets.append({server.ID, server.Address, server.Port});
            }
            return targets;
        },
        this);
    launcher_ = new SessionLauncher(this);
    serverModel_ = new ServerListModel(this);
    serverModel_->SetImages(statusImages_);
    serverModel_->SetClock([this] { return now_(); });
    serverView_ = new ServerListProxy(serverModel_, this);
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
        if (statusBar_->PanelAt(position.x()) != 2)
            return;
        // A message that leads somewhere, while it shows; else the promotional panel leads to the
        // help page: there is no product site to open.
        if (storeNote_.isEmpty() && !notice_.isEmpty() && QDateTime::currentMSecsSinceEpoch() < noticeEnds_ &&
            noticeClick_) {
            Guarded([this] { noticeClick_(); });
            return;
        }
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
                             QStringLiteral("备份数据…"), QStringLiteral("团队数据库…"),
                             QStringLiteral("到期提醒天数…")});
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
    expiringMenu_ = new QMenu(this);
    expiringMenu_->setObjectName(QStringLiteral("expiringMenu"));
    expiryDaysItem_ = menuItem(expiringMenu_, QStringLiteral("expiryDaysItem"), QStringLiteral("到期提醒天数…"));
    groupList_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(groupList_, &QWidget::customContextMenuRequested, this, [this](QPoint at) {
        // "即将到期" has a menu of its own: how many days it looks ahead.
        QMenu* menu = groupList_->SelectedRow() == ExpiringRow ? expiringMenu_ : groupMenu_;
        menu->popup(groupList_->viewport()->mapToGlobal(at));
    });
    connect(groupList_, &ReportGrid::CellClick, this, [this](int, int row) { Guarded([&] { chooseGroup(row); }); });
    // The arrow keys, Home and End show the group they reach at once; a click chooses when released.
    connect(groupList_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                if (!groupPressed_ && current.isValid() && current.row() != groupRow_)
                    Guarded([&] { chooseGroup(current.row()); });
            });
    groupList_->viewport()->installEventFilter(this);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == groupList_->viewport()) {
        // The left button chooses; a right click opens a menu, which takes its release.
        if ((event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) &&
            static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            groupPressed_ = true;
        } else if (event->type() == QEvent::MouseButtonRelease) {
            groupPressed_ = false;
            // A press dragged to another row chose nothing: the highlight goes back to the row on show.
            QTimer::singleShot(0, this, [this] {
                if (!groupPressed_ && groupRow_ >= 0 && groupList_->SelectedRow() != groupRow_ &&
                    !groupMenu_->isVisible() && !expiringMenu_->isVisible())
                    followGroupRow();
            });
        }
        return false;
    }
    if (watched == search_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape) {
            Guarded([this] { clearSearch(); });
            return true;
        }
        if (key->key() == Qt::Key_Down && key->modifiers() == Qt::NoModifier) {
            // Into the list, where the first match is selected.
            serverList_->setFocus(Qt::TabFocusReason);
            if (serverList_->SelectedRow() < 0 && serverList_->RowCount() > 0)
                serverList_->SetSelectedRow(0);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void MainWindow::createServerPanel(QGroupBox* panel)
{
    serverList_ = new ReportGrid(panel);
    serverList_->setObjectName(QStringLiteral("serverList"));
    serverList_->setModel(serverView_);
    serverList_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    serverList_->SetColumns({210, 100, 40, 100, 100, 78, 80}, {col(ServerColumn::Group)});
    // The network-status column takes what is left, so that the shown columns fit beside the
    // vertical scroll bar without a horizontal one.
    serverList_->horizontalHeader()->setStretchLastSection(false);
    serverList_->horizontalHeader()->setSectionResizeMode(col(ServerColumn::Status), QHeaderView::Stretch);
    serverList_->horizontalHeader()->setSectionsClickable(true);
    serverList_->horizontalHeader()->setSortIndicatorShown(false);
    connect(serverList_->horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int column) { Guarded([&] { headerClicked(column); }); });
    // Typing in the list finds a host name or an address by its start, never a near miss.
    serverList_->TypeAhead = [this](const QString& typed) { return serverView_->FirstStartingWith(typed); };
    connect(serverList_, &ReportGrid::EscapePressed, this, [this] { Guarded([this] { clearSearch(); }); });

    // "搜索" at the right end of the title line, so that the list keeps its place.
    search_ = new QLineEdit(panel);
    search_->setObjectName(QStringLiteral("searchField"));
    search_->setPlaceholderText(QStringLiteral("名称、IP、账号或备注"));
    search_->setClearButtonEnabled(true);
    search_->setFixedSize(200, 15);
    search_->setTextMargins(0, -2, 0, -2);
    search_->installEventFilter(this);
    auto* searchLabel = new QLabel(QStringLiteral("搜索："), panel);
    searchLabel->setObjectName(QStringLiteral("searchLabel"));
    searchLabel->setBuddy(search_);
    searchLabel->setFixedHeight(15);
    searchSweep_ = new QTimer(this);
    searchSweep_->setSingleShot(true);
    searchSweep_->setInterval(400);  // what a search finds is probed once the typing pauses
    connect(searchSweep_, &QTimer::timeout, this, [this] { monitor_->SweepNow(); });
    connect(search_, &QLineEdit::textChanged, this,
            [this](const QString& text) { Guarded([&] { searchChanged(text); }); });
    connect(search_, &QLineEdit::returnPressed, this, [this] {
        if (serverList_->SelectedRow() >= 0)
            Guarded([this] { connectSelected(); });
    });
    findAction_ = new QAction(QStringLiteral("搜索"), this);
    findAction_->setObjectName(QStringLiteral("findAction"));
    findAction_->setShortcut(QKeySequence::Find);
    findAction_->setShortcutContext(Qt::WindowShortcut);
    addAction(findAction_);
    connect(findAction_, &QAction::triggered, this, [this] {
        search_->setFocus(Qt::ShortcutFocusReason);
        search_->selectAll();
    });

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
    // The title line above the list holds the search field; the buttons start level with the list.
    auto* title = new QHBoxLayout;
    title->setContentsMargins(0, 0, 0, 0);
    title->setSpacing(2);
    title->addStretch();
    title->addWidget(searchLabel);
    title->addWidget(search_);
    auto* listColumn = new QVBoxLayout;
    listColumn->setSpacing(0);
    listColumn->addLayout(title);
    listColumn->addWidget(serverList_, 1);
    commands->insertSpacing(0, 15);
    auto* layout = new QGridLayout(panel);
    layout->setContentsMargins(3, 0, 4, 3);
    layout->setHorizontalSpacing(3);
    layout->setVerticalSpacing(6);
    layout->addLayout(listColumn, 0, 0);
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
    serverMenu_->addSeparator();
    // Commands on every selected server.
    moveMenu_ = serverMenu_->addMenu(QStringLiteral("移动到分组(&M)"));
    moveMenu_->setObjectName(QStringLiteral("moveMenu"));
    moveMenu_->menuAction()->setObjectName(QStringLiteral("moveItem"));
    endDateItem_ = menuItem(serverMenu_, QStringLiteral("endDateItem"), QStringLiteral("修改到期时间(&E)…"));
    passwordItem_ = menuItem(serverMenu_, QStringLiteral("passwordItem"), QStringLiteral("修改密码(&P)…"));
    copyItem_ = menuItem(serverMenu_, QStringLiteral("copyItem"), QStringLiteral("复制为文本(&C)"));
    copyAction_ = new QAction(QStringLiteral("复制为文本"), serverList_);
    copyAction_->setObjectName(QStringLiteral("copyAction"));
    copyAction_->setShortcut(QKeySequence::Copy);
    copyAction_->setShortcutContext(Qt::WidgetShortcut);
    serverList_->addAction(copyAction_);
    pasteAction_ = new QAction(QStringLiteral("粘贴服务器"), serverList_);
    pasteAction_->setObjectName(QStringLiteral("pasteAction"));
    pasteAction_->setShortcut(QKeySequence::Paste);
    pasteAction_->setShortcutContext(Qt::WidgetShortcut);
    serverList_->addAction(pasteAction_);
    serverList_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(serverList_, &QWidget::customContextMenuRequested, this,
            [this](QPoint at) { serverMenu_->popup(serverList_->viewport()->mapToGlobal(at)); });

    // The Tab order: the groups, the search, the servers, the quick-connect panel, the options; then the
    // group commands, the buttons and the remark.
    setTabOrder(groupList_, search_);
    setTabOrder(search_, serverList_);
    setTabOrder(serverList_, quickConnect_->First());
    setTabOrder(quickConnect_->Last(), options_->First());
    QWidget* previous = options_->Last();
    for (QWidget* next :
         std::initializer_list<QWidget*>{groupActions_, connectButton, addButton, changeButton, deleteButton,
                                         sortButton, passwordButton_, helpButton_, remark_}) {
        setTabOrder(previous, next);
        previous = next;
    }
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
    // What was on show comes back at the next start: a group by its identifier, or a view.
    QString shown;
    if (view_ == View::AllServers)
        shown = QStringLiteral("view:all");
    else if (view_ == View::Expiring)
        shown = QStringLiteral("view:expiring");
    else if (groupRow_ >= ViewRows && groupRow_ < groupList_->RowCount())
        shown = QStringLiteral("group:") + groupList_->Model()->Cell(col(GroupColumn::Id), groupRow_);
    state.setValue(QStringLiteral("shown"), shown);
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
    if (guarded) {
        Guarded([this] {
            loadServers();
            listServers(false, false);
        });
    }
    Guarded([this] { tellExpiring(); });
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

QString MainWindow::Notice() const
{
    return !notice_.isEmpty() && QDateTime::currentMSecsSinceEpoch() < noticeEnds_ ? notice_ : PromotionText;
}

void MainWindow::showNotice(const QString& text, std::function<void()> click)
{
    notice_ = text;
    noticeEnds_ = QDateTime::currentMSecsSinceEpoch() + NoticeMs;
    noticeClick_ = std::move(click);
    showStore();
}

void MainWindow::showGroups()
{
    const QList<GroupRecord> groups = servers_->groups();
    SetGroupListRows(*groupList_->Model(), groups);
    QStringList names;
    for (const GroupRecord& group : groups)
        names.append(group.GroupName);
    serverModel_->SetGroupOrder(names);
    groupOnShow_.clear();
    groupRow_ = -1;
    view_ = View::Group;

    // The days "即将到期" looks ahead, and what was on show when the window last closed.
    const QSettings state(windowStateFile_, QSettings::IniFormat);
    bool number = false;
    const int days = state.value(QStringLiteral("expiryDays")).toInt(&number);
    expiryDays_ = number ? std::clamp(days, ExpiryDaysDialog::MinDays, ExpiryDaysDialog::MaxDays) : DefaultExpiryDays;
    const QString shown = state.value(QStringLiteral("shown")).toString();
    int row = groups.isEmpty() ? -1 : ViewRows;
    if (shown == u"view:all") {
        row = AllServersRow;
    } else if (shown == u"view:expiring") {
        row = ExpiringRow;
    } else if (shown.startsWith(u"group:")) {
        const QString id = shown.mid(6);
        for (int i = 0; i < groups.size(); ++i) {
            if (groups[i].ID == id)
                row = ViewRows + i;
        }
    }
    if (row < 0) {
        markGroupRows();
        return;
    }
    groupRow_ = row;
    if (row == AllServersRow)
        view_ = View::AllServers;
    else if (row == ExpiringRow)
        view_ = View::Expiring;
    else
        groupOnShow_ = groups[row - ViewRows].GroupName;
    markGroupRows();
    followGroupRow();
    if (!file_->NeedsStartupPassword()) {
        loadServers();
        listServers(false, false);  // at its top, nothing selected until the user chooses
    }
}

void MainWindow::loadServers()
{
    ServerLoad load = servers_->allServers();
    if (!load.Complete)
        qCWarning(lcUi) << "the list of servers ends at row" << load.Rows.size() << ": reading the file failed";
    serverModel_->SetServers(std::move(load.Rows));
}

void MainWindow::tellExpiring()
{
    const qint64 now = now_();
    int expiring = 0;
    int expired = 0;
    for (const ServerRecord& server : serverModel_->Servers()) {
        if (!server.Expiry || !ExpiresWithin(*server.Expiry, now, expiryDays_))
            continue;
        ++expiring;
        expired += HasExpired(*server.Expiry, now) ? 1 : 0;
    }
    if (expiring == 0)
        return;
    showNotice(QStringLiteral("%1 台服务器即将到期（其中 %2 台已过期）").arg(expiring).arg(expired),
               [this] { chooseGroup(ExpiringRow); });
}

void MainWindow::markGroupRows()
{
    MarkGroupRow(*groupList_->Model(), groupRow_, palette().color(QPalette::Highlight),
                 palette().color(QPalette::Base));
}

void MainWindow::followGroupRow()
{
    if (groupRow_ >= 0 && groupList_->SelectedRow() != groupRow_)
        groupList_->SetSelectedRow(groupRow_);
}

int MainWindow::groupRowOf(const QString& name) const
{
    for (int row = ViewRows; row < groupList_->RowCount(); ++row) {
        if (groupList_->Model()->Cell(col(GroupColumn::Name), row) == name)
            return row;
    }
    return -1;
}

void MainWindow::chooseGroup(int row)
{
    monitor_->SweepTimer()->stop();
    if (groupList_->RowCount() == 0 || row < 0 || row >= groupList_->RowCount())
        return;
    // Choosing a group or a view ends a search; another one than before starts at its top.
    const bool switched = row != groupRow_ || searching();
    if (searching() || !search_->text().isEmpty()) {
        const QSignalBlocker quiet(search_);
        search_->clear();
        serverView_->SetSearch({});
    }
    groupRow_ = row;
    markGroupRows();
    groupOnShow_.clear();
    if (row == AllServersRow) {
        view_ = View::AllServers;
    } else if (row == ExpiringRow) {
        view_ = View::Expiring;
    } else {
        view_ = View::Group;
        groupOnShow_ = groupList_->Model()->Cell(col(GroupColumn::Name), row);
    }
    followGroupRow();
    listServers(switched);
}

void MainWindow::listServers(bool switched, bool reread)
{
    bool complete = true;
    if (reread && view_ == View::Group && !groupOnShow_.isEmpty()) {
        // A group is read again from the store, as a click on it always did.
        ServerLoad load;
        try {
            load = servers_->servers(groupOnShow_);
        } catch (const std::exception& e) {
            // The list keeps what it showed.
            qCWarning(lcUi) << "listing group" << groupOnShow_ << "failed:" << e.what();
            return;
        }
        complete = load.Complete;
        if (!load.Complete)
            qCWarning(lcUi) << "the list of group" << groupOnShow_ << "ends at row" << load.Rows.size()
                            << ": reading the file failed";
        else if (load.Unreadable > 0)
            qCWarning(lcUi) << load.Unreadable << "servers of group" << groupOnShow_
                            << "have a port or expiry that is no whole number";
        serverModel_->ReplaceGroup(groupOnShow_, std::move(load.Rows));
    } else if (switched) {
        serverModel_->ResetStatuses();  // probed anew, as a group's servers are
    }
    switch (view_) {
    case View::Group:
        serverView_->SetScope(ServerListProxy::Scope::Group, groupOnShow_);
        break;
    case View::AllServers:
        serverView_->SetScope(ServerListProxy::Scope::All);
        break;
    case View::Expiring:
        serverView_->SetScope(ServerListProxy::Scope::Expiring, {}, now_() + qint64(expiryDays_) * 86400);
        break;
    }
    applySort();
    showGroupColumn();
    showTitle();
    if (switched) {
        serverList_->scrollToTop();
        if (serverList_->RowCount() > 0)
            serverList_->SetSelectedRow(0);
        else
            serverList_->clearSelection();
    } else if (serverList_->SelectedRow() >= 0) {
        // The same server stays selected when it is still listed.
        serverList_->scrollTo(serverList_->currentIndex());
    }
    selectionChanged();
    updateCommands();
    if (complete)
        monitor_->SweepNow();
}

void MainWindow::groupsChanged()
{
    // The group on show is followed by its identifier: a rename keeps it on show. A view stays.
    const QString shownId = view_ == View::Group && groupRow_ >= ViewRows && groupRow_ < groupList_->RowCount()
                                ? groupList_->Model()->Cell(col(GroupColumn::Id), groupRow_)
                                : QString();
    QHash<QString, QString> oldNames;  // by identifier
    for (int row = ViewRows; row < groupList_->RowCount(); ++row)
        oldNames.insert(groupList_->Model()->Cell(col(GroupColumn::Id), row),
                        groupList_->Model()->Cell(col(GroupColumn::Name), row));
    const QList<GroupRecord> groups = servers_->groups();
    SetGroupListRows(*groupList_->Model(), groups);
    QStringList names;
    QHash<QString, QString> newNames;  // old name → new name
    for (const GroupRecord& group : groups) {
        names.append(group.GroupName);
        // A renamed group's servers carry the new name at once, so that the list keeps showing them.
        const QString oldName = oldNames.value(group.ID, group.GroupName);
        if (oldName != group.GroupName)
            newNames.insert(oldName, group.GroupName);
    }
    serverModel_->RenameGroups(newNames);
    serverModel_->SetGroupOrder(names);
    if (view_ != View::Group && groupRow_ >= 0) {
        markGroupRows();
        followGroupRow();
        return;
    }
    const auto found =
        std::find_if(groups.begin(), groups.end(), [&](const GroupRecord& g) { return g.ID == shownId; });
    if (found != groups.end()) {
        groupRow_ = ViewRows + int(found - groups.begin());
        if (groupOnShow_ != found->GroupName) {
            // Renamed: its servers follow under the new name.
            groupOnShow_ = found->GroupName;
            serverView_->SetScope(ServerListProxy::Scope::Group, groupOnShow_);
        }
        markGroupRows();
        followGroupRow();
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
    chooseGroup(std::min(groupRow_, ViewRows + int(groups.size()) - 1));
}

void MainWindow::serversChanged(const ServerChanges& changes)
{
    if (changes.Everything) {
        rereadServers();
        return;
    }
    // A selected server that leaves the list (deleted, moved away) gives its row to the next one.
    const QList<int> selectedRows = serverList_->SelectedRows();
    const int firstSelected = selectedRows.isEmpty() ? -1 : selectedRows.first();
    const bool hadSelection = firstSelected >= 0;
    const auto reselect = qScopeGuard([&] {
        if (hadSelection && !serverList_->selectionModel()->hasSelection() && serverList_->RowCount() > 0)
            serverList_->SetSelectedRow(std::min(firstSelected, serverList_->RowCount() - 1));
        selectionChanged();
    });
    for (const QString& group : changes.Reordered)
        serverModel_->ReplaceGroup(group, servers_->servers(group).Rows);
    // Each server once (a team's batch may name one as added and changed, or twice), as it is now.
    QStringList touchedIds;
    QSet<QString> seen;
    for (const QString& id : changes.Added + changes.Changed) {
        if (!seen.contains(id)) {
            seen.insert(id);
            touchedIds.append(id);
        }
    }
    const QList<ServerRecord> touched = servers_->serversById(touchedIds);
    const QSet<QString> added(changes.Added.begin(), changes.Added.end());
    QHash<QString, ServerRecord> byId;
    for (const ServerRecord& server : touched)
        byId.insert(server.ID, server);
    // In the order the command stored them: servers that join a group come last there in that order.
    QList<ServerRecord> addedRows;
    QList<ServerRecord> changedRows;
    for (const QString& id : touchedIds) {
        const auto server = byId.constFind(id);
        if (server != byId.constEnd())
            (added.contains(id) ? addedRows : changedRows).append(*server);
    }
    serverModel_->Update(changes.Removed, changedRows, addedRows);
    // What is on show is filtered and sorted again where a change can move a row in or out or
    // elsewhere: a server renewed out of "即将到期", one that no longer holds the text searched for, a
    // new one in a list sorted by a column. A group or "全部服务器" in the stored order follows the
    // rows that came and went as they are.
    if (view_ == View::Expiring || searching() || sortColumn_ >= 0)
        serverView_->invalidate();
    showTitle();
    updateCommands();
}

QList<ServerRecord> MainWindow::SelectedServers() const
{
    QList<ServerRecord> result;
    if (!serverList_->selectionModel())
        return result;
    const QList<int> rows = serverList_->SelectedRows();
    result.reserve(rows.size());
    for (const int row : rows)
        result.append(serverModel_->Server(serverView_->SourceRow(row)));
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
    const ServerRecord& server = serverModel_->Server(serverView_->SourceRow(row));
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

bool MainWindow::searching() const
{
    return serverView_->Searching();
}

void MainWindow::searchChanged(const QString& text)
{
    const bool was = searching();
    const QStringList selected = [&] {
        QStringList ids;
        for (const ServerRecord& server : SelectedServers())
            ids.append(server.ID);
        return ids;
    }();
    serverView_->SetSearch(text);
    if (!was && !searching())
        return;  // blanks alone search for nothing
    applySort();
    showGroupColumn();
    showTitle();
    updateCommands();
    if (searching()) {
        // Every group's servers that hold the text; the first is selected.
        serverList_->scrollToTop();
        if (serverList_->RowCount() > 0)
            serverList_->SetSelectedRow(0);
        else
            serverList_->clearSelection();
        selectionChanged();
        searchSweep_->start();
        return;
    }
    // The group or view again, with the server found still selected when it is one of them.
    searchSweep_->stop();
    selectServers(selected);
    if (serverList_->SelectedRow() < 0) {
        serverList_->scrollToTop();
        if (serverList_->RowCount() > 0)
            serverList_->SetSelectedRow(0);
    }
    selectionChanged();
    monitor_->SweepNow();
}

void MainWindow::clearSearch()
{
    if (search_->text().isEmpty())
        return;
    search_->clear();  // the change of text ends the search
}

void MainWindow::headerClicked(int column)
{
    // Ascending, descending, then the stored order again.
    if (column != sortColumn_) {
        sortColumn_ = column;
        sortOrder_ = Qt::AscendingOrder;
    } else if (sortOrder_ == Qt::AscendingOrder) {
        sortOrder_ = Qt::DescendingOrder;
    } else {
        sortColumn_ = -1;
    }
    applySort();
    updateCommands();
    if (serverList_->currentIndex().isValid())
        serverList_->scrollTo(serverList_->currentIndex());
}

void MainWindow::applySort()
{
    QHeaderView* header = serverList_->horizontalHeader();
    if (sortColumn_ >= 0) {
        header->setSortIndicator(sortColumn_, sortOrder_);
        header->setSortIndicatorShown(true);
        serverView_->sort(sortColumn_, sortOrder_);
        return;
    }
    header->setSortIndicatorShown(false);
    // "即将到期" lists by expiry, the expired first; everything else in the stored order.
    const bool byExpiry = view_ == View::Expiring && !searching();
    serverView_->sort(byExpiry ? col(ServerColumn::EndDate) : -1, Qt::AscendingOrder);
}

void MainWindow::showGroupColumn()
{
    // The group of each server while the list spans groups; the host name gives it the room.
    const bool spans = view_ != View::Group || searching();
    if (serverList_->isColumnHidden(col(ServerColumn::Group)) == !spans)
        return;
    serverList_->setColumnHidden(col(ServerColumn::Group), !spans);
    serverList_->setColumnWidth(col(ServerColumn::HostName), spans ? 130 : 210);
    if (spans)
        serverList_->setColumnWidth(col(ServerColumn::Group), 80);
}

void MainWindow::showTitle()
{
    // Counted among the rows on show, which takes a look at each: only when the list holds any.
    int unreadable = 0;
    if (serverModel_->Unreadable() > 0) {
        const int rows = serverView_->rowCount();
        for (int row = 0; row < rows; ++row)
            unreadable += serverModel_->Server(serverView_->SourceRow(row)).Readable() ? 0 : 1;
    }
    serverPanel_->setTitle(serverListTitle(unreadable));
}

void MainWindow::selectServers(const QStringList& ids)
{
    QList<int> rows;
    rows.reserve(ids.size());
    for (const QString& id : ids) {
        const int row = serverView_->ListRow(serverModel_->RowOf(id));
        if (row >= 0)
            rows.append(row);
    }
    serverList_->SelectRows(rows);
    if (!rows.isEmpty())
        serverList_->scrollTo(serverList_->currentIndex());
}

void MainWindow::updateCommands()
{
    // "排序(F5)" orders a group's stored list: not while a view, a column's order or a search is on.
    sortAction_->setEnabled(view_ == View::Group && sortColumn_ < 0 && !searching());
}
