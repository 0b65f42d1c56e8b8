/*
 * Lists the servers of one group in a grid whose rows the user drags up and down, and stores that
 * order through ServerService. Open keeps the group name and runs the dialog modally. showEvent
 * reloads the model from the service on every showing. save reads the model back in its current
 * row order and sends all IDs, top to bottom, to reorder in one call.
 */
#include "ui/dialogs/ReorderDialog.h"

#include "core/servers/ServerService.h"
#include "ui/Application.h"
#include "ui/dialogs/DialogPlacement.h"
#include "ui/dialogs/MessageBoxes.h"
#include "ui/models/ServerListModel.h"
#include "ui/widgets/ReportGrid.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

ReorderDialog::ReorderDialog(ServerService& servers, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      servers_(servers), model_(new ServerListModel(this))
{
    setObjectName(QStringLiteral("reorderDialog"));
    setWindowTitle(QStringLiteral("顺序调整"));
    setModal(true);
    setFixedSize(534, 366);
    setFont(Application::FormFont());  // the same face as every other window

    model_->SetCaption(ServerColumn::HostName, QStringLiteral("主机名"));
    model_->SetCaption(ServerColumn::Account, QStringLiteral("账号"));
    list_ = new ReportGrid(this);
    list_->setObjectName(QStringLiteral("orderList"));
    list_->setModel(model_);
    list_->SetColumns({120, 120, 70, 180},
                      {col(ServerColumn::EndDate), col(ServerColumn::Status), col(ServerColumn::Group)});
    list_->setIconSize(QSize(0, 0));
    list_->setSortingEnabled(false);
    list_->horizontalHeader()->setSectionsClickable(false);
    list_->SetRowMoving(true);
    // A drop moves the row inside the model itself and selects it at its new place, so save reads
    // the order exactly as dragged.
    connect(list_, &ReportGrid::RowDropped, this, [this](int from, int to) {
        model_->MoveRow(from, to);
        list_->SetSelectedRow(to);
    });

    hint_ = new QLabel(QStringLiteral("选中需要调整的某一行数据上下拉动，保存即可修改成功"), this);
    hint_->setObjectName(QStringLiteral("hint"));
    QPalette blue = hint_->palette();
    blue.setColor(QPalette::WindowText, Qt::blue);
    hint_->setPalette(blue);
    saveButton_ = new QPushButton(QStringLiteral("保存"), this);
    saveButton_->setObjectName(QStringLiteral("saveButton"));
    cancelButton_ = new QPushButton(QStringLiteral("取消"), this);
    cancelButton_->setObjectName(QStringLiteral("cancelButton"));
    for (QPushButton* button : {saveButton_, cancelButton_}) {
        button->setFixedSize(51, 25);
        button->setAutoDefault(false);
    }

    auto* bottom = new QHBoxLayout;
    bottom->setContentsMargins(8, 0, 0, 0);
    bottom->setSpacing(0);
    hint_->setFixedHeight(18);
    bottom->addWidget(hint_, 0, Qt::AlignBottom);
    bottom->addStretch();
    bottom->addWidget(saveButton_);
    bottom->addSpacing(45);
    bottom->addWidget(cancelButton_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 5, 6);
    layout->setSpacing(6);
    layout->addWidget(list_, 1);
    layout->addLayout(bottom);

    connect(saveButton_, &QPushButton::clicked, this, [this] { Guarded([this] { save(); }); });
    connect(cancelButton_, &QPushButton::clicked, this, &QDialog::close);
}

void ReorderDialog::Open(const QString& groupName)
{
    group_ = groupName;
    exec();
}

void ReorderDialog::showEvent(QShowEvent* event)
{
    Guarded([this] {
        // Emptying first means that if the read on the next line throws, the grid shows no rows
        // instead of those from an earlier showing.
        model_->SetServers({});
        model_->SetServers(servers_.servers(group_).Rows);
    });
    if (parentWidget())
        CentreOnOwner(*this, *parentWidget());
    QDialog::showEvent(event);
}

void ReorderDialog::save()
{
    // With no rows nothing is sent, and the dialog closes after the notice.
    if (model_->ServerCount() == 0) {
        ShowMessage(QStringLiteral("当前无数据可更新！"));
        close();
        return;
    }
    // IDs are collected in model row order, so the first ID gets the first position.
    QStringList ids;
    for (const ServerRecord& server : model_->Servers())
        ids << server.ID;
    // All positions or none: a failure part-way must not leave the group half renumbered.
    try {
        servers_.reorder(group_, ids);
    } catch (const ServiceError& e) {
        qCWarning(lcUi) << "storing the order failed:" << e.what();
        // When the whole could not be kept, no one server is to blame.
        const QString host = e.index() >= 0 ? model_->Server(e.index()).HostName + u' ' : QString();
        ShowMessage(host + QStringLiteral("更新顺序错误！"));
        return;
    }
    // After a successful save the dialog stays open on the same rows.
    ShowMessage(QStringLiteral("更新排序完成！"));
}
