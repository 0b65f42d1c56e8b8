// The import and export dialogs in the main window: the commands that open them (the server menu,
// "分组操作", Ctrl+V on the server list), the preview and its fates, the store and the list brought
// up to date, a store that fails, options that change the plan, files opened, reading on a thread
// of its own, and the export with and without passwords.
#include "support/MainWindowFixture.h"
#include "support/PrivateNetwork.h"

#include "core/data/DataFile.h"
#include "core/servers/ServerService.h"
#include "ui/dialogs/ExportDialog.h"
#include "ui/dialogs/ImportDialog.h"
#include "ui/mainwindow/GroupList.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/models/ServerListModel.h"
#include "ui/models/ServerListProxy.h"
#include "ui/widgets/ImportPreviewModel.h"
#include "ui/widgets/ReportGrid.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDateTime>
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
    // The zero-delay timer fires once the trigger's modal loop is running, and the lambda takes
    // the active modal widget. `inside` is captured by value because whileOpen returns before the
    // timer fires. If the cast fails, QVERIFY2 leaves the lambda and the test fails. If `inside`
    // leaves the dialog open, reject ends its loop so the trigger returns.
    QTimer::singleShot(0, context, [inside] {
        auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
        QVERIFY2(dialog, "the dialog did not open");
        inside(*dialog);
        if (dialog->isVisible())
            dialog->reject();
    });
}

// Puts text into the dialog as a paste would and waits until its preview shows.
bool read(ImportDialog& dialog, const QString& text)
{
    // The spy is made before SetText so it already listens when the reading starts. The wait
    // returns false if no preview comes within 20 seconds.
    QSignalSpy ready(&dialog, &ImportDialog::PreviewReady);
    dialog.SetText(text);
    return ready.wait(20000);
}

// The display text of column c in every row, for any model.
QStringList column(const QAbstractItemModel* model, int c)
{
    QStringList values;
    for (int r = 0; r < model->rowCount(); ++r)
        values << model->index(r, c).data().toString();
    return values;
}

// The same for the server list as it is shown, with columns picked by ServerColumn.
QStringList gridColumn(MainWindow& form, ServerColumn c)
{
    QStringList values;
    const QAbstractItemModel* list = control<ReportGrid>(form, u"serverList"_s)->model();
    for (int r = 0; r < list->rowCount(); ++r)
        values << list->index(r, col(c)).data().toString();
    return values;
}

// Group names below the view rows.
QStringList groupNames(MainWindow& form)
{
    QStringList names;
    GridModel* groups = control<ReportGrid>(form, u"groupList"_s)->Model();
    for (int r = ViewRows; r < groups->RowCount(); ++r)
        names << groups->Cell(col(GroupColumn::Name), r);
    return names;
}

// The first column of the first result row as an integer, or -1 when the query returns no row.
qint64 count(MainWindow& form, const QString& sql)
{
    Statement q = form.File().Data().db().prepare(sql);
    return q.next() ? q.integer(0) : -1;
}

// The import dialog as the window makes it: over the window's servers, for the group on show.
std::unique_ptr<ImportDialog> importDialog(MainWindow& form)
{
    // The dialog is built as the window builds it but not shown as a modal, so the tests drive it
    // directly and the unique_ptr destroys it.
    return std::make_unique<ImportDialog>(form.Servers(), form.GroupOnShow(), &form);
}
}  // namespace

// As in the group tests, init and cleanup give every slot and data row its own fixture and data
// file.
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
    void closingWhileReadingKeyDerivation();
    void updatesShownAndStored();
    void duplicatesAndUpdatesExcludeEachOther();
    void passwordShownWhileHeld();
    void passedOverCountedAndShown();
    void exportWithoutPasswords();
    void exportWithPasswordsAsksFirst_data();
    void exportWithPasswordsAsksFirst();
    void exportThatCannotBeWritten();

private:
    // activate is passed on to the fixture's start. Only pasteOnTheServerList asks for it, before
    // it sends key clicks.
    std::unique_ptr<MainWindow> start(bool activate = false);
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

std::unique_ptr<MainWindow> TestImportDialog::start(bool activate)
{
    {
        StoredFile stored(fixture_->dbPath());
        // Two groups: server 1 in the default group, and server 2 in 二组.
        stored.group(u"200"_s, u"二组"_s);
        stored.server(u"1"_s, u"默认分组"_s, 0);  // 127.0.3.1:3389
        stored.server(u"2"_s, u"二组"_s, 0);
    }
    return fixture_->start(activate);
}

void TestImportDialog::commandsOpenTheDialogs_data()
{
    // command is either an action's object name or an index into the 分组操作 drop-down (4 and 5).
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("dialog");
    QTest::newRow("server menu: 批量导入…") << u"importItem"_s << u"importDialog"_s;
    QTest::newRow("server menu: 导出…") << u"exportItem"_s << u"exportDialog"_s;
    QTest::newRow("分组操作: 批量导入…") << u"4"_s << u"importDialog"_s;
    QTest::newRow("分组操作: 导出…") << u"5"_s << u"exportDialog"_s;
}

