#pragma once
#include <QDialog>

class DataFile;
class PasswordEdit;
class QPushButton;

// "密码设置": sets, changes or removes the startup password. Made once at start, so its fields keep
// what was typed until the program ends; a stored change ends the program (PasswordChanged).
class StartupPasswordDialog final : public QDialog
{
    Q_OBJECT
public:
    StartupPasswordDialog(DataFile& file, QWidget* parent);

signals:
    // The password was set, changed or removed: the program ends, to be started with it.
    void PasswordChanged();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void store();

    DataFile& file_;
    PasswordEdit* oldPassword_;
    PasswordEdit* newPassword_;
    PasswordEdit* repeated_;
    QPushButton* okButton_;
    QPushButton* cancelButton_;
};
