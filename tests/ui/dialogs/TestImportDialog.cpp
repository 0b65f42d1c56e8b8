// The import and export dialogs in the main window: the commands that open them (the server menu,
// "分组操作", Ctrl+V on the server list), the preview and its fates, the store and the list brought
// up to date, a store that fails, options that change the plan, files opened, reading on a thread
// of its own, and the export with and without passwords.
#include "support/MainWindowFixture.h"
#include "support/PrivateNetwork.h"

#include "core/data/ProcessState.h"
#include "core/datamodule/DataModule.h"
#include "ui/dialogs/ExportDialog.h"
#include "ui/dialogs/ImportDialog.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/mainwindow/ServerGrid.h"
#include "ui/widgets/ImportPreviewModel.h"
#include "ui/widgets/ReportGrid.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <functional>
#include <sys/stat.h>

namespace {
// Runs `inside` once the next modal dialog is open, then closes it if it is still open.
template <typename Dialog>
void whileOpen(QObject* context, std::function<void(Dialog&)> inside)
{
    QTimer::singleShot(0, context, [inside] {
        auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
        QVERIFY2(dialog, "the dialog did not open");
        inside(*dialog);
        if (dialog->isVisible())
            dialog->reject();
    });
}

// Puts text into the dialog as a paste would and waits until its preview shows.
bool read(TImportDialog& dialog, const QString& text)
{
    QSignalSpy ready(&dialog, &TImportDialog::PreviewReady);
    dialog.SetText(text);
    return ready.wait(20000);
}

QStringList column(const QAbstractItemModel* model, int c)
{
    QStringList values;
    for (int r = 0; r < model->rowCount(); ++r)
        values << model->index(r, c).data().toString();
    return values;
}

QStringList gridColumn(TForm1& form, ServerColumn c)
{
    QStringList values;
    for (int r = 0; r < form.NextGrid1->RowCount(); ++r)
        values << form.NextGrid1->Model()->Cell(col(c), r);
    return values;
}

qint64 count(TForm1& form, const QString& sql)
{
    Statement q = form.DataModule2->UniConnection1.db().prepare(sql);
    return q.next() ? q.integer(0) : -1;
}
}  // namespace

class TestImportDialog : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void commandsOpenTheDialogs_data();
    void commandsOpenTheDialogs();
    void pasteOnTheServerList();
    void previewShowsFatesAndNoPassword();
    void importStoresAndListsTheServers();
    void importIntoTheSourceGroups();
    void failedImportStoresNothing();
    void storedServersUnreadAtFirstAreReadBeforeStoring();
    void optionsChangeThePlan();
    void filesOpened();
    void readingKeepsTheWindowResponsive();
    void closingWhileReading();
    void exportWithoutPasswords();
    void exportWithPasswordsAsksFirst_data();
    void exportWithPasswordsAsksFirst();
    void exportThatCannotBeWritten();

private:
    std::unique_ptr<TForm1> start(bool activate = false);
    std::unique_ptr<MainWindowFixture> fixture_;
};

void TestImportDialog::init()
{
    fixture_ = std::make_unique<MainWindowFixture>();
}

void TestImportDialog::cleanup()
{
    fixture_.reset();
}

std::unique_ptr<TForm1> TestImportDialog::start(bool activate)
{
    {
        StoredFile stored(fixture_->dbPath());
        stored.group(u"200"_s, u"二组"_s);
        stored.server(u"1"_s, u"默认分组"_s, 0);  // 127.0.3.1:3389
        stored.server(u"2"_s, u"二组"_s, 0);
    }
    return fixture_->start(activate);
}

void TestImportDialog::commandsOpenTheDialogs_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("dialog");
    QTest::newRow("server menu: 批量导入…") << u"O5"_s << u"ImportDialog"_s;
    QTest::newRow("server menu: 导出…") << u"O6"_s << u"ExportDialog"_s;
    QTest::newRow("分组操作: 批量导入…") << u"4"_s << u"ImportDialog"_s;
    QTest::newRow("分组操作: 导出…") << u"5"_s << u"ExportDialog"_s;
}