void TestImportDialog::commandsOpenTheDialogs()
{
    QFETCH(QString, command);
    QFETCH(QString, dialog);
    auto form = start();
    QString opened;
    whileOpen<QDialog>(form.get(), [&](QDialog& shown) { opened = shown.objectName(); });
    bool item = false;
    // toInt sets item only for a numeric string, which picks the drop-down path.
    const int index = command.toInt(&item);
    if (item) {
        auto* actions = control<QComboBox>(*form, u"groupActions"_s);
        // The item text proves the index points at the right entry before it is chosen.
        QCOMPARE(actions->itemText(index), dialog == u"importDialog"_s ? u"批量导入…"_s : u"导出…"_s);
        actions->setCurrentIndex(index);
        QCOMPARE(actions->currentIndex(), 0);  // "分组操作" again
    } else {
        control<QAction>(*form, command)->trigger();
    }
    QCOMPARE(opened, dialog);
}

void TestImportDialog::pasteOnTheServerList()
{
    auto form = start(true);
    control<ReportGrid>(*form, u"serverList"_s)->setFocus();
    QApplication::clipboard()->setText(u"IP地址：127.0.4.1\n密码：Pa55"_s);
    QStringList seen;
    whileOpen<ImportDialog>(form.get(), [&](ImportDialog& dialog) {
        QSignalSpy ready(&dialog, &ImportDialog::PreviewReady);
        // The reading may already be over when the dialog shows, so the test accepts that as well
        // as a first wait, and waits again if it is still reading after that.
        QVERIFY(dialog.Reading() || ready.wait(10000));
        if (dialog.Reading())
            QVERIFY(ready.wait(10000));
        seen << control<QPlainTextEdit>(dialog, u"importText"_s)->toPlainText()
             << column(dialog.PreviewRows(), ImportPreviewModel::Address);
    });
    QTest::keyClick(control<ReportGrid>(*form, u"serverList"_s), Qt::Key_V, Qt::ControlModifier);
    // The dialog got the clipboard text unchanged, and the preview found the one address in it.
    QCOMPARE(seen, (QStringList{u"IP地址：127.0.4.1\n密码：Pa55"_s, u"127.0.4.1"_s}));

    // Nothing on the clipboard: nothing opens.
    QApplication::clipboard()->setText(u"  \n"_s);
    QWidget* modal = nullptr;
    // If a dialog did open, the timer closes it so the test cannot hang, and `modal` records that
    // it happened.
    QTimer::singleShot(0, form.get(), [&modal] {
        modal = QApplication::activeModalWidget();
        if (modal)
            modal->close();
    });
    QTest::keyClick(control<ReportGrid>(*form, u"serverList"_s), Qt::Key_V, Qt::ControlModifier);
    // No modal loop is running here, so events are processed to let the zero-delay timer run.
    QCoreApplication::processEvents();
    QCOMPARE(modal, nullptr);
}

void TestImportDialog::previewShowsFatesAndNoPassword()
{
    auto form = start();
    auto shown = importDialog(*form);
    ImportDialog& dialog = *shown;
    QCOMPARE(control<QComboBox>(dialog, u"groupChoice"_s)->currentText(), u"默认分组"_s);  // the group on show
    // The second line is the stored server 127.0.3.1 of user1 with another password: an update.
    QVERIFY(read(dialog, u"127.0.4.1----administrator----Secret-1\n127.0.3.1 user1 Secret-2\n1.2.3.999 admin x\n"_s));
    const QAbstractItemModel* model = dialog.PreviewRows();
    // Place counts the lines of the text from 1.
    QCOMPARE(column(model, ImportPreviewModel::Place), (QStringList{u"第 1 行"_s, u"第 2 行"_s, u"第 3 行"_s}));
    QCOMPARE(column(model, ImportPreviewModel::Fate), (QStringList{u"新增"_s, u"更新"_s, u"错误"_s}));
    QCOMPARE(column(model, ImportPreviewModel::Reason),
             (QStringList{QString(), u"登录密码：已更改"_s, u"第 1 项不是有效的IP地址或域名"_s}));
    // Split shows how each line was taken apart, with the password masked. The error row has no
    // split.
    QCOMPARE(column(model, ImportPreviewModel::Split),
             (QStringList{u"127.0.4.1 ┃ administrator ┃ ••••••"_s, u"127.0.3.1 ┃ user1 ┃ ••••••"_s, QString()}));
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
    QCOMPARE(control<QLabel>(dialog, u"summaryLabel"_s)->text(),
             u"共 3 行：新增 1 台，更新 1 台，重复 0 台，错误 1 行"_s);
    // Import stays enabled even though one row is an error.
    QVERIFY(control<QPushButton>(dialog, u"importButton"_s)->isEnabled());
}

