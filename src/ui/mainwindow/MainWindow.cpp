#include "ui/mainwindow/MainWindow.h"

#include "core/text/TextRoutines.h"
#include "ui/Application.h"
#include "ui/mainwindow/ServerGrid.h"
#include "ui/widgets/RowImages.h"
#include "ui/dialogs/MessageBoxes.h"
#include "ui/widgets/PasswordEdit.h"
#include "ui/widgets/ReportGrid.h"
#include "ui/dialogs/StartupPasswordDialog.h"
#include "ui/widgets/StatusBar.h"
#include "core/data/ProcessState.h"
#include "core/data/ProgramFiles.h"
#include "core/datamodule/DataModule.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QResizeEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QGroupBox>
#include <QHash>
#include <QItemSelectionModel>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QSpinBox>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <utility>

const QString TForm1::Caption = QStringLiteral("岚舟服务器管理V1.9 - 3389远程服务器批量管理工具");
const QString TForm1::PromotionText = QStringLiteral("岚舟服务器管理 · 双击服务器即可打开远程桌面");
// The product's pages. There is no public site yet: the addresses live here alone. The help page
// opens from the copy installed with the program when there is one.
const QString TForm1::HelpPage = QStringLiteral("https://lanzhou.example.com/3389.html");
const QString TForm1::MemoText = QStringLiteral("欢迎使用岚舟服务器管理。\n"
                                                "单击左侧分组，列出其中的服务器；\n"
                                                "单击服务器查看它的备注；\n"
                                                "双击服务器或按 F1 打开远程桌面；\n"
                                                "F2 添加、F3 修改、F4 删除，\n"
                                                "F5 调整服务器的顺序。\n"
                                                "网络状态一栏会定时自动刷新。");

namespace {
QLabel* label(const QString& text, QWidget* parent, int left, int top)
{
    auto* result = new QLabel(text, parent);
    result->adjustSize();
    result->move(left, top - 2);
    return result;
}

QPushButton* button(const QString& name, const QString& text, QWidget* parent, const QRect& place)
{
    auto* result = new QPushButton(text, parent);
    result->setObjectName(name);
    result->setGeometry(place);
    return result;
}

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

}  // namespace

TForm1::TForm1(QWidget* parent) : QWidget(parent), ImageList1(MakeImageList1())
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(Caption);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    // The design's size is the smallest; the window can be made larger and maximised.
    setMinimumSize(DesignSize);
    resize(DesignSize);
    WindowStateFile =
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/lanzhou/window.ini");
    setFont(TApplication::FormFont());

    createGroupList();
    createServerList();

    StatusBar1 = new TStatusBar({70, 186, 600}, this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setGeometry(0, 449, 838, StatusBarHeight);
    StatusBar1->SetPanelText(0, QStringLiteral("当前时间："));
    connect(StatusBar1, &TStatusBar::Click, this,
            [this](QPoint position) { Guarded([&] { StatusBar1Click(position); }); });

    DataModule2 = std::make_unique<TDataModule2>(*this);
    NextGrid1->Model()->SetImages(ImageList1, col(ServerColumn::HostName));
    Form5 = new TForm5(*this);
    connect(Button5, &QPushButton::clicked, this, [this] { Guarded([this] { Button5Click(); }); });
    createServerCommands();

    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect desktop = screen->geometry();
        move(desktop.left() + (desktop.width() - 854) / 2, desktop.top() + (desktop.height() - 507) / 2);
    }
    built_ = true;
    layoutControls();
}