void TestImportDialog::commandsOpenTheDialogs()
{
    QFETCH(QString, command);
    QFETCH(QString, dialog);
    auto form = start();
    QString opened;
    whileOpen<QDialog>(form.get(), [&](QDialog& shown) { opened = shown.objectName(); });
    bool item = false;
    const int index = command.toInt(&item);
    if (item) {
        QCOMPARE(form->ComboBox2->itemText(index), dialog == u"ImportDialog"_s ? u"批量导入…"_s : u"导出…"_s);
        form->ComboBox2->setCurrentIndex(index);
        QCOMPARE(form->ComboBox2->currentIndex(), 0);  // "分组操作" again
    } else {
        form->findChild<QAction*>(command)->trigger();
    }
    QCOMPARE(opened, dialog);
}

void TestImportDialog::pasteOnTheServerList()
{
    auto form = start(true);
    form->NextGrid1->setFocus();
    QApplication::clipboard()->setText(u"IP地址：127.0.4.1\n密码：Pa55"_s);
    QStringList seen;
    whileOpen<TImportDialog>(form.get(), [&](TImportDialog& dialog) {
        QSignalSpy ready(&dialog, &TImportDialog::PreviewReady);
        QVERIFY(dialog.Reading() || ready.wait(10000));
        if (dialog.Reading())
            QVERIFY(ready.wait(10000));
        seen << dialog.Memo1->toPlainText() << column(dialog.PreviewModel, ImportPreviewModel::Address);
    });
    QTest::keyClick(form->NextGrid1, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(seen, (QStringList{u"IP地址：127.0.4.1\n密码：Pa55"_s, u"127.0.4.1"_s}));

    // Nothing on the clipboard: nothing opens.
    QApplication::clipboard()->setText(u"  \n"_s);
    QWidget* modal = nullptr;
    QTimer::singleShot(0, form.get(), [&modal] {
        modal = QApplication::activeModalWidget();
        if (modal)
            modal->close();
    });
    QTest::keyClick(form->NextGrid1, Qt::Key_V, Qt::ControlModifier);
    QCoreApplication::processEvents();
    QCOMPARE(modal, nullptr);
}

void TestImportDialog::previewShowsFatesAndNoPassword()
{
    auto form = start();
    TImportDialog dialog(*form);
    QCOMPARE(dialog.ComboGroup->currentText(), u"默认分组"_s);  // the group on show
    QVERIFY(read(dialog, u"127.0.4.1----administrator----Secret-1\n127.0.3.1 admin Secret-2\n1.2.3.999 admin x\n"_s));
    const QAbstractItemModel* model = dialog.PreviewModel;
    QCOMPARE(column(model, ImportPreviewModel::Place), (QStringList{u"第 1 行"_s, u"第 2 行"_s, u"第 3 行"_s}));
    QCOMPARE(column(model, ImportPreviewModel::Fate), (QStringList{u"新增"_s, u"重复"_s, u"错误"_s}));
    QCOMPARE(column(model, ImportPreviewModel::Reason),
             (QStringList{QString(), u"分组“默认分组”里已有 127.0.3.1:3389"_s, u"第 1 项不是有效的IP地址或域名"_s}));
    QCOMPARE(column(model, ImportPreviewModel::Password), (QStringList{u"••••••"_s, u"••••••"_s, QString()}));
    QCOMPARE(model->index(2, ImportPreviewModel::Fate).data(Qt::ForegroundRole).value<QBrush>().color(),
             QColor(Qt::red));
    // No role of any cell gives a password away.
    for (int r = 0; r < model->rowCount(); ++r) {
        for (int c = 0; c < model->columnCount(); ++c) {
            for (int role = 0; role <= Qt::UserRole + 4; ++role) {
                const QString value = model->index(r, c).data(role).toString();
                QVERIFY2(!value.contains(u"Secret"_s),
                         qPrintable(u"row %1 column %2 role %3"_s.arg(r).arg(c).arg(role)));
            }
        }
    }
    QCOMPARE(dialog.LabelSummary->text(), u"共 3 行：新增 1 台，重复 1 台，错误 1 行"_s);
    QVERIFY(dialog.ButtonImport->isEnabled());
}

void TestImportDialog::importStoresAndListsTheServers()
{
    auto form = start();
    int result = -1;
    whileOpen<TImportDialog>(form.get(), [&](TImportDialog& dialog) {
        QVERIFY(read(dialog, u"127.0.4.1----administrator----Pa55\n香港 127.0.4.2 3390 admin Pw2 2027-01-31\n"
                             "127.0.3.1 admin dup\n1.2.3.999 admin x\n"_s));
        connect(&dialog, &QDialog::finished, form.get(), [&result](int r) { result = r; });
        dialog.ButtonImport->click();
    });
    form->ImportServersExecute();
    QCOMPARE(result, int(QDialog::Accepted));
    QCOMPARE(fixture_->dialogs.Notices, QStringList{u"已导入 2 台，跳过重复 1 台，错误 1 行"_s});
    QCOMPARE(fixture_->dialogs.Errors, QStringList());
    // The group on show lists them at once, after the one it had, waiting for their probe.
    QCOMPARE(gridColumn(*form, ServerColumn::Ip), (QStringList{u"127.0.3.1"_s, u"127.0.4.1"_s, u"127.0.4.2"_s}));
    QCOMPARE(gridColumn(*form, ServerColumn::HostName), (QStringList{u"host1"_s, u"127-0-4-1"_s, u"香港"_s}));
    QCOMPARE(count(*form, u"SELECT count(*) FROM Servers WHERE GroupName='默认分组' AND SortID IN (1, 2)"_s), 2);
    QCOMPARE(form->DataModule2->DecryptPWD(form->NextGrid1->Model()->Cell(col(ServerColumn::Password), 2),
                                           form->NextGrid1->Model()->Cell(col(ServerColumn::Id), 2)),
             u"Pw2"_s);
}

void TestImportDialog::importIntoTheSourceGroups()
{
    auto form = start();
    whileOpen<TImportDialog>(form.get(), [&](TImportDialog& dialog) {
        QVERIFY(read(dialog, u"IP,账号,密码,分组\n127.0.4.1,a,p1,新组\n127.0.4.2,a,p2,二组\n127.0.4.3,a,p3,\n"_s));
        QVERIFY(dialog.CheckSourceGroups->isChecked());  // the text names groups
        QCOMPARE(column(dialog.PreviewModel, ImportPreviewModel::Group),
                 (QStringList{u"新组（新建）"_s, u"二组"_s, u"默认分组"_s}));
        dialog.ButtonImport->click();
    });
    form->ImportServersExecute();
    QCOMPARE(fixture_->dialogs.Notices, QStringList{u"已导入 3 台，跳过重复 0 台，错误 0 行"_s});
    // The new group joins the data file, the group list and the grid together.
    QStringList grid;
    for (int r = 0; r < form->NextGrid61->RowCount(); ++r)
        grid << form->NextGrid61->Model()->Cell(col(GroupColumn::Name), r);
    QCOMPARE(grid, (QStringList{u"默认分组"_s, u"二组"_s, u"新组"_s}));
    QCOMPARE(GroupList.Count(), 3);
    QCOMPARE(GroupList.Value(u"新组"_s), form->NextGrid61->Model()->Cell(col(GroupColumn::Id), 2));
    QCOMPARE(count(*form, u"SELECT count(*) FROM Servers s JOIN Grouping g ON g.id = s.GroupID AND "
                          "g.GroupName = s.GroupName WHERE s.IP LIKE '127.0.4.%'"_s),
             3);
}

void TestImportDialog::failedImportStoresNothing()
{
    auto form = start();
    form->DataModule2->UniConnection1.db().executeScript(
        u"CREATE TRIGGER fail BEFORE INSERT ON Servers WHEN NEW.IP = '127.0.4.2' "
        "BEGIN SELECT RAISE(ABORT, 'disk full'); END;"_s);
    bool stillOpen = false;
    whileOpen<TImportDialog>(form.get(), [&](TImportDialog& dialog) {
        QVERIFY(read(dialog, u"IP,分组\n127.0.4.1,新组\n127.0.4.2,\n"_s));
        dialog.ButtonImport->click();
        stillOpen = dialog.isVisible() && dialog.ButtonImport->isEnabled() && !dialog.Storing();
    });
    form->ImportServersExecute();
    QVERIFY(stillOpen);  // the user can try again or give up
    QCOMPARE(fixture_->dialogs.Errors, QStringList{u"导入失败，没有保存任何服务器：disk full"_s});
    QCOMPARE(fixture_->dialogs.Notices, QStringList());
    QCOMPARE(count(*form, u"SELECT count(*) FROM Servers"_s), 2);
    QCOMPARE(count(*form, u"SELECT count(*) FROM Grouping"_s), 2);
    QCOMPARE(GroupList.Count(), 2);
    QCOMPARE(form->NextGrid61->RowCount(), 2);
    QVERIFY(form->DataModule2->Timer1->isActive());
}

void TestImportDialog::storedServersUnreadAtFirstAreReadBeforeStoring()
{
    auto form = start();
    Database& db = form->DataModule2->UniConnection1.db();
    // The stored servers cannot be read while the dialog opens...
    db.executeScript(u"ALTER TABLE Servers RENAME TO ServersAside"_s);
    TImportDialog dialog(*form);
    db.executeScript(u"ALTER TABLE ServersAside RENAME TO Servers"_s);
    QVERIFY(read(dialog, u"127.0.3.1 admin a\n127.0.3.9 admin b\n"_s));
    // ...so they are read when the import is asked for, and the duplicate stays out.
    dialog.ButtonImport->click();
    QCOMPARE(count(*form, u"SELECT count(*) FROM Servers WHERE IP = '127.0.3.1'"_s), 1);
    QCOMPARE(count(*form, u"SELECT count(*) FROM Servers WHERE IP = '127.0.3.9'"_s), 1);
    QVERIFY(fixture_->dialogs.Errors.isEmpty());

    // Still unreadable then: nothing is stored, and the user is told why.
    db.executeScript(u"ALTER TABLE Servers RENAME TO ServersAside"_s);
    TImportDialog again(*form);
    QVERIFY(read(again, u"127.0.3.20 admin c\n"_s));
    again.ButtonImport->click();
    db.executeScript(u"ALTER TABLE ServersAside RENAME TO Servers"_s);
    QCOMPARE(count(*form, u"SELECT count(*) FROM Servers WHERE IP = '127.0.3.20'"_s), 0);
    QCOMPARE(fixture_->dialogs.Errors.size(), 1);
    QVERIFY2(fixture_->dialogs.Errors[0].startsWith(u"无法读取已保存的服务器"_s),
             qPrintable(fixture_->dialogs.Errors[0]));
}

void TestImportDialog::optionsChangeThePlan()
{
    auto form = start();
    TImportDialog dialog(*form);
    QVERIFY(read(dialog, u"127.0.3.1 admin a\n127.0.3.9 admin b\n127.0.3.9 admin c\n"_s));
    QCOMPARE(dialog.Plan().New, 1);
    QCOMPARE(dialog.Plan().Duplicates, 2);
    dialog.CheckDuplicates->setChecked(true);
    QCOMPARE(dialog.Plan().New, 3);
    dialog.CheckDuplicates->setChecked(false);
    dialog.ComboGroup->setCurrentText(u"二组"_s);  // 127.0.3.1 is no duplicate there
    QCOMPARE(dialog.Plan().New, 2);
    dialog.ComboGroup->setCurrentText(u"新的分组"_s);
    QCOMPARE(column(dialog.PreviewModel, ImportPreviewModel::Group).front(), u"新的分组（新建）"_s);
    dialog.ComboGroup->setCurrentText(u"a=b"_s);
    QCOMPARE(dialog.Plan().Errors, 3);
    QVERIFY(!dialog.ButtonImport->isEnabled());
    // The default expiry reaches the rows without one: noon of the day chosen.
    dialog.ComboGroup->setCurrentText(u"默认分组"_s);
    dialog.DateExpiry->setDate(QDate(2030, 5, 6));
    QCOMPARE(dialog.Options().DefaultExpiry, QDateTime(QDate(2030, 5, 6), QTime(12, 0)).toSecsSinceEpoch());
    QCOMPARE(column(dialog.PreviewModel, ImportPreviewModel::Expiry).front(), u"2030-05-06"_s);
    QCOMPARE(dialog.Rows().size(), size_t(3));  // read once, planned anew each time
}

void TestImportDialog::filesOpened()
{
    auto form = start();
    TImportDialog dialog(*form);
    QSignalSpy ready(&dialog, &TImportDialog::PreviewReady);

    // A small text file goes into the box, decoded.
    dialog.AskFiles = [] { return QStringList{QStringLiteral(FIXTURES "/delivery-gbk.csv")}; };
    dialog.ButtonOpen->click();
    QVERIFY(ready.wait(10000));
    QVERIFY(dialog.Memo1->toPlainText().startsWith(u"主机名称,IP地址"_s));
    QVERIFY(!dialog.Memo1->isReadOnly());
    QCOMPARE(dialog.LabelSource->text(), u"已打开 delivery-gbk.csv（GBK 编码）"_s);
    QCOMPARE(column(dialog.PreviewModel, ImportPreviewModel::HostName), (QStringList{u"香港01"_s, u"香港02"_s}));

    // Connection files are read where they are, several at once.
    dialog.AskFiles = [] {
        return QStringList{QStringLiteral(FIXTURES "/office.rdp"), QStringLiteral(FIXTURES "/plain.rdp")};
    };
    dialog.ButtonOpen->click();
    QVERIFY(ready.wait(10000));
    QVERIFY(dialog.Memo1->isReadOnly());
    QCOMPARE(column(dialog.PreviewModel, ImportPreviewModel::Place),
             (QStringList{u"office.rdp 第 2 行"_s, u"plain.rdp 第 1 行"_s}));
    QCOMPARE(column(dialog.PreviewModel, ImportPreviewModel::Reason).front(),
             u"连接文件里的密码由 Windows 加密，只有原来的电脑能读取，已留空"_s);

    // "清空" goes back to pasting.
    dialog.ButtonClear->click();
    QVERIFY(ready.wait(10000));
    QVERIFY(!dialog.Memo1->isReadOnly());
    QCOMPARE(dialog.PreviewModel->rowCount(), 0);
    QCOMPARE(dialog.LabelSummary->text(), u"没有找到服务器"_s);
}

void TestImportDialog::readingKeepsTheWindowResponsive()
{
    auto form = start();
    TImportDialog dialog(*form);
    QString text;
    for (int i = 0; i < 30000; ++i)
        text += u"127.%1.%2.%3----administrator----Pa55\n"_s.arg(10 + i / 65536).arg(i / 256 % 256).arg(i % 256);
    QSignalSpy ready(&dialog, &TImportDialog::PreviewReady);
    bool servedWhileReading = false;
    QTimer::singleShot(0, &dialog, [&] { servedWhileReading = dialog.Reading(); });
    dialog.SetText(text);
    QVERIFY(dialog.Reading());
    QVERIFY(!dialog.ButtonImport->isEnabled());
    QVERIFY(ready.wait(30000));
    // The event loop ran while the text was read on the reading's own thread.
    QVERIFY(servedWhileReading);
    QCOMPARE(dialog.PreviewModel->rowCount(), 30000);
    QCOMPARE(dialog.Plan().New, 30000);
    // So long a text is read, not shown in the box.
    QVERIFY(dialog.Memo1->isReadOnly());
    QVERIFY(dialog.Memo1->toPlainText().startsWith(u"粘贴的文本有 30000 行"_s));

    // The same when it is pasted into the box itself.
    dialog.ButtonClear->click();
    QVERIFY(ready.wait(10000));
    QVERIFY(!dialog.Memo1->isReadOnly());
    QApplication::clipboard()->setText(text);
    dialog.Memo1->paste();
    QVERIFY(dialog.Reading());
    QVERIFY(ready.wait(30000));
    QCOMPARE(dialog.PreviewModel->rowCount(), 30000);
    QVERIFY(dialog.Memo1->toPlainText().startsWith(u"粘贴的文本有 30000 行"_s));

    // A short paste is shown and read after typing pauses.
    dialog.ButtonClear->click();
    QVERIFY(ready.wait(10000));
    QApplication::clipboard()->setText(u"127.0.9.9 admin p"_s);
    dialog.Memo1->paste();
    QVERIFY(ready.wait(10000));
    QCOMPARE(dialog.Memo1->toPlainText(), u"127.0.9.9 admin p"_s);
    QCOMPARE(column(dialog.PreviewModel, ImportPreviewModel::Address), QStringList{u"127.0.9.9"_s});
}

void TestImportDialog::closingWhileReading()
{
    auto form = start();
    QString text;
    for (int i = 0; i < 60000; ++i)
        text += u"127.0.%1.%2 admin p\n"_s.arg(i / 256 % 256).arg(i % 256);
    auto dialog = std::make_unique<TImportDialog>(*form);
    dialog->SetText(text);
    QVERIFY(dialog->Reading());
    dialog->reject();
    dialog.reset();  // waits for the reading, which stops early
    QCOMPARE(count(*form, u"SELECT count(*) FROM Servers"_s), 2);
}

void TestImportDialog::exportWithoutPasswords()
{
    auto form = start();
    const QString path = fixture_->dataDir() + u"/export.csv"_s;
    QString suggested;
    whileOpen<TExportDialog>(form.get(), [&](TExportDialog& dialog) {
        QCOMPARE(dialog.RadioGroup->text(), u"当前分组：默认分组"_s);
        QVERIFY(dialog.RadioGroup->isChecked());
        dialog.AskFileName = [&](const QString& name) {
            suggested = name;
            return path;
        };
        dialog.ButtonExport->click();
    });
    form->ExportServersExecute();
    QVERIFY(suggested.endsWith(u".csv"_s));
    QCOMPARE(fixture_->dialogs.Confirmations.size(), 0);
    QCOMPARE(fixture_->dialogs.Notices, QStringList{u"已导出 1 台服务器到：\n"_s + path});
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));  // UTF-8 with its mark, for spreadsheet programs
    const QString text = QString::fromUtf8(bytes.sliced(3));
    QCOMPARE(text.section(u'\n', 0, 0), u"分组,主机名称,IP地址,端口,登录账号,登录密码,到期时间,备注\r"_s);
    QVERIFY(text.contains(u"默认分组,host1,127.0.3.1,3389,user1,,"_s));
    QVERIFY(!text.contains(u"二组"_s));
    struct stat info
    {
    };
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
    QCOMPARE(info.st_mode & 0777, mode_t(0600));
}

