#pragma once
#include <QDialog>

class QLineEdit;
class QPushButton;
class MainWindow;

// "添加分组": adds a group under a name that no group has yet (letter case ignored). Stays open after
// each try and keeps the typed name between showings.
class AddGroupDialog final : public QDialog
{
    Q_OBJECT
public:
    explicit AddGroupDialog(MainWindow& form);

    QLineEdit* Edit1;
    QPushButton* Button2;  // "添加"

    void Button2Click();
    void ADD_Date();
    // Stores the group and lists it last in the group grid and the group list; false on any failure.
    bool ADDGroupData(const QString& Name);

protected:
    void showEvent(QShowEvent* event) override;

private:
    MainWindow& form_;
};