void TestImportDialog::importStoresAndListsTheServers()
{
    auto form = start();
    int result = -1;
    whileOpen<ImportDialog>(form.get(), [&](ImportDialog& dialog) {
        // Four lines: a new server, a new server with host name, port and expiry, the stored
        // server 1 with a password that leaves it a duplicate, and an error.
        QVERIFY(read(dialog, u"127.0.4.1----administrator----Pa55\n香港 127.0.4.2 3390 admin Pw2 2027-01-31\n"
                             "127.0.3.1 user1 pwd1\n1.2.3.999 admin x\n"_s));
        // finished records the result, and Accepted shows that the dialog closed itself after
        // storing.
        connect(&dialog, &QDialog::finished, form.get(), [&result](int r) { result = r; });
        control<QPushButton>(dialog, u"importButton"_s)->click();
    });
    control<QAction>(*form, u"importItem"_s)->trigger();
    QCOMPARE(result, int(QDialog::Accepted));
    QCOMPARE(fixture_->dialogs.Notices, QStringList{u"已导入 2 台，更新 0 台，跳过重复 1 台，错误 1 行，略过 0 行"_s});
    QCOMPARE(fixture_->dialogs.Errors, QStringList());
    // The group on show lists them at once, after the one it had, waiting for their probe.
    QCOMPARE(gridColumn(*form, ServerColumn::Address), (QStringList{u"127.0.3.1"_s, u"127.0.4.1"_s, u"127.0.4.2"_s}));
    QCOMPARE(gridColumn(*form, ServerColumn::HostName), (QStringList{u"host1"_s, u"127.0.4.1"_s, u"香港"_s}));
    // The two new servers follow server 1 in the default group, with SortID 1 and 2.
    QCOMPARE(count(*form, u"SELECT count(*) FROM Servers WHERE GroupName='默认分组' AND SortID IN (1, 2)"_s), 2);
    const auto* listed = qobject_cast<ServerListProxy*>(control<ReportGrid>(*form, u"serverList"_s)->model());
    const ServerRecord stored = listed->Server(2);
    QCOMPARE(form->Servers().password(stored.ID), u"Pw2"_s);
}

void TestImportDialog::importIntoTheSourceGroups()
{
    auto form = start();
    whileOpen<ImportDialog>(form.get(), [&](ImportDialog& dialog) {
        // The header names a 分组 column. The last line leaves it empty and so falls back to the
        // group chosen in the dialog, 默认分组.
        QVERIFY(read(dialog, u"IP,账号,密码,分组\n127.0.4.1,a,p1,新组\n127.0.4.2,a,p2,二组\n127.0.4.3,a,p3,\n"_s));
        QVERIFY(control<QCheckBox>(dialog, u"sourceGroupsBox"_s)->isChecked());  // the text names groups
        QCOMPARE(column(dialog.PreviewRows(), ImportPreviewModel::Group),
                 (QStringList{u"新组（新建）"_s, u"二组"_s, u"默认分组"_s}));
        control<QPushButton>(dialog, u"importButton"_s)->click();
    });
    control<QAction>(*form, u"importItem"_s)->trigger();
    QCOMPARE(fixture_->dialogs.Notices, QStringList{u"已导入 3 台，更新 0 台，跳过重复 0 台，错误 0 行，略过 0 行"_s});
    // The new group joins the data file, the group list and the grid together.
    QCOMPARE(groupNames(*form), (QStringList{u"默认分组"_s, u"二组"_s, u"新组"_s}));
    QCOMPARE(form->Servers().groups().size(), 3);
    // The identifier of the new group in the service matches its row in the group list.
    QCOMPARE(form->Servers().findGroup(u"新组"_s)->ID,
             control<ReportGrid>(*form, u"groupList"_s)->Model()->Cell(col(GroupColumn::Id), ViewRows + 2));
    // All three imported servers point through GroupID at a group row with the same name.
    QCOMPARE(count(*form, u"SELECT count(*) FROM Servers s JOIN Grouping g ON g.id = s.GroupID AND "
                          "g.GroupName = s.GroupName WHERE s.IP LIKE '127.0.4.%'"_s),
             3);
}

void TestImportDialog::failedImportStoresNothing()
{
    auto form = start();
    // The insert of the second server aborts, after the first server and its new group would
    // already have been written.
    form->File().Data().db().executeScript(u"CREATE TRIGGER fail BEFORE INSERT ON Servers WHEN NEW.IP = '127.0.4.2' "
                                           "BEGIN SELECT RAISE(ABORT, 'disk full'); END;"_s);
    bool stillOpen = false;
    whileOpen<ImportDialog>(form.get(), [&](ImportDialog& dialog) {
        QVERIFY(read(dialog, u"IP,分组\n127.0.4.1,新组\n127.0.4.2,\n"_s));
        control<QPushButton>(dialog, u"importButton"_s)->click();
        // Checked right after the click, while the dialog is still in its own loop.
        stillOpen =
            dialog.isVisible() && control<QPushButton>(dialog, u"importButton"_s)->isEnabled() && !dialog.Storing();
    });
    control<QAction>(*form, u"importItem"_s)->trigger();
    QVERIFY(stillOpen);  // the user can try again or give up
    // The file's failure in plain words, its own text kept.
    QCOMPARE(fixture_->dialogs.Errors.size(), 1);
    // The error starts with the failure in plain words and then keeps the database's own message.
    QVERIFY2(fixture_->dialogs.Errors[0].startsWith(u"导入失败，没有保存任何服务器：磁盘已满"_s),
             qPrintable(fixture_->dialogs.Errors[0]));
    QVERIFY2(fixture_->dialogs.Errors[0].contains(u"disk full"_s), qPrintable(fixture_->dialogs.Errors[0]));
    QCOMPARE(fixture_->dialogs.Notices, QStringList());
    // Neither the first server nor the new group was kept: both tables still hold two rows, and
    // the service and the group list agree with them.
    QCOMPARE(count(*form, u"SELECT count(*) FROM Servers"_s), 2);
    QCOMPARE(count(*form, u"SELECT count(*) FROM Grouping"_s), 2);
    QCOMPARE(form->Servers().groups().size(), 2);
    QCOMPARE(groupNames(*form).size(), 2);
    QVERIFY(!form->Monitor().Stopped());  // the list goes on being swept
}

