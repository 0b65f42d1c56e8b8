#include "ui/dialogs/ReorderDialog.h"

#include "ui/Application.h"
#include "ui/dialogs/DialogPlacement.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/dialogs/MessageBoxes.h"
#include "ui/widgets/ReportGrid.h"
#include "core/datamodule/DataModule.h"

#include <QHeaderView>
#include <QLabel>
#include <QPushButton>

namespace {
GridColumn column(const char16_t* name, const char16_t* caption, bool visible, int width)
{
    return {QString::fromUtf16(name), QString::fromUtf16(caption), visible, width, true, false};
}
}  // namespace

GridModel::Row OrderRow(const ServerOrderRecord& server)
{
    GridModel::Row row;
    row.Cells.resize(col(OrderColumn::Count));
    row.Cells[col(OrderColumn::Id)] = server.ID;
    row.Cells[col(OrderColumn::HostName)] = server.HostName;
    row.Cells[col(OrderColumn::Ip)] = server.IP;
    row.Cells[col(OrderColumn::Port)] = server.Port;
    row.Cells[col(OrderColumn::Account)] = server.Account;
    row.Cells[col(OrderColumn::SortId)] = server.SortID;
    return row;
}

ReorderDialog::ReorderDialog(MainWindow& form)
    : QDialog(&form, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                         Qt::MSWindowsFixedSizeDialogHint),
      form_(form)
{
    setObjectName(QStringLiteral("Form7"));
    setWindowTitle(QStringLiteral("顺序调整"));
    setModal(true);
    setFixedSize(534, 366);
    setFont(Application::FormFont());  // the same face as every other window

    const QList<GridColumn> columns = {column(u"D1", u"编号", false, 40),   column(u"D2", u"主机名", true, 120),
                                       column(u"D3", u"IP地址", true, 120), column(u"D4", u"端口", true, 70),
                                       column(u"D5", u"账号", true, 180),   column(u"D6", u"密码", false, -1),
                                       column(u"D7", u"排序ID", false, -1)};
    Q_ASSERT(columns.size() == col(OrderColumn::Count));
    NextGrid1 = new ReportGrid(columns, this);
    NextGrid1->setObjectName(QStringLiteral("NextGrid1"));
    NextGrid1->setGeometry(0, 0, 529, 329);
    NextGrid1->setSortingEnabled(false);
    NextGrid1->horizontalHeader()->setSectionsClickable(false);
    NextGrid1->SetRowMoving(true);

    Label1 = new QLabel(QStringLiteral("选中需要调整的某一行数据上下拉动，保存即可修改成功"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->adjustSize();
    Label1->move(8, 343);
    QPalette blue = Label1->palette();
    blue.setColor(QPalette::WindowText, Qt::blue);
    Label1->setPalette(blue);

    Button1 = new QPushButton(QStringLiteral("保存"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(382, 335, 51, 25);
    Button2 = new QPushButton(QStringLiteral("取消"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    Button2->setGeometry(478, 335, 51, 25);
    for (QPushButton* button : {Button1, Button2})
        button->setAutoDefault(false);
    connect(Button1, &QPushButton::clicked, this, [this] { Guarded([this] { Button1Click(); }); });
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
}

void ReorderDialog::showEvent(QShowEvent* event)
{
    Guarded([this] { FormShow(); });
    CentreOnOwner(*this, form_);
    QDialog::showEvent(event);
}

void ReorderDialog::FormShow()
{
    AscData();
}

void ReorderDialog::AscData()
{
    GridModel* grid = NextGrid1->Model();
    grid->ClearRows();
    const QList<ServerOrderRecord> servers = form_.DataModule2->UniConnection1.ReadServerOrder(form_.NextGrid1->Hint);
    QList<GridModel::Row> rows;
    rows.reserve(servers.size());
    for (const ServerOrderRecord& server : servers)
        rows.append(OrderRow(server));
    grid->SetRows(std::move(rows));
}

void ReorderDialog::Button1Click()
{
    GridModel* grid = NextGrid1->Model();
    if (grid->RowCount() == 0) {
        ShowMessage(QStringLiteral("当前无数据可更新！"));
        close();
        return;
    }
    QStringList ids;
    for (int i = 0; i < grid->RowCount(); ++i)
        ids << grid->Cell(col(OrderColumn::Id), i);
    // All positions or none: a failure part-way must not leave the group half renumbered.
    int failedAt = 0;
    try {
        form_.DataModule2->UniConnection1.WriteServerOrder(ids, failedAt);
    } catch (const std::exception& e) {
        qCWarning(lcUi) << Q_FUNC_INFO << "failed:" << e.what();
        // Every row was written and the whole could not be kept: no one server is to blame.
        const QString host =
            failedAt < grid->RowCount() ? grid->Cell(col(OrderColumn::HostName), failedAt) + u' ' : QString();
        ShowMessage(host + QStringLiteral("更新顺序错误！"));
        return;
    }
    for (int i = 0; i < grid->RowCount(); ++i)
        grid->SetCell(col(OrderColumn::SortId), i, QString::number(i));
    form_.DataModule2->GetGroupData(form_.NextGrid1->Hint, 0);
    ShowMessage(QStringLiteral("更新排序完成！"));
}

void ReorderDialog::Button2Click()
{
    close();
}
