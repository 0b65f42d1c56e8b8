/*
 * Bulk import dialog. Typed or pasted text, or opened files, are read into rows on a worker
 * thread; the rows are planned against the servers already stored, shown in a preview table and
 * summary, then stored in one batch. Each change of source starts a new Job: reading_ points at
 * the one awaited, and only its finish replaces rows_, passed_ and passedCounts_, after which
 * replan recomputes plan_ from the current options. Option changes replan without reading again.
 * Storing runs on the GUI thread with user input held off, and while it runs, storing_ blocks new
 * readings, closing and cancelling.
 */
#include "ui/dialogs/ImportDialog.h"

#include "core/data/ClientDataFile.h"
#include "core/servers/ServerService.h"
#include "core/transfer/ServerTransfer.h"
#include "core/transfer/ForeignFiles.h"
#include "core/transfer/TextDecoding.h"
#include "ui/Application.h"
#include "ui/dialogs/MessageBoxes.h"
#include "ui/dialogs/DialogPlacement.h"
#include "ui/widgets/ImportPreviewModel.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

namespace {
// The text box of the dialog: a paste too long to be shown goes to the dialog instead.
class PasteBox final : public QPlainTextEdit
{
public:
    using QPlainTextEdit::QPlainTextEdit;
    // Set by the dialog; while it is empty, every paste goes into the box as usual.
    std::function<void(const QString&)> OnLongPaste;

protected:
    // Text longer than MaxShownText is handed to OnLongPaste and never inserted, so the box is not
    // filled with it.
    void insertFromMimeData(const QMimeData* source) override
    {
        if (OnLongPaste && source->hasText()) {
            const QString text = source->text();
            if (text.size() > ImportDialog::MaxShownText) {
                OnLongPaste(text);
                return;
            }
        }
        QPlainTextEdit::insertFromMimeData(source);
    }
};

// A text file up to this size is put into the box, where it can be edited before it is imported.
constexpr qint64 MaxEditableFile = 1 << 20;
// Source label shown while the box's own text is what gets read.
const QString SourceOfTheBox = QStringLiteral("读取上面的文本");
}  // namespace

// One reading, on a thread of its own. The dialog keeps the one it waits for; a reading it no
// longer waits for is told to stop and its rows are dropped.
struct ImportDialog::Job
{
    ImportCollector Collector;  // its Stop flag is the reading's cancel flag
    // Written by the worker and read by showProgress on the GUI thread, hence atomic; for files
    // both count bytes.
    std::atomic<qint64> Done{0};
    std::atomic<qint64> Total{0};
    // Read only when Files is empty.
    QString Text;
    QStringList Files;

    void Cancel() { Collector.Stop = true; }

    // Runs on the worker thread. Text is read in one call that reports its own progress. Files are
    // read in order, with Done raised by the bytes of the files already finished: files of 10, 20
    // and 30 KB give a Total of 60 KB, and Done counts from 30 KB once the third starts.
    void Run()
    {
        const ImportSink sink = Collector.Sink();
        const PassedOverSink passed = Collector.PassedSink();
        if (Files.isEmpty()) {
            ReadImportText(
                Text, sink, &Collector.Stop,
                [this](qint64 done, qint64 total) {
                    Done = done;
                    Total = total;
                },
                passed);
            return;
        }
        qint64 before = 0;
        qint64 all = 0;
        for (const QString& file : Files)
            all += QFileInfo(file).size();
        // At least 1, so files that are all empty never make showProgress divide by zero.
        Total = std::max<qint64>(all, 1);
        for (const QString& file : Files) {
            // Checked between files; within a file, the reader is given the same flag.
            if (Collector.Stop)
                return;
            ReadImportFile(
                file, sink, [this, before](qint64 done, qint64) { Done = before + done; }, &Collector.Stop, passed);
            before += QFileInfo(file).size();
        }
    }
};

