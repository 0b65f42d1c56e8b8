#pragma once
#include "core/data/ClientDataFile.h"
#include "ui/widgets/GridModel.h"

#include <QDialog>

class QLabel;
class QPushButton;
class MainWindow;
class ReportGrid;

// The columns of the reorder grid.
enum class OrderColumn
{
    Id,        // D1 "编号", hidden
    HostName,  // D2 "主机名"
    Ip,        // D3 "IP地址"
    Port,      // D4 "端口"
    Account,   // D5 "账号"
    Password,  // D6, hidden, never filled
    SortId,    // D7, hidden: the position as stored, then as saved
    Count
};
constexpr int col(OrderColumn column)
{
    return int(column);
}
// The one place a reorder row is made.
GridModel::Row OrderRow(const ServerOrderRecord& server);

// "顺序调整": the servers of the current group in their present order; the user drags rows up and
// down, and saving numbers them 0, 1, 2, ... from the top. Made once at start; every showing
// reloads the list, so moves that were not saved are gone.
class ReorderDialog final : public QDialog
{
    Q_OBJECT
public:
    explicit ReorderDialog(MainWindow& form);

    ReportGrid* NextGrid1;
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
    MainWindow& form_;
};
