#include "ui/dialogs/ServerEditorDialog.h"

#include "core/data/ServerFieldLimits.h"
#include "core/rdp/ConnectionFile.h"

#include "ui/Application.h"
#include "ui/dialogs/DialogPlacement.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/mainwindow/ServerGrid.h"
#include "ui/dialogs/MessageBoxes.h"
#include "ui/widgets/PasswordEdit.h"
#include "ui/widgets/ReportGrid.h"
#include "core/text/TextRoutines.h"
#include "core/datamodule/DataModule.h"
#include "core/data/IdGenerator.h"

#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSpinBox>
#include <QTimer>

#include <functional>

const QString TForm3::AddressNotice = QStringLiteral(
    "IP地址格式不正确！\n请填写IPv4地址（如 10.0.0.5）、IPv6地址（如 fd00::5）或主机名（如 web01.example.com）。");
const QString TForm3::PortNotice = QStringLiteral("端口须在1到65535之间！");

namespace {
const QString DefaultAccount = QStringLiteral("Administrator");
constexpr int DefaultPort = 3389;

// A push button that also reports the pressing and the releasing of a mouse button, each after
// the button itself has handled it: press, click, release, in the order the user did them.
class TPressButton final : public QPushButton
{
public:
    using QPushButton::QPushButton;
    std::function<void()> OnMouseDown;
    std::function<void()> OnMouseUp;

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        QPushButton::mousePressEvent(event);
        if (OnMouseDown)
            OnMouseDown();
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        QPushButton::mouseReleaseEvent(event);
        if (OnMouseUp)
            OnMouseUp();
    }
};

void caption(const QString& text, QWidget* parent, int top)
{
    // Right-aligned so that every caption ends just before its field.
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setGeometry(0, top, 70, 21);
}

QPushButton* button(QPushButton* made, const QString& name, const QRect& place)
{
    made->setObjectName(name);
    made->setGeometry(place);
    made->setAutoDefault(true);  // Enter on a button that has the focus presses that button
    return made;
}

// Blanks and control characters never belong in an address; a typed or pasted one is left out.
QString withoutBlanks(QString text)
{
    text.removeIf([](QChar c) { return c.unicode() <= u' ' || c == u'\u3000'; });
    return text;
}

QLineEdit* edit(const QString& name, const QRect& place, QWidget* parent)
{
    auto* result = new QLineEdit(parent);
    result->setObjectName(name);
    result->setGeometry(place);
    result->setAlignment(Qt::AlignCenter);
    return result;
}

int tagOf(const QPushButton* control)
{
    return control->property("Tag").toInt();
}
}  // namespace

