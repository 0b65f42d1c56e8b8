#pragma once
#include <QDialog>
#include <QString>

class PgServerService;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

// "成员": who is in a group of the team's list and who is in the team, each with the fingerprint of
// their public key, for the team's administrators. "添加成员" seals the group's key for a member once
// the fingerprint that member told the administrator matches the key the database holds (so a key
// swapped in the database is caught before a grant); "移除成员" replaces the group's key and then
// lists the servers whose passwords that member could read, to be changed on the servers. Made anew
// for each use.
class TeamMembersDialog final : public QDialog
{
    Q_OBJECT
public:
    TeamMembersDialog(PgServerService& team, const QString& groupName, QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Reads the group's and the team's members anew.
    void showMembers();
    void addMember();
    void removeMember();

    PgServerService& team_;
    QString group_;
    QLabel* groupLabel_;
    QTableWidget* groupMembers_;
    QTableWidget* teamMembers_;
    QComboBox* roleChoice_;
    QLineEdit* fingerprintEdit_;
    QPushButton* addButton_;
    QPushButton* removeButton_;
    QPushButton* closeButton_;
};
