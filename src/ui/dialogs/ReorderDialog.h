#pragma once
#include <QDialog>

class QLabel;
class QPushButton;
class ReportGrid;
class ServerListModel;
class ServerService;

// "顺序调整": the servers of the group on show in their present order; the user drags rows up and
// down, and saving numbers them 0, 1, 2, ... from the top. Every showing reads the list anew, so
// moves that were not saved are gone.
class ReorderDialog final : public QDialog
{
    Q_OBJECT
public:
    ReorderDialog(ServerService& servers, QWidget* parent);

    // Shows the servers of the group.
    void Open(const QString& groupName);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void save();

    ServerService& servers_;
    QString group_;
    ServerListModel* model_;
    ReportGrid* list_;
    QLabel* hint_;
    QPushButton* saveButton_;
    QPushButton* cancelButton_;
};