TForm3::TForm3(TForm1& form)
    : QDialog(&form, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                         Qt::MSWindowsFixedSizeDialogHint),
      form_(form)
{
    setObjectName(QStringLiteral("Form3"));
    setWindowTitle(QStringLiteral("添加信息"));
    setModal(true);
    setFixedSize(279, 447);
    QFont font = TApplication::FormFont();
    font.setPixelSize(11);
    setFont(font);

    GroupBox1 = new QGroupBox(QStringLiteral("基本信息"), this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setGeometry(0, 0, 279, 447);
    QWidget* box = GroupBox1;

    caption(QStringLiteral("当前分组："), box, 18);
    ComboBox1 = new QComboBox(box);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox1->setGeometry(72, 18, 201, 21);
    caption(QStringLiteral("主机名称："), box, 44);
    Edit2 = edit(QStringLiteral("Edit2"), {72, 44, 201, 21}, box);
    caption(QStringLiteral("IP地址："), box, 69);
    Edit3 = edit(QStringLiteral("Edit3"), {72, 69, 154, 21}, box);
    caption(QStringLiteral("端口："), box, 96);
    RzSpinEdit1 = new QSpinBox(box);
    RzSpinEdit1->setObjectName(QStringLiteral("RzSpinEdit1"));
    RzSpinEdit1->setGeometry(71, 96, 154, 21);
    RzSpinEdit1->setRange(1, 65535);
    RzSpinEdit1->setValue(DefaultPort);
    RzSpinEdit1->setAlignment(Qt::AlignCenter);
    caption(QStringLiteral("登录账号："), box, 121);
    Edit4 = edit(QStringLiteral("Edit4"), {71, 121, 154, 21}, box);
    Edit4->setText(DefaultAccount);
    caption(QStringLiteral("登录密码："), box, 147);
    Edit5 = new TMyPasswordEdit(box);
    Edit5->setObjectName(QStringLiteral("Edit5"));
    Edit5->setGeometry(71, 147, 154, 21);
    Edit5->setAlignment(Qt::AlignCenter);
    Edit5->SetPasswordChar(u'●');
    caption(QStringLiteral("到期时间："), box, 174);
    DateTimePicker1 = new QDateTimeEdit(box);
    DateTimePicker1->setObjectName(QStringLiteral("DateTimePicker1"));
    DateTimePicker1->setGeometry(71, 174, 154, 21);
    DateTimePicker1->setDisplayFormat(QStringLiteral("yyyy年MM月dd日 HH:mm:ss"));
    DateTimePicker1->setCalendarPopup(true);
    DateTimePicker1->setTimeSpec(Qt::LocalTime);
    auto* remark = new QLabel(QStringLiteral("备注："), box);
    remark->setGeometry(3, 209, 70, 18);
    Memo1 = new QPlainTextEdit(box);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setGeometry(3, 229, 270, 180);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);

    Button5 = button(new QPushButton(QStringLiteral("粘贴"), box), QStringLiteral("Button5"), {232, 67, 41, 25});
    Button5->setProperty("Tag", 0);
    Button5->hide();
    Button2 = button(new QPushButton(QStringLiteral("默认"), box), QStringLiteral("Button2"), {232, 93, 41, 25});
    Button1 = button(new QPushButton(QStringLiteral("默认"), box), QStringLiteral("Button1"), {232, 119, 41, 25});
    auto* show = new TPressButton(QStringLiteral("显示"), box);
    Button3 = button(show, QStringLiteral("Button3"), {232, 145, 41, 25});
    Button3->setProperty("Tag", 0);
    Button4 = button(new QPushButton(QStringLiteral("添加"), box), QStringLiteral("Button4"), {72, 415, 75, 25});
    Button6 = button(new QPushButton(QStringLiteral("取消"), box), QStringLiteral("Button6"), {198, 415, 75, 25});
    Button4->setDefault(true);  // Enter in a field does the action

    setTabOrder(ComboBox1, Edit2);
    setTabOrder(Edit2, Edit3);
    setTabOrder(Edit3, RzSpinEdit1);
    setTabOrder(RzSpinEdit1, Edit4);
    setTabOrder(Edit4, Edit5);
    setTabOrder(Edit5, DateTimePicker1);
    setTabOrder(DateTimePicker1, Memo1);
    setTabOrder(Memo1, Button5);
    setTabOrder(Button5, Button2);
    setTabOrder(Button2, Button1);
    setTabOrder(Button1, Button3);
    setTabOrder(Button3, Button4);
    setTabOrder(Button4, Button6);

    const auto handler = [this](void (TForm3::*method)()) {
        return [this, method] { Guarded([&] { (this->*method)(); }); };
    };
    connect(Button4, &QPushButton::clicked, this, handler(&TForm3::Button4Click));
    connect(Button1, &QPushButton::clicked, this, handler(&TForm3::Button1Click));
    connect(Button2, &QPushButton::clicked, this, handler(&TForm3::Button2Click));
    connect(Button3, &QPushButton::clicked, this, handler(&TForm3::Button3Click));
    connect(Button5, &QPushButton::clicked, this, handler(&TForm3::Button5Click));
    connect(Button6, &QPushButton::clicked, this, handler(&TForm3::Button6Click));
    show->OnMouseDown = handler(&TForm3::Button3MouseDown);
    show->OnMouseUp = handler(&TForm3::Button3MouseUp);
    Edit2->installEventFilter(this);
    Edit3->installEventFilter(this);
}

void TForm3::showEvent(QShowEvent* event)
{
    Guarded([this] { FormShow(); });
    CentreOnOwner(*this, form_);
    QDialog::showEvent(event);
}

