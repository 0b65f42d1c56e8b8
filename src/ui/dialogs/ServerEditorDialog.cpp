/*
 * Adds, changes or deletes one server record through ServerService; Open picks the mode, the group
 * on show, the record and the caller's clock, then runs the dialog modally. Every showing calls
 * prepare, which refills the group list and either blanks the form or fills it from the record,
 * and sets captions, visible buttons and the default button for the mode. The action button goes
 * through act to add, change or remove; add and change first run validate, which checks blanks,
 * then lengths, then takeAddress, which rewrites the address field into its stored form. A stored
 * password is never loaded: keptPassword_ holds a decoy, and the field still holding it means keep
 * the stored one.
 */
#include "ui/dialogs/ServerEditorDialog.h"

#include "core/data/ServerFieldLimits.h"
#include "core/rdp/ConnectionFile.h"
#include "core/servers/ServerService.h"
#include "core/text/TextRoutines.h"
#include "ui/Application.h"
#include "ui/dialogs/DialogPlacement.h"
#include "ui/dialogs/MessageBoxes.h"
#include "ui/widgets/FrameBox.h"
#include "ui/widgets/PasswordEdit.h"

#include <QClipboard>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <functional>

const QString ServerEditorDialog::AddressNotice = QStringLiteral(
    "IP地址格式不正确！\n请填写IPv4地址（如 10.0.0.5）、IPv6地址（如 fd00::5）或主机名（如 web01.example.com）。");
const QString ServerEditorDialog::PortNotice = QStringLiteral("端口须在1到65535之间！");

namespace {
// Both the account field's first text and what the account "默认" button restores;
// clearForNextServer empties the field instead.
const QString DefaultAccount = QStringLiteral("Administrator");
// The remote desktop port; shown at start, after clearing, by "默认", and when a stored port cannot
// be read.
constexpr int DefaultPort = 3389;

// A push button that also reports the pressing and the releasing of a mouse button, each after the
// button itself has handled it: press, click, release, in the order the user did them.
class HoldButton final : public QPushButton
{
public:
    using QPushButton::QPushButton;
    std::function<void()> OnMouseDown;
    std::function<void()> OnMouseUp;

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        // The base handles the press first, so the button is already drawn down when OnMouseDown
        // runs.
        QPushButton::mousePressEvent(event);
        if (OnMouseDown)
            OnMouseDown();
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // QPushButton emits clicked inside its own release handling, so any clicked slot has
        // already run when OnMouseUp is called.
        QPushButton::mouseReleaseEvent(event);
        if (OnMouseUp)
            OnMouseUp();
    }
};

QLabel* caption(const QString& text, QWidget* parent)
{
    // Right-aligned so that every caption ends just before its field.
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setFixedSize(70, 21);
    return label;
}

QPushButton* button(QPushButton* made, const QString& name, QSize size)
{
    made->setObjectName(name);
    made->setFixedSize(size);
    made->setAutoDefault(true);  // Enter on a button that has the focus presses that button
    return made;
}

// Blanks and control characters never belong in an address; a typed or pasted one is left out.
QString withoutBlanks(QString text)
{
    text.removeIf([](QChar c) { return c.unicode() <= u' ' || c == u'\u3000'; });
    return text;
}

template <typename Field>
Field* field(Field* made, const QString& name)
{
    made->setObjectName(name);
    // Every single-line field gets the same 21-pixel height as the captions beside it.
    made->setFixedHeight(21);
    return made;
}

// What the password field shows for a stored password: as many dots as a password, never the password.
QString decoy()
{
    // Twelve asterisks whatever the stored password, so its length is not shown; passwordKept
    // compares the field against exactly this text.
    return QString(12, u'*');
}
}  // namespace

