#pragma once
#include <QDialog>
#include <QStringList>

#include <functional>

class QCheckBox;
class QPushButton;
class QRadioButton;
class ServerService;

// "导出服务器": the group on show or every group as a CSV file. Passwords stay out unless "包含密码"
// is ticked and its warning confirmed; the file is made readable by its owner only.
class ExportDialog final : public QDialog
{
    Q_OBJECT
public:
    ExportDialog(ServerService& servers, const QString& groupOnShow, QString dataPath, QWidget* parent);

    // The save dialog behind "导出…", given a suggested name; empty when cancelled. Tests put
    // their own in its place.
    std::function<QString(const QString& suggested)> AskFileName;

private:
    void exportClicked();

    QRadioButton* groupOnlyButton_;  // "当前分组：…"
    QRadioButton* allGroupsButton_;  // "全部分组"
    QCheckBox* passwordsBox_;        // "包含密码"
    QPushButton* exportButton_;      // "导出…"
    QPushButton* cancelButton_;      // "取消"
    ServerService& servers_;
    QString groupOnShow_;
    QString dataPath_;
};