void TForm1::layoutControls()
{
    // The lists take the room beyond the design's size; the panels below the server list stay at
    // the bottom and the command buttons at the right, each at its own size.
    const int dw = width() - DesignSize.width();
    const int dh = height() - DesignSize.height();
    const int above = height() - StatusBarHeight;  // everything above the status bar
    GroupBox1->setGeometry(0, 0, 105, above);
    NextGrid61->setGeometry(2, 16, 101, above - 16 - 33);
    GroupActions->move(2, above - 33);
    GroupBox2->setGeometry(105, 0, width() - 105, above);
    NextGrid1->setGeometry(3, 15, 648 + dw, 252 + dh);
    const QList<QPushButton*> commands = {Button1, Button2, Button4, Button3, Button6, Button5, Button10};
    for (int i = 0; i < commands.size(); ++i)
        commands[i]->move((i == 0 ? 655 : 654) + dw, 15 + 31 * i);
    GroupBox3->move(3, 273 + dh);
    GroupBox4->move(276, 273 + dh);
    GroupBox5->move(489, 273 + dh);
    StatusBar1->setGeometry(0, above, width(), StatusBarHeight);
}

void TForm1::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (built_)
        layoutControls();
}

void TForm1::restoreWindowState()
{
    QSettings state(WindowStateFile, QSettings::IniFormat);
    const QByteArray geometry = state.value(QStringLiteral("geometry")).toByteArray();
    // Kept on a screen that is there now, and never below the smallest size.
    if (!geometry.isEmpty() && !restoreGeometry(geometry))
        qCWarning(lcUi) << "the window's size and place in" << WindowStateFile << "could not be used";
}

void TForm1::saveWindowState()
{
    QSettings state(WindowStateFile, QSettings::IniFormat);
    state.setValue(QStringLiteral("geometry"), saveGeometry());
    state.sync();
    if (state.status() != QSettings::NoError)
        qCWarning(lcUi) << "the window's size and place could not be kept in" << WindowStateFile;
}

TForm1::~TForm1() = default;