void TestImportDialog::storedServersUnreadAtFirstAreReadBeforeStoring()
{
    auto form = start();
    Database& db = form->File().Data().db();
    // The stored servers cannot be read while the dialog opens...
    db.executeScript(u"ALTER TABLE Servers RENAME TO ServersAside"_s);
    auto shown = importDialog(*form);
    ImportDialog& dialog = *shown;
    db.executeScript(u"ALTER TABLE ServersAside RENAME TO Servers"_s);
    QVERIFY(read(dialog, u"127.0.3.1\n127.0.3.9 admin b\n"_s));
    // ...so they are read when the import is asked for, and the duplicate stays out.
    control<QPushButton>(dialog, u"importButton"_s)->click();
    QCOMPARE(count(*form, u"SELECT count(*) FROM Servers WHERE IP = '127.0.3.1'"_s), 1);
    QCOMPARE(count(*form, u"SELECT count(*) FROM Servers WHERE IP = '127.0.3.9'"_s), 1);
    QVERIFY(fixture_->dialogs.Errors.isEmpty());

    // Still unreadable then: nothing is stored, and the user is told why.
    db.executeScript(u"ALTER TABLE Servers RENAME TO ServersAside"_s);
    auto shownAgain = importDialog(*form);
    ImportDialog& again = *shownAgain;
    QVERIFY(read(again, u"127.0.3.20 admin c\n"_s));
    control<QPushButton>(again, u"importButton"_s)->click();
    db.executeScript(u"ALTER TABLE ServersAside RENAME TO Servers"_s);
    QCOMPARE(count(*form, u"SELECT count(*) FROM Servers WHERE IP = '127.0.3.20'"_s), 0);
    QCOMPARE(fixture_->dialogs.Errors.size(), 1);
    QVERIFY2(fixture_->dialogs.Errors[0].startsWith(u"无法读取已保存的服务器"_s),
             qPrintable(fixture_->dialogs.Errors[0]));
}

void TestImportDialog::optionsChangeThePlan()
{
    auto form = start();
    auto shown = importDialog(*form);
    ImportDialog& dialog = *shown;
    QVERIFY(read(dialog, u"127.0.3.1\n\n127.0.3.9 admin b\n127.0.3.9 admin c\n"_s));
    QCOMPARE(dialog.Plan().New, 1);
    QCOMPARE(dialog.Plan().Duplicates, 2);
    control<QCheckBox>(dialog, u"duplicatesBox"_s)->setChecked(true);
    // With duplicates imported, all three rows are new.
    QCOMPARE(dialog.Plan().New, 3);
    control<QCheckBox>(dialog, u"duplicatesBox"_s)->setChecked(false);
    control<QComboBox>(dialog, u"groupChoice"_s)->setCurrentText(u"二组"_s);  // 127.0.3.1 is no duplicate there
    QCOMPARE(dialog.Plan().New, 2);
    control<QComboBox>(dialog, u"groupChoice"_s)->setCurrentText(u"新的分组"_s);
    QCOMPARE(column(dialog.PreviewRows(), ImportPreviewModel::Group).front(), u"新的分组（新建）"_s);
    control<QComboBox>(dialog, u"groupChoice"_s)->setCurrentText(u"a=b"_s);
    // A group name with "=" makes all three rows errors and disables the import.
    QCOMPARE(dialog.Plan().Errors, 3);
    QVERIFY(!control<QPushButton>(dialog, u"importButton"_s)->isEnabled());
    // The default expiry reaches the rows without one: noon of the day chosen.
    control<QComboBox>(dialog, u"groupChoice"_s)->setCurrentText(u"默认分组"_s);
    control<QDateEdit>(dialog, u"expiryEdit"_s)->setDate(QDate(2030, 5, 6));
    // DefaultExpiry is local noon of the chosen date, in seconds since the epoch.
    QCOMPARE(dialog.Options().DefaultExpiry, QDateTime(QDate(2030, 5, 6), QTime(12, 0)).toSecsSinceEpoch());
    QCOMPARE(column(dialog.PreviewRows(), ImportPreviewModel::Expiry).front(), u"2030-05-06"_s);
    // The blank line never became a row. Changing options replans the same three rows without
    // reading the text again.
    QCOMPARE(dialog.Rows().size(), size_t(3));  // read once, planned anew each time
}