// Builds the form once; prepare fills it on each showing, so nothing here depends on the mode.
ServerEditorDialog::ServerEditorDialog(ServerService& servers, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      servers_(servers)
{
    setObjectName(QStringLiteral("serverEditor"));
    setWindowTitle(QStringLiteral("添加信息"));
    setModal(true);
    setFixedSize(279, 447);
    QFont font = Application::FormFont();
    font.setPixelSize(11);
    setFont(font);

    auto* box = new FrameBox(QStringLiteral("基本信息"), this);
    box->setObjectName(QStringLiteral("serverBox"));
    groupChoice_ = field(new QComboBox(box), QStringLiteral("groupChoice"));
    hostNameEdit_ = field(new QLineEdit(box), QStringLiteral("hostNameEdit"));
    addressEdit_ = field(new QLineEdit(box), QStringLiteral("addressEdit"));
    portEdit_ = field(new QSpinBox(box), QStringLiteral("portEdit"));
    // The spin box enforces 1..65535 itself; takeAddress and the paste path test against its
    // minimum and maximum instead of repeating the numbers.
    portEdit_->setRange(1, 65535);
    portEdit_->setValue(DefaultPort);
    portEdit_->setAlignment(Qt::AlignCenter);
    accountEdit_ = field(new QLineEdit(DefaultAccount, box), QStringLiteral("accountEdit"));
    passwordEdit_ = field(new PasswordEdit(box), QStringLiteral("passwordEdit"));
    passwordEdit_->SetPasswordChar(u'●');
    endDateEdit_ = field(new QDateTimeEdit(box), QStringLiteral("endDateEdit"));
    endDateEdit_->setDisplayFormat(QStringLiteral("yyyy年MM月dd日 HH:mm:ss"));
    endDateEdit_->setCalendarPopup(true);
    // The expiry is edited in local time; record() reads it back as seconds since the epoch.
    endDateEdit_->setTimeSpec(Qt::LocalTime);
    // The cast gives the braced list one element type; PasswordEdit is used as a QLineEdit here.
    for (QLineEdit* edit : {hostNameEdit_, addressEdit_, accountEdit_, static_cast<QLineEdit*>(passwordEdit_)})
        edit->setAlignment(Qt::AlignCenter);
    remarkEdit_ = new QPlainTextEdit(box);
    remarkEdit_->setObjectName(QStringLiteral("remarkEdit"));
    remarkEdit_->setFixedSize(270, 180);
    remarkEdit_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    remarkEdit_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    remarkEdit_->setLineWrapMode(QPlainTextEdit::NoWrap);

    addressButton_ = button(new QPushButton(QStringLiteral("粘贴"), box), QStringLiteral("addressButton"), {41, 25});
    // Hidden until prepare shows it as "粘贴" for add or "复制" for change; delete keeps it hidden.
    addressButton_->hide();
    portDefault_ = button(new QPushButton(QStringLiteral("默认"), box), QStringLiteral("portDefaultButton"), {41, 25});
    accountDefault_ =
        button(new QPushButton(QStringLiteral("默认"), box), QStringLiteral("accountDefaultButton"), {41, 25});
    // A HoldButton so that "显示" can react to press and release, not only to a click.
    auto* show = new HoldButton(QStringLiteral("显示"), box);
    passwordButton_ = button(show, QStringLiteral("passwordButton"), {41, 25});
    actionButton_ = button(new QPushButton(QStringLiteral("添加"), box), QStringLiteral("actionButton"), {75, 25});
    cancelButton_ = button(new QPushButton(QStringLiteral("取消"), box), QStringLiteral("cancelButton"), {75, 25});
    actionButton_->setDefault(true);  // Enter in a field does the action

    auto* fields = new QGridLayout;
    fields->setHorizontalSpacing(2);
    fields->setVerticalSpacing(1);
    const QString captions[] = {QStringLiteral("当前分组："), QStringLiteral("主机名称："),
                                QStringLiteral("IP地址："),   QStringLiteral("端口："),
                                QStringLiteral("登录账号："), QStringLiteral("登录密码："),
                                QStringLiteral("到期时间：")};
    // Seven rows, one per caption; fields span columns 1 to 3, where column 2 is a 4-pixel gap
    // before the small buttons in column 3.
    for (int row = 0; row < 7; ++row) {
        fields->addWidget(caption(captions[row], box), row, 0);
        fields->setRowMinimumHeight(row, 25);
    }
    fields->addWidget(groupChoice_, 0, 1, 1, 3);
    fields->addWidget(hostNameEdit_, 1, 1, 1, 3);
    auto* address = new QHBoxLayout;
    address->setSpacing(6);
    address->addWidget(addressEdit_);
    address->addWidget(addressButton_);
    fields->addLayout(address, 2, 1, 1, 3);
    fields->addWidget(portEdit_, 3, 1);
    fields->addWidget(portDefault_, 3, 3);
    fields->addWidget(accountEdit_, 4, 1);
    fields->addWidget(accountDefault_, 4, 3);
    fields->addWidget(passwordEdit_, 5, 1);
    fields->addWidget(passwordButton_, 5, 3);
    fields->addWidget(endDateEdit_, 6, 1);
    fields->setColumnMinimumWidth(1, 154);
    fields->setColumnMinimumWidth(2, 4);
    fields->setColumnMinimumWidth(3, 41);

    auto* remarkLabel = new QLabel(QStringLiteral("备注："), box);
    remarkLabel->setFixedSize(70, 18);
    auto* remark = new QVBoxLayout;
    remark->setContentsMargins(3, 0, 0, 0);
    remark->setSpacing(2);
    remark->addWidget(remarkLabel);
    remark->addWidget(remarkEdit_);
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(72, 0, 0, 0);
    buttons->setSpacing(0);
    buttons->addWidget(actionButton_);
    buttons->addStretch();
    buttons->addWidget(cancelButton_);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 16, 6, 7);
    layout->setSpacing(0);
    layout->addLayout(fields);
    layout->addSpacing(12);
    layout->addLayout(remark);
    layout->addSpacing(6);
    layout->addLayout(buttons);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(QMargins());
    outer->addWidget(box);

    // Tab walks the inputs in visual order first, then the small buttons, then the action and
    // cancel buttons.
    setTabOrder(groupChoice_, hostNameEdit_);
    setTabOrder(hostNameEdit_, addressEdit_);
    setTabOrder(addressEdit_, portEdit_);
    setTabOrder(portEdit_, accountEdit_);
    setTabOrder(accountEdit_, passwordEdit_);
    setTabOrder(passwordEdit_, endDateEdit_);
    setTabOrder(endDateEdit_, remarkEdit_);
    setTabOrder(remarkEdit_, addressButton_);
    setTabOrder(addressButton_, portDefault_);
    setTabOrder(portDefault_, accountDefault_);
    setTabOrder(accountDefault_, passwordButton_);
    setTabOrder(passwordButton_, actionButton_);
    setTabOrder(actionButton_, cancelButton_);

    connect(actionButton_, &QPushButton::clicked, this, [this] { Guarded([this] { act(); }); });
    connect(accountDefault_, &QPushButton::clicked, this, [this] { accountEdit_->setText(DefaultAccount); });
    connect(portDefault_, &QPushButton::clicked, this, [this] { portEdit_->setValue(DefaultPort); });
    connect(passwordButton_, &QPushButton::clicked, this, [this] { Guarded([this] { passwordButtonClicked(); }); });
    connect(addressButton_, &QPushButton::clicked, this, [this] { Guarded([this] { addressButtonClicked(); }); });
    connect(cancelButton_, &QPushButton::clicked, this, &QDialog::close);
    // "显示" shows the password only while it is held down.
    show->OnMouseDown = [this] {
        // Only in add mode: in change mode the same button is "清空" and in delete mode it is
        // hidden, so holding it must not change its caption.
        if (mode_ != Mode::Add)
            return;
        passwordButton_->setText(QStringLiteral("隐藏"));
        passwordEdit_->SetPasswordChar(QChar());
    };
    show->OnMouseUp = [this] {
        if (mode_ != Mode::Add)
            return;
        passwordButton_->setText(QStringLiteral("显示"));
        // Re-masks with '*'; the clicked handler, which ran inside the release just before this,
        // had unmasked the field.
        passwordEdit_->SetPasswordChar(u'*');
    };
    // Both fields go through eventFilter, so disallowed typed characters never reach their text.
    hostNameEdit_->installEventFilter(this);
    addressEdit_->installEventFilter(this);
}

