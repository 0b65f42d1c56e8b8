#pragma once
#include "core/transfer/ServerImport.h"

#include <QDialog>

#include <functional>
#include <memory>
#include <vector>

class ImportPreviewModel;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTableView;
class QThread;
class QTimer;
class ServerService;

// "批量导入": servers from a provider's delivery text (pasted, or a text or CSV file) or from other
// managers' files. What is read is shown at once, row by row with its fate; reading runs on a thread
// of its own, so that a file of a hundred thousand lines keeps the window responsive, and starts
// again when the text changes. "导入" stores every new row in one transaction; the dialog then closes.
class ImportDialog final : public QDialog
{
    Q_OBJECT
public:
    ImportDialog(ServerService& servers, const QString& groupOnShow, QWidget* parent);
    ~ImportDialog() override;

    // The file dialog behind "打开文件…"; tests put their own in its place.
    std::function<QStringList()> AskFiles;

    // The text as if pasted into the box; reading starts at once. A text of more than
    // MaxShownText characters is read but not put into the box, where it would take the text
    // box's own time and memory many times over.
    static constexpr qsizetype MaxShownText = 1 << 20;
    void SetText(const QString& text);
    // The files as if chosen with "打开文件…": one text file of up to 1 MB goes into the box to be
    // edited; other files are read from where they are.
    void OpenFiles(const QStringList& paths);
    // Closes the dialog, telling a reading to stop; nothing while a store runs.
    void reject() override;

    bool Reading() const { return reading_ != nullptr; }
    bool Storing() const { return storing_; }
    // How many servers the import stored; 0 until it has.
    int Stored() const { return stored_; }
    ImportOptions Options() const;
    const std::vector<ImportedServer>& Rows() const { return rows_; }
    const ImportPlan& Plan() const { return plan_; }
    const std::vector<PassedOverItem>& PassedOver() const { return passed_; }
    int PassedOverCount() const { return passedCounts_.Total(); }
    // The preview's rows as shown.
    const ImportPreviewModel* PreviewRows() const { return previewModel_; }

signals:
    // A reading has ended and its rows are shown.
    void PreviewReady();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    struct Job;
    void openFilesClicked();
    void clearClicked();
    void importClicked();

    void startReading();
    void readingEnded(const std::shared_ptr<Job>& job);
    void showProgress();
    void replan();
    void setInputEnabled(bool enabled);
    void showPassword(bool held);
    QString passedOverLine() const;

    QPlainTextEdit* textBox_;     // the pasted text, or the list of the files opened
    QPushButton* openButton_;     // "打开文件…"
    QPushButton* clearButton_;    // "清空"
    QLabel* sourceLabel_;         // what is read
    QComboBox* groupChoice_;      // "导入到分组：", a name may be typed for a new group
    QCheckBox* sourceGroupsBox_;  // "按来源中的分组（没有的新建）"
    QDateEdit* expiryEdit_;       // "默认到期时间："
    QCheckBox* duplicatesBox_;    // "重复的也导入"
    QCheckBox* updateBox_;        // "更新已有服务器", ticked at first; "重复的也导入" clears it
    QCheckBox* passedOverBox_;    // "显示略过的内容": the lines and entries passed over, after the rows
    QTableView* preview_;
    ImportPreviewModel* previewModel_;
    QPushButton* showPasswordButton_;  // "显示": the selected row's password while it is held down
    QLabel* passwordLabel_;            // where it is shown
    QProgressBar* progress_;
    QLabel* summaryLabel_;
    QPushButton* importButton_;  // "导入"
    QPushButton* cancelButton_;  // "取消"
    ServerService& servers_;
    ExistingServers existing_;
    bool existingRead_ = false;  // existing_ holds what the file has
    std::vector<ImportedServer> rows_;
    std::vector<PassedOverItem> passed_;
    PassedOverCounts passedCounts_;
    ImportPlan plan_;
    QStringList files_;  // read from where they are; empty: the text box is read
    QString pasted_;     // a text too long for the box; read instead of the box when not empty
    std::shared_ptr<Job> reading_;
    QList<QThread*> threads_;
    QTimer* textPause_;
    QTimer* progressTimer_;
    bool sourceGroupsTouched_ = false;
    bool storing_ = false;
    int stored_ = 0;
};