void TestImportDialog::filesOpened()
{
    auto form = start();
    auto shown = importDialog(*form);
    ImportDialog& dialog = *shown;
    QSignalSpy ready(&dialog, &ImportDialog::PreviewReady);

    // A small text file goes into the box, decoded.
    dialog.AskFiles = [] { return QStringList{QStringLiteral(FIXTURES "/delivery-gbk.csv")}; };
    control<QPushButton>(dialog, u"openFilesButton"_s)->click();
    QVERIFY(ready.wait(10000));
    QVERIFY(control<QPlainTextEdit>(dialog, u"importText"_s)->toPlainText().startsWith(u"主机名称,IP地址"_s));
    QVERIFY(!control<QPlainTextEdit>(dialog, u"importText"_s)->isReadOnly());
    // The label names the file and the encoding it was decoded from.
    QCOMPARE(control<QLabel>(dialog, u"sourceLabel"_s)->text(), u"已打开 delivery-gbk.csv（GBK 编码）"_s);
    QCOMPARE(column(dialog.PreviewRows(), ImportPreviewModel::HostName), (QStringList{u"香港01"_s, u"香港02"_s}));

    // Connection files are read where they are, several at once.
    dialog.AskFiles = [] {
        return QStringList{QStringLiteral(FIXTURES "/office.rdp"), QStringLiteral(FIXTURES "/plain.rdp")};
    };
    control<QPushButton>(dialog, u"openFilesButton"_s)->click();
    QVERIFY(ready.wait(10000));
    // Connection files are read where they are, so the box is read-only and shows no editable
    // text.
    QVERIFY(control<QPlainTextEdit>(dialog, u"importText"_s)->isReadOnly());
    QCOMPARE(column(dialog.PreviewRows(), ImportPreviewModel::Place),
             (QStringList{u"office.rdp 第 2 行"_s, u"plain.rdp 第 1 行"_s}));
    QCOMPARE(column(dialog.PreviewRows(), ImportPreviewModel::Reason).front(),
             u"连接文件里的密码由 Windows 加密，只有原来的电脑能读取，已留空"_s);

    // "清空" goes back to pasting.
    control<QPushButton>(dialog, u"clearButton"_s)->click();
    QVERIFY(ready.wait(10000));
    QVERIFY(!control<QPlainTextEdit>(dialog, u"importText"_s)->isReadOnly());
    // After 清空 the preview is empty and the box is editable again.
    QCOMPARE(dialog.PreviewRows()->rowCount(), 0);
    QCOMPARE(control<QLabel>(dialog, u"summaryLabel"_s)->text(), u"没有找到服务器"_s);
}

void TestImportDialog::readingKeepsTheWindowResponsive()
{
    auto form = start();
    auto shown = importDialog(*form);
    ImportDialog& dialog = *shown;
    QString text;
    for (int i = 0; i < 30000; ++i)
        text += u"127.%1.%2.%3----administrator----Pa55\n"_s.arg(10 + i / 65536).arg(i / 256 % 256).arg(i % 256);
    QSignalSpy ready(&dialog, &ImportDialog::PreviewReady);
    bool servedWhileReading = false;
    // Queued before SetText, the timer runs when the spy's wait spins the event loop, and it
    // records whether the reading was still going on at that moment.
    QTimer::singleShot(0, &dialog, [&] { servedWhileReading = dialog.Reading(); });
    dialog.SetText(text);
    QVERIFY(dialog.Reading());
    // The import cannot start while the reading runs.
    QVERIFY(!control<QPushButton>(dialog, u"importButton"_s)->isEnabled());
    QVERIFY(ready.wait(30000));
    // The event loop ran while the text was read on the reading's own thread.
    QVERIFY(servedWhileReading);
    // Every line is a new server, none a duplicate of another.
    QCOMPARE(dialog.PreviewRows()->rowCount(), 30000);
    QCOMPARE(dialog.Plan().New, 30000);
    // So long a text is read, not shown in the box.
    QVERIFY(control<QPlainTextEdit>(dialog, u"importText"_s)->isReadOnly());
    QVERIFY(control<QPlainTextEdit>(dialog, u"importText"_s)->toPlainText().startsWith(u"粘贴的文本有 30000 行"_s));

    // The same when it is pasted into the box itself.
    control<QPushButton>(dialog, u"clearButton"_s)->click();
    QVERIFY(ready.wait(10000));
    QVERIFY(!control<QPlainTextEdit>(dialog, u"importText"_s)->isReadOnly());
    QApplication::clipboard()->setText(text);
    // A paste into the box itself takes the same path as SetText.
    control<QPlainTextEdit>(dialog, u"importText"_s)->paste();
    QVERIFY(dialog.Reading());
    QVERIFY(ready.wait(30000));
    QCOMPARE(dialog.PreviewRows()->rowCount(), 30000);
    QVERIFY(control<QPlainTextEdit>(dialog, u"importText"_s)->toPlainText().startsWith(u"粘贴的文本有 30000 行"_s));

    // A short paste is shown and read after typing pauses.
    control<QPushButton>(dialog, u"clearButton"_s)->click();
    QVERIFY(ready.wait(10000));
    QApplication::clipboard()->setText(u"127.0.9.9 admin p"_s);
    control<QPlainTextEdit>(dialog, u"importText"_s)->paste();
    QVERIFY(ready.wait(10000));
    QCOMPARE(control<QPlainTextEdit>(dialog, u"importText"_s)->toPlainText(), u"127.0.9.9 admin p"_s);
    QCOMPARE(column(dialog.PreviewRows(), ImportPreviewModel::Address), QStringList{u"127.0.9.9"_s});
}

