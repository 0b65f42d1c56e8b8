#pragma once
#include <QDialog>

class QLineEdit;
class QPushButton;
class MainWindow;

// "修改分组": gives the current group a new name and carries it into the group's servers.
class RenameGroupDialog final : public QDialog
{
    Q_OBJECT
public:
    explicit RenameGroupDialog(MainWindow& form);

    QLineEdit* Edit1;
    QPushButton* Button2;  // "修改"

    void FormShow();
    void Button2Click();
    void Change_Date();
    // Renames the group with identifier ID to Name: false when servers already carry Name or the
    // rename could not be stored. Throws when the check for such servers itself fails.
    bool ChangeGroupData(const QString& Name, const QString& ID);
    // The name the group had when the dialog was shown.
    QString OldName() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    MainWindow& form_;
};