ImportDialog::ImportDialog(ServerService& servers, const QString& groupOnShow, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::WindowMaximizeButtonHint),
      servers_(servers)
{
    setObjectName(QStringLiteral("importDialog"));
    setWindowTitle(QStringLiteral("批量导入"));
    setModal(true);
    resize(1000, 640);
    setFont(Application::FormFont());

    auto* intro = new QLabel(QStringLiteral("把服务商发来的服务器信息粘贴到下面（每行或每段一台），"
                                            "或打开文件：文本、CSV、.rdp、RDCMan(.rdg)、mRemoteNG(confCons.xml)、"
                                            "Remmina(.remmina)。"),
                             this);
    intro->setWordWrap(true);
    auto* box = new PasteBox(this);
    box->OnLongPaste = [this](const QString& text) { Guarded([&] { SetText(text); }); };
    textBox_ = box;
    textBox_->setObjectName(QStringLiteral("importText"));
    textBox_->setPlaceholderText(QStringLiteral("例如：\n"
                                                "1.2.3.4:3389----administrator----密码\n"
                                                "IP地址：1.2.3.4\n端口：3389\n用户名：administrator\n密码：……"));
    textBox_->setLineWrapMode(QPlainTextEdit::NoWrap);
    textBox_->setMinimumHeight(150);
    openButton_ = new QPushButton(QStringLiteral("打开文件…"), this);
    openButton_->setObjectName(QStringLiteral("openFilesButton"));
    clearButton_ = new QPushButton(QStringLiteral("清空"), this);
    clearButton_->setObjectName(QStringLiteral("clearButton"));
    sourceLabel_ = new QLabel(SourceOfTheBox, this);
    sourceLabel_->setObjectName(QStringLiteral("sourceLabel"));

    groupChoice_ = new QComboBox(this);
    groupChoice_->setObjectName(QStringLiteral("groupChoice"));
    groupChoice_->setEditable(true);
    groupChoice_->setInsertPolicy(QComboBox::NoInsert);
    groupChoice_->setMinimumWidth(150);
    QList<GroupRecord> groups;
    try {
        // A failed read leaves the list empty, and the group then falls back to the default name
        // below.
        groups = servers_.groups();
    } catch (const std::exception& e) {
        qCWarning(lcUi) << "reading the groups for an import failed:" << e.what();
    }
    for (const GroupRecord& group : std::as_const(groups))
        groupChoice_->addItem(group.GroupName);
    // Order of preference: the group on show, then the first stored group, then the default group
    // name.
    groupChoice_->setCurrentText(!groupOnShow.isEmpty() ? groupOnShow
                                 : !groups.isEmpty()    ? groups.front().GroupName
                                                        : ClientData::DefaultGroupName);
    sourceGroupsBox_ = new QCheckBox(QStringLiteral("按来源中的分组（没有的新建）"), this);
    sourceGroupsBox_->setObjectName(QStringLiteral("sourceGroupsBox"));
    expiryEdit_ = new QDateEdit(QDate::currentDate().addMonths(1), this);
    expiryEdit_->setObjectName(QStringLiteral("expiryEdit"));
    expiryEdit_->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    expiryEdit_->setCalendarPopup(true);
    duplicatesBox_ = new QCheckBox(QStringLiteral("重复的也导入"), this);
    duplicatesBox_->setObjectName(QStringLiteral("duplicatesBox"));
    updateBox_ = new QCheckBox(QStringLiteral("更新已有服务器"), this);
    updateBox_->setObjectName(QStringLiteral("updateBox"));
    updateBox_->setChecked(true);
    updateBox_->setToolTip(QStringLiteral("分组里已有同一地址、端口（和账号）的服务器时，换上导入的到期时间、密码、"
                                          "主机名称和备注（只换来源里写了的）"));
    passedOverBox_ = new QCheckBox(QStringLiteral("显示略过的内容"), this);
    passedOverBox_->setObjectName(QStringLiteral("passedOverBox"));

    previewModel_ = new ImportPreviewModel(this);
    preview_ = new QTableView(this);
    preview_->setObjectName(QStringLiteral("preview"));
    preview_->setModel(previewModel_);
    preview_->setSelectionBehavior(QAbstractItemView::SelectRows);
    preview_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    preview_->setWordWrap(false);
    preview_->verticalHeader()->hide();
    preview_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);  // a hundred thousand rows stay fast
    preview_->verticalHeader()->setDefaultSectionSize(20);
    preview_->horizontalHeader()->setStretchLastSection(true);
    // The reason comes right after the fate, so that an error is read without scrolling.
    const int widths[] = {90, 40, 220, 110, 110, 45, 95, 70, 80, 80, 80};
    for (int c = 0; c < int(std::size(widths)); ++c)
        preview_->setColumnWidth(c, widths[c]);

    showPasswordButton_ = new QPushButton(QStringLiteral("显示"), this);
    showPasswordButton_->setObjectName(QStringLiteral("showPasswordButton"));
    showPasswordButton_->setAutoDefault(false);
    showPasswordButton_->setToolTip(QStringLiteral("按住时显示所选行的密码"));
    passwordLabel_ = new QLabel(this);
    passwordLabel_->setObjectName(QStringLiteral("passwordLabel"));
    passwordLabel_->setTextInteractionFlags(Qt::NoTextInteraction);  // nothing to copy or drag out

    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("progress"));
    // Reading progress is shown in thousandths; storing switches the range to the number of
    // servers to store.
    progress_->setRange(0, 1000);
    progress_->hide();
    summaryLabel_ = new QLabel(this);
    summaryLabel_->setObjectName(QStringLiteral("summaryLabel"));
    importButton_ = new QPushButton(QStringLiteral("导入"), this);
    importButton_->setObjectName(QStringLiteral("importButton"));
    importButton_->setEnabled(false);
    importButton_->setAutoDefault(false);
    cancelButton_ = new QPushButton(QStringLiteral("取消"), this);
    cancelButton_->setObjectName(QStringLiteral("cancelButton"));
    cancelButton_->setAutoDefault(false);

    auto* source = new QHBoxLayout;
    source->addWidget(openButton_);
    source->addWidget(clearButton_);
    source->addWidget(sourceLabel_, 1);
    auto* options = new QHBoxLayout;
    options->addWidget(new QLabel(QStringLiteral("导入到分组："), this));
    options->addWidget(groupChoice_);
    options->addWidget(sourceGroupsBox_);
    options->addSpacing(12);
    options->addWidget(new QLabel(QStringLiteral("默认到期时间："), this));
    options->addWidget(expiryEdit_);
    options->addSpacing(12);
    options->addWidget(updateBox_);
    options->addWidget(duplicatesBox_);
    options->addStretch(1);
    auto* preview = new QHBoxLayout;
    preview->addWidget(passedOverBox_);
    preview->addStretch(1);
    preview->addWidget(passwordLabel_);
    preview->addWidget(showPasswordButton_);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(summaryLabel_, 1);
    bottom->addWidget(progress_, 1);
    bottom->addWidget(importButton_);
    bottom->addWidget(cancelButton_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(intro);
    layout->addWidget(textBox_, 2);
    layout->addLayout(source);
    layout->addLayout(options);
    layout->addWidget(preview_, 3);
    layout->addLayout(preview);
    layout->addLayout(bottom);

    textPause_ = new QTimer(this);
    textPause_->setSingleShot(true);
    textPause_->setInterval(300);  // read again once typing pauses
    progressTimer_ = new QTimer(this);
    // Polls the job's counters ten times a second while a reading runs.
    progressTimer_->setInterval(100);

    AskFiles = [this] {
        return QFileDialog::getOpenFileNames(
            this, QStringLiteral("打开文件"), QString(),
            QStringLiteral("服务器清单 (*.txt *.csv *.rdp *.rdg *.xml *.remmina);;所有文件 (*)"));
    };
    // Wraps a member function as a slot that runs it inside Guarded.
    const auto handler = [this](void (ImportDialog::*method)()) {
        return [this, method] { Guarded([&] { (this->*method)(); }); };
    };
    connect(openButton_, &QPushButton::clicked, this, handler(&ImportDialog::openFilesClicked));
    connect(clearButton_, &QPushButton::clicked, this, handler(&ImportDialog::clearClicked));
    connect(importButton_, &QPushButton::clicked, this, handler(&ImportDialog::importClicked));
    connect(cancelButton_, &QPushButton::clicked, this, &QDialog::reject);
    // Typing restarts the pause only when the box holds its own text; with files or a long paste,
    // the box shows a listing, not input.
    connect(textBox_, &QPlainTextEdit::textChanged, this, [this] {
        if (files_.isEmpty() && pasted_.isEmpty())
            textPause_->start();
    });
    connect(textPause_, &QTimer::timeout, this, handler(&ImportDialog::startReading));
    connect(progressTimer_, &QTimer::timeout, this, handler(&ImportDialog::showProgress));
    connect(groupChoice_, &QComboBox::currentTextChanged, this, handler(&ImportDialog::replan));
    // clicked fires only on user clicks, unlike toggled, so once the user has set the box,
    // readingEnded stops choosing it.
    connect(sourceGroupsBox_, &QCheckBox::clicked, this, [this] { sourceGroupsTouched_ = true; });
    connect(sourceGroupsBox_, &QCheckBox::toggled, this, handler(&ImportDialog::replan));
    // Storing a match as a new server and updating it exclude each other; with both clear a match is skipped.
    connect(duplicatesBox_, &QCheckBox::toggled, this, [this](bool on) {
        if (on)
            updateBox_->setChecked(false);
    });
    connect(updateBox_, &QCheckBox::toggled, this, [this](bool on) {
        if (on)
            duplicatesBox_->setChecked(false);
    });
    // The replan slots come after the exclusion handlers in connection order, so by the time they
    // run the other box has already been cleared.
    connect(duplicatesBox_, &QCheckBox::toggled, this, handler(&ImportDialog::replan));
    connect(updateBox_, &QCheckBox::toggled, this, handler(&ImportDialog::replan));
    connect(passedOverBox_, &QCheckBox::toggled, this,
            [this](bool on) { Guarded([&] { previewModel_->ShowPassedOver(on ? &passed_ : nullptr); }); });
    connect(showPasswordButton_, &QPushButton::pressed, this, [this] { Guarded([&] { showPassword(true); }); });
    connect(showPasswordButton_, &QPushButton::released, this, [this] { Guarded([&] { showPassword(false); }); });
    connect(expiryEdit_, &QDateEdit::dateChanged, this, handler(&ImportDialog::replan));

    try {
        // existingRead_ records whether existing_ holds the stored servers; importClicked reads
        // them again when it does not.
        existing_ = ReadExistingServers(servers_);
        existingRead_ = true;
    } catch (const std::exception& e) {
        // Read again before storing: nothing is stored without knowing what is there already.
        qCWarning(lcUi) << "reading the stored servers for an import failed:" << e.what();
    }
    // Builds the first, empty preview and summary.
    replan();
}

