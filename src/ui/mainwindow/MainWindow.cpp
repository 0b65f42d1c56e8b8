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
#include "core/datamodule/DataModule.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QGroupBox>
#include <QHash>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTimer>
#include <QUrl>

const QString TForm1::Caption = QStringLiteral("岚舟服务器管理V1.9 - 3389远程服务器批量管理工具");
const QString TForm1::PromotionText = QStringLiteral("岚舟服务器管理 · 双击服务器即可打开远程桌面");
// The product's pages. There is no public site yet: the addresses live here alone.
const QString TForm1::HelpPage = QStringLiteral("https://lanzhou.example.com/3389.html");
const QString TForm1::MakerSite = QStringLiteral("https://lanzhou.example.com/");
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
                   Qt::WindowCloseButtonHint);
    setFixedSize(838, 468);  // the client area; the frame makes it 854 x 507 outside
    setFont(TApplication::FormFont());

    createGroupList();
    createServerList();

    StatusBar1 = new TStatusBar({70, 186, 600}, this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setGeometry(0, 449, 838, 19);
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

    auto* bottom = new QGroupBox(GroupBox1);
    bottom->setGeometry(2, 449 - 33, 101, 31);
    ComboBox2 = new QComboBox(bottom);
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
    QFont songti;
    songti.setFamilies(
        {QStringLiteral("SimSun"), QStringLiteral("Noto Serif CJK SC"), QStringLiteral("AR PL UMing CN")});
    songti.setPixelSize(13);
    Button6->setFont(songti);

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
    connect(LinkServer, &QAction::triggered, this, [this] { Guarded([this] { LinkServerExecute(); }); });
    connect(O1, &QAction::triggered, this, [this] { Guarded([this] { LinkServerExecute(); }); });
    connect(Button10, &QPushButton::clicked, this, [this] { Guarded([this] { Button10Click(); }); });

    auto* remark = new QGroupBox(QStringLiteral("备注"), GroupBox2);
    remark->setObjectName(QStringLiteral("GroupBox3"));
    remark->setGeometry(3, 273, 271, 173);
    Memo1 = new QPlainTextEdit(MemoText, remark);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setGeometry(2, 15, 267, 156);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);

    auto* quick = new QGroupBox(QStringLiteral("临时登陆"), GroupBox2);
    quick->setObjectName(QStringLiteral("GroupBox4"));
    quick->setGeometry(276, 273, 212, 173);
    createQuickConnect(quick);

    auto* options = new QGroupBox(QStringLiteral("远程登录配置"), GroupBox2);
    options->setObjectName(QStringLiteral("GroupBox5"));
    options->setGeometry(489, 273, 240, 173);
    createOptionsPanel(options);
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
    Edit1->installEventFilter(this);
    Edit3->installEventFilter(this);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event)
{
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

void TForm1::CopyServerRow(int r)
{
    const GridModel* grid = NextGrid1->Model();
    const auto cell = [&](ServerColumn column) { return grid->Cell(col(column), r); };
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
    Edit1->setText(UserData.IP);
    RzSpinEdit1->setValue(UserData.Port.toInt());
    Edit2->setText(UserData.Account);
    Memo1->setPlainText(UserData.Descr);
}

void TForm1::NextGrid1Click()
{
    const int r = NextGrid1->SelectedRow();
    if (r < 0)
        return;
    LinkServer->setEnabled(true);
    CopyServerRow(r);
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
    const int n = RzSpinEdit2->value();
    for (int i = 0; i < n && !ending_ && !closeQueried_; ++i)  // a closed window starts no more
        ConnectRDP(server.IP, server.Port, server.Account, server.PWD, server.HostName, n, 0);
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

void TForm1::Button10Click()
{
    QDesktopServices::openUrl(QUrl(HelpPage));
}

void TForm1::StatusBar1Click(QPoint position)
{
    if (StatusBar1->PanelAt(position.x()) == 2)
        QDesktopServices::openUrl(QUrl(MakerSite));
}

void TForm1::setVisible(bool visible)
{
    if (visible && !shown_) {
        shown_ = true;
        FormShow();
        if (ending_)
            return;  // a refused start: nothing of the window is ever shown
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
    bool opened = true;
    try {
        DataModule2->CreateDB(QCoreApplication::applicationFilePath());
    } catch (const std::exception& e) {
        opened = false;
        ShowError(QStringLiteral("无法打开数据库文件“%1”：%2").arg(Setup.Path, QString::fromUtf8(e.what())));
    }
    const bool guarded = opened && !Setup.SoftPwd.isEmpty();
    if (guarded && !StartupPasswordCheck()) {
        EndProgram();
        return;
    }
    // The clock runs and the options panel is released even after a failed start, so that the
    // window stays usable; what needs the database is skipped.
    DataModule2->ShowTimer1Timer();  // the clock shows at once, not a second later
    DataModule2->ShowTimer1->start();
    UpdatingControls = false;
    if (guarded)
        Guarded([&] { DataModule2->GetGroupData(NextGrid1->Hint, 0); });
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
        if (DataModule2->CheckStartupPassword(entry))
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
    if (ShowConfirmation(QStringLiteral("是否开始清空登陆密码？此操作将会抹除全部数据，重新添加！"),
                         QStringLiteral("提示"), TMessageService::StyleOkCancelQuestion) != TMessageService::IDOK)
        return;
    if (ShowConfirmation(QStringLiteral("请再次确认是否清空登陆密码？此操作将会抹除所有数据，重新添加！"),
                         QStringLiteral("警告"), TMessageService::StyleOkCancelWarning) != TMessageService::IDOK)
        return;
    DataModule2->ClearData();
    Setup.SoftPwd.clear();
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
    for (const ServerRecord& server : servers)
        rows.append(ServerRow(server, now));
    NextGrid1->Model()->SetRows(std::move(rows));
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

void TForm1::ShowClock(const QString& clockText)
{
    StatusBar1->SetPanelText(1, clockText);
    StatusBar1->SetPanelText(2, PromotionText);
    setWindowTitle(Caption);
}
