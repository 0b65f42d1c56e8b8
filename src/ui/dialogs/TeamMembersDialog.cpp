/*
 * Shows who belongs to one group of the team's list and who belongs to the whole team, and lets
 * the user grant the group to a member or revoke it, all through PgServerService. showMembers()
 * reloads both tables and refills the member choice with team members not yet in the group; it
 * runs once in the constructor and again after each successful grant or revoke. Choosing a row in
 * the team table puts that role in the member choice. addMember() requires a role and a
 * fingerprint before calling grant; removeMember() acts on the row chosen in the group table, asks
 * for confirmation, calls revoke and lists any servers whose passwords the removed member knew.
 */
#include "ui/dialogs/TeamMembersDialog.h"

#include "core/servers/PgServerService.h"
#include "ui/Application.h"
#include "ui/dialogs/DialogPlacement.h"
#include "ui/dialogs/MessageBoxes.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// A read-only table of three columns (role, fingerprint, administrator mark) in which only one
// whole row can be selected; the fingerprint column takes the spare width.
QTableWidget* memberTable(const QString& name, QWidget* parent)
{
    auto* table = new QTableWidget(0, 3, parent);
    table->setObjectName(name);
    table->setHorizontalHeaderLabels({QStringLiteral("成员（数据库角色）"), QStringLiteral("公钥指纹"), QString()});
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    table->horizontalHeader()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    return table;
}

void fill(QTableWidget* table, const QList<TeamMember>& members)
{
    // Setting the count to 0 first drops every old row, so no cell from an earlier fill survives
    // the resize.
    table->setRowCount(0);
    table->setRowCount(int(members.size()));
    for (int row = 0; row < members.size(); ++row) {
        const TeamMember& member = members[row];
        table->setItem(row, 0, new QTableWidgetItem(member.Role));
        table->setItem(
            row, 1,
            new QTableWidgetItem(member.Fingerprint.isEmpty() ? QStringLiteral("（还没有加入）") : member.Fingerprint));
        // The third column holds text only for administrators; for everyone else it is an empty
        // item.
        table->setItem(row, 2, new QTableWidgetItem(member.Administrator ? QStringLiteral("管理员") : QString()));
    }
}

}  // namespace