// Each thread still listed, including those of cancelled readings, is waited for and deleted here,
// so none outlives the dialog. Each job is shared with its thread and stays alive until then.
ImportDialog::~ImportDialog()
{
    if (reading_)
        reading_->Cancel();
    for (QThread* thread : std::as_const(threads_)) {
        thread->wait();
        delete thread;
    }
}

ImportOptions ImportDialog::Options() const
{
    ImportOptions options;
    options.Group = groupChoice_->currentText();
    options.SourceGroups = sourceGroupsBox_->isChecked();
    options.KeepDuplicates = duplicatesBox_->isChecked();
    // Update is off whenever duplicates are kept, matching the exclusion between the two boxes.
    options.Update = updateBox_->isChecked() && !options.KeepDuplicates;
    // Noon of the chosen day in local time, as seconds since the epoch.
    options.DefaultExpiry = QDateTime(expiryEdit_->date(), QTime(12, 0)).toSecsSinceEpoch();
    return options;
}

// Makes text the source. Text of up to MaxShownText characters goes into the editable box. Longer
// text is kept in pasted_, and the box, now read-only, shows only its line count and size: 5000
// lines without a final newline count as 5000, and 300000 characters show as (600000 + 1023) /
// 1024 = 586 KB, at two bytes per character.
void ImportDialog::SetText(const QString& text)
{
    files_.clear();
    const bool shown = text.size() <= MaxShownText;
    pasted_ = shown ? QString() : text;
    textBox_->setReadOnly(!shown);
    {
        // Signals are blocked so that setting the text does not start the typing pause;
        // startReading is called directly below.
        const QSignalBlocker quiet(textBox_);
        if (shown) {
            textBox_->setPlainText(text);
        } else {
            const qsizetype lines = text.count(u'\n') + (text.endsWith(u'\n') ? 0 : 1);
            textBox_->setPlainText(QStringLiteral("粘贴的文本有 %1 行（%2 KB），太长，不在这里显示；导入会读取全部。")
                                       .arg(lines)
                                       .arg((text.size() * 2 + 1023) / 1024));
        }
    }
    sourceLabel_->setText(shown ? SourceOfTheBox : QStringLiteral("读取粘贴的长文本；要粘贴别的文本，请先点“清空”"));
    startReading();
}