void TestImportDialog::closingWhileReading()
{
    auto form = start();
    QString text;
    // 60000 lines, so the reading is surely still running when the dialog is rejected.
    for (int i = 0; i < 60000; ++i)
        text += u"127.0.%1.%2 admin p\n"_s.arg(i / 256 % 256).arg(i % 256);
    auto dialog = importDialog(*form);
    dialog->SetText(text);
    QVERIFY(dialog->Reading());
    dialog->reject();
    dialog.reset();  // waits for the reading, which stops early
    // Only the two servers of start() remain, so nothing read was stored.
    QCOMPARE(count(*form, u"SELECT count(*) FROM Servers"_s), 2);
}

void TestImportDialog::closingWhileReadingKeyDerivation()
{
    // A list of another manager whose every password costs 100,000 iterations of key derivation: the
    // reading is told to stop and stops before the next password.
    QFile slow(QStringLiteral(FIXTURES "/confCons-slow.xml"));
    QVERIFY(slow.open(QIODevice::ReadOnly));
    const QByteArray whole = slow.readAll();
    // node is the first <Node line with its newline. The file is rebuilt from the text before it,
    // 400 copies of that line and the closing tag.
    const qsizetype first = whole.indexOf("<Node");
    const QByteArray node = whole.mid(first, whole.indexOf('\n', first) + 1 - first);
    QByteArray big = whole.left(first);
    for (int i = 0; i < 400; ++i)
        big += node;
    big += "</mrng:Connections>\n";
    const QString path = fixture_->dataDir() + u"/confCons.xml"_s;
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(big);
    file.close();

    auto form = start();
    auto dialog = importDialog(*form);
    // OpenFiles is called directly, without the file chooser.
    dialog->OpenFiles({path});
    QVERIFY(dialog->Reading());
    dialog->reject();
    dialog.reset();  // waits for the reading, which stops at the next password
    QCOMPARE(count(*form, u"SELECT count(*) FROM Servers"_s), 2);
}

void TestImportDialog::updatesShownAndStored()
{
    auto form = start();
    // Server 1 of the fixture expires 30 days after Now, and the reason shows that date as the old
    // value.
    const QString before = QDateTime::fromSecsSinceEpoch(Now + 30 * 86400).toString(u"yyyy-MM-dd"_s);
    whileOpen<ImportDialog>(form.get(), [&](ImportDialog& dialog) {
        // Updating existing servers is ticked when the dialog opens.
        QVERIFY(control<QCheckBox>(dialog, u"updateBox"_s)->isChecked());  // ticked at first
        // The line matches server 1 by address and account, and it changes the host name, the
        // password and the expiry.
        QVERIFY(read(dialog, u"host1-new 127.0.3.1 user1 NewSecret 2031-05-20\n127.0.4.1 admin p\n"_s));
        QCOMPARE(column(dialog.PreviewRows(), ImportPreviewModel::Fate), (QStringList{u"更新"_s, u"新增"_s}));
        QCOMPARE(column(dialog.PreviewRows(), ImportPreviewModel::Reason).front(),
                 u"主机名称：host1 → host1-new；登录密码：已更改；到期时间："_s + before + u" → 2031-05-20"_s);
        QCOMPARE(control<QLabel>(dialog, u"summaryLabel"_s)->text(),
                 u"共 2 行：新增 1 台，更新 1 台，重复 0 台，错误 0 行"_s);
        control<QPushButton>(dialog, u"importButton"_s)->click();
    });
    control<QAction>(*form, u"importItem"_s)->trigger();
    QCOMPARE(fixture_->dialogs.Notices, QStringList{u"已导入 1 台，更新 1 台，跳过重复 0 台，错误 0 行，略过 0 行"_s});
    // Changed in place, in the list at once; what the line did not carry (the remark) stays.
    QCOMPARE(gridColumn(*form, ServerColumn::HostName), (QStringList{u"host1-new"_s, u"127.0.4.1"_s}));
    Statement q = form->File().Data().db().prepare(
        u"SELECT HostName, Account, PWD, EndDate, Descr, SortID FROM Servers WHERE ID = '1'"_s);
    QVERIFY(q.next());
    QCOMPARE(q.text(0), u"host1-new"_s);
    QCOMPARE(q.text(1), u"user1"_s);
    // The stored password is kept encrypted, and decrypting it with the server's ID gives the new
    // one.
    QCOMPARE(form->File().DecryptPassword(q.text(2), u"1"_s), u"NewSecret"_s);
    // The expiry from the line is stored as local noon of that day, in seconds.
    QCOMPARE(q.text(3), QString::number(QDateTime(QDate(2031, 5, 20), QTime(12, 0)).toSecsSinceEpoch()));
    QCOMPARE(q.text(4), u"remark1"_s);
    // SortID 0 is kept, so the updated server stays in its place.
    QCOMPARE(q.text(5), u"0"_s);
}