void TForm1::createGroupList()
{
    GroupBox1 = new QGroupBox(QStringLiteral("分组列表"), this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setGeometry(0, 0, 105, 449);

    NextGrid61 = new TNextGrid(GroupGridColumns(), GroupBox1);
    NextGrid61->setObjectName(QStringLiteral("NextGrid61"));
    NextGrid61->setGeometry(2, 16, 101, 449 - 16 - 33);
    connect(NextGrid61, &TNextGrid::CellClick, this,
            [this](int c, int r) { Guarded([&] { NextGrid61CellClick(c, r); }); });

    GroupActions = new QGroupBox(GroupBox1);
    GroupActions->setGeometry(2, 449 - 33, 101, 31);
    ComboBox2 = new QComboBox(GroupActions);
    ComboBox2->setObjectName(QStringLiteral("ComboBox2"));
    ComboBox2->addItems({QStringLiteral("分组操作"), QStringLiteral("添加分组"), QStringLiteral("编辑分组"),
                         QStringLiteral("删除分组"), QStringLiteral("批量导入…"), QStringLiteral("导出…")});
    ComboBox2->setCurrentIndex(0);
    ComboBox2->setGeometry(4, 5, 93, 22);

    PopupMenu3 = new QMenu(this);
    PopupMenu3->setObjectName(QStringLiteral("PopupMenu3"));
    M1 = menuItem(PopupMenu3, QStringLiteral("M1"), QStringLiteral("添加分组"));
    PopupMenu3->addSeparator();
    M2 = menuItem(PopupMenu3, QStringLiteral("M2"), QStringLiteral("编辑分组"));
    PopupMenu3->addSeparator();
    M3 = menuItem(PopupMenu3, QStringLiteral("M3"), QStringLiteral("删除分组"));
    NextGrid61->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(NextGrid61, &QWidget::customContextMenuRequested, this,
            [this](QPoint at) { PopupMenu3->popup(NextGrid61->viewport()->mapToGlobal(at)); });
}

void TForm1::createServerList()
{
    GroupBox2 = new QGroupBox(QStringLiteral("主机列表"), this);
    GroupBox2->setObjectName(QStringLiteral("GroupBox2"));
    GroupBox2->setGeometry(105, 0, 733, 449);

    NextGrid1 = new TNextGrid(ServerGridColumns(), GroupBox2);
    NextGrid1->setObjectName(QStringLiteral("NextGrid1"));
    NextGrid1->setGeometry(3, 15, 648, 252);
    // The network-status column takes what is left, so that the shown columns fit beside the
    // vertical scroll bar without a horizontal one.
    NextGrid1->horizontalHeader()->setStretchLastSection(false);
    NextGrid1->horizontalHeader()->setSectionResizeMode(col(ServerColumn::Status), QHeaderView::Stretch);

    LinkServer = action(QStringLiteral("LinkServer"), QStringLiteral("连接(&F1)"), Qt::Key_F1, false, this);
    AddData = action(QStringLiteral("AddData"), QStringLiteral("添加(&F2)"), Qt::Key_F2, true, this);
    ChangeData = action(QStringLiteral("ChangeData"), QStringLiteral("修改(&F3)"), Qt::Key_F3, false, this);
    DelServer = action(QStringLiteral("DelServer"), QStringLiteral("删除(&F4)"), Qt::Key_F4, false, this);
    SortData = action(QStringLiteral("SortData"), QStringLiteral("排序(&F5)"), Qt::Key_F5, true, this);

    Button1 = button(QStringLiteral("Button1"), {}, GroupBox2, {655, 15, 75, 25});
    Button2 = button(QStringLiteral("Button2"), {}, GroupBox2, {654, 46, 75, 25});
    Button4 = button(QStringLiteral("Button4"), {}, GroupBox2, {654, 77, 75, 25});
    Button3 = button(QStringLiteral("Button3"), {}, GroupBox2, {654, 108, 75, 25});
    Button6 = button(QStringLiteral("Button6"), {}, GroupBox2, {654, 139, 75, 25});
    Button5 = button(QStringLiteral("Button5"), QStringLiteral("启动密码"), GroupBox2, {654, 170, 75, 25});
    Button10 = button(QStringLiteral("Button10"), QStringLiteral("帮助说明"), GroupBox2, {654, 201, 75, 25});
    bind(Button1, LinkServer);
    bind(Button2, AddData);
    bind(Button4, ChangeData);
    bind(Button3, DelServer);
    bind(Button6, SortData);

    PopupMenu2 = new QMenu(this);
    PopupMenu2->setObjectName(QStringLiteral("PopupMenu2"));
    O1 = menuItem(PopupMenu2, QStringLiteral("O1"), QStringLiteral("连   接"));
    PopupMenu2->addSeparator();
    O2 = menuItem(PopupMenu2, QStringLiteral("O2"), QStringLiteral("添   加"));
    PopupMenu2->addSeparator();
    O3 = menuItem(PopupMenu2, QStringLiteral("O3"), QStringLiteral("修   改"));
    PopupMenu2->addSeparator();
    O4 = menuItem(PopupMenu2, QStringLiteral("O4"), QStringLiteral("删   除"));
    PopupMenu2->addSeparator();
    O5 = menuItem(PopupMenu2, QStringLiteral("O5"), QStringLiteral("批量导入…"));
    O6 = menuItem(PopupMenu2, QStringLiteral("O6"), QStringLiteral("导出…"));
    PasteServers = new QAction(QStringLiteral("粘贴服务器"), NextGrid1);
    PasteServers->setObjectName(QStringLiteral("PasteServers"));
    PasteServers->setShortcut(QKeySequence::Paste);
    PasteServers->setShortcutContext(Qt::WidgetShortcut);
    NextGrid1->addAction(PasteServers);
    NextGrid1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(NextGrid1, &QWidget::customContextMenuRequested, this,
            [this](QPoint at) { PopupMenu2->popup(NextGrid1->viewport()->mapToGlobal(at)); });
    connect(PopupMenu2, &QMenu::aboutToShow, this, [this] { Guarded([this] { PopupMenu2Popup(); }); });
    connect(NextGrid1, &TNextGrid::CellClick, this, [this] { Guarded([this] { NextGrid1Click(); }); });
    connect(NextGrid1, &TNextGrid::DblClick, this, [this] { Guarded([this] { NextGrid1DblClick(); }); });
    connect(NextGrid1, &TNextGrid::ReturnPressed, this, [this] { Guarded([this] { NextGrid1DblClick(); }); });
    connect(NextGrid1->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { Guarded([this] { SelectedServerChanged(); }); });
    const GridModel* rows = NextGrid1->Model();
    connect(rows, &QAbstractItemModel::modelReset, this, [this] { Guarded([this] { serverRowsReset(); }); });
    connect(rows, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex&, int first, int last) { serverRowsRemoving(first, last); });
    connect(rows, &QAbstractItemModel::rowsRemoved, this, [this] { Guarded([this] { serverRowsRemoved(); }); });
    // A row rewritten in place (a change in the editor) shows in the remark and the quick-connect
    // panel; status updates leave them alone.
    connect(rows, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex& top, const QModelIndex& bottom) {
        const int r = NextGrid1->SelectedRow();
        if (r >= top.row() && r <= bottom.row() && top.column() != bottom.column())
            Guarded([this] { SelectedServerChanged(); });
    });
    connect(LinkServer, &QAction::triggered, this, [this] { Guarded([this] { LinkServerExecute(); }); });
    connect(O1, &QAction::triggered, this, [this] { Guarded([this] { LinkServerExecute(); }); });
    connect(Button10, &QPushButton::clicked, this, [this] { Guarded([this] { Button10Click(); }); });

    GroupBox3 = new QGroupBox(QStringLiteral("备注"), GroupBox2);
    GroupBox3->setObjectName(QStringLiteral("GroupBox3"));
    GroupBox3->setGeometry(3, 273, 271, 173);
    Memo1 = new QPlainTextEdit(MemoText, GroupBox3);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setGeometry(2, 15, 267, 156);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setReadOnly(true);  // it shows the selected server's remark; the editor changes it

    GroupBox4 = new QGroupBox(QStringLiteral("临时登陆"), GroupBox2);
    GroupBox4->setObjectName(QStringLiteral("GroupBox4"));
    GroupBox4->setGeometry(276, 273, 212, 173);
    createQuickConnect(GroupBox4);

    GroupBox5 = new QGroupBox(QStringLiteral("远程登录配置"), GroupBox2);
    GroupBox5->setObjectName(QStringLiteral("GroupBox5"));
    GroupBox5->setGeometry(489, 273, 240, 173);
    createOptionsPanel(GroupBox5);
}