// Ignored while storing. A single file of at most 1 MiB that is detected as plain text is decoded
// and put in the box for editing. Anything else, or a file that fails to decode, is read from disk
// by the job, with the box showing a listing.
void ImportDialog::OpenFiles(const QStringList& paths)
{
    if (paths.isEmpty() || storing_)
        return;
    if (paths.size() == 1) {
        QFile file(paths.front());
        if (file.open(QIODevice::ReadOnly) && file.size() <= MaxEditableFile &&
            DetectFormat(paths.front(), file.peek(4096)) == ImportFormat::Text) {
            TextEncoding encoding = TextEncoding::Utf8;
            try {
                const QString text = DecodeText(file.readAll(), &encoding);
                SetText(text);
                sourceLabel_->setText(QStringLiteral("已打开 %1（%2 编码）")
                                          .arg(QFileInfo(paths.front()).fileName(), EncodingName(encoding)));
                return;
            } catch (const std::exception& e) {
                // Read from the file below, where the reason becomes the error row.
                qCWarning(lcUi) << "a file for an import could not be decoded:" << e.what();
            }
        }
    }
    files_ = paths;
    pasted_.clear();
    QStringList listing;
    // Each size is rounded up to whole KB, so 1025 bytes shows as 2 KB.
    for (const QString& path : paths)
        listing << QStringLiteral("%1（%2 KB）")
                       .arg(QDir::toNativeSeparators(path))
                       .arg((QFileInfo(path).size() + 1023) / 1024);
    {
        const QSignalBlocker quiet(textBox_);
        textBox_->setPlainText(listing.join(u'\n'));
    }
    textBox_->setReadOnly(true);
    sourceLabel_->setText(QStringLiteral("读取 %1 个文件；要粘贴文本，请先点“清空”").arg(paths.size()));
    startReading();
}