void ServerEditorDialog::Open(Mode mode, const QString& groupOnShow, const std::optional<ServerRecord>& server,
                              qint64 now)
{
    mode_ = mode;
    groupOnShow_ = groupOnShow;
    // Add mode never keeps a record, even when one is passed, so prepare always blanks the form
    // for it.
    server_ = mode == Mode::Add ? std::nullopt : server;
    // The caller's clock in seconds since the epoch; default expiries are counted from it, not
    // from a clock read here.
    now_ = now;
    exec();
}

void ServerEditorDialog::showEvent(QShowEvent* event)
{
    // prepare runs on every showing, so each exec starts from the current group list and the
    // record given to Open.
    Guarded([this] { prepare(); });
    if (parentWidget())
        CentreOnOwner(*this, *parentWidget());
    QDialog::showEvent(event);
}

bool ServerEditorDialog::eventFilter(QObject* watched, QEvent* event)
{
    // Typed characters that never belong in a host name or an address are dropped at the key.
    if (event->type() == QEvent::KeyPress && (watched == hostNameEdit_ || watched == addressEdit_)) {
        const QString typed = static_cast<QKeyEvent*>(event)->text();
        // Keys that edit (Backspace, Delete, Tab, Enter) bring control characters and are let through.
        const bool printable = typed.size() == 1 && typed.front().unicode() >= 0x20 && typed.front().unicode() != 0x7F;
        // The host name uses a whitelist (IsHostNameCharacter), the address a blacklist
        // (AddressKeyFilter); returning true swallows the key. A paste shortcut yields a control
        // character and passes, so pasted text is cleaned again by withoutBlanks and takeAddress.
        if (printable &&
            (watched == hostNameEdit_ ? !IsHostNameCharacter(typed.front()) : AddressKeyFilter.contains(typed.front())))
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

void ServerEditorDialog::prepare()
{
    // Refilled every showing, so groups added or renamed since the last one appear.
    groupChoice_->clear();
    for (const GroupRecord& group : servers_.groups())
        groupChoice_->addItem(group.GroupName);
    // The first group is the fallback whenever selectGroup finds no entry that SameText matches.
    if (groupChoice_->count() > 0)
        groupChoice_->setCurrentIndex(0);
    const auto selectGroup = [this](const QString& name) {
        for (int i = 0; i < groupChoice_->count(); ++i) {
            if (SameText(groupChoice_->itemText(i), name)) {
                groupChoice_->setCurrentIndex(i);
                return;
            }
        }
    };
    // Cleared before every fill, so a decoy from an earlier record never reaches add mode, where
    // passwordKept must stay false.
    keptPassword_.clear();
    // Delete mode moves the default to "取消", so every showing first gives it back to the action
    // button.
    actionButton_->setDefault(true);
    cancelButton_->setDefault(false);
    // A change or delete opened without a record also lands here and behaves as add.
    if (mode_ == Mode::Add || !server_) {
        addressButton_->setText(QStringLiteral("粘贴"));
        addressButton_->show();
        actionButton_->setText(QStringLiteral("添加"));
        setWindowTitle(QStringLiteral("添加信息"));
        passwordButton_->setText(QStringLiteral("显示"));
        passwordButton_->show();
        // A new server starts blank: nothing of the server last shown is carried into it.
        selectGroup(groupOnShow_);
        clearForNextServer();
        return;
    }
    // Change and delete show the server as it is stored. A port or expiry that is no whole number
    // (only outside edits make one) shows as the default, so that the server can be mended, or deleted.
    const ServerRecord& server = *server_;
    hostNameEdit_->setText(server.HostName);
    addressEdit_->setText(server.Address);
    portEdit_->setValue(server.PortNumber.value_or(DefaultPort));
    accountEdit_->setText(server.Account);
    // An expiry that cannot be read shows a new server's default: a month from today, by the
    // window's clock.
    const QDate today = QDateTime::fromSecsSinceEpoch(now_).toLocalTime().date();
    // For example, with today 31 January, QDate::addMonths gives the last day of February, at
    // 23:59:59.
    endDateEdit_->setDateTime(server.Expiry ? QDateTime::fromSecsSinceEpoch(*server.Expiry).toLocalTime()
                                            : QDateTime(today.addMonths(1), QTime(23, 59, 59)));
    remarkEdit_->setPlainText(server.Remark);
    selectGroup(server.GroupName);
    // The stored password is not shown; the field holds a stand-in as long as it is left alone.
    bool stored = true;
    try {
        // Read only to learn whether a password is stored; the copy is overwritten with NULs right
        // after.
        QString password = servers_.password(server.ID);
        stored = !password.isEmpty();
        password.fill(u'\0');
    } catch (const std::exception&) {
        stored = true;  // there is something stored, only it cannot be read
    }
    // An empty keptPassword_ leaves the field empty, and then any text typed counts as a new
    // password.
    keptPassword_ = stored ? decoy() : QString();
    passwordEdit_->SetText(keptPassword_);
    if (mode_ == Mode::Change) {
        addressButton_->setText(QStringLiteral("复制"));
        addressButton_->show();
        actionButton_->setText(QStringLiteral("修改"));
        passwordButton_->setText(QStringLiteral("清空"));
        passwordButton_->show();
        setWindowTitle(QStringLiteral("修改信息"));
        // Collects each stored value that was replaced by a default, so one message names the
        // port, the expiry or both, joined by "、".
        QStringList parts;
        if (!server.PortNumber)
            parts << QStringLiteral("端口“%1”").arg(server.Port);
        if (!server.Expiry)
            parts << QStringLiteral("到期时间“%1”").arg(server.EndDate);
        if (!parts.isEmpty())
            ShowMessage(QStringLiteral("这台服务器记录里的%1无法识别，编辑框里已换成默认值。\n请检查后点“修改”保存。")
                            .arg(parts.join(QStringLiteral("、"))));
        return;
    }
    // Delete mode: no address button, no password button, and the fields only show what will go.
    addressButton_->setText(QStringLiteral("粘贴"));
    addressButton_->hide();
    actionButton_->setText(QStringLiteral("删除"));
    passwordButton_->setText(QStringLiteral("显示"));
    passwordButton_->hide();
    setWindowTitle(QStringLiteral("删除信息"));
    // A deletion cannot be undone: Enter is "取消" here, as in every such question.
    cancelButton_->setDefault(true);
    cancelButton_->setFocus();
}

// Used when add mode is shown and after each successful add. The group choice is left alone, so
// several servers can be added to one group in a row. The account is emptied, not set to
// DefaultAccount.
void ServerEditorDialog::clearForNextServer()
{
    hostNameEdit_->clear();
    addressEdit_->clear();
    portEdit_->setValue(DefaultPort);
    accountEdit_->clear();
    passwordEdit_->clear();
    remarkEdit_->clear();
    // A month from today's date, to the end of that day.
    const QDate today = QDateTime::fromSecsSinceEpoch(now_).toLocalTime().date();
    endDateEdit_->setDateTime(QDateTime(today.addMonths(1), QTime(23, 59, 59)));
    hostNameEdit_->setFocus();
}

// On any refusal the whole original text goes back into the field, the notice shows, focus returns
// to the address, and false is returned.
bool ServerEditorDialog::takeAddress()
{
    const QString text = withoutBlanks(addressEdit_->text());
    std::optional<int> port;
    const QString address = SplitHostPort(text, port);
    addressEdit_->setText(address);
    // A port outside the spin box range, such as "host:70000", is refused before the address
    // itself is tested.
    if (port && (*port < portEdit_->minimum() || *port > portEdit_->maximum())) {
        addressEdit_->setText(text);
        ShowMessage(PortNotice);
        addressEdit_->setFocus();
        return false;
    }
    // Something after the colon that is no port makes the whole text no address.
    const bool strayTail = !port && address.size() + 1 < text.size();
    if (strayTail || !IsServerAddress(address)) {
        addressEdit_->setText(text);
        ShowMessage(AddressNotice);
        addressEdit_->setFocus();
        return false;
    }
    addressEdit_->setText(BracketedAddress(address));  // stored as the import stores it
    // A port written in the address text overrides the port field.
    if (port)
        portEdit_->setValue(*port);
    return true;
}

void ServerEditorDialog::act()
{
    // The host name is cleaned in every mode, delete included, before the mode's handler runs.
    hostNameEdit_->setText(CleanHostName(hostNameEdit_->text()));
    switch (mode_) {
    case Mode::Add:
        add();
        break;
    case Mode::Change:
        change();
        break;
    case Mode::Delete:
        remove();
        break;
    }
}

// Blanks first, then lengths, then takeAddress, the only step that rewrites a field; record() is
// read only after all of them pass.
bool ServerEditorDialog::validate()
{
    struct Check
    {
        QString text;
        QString notice;
        QWidget* focus;
    };
    // In change and delete a blank group gets no focus, only the notice. In change mode a stored
    // password leaves the decoy in the field, so this check passes; with none stored, a password
    // must be typed.
    const Check checks[] = {
        {groupChoice_->currentText(), QStringLiteral("分组名不可为空"), mode_ == Mode::Add ? groupChoice_ : nullptr},
        {hostNameEdit_->text(), QStringLiteral("主机名称不可为空"), hostNameEdit_},
        {addressEdit_->text(), QStringLiteral("IP地址不可为空"), addressEdit_},
        {accountEdit_->text(), QStringLiteral("登录账号不可为空"), accountEdit_},
        {passwordEdit_->Text(), QStringLiteral("登录密码不可为空"), passwordEdit_},
    };
    for (const Check& check : checks) {
        if (IsBlankText(check.text)) {
            ShowMessage(check.notice);
            if (check.focus)
                check.focus->setFocus();
            return false;
        }
    }
    return withinLimits() && takeAddress();
}

// True only when a password was stored at prepare time and the field still holds exactly the
// decoy; clearing it or any edit makes it false.
bool ServerEditorDialog::passwordKept() const
{
    return !keptPassword_.isEmpty() && passwordEdit_->Text() == keptPassword_;
}

bool ServerEditorDialog::withinLimits()
{
    struct Limit
    {
        bool over;
        QString notice;
        QWidget* focus;
    };
    // The stand-in for the stored password means "keep it".
    const QString password = passwordKept() ? QString() : passwordEdit_->Text();
    const Limit limits[] = {
        {hostNameEdit_->text().size() > ServerFieldLimits::HostName,
         QStringLiteral("主机名称太长：最多 %1 个字符。").arg(ServerFieldLimits::HostName), hostNameEdit_},
        {accountEdit_->text().size() > ServerFieldLimits::Account,
         QStringLiteral("登录账号太长：最多 %1 个字符。").arg(ServerFieldLimits::Account), accountEdit_},
        {password.toUtf8().size() > RdpFile::MaxClientPasswordBytes,
         QStringLiteral("登录密码太长：远程桌面客户端最多接收 %1 字节（约 %2 个汉字）。")
             .arg(RdpFile::MaxClientPasswordBytes)
             .arg(RdpFile::MaxClientPasswordBytes / 3),
         passwordEdit_},
        {remarkEdit_->toPlainText().size() > ServerFieldLimits::Remark,
         QStringLiteral("备注太长：最多 %1 个字符。").arg(ServerFieldLimits::Remark), remarkEdit_},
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

ServerRecord ServerEditorDialog::record() const
{
    // Port and expiry go in as decimal text through SetPort and SetEndDate; the expiry is seconds
    // since the epoch from the local-time editor.
    ServerRecord server;
    server.HostName = hostNameEdit_->text();
    server.Address = addressEdit_->text();
    server.SetPort(QString::number(portEdit_->value()));
    server.Account = accountEdit_->text();
    server.GroupName = groupChoice_->currentText();
    server.Remark = remarkEdit_->toPlainText();
    server.SetEndDate(QString::number(endDateEdit_->dateTime().toSecsSinceEpoch()));
    return server;
}

void ServerEditorDialog::add()
{
    if (!validate())
        return;
    const ServerRecord server = record();
    try {
        // The same address, port and account twice in a group is most often the same server typed
        // again; a stored server without an account counts as the same.
        QList<ServerRecord> twins = servers_.serversAt(server.GroupName, server.Address, portEdit_->value());
        // Keeps a twin whose trimmed account is blank or equals the new one ignoring case; for
        // example, a stored "administrator " matches a new "Administrator".
        twins.removeIf([&](const ServerRecord& twin) {
            return !twin.Account.trimmed().isEmpty() &&
                   twin.Account.trimmed().compare(server.Account.trimmed(), Qt::CaseInsensitive) != 0;
        });
        if (!twins.isEmpty()) {
            const QString text = QStringLiteral("分组[%1]中已有服务器 %2（%3:%4），仍要添加吗？")
                                     .arg(server.GroupName, twins.front().HostName, server.Address, server.Port);
            // StyleDefaultButton2 makes cancel the default, so Enter does not add the duplicate;
            // anything but OK returns to the address.
            if (ShowConfirmation(text, QStringLiteral("温馨提示"),
                                 MessageService::StyleOkCancelQuestion | MessageService::StyleDefaultButton2) !=
                MessageService::IDOK) {
                addressEdit_->setFocus();
                return;
            }
        }
        // The password goes as typed; in add mode keptPassword_ is empty, so there is no decoy to
        // leave out.
        servers_.addServer({server, passwordEdit_->Text()});
    } catch (const std::exception& e) {
        qCWarning(lcUi) << "adding a server failed:" << e.what();
        ShowMessage(FailureText(QStringLiteral("添加失败！"), e));
        return;
    }
    ShowMessage(QStringLiteral("添加成功！"));
    clearForNextServer();  // ready for the next server, without the mouse
}

void ServerEditorDialog::change()
{
    if (!server_ || !validate())
        return;
    const ServerRecord server = record();
    ServerPatch patch;
    patch.ID = server_->ID;
    // The version read with the record goes with the patch; a ServiceError of kind Stale is then
    // handled by staleServer.
    patch.Version = server_->Version;
    patch.HostName = server.HostName;
    patch.Address = server.Address;
    patch.Port = portEdit_->value();
    patch.Account = server.Account;
    patch.EndDate = *server.Expiry;
    patch.Remark = server.Remark;
    patch.GroupName = server.GroupName;
    // The field still showing the stand-in means: keep the stored password.
    if (!passwordKept())
        patch.Password = passwordEdit_->Text();
    try {
        servers_.changeServer(patch);
    } catch (const ServiceError& e) {
        // Stale gets its own path with no log line: the form is refreshed instead of reporting a
        // failure.
        if (e.kind() == ServiceError::Stale) {
            staleServer(e.message());
            return;
        }
        qCWarning(lcUi) << "changing a server failed:" << e.what();
        ShowMessage(FailureText(QStringLiteral("修改失败！"), e));
        return;
    } catch (const std::exception& e) {
        qCWarning(lcUi) << "changing a server failed:" << e.what();
        ShowMessage(FailureText(QStringLiteral("修改失败！"), e));
        return;
    }
    // server_ takes the record as stored now, Version included, for the next "修改" in the same
    // showing.
    const QList<ServerRecord> stored = servers_.serversById({patch.ID});
    if (!stored.isEmpty())
        server_ = stored.front();
    ShowMessage(QStringLiteral("修改成功！"));
}

void ServerEditorDialog::staleServer(const QString& message)
{
    // Someone else changed the server since it was read: the form shows it as it is stored now, and
    // "修改" again stores what is then in the form over that.
    try {
        // If this read fails or finds nothing, server_ keeps the old record and prepare redraws
        // the form from it.
        const QList<ServerRecord> stored = servers_.serversById({server_->ID});
        if (!stored.isEmpty())
            server_ = stored.front();
    } catch (const std::exception& e) {
        qCWarning(lcUi) << "reading a server changed elsewhere failed:" << e.what();
    }
    // prepare resets the fields, the decoy and the captions, and may show its own notice about an
    // unreadable port or expiry before the message below.
    prepare();
    ShowMessage(message);
}

void ServerEditorDialog::remove()
{
    // A server to be deleted goes whatever its stored fields look like.
    if (!server_)
        return;
    try {
        // A server already gone is reported as a failure instead of deleting nothing.
        if (servers_.serversById({server_->ID}).isEmpty()) {
            ShowMessage(QStringLiteral("删除失败！"));
            return;
        }
        servers_.deleteServers({server_->ID});
    } catch (const std::exception& e) {
        qCWarning(lcUi) << "deleting a server failed:" << e.what();
        ShowMessage(FailureText(QStringLiteral("删除失败！"), e));
        return;
    }
    ShowMessage(QStringLiteral("删除成功！"));
    // Closing ends exec, and done then drops the record.
    close();
}

void ServerEditorDialog::passwordButtonClicked()
{
    // Add: unmasks the field, and the hold release masks it again. Change ("清空"): empties the
    // field, so passwordKept turns false and validate asks for a new password before "修改" goes
    // through.
    if (mode_ == Mode::Add)
        passwordEdit_->SetPasswordChar(QChar());
    else
        passwordEdit_->clear();
}

void ServerEditorDialog::addressButtonClicked()
{
    if (mode_ == Mode::Add) {
        const QString text = withoutBlanks(QGuiApplication::clipboard()->text());
        if (text.isEmpty())
            return;
        std::optional<int> port;
        const QString address = SplitHostPort(text, port);
        // Refuses without touching either field; an empty address with a port only sets the port.
        if (!address.isEmpty() && !IsServerAddress(address)) {
            // Not quoted: what was copied last may well be a password.
            ShowMessage(QStringLiteral("剪贴板中的内容不是服务器地址，没有粘贴。"));
            return;
        }
        if (!address.isEmpty())
            addressEdit_->setText(BracketedAddress(address));
        // A port that is no number, or none the field can hold, leaves the port as it was.
        if (port && *port >= portEdit_->minimum() && *port <= portEdit_->maximum())
            portEdit_->setValue(*port);
        return;
    }
    // Copy mode: a blank address leaves the clipboard untouched.
    if (IsBlankText(addressEdit_->text()))
        return;
    // Copies the address field and the port field's value, joined by JoinHostPort.
    QGuiApplication::clipboard()->setText(JoinHostPort(addressEdit_->text(), QString::number(portEdit_->value())));
    ShowMessage(QStringLiteral("成功复制主机IP信息！"));
}

// Runs for accept, reject and close alike, so no record is held between showings; Open sets it
// again.
void ServerEditorDialog::done(int result)
{
    // The dialog lets go of the server it showed.
    server_.reset();
    QDialog::done(result);
}
