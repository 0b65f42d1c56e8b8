/*
 * Dialog that exports the servers of the group on show, or of every group, to a CSV file through
 * ExportServersToFile. With no group on show the group choice is disabled and all groups are
 * preselected. Pressing export asks for confirmation when passwords are included, then asks for a
 * file name through AskFileName, writes the file, reports the count and closes. Any failure is
 * shown, and the dialog stays open.
 */
#include "ui/dialogs/ExportDialog.h"

#include "core/data/DataFilePlace.h"
#include "core/transfer/ServerTransfer.h"
#include "ui/Application.h"
#include "ui/dialogs/MessageBoxes.h"

#include <QCheckBox>
#include <QDate>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

ExportDialog::ExportDialog(ServerService& servers, const QString& groupOnShow, QString dataPath, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      servers_(servers), groupOnShow_(groupOnShow), dataPath_(std::move(dataPath))
{
    setObjectName(QStringLiteral("exportDialog"));
    setWindowTitle(QStringLiteral("导出服务器"));
    setModal(true);
    setFont(Application::FormFont());

    const QString shown = groupOnShow_;
    groupOnlyButton_ = new QRadioButton(
        shown.isEmpty() ? QStringLiteral("当前分组（没有）") : QStringLiteral("当前分组：%1").arg(shown), this);
    groupOnlyButton_->setObjectName(QStringLiteral("groupOnlyButton"));
    allGroupsButton_ = new QRadioButton(QStringLiteral("全部分组"), this);
    allGroupsButton_->setObjectName(QStringLiteral("allGroupsButton"));
    // The group choice is usable only when a group is on show, and the checked default follows the
    // same test.
    groupOnlyButton_->setEnabled(!shown.isEmpty());
    (shown.isEmpty() ? allGroupsButton_ : groupOnlyButton_)->setChecked(true);
    passwordsBox_ = new QCheckBox(QStringLiteral("包含密码（明文）"), this);
    passwordsBox_->setObjectName(QStringLiteral("passwordsBox"));
    auto* note = new QLabel(QStringLiteral("导出为 CSV 文件（UTF-8），可以用表格软件打开，也可以再导入。"), this);
    note->setWordWrap(true);
    exportButton_ = new QPushButton(QStringLiteral("导出…"), this);
    exportButton_->setObjectName(QStringLiteral("exportButton"));
    exportButton_->setDefault(true);
    cancelButton_ = new QPushButton(QStringLiteral("取消"), this);
    cancelButton_->setObjectName(QStringLiteral("cancelButton"));

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(exportButton_);
    buttons->addWidget(cancelButton_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(groupOnlyButton_);
    layout->addWidget(allGroupsButton_);
    layout->addWidget(passwordsBox_);
    layout->addWidget(note);
    layout->addLayout(buttons);
    setFixedWidth(320);

    // exportClicked calls whatever is stored here, so replacing it after construction changes
    // where the name comes from.
    AskFileName = [this](const QString& suggested) {
        return QFileDialog::getSaveFileName(this, QStringLiteral("导出服务器"), suggested,
                                            QStringLiteral("CSV 文件 (*.csv)"));
    };
    connect(exportButton_, &QPushButton::clicked, this, [this] { Guarded([this] { exportClicked(); }); });
    connect(cancelButton_, &QPushButton::clicked, this, &QDialog::reject);
}

void ExportDialog::exportClicked()
{
    const bool withPasswords = passwordsBox_->isChecked();
    // Any answer but OK to the warning ends the export before a file name is asked for.
    if (withPasswords &&
        ShowConfirmation(QStringLiteral("导出的文件里将有明文密码，任何拿到这个文件的人都能登录这些服务器。\n"
                                        "请妥善保管，用完后删除。确定要包含密码吗？"),
                         QStringLiteral("警告"), MessageService::StyleOkCancelWarning) != MessageService::IDOK)
        return;
    // All groups are passed as an empty group name.
    const QString group = groupOnlyButton_->isChecked() ? groupOnShow_ : QString();
    // Suggested in the home folder, named with today's date as yyyyMMdd.
    const QString suggested =
        QDir::home().filePath(QStringLiteral("服务器导出-%1.csv").arg(QDate::currentDate().toString(u"yyyyMMdd")));
    const QString path = AskFileName(suggested);
    if (path.isEmpty())
        return;
    int count = 0;
    try {
        // The two refusal types carry their own message for the user; any other error is shown
        // together with the native path and its text.
        count = ExportServersToFile(servers_, path, group, withPasswords, dataPath_);
    } catch (const WriteTargetRefused& e) {
        ShowError(e.message());
        return;
    } catch (const ServerPasswordUnreadable& e) {
        ShowError(e.message());
        return;
    } catch (const std::exception& e) {
        ShowError(QStringLiteral("无法写入导出文件“%1”：%2")
                      .arg(QDir::toNativeSeparators(path), QString::fromUtf8(e.what())));
        return;
    }
    ShowMessage(QStringLiteral("已导出 %1 台服务器到：\n%2").arg(count).arg(QDir::toNativeSeparators(path)));
    // The dialog closes only after a successful write.
    accept();
}