void ImportDialog::openFilesClicked()
{
    OpenFiles(AskFiles());
}

void ImportDialog::clearClicked()
{
    // Setting empty text also drops files_ and pasted_ and makes the box editable again.
    SetText(QString());
}

// Starts a reading of the current source and makes it the awaited job; an earlier job is only told
// to stop, not waited for. Called by the typing pause, SetText and OpenFiles.
void ImportDialog::startReading()
{
    textPause_->stop();
    if (storing_)
        return;
    if (reading_)
        reading_->Cancel();
    auto job = std::make_shared<Job>();
    job->Files = files_;
    if (files_.isEmpty())
        job->Text = pasted_.isEmpty() ? textBox_->toPlainText() : pasted_;
    reading_ = job;
    // The thread's lambda holds the job too, so the job lives as long as the thread needs it, even
    // after reading_ has moved on.
    QThread* thread = QThread::create([job] { job->Run(); });
    threads_.append(thread);
    // Runs on the GUI thread. Only the awaited job's rows are taken; a superseded job's thread is
    // just cleaned up.
    connect(thread, &QThread::finished, this, [this, job, thread] {
        threads_.removeOne(thread);
        thread->deleteLater();
        if (job == reading_)
            readingEnded(job);
    });
    // Import stays off until this reading has ended and replan allows it again.
    importButton_->setEnabled(false);
    progress_->setValue(0);
    progressTimer_->start();
    thread->start();
}