void TestImportDialog::duplicatesAndUpdatesExcludeEachOther()
{
    auto form = start();
    auto shown = importDialog(*form);
    ImportDialog& dialog = *shown;
    QVERIFY(read(dialog, u"127.0.3.1 user1 NewSecret\n"_s));
    QCOMPARE(dialog.Plan().Updates, 1);
    // "重复的也导入" stores the match as a new server and clears "更新已有服务器".
    control<QCheckBox>(dialog, u"duplicatesBox"_s)->setChecked(true);
    QVERIFY(!control<QCheckBox>(dialog, u"updateBox"_s)->isChecked());
    QCOMPARE(dialog.Plan().New, 1);
    QCOMPARE(dialog.Plan().Updates, 0);
    // Both clear: the match is skipped.
    control<QCheckBox>(dialog, u"duplicatesBox"_s)->setChecked(false);
    // With both boxes clear, the match is neither updated nor added, so nothing is left to import.
    QCOMPARE(dialog.Plan().Duplicates, 1);
    QCOMPARE(column(dialog.PreviewRows(), ImportPreviewModel::Fate), QStringList{u"重复"_s});
    QVERIFY(!control<QPushButton>(dialog, u"importButton"_s)->isEnabled());
    // Ticking the update again clears "重复的也导入".
    control<QCheckBox>(dialog, u"duplicatesBox"_s)->setChecked(true);
    control<QCheckBox>(dialog, u"updateBox"_s)->setChecked(true);
    QVERIFY(!control<QCheckBox>(dialog, u"duplicatesBox"_s)->isChecked());
    QCOMPARE(dialog.Plan().Updates, 1);
    QVERIFY(control<QPushButton>(dialog, u"importButton"_s)->isEnabled());
}

void TestImportDialog::passwordShownWhileHeld()
{
    auto form = start();
    auto shown = importDialog(*form);
    ImportDialog& dialog = *shown;
    // Shown, so that the mouse press and release reach the button.
    dialog.show();
    // The password contains "--", and the second line carries no server information, so it is
    // passed over.
    QVERIFY(read(dialog, u"127.0.0.103----administrator----P@ss--w0rd\n您好\n"_s));
    const QAbstractItemModel* model = dialog.PreviewRows();
    // Where the line was split: the password whole, between the dashes that separate.
    QCOMPARE(column(model, ImportPreviewModel::Split), QStringList{u"127.0.0.103 ┃ administrator ┃ ••••••"_s});
    control<QTableView>(dialog, u"preview"_s)->setCurrentIndex(model->index(0, ImportPreviewModel::Address));
    // Selecting a row alone shows no password.
    QCOMPARE(control<QLabel>(dialog, u"passwordLabel"_s)->text(), QString());
    QTest::mousePress(control<QPushButton>(dialog, u"showPasswordButton"_s), Qt::LeftButton);
    // The password is shown only between press and release.
    QCOMPARE(control<QLabel>(dialog, u"passwordLabel"_s)->text(), u"P@ss--w0rd"_s);
    QTest::mouseRelease(control<QPushButton>(dialog, u"showPasswordButton"_s), Qt::LeftButton);
    QCOMPARE(control<QLabel>(dialog, u"passwordLabel"_s)->text(), QString());
    // Never through the model, also not with what was passed over shown.
    control<QCheckBox>(dialog, u"passedOverBox"_s)->setChecked(true);
    for (int r = 0; r < model->rowCount(); ++r) {
        for (int c = 0; c < model->columnCount(); ++c) {
            for (int role = 0; role <= Qt::UserRole + 4; ++role)
                QVERIFY(!model->index(r, c).data(role).toString().contains(u"w0rd"_s));
        }
    }
    // A row of what was passed over has no password to show.
    control<QTableView>(dialog, u"preview"_s)->setCurrentIndex(model->index(1, ImportPreviewModel::Address));
    QTest::mousePress(control<QPushButton>(dialog, u"showPasswordButton"_s), Qt::LeftButton);
    QCOMPARE(control<QLabel>(dialog, u"passwordLabel"_s)->text(), QString());
    QTest::mouseRelease(control<QPushButton>(dialog, u"showPasswordButton"_s), Qt::LeftButton);
}

void TestImportDialog::passedOverCountedAndShown()
{
    auto form = start();
    int result = -1;
    whileOpen<ImportDialog>(form.get(), [&](ImportDialog& dialog) {
        // The greeting and the closing line are passed over, while the blank line is not counted.
        QVERIFY(read(dialog, u"您好，您的服务器已开通\n127.0.4.1 admin p\n\n祝您使用愉快\n"_s));
        QCOMPARE(dialog.PassedOverCount(), 2);
        QCOMPARE(control<QLabel>(dialog, u"summaryLabel"_s)->text(),
                 u"共 1 行：新增 1 台，重复 0 台，错误 0 行，略过 2 行\n略过 2 行没有服务器信息的文字"_s);
        QCOMPARE(dialog.PreviewRows()->rowCount(), 1);
        control<QCheckBox>(dialog, u"passedOverBox"_s)->setChecked(true);
        QCOMPARE(column(dialog.PreviewRows(), ImportPreviewModel::Fate),
                 (QStringList{u"新增"_s, u"略过"_s, u"略过"_s}));
        // The server row comes first, then the passed-over lines in the order of the text.
        QCOMPARE(column(dialog.PreviewRows(), ImportPreviewModel::Place),
                 (QStringList{u"第 2 行"_s, u"第 1 行"_s, u"第 4 行"_s}));
        QCOMPARE(column(dialog.PreviewRows(), ImportPreviewModel::Split).mid(1),
                 (QStringList{u"您好，您的服务器已开通"_s, u"祝您使用愉快"_s}));
        QCOMPARE(column(dialog.PreviewRows(), ImportPreviewModel::Reason).mid(1),
                 (QStringList{u"没有服务器信息"_s, u"没有服务器信息"_s}));
        // Shown, they stay shown when the plan changes.
        control<QComboBox>(dialog, u"groupChoice"_s)->setCurrentText(u"二组"_s);
        // Still three rows after replanning for 二组.
        QCOMPARE(dialog.PreviewRows()->rowCount(), 3);
        connect(&dialog, &QDialog::finished, form.get(), [&result](int r) { result = r; });
        control<QPushButton>(dialog, u"importButton"_s)->click();
    });
    control<QAction>(*form, u"importItem"_s)->trigger();
    QCOMPARE(result, int(QDialog::Accepted));
    // The passed-over count and its explanation are repeated in the final notice.
    QCOMPARE(
        fixture_->dialogs.Notices,
        QStringList{u"已导入 1 台，更新 0 台，跳过重复 0 台，错误 0 行，略过 2 行\n略过 2 行没有服务器信息的文字"_s});
}

