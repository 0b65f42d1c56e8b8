#pragma once
#include <QDialog>

class QLabel;
class QPushButton;
class MainWindow;
class PasswordEdit;

// "密码设置": sets, changes or removes the startup password. Made once at start, so its fields keep
// what was typed until the program ends; a stored change ends the program.
class StartupPasswordDialog final : public QDialog
{
    Q_OBJECT
public:
    explicit StartupPasswordDialog(MainWindow& form);

    PasswordEdit* Edit1;  // the old password
    PasswordEdit* Edit2;  // the new one
    PasswordEdit* Edit3;  // the new one again
    QLabel* Label4;          // the red warning
    QPushButton* Button1;    // "确定"
    QPushButton* Button2;    // "取消"

    void Button1Click();
    void Button2Click();

protected:
    void showEvent(QShowEvent* event) override;

private:
    MainWindow& form_;
};