void TestImportDialog::exportWithPasswordsAsksFirst_data()
{
    QTest::addColumn<int>("answer");
    QTest::newRow("confirmed") << int(TMessageService::IDOK);
    QTest::newRow("cancelled") << int(TMessageService::IDCANCEL);
}

void TestImportDialog::exportWithPasswordsAsksFirst()
{
    QFETCH(int, answer);
    auto form = start();
    QStringList ids;
    for (Statement q = form->DataModule2->UniConnection1.db().prepare(u"SELECT ID FROM Servers"_s); q.next();)
        ids << q.text(0);
    for (const QString& id : std::as_const(ids))
        form->DataModule2->UniConnection1.db().execute(u"UPDATE Servers SET PWD=? WHERE ID=?"_s,
                                                       form->DataModule2->EncryptPWD(u"Top-Secret"_s, id), id);
    const QString path = fixture_->dataDir() + u"/all.csv"_s;
    fixture_->dialogs.Answers = {answer};
    bool asked = false;
    whileOpen<TExportDialog>(form.get(), [&](TExportDialog& dialog) {
        dialog.RadioAll->setChecked(true);
        dialog.CheckPasswords->setChecked(true);
        dialog.AskFileName = [&](const QString&) {
            asked = true;
            return path;
        };
        dialog.ButtonExport->click();
    });
    form->ExportServersExecute();
    QCOMPARE(fixture_->dialogs.Confirmations.size(), 1);
    QCOMPARE(fixture_->dialogs.Confirmations.front().Caption, u"警告"_s);
    QCOMPARE(fixture_->dialogs.Confirmations.front().Style, TMessageService::StyleOkCancelWarning);
    const bool confirmed = answer == TMessageService::IDOK;
    QCOMPARE(asked, confirmed);
    QCOMPARE(QFile::exists(path), confirmed);
    if (confirmed) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        QCOMPARE(text.count(u"Top-Secret"_s), 2);  // both groups
    }
}

void TestImportDialog::exportThatCannotBeWritten()
{
    auto form = start();
    whileOpen<TExportDialog>(form.get(), [&](TExportDialog& dialog) {
        dialog.AskFileName = [this](const QString&) { return fixture_->dataDir() + u"/no/such/folder/x.csv"_s; };
        dialog.ButtonExport->click();
    });
    form->ExportServersExecute();
    QCOMPARE(fixture_->dialogs.Errors.size(), 1);
    QVERIFY(fixture_->dialogs.Errors.front().startsWith(u"无法写入导出文件"_s));
    QCOMPARE(fixture_->dialogs.Notices, QStringList());
}

LANZHOU_TEST_MAIN_IN_PRIVATE_NETWORK(TestImportDialog)
#include "TestImportDialog.moc"
