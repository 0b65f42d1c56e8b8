#pragma once
#include <QDialog>

class QLabel;
class QPushButton;
class TForm1;
class TNextGrid;

// "顺序调整": the servers of the current group in their present order; the user drags rows up and
// down, and saving numbers them 0, 1, 2, ... from the top. Made once at start; every showing
// reloads the list, so moves that were not saved are gone.
class TForm7 final : public QDialog
{
    Q_OBJECT
public:
    explicit TForm7(TForm1& form);

    TNextGrid* NextGrid1;
    QLabel* Label1;
    QPushButton* Button1;  // "保存"
    QPushButton* Button2;  // "取消"

    void FormShow();
    void AscData();
    void Button1Click();
    void Button2Click();

protected:
    void showEvent(QShowEvent* event) override;

private:
    TForm1& form_;
};