// Called every 100 ms; the bar stays hidden until the reader has reported a total.
void ImportDialog::showProgress()
{
    if (!reading_)
        return;
    const qint64 total = reading_->Total;
    if (total <= 0)
        return;
    progress_->show();
    // Scaled to thousandths and capped at 1000: a Done of 30 KB out of a Total of 60 KB gives 500.
    progress_->setValue(int(std::min<qint64>(1000, reading_->Done * 1000 / total)));
}

// Takes the finished job's rows, passed-over content and counts, then replans. Unless the user has
// touched the source-groups box, it is ticked exactly when some row without an error names a
// group; its signals are blocked so that only the single replan below runs.
void ImportDialog::readingEnded(const std::shared_ptr<Job>& job)
{
    reading_.reset();
    progressTimer_->stop();
    progress_->hide();
    // Cleared first, since the row it showed may not exist after the swap.
    showPassword(false);
    previewModel_->Clear();  // no view on the rows while they are replaced
    rows_ = std::move(job->Collector.Rows);
    passed_ = std::move(job->Collector.Passed);
    passedCounts_ = job->Collector.PassedCounts;
    if (!sourceGroupsTouched_) {
        const bool named = std::any_of(rows_.begin(), rows_.end(), [](const ImportedServer& row) {
            return row.Error.isEmpty() && !row.Group.isEmpty();
        });
        const QSignalBlocker quiet(sourceGroupsBox_);
        sourceGroupsBox_->setChecked(named);
    }
    replan();
    emit PreviewReady();
}

// Recomputes the plan from rows_, the options and existing_, feeds the preview, and builds the
// summary; 10 rows with 7 new, 2 duplicates and 1 error produce a total of 10, 7 new, 2 duplicates
// and 1 error. Import is enabled only when nothing is being read or stored and something would be
// added or updated.
void ImportDialog::replan()
{
    showPassword(false);
    const ImportOptions options = Options();
    plan_ = PlanImport(rows_, options, existing_);
    previewModel_->Show(&rows_, &plan_, options.DefaultExpiry, plan_.NewGroups);
    previewModel_->ShowPassedOver(passedOverBox_->isChecked() ? &passed_ : nullptr);
    QString summary;
    if (rows_.empty()) {
        summary = Reading() ? QStringLiteral("正在读取……") : QStringLiteral("没有找到服务器");
        if (!Reading() && passedCounts_.Total() > 0)
            summary += QStringLiteral("，略过 %1 行").arg(passedCounts_.Total());
    } else {
        summary = QStringLiteral("共 %1 行：新增 %2 台，").arg(rows_.size()).arg(plan_.New);
        if (plan_.Updates > 0)
            summary += QStringLiteral("更新 %1 台，").arg(plan_.Updates);
        summary += QStringLiteral("重复 %1 台，错误 %2 行").arg(plan_.Duplicates).arg(plan_.Errors);
        if (passedCounts_.Total() > 0)
            summary += QStringLiteral("，略过 %1 行").arg(passedCounts_.Total());
    }
    const QString passed = passedOverLine();
    // The line about passed-over content is left out while a reading runs.
    summaryLabel_->setText(passed.isEmpty() || Reading() ? summary : summary + u'\n' + passed);
    importButton_->setEnabled(!Reading() && !storing_ && (plan_.New > 0 || plan_.Updates > 0));
}