bool TForm3::eventFilter(QObject* watched, QEvent* event)
{
    // Typed characters that never belong in a host name or an address are dropped at the key.
    if (event->type() == QEvent::KeyPress && (watched == Edit2 || watched == Edit3)) {
        const QString typed = static_cast<QKeyEvent*>(event)->text();
        const QStringView refused = watched == Edit2 ? HostNameKeyFilter : AddressKeyFilter;
        if (typed.size() == 1 && refused.contains(typed.front()))
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TForm3::FormShow()
{
    ComboBox1->clear();
    for (int i = 0; i < GroupList.Count(); ++i)
        ComboBox1->addItem(GroupList.NameAt(i));
    if (ComboBox1->count() > 0)
        ComboBox1->setCurrentIndex(0);

    const auto selectGroup = [this](const QString& name) {
        for (int i = 0; i < ComboBox1->count(); ++i) {
            if (SameText(ComboBox1->itemText(i), name)) {
                ComboBox1->setCurrentIndex(i);
                return;
            }
        }
    };
    // Change and delete show the selected server as it is stored.
    editedId_.clear();
    editedRow_ = -1;
    const auto fillFromSelection = [this] {
        editedId_ = UserData.ID;
        editedRow_ = UserData.Row;
        Edit2->setText(UserData.HostName);
        Edit3->setText(UserData.IP);
        RzSpinEdit1->setValue(ParseInt32(UserData.Port).value_or(DefaultPort));
        Edit4->setText(UserData.Account);
        Edit5->SetText(UserData.PWD);
    };
    // A port or expiry that is no whole number (only outside edits make one) shows as the default,
    // so that the server can be mended here, or deleted.
    const auto showExpiry = [this] {
        const std::optional<qint64> endDate = ParseInt64(UserData.EndDate);
        DateTimePicker1->setDateTime(endDate ? QDateTime::fromSecsSinceEpoch(*endDate).toLocalTime()
                                             : QDateTime::currentDateTime());
    };
    const auto unreadable = [] {
        QStringList parts;
        if (!ParseInt32(UserData.Port))
            parts << QStringLiteral("端口“%1”").arg(UserData.Port);
        if (!ParseInt64(UserData.EndDate))
            parts << QStringLiteral("到期时间“%1”").arg(UserData.EndDate);
        return parts.join(QStringLiteral("、"));
    };

    switch (Tag) {
    case ModeAdd:
        Button5->setText(QStringLiteral("粘贴"));
        Button5->setProperty("Tag", 0);
        Button5->show();
        Edit3->resize(154, Edit3->height());
        Button4->setText(QStringLiteral("添加"));
        setWindowTitle(QStringLiteral("添加信息"));
        Button3->setText(QStringLiteral("显示"));
        Button3->setProperty("Tag", 0);
        Button3->show();
        // A new server starts blank: nothing of the server last shown (its stored password least
        // of all) is carried into it.
        storedPwd_.clear();
        selectGroup(form_.NextGrid1->Hint);
        ClearForNextServer();
        break;
    case ModeChange:
        Button5->setText(QStringLiteral("复制"));
        Button5->setProperty("Tag", 1);
        Button5->show();
        Edit3->resize(154, Edit3->height());
        fillFromSelection();
        storedPwd_ = UserData.PWD;
        showExpiry();
        Memo1->setPlainText(UserData.Descr);
        Button4->setText(QStringLiteral("修改"));
        Button3->setText(QStringLiteral("清空"));
        Button3->setProperty("Tag", 1);
        Button3->show();
        setWindowTitle(QStringLiteral("修改信息"));
        selectGroup(UserData.GroupName);
        if (const QString parts = unreadable(); !parts.isEmpty())
            ShowMessage(QStringLiteral("这台服务器记录里的%1无法识别，编辑框里已换成默认值。\n请检查后点“修改”保存。")
                            .arg(parts));
        break;
    case ModeDelete:
        Button5->setText(QStringLiteral("粘贴"));
        Button5->setProperty("Tag", 0);
        Button5->hide();
        Edit3->resize(201, Edit3->height());
        fillFromSelection();
        storedPwd_.clear();
        showExpiry();
        Memo1->setPlainText(UserData.Descr);
        Button4->setText(QStringLiteral("删除"));
        Button3->setText(QStringLiteral("显示"));
        Button3->setProperty("Tag", 0);
        Button3->hide();
        setWindowTitle(QStringLiteral("删除信息"));
        selectGroup(UserData.GroupName);
        break;
    default:
        break;
    }
}

void TForm3::ClearForNextServer()
{
    Edit2->clear();
    Edit3->clear();
    RzSpinEdit1->setValue(DefaultPort);
    Edit4->clear();
    Edit5->clear();
    Memo1->clear();
    // A month from today's date, to the end of that day.
    const QDate today = QDateTime::fromSecsSinceEpoch(form_.DataModule2->Now()).toLocalTime().date();
    DateTimePicker1->setDateTime(QDateTime(today.addMonths(1), QTime(23, 59, 59)));
    Edit2->setFocus();
}

bool TForm3::takeAddress()
{
    const QString text = withoutBlanks(Edit3->text());
    std::optional<int> port;
    const QString address = SplitHostPort(text, port);
    Edit3->setText(address);
    if (port && (*port < RzSpinEdit1->minimum() || *port > RzSpinEdit1->maximum())) {
        Edit3->setText(text);
        ShowMessage(PortNotice);
        Edit3->setFocus();
        return false;
    }
    // Something after the colon that is no port makes the whole text no address.
    const bool strayTail = !port && address.size() + 1 < text.size();
    if (strayTail || !IsServerAddress(address)) {
        Edit3->setText(text);
        ShowMessage(AddressNotice);
        Edit3->setFocus();
        return false;
    }
    Edit3->setText(BracketedAddress(address));  // stored as the import stores it
    if (port)
        RzSpinEdit1->setValue(*port);
    return true;
}

void TForm3::Button4Click()
{
    Edit2->setText(CleanHostName(Edit2->text()));
    switch (Tag) {
    case ModeAdd:
        ADD_User();
        break;
    case ModeChange:
        Change_User();
        break;
    case ModeDelete:
        Del_User();
        break;
    default:
        break;
    }
}

bool TForm3::validate()
{
    struct Check
    {
        QString text;
        QString notice;
        QWidget* focus;
    };
    const Check checks[] = {
        {ComboBox1->currentText(), QStringLiteral("分组名不可为空"), Tag == ModeAdd ? ComboBox1 : nullptr},
        {Edit2->text(), QStringLiteral("主机名称不可为空"), Edit2},
        {Edit3->text(), QStringLiteral("IP地址不可为空"), Edit3},
        {Edit4->text(), QStringLiteral("登录账号不可为空"), Edit4},
        {Edit5->Text(), QStringLiteral("登录密码不可为空"), Edit5},
    };
    for (const Check& check : checks) {
        if (IsBlankText(check.text)) {
            ShowMessage(check.notice);
            if (check.focus)
                check.focus->setFocus();
            return false;
        }
    }
    // A server to be deleted goes whatever its stored address looks like.
    if (Tag == ModeDelete)
        return true;
    if (!withinLimits())
        return false;
    return takeAddress();
}

bool TForm3::withinLimits()
{
    struct Limit
    {
        bool over;
        QString notice;
        QWidget* focus;
    };
    // The password field may still hold the stored form, which means "keep it".
    const QString password = Edit5->Text() == storedPwd_ && !storedPwd_.isEmpty() ? QString() : Edit5->Text();
    const Limit limits[] = {
        {Edit2->text().size() > ServerFieldLimits::HostName,
         QStringLiteral("主机名称太长：最多 %1 个字符。").arg(ServerFieldLimits::HostName), Edit2},
        {Edit4->text().size() > ServerFieldLimits::Account,
         QStringLiteral("登录账号太长：最多 %1 个字符。").arg(ServerFieldLimits::Account), Edit4},
        {password.toUtf8().size() > RdpFile::MaxClientPasswordBytes,
         QStringLiteral("登录密码太长：远程桌面客户端最多接收 %1 字节（约 %2 个汉字）。")
             .arg(RdpFile::MaxClientPasswordBytes)
             .arg(RdpFile::MaxClientPasswordBytes / 3),
         Edit5},
        {Memo1->toPlainText().size() > ServerFieldLimits::Remark,
         QStringLiteral("备注太长：最多 %1 个字符。").arg(ServerFieldLimits::Remark), Memo1},
    };
    for (const Limit& limit : limits) {
        if (limit.over) {
            ShowMessage(limit.notice);
            limit.focus->setFocus();
            return false;
        }
    }
    return true;
}

TUserData TForm3::record() const
{
    TUserData server;
    server.HostName = Edit2->text();
    server.IP = Edit3->text();
    server.Port = QString::number(RzSpinEdit1->value());
    server.Account = Edit4->text();
    server.PWD = Edit5->Text();
    server.GroupName = ComboBox1->currentText();
    server.GroupID = GroupList.Value(server.GroupName);
    server.Descr = Memo1->toPlainText();
    server.EndDate = QString::number(DateTimePicker1->dateTime().toSecsSinceEpoch());
    return server;
}

bool TForm3::ADD_User()
{
    if (!validate())
        return false;
    bool done = false;
    try {
        TUserData server = record();
        server.ID = NewID();
        // The same address and port twice in a group is most often the same server typed again.
        const std::optional<QString> twin =
            form_.DataModule2->UniConnection1.FindServer(server.GroupName, server.IP, RzSpinEdit1->value());
        if (twin) {
            const QString text = QStringLiteral("分组[%1]中已有服务器 %2（%3:%4），仍要添加吗？")
                                     .arg(server.GroupName, *twin, server.IP, server.Port);
            if (ShowConfirmation(text, QStringLiteral("温馨提示"),
                                 TMessageService::StyleOkCancelQuestion | TMessageService::StyleDefaultButton2) !=
                TMessageService::IDOK) {
                Edit3->setFocus();
                return false;
            }
        }
        done = ADDUserData(server);
    } catch (const std::exception& e) {
        qCWarning(lcUi) << Q_FUNC_INFO << "failed:" << e.what();
        ShowMessage(QStringLiteral("添加错误！"));
        return true;
    }
    ShowMessage(done ? QStringLiteral("添加成功！") : QStringLiteral("添加失败！"));
    if (done)
        ClearForNextServer();  // ready for the next server, without the mouse
    return true;
}

bool TForm3::Change_User()
{
    if (!validate())
        return false;
    bool done = false;
    bool ran = false;  // an error before the data method leaves the selection for another try
    try {
        TUserData server = record();
        server.ID = editedId_;
        // The password field still showing the stored cipher text means: keep the password.
        if (SameText(server.PWD, storedPwd_))
            server.PWD = form_.DataModule2->DecryptPWD(storedPwd_, editedId_);
        done = ChangeUserData(server);
        ran = true;
    } catch (const std::exception& e) {
        qCWarning(lcUi) << Q_FUNC_INFO << "failed:" << e.what();
        ShowMessage(QStringLiteral("修改错误！"));
        return ran;
    }
    ShowMessage(done ? QStringLiteral("修改成功！") : QStringLiteral("修改失败！"));
    return true;
}

bool TForm3::Del_User()
{
    if (!validate())
        return false;
    bool done = false;
    bool ran = false;
    try {
        TUserData server = record();
        server.ID = editedId_;
        done = DelUserData(server);
        ran = true;
        // The shown group has no server left: no group is current (and no server is selected).
        if (done && form_.NextGrid1->RowCount() == 0)
            form_.NextGrid1->Hint.clear();
    } catch (const std::exception& e) {
        qCWarning(lcUi) << Q_FUNC_INFO << "failed:" << e.what();
        ShowMessage(QStringLiteral("删除错误！"));
        return ran;
    }
    if (!done) {
        ShowMessage(QStringLiteral("删除失败！"));
        return true;
    }
    ShowMessage(QStringLiteral("删除成功！"));
    close();
    return true;
}

int TForm3::selectedRow() const
{
    const GridModel* grid = form_.NextGrid1->Model();
    if (editedId_.isEmpty())
        return -1;
    const int id = col(ServerColumn::Id);
    if (editedRow_ >= 0 && editedRow_ < grid->RowCount() && grid->Cell(id, editedRow_) == editedId_)
        return editedRow_;
    // The list changed since the dialog opened: look for the server by its identifier.
    for (int row = 0; row < grid->RowCount(); ++row) {
        if (grid->Cell(id, row) == editedId_)
            return row;
    }
    return -1;
}

GridModel::Row TForm3::gridRow(const TUserData& server, const QString& cipherPwd, qint64 now) const
{
    ServerRecord record{server.ID,      server.HostName, server.IP,    server.Port,    server.Account,  cipherPwd,
                        server.EndDate, server.Ping,     server.Descr, server.GroupID, server.GroupName};
    record.EndDateValue = ParseInt64(server.EndDate).value_or(0);
    // The date as the picker shows it, in local time.
    return ServerRow(record, now, DateTimePicker1->date().toString(QStringLiteral("yyyy-MM-dd")));
}

bool TForm3::ADDUserData(TUserData server)
{
    QTimer* timer = form_.DataModule2->Timer1;
    bool stopped = false;
    // The probe timer runs again however the grid update ends.
    const auto restart = qScopeGuard([&] {
        if (stopped)
            timer->start();
    });
    try {
        ClientData& store = form_.DataModule2->UniConnection1;
        const int sortId = store.CountServers(server.GroupName);
        const qint64 now = form_.DataModule2->Now();
        const QString cipherPwd = form_.DataModule2->EncryptPWD(server.PWD, server.ID);
        store.InsertServer(server, cipherPwd, sortId);
        if (SameText(form_.NextGrid1->Hint, server.GroupName)) {
            timer->stop();
            stopped = true;
            form_.NextGrid1->Model()->AddRow(gridRow(server, cipherPwd, now));
        }
        return true;
    } catch (const std::exception& e) {
        qCWarning(lcUi) << Q_FUNC_INFO << "failed:" << e.what();
        return false;
    }
}

bool TForm3::ChangeUserData(TUserData server)
{
    QTimer* timer = form_.DataModule2->Timer1;
    timer->stop();
    const auto restart = qScopeGuard([timer] { timer->start(); });
    try {
        const qint64 now = form_.DataModule2->Now();
        const QString cipherPwd = form_.DataModule2->EncryptPWD(server.PWD, server.ID);
        // No row changed means the server is not stored (any more): nothing to show as done.
        if (form_.DataModule2->UniConnection1.UpdateServer(server, cipherPwd) == 0)
            return false;
        // The grid lists the group on show: the server's row stays there, joins it or leaves it.
        GridModel* grid = form_.NextGrid1->Model();
        const int row = selectedRow();
        const bool listed = SameText(server.GroupName, form_.NextGrid1->Hint);
        if (row < 0 && listed)
            grid->AddRow(gridRow(server, cipherPwd, now));
        else if (row >= 0 && listed)
            grid->ReplaceRow(row, gridRow(server, cipherPwd, now));
        else if (row >= 0)
            grid->DeleteRow(row);
        return true;
    } catch (const std::exception& e) {
        qCWarning(lcUi) << Q_FUNC_INFO << "failed:" << e.what();
        return false;
    }
}

bool TForm3::DelUserData(TUserData server)
{
    try {
        if (form_.DataModule2->UniConnection1.DeleteServer(server.ID) == 0)
            return false;
        // The server's row goes wherever the grid shows it, whatever group the dialog names.
        const int row = selectedRow();
        if (row >= 0) {
            QTimer* timer = form_.DataModule2->Timer1;
            timer->stop();
            form_.NextGrid1->Model()->DeleteRow(row);
            if (form_.NextGrid1->RowCount() > 0)
                timer->start();
        }
        return true;
    } catch (const std::exception& e) {
        qCWarning(lcUi) << Q_FUNC_INFO << "failed:" << e.what();
        return false;
    }
}

void TForm3::Button1Click()
{
    Edit4->setText(DefaultAccount);
}

void TForm3::Button2Click()
{
    RzSpinEdit1->setValue(DefaultPort);
}

void TForm3::Button3Click()
{
    if (tagOf(Button3) == 0)
        Edit5->SetPasswordChar(QChar());
    else
        Edit5->clear();
}

void TForm3::Button3MouseDown()
{
    if (tagOf(Button3) != 0)
        return;
    Button3->setText(QStringLiteral("隐藏"));
    Edit5->SetPasswordChar(QChar());
}

void TForm3::Button3MouseUp()
{
    if (tagOf(Button3) != 0)
        return;
    Button3->setText(QStringLiteral("显示"));
    Edit5->SetPasswordChar(u'*');
}

void TForm3::Button5Click()
{
    if (tagOf(Button5) == 0) {
        const QString text = withoutBlanks(QGuiApplication::clipboard()->text());
        if (text.isEmpty())
            return;
        std::optional<int> port;
        const QString address = SplitHostPort(text, port);
        if (!address.isEmpty() && !IsServerAddress(address)) {
            // Not quoted: what was copied last may well be a password.
            ShowMessage(QStringLiteral("剪贴板中的内容不是服务器地址，没有粘贴。"));
            return;
        }
        if (!address.isEmpty())
            Edit3->setText(BracketedAddress(address));
        // A port that is no number, or none the field can hold, leaves the port as it was.
        if (port && *port >= RzSpinEdit1->minimum() && *port <= RzSpinEdit1->maximum())
            RzSpinEdit1->setValue(*port);
        return;
    }
    if (IsBlankText(Edit3->text()))
        return;
    QGuiApplication::clipboard()->setText(JoinHostPort(Edit3->text(), QString::number(RzSpinEdit1->value())));
    ShowMessage(QStringLiteral("成功复制主机IP信息！"));
}

void TForm3::Button6Click()
{
    close();
}

void TForm3::FormCloseQuery(bool& CanClose)
{
    CanClose = true;
    // The dialog lets go of the server it showed; the main window's selection stays what it shows.
    editedId_.clear();
    editedRow_ = -1;
}

void TForm3::done(int result)
{
    bool CanClose = true;
    FormCloseQuery(CanClose);
    if (CanClose)
        QDialog::done(result);
}