TeamMembersDialog::TeamMembersDialog(PgServerService& team, const QString& groupName, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      team_(team), group_(groupName), groupLabel_(new QLabel(this)),
      groupMembers_(memberTable(QStringLiteral("groupMembers"), this)),
      teamMembers_(memberTable(QStringLiteral("teamMembers"), this)), roleChoice_(new QComboBox(this)),
      fingerprintEdit_(new QLineEdit(this)), addButton_(new QPushButton(QStringLiteral("添加成员"), this)),
      removeButton_(new QPushButton(QStringLiteral("移除成员"), this)),
      closeButton_(new QPushButton(QStringLiteral("关闭"), this))
{
    setObjectName(QStringLiteral("teamMembersDialog"));
    setWindowTitle(QStringLiteral("成员"));
    setModal(true);
    setFont(Application::FormFont());

    groupLabel_->setObjectName(QStringLiteral("groupLabel"));
    groupLabel_->setText(QStringLiteral("分组“%1”的成员：").arg(group_));
    roleChoice_->setObjectName(QStringLiteral("roleChoice"));
    // Editable, so a role missing from the list can still be typed.
    roleChoice_->setEditable(true);
    fingerprintEdit_->setObjectName(QStringLiteral("fingerprintEdit"));
    fingerprintEdit_->setPlaceholderText(QStringLiteral("成员告诉你的公钥指纹，例如 3f2a 91c0 …"));
    addButton_->setObjectName(QStringLiteral("addMemberButton"));
    removeButton_->setObjectName(QStringLiteral("removeMemberButton"));
    closeButton_->setObjectName(QStringLiteral("closeButton"));
    auto* hint = new QLabel(QStringLiteral("添加前请当面或打电话与这个成员核对公钥指纹：指纹不符时不会授权。"), this);
    hint->setWordWrap(true);

    auto* adding = new QFormLayout;
    adding->addRow(QStringLiteral("成员："), roleChoice_);
    adding->addRow(QStringLiteral("公钥指纹："), fingerprintEdit_);
    auto* groupButtons = new QHBoxLayout;
    groupButtons->addStretch(1);
    groupButtons->addWidget(addButton_);
    groupButtons->addWidget(removeButton_);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(closeButton_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(groupLabel_);
    layout->addWidget(groupMembers_, 1);
    layout->addWidget(new QLabel(QStringLiteral("团队的全部成员："), this));
    layout->addWidget(teamMembers_, 1);
    layout->addWidget(hint);
    layout->addLayout(adding);
    layout->addLayout(groupButtons);
    layout->addLayout(bottom);
    setMinimumSize(560, 460);

    connect(addButton_, &QPushButton::clicked, this, [this] { Guarded([this] { addMember(); }); });
    connect(removeButton_, &QPushButton::clicked, this, [this] { Guarded([this] { removeMember(); }); });
    connect(closeButton_, &QPushButton::clicked, this, &QDialog::accept);
    // A member of the team chosen in its list is the one to add.
    connect(teamMembers_, &QTableWidget::itemSelectionChanged, this, [this] {
        // currentRow() is −1 when nothing is selected, and the item check avoids using a missing
        // cell.
        const int row = teamMembers_->currentRow();
        if (row >= 0 && teamMembers_->item(row, 0))
            roleChoice_->setCurrentText(teamMembers_->item(row, 0)->text());
    });
    // The lists are loaded here, before the dialog is first shown.
    Guarded([this] { showMembers(); });
}

void TeamMembersDialog::showEvent(QShowEvent* event)
{
    if (parentWidget())
        CentreOnOwner(*this, *parentWidget());
    QDialog::showEvent(event);
}

void TeamMembersDialog::showMembers()
{
    QList<TeamMember> inGroup;
    QList<TeamMember> inTeam;
    // If the team's list fails after the group's list was read, the group table still fills while
    // the team table and the choice stay empty; on any failure the message is shown and the tables
    // are refilled anyway.
    try {
        inGroup = team_.members(group_);
        inTeam = team_.members();
    } catch (const ServiceError& e) {
        ShowMessage(e.message());
    }
    fill(groupMembers_, inGroup);
    fill(teamMembers_, inTeam);
    // Those who may still be added: members of the team who are not in the group.
    const QString typed = roleChoice_->currentText();
    roleChoice_->clear();
    for (const TeamMember& member : inTeam) {
        const bool in =
            std::any_of(inGroup.cbegin(), inGroup.cend(), [&](const TeamMember& m) { return m.Role == member.Role; });
        if (!in)
            roleChoice_->addItem(member.Role);
    }
    roleChoice_->setCurrentText(roleChoice_->findText(typed) >= 0 ? typed : QString());
}

void TeamMembersDialog::addMember()
{
    const QString role = roleChoice_->currentText().trimmed();
    const QString fingerprint = fingerprintEdit_->text().trimmed();
    if (role.isEmpty()) {
        ShowMessage(QStringLiteral("请选择要添加的成员"));
        roleChoice_->setFocus();
        return;
    }
    if (fingerprint.isEmpty()) {
        ShowMessage(QStringLiteral("请填写 %1 告诉你的公钥指纹（他在“团队数据库…”里或用 lanzhou --team-join 看到的），"
                                   "核对一致才会授权")
                        .arg(role));
        fingerprintEdit_->setFocus();
        return;
    }
    try {
        // On failure the fingerprint is left in its field so it can be corrected.
        team_.grant(role, group_, fingerprint);
    } catch (const ServiceError& e) {
        ShowMessage(e.message());
        return;
    }
    // Cleared only after a successful grant, so the same fingerprint is not reused for the next
    // member by mistake.
    fingerprintEdit_->clear();
    ShowMessage(QStringLiteral("已把分组“%1”授权给 %2（公钥指纹已核对）").arg(group_, role));
    showMembers();
}

void TeamMembersDialog::removeMember()
{
    // Removal uses the selection in the group table, not the member choice used for adding.
    const int row = groupMembers_->currentRow();
    if (row < 0 || !groupMembers_->item(row, 0)) {
        ShowMessage(QStringLiteral("请在分组的成员中选择要移除的成员"));
        return;
    }
    const QString role = groupMembers_->item(row, 0)->text();
    // Only IDOK goes on; any other answer returns with nothing changed.
    if (ShowConfirmation(
            QStringLiteral("把 %1 移出分组“%2”？\n分组密钥将会更换，分组里的密码将重新加密。").arg(role, group_),
            QStringLiteral("移除成员"),
            MessageService::StyleOkCancelWarning | MessageService::StyleDefaultButton2) != MessageService::IDOK)
        return;
    TeamRevocation revocation;
    try {
        revocation = team_.revoke(role, group_);
    } catch (const ServiceError& e) {
        ShowMessage(e.message());
        return;
    }
    // The message names the group given back in the revocation rather than group_.
    QString text = QStringLiteral("已把 %1 移出分组“%2”：分组密钥已更换，密码已重新加密。").arg(role, revocation.Group);
    // The server list is added only when there is at least one server, and its count comes from
    // KnownPasswords.
    if (!revocation.KnownPasswords.isEmpty()) {
        text += QStringLiteral("\n%1 知道下面 %2 台服务器的密码，请到服务器上修改这些密码：")
                    .arg(role)
                    .arg(revocation.KnownPasswords.size());
        for (const ServerRecord& server : revocation.KnownPasswords)
            text += u'\n' + ServerLabel(server);
    }
    ShowMessage(text);
    // Reloaded so the removed member leaves the group table and becomes a candidate to add again.
    showMembers();
}