void TForm1::createQuickConnect(QGroupBox* box)
{
    label(QStringLiteral("IP："), box, 22, 24);
    label(QStringLiteral("端口："), box, 8, 56);
    label(QStringLiteral("账号："), box, 8, 88);
    label(QStringLiteral("密码："), box, 8, 120);

    Edit1 = new QLineEdit(box);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setGeometry(47, 21, 159, 21);
    RzSpinEdit1 = new QSpinBox(box);
    RzSpinEdit1->setObjectName(QStringLiteral("RzSpinEdit1"));
    RzSpinEdit1->setGeometry(47, 54, 74, 21);
    RzSpinEdit1->setRange(1, 65535);
    RzSpinEdit1->setValue(3389);
    RzSpinEdit1->setAlignment(Qt::AlignCenter);
    Button9 = button(QStringLiteral("Button9"), QStringLiteral("默认"), box, {171, 52, 36, 25});
    Edit2 = new QLineEdit(QStringLiteral("Administrator"), box);
    Edit2->setObjectName(QStringLiteral("Edit2"));
    Edit2->setGeometry(47, 85, 122, 21);
    Button8 = button(QStringLiteral("Button8"), QStringLiteral("默认"), box, {172, 83, 35, 25});
    Edit3 = new TMyPasswordEdit(box);
    Edit3->setObjectName(QStringLiteral("Edit3"));
    Edit3->setGeometry(47, 116, 159, 21);
    Edit3->SetPasswordChar(u'●');
    Button7 = button(QStringLiteral("Button7"), QStringLiteral("登录"), box, {132, 143, 75, 25});
    setTabOrder(Edit1, RzSpinEdit1);
    setTabOrder(RzSpinEdit1, Button9);
    setTabOrder(Button9, Edit2);
    setTabOrder(Edit2, Button8);
    setTabOrder(Button8, Edit3);
    setTabOrder(Edit3, Button7);
    connect(Button7, &QPushButton::clicked, this, [this] { Guarded([this] { Button7Click(); }); });
    connect(Button8, &QPushButton::clicked, this, [this] { Guarded([this] { Button8Click(); }); });
    connect(Button9, &QPushButton::clicked, this, [this] { Guarded([this] { Button9Click(); }); });
    // Enter in any field of the panel is "登录".
    for (QWidget* field : {static_cast<QWidget*>(Edit1), static_cast<QWidget*>(RzSpinEdit1),
                           static_cast<QWidget*>(Edit2), static_cast<QWidget*>(Edit3)})
        field->installEventFilter(this);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress &&
        (watched == Edit1 || watched == Edit2 || watched == Edit3 || watched == RzSpinEdit1)) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            Guarded([this] { Button7Click(); });
            return true;
        }
    }
    if (event->type() == QEvent::KeyPress && (watched == Edit1 || watched == Edit3)) {
        const QString text = static_cast<QKeyEvent*>(event)->text();
        if (text.size() == 1) {
            QChar Key = text.front();
            if (watched == Edit1)
                Edit1KeyPress(Key);
            else
                Edit3KeyPress(Key);
            if (Key.isNull())
                return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TForm1::CopyServerRow(int r, bool refill)
{
    const GridModel* grid = NextGrid1->Model();
    const auto cell = [&](ServerColumn column) { return grid->Cell(col(column), r); };
    const TUserData before = UserData;
    UserData.ID = cell(ServerColumn::Id);
    UserData.Row = r;
    UserData.HostName = cell(ServerColumn::HostName);
    UserData.IP = cell(ServerColumn::Ip);
    UserData.Port = cell(ServerColumn::Port);
    UserData.Account = cell(ServerColumn::Account);
    UserData.PWD = cell(ServerColumn::Password);
    UserData.Descr = cell(ServerColumn::Remark);
    UserData.EndDate = cell(ServerColumn::EndDateStamp);
    UserData.GroupID = cell(ServerColumn::GroupId);
    UserData.GroupName = cell(ServerColumn::GroupName);
    const bool another = UserData.ID != before.ID;
    if (another)
        Edit3->clear();  // a password typed for one server is not offered to the next
    if (another || refill || UserData.IP != before.IP || UserData.Port != before.Port ||
        UserData.Account != before.Account) {
        Edit1->setText(UserData.IP);
        RzSpinEdit1->setValue(UserData.Port.toInt());
        Edit2->setText(UserData.Account);
    }
    if (Memo1->toPlainText() != UserData.Descr)
        Memo1->setPlainText(UserData.Descr);
}

void TForm1::SelectedServerChanged()
{
    const int r = NextGrid1->SelectedRow();
    if (r >= 0) {
        CopyServerRow(r);
    } else if (!UserData.ID.isEmpty() || !UserData.IP.isEmpty()) {
        UserData = TUserData{};
        Memo1->setPlainText(MemoText);
    }
    // The commands that act on a server are on exactly while one is selected.
    for (QAction* command : {LinkServer, ChangeData, DelServer})
        command->setEnabled(r >= 0);
}

void TForm1::serverRowsReset()
{
    // The rows were listed anew: the selection went with the old ones.
    const GridModel* grid = NextGrid1->Model();
    int row = -1;
    for (int i = 0; !UserData.ID.isEmpty() && i < grid->RowCount() && row < 0; ++i) {
        if (grid->Cell(col(ServerColumn::Id), i) == UserData.ID)
            row = i;
    }
    if (row >= 0)
        NextGrid1->SetSelectedRow(row);
    else
        SelectedServerChanged();
}

void TForm1::serverRowsRemoving(int first, int last)
{
    const int selected = NextGrid1->SelectedRow();
    reselectRow_ = selected >= first && selected <= last ? first : -1;
}

void TForm1::serverRowsRemoved()
{
    const int row = std::exchange(reselectRow_, -1);
    if (row >= 0 && NextGrid1->RowCount() > 0)
        NextGrid1->SetSelectedRow(std::min(row, NextGrid1->RowCount() - 1));
    else
        SelectedServerChanged();
}

void TForm1::NextGrid1Click()
{
    const int r = NextGrid1->SelectedRow();
    if (r < 0)
        return;
    LinkServer->setEnabled(true);
    CopyServerRow(r, true);
    ChangeData->setEnabled(true);
    DelServer->setEnabled(true);
}

void TForm1::NextGrid1DblClick()
{
    const int r = NextGrid1->SelectedRow();
    if (r < 0)
        return;
    Button1->setEnabled(true);
    CopyServerRow(r);
    ChangeData->setEnabled(true);
    DelServer->setEnabled(true);
    if (!UserData.IP.isEmpty())
        LinkServerExecute();
}

void TForm1::LinkServerExecute()
{
    if (UserData.IP.isEmpty()) {
        ShowMessage(QStringLiteral("请选择一个需要连接的服务器！"));
        return;
    }
    // Copied first: the server record may change while the sessions start.
    const TUserData server = UserData;
    if (const std::optional<int> port = ParseInt32(server.Port); !port || *port < 1 || *port > 65535) {
        ShowMessage(QStringLiteral("服务器“%1”的端口“%2”不是有效的端口号，请先用“修改(F3)”改正。")
                        .arg(server.HostName, server.Port));
        return;
    }
    const int n = RzSpinEdit2->value();
    beginLaunch();
    const auto launched = qScopeGuard([this] { endLaunch(); });
    for (int i = 0; i < n && !ending_ && !closeQueried_; ++i)  // a closed window starts no more
        ConnectRDP(server.IP, server.Port, server.Account, server.PWD, server.HostName, n, 0, server.ID);
}

void TForm1::PopupMenu2Popup()
{
    if (NextGrid1->RowCount() == 0) {
        for (QAction* item : {O1, O3, O4, LinkServer, ChangeData, DelServer})
            item->setEnabled(false);
        return;
    }
    const int r = NextGrid1->SelectedRow();
    if (r < 0)
        return;
    Button1->setEnabled(true);
    CopyServerRow(r);
    for (QAction* item : {O1, O3, O4, ChangeData, DelServer})
        item->setEnabled(true);
}

QUrl TForm1::HelpPageUrl()
{
    // The page installed with the program (or copied beside it by the build) works offline.
    const QString installed = ProgramFiles::HelpPage(QCoreApplication::applicationFilePath());
    return installed.isEmpty() ? QUrl(HelpPage) : QUrl::fromLocalFile(installed);
}

void TForm1::Button10Click()
{
    QDesktopServices::openUrl(HelpPageUrl());
}

void TForm1::StatusBar1Click(QPoint position)
{
    // The promotional panel leads to the same help page: there is no product site to open.
    if (StatusBar1->PanelAt(position.x()) == 2)
        QDesktopServices::openUrl(HelpPageUrl());
}

void TForm1::setVisible(bool visible)
{
    if (visible && !shown_) {
        shown_ = true;
        FormShow();
        if (ending_)
            return;  // a refused start: nothing of the window is ever shown
        restoreWindowState();
    }
    QWidget::setVisible(visible);
}

void TForm1::FormShow()
{
    UpdatingControls = true;
    if (!DataModule2->CipherKeyError.isEmpty()) {
        // Without its key no stored password can be read or written.
        ShowError(DataModule2->CipherKeyError);
        EndProgram();
        return;
    }
    // A file that cannot be read, or whose passwords are under another key, ends the start: a startup
    // password it may hold is never passed by.
    try {
        DataModule2->CreateDB(QCoreApplication::applicationFilePath());
    } catch (const AnotherInstanceRunning& e) {
        if (!e.message().isEmpty())
            ShowError(e.message());
        EndProgram();  // the running program came to the front
        return;
    } catch (const OlderKeyUnconfirmed& e) {
        if (!ConfirmOlderKey(e)) {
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
        ShowError(QStringLiteral("无法打开数据库文件“%1”：%2").arg(Setup.Path, QString::fromUtf8(e.what())));
        EndProgram();
        return;
    }
    const bool guarded = DataModule2->NeedsStartupPassword();
    if (guarded && !StartupPasswordCheck()) {
        EndProgram();
        return;
    }
    DataModule2->ShowTimer1Timer();  // the clock shows at once, not a second later
    DataModule2->ShowTimer1->start();
    UpdatingControls = false;
    if (guarded)
        Guarded([&] { DataModule2->GetGroupData(NextGrid1->Hint, 0); });
}

bool TForm1::ConfirmOlderKey(const OlderKeyUnconfirmed& question)
{
    // Converted under a wrong key, the passwords would be lost: "取消" is the default.
    if (ShowConfirmation(question.Question, QStringLiteral("警告"),
                         TMessageService::StyleOkCancelWarning | TMessageService::StyleDefaultButton2) !=
        TMessageService::IDOK)
        return false;
    try {
        DataModule2->ConfirmOlderKey();
        DataModule2->ReadGroup();
    } catch (const DataKeyError& e) {
        ShowError(e.message());
        return false;
    } catch (const std::exception& e) {
        ShowError(QStringLiteral("无法打开数据库文件“%1”：%2").arg(Setup.Path, QString::fromUtf8(e.what())));
        return false;
    }
    return true;
}

bool TForm1::StartupPasswordCheck()
{
    const LoginLinks links{[this] {
                               Guarded([this] { LabelClick(); });
                               return ending_;
                           },
                           [this] { ButtonClick(); }};
    QString entry;  // shown again, selected, after a wrong try
    for (;;) {
        if (!InputQuery(QStringLiteral("岚舟服务器管理登陆"), QStringLiteral("请输入密码:"), entry, links))
            return false;
        bool right = false;
        try {
            QApplication::setOverrideCursor(Qt::WaitCursor);  // the key takes about half a second
            const auto restore = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
            right = DataModule2->CheckStartupPassword(entry);
        } catch (const std::exception& e) {
            ShowError(QStringLiteral("无法读取数据文件中的密码：%1").arg(QString::fromUtf8(e.what())));
            return false;
        }
        if (right)
            return true;
        ++PwdErrorCount;
        if (PwdErrorCount >= 3) {
            ShowError(QStringLiteral("密码错误过多，程序将退出！"));
            return false;
        }
        ShowError(QStringLiteral("密码错误，请重试！"));
    }
}

void TForm1::LabelClick()
{
    if (ShowConfirmation(
            QStringLiteral("是否开始清空登陆密码？此操作将会抹除全部数据，重新添加！"), QStringLiteral("提示"),
            TMessageService::StyleOkCancelQuestion | TMessageService::StyleDefaultButton2) != TMessageService::IDOK)
        return;
    if (ShowConfirmation(
            QStringLiteral("请再次确认是否清空登陆密码？此操作将会抹除所有数据，重新添加！"), QStringLiteral("警告"),
            TMessageService::StyleOkCancelWarning | TMessageService::StyleDefaultButton2) != TMessageService::IDOK)
        return;
    try {
        DataModule2->ClearData();
    } catch (const std::exception& e) {
        ShowError(QStringLiteral("清空失败：%1").arg(QString::fromUtf8(e.what())));
        return;
    }
    ShowMessage(QStringLiteral("清空完成！"));
    EndProgram();
}

void TForm1::ButtonClick()
{
    EndProgram();
}

void TForm1::Button5Click()
{
    Form5->exec();
}

void TForm1::EndProgram()
{
    if (ending_)
        return;
    ending_ = true;
    if (isVisible()) {
        close();  // the last window: the message loop ends with it
    } else {
        bool CanClose = true;
        FormCloseQuery(CanClose);
        QCoreApplication::quit();  // a running loop ends; before the loop, Run sees Ending()
    }
}

int TForm1::Run()
{
    show();
    if (ending_)
        return 0;
    return QApplication::exec();
}

void TForm1::closeEvent(QCloseEvent* event)
{
    bool CanClose = true;
    FormCloseQuery(CanClose);
    event->setAccepted(CanClose);
}

void TForm1::FormCloseQuery(bool& CanClose)
{
    CanClose = true;
    if (closeQueried_)
        return;
    closeQueried_ = true;
    if (isVisible())
        saveWindowState();
    DataModule2->Timer1->stop();
    DataModule2->ShowTimer1->stop();
    DataModule2->ClearDestroy();
}

void TForm1::MarkGroupRows()
{
    GridModel* grid = NextGrid61->Model();
    const QColor highlight = palette().color(QPalette::Highlight);
    const QColor window = palette().color(QPalette::Base);
    for (int i = 0; i < grid->RowCount(); ++i) {
        const bool chosen = i == SelectedGroupRow;
        grid->SetChecked(col(GroupColumn::Chosen), i, chosen);
        for (int c = 0; c < col(GroupColumn::Count); ++c)
            grid->SetCellColor(c, i, chosen ? highlight : window);
    }
}

void TForm1::NextGrid61CellClick(int, int ARow)
{
    DataModule2->Timer1->stop();
    if (NextGrid61->RowCount() == 0)
        return;
    SelectedGroupRow = ARow;
    MarkGroupRows();
    NextGrid1->Hint = NextGrid61->Model()->Cell(col(GroupColumn::Name), ARow);
    DataModule2->GetGroupData(NextGrid1->Hint, 0);
}

void TForm1::ShowGroups(const QList<GroupRecord>& groups)
{
    GridModel* grid = NextGrid61->Model();
    QList<GridModel::Row> rows;
    rows.reserve(groups.size());
    for (const GroupRecord& group : groups) {
        GridModel::Row row = grid->MakeRow();
        row.Cells[col(GroupColumn::Id)] = group.ID;
        row.Cells[col(GroupColumn::Name)] = group.GroupName;
        rows.append(std::move(row));
    }
    grid->SetRows(std::move(rows));
    if (groups.isEmpty())
        return;
    SelectedGroupRow = 0;
    MarkGroupRows();
    NextGrid61->SetSelectedRow(0);
    NextGrid1->Hint = groups.front().GroupName;
}

void TForm1::ShowServers(const QList<ServerRecord>& servers, qint64 now)
{
    QList<GridModel::Row> rows;
    rows.reserve(servers.size());
    int unreadable = 0;
    for (const ServerRecord& server : servers) {
        rows.append(ServerRow(server, now));
        unreadable += server.Readable() ? 0 : 1;
    }
    NextGrid1->Model()->SetRows(std::move(rows));
    GroupBox2->setTitle(ServerListTitle(unreadable));
}

void TForm1::ShowServerStatuses(const QList<TServerStatus>& statuses)
{
    GridModel* grid = NextGrid1->Model();
    // The rows as they are now: the editor may have added, moved or removed some since the sweep began.
    QHash<QString, int> rowOf;
    rowOf.reserve(grid->RowCount());
    for (int row = 0; row < grid->RowCount(); ++row)
        rowOf.insert(grid->Cell(col(ServerColumn::Id), row), row);
    QList<GridModel::RowUpdate> updates;
    updates.reserve(statuses.size());
    for (const TServerStatus& status : statuses) {
        const auto row = rowOf.constFind(status.ID);
        if (row != rowOf.constEnd())
            updates.append({*row, status.Image, status.Text});
    }
    grid->SetImagesAndCells(col(ServerColumn::Status), updates);
}

QString TForm1::GroupOnShow() const
{
    return NextGrid1->Hint;
}

void TForm1::BringToFront()
{
    if (isMinimized())
        showNormal();
    raise();
    activateWindow();
    ++BroughtToFront;
}

void TForm1::ShowClock(const QString& clockText)
{
    StatusBar1->SetPanelText(1, clockText);
    StatusBar1->SetPanelText(2, PromotionText);
    setWindowTitle(Caption);
}