QString ImportDialog::passedOverLine() const
{
    return PassedOverSummary(passedCounts_, rows_);
}

void ImportDialog::showPassword(bool held)
{
    // Read from the row itself only while the button is held: the preview's model never has it.
    QString shown;
    if (held) {
        const QModelIndex current = preview_->currentIndex();
        // The model maps the table row to an index into rows_; a row with an error never shows a
        // password.
        const std::optional<size_t> row = current.isValid() ? previewModel_->ImportRow(current.row()) : std::nullopt;
        if (row && *row < rows_.size() && rows_[*row].Error.isEmpty())
            shown = rows_[*row].Password;
    }
    passwordLabel_->setText(shown);
}

void ImportDialog::setInputEnabled(bool enabled)
{
    for (QWidget* control :
         std::initializer_list<QWidget*>{textBox_, openButton_, clearButton_, groupChoice_, sourceGroupsBox_,
                                         expiryEdit_, duplicatesBox_, updateBox_, importButton_, cancelButton_})
        control->setEnabled(enabled);
}

// Stores the planned rows. If the stored servers could not be read earlier, they are read now and
// the plan is redone so that duplicates are judged against them; when nothing is left to add or
// update, nothing is stored.
void ImportDialog::importClicked()
{
    if (Reading() || storing_ || (plan_.New == 0 && plan_.Updates == 0))
        return;
    if (!existingRead_) {
        try {
            existing_ = ReadExistingServers(servers_);
            existingRead_ = true;
        } catch (const std::exception& e) {
            ShowError(QStringLiteral("无法读取已保存的服务器，不能判断哪些是重复的，没有导入任何服务器：%1")
                          .arg(PlainWords(e)));
            return;
        }
        replan();  // the counts the user confirms now count the stored servers too
        if (plan_.New == 0 && plan_.Updates == 0)
            return;
    }
    const ImportOptions options = Options();
    storing_ = true;
    setInputEnabled(false);
    // Progress now counts stored servers, from 0 up to New + Updates.
    progress_->setRange(0, plan_.New + plan_.Updates);
    progress_->setValue(0);
    progress_->show();
    ServerChanges stored;
    try {
        // The batch is built from the same rows, plan and options that the summary showed.
        stored = servers_.apply(ImportBatch(rows_, plan_, options), [this](int count) {
            progress_->setValue(count);
            // Painting and the clock go on; clicks and keys wait until the store has ended.
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        });
    } catch (const std::exception& e) {
        // On failure the dialog returns to its state before the store: the range goes back to
        // thousandths, input is enabled again and the plan is redone.
        storing_ = false;
        progress_->hide();
        progress_->setRange(0, 1000);
        setInputEnabled(true);
        replan();
        ShowError(QStringLiteral("导入失败，没有保存任何服务器：%1").arg(QString::fromUtf8(e.what())));
        return;
    }
    storing_ = false;
    progress_->hide();
    // stored_ keeps the number of servers added.
    stored_ = int(stored.Added.size());
    const QString passed = passedOverLine();
    const QString summary =
        ImportSummary(stored_, int(stored.Changed.size()), plan_.Duplicates, plan_.Errors, passedCounts_.Total());
    ShowMessage(passed.isEmpty() ? summary : summary + u'\n' + passed);
    accept();
}

void ImportDialog::closeEvent(QCloseEvent* event)
{
    if (storing_) {
        event->ignore();  // a store is never left half done
        return;
    }
    QDialog::closeEvent(event);
}

// Esc and Cancel do nothing while storing; otherwise the awaited reading is told to stop before
// the dialog closes, and its thread is waited for only in the destructor.
void ImportDialog::reject()
{
    if (storing_)
        return;
    if (reading_)
        reading_->Cancel();
    QDialog::reject();
}
