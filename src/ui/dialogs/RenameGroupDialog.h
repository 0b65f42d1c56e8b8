#pragma once
#include "core/servers/ServerRecord.h"

#include <QDialog>

#include <functional>

class QLineEdit;
class QPushButton;
class ServerService;

// "修改分组": gives the group on show a new name and carries it into the group's servers.
class RenameGroupDialog final : public QDialog
{
    Q_OBJECT
public:
    RenameGroupDialog(ServerService& servers, QWidget* parent);

    // Shows the dialog for the group; markedGroup names the identifier of the group marked in the
    // group list when the rename is asked for, which must still be this one.
    void Open(const GroupRecord& group, std::function<QString()> markedGroup);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rename();

    ServerService& servers_;
    GroupRecord group_;
    std::function<QString()> markedGroup_;
    QLineEdit* nameEdit_;
    QPushButton* renameButton_;
};
