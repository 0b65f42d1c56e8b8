#pragma once
#include <QDialog>

class QLineEdit;
class QPushButton;
class ServerService;

// "添加分组": adds a group under a name that no group has yet (letter case ignored). Stays open after
// each try and keeps the typed name between showings.
class AddGroupDialog final : public QDialog
{
    Q_OBJECT
public:
    AddGroupDialog(ServerService& servers, QWidget* parent);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void addGroup();

    ServerService& servers_;
    QLineEdit* nameEdit_;
    QPushButton* addButton_;
};