void TestImportDialog::exportWithoutPasswords()
{
    auto form = start();
    const QString path = fixture_->dataDir() + u"/export.csv"_s;
    QString suggested;
    whileOpen<ExportDialog>(form.get(), [&](ExportDialog& dialog) {
        // Only the group on show is chosen at first, and its name is in the label.
        QCOMPARE(control<QRadioButton>(dialog, u"groupOnlyButton"_s)->text(), u"当前分组：默认分组"_s);
        QVERIFY(control<QRadioButton>(dialog, u"groupOnlyButton"_s)->isChecked());
        // AskFileName stands in for the save dialog.
        dialog.AskFileName = [&](const QString& name) {
            suggested = name;
            return path;
        };
        control<QPushButton>(dialog, u"exportButton"_s)->click();
    });
    control<QAction>(*form, u"exportItem"_s)->trigger();
    QVERIFY(suggested.endsWith(u".csv"_s));
    // Without passwords, no warning is asked.
    QCOMPARE(fixture_->dialogs.Confirmations.size(), 0);
    QCOMPARE(fixture_->dialogs.Notices, QStringList{u"已导出 1 台服务器到：\n"_s + path});
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));  // UTF-8 with its mark, for spreadsheet programs
    const QString text = QString::fromUtf8(bytes.sliced(3));
    // The header row ends in "\r", so the lines end in CR LF.
    QCOMPARE(text.section(u'\n', 0, 0), u"分组,主机名称,IP地址,端口,登录账号,登录密码,到期时间,备注\r"_s);
    // Server 1's password field is left empty.
    QVERIFY(text.contains(u"默认分组,host1,127.0.3.1,3389,user1,,"_s));
    QVERIFY(!text.contains(u"二组"_s));
    struct stat info
    {
    };
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
    // The file is readable and writable by its owner alone.
    QCOMPARE(info.st_mode & 0777, mode_t(0600));
}

void TestImportDialog::exportWithPasswordsAsksFirst_data()
{
    QTest::addColumn<int>("answer");
    QTest::newRow("confirmed") << int(MessageService::IDOK);
    QTest::newRow("cancelled") << int(MessageService::IDCANCEL);
}

void TestImportDialog::exportWithPasswordsAsksFirst()
{
    QFETCH(int, answer);
    auto form = start();
    // Servers 1 and 2 sit in different groups, so only the all-groups export holds both passwords.
    form->Servers().setPassword({u"1"_s, u"2"_s}, u"Top-Secret"_s);
    const QString path = fixture_->dataDir() + u"/all.csv"_s;
    fixture_->dialogs.Answers = {answer};
    bool asked = false;
    whileOpen<ExportDialog>(form.get(), [&](ExportDialog& dialog) {
        control<QRadioButton>(dialog, u"allGroupsButton"_s)->setChecked(true);
        control<QCheckBox>(dialog, u"passwordsBox"_s)->setChecked(true);
        // Records whether a file name was asked at all.
        dialog.AskFileName = [&](const QString&) {
            asked = true;
            return path;
        };
        control<QPushButton>(dialog, u"exportButton"_s)->click();
    });
    control<QAction>(*form, u"exportItem"_s)->trigger();
    QCOMPARE(fixture_->dialogs.Confirmations.size(), 1);
    QCOMPARE(fixture_->dialogs.Confirmations.front().Caption, u"警告"_s);
    QCOMPARE(fixture_->dialogs.Confirmations.front().Style, MessageService::StyleOkCancelWarning);
    const bool confirmed = answer == MessageService::IDOK;
    // The warning comes before the file name. Cancelling it asks for no name and writes no file.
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
    whileOpen<ExportDialog>(form.get(), [&](ExportDialog& dialog) {
        // The folder does not exist, so the write fails.
        dialog.AskFileName = [this](const QString&) { return fixture_->dataDir() + u"/no/such/folder/x.csv"_s; };
        control<QPushButton>(dialog, u"exportButton"_s)->click();
    });
    control<QAction>(*form, u"exportItem"_s)->trigger();
    QCOMPARE(fixture_->dialogs.Errors.size(), 1);
    // One error, no success notice.
    QVERIFY(fixture_->dialogs.Errors.front().startsWith(u"无法写入导出文件"_s));
    QCOMPARE(fixture_->dialogs.Notices, QStringList());
}

LANZHOU_TEST_MAIN_IN_PRIVATE_NETWORK(TestImportDialog)
#include "TestImportDialog.moc"
