// Reading a provider's delivery text: each way of separating fields, header rows in Chinese and
// English, "label：value" blocks, dates, lines that are passed over, errors with their line
// numbers; files in UTF-8, UTF-16 and GBK; duplicates in the group and within the text; the
// store, all or nothing; export and import back; random text that must not break the reader.
#include "core/data/DataFile.h"
#include "core/servers/FileServerService.h"
#include "core/transfer/ServerTransfer.h"
#include "core/text/TextRoutines.h"
#include "core/transfer/ServerExport.h"
#include "core/transfer/ServerImport.h"
#include "core/transfer/ServerTextParser.h"
#include "core/transfer/TextDecoding.h"
#include "support/StoredFile.h"

#include <QDateTime>
#include <QFile>
#include <QRandomGenerator>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {
// Reads pasted text as the dialog does: ReadImportText delivers each row, and each is prepared
// before it is kept. Expected rows therefore show defaults and checks already applied.
std::vector<ImportedServer> readText(const QString& text)
{
    std::vector<ImportedServer> rows;
    ReadImportText(text, [&rows](ImportedServer&& row) {
        PrepareServer(row);
        rows.push_back(std::move(row));
    });
    return rows;
}

// The same reading through a file path, so the bytes are decoded from the file first.
// fileEncodings() and the long-line and collector tests rely on this path.
std::vector<ImportedServer> readFile(const QString& path)
{
    std::vector<ImportedServer> rows;
    ReadImportFile(path, [&rows](ImportedServer&& row) {
        PrepareServer(row);
        rows.push_back(std::move(row));
    });
    return rows;
}

// Pasted text read as the dialog reads it: the rows, and the lines passed over as "line: text".
struct Reading
{
    std::vector<ImportedServer> Rows;
    QStringList Passed;
};

// Passed-over items are kept as 'line: text', without their kind, beside the prepared rows of the
// same reading.
Reading readWithPassedOver(const QString& text)
{
    Reading reading;
    ReadImportText(
        text,
        [&reading](ImportedServer&& row) {
            PrepareServer(row);
            reading.Rows.push_back(std::move(row));
        },
        nullptr, {},
        [&reading](PassedOverItem&& item) { reading.Passed << u"%1: %2"_s.arg(item.Line).arg(item.Text); });
    return reading;
}

// Formats seconds in the local time zone. Expected dates are made with local() too, so the tables
// hold in whatever zone the tests run.
QString local(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds).toString(u"yyyy-MM-dd HH:mm:ss"_s);
}

// One row as the tables below write it: "line: name | address | port | account | password | expiry |
// remark | group", or "line: 错误 reason".
QString render(const ImportedServer& row)
{
    if (!row.Error.isEmpty())
        return u"%1: 错误 %2"_s.arg(row.Line).arg(row.Error);
    // A row without an expiry shows '-' in the expiry column, so a missing date never looks like
    // an empty field.
    const QStringList fields = {row.HostName, row.Address,  row.Port ? QString::number(*row.Port) : u"-"_s,
                                row.Account,  row.Password, row.Expiry ? local(*row.Expiry) : u"-"_s,
                                row.Remark,   row.Group};
    return u"%1: "_s.arg(row.Line) + fields.join(u" | "_s);
}

QStringList render(const std::vector<ImportedServer>& rows)
{
    QStringList lines;
    for (const ImportedServer& row : rows)
        lines << render(row);
    return lines;
}

// Writes bytes into dir and returns the path. A short write stops the run, since a half-written
// input would make every expectation meaningless.
QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// The data file of a scratch data folder and its server service, as the command line makes them.
struct Store
{
    // dir is the first member, so the folder exists before this body points LANZHOU_DATA_DIR at it
    // and opens the data file, which later tests find inside dir.
    Store()
    {
        qputenv("LANZHOU_DATA_DIR", QFile::encodeName(dir.path()));
        file = std::make_unique<DataFile>();
        file->Open(u"/nowhere/lanzhou"_s);
        // FileServerService is built on *file, so the service is made after the file and, in the
        // destructor, reset before it.
        servers = std::make_unique<FileServerService>(*file);
    }
    ~Store()
    {
        servers.reset();
        file.reset();
        // The variable is cleared once the data file is closed. dir, declared first, is destroyed
        // last, after this body, so the folder goes only when nothing in it is open.
        qunsetenv("LANZHOU_DATA_DIR");
    }
    Database& db() { return file->Data().db(); }
    // Returns the first column of the first row, or -1 when the query gives no row.
    qint64 count(const QString& sql)
    {
        Statement q = db().prepare(sql);
        return q.next() ? q.integer(0) : -1;
    }
    struct Outcome
    {
        int Stored = 0;
        int Updated = 0;
        QList<GroupRecord> NewGroups;  // made for the import, in the order they were made
    };
    // Stores text the way the dialog and the command line do: read, check, plan, store.
    Outcome import(const QString& text, ImportOptions options)
    {
        // rows and plan stay in the members, where tests read plan counts and row counts after the
        // import.
        rows = readText(text);
        plan = PlanImport(rows, options, ReadExistingServers(*servers));
        // The groups before the store, so the new ones can be found by ID afterwards.
        const QList<GroupRecord> before = servers->groups();
        Outcome outcome;
        // apply takes the whole batch at once. The all-or-nothing tests show that a failure inside
        // it throws and stores nothing.
        const ServerChanges changes = servers->apply(ImportBatch(rows, plan, options));
        outcome.Stored = int(changes.Added.size());
        outcome.Updated = int(changes.Changed.size());
        for (const GroupRecord& group : servers->groups()) {
            if (std::none_of(before.begin(), before.end(), [&](const GroupRecord& g) { return g.ID == group.ID; }))
                outcome.NewGroups.append(group);
        }
        return outcome;
    }
    // Passing the data file's path lets the export refuse to write over it, as
    // exportNeverReplacesTheDataFile() checks. The result is the count of servers written.
    int exportTo(const QString& path, const QString& group, bool withPasswords)
    {
        return ExportServersToFile(*servers, path, group, withPasswords, file->Path());
    }

    QTemporaryDir dir;
    std::unique_ptr<DataFile> file;
    std::unique_ptr<FileServerService> servers;
    std::vector<ImportedServer> rows;
    ImportPlan plan;
};

// A fixed expiry in seconds since the epoch, given to rows without a date; the stored EndDate
// holds its decimal text.
constexpr qint64 DefaultExpiry = 1900000000;
}  // namespace

class TestServerImport : public QObject
{
    Q_OBJECT
private slots:
    void textFormats_data();
    void textFormats();
    void errorsAndTheirLines_data();
    void errorsAndTheirLines();
    void expiryForms_data();
    void expiryForms();
    void dateChecks_data();
    void dateChecks();
    void nothingDroppedUnseen_data();
    void nothingDroppedUnseen();
    void datesAfterThePassword_data();
    void datesAfterThePassword();
    void separatorsInsideFields_data();
    void separatorsInsideFields();
    void namesStayRecognisable_data();
    void namesStayRecognisable();
    void duplicatesByAccount_data();
    void duplicatesByAccount();
    void renewals_data();
    void renewals();
    void renewalStoredInPlace();
    void renewalIsAllOrNothing();
    void summaries_data();
    void summaries();
    void addressChecks_data();
    void addressChecks();
    void overlongLine();
    void quotedRecordThatNeverCloses();
    void collectorStopsAtItsLimit();
    void fileEncodings_data();
    void fileEncodings();
    void gbkSpreadsheetFile();
    void duplicates_data();
    void duplicates();
    void sourceGroups();
    void chosenGroupNames_data();
    void chosenGroupNames();
    void storeAppendsAfterTheLastServer();
    void storeIsAllOrNothing();
    void exportFile();
    void failedExportKeepsTheOldFile();
    void exportNeverReplacesTheDataFile();
    void exportThenImportGivesTheSameServers();
    void formulaGuardRoundTrip_data();
    void formulaGuardRoundTrip();
    void randomTextNeverBreaksTheReader();
};

void TestServerImport::textFormats_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("rows");
    // A date without a time reads as noon local time, so the expected text is built with local()
    // from 12:00.
    const QString jan31 = local(QDateTime(QDate(2027, 1, 31), QTime(12, 0)).toSecsSinceEpoch());

    // Without a name the address stands in as the host name, the port after the colon is taken,
    // and the missing date shows '-'.
    QTest::newRow("dashes, port after the address")
        << u"1.2.3.4:3389----administrator----Pa55"_s
        << QStringList{u"1: 1.2.3.4 | 1.2.3.4 | 3389 | administrator | Pa55 | - |  | "_s};
    QTest::newRow("dashes, full-width colon") << u"1.2.3.4：3390----admin----Pa55"_s
                                              << QStringList{u"1: 1.2.3.4 | 1.2.3.4 | 3390 | admin | Pa55 | - |  | "_s};
    // A leading field that is no address becomes the name; the date alone gets noon.
    QTest::newRow("tabs, name before the address")
        << u"香港01\t1.2.3.4\t3390\tadministrator\tPa55\t2027-01-31"_s
        << QStringList{u"1: 香港01 | 1.2.3.4 | 3390 | administrator | Pa55 | "_s + jan31 + u" |  | "_s};
    // No port given, so the port is 3389.
    QTest::newRow("commas") << u"1.2.3.4,administrator,Pa55"_s
                            << QStringList{u"1: 1.2.3.4 | 1.2.3.4 | 3389 | administrator | Pa55 | - |  | "_s};
    // The fifth field, past the password, becomes the remark.
    QTest::newRow("semicolons") << u"5.6.7.8;3391;root;p;w"_s
                                << QStringList{u"1: 5.6.7.8 | 5.6.7.8 | 3391 | root | p | - | w | "_s};
    QTest::newRow("bars") << u"5.6.7.8 | admin | Pa55 | 备用"_s
                          << QStringList{u"1: 5.6.7.8 | 5.6.7.8 | 3389 | admin | Pa55 | - | 备用 | "_s};
    QTest::newRow("runs of blanks, date and time")
        << u"1.2.3.4   3389  administrator Pa55 2027-01-31 08:30:00"_s
        << QStringList{u"1: 1.2.3.4 | 1.2.3.4 | 3389 | administrator | Pa55 | 2027-01-31 08:30:00 |  | "_s};
    // One field after the address is the password, and the account falls back to Administrator.
    QTest::newRow("one field after the address is the password")
        << u"1.2.3.4----Pa55"_s << QStringList{u"1: 1.2.3.4 | 1.2.3.4 | 3389 | Administrator | Pa55 | - |  | "_s};
    // A word known as an account name is taken as the account, and the password stays empty.
    QTest::newRow("a known account alone")
        << u"1.2.3.4 root"_s << QStringList{u"1: 1.2.3.4 | 1.2.3.4 | 3389 | root |  | - |  | "_s};
    QTest::newRow("label pairs among the fields")
        << u"1.2.3.4 用户名:admin 密码:Pa55"_s
        << QStringList{u"1: 1.2.3.4 | 1.2.3.4 | 3389 | admin | Pa55 | - |  | "_s};
    // A field shaped like 'word:word' stays the password here, unlike the labelled pairs of the
    // row above.
    QTest::newRow("one field that looks like a pair is a password")
        << u"1.2.3.4 admin pass:word"_s << QStringList{u"1: 1.2.3.4 | 1.2.3.4 | 3389 | admin | pass:word | - |  | "_s};
    QTest::newRow("the address alone") << u"1.2.3.4"_s
                                       << QStringList{u"1: 1.2.3.4 | 1.2.3.4 | 3389 | Administrator |  | - |  | "_s};
    QTest::newRow("a host name with dots and its port")
        << u"srv1.example.com:3390 admin Pa55"_s
        << QStringList{u"1: srv1.example.com | srv1.example.com | 3390 | admin | Pa55 | - |  | "_s};
    // An IPv6 address is stored in brackets and named without them, with a port or without one.
    QTest::newRow("IPv6 in brackets with a port, and without")
        << u"[fd00::1]:3390,admin,Pa55\nfd00::2----admin----Pa66"_s
        << QStringList{u"1: fd00::1 | [fd00::1] | 3390 | admin | Pa55 | - |  | "_s,
                       u"2: fd00::2 | [fd00::2] | 3389 | admin | Pa66 | - |  | "_s};
    // List numbers in the forms '1.', '2、' and '(3)' are dropped before the fields are read.
    QTest::newRow("numbered list") << u"1. 1.2.3.4 admin Pa55\n2、5.6.7.8 admin Pa66\n(3) 9.9.9.9 admin Pa77"_s
                                   << QStringList{u"1: 1.2.3.4 | 1.2.3.4 | 3389 | admin | Pa55 | - |  | "_s,
                                                  u"2: 5.6.7.8 | 5.6.7.8 | 3389 | admin | Pa66 | - |  | "_s,
                                                  u"3: 9.9.9.9 | 9.9.9.9 | 3389 | admin | Pa77 | - |  | "_s};
    // In a blank-separated line a comma does not split; it stays inside the remark.
    QTest::newRow("a comma in the remark of a blank-separated line")
        << u"1.2.3.4 admin Pa55 香港,新线路"_s
        << QStringList{u"1: 1.2.3.4 | 1.2.3.4 | 3389 | admin | Pa55 | - | 香港,新线路 | "_s};
    QTest::newRow("Chinese header, any column order")
        << u"备注,密码,登录账号,端口,IP地址,主机名称,到期时间\n高防,Pa55,administrator,3390,1.2.3.4,香港01,2027/1/31"_s
        << QStringList{u"2: 香港01 | 1.2.3.4 | 3390 | administrator | Pa55 | "_s + jan31 + u" | 高防 | "_s};
    // An English header with a group column, whose value becomes the row's group.
    QTest::newRow("English header, semicolons, a group column")
        << u"Host;Port;User Name;Password;Name;Group\n1.2.3.4;3389;root;Pa55;web;生产"_s
        << QStringList{u"2: web | 1.2.3.4 | 3389 | root | Pa55 | - |  | 生产"_s};
    QTest::newRow("header of blanks, then lines of blanks")
        << u"IP 用户名 密码\n1.2.3.4 admin Pa55\n5.6.7.8 root Pa66"_s
        << QStringList{u"2: 1.2.3.4 | 1.2.3.4 | 3389 | admin | Pa55 | - |  | "_s,
                       u"3: 5.6.7.8 | 5.6.7.8 | 3389 | root | Pa66 | - |  | "_s};
    // Under a header the column decides: 3389 in the password column is a password, and the port
    // stays the default.
    QTest::newRow("header: a password that looks like a port stays a password")
        << u"IP地址,密码\n1.2.3.4,3389"_s
        << QStringList{u"2: 1.2.3.4 | 1.2.3.4 | 3389 | Administrator | 3389 | - |  | "_s};
    QTest::newRow("header: quoted fields, a remark over two lines, a formula guard")
        << u"IP地址,密码,备注\n1.2.3.4,\"a,b \"\"c\"\"\",\"第一行\n第二行\"\n5.6.7.8,'=1+2,x"_s
        << QStringList{u"2: 1.2.3.4 | 1.2.3.4 | 3389 | Administrator | a,b \"c\" | - | 第一行\n第二行 | "_s,
                       u"4: 5.6.7.8 | 5.6.7.8 | 3389 | Administrator | =1+2 | - | x | "_s};
    // A block of 'label：value' lines is one server, numbered at its first label line, 3. The
    // greeting, the blank lines and the closing words make no row.
    QTest::newRow("a block of labels in a delivery notice")
        << u"您好，您购买的服务器已开通：\n\nIP地址：1.2.3.4\n端口：3390\n用户名：administrator\n密码：Pa55\n"
           "到期时间：2027年1月31日\n\n祝您使用愉快！"_s
        << QStringList{u"3: 1.2.3.4 | 1.2.3.4 | 3390 | administrator | Pa55 | "_s + jan31 + u" |  | "_s};
    // A new address label starts a new block, so the second server is numbered 4; the bullet marks
    // are dropped.
    QTest::newRow("blocks one after the other, ASCII colons, bullets")
        << u"- IP: 1.2.3.4:3391\n- User: admin\n- Password: Pa55\n- IP: 5.6.7.8\n- User: root\n- Password: Pa66"_s
        << QStringList{u"1: 1.2.3.4 | 1.2.3.4 | 3391 | admin | Pa55 | - |  | "_s,
                       u"4: 5.6.7.8 | 5.6.7.8 | 3389 | root | Pa66 | - |  | "_s};
    // Pairs on one line, separated by blanks and full-width commas; the blank inside the password
    // is kept.
    QTest::newRow("label pairs on one line") << u"IP：1.2.3.4 端口：3390，账号：admin，密码：Pa 55"_s
                                             << QStringList{u"1: 1.2.3.4 | 1.2.3.4 | 3390 | admin | Pa 55 | - |  | "_s};
    // Separators after the address, port and account are trimmed, but the password keeps its
    // trailing ';'.
    QTest::newRow("a password that ends in a separator, on a line of its own")
        << u"IP地址：1.2.3.4，\n端口：3390；\n用户名：admin,\n密码：Abc123;"_s
        << QStringList{u"1: 1.2.3.4 | 1.2.3.4 | 3390 | admin | Abc123; | - |  | "_s};
    // A password at the end of its line keeps trailing separators such as '、|' and '，y,'; only the
    // trailing blanks are cut.
    QTest::newRow("a password that ends its line keeps its separators, blanks go")
        << u"IP：1.2.3.4；账号：admin，密码：Pa55、| \nIP：5.6.7.8 | 密码：x，y,  "_s
        << QStringList{u"1: 1.2.3.4 | 1.2.3.4 | 3389 | admin | Pa55、| | - |  | "_s,
                       u"2: 5.6.7.8 | 5.6.7.8 | 3389 | Administrator | x，y, | - |  | "_s};
    // A line holding only an address opens a block for the labels under it. The third block has an
    // account but no address, so it is an error at its line, 7.
    QTest::newRow("the address on a line of its own, labels below")
        << u"1.2.3.4:3390\n用户名：admin\n密码：Pa55\n\n5.6.7.8\n\n账号：x"_s
        << QStringList{u"1: 1.2.3.4 | 1.2.3.4 | 3390 | admin | Pa55 | - |  | "_s,
                       u"5: 5.6.7.8 | 5.6.7.8 | 3389 | Administrator |  | - |  | "_s, u"7: 错误 缺少IP地址"_s};
    QTest::newRow("greetings, dashes, comments and blank lines are passed over")
        << u"尊敬的客户，您好！\n------------------\n# 备用机器\n// 说明\n\n   \n=====\nThanks, team\n"
           "1.2.3.4 admin Pa55\n"_s
        << QStringList{u"9: 1.2.3.4 | 1.2.3.4 | 3389 | admin | Pa55 | - |  | "_s};
    // The slash inside the name and the '。' after the address are removed.
    QTest::newRow("host names and addresses are cleaned as the editor cleans them")
        << u"名称：web 1.local/x\nIP：1.2.3.4。\n密码：Pa55"_s
        << QStringList{u"1: web 1.localx | 1.2.3.4 | 3389 | Administrator | Pa55 | - |  | "_s};
    // A CR LF and a lone CR each end exactly one line, so the numbers stay 1, 2, 3.
    QTest::newRow("CR LF and a lone CR") << u"1.2.3.4 admin Pa55\r\n5.6.7.8 admin Pa66\r9.9.9.9 admin Pa77"_s
                                         << QStringList{u"1: 1.2.3.4 | 1.2.3.4 | 3389 | admin | Pa55 | - |  | "_s,
                                                        u"2: 5.6.7.8 | 5.6.7.8 | 3389 | admin | Pa66 | - |  | "_s,
                                                        u"3: 9.9.9.9 | 9.9.9.9 | 3389 | admin | Pa77 | - |  | "_s};
}

void TestServerImport::textFormats()
{
    QFETCH(QString, text);
    QFETCH(QStringList, rows);
    QCOMPARE(render(readText(text)), rows);
}

void TestServerImport::errorsAndTheirLines_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("rows");
    QTest::newRow("no such IPv4 address")
        << u"说明\n1.2.3.999----admin----Pa55"_s << QStringList{u"2: 错误 第 1 项不是有效的IP地址或域名"_s};
    // An IPv4 part with a leading zero is refused, as is an address of three parts below.
    QTest::newRow("a leading zero") << u"010.0.0.1 admin Pa55"_s
                                    << QStringList{u"1: 错误 第 1 项不是有效的IP地址或域名"_s};
    QTest::newRow("three parts") << u"1.2.3 admin Pa55"_s << QStringList{u"1: 错误 第 1 项不是有效的IP地址或域名"_s};
    // Port checks: out of range after a colon or as a field of its own, and non-digits after the
    // colon.
    QTest::newRow("port beyond the range, after a colon")
        << u"1.2.3.4:99999 admin Pa55"_s << QStringList{u"1: 错误 端口 99999 超出范围（1–65535）"_s};
    QTest::newRow("port zero, as a field")
        << u"1.2.3.4 0 admin Pa55"_s << QStringList{u"1: 错误 端口 0 超出范围（1–65535）"_s};
    QTest::newRow("port no number") << u"1.2.3.4:33a9 admin Pa55"_s << QStringList{u"1: 错误 地址后面的端口不是数字"_s};
    // A port of many digits is reported as out of range rather than as a failed number, and its
    // digits are not quoted.
    QTest::newRow("port label of many digits")
        << u"IP：1.2.3.4\n端口：123456789012345678901234"_s << QStringList{u"1: 错误 端口超出范围（1–65535）"_s};
    // Chinese numerals are not taken as digits.
    QTest::newRow("port label with letters")
        << u"IP：1.2.3.4\n端口：三三八九"_s << QStringList{u"1: 错误 端口不是数字"_s};
    // A block without an address is an error at its first label line, 3; the greeting above it is
    // passed over.
    QTest::newRow("a block without an address, at its first line")
        << u"你好\n\n用户名：admin\n密码：Pa55"_s << QStringList{u"3: 错误 缺少IP地址"_s};
    QTest::newRow("a date that is none") << u"IP：1.2.3.4\n到期时间：2027-02-30"_s
                                         << QStringList{u"1: 错误 无法识别到期时间"_s};
    // After a header, a row without an address is an error of its own, and the next row is read as
    // usual.
    QTest::newRow("a header row, then a row without an address")
        << u"IP地址,账号,密码\n,admin,Pa55\n1.2.3.4,admin,Pa55"_s
        << QStringList{u"2: 错误 缺少IP地址"_s, u"3: 1.2.3.4 | 1.2.3.4 | 3389 | admin | Pa55 | - |  | "_s};
    QTest::newRow("Chinese text as an address")
        << u"IP地址：香港服务器\n密码：x"_s << QStringList{u"1: 错误 地址不是有效的IP地址或域名"_s};
    // Fields out of place are named, never quoted: the text in them may be a password.
    QTest::newRow("a password in the port column")
        << u"IP地址,端口,密码\n1.2.3.4,Pa55!w0rd,3389"_s << QStringList{u"2: 错误 端口不是数字"_s};
    QTest::newRow("a password in the address column")
        << u"密码,IP地址\n1.2.3.4,Pa$$w0rd"_s << QStringList{u"2: 错误 地址不是有效的IP地址或域名"_s};
    QTest::newRow("a password in the expiry column")
        << u"IP地址,到期时间\n1.2.3.4,Pa55!w0rd"_s << QStringList{u"2: 错误 无法识别到期时间"_s};
    QTest::newRow("a password after the address")
        << u"1.2.3.4:Pa55w0rd admin"_s << QStringList{u"1: 错误 地址后面的端口不是数字"_s};
    QTest::newRow("a password in the group column")
        << u"IP,分组\n1.2.3.4,Pa=55"_s << QStringList{u"2: 错误 分组名里不能有“=”或控制字符"_s};
    // Places count from the list number: '#5' is the first field, so the bad address is the third.
    QTest::newRow("the place of a field that is no address, a list number counted")
        << u"#5 admin 1.2.3.4.5 Pa55"_s << QStringList{u"1: 错误 第 3 项不是有效的IP地址或域名"_s};
    // The field named is the second, shaped like an address but with only three parts.
    QTest::newRow("a password in the place of the address")
        << u"admin,3.14.159"_s << QStringList{u"1: 错误 第 2 项不是有效的IP地址或域名"_s};
    // A quoted password carried over a line break is refused, because the break is a control
    // character.
    QTest::newRow("a password over two lines")
        << u"IP地址,密码\n1.2.3.4,\"a\nb\""_s << QStringList{u"2: 错误 密码中有换行或其他控制字符"_s};
    QTest::newRow("a group name with =") << u"IP,分组\n1.2.3.4,a=b"_s
                                         << QStringList{u"2: 错误 分组名里不能有“=”或控制字符"_s};
    // 65 characters, one past the 64 a name may hold.
    QTest::newRow("a host name the editor would refuse") << u"名称,IP\n"_s + QString(65, u'名') + u",1.2.3.4"_s
                                                         << QStringList{u"2: 错误 主机名称太长（最多 64 个字符）"_s};
    // 171 characters of three UTF-8 bytes each make 513 bytes, three past the 510 named in the
    // message.
    QTest::newRow("a password the client cannot take")
        << u"IP,密码\n1.2.3.4,"_s + QString(171, u'密')
        << QStringList{u"2: 错误 登录密码太长（远程桌面客户端最多接收 510 字节）"_s};
    // The port run into the address makes a last part of 103391, so the whole field is no address.
    QTest::newRow("an address run together with its port")
        << u"127.0.0.103391 admin Pa55"_s << QStringList{u"1: 错误 第 1 项不是有效的IP地址或域名"_s};
    QTest::newRow("good and bad lines keep their numbers")
        << u"1.2.3.4 admin a\n\n1.2.3.400 admin b\n5.6.7.8:0 admin c\n5.6.7.8 admin d"_s
        << QStringList{u"1: 1.2.3.4 | 1.2.3.4 | 3389 | admin | a | - |  | "_s,
                       u"3: 错误 第 1 项不是有效的IP地址或域名"_s, u"4: 错误 端口 0 超出范围（1–65535）"_s,
                       u"5: 5.6.7.8 | 5.6.7.8 | 3389 | admin | d | - |  | "_s};
}

void TestServerImport::errorsAndTheirLines()
{
    QFETCH(QString, text);
    QFETCH(QStringList, rows);
    QCOMPARE(render(readText(text)), rows);
}

void TestServerImport::expiryForms_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("local");  // empty: no date
    // A date alone is set to noon, and a time without seconds gets zero seconds.
    QTest::newRow("ISO date") << u"2027-01-31"_s << u"2027-01-31 12:00:00"_s;
    QTest::newRow("slashes, no leading zeros") << u"2027/1/5"_s << u"2027-01-05 12:00:00"_s;
    QTest::newRow("dots") << u"2027.1.5"_s << u"2027-01-05 12:00:00"_s;
    QTest::newRow("Chinese") << u"2027年1月31日"_s << u"2027-01-31 12:00:00"_s;
    QTest::newRow("Chinese without 日") << u"2027年1月31"_s << u"2027-01-31 12:00:00"_s;
    QTest::newRow("with minutes") << u"2027-01-31 8:05"_s << u"2027-01-31 08:05:00"_s;
    QTest::newRow("with seconds") << u"2027/01/31 23:59:59"_s << u"2027-01-31 23:59:59"_s;
    QTest::newRow("T between") << u"2027-01-31T08:30:15"_s << u"2027-01-31 08:30:15"_s;
    QTest::newRow("Chinese time") << u"2027年1月31日 8点30分"_s << u"2027-01-31 08:30:00"_s;
    QTest::newRow("Chinese time without a blank") << u"2027年1月31日8点"_s << u"2027-01-31 08:00:00"_s;
    QTest::newRow("full-width colon") << u"2027-01-31 08：30"_s << u"2027-01-31 08:30:00"_s;
    // 2027 is no leap year, so February 29 is refused.
    QTest::newRow("no such day") << u"2027-02-29"_s << QString();
    QTest::newRow("mixed separators") << u"2027-01/31"_s << QString();
    // Two-digit years, hour 24, trailing words and a time run into the day all give no date.
    QTest::newRow("two-digit year") << u"27-01-31"_s << QString();
    QTest::newRow("no such hour") << u"2027-01-31 24:00"_s << QString();
    QTest::newRow("trailing words") << u"2027-01-31 到期"_s << QString();
    QTest::newRow("digits run on") << u"2027-01-3112:00"_s << QString();
    QTest::newRow("an address") << u"1.2.3.4"_s << QString();
    // Eight digits are read as year, month and day.
    QTest::newRow("eight digits") << u"20270520"_s << u"2027-05-20 12:00:00"_s;
    QTest::newRow("eight digits of the last century") << u"19991231"_s << u"1999-12-31 12:00:00"_s;
    QTest::newRow("eight digits with a time") << u"20270520 08:30"_s << u"2027-05-20 08:30:00"_s;
    QTest::newRow("dots, leading zeros") << u"2027.05.20"_s << u"2027-05-20 12:00:00"_s;
    QTest::newRow("dashes, one digit") << u"2027-5-20"_s << u"2027-05-20 12:00:00"_s;
    // Day-first and month-first are told apart when only one reading gives a month from 1 to 12:
    // 20 can only be the day.
    QTest::newRow("day first") << u"20/05/2027"_s << u"2027-05-20 12:00:00"_s;
    QTest::newRow("month first") << u"05/20/2027"_s << u"2027-05-20 12:00:00"_s;
    QTest::newRow("day first with dots and a time") << u"20.05.2027 23:59"_s << u"2027-05-20 23:59:00"_s;
    // Equal day and month read the same either way, so nothing is ambiguous.
    QTest::newRow("day and month the same") << u"05/05/2027"_s << u"2027-05-05 12:00:00"_s;
    // 03/04 reads as March 4 or as April 3, so no date is returned.
    QTest::newRow("day or month") << u"03/04/2027"_s << QString();
    QTest::newRow("no thirteenth month") << u"2027-13-01"_s << QString();
    QTest::newRow("eight digits, no thirteenth month") << u"20271301"_s << QString();
    // Eight digits starting 21 give no date, while those starting 19 and 20 above do.
    QTest::newRow("eight digits of another century") << u"21000101"_s << QString();
    QTest::newRow("nine digits") << u"202705201"_s << QString();
}

void TestServerImport::expiryForms()
{
    QFETCH(QString, text);
    QFETCH(QString, local);
    // ParseExpiry gives seconds since the epoch, or nothing, and an empty string stands for
    // nothing in the table.
    const std::optional<qint64> parsed = ServerTextParser::ParseExpiry(text);
    QCOMPARE(parsed ? ::local(*parsed) : QString(), local);
}

void TestServerImport::dateChecks_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("check");
    using Check = ServerTextParser::DateCheck;
    // CheckExpiry sorts text into four classes: a date, a date with two readings, a date shape
    // with impossible values, and no date at all.
    QTest::newRow("a readable date") << u"2027-05-20"_s << int(Check::Valid);
    QTest::newRow("eight digits") << u"20270520"_s << int(Check::Valid);
    QTest::newRow("day first") << u"20/05/2027"_s << int(Check::Valid);
    QTest::newRow("ambiguous") << u"03/04/2027"_s << int(Check::Ambiguous);
    QTest::newRow("ambiguous with dashes") << u"03-04-2027"_s << int(Check::Ambiguous);
    QTest::newRow("no such month") << u"2027-13-01"_s << int(Check::Impossible);
    QTest::newRow("no such day of February") << u"2027-02-30"_s << int(Check::Impossible);
    QTest::newRow("neither part a month") << u"20/31/2027"_s << int(Check::Impossible);
    QTest::newRow("a date with words after it") << u"2027-01-31 到期"_s << int(Check::Impossible);
    // Eight digits fall on either side: 20270532 is an impossible date, while 12345678 below is
    // not a date at all.
    QTest::newRow("eight digits, no such day") << u"20270532"_s << int(Check::Impossible);
    QTest::newRow("a port") << u"3389"_s << int(Check::NotADate);
    QTest::newRow("eight digits of a password") << u"12345678"_s << int(Check::NotADate);
    QTest::newRow("an address") << u"1.2.3.4"_s << int(Check::NotADate);
    QTest::newRow("three short parts") << u"1.2.3"_s << int(Check::NotADate);
    QTest::newRow("a version") << u"10.0.17763"_s << int(Check::NotADate);
    QTest::newRow("a time") << u"12:30"_s << int(Check::NotADate);
    QTest::newRow("a word") << u"Pa55-w0rd"_s << int(Check::NotADate);
}

void TestServerImport::dateChecks()
{
    QFETCH(QString, text);
    QFETCH(int, check);
    QCOMPARE(int(ServerTextParser::CheckExpiry(text)), check);
}

void TestServerImport::nothingDroppedUnseen_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QStringList>("passed");  // "line: text" of each line passed over
    // Dotless names in lines with separators and a port become servers, and nothing is passed
    // over.
    QTest::newRow("names without dots after an IPv4 line")
        << u"1.2.3.4:3389----administrator----Pa55\nhk-web-02:3389----administrator----Pa55\n"
           "WIN-SRV3\t3389\tadministrator\tPa57\nhk_web_02:3389----administrator----Pa55"_s
        << QStringList{u"1: 1.2.3.4 | 1.2.3.4 | 3389 | administrator | Pa55 | - |  | "_s,
                       u"2: hk-web-02 | hk-web-02 | 3389 | administrator | Pa55 | - |  | "_s,
                       u"3: WIN-SRV3 | WIN-SRV3 | 3389 | administrator | Pa57 | - |  | "_s,
                       u"4: hk_web_02 | hk_web_02 | 3389 | administrator | Pa55 | - |  | "_s}
        << QStringList();
    QTest::newRow("a name without dots, an account and a password between dashes")
        << u"host1----administrator----Pa55\nhost2|admin|Pa66|备用"_s
        << QStringList{u"1: host1 | host1 | 3389 | administrator | Pa55 | - |  | "_s,
                       u"2: host2 | host2 | 3389 | admin | Pa66 | - | 备用 | "_s}
        << QStringList();
    // Between blanks, a dotless name counts when a port or a known account follows it.
    QTest::newRow("a name without dots between blanks, with a port or a known account")
        << u"1. host1 admin Pa55\nWIN-SRV3 3390 ops Pa56\nsrv_3:3391 ops Pa57"_s
        << QStringList{u"1: host1 | host1 | 3389 | admin | Pa55 | - |  | "_s,
                       u"2: WIN-SRV3 | WIN-SRV3 | 3390 | ops | Pa56 | - |  | "_s,
                       u"3: srv_3 | srv_3 | 3391 | ops | Pa57 | - |  | "_s}
        << QStringList();
    QTest::newRow("a name without dots under a header")
        << u"主机,端口,账号,密码\nhk-web-02,3389,administrator,Pa55"_s
        << QStringList{u"2: hk-web-02 | hk-web-02 | 3389 | administrator | Pa55 | - |  | "_s} << QStringList();
    // Lines without a server are listed with their numbers, including a lone account name and a
    // lone host name. The two blank lines, 9 and 10, are not listed.
    QTest::newRow("words alone, prose and marks are passed over and counted; blank lines are not")
        << u"您好\nAdministrator\nhk-web-02\nThanks, team\nWindows 2019 Datacenter\nPlease contact support today\n"
           "-----\n# 备用机器\n\n   \n1.2.3.4 admin p\n祝您使用愉快！"_s
        << QStringList{u"11: 1.2.3.4 | 1.2.3.4 | 3389 | admin | p | - |  | "_s}
        << QStringList{u"1: 您好"_s,
                       u"2: Administrator"_s,
                       u"3: hk-web-02"_s,
                       u"4: Thanks, team"_s,
                       u"5: Windows 2019 Datacenter"_s,
                       u"6: Please contact support today"_s,
                       u"7: -----"_s,
                       u"8: # 备用机器"_s,
                       u"12: 祝您使用愉快！"_s};
    // A block of only a name and a remark is passed over line by line rather than made an error.
    // The note under the table is passed over too.
    QTest::newRow("a block of names alone, and a note under a table")
        << u"名称：香港01\n备注：高防\n\nIP,密码\n1.2.3.4,p\n以上共一台"_s
        << QStringList{u"5: 1.2.3.4 | 1.2.3.4 | 3389 | Administrator | p | - |  | "_s}
        << QStringList{u"1: 名称：香港01"_s, u"2: 备注：高防"_s, u"6: 以上共一台"_s};
}

void TestServerImport::nothingDroppedUnseen()
{
    QFETCH(QString, text);
    QFETCH(QStringList, rows);
    QFETCH(QStringList, passed);
    const Reading reading = readWithPassedOver(text);
    QCOMPARE(render(reading.Rows), rows);
    QCOMPARE(reading.Passed, passed);
}

void TestServerImport::datesAfterThePassword_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("rows");
    const QString may20 = local(QDateTime(QDate(2027, 5, 20), QTime(12, 0)).toSecsSinceEpoch());
    // Every valid case below gives the same server, expiring May 20 at noon, with an optional
    // remark.
    const auto server = [&may20](const QString& remark = {}) {
        return u"1: 1.2.3.4 | 1.2.3.4 | 3389 | administrator | Pa55 | "_s + may20 + u" | "_s + remark + u" | "_s;
    };
    QTest::newRow("eight digits") << u"1.2.3.4----administrator----Pa55----20270520"_s << QStringList{server()};
    QTest::newRow("dots") << u"1.2.3.4\tadministrator\tPa55\t2027.05.20"_s << QStringList{server()};
    // A word after the date becomes the remark.
    QTest::newRow("one-digit month") << u"1.2.3.4 administrator Pa55 2027-5-20 香港"_s
                                     << QStringList{server(u"香港"_s)};
    // Day-first and month-first both resolve to May 20, because 20 cannot be a month.
    QTest::newRow("day first") << u"1.2.3.4----administrator----Pa55----20/05/2027"_s << QStringList{server()};
    QTest::newRow("month first") << u"1.2.3.4----administrator----Pa55----05/20/2027"_s << QStringList{server()};
    // A fourth field shaped like a date but impossible ends in an error, instead of being kept as
    // a remark.
    QTest::newRow("no thirteenth month, never a remark")
        << u"1.2.3.4----administrator----Pa55----2027-13-01"_s << QStringList{u"1: 错误 无法识别到期时间"_s};
    QTest::newRow("day or month, never a remark") << u"1.2.3.4----administrator----Pa55----03/04/2027"_s
                                                  << QStringList{u"1: 错误 无法识别到期时间：分不清日和月"_s};
    QTest::newRow("in a notice: a bad date after good lines is no part of the password")
        << u"1.2.3.4----administrator----Pa55----20270520\n1.2.3.5----administrator----Pa55----2027-13-01\n"
           "1.2.3.6----administrator----Pa55----03/04/2027\n1.2.3.7----administrator----Pa55----05/20/2027"_s
        << QStringList{server(), u"2: 错误 无法识别到期时间"_s, u"3: 错误 无法识别到期时间：分不清日和月"_s,
                       server().replace(u"1: 1.2.3.4 | 1.2.3.4"_s, u"4: 1.2.3.7 | 1.2.3.7"_s)};
    QTest::newRow("eight digits that are no day")
        << u"1.2.3.4 administrator Pa55 20271301"_s << QStringList{u"1: 错误 无法识别到期时间"_s};
    QTest::newRow("under a header: eight digits")
        << u"IP,账号,密码,到期时间\n1.2.3.4,administrator,Pa55,20270520"_s
        << QStringList{u"2: 1.2.3.4 | 1.2.3.4 | 3389 | administrator | Pa55 | "_s + may20 + u" |  | "_s};
    // Under a header, the expiry column gives the same ambiguity error as free text.
    QTest::newRow("under a header: day or month") << u"IP,账号,密码,到期时间\n1.2.3.4,administrator,Pa55,03/04/2027"_s
                                                  << QStringList{u"2: 错误 无法识别到期时间：分不清日和月"_s};
    QTest::newRow("a label: day first") << u"IP：1.2.3.4\n用户名：administrator\n密码：Pa55\n到期时间：20/05/2027"_s
                                        << QStringList{server()};
    // Eight digits in the place of the password are the password.
    QTest::newRow("a password of eight digits") << u"1.2.3.4----administrator----20270520"_s
                                                << QStringList{u"1: 1.2.3.4 | 1.2.3.4 | 3389 | administrator | "
                                                               "20270520 | - |  | "_s};
}

void TestServerImport::datesAfterThePassword()
{
    QFETCH(QString, text);
    QFETCH(QStringList, rows);
    QCOMPARE(render(readText(text)), rows);
}

void TestServerImport::separatorsInsideFields_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("rows");
    // Split shows how the line was cut into fields, with '┃' between them and any password masked
    // as '••••••'.
    QTest::addColumn<QStringList>("splits");
    // Four dashes separate the fields, while the two dashes inside the password stay part of it.
    QTest::newRow("two dashes inside, four between")
        << u"127.0.0.103----administrator----P@ss--w0rd"_s
        << QStringList{u"1: 127.0.0.103 | 127.0.0.103 | 3389 | administrator | P@ss--w0rd | - |  | "_s}
        << QStringList{u"127.0.0.103 ┃ administrator ┃ ••••••"_s};
    // Here two dashes separate the fields and the four inside the password stay, so the separator
    // follows the line, not a fixed string.
    QTest::newRow("four dashes inside, two between")
        << u"1.2.3.4--admin--P@ss----w0rd"_s
        << QStringList{u"1: 1.2.3.4 | 1.2.3.4 | 3389 | admin | P@ss----w0rd | - |  | "_s}
        << QStringList{u"1.2.3.4 ┃ admin ┃ ••••••"_s};
    // The second line has one comma more than the first, and the extra piece stays with the
    // password instead of becoming a remark.
    QTest::newRow("a comma in the password: more fields than the line before")
        << u"5.6.7.8,administrator,Pa66\n1.2.3.4,administrator,Pa,55"_s
        << QStringList{u"1: 5.6.7.8 | 5.6.7.8 | 3389 | administrator | Pa66 | - |  | "_s,
                       u"2: 1.2.3.4 | 1.2.3.4 | 3389 | administrator | Pa,55 | - |  | "_s}
        << QStringList{u"5.6.7.8 ┃ administrator ┃ ••••••"_s, u"1.2.3.4 ┃ administrator ┃ ••••••"_s};
    // The dashes inside the password are kept beside a port and a date, and the split masks the
    // password whole.
    QTest::newRow("the separator itself in the password, a port and a date aside")
        << u"5.6.7.8:3390----administrator----Pa66----2027-05-20\n1.2.3.4----3391----administrator----Pa----55----2027-05-20"_s
        << QStringList{u"1: 5.6.7.8 | 5.6.7.8 | 3390 | administrator | Pa66 | 2027-05-20 12:00:00 |  | "_s,
                       u"2: 1.2.3.4 | 1.2.3.4 | 3391 | administrator | Pa----55 | 2027-05-20 12:00:00 |  | "_s}
        << QStringList{u"5.6.7.8:3390 ┃ administrator ┃ •••••• ┃ 2027-05-20"_s,
                       u"1.2.3.4 ┃ 3391 ┃ administrator ┃ •••••• ┃ 2027-05-20"_s};
    // A labelled password keeps its label in the split, and only its value is masked.
    QTest::newRow("a labelled password is masked with its label")
        << u"1.2.3.4 用户名:admin 密码:Pa55"_s << QStringList{u"1: 1.2.3.4 | 1.2.3.4 | 3389 | admin | Pa55 | - |  | "_s}
        << QStringList{u"1.2.3.4 ┃ 用户名:admin ┃ 密码:••••••"_s};
    QTest::newRow("under a header")
        << u"IP,密码,备注\n1.2.3.4,Pa55,香港"_s
        << QStringList{u"2: 1.2.3.4 | 1.2.3.4 | 3389 | Administrator | Pa55 | - | 香港 | "_s}
        << QStringList{u"1.2.3.4 ┃ •••••• ┃ 香港"_s};
}

void TestServerImport::separatorsInsideFields()
{
    QFETCH(QString, text);
    QFETCH(QStringList, rows);
    QFETCH(QStringList, splits);
    const std::vector<ImportedServer> read = readText(text);
    QCOMPARE(render(read), rows);
    QStringList got;
    for (const ImportedServer& row : read)
        got << row.Split;
    QCOMPARE(got, splits);
}

void TestServerImport::namesStayRecognisable_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("stored");
    // made is NameMade: whether the name was made from the address.
    QTest::addColumn<bool>("made");
    QTest::newRow("an address with a note")
        << u"85.234.131.183 (new server)"_s << u"85.234.131.183"_s << u"85.234.131.183 (new server)"_s << false;
    QTest::newRow("words and two blanks")
        << u"1 GAROHSQL01  DBA test server"_s << u"10.0.0.1"_s << u"1 GAROHSQL01  DBA test server"_s << false;
    QTest::newRow("the host name as the name") << u"AIKSCAPPS.hi.hubbell-ad.com"_s << u"AIKSCAPPS.hi.hubbell-ad.com"_s
                                               << u"AIKSCAPPS.hi.hubbell-ad.com"_s << false;
    QTest::newRow("characters unfit to show go") << u" web/1:\\a*?\"<>|\t "_s << u"10.0.0.1"_s << u"web1a"_s << false;
    QTest::newRow("no name: the address") << QString() << u"127.0.0.21"_s << u"127.0.0.21"_s << true;
    // A name made from an address drops the port and, for IPv6, the brackets.
    QTest::newRow("no name: the address without its port")
        << QString() << u"127.0.0.21:3390"_s << u"127.0.0.21"_s << true;
    QTest::newRow("no name: an IPv6 address") << QString() << u"[fd00::1]:3390"_s << u"fd00::1"_s << true;
    // A name that the cleaning leaves empty is made from the address, and NameMade is set.
    QTest::newRow("nothing fit to show: the address")
        << u"//::"_s << u"web.example.com"_s << u"web.example.com"_s << true;
}

void TestServerImport::namesStayRecognisable()
{
    QFETCH(QString, name);
    QFETCH(QString, address);
    QFETCH(QString, stored);
    QFETCH(bool, made);
    // A hand-built row with only a name and an address must prepare without an error.
    ImportedServer row;
    row.HostName = name;
    row.Address = address;
    PrepareServer(row);
    QCOMPARE(row.Error, QString());
    QCOMPARE(row.HostName, stored);
    QCOMPARE(row.NameMade, made);
}

void TestServerImport::duplicatesByAccount_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("fates");  // fate: reason
    // Stored in the group: 192.0.2.1:3389 for Administrator, 192.0.2.2:3389 without an account.
    QTest::newRow("the same host twice with different accounts")
        << u"192.0.2.9 administrator a\n192.0.2.9 ops b"_s << QStringList{u"新增: "_s, u"新增: "_s};
    // A row without an account matches one with an account, so the second line is a duplicate of
    // the first, named by its text line.
    QTest::newRow("an account only in the second row")
        << u"192.0.2.9\n192.0.2.9 ops b"_s << QStringList{u"新增: "_s, u"重复: 与第 1 行重复"_s};
    // Accounts compare without regard to letter case.
    QTest::newRow("the same account in another letter case")
        << u"192.0.2.9 ops a\n192.0.2.9 OPS a"_s << QStringList{u"新增: "_s, u"重复: 与第 1 行重复"_s};
    QTest::newRow("a stored server with another account is another server")
        << u"192.0.2.1 ops a"_s << QStringList{u"新增: "_s};
    QTest::newRow("a stored server with the same account")
        << u"192.0.2.1 ADMINISTRATOR"_s << QStringList{u"重复: 分组“默认分组”里已有 192.0.2.1:3389"_s};
    // A row with no account matches the stored server whatever its account.
    QTest::newRow("a row without an account matches any")
        << u"192.0.2.1"_s << QStringList{u"重复: 分组“默认分组”里已有 192.0.2.1:3389"_s};
    // A stored server with no account is matched and gets the row's account, shown as a change
    // from empty to ops.
    QTest::newRow("a stored server without an account matches any, and gets the account")
        << u"IP,账号\n192.0.2.2,ops"_s << QStringList{u"更新: 登录账号：（空） → ops"_s};
}

void TestServerImport::duplicatesByAccount()
{
    QFETCH(QString, text);
    QFETCH(QStringList, fates);
    ExistingServers existing;
    existing.Groups = {{u"1"_s, u"默认分组"_s}};
    ServerRecord first;
    first.ID = u"s1"_s;
    first.GroupName = u"默认分组"_s;
    first.Address = u"192.0.2.1"_s;
    first.SetPort(u"3389"_s);
    first.Account = u"Administrator"_s;
    first.HostName = u"192.0.2.1"_s;
    existing.Add(first);
    // second copies first, then takes its own ID, address and name and drops the account.
    ServerRecord second = first;
    second.ID = u"s2"_s;
    second.Address = u"192.0.2.2"_s;
    second.HostName = u"192.0.2.2"_s;
    second.Account = QString();
    existing.Add(second);
    ImportOptions options;
    options.Group = u"默认分组"_s;
    const ImportPlan plan = PlanImport(readText(text), options, existing);
    QStringList got;
    for (const ImportRowPlan& row : plan.Rows)
        got << (row.Fate == ImportFate::New         ? u"新增"_s
                : row.Fate == ImportFate::Duplicate ? u"重复"_s
                : row.Fate == ImportFate::Update    ? u"更新"_s
                                                    : u"错误"_s) +
                   u": "_s + row.Reason;
    QCOMPARE(got, fates);
}

void TestServerImport::renewals_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("update");
    QTest::addColumn<bool>("keep");
    QTest::addColumn<QStringList>("fates");  // fate: reason
    // The reason given to every duplicate of the stored server.
    const QString stored = u"分组“默认分组”里已有 192.0.2.1:3389"_s;
    // Only the date differs from the stored server, so the update lists just that change.
    QTest::newRow("a new date") << u"web----192.0.2.1----administrator----old-secret----2027-05-20----香港"_s << true
                                << false << QStringList{u"更新: 到期时间：2027-01-31 → 2027-05-20"_s};
    // A changed password is shown only as changed, never with its values.
    QTest::newRow("a new password") << u"192.0.2.1----administrator----new-secret"_s << true << false
                                    << QStringList{u"更新: 登录密码：已更改"_s};
    QTest::newRow("a new name and remark")
        << u"名称,IP,账号,备注\nweb-1,192.0.2.1,administrator,新线路"_s << true << false
        << QStringList{u"更新: 主机名称：web → web-1；备注：香港 → 新线路"_s};
    QTest::newRow("nothing new") << u"web----192.0.2.1----administrator----old-secret----2027-01-31----香港"_s << true
                                 << false << QStringList{u"重复: "_s + stored};
    // What the row does not carry changes nothing: the name made from the address, the default
    // expiry and account, an empty remark or password.
    QTest::newRow("only the address") << u"192.0.2.1"_s << true << false << QStringList{u"重复: "_s + stored};
    // The stored date is January 31 at noon; the same day at 08:00 counts as no change.
    QTest::newRow("the same day at another time") << u"192.0.2.1----administrator----old-secret----2027-01-31 08:00"_s
                                                  << true << false << QStringList{u"重复: "_s + stored};
    QTest::newRow("not updating: a duplicate") << u"192.0.2.1----administrator----new-secret----2027-05-20"_s << false
                                               << false << QStringList{u"重复: "_s + stored};
    // Kept as a new server, yet the reason still names the stored one it repeats.
    QTest::newRow("keeping duplicates: a new server") << u"192.0.2.1----administrator----new-secret----2027-05-20"_s
                                                      << false << true << QStringList{u"新增: "_s + stored};
    // The first line updates the stored server. The second repeats the first line, so it is a
    // duplicate of it, not a second update.
    QTest::newRow("the same notice twice: the second is a duplicate of the first")
        << u"192.0.2.1----administrator----new-secret\n192.0.2.1----administrator----newer-secret"_s << true << false
        << QStringList{u"更新: 登录密码：已更改"_s, u"重复: 与第 1 行重复"_s};
    QTest::newRow("another account: a new server")
        << u"192.0.2.1----ops----new-secret----2027-05-20"_s << true << false << QStringList{u"新增: "_s};
}

void TestServerImport::renewals()
{
    QFETCH(QString, text);
    QFETCH(bool, update);
    QFETCH(bool, keep);
    QFETCH(QStringList, fates);
    ExistingServers existing;
    existing.Groups = {{u"1"_s, u"默认分组"_s}};
    ServerRecord record;
    record.ID = u"s1"_s;
    record.GroupName = u"默认分组"_s;
    record.Address = u"192.0.2.1"_s;
    record.SetPort(u"3389"_s);
    record.Account = u"administrator"_s;
    record.HostName = u"web"_s;
    record.Remark = u"香港"_s;
    // SetEndDate takes the decimal text of seconds since the epoch.
    record.SetEndDate(QString::number(QDateTime(QDate(2027, 1, 31), QTime(12, 0)).toSecsSinceEpoch()));
    existing.Add(record);
    QStringList read;
    // Records each stored password asked for, so the test can tell when passwords are read; only
    // s1 has one.
    existing.ReadPassword = [&read](const QString& id) -> std::optional<QString> {
        read << id;
        return id == u"s1"_s ? std::optional<QString>(u"old-secret"_s) : std::nullopt;
    };
    ImportOptions options;
    options.Group = u"默认分组"_s;
    options.Update = update;
    options.KeepDuplicates = keep;
    const std::vector<ImportedServer> rows = readText(text);
    const ImportPlan plan = PlanImport(rows, options, existing);
    QStringList got;
    for (const ImportRowPlan& row : plan.Rows) {
        const QString fate = row.Fate == ImportFate::New         ? u"新增"_s
                             : row.Fate == ImportFate::Duplicate ? u"重复"_s
                             : row.Fate == ImportFate::Update    ? u"更新"_s
                                                                 : u"错误"_s;
        got << fate + u": "_s + row.Reason;
        // UpdateID names the stored server only for a row that updates it.
        QCOMPARE(row.UpdateID, row.Fate == ImportFate::Update ? u"s1"_s : QString());
    }
    QCOMPARE(got, fates);
    // Every row falls in exactly one of the four counts.
    QCOMPARE(plan.New + plan.Updates + plan.Duplicates + plan.Errors, int(rows.size()));
    // A stored password is read only to compare it with one that comes in.
    const bool passwordIn =
        std::any_of(rows.begin(), rows.end(), [](const ImportedServer& row) { return !row.Password.isEmpty(); });
    // With no password coming in, with duplicates kept, or with updates off, no stored password
    // may be read.
    if (!passwordIn || keep || !update)
        QCOMPARE(read, QStringList());
    // The shown changes never hold a password.
    for (const ImportRowPlan& row : plan.Rows) {
        QVERIFY(!row.Reason.contains(u"secret"_s));
        for (const FieldChange& change : row.Changes)
            QVERIFY(!change.Old.contains(u"secret"_s) && !change.New.contains(u"secret"_s));
    }
}

void TestServerImport::renewalStoredInPlace()
{
    Store store;
    ImportOptions options;
    options.Group = u"默认分组"_s;
    options.DefaultExpiry = DefaultExpiry;
    const QString notice = u"192.0.2.1----administrator----Pa55----2027-01-31\n"
                           "192.0.2.2----administrator----Pa66----2027-01-31\n"_s;
    // The first notice stores two servers.
    QCOMPARE(store.import(notice, options).Stored, 2);
    // The IDs in SortID order, so later checks can show that the updates kept both.
    QStringList ids;
    {
        Statement q = store.db().prepare(u"SELECT ID FROM Servers ORDER BY SortID"_s);
        while (q.next())
            ids << q.text(0);
    }
    // The provider's notice of the renewal: new dates, one new password, one more server.
    const auto outcome = store.import(u"192.0.2.1----administrator----Pa55----2027-05-20\n"
                                      "192.0.2.2----administrator----New66----2027-05-20\n"
                                      "192.0.2.3----administrator----Pa77----2027-05-20\n"_s,
                                      options);
    // One new server and two updates, one for a date alone and one for a date and a password.
    QCOMPARE(outcome.Stored, 1);
    QCOMPARE(outcome.Updated, 2);
    QCOMPARE(store.plan.Updates, 2);
    // Three rows in all: the updates added no copies.
    QCOMPARE(store.count(u"SELECT count(*) FROM Servers"_s), 3);
    // Updated in place: the same identifiers, the same order.
    QStringList after;
    {
        Statement q = store.db().prepare(u"SELECT ID FROM Servers ORDER BY SortID"_s);
        while (q.next())
            after << q.text(0);
    }
    // The first two IDs, in the same order, belong to the updated servers, and the new server
    // comes after them.
    QCOMPARE(after.mid(0, 2), ids);
    const QString path = store.dir.filePath(u"renewed.csv"_s);
    QCOMPARE(store.exportTo(path, u"默认分组"_s, true), 3);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString csv = QString::fromUtf8(file.readAll());
    // Export columns are group, name, address, port, account, password, expiry and remark. The
    // empty remark leaves a trailing comma before CR LF.
    QVERIFY2(csv.contains(u"默认分组,192.0.2.1,192.0.2.1,3389,administrator,Pa55,2027-05-20 12:00:00,\r\n"_s),
             qPrintable(csv));
    QVERIFY2(csv.contains(u"默认分组,192.0.2.2,192.0.2.2,3389,administrator,New66,2027-05-20 12:00:00,\r\n"_s),
             qPrintable(csv));
    QVERIFY(csv.contains(u"默认分组,192.0.2.3,192.0.2.3,3389,administrator,Pa77,2027-05-20 12:00:00,\r\n"_s));
    // No old date is left in any exported row.
    QVERIFY(!csv.contains(u"2027-01-31"_s));

    // The same notice again: nothing left to change.
    const auto again = store.import(u"192.0.2.1----administrator----Pa55----2027-05-20\n"_s, options);
    QCOMPARE(again.Stored + again.Updated, 0);
    // The same line again finds nothing to change and is counted as a duplicate.
    QCOMPARE(store.plan.Duplicates, 1);
}

void TestServerImport::renewalIsAllOrNothing()
{
    Store store;
    ImportOptions options;
    options.Group = u"默认分组"_s;
    // Two servers, both expiring on January 31.
    store.import(
        u"192.0.2.1----administrator----Pa55----2027-01-31\n192.0.2.2----administrator----Pa66----2027-01-31"_s,
        options);
    // A failure injected into the second update of the import.
    store.db().executeScript(u"CREATE TRIGGER fail BEFORE UPDATE ON Servers WHEN NEW.IP = '192.0.2.2' "
                             "BEGIN SELECT RAISE(ABORT, 'disk full'); END;"_s);
    // The renewal updates .1 and .2 and adds .3. The trigger aborts the update of .2, so the batch
    // must leave .1 and .3 untouched as well.
    const QString renewal = u"192.0.2.1----administrator----New55----2027-05-20\n"
                            "192.0.2.2----administrator----New66----2027-05-20\n"
                            "192.0.2.3----administrator----Pa77"_s;
    // The abort raised by the trigger reaches the caller as ServiceError.
    QVERIFY_THROWS_EXCEPTION(ServiceError, store.import(renewal, options));
    // Still two servers, both with the old date, so neither the first update nor the insert
    // stayed.
    QCOMPARE(store.count(u"SELECT count(*) FROM Servers"_s), 2);
    const qint64 jan31 = QDateTime(QDate(2027, 1, 31), QTime(12, 0)).toSecsSinceEpoch();
    QCOMPARE(store.count(u"SELECT count(*) FROM Servers WHERE EndDate = '%1'"_s.arg(jan31)), 2);
    // A server deleted between the plan and the store: nothing is stored either.
    store.db().executeScript(u"DROP TRIGGER fail"_s);
    store.rows = readText(renewal);
    store.plan = PlanImport(store.rows, options, ReadExistingServers(*store.servers));
    store.db().execute(u"DELETE FROM Servers WHERE IP = '192.0.2.2'"_s);
    QVERIFY_THROWS_EXCEPTION(ServiceError, store.servers->apply(ImportBatch(store.rows, store.plan, options)));
    // Only .1 remains, with its old date, so its update and the insert of .3 went back with the
    // failed one.
    QCOMPARE(store.count(u"SELECT count(*) FROM Servers"_s), 1);
    QCOMPARE(store.count(u"SELECT count(*) FROM Servers WHERE EndDate = '%1'"_s.arg(jan31)), 1);
}

void TestServerImport::summaries_data()
{
    QTest::addColumn<QList<int>>("passed");    // text lines, other protocols, without an address
    QTest::addColumn<QList<int>>("withheld");  // PasswordLeftEmpty of each row
    QTest::addColumn<QString>("summary");
    // Nothing passed over and no withheld password give an empty summary.
    QTest::newRow("nothing to say") << QList<int>{0, 0, 0} << QList<int>{0, 0} << QString();
    // By these rows, Withheld 1 is a password only the original machine can read, 2 one under a
    // master password, 3 one that cannot be decrypted and 4 one out of time. A 0 counts for
    // nothing.
    QTest::newRow("the command line's example")
        << QList<int>{0, 37, 2} << QList<int>{1, 1, 1, 0}
        << u"略过 37 个非远程桌面连接、2 个没有地址的连接；3 个密码只能在原来的机器上读出，已留空"_s;
    QTest::newRow("lines of text") << QList<int>{4, 0, 0} << QList<int>{} << u"略过 4 行没有服务器信息的文字"_s;
    QTest::newRow("passwords only")
        << QList<int>{0, 0, 0} << QList<int>{2, 3, 4, 4}
        << u"1 个密码受 mRemoteNG 主密码保护、1 个密码无法解密、2 个密码解密太费时，没有读取，已留空"_s;
}

void TestServerImport::summaries()
{
    QFETCH(QList<int>, passed);
    QFETCH(QList<int>, withheld);
    QFETCH(QString, summary);
    // The kinds are filled by index in the order of the passed column.
    PassedOverCounts counts;
    for (int k = 0; k < passed.size(); ++k)
        counts[PassedOverKind(k)] = passed[k];
    std::vector<ImportedServer> rows;
    for (int why : withheld) {
        ImportedServer row;
        row.Withheld = PasswordLeftEmpty(why);
        rows.push_back(row);
    }
    ImportedServer failed;  // a row in error says nothing of its password
    failed.Withheld = PasswordLeftEmpty::OriginalMachine;
    failed.Error = u"x"_s;
    rows.push_back(failed);
    // The error row's withheld password is left out, so the second case counts three passwords,
    // not four.
    QCOMPARE(PassedOverSummary(counts, rows), summary);
    // ImportSummary puts the four counts and the passed-over total into one line.
    QCOMPARE(ImportSummary(3, 2, 1, 0, counts.Total()),
             u"已导入 3 台，更新 2 台，跳过重复 1 台，错误 0 行，略过 %1 行"_s.arg(counts.Total()));
}

void TestServerImport::addressChecks_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("stored");  // empty: refused for the reason
    QTest::addColumn<QString>("reason");
    const QString invalid = u"地址不是有效的IP地址或域名"_s;
    QTest::newRow("IPv4") << u"192.0.2.1"_s << u"192.0.2.1"_s << QString();
    QTest::newRow("blanks around") << u" 192.0.2.1\t"_s << u"192.0.2.1"_s << QString();
    // Stray characters and blanks at the ends are cut. Inside the address, a slash, a blank, a
    // control character or a full-width colon refuses it, and the reason names which.
    QTest::newRow("stray characters at the ends") << u"*192.0.2.1。 "_s << u"192.0.2.1"_s << QString();
    QTest::newRow("a prefix length") << u"10.0.0.1/24"_s << QString() << u"地址中间有不该出现的字符“/”"_s;
    QTest::newRow("a blank inside") << u"10.0.0.1 5"_s << QString() << u"地址中间有空格"_s;
    QTest::newRow("an ideographic space inside") << u"10.0.0.1\u30005"_s << QString() << u"地址中间有空格"_s;
    QTest::newRow("a control character inside") << u"10.0.0\u0001.1"_s << QString() << u"地址中间有控制字符"_s;
    QTest::newRow("full-width colons inside") << u"web：a：b"_s << QString() << u"地址中间有不该出现的字符“：”"_s;
    QTest::newRow("leading zero") << u"192.0.2.01"_s << QString() << invalid;
    QTest::newRow("leading zero, first part") << u"010.0.0.1"_s << QString() << invalid;
    // The IPv4 tail of an IPv6 address is held to the same leading-zero rule.
    QTest::newRow("IPv6 with an IPv4 tail with a leading zero") << u"::ffff:010.0.0.1"_s << QString() << invalid;
    QTest::newRow("host name") << u"web-1.example.com"_s << u"web-1.example.com"_s << QString();
    QTest::newRow("one-label host name") << u"fileserver"_s << u"fileserver"_s << QString();
    QTest::newRow("label starting with -") << u"-x.example.com"_s << QString() << invalid;
    QTest::newRow("empty label") << u"a..b"_s << QString() << invalid;
    // IPv6 is stored in brackets, with an IPv4 tail or without one.
    QTest::newRow("IPv6 without brackets") << u"2001:db8::1"_s << u"[2001:db8::1]"_s << QString();
    QTest::newRow("IPv6 with IPv4 tail") << u"::ffff:192.0.2.1"_s << u"[::ffff:192.0.2.1]"_s << QString();
    QTest::newRow("two ::") << u"1::2::3"_s << QString() << invalid;
    QTest::newRow("Chinese") << u"服务器"_s << QString() << invalid;
    QTest::newRow("underscore, as Windows computer names have it") << u"hk_web_02"_s << u"hk_web_02"_s << QString();
    // When nothing is left once the stray characters go, the address is missing rather than
    // invalid.
    QTest::newRow("stray characters only") << u"*。"_s << QString() << u"缺少IP地址"_s;
}

void TestServerImport::addressChecks()
{
    QFETCH(QString, address);
    QFETCH(QString, stored);
    QFETCH(QString, reason);
    ImportedServer row;
    row.Address = address;
    PrepareServer(row);
    QCOMPARE(row.Error, reason);
    // The stored address is compared only when the row was accepted.
    QCOMPARE(row.Error.isEmpty() ? row.Address : QString(), stored);
}

void TestServerImport::overlongLine()
{
    // One line a character past MaxLineLength is refused with an error. The last line, exactly
    // MaxLineLength long, is not refused, and being no server it makes no row.
    const QString text = u"1.2.3.4 admin a\n"_s + QString(LineSplitter::MaxLineLength + 1, u'x') +
                         u"\n5.6.7.8 admin b\n"_s + QString(LineSplitter::MaxLineLength, u'y');
    QCOMPARE(render(readText(text)), (QStringList{u"1: 1.2.3.4 | 1.2.3.4 | 3389 | admin | a | - |  | "_s,
                                                  u"2: 错误 这一行超过 64 KiB，没有读取"_s,
                                                  u"3: 5.6.7.8 | 5.6.7.8 | 3389 | admin | b | - |  | "_s}));

    // The same from a file, read in pieces: the long line is dropped as it comes, not kept.
    QTemporaryDir dir;
    // A 3 MiB line between two servers, ended by CR LF, gives the same three rows when read from a
    // file.
    QByteArray bytes = "1.2.3.4 admin a\n" + QByteArray(3 * 1024 * 1024, 'x') + "\r\n5.6.7.8 admin b";
    QCOMPARE(
        render(readFile(writeFile(dir, u"long.txt"_s, bytes))),
        (QStringList{u"1: 1.2.3.4 | 1.2.3.4 | 3389 | admin | a | - |  | "_s, u"2: 错误 这一行超过 64 KiB，没有读取"_s,
                     u"3: 5.6.7.8 | 5.6.7.8 | 3389 | admin | b | - |  | "_s}));
}

void TestServerImport::quotedRecordThatNeverCloses()
{
    // Under a header a quote may run over lines; one that never closes costs only its own line.
    const QString text = u"IP地址,密码,备注\n1.2.3.4,Pa55,\"open\n5.6.7.8,Pa66,x\n9.9.9.9,Pa77,y"_s;
    QCOMPARE(render(readText(text)),
             (QStringList{u"2: 错误 引号没有闭合"_s, u"3: 5.6.7.8 | 5.6.7.8 | 3389 | Administrator | Pa66 | - | x | "_s,
                          u"4: 9.9.9.9 | 9.9.9.9 | 3389 | Administrator | Pa77 | - | y | "_s}));
}

void TestServerImport::collectorStopsAtItsLimit()
{
    // Memory stays bounded: past its limit the collector keeps one error row and stops the reading.
    // The limit counts servers: five of them go in, the sixth is where reading stopped.
    QTemporaryDir dir;
    QByteArray bytes;
    // 3,000 pairs of lines: a greeting on each odd line and a server on each even one, at
    // 127.0.(i/256).(i%256), so i = 257 gives 127.0.1.1.
    for (int i = 0; i < 3000; ++i)
        bytes += "您好\n127.0." + QByteArray::number(i / 256) + '.' + QByteArray::number(i % 256) + " admin p\n";
    const QString path = writeFile(dir, u"many.txt"_s, bytes);
    // The collector takes at most five servers.
    ImportCollector collector(5);
    const ImportSink sink = collector.Sink();
    const PassedOverSink passed = collector.PassedSink();
    // collector.Stop is the cancel flag, so the reader ends once the collector is full.
    ReadImportFile(path, sink, {}, &collector.Stop, passed);
    ReadImportFile(path, sink, {}, &collector.Stop, passed);  // a second file adds nothing
    QVERIFY(collector.Full());
    QVERIFY(collector.Stop);
    QCOMPARE(render(collector.Rows),
             (QStringList{u"2: 127.0.0.0 | 127.0.0.0 | 3389 | admin | p | - |  | "_s,
                          u"4: 127.0.0.1 | 127.0.0.1 | 3389 | admin | p | - |  | "_s,
                          u"6: 127.0.0.2 | 127.0.0.2 | 3389 | admin | p | - |  | "_s,
                          u"8: 127.0.0.3 | 127.0.0.3 | 3389 | admin | p | - |  | "_s,
                          u"10: 127.0.0.4 | 127.0.0.4 | 3389 | admin | p | - |  | "_s,
                          u"12: 错误 一次最多导入 5 台服务器，从这里起没有读取；请分成几次导入"_s}));
    // ImportPlace gives the file's name, not its path, with the line.
    QCOMPARE(ImportPlace(collector.Rows.back()), u"many.txt 第 12 行"_s);
    // The greetings before them are passed over, not counted as servers.
    QCOMPARE(collector.PassedCounts[PassedOverKind::Text], 6);

    // A header line is no server: a file of a header and exactly as many servers as the limit goes in whole.
    QByteArray table = "IP地址,账号,密码\n";
    for (int i = 0; i < 5; ++i)
        table += "127.0.1." + QByteArray::number(i) + ",admin,p\n";
    // A limit of five with exactly five rows under a header: the header does not count, so the
    // collector is not full and every row is free of errors.
    ImportCollector exact(5);
    ReadImportFile(writeFile(dir, u"table.csv"_s, table), exact.Sink(), {}, &exact.Stop);
    QVERIFY(!exact.Full());
    QCOMPARE(exact.Rows.size(), size_t(5));
    QVERIFY(std::all_of(exact.Rows.begin(), exact.Rows.end(),
                        [](const ImportedServer& row) { return row.Error.isEmpty(); }));
}

void TestServerImport::fileEncodings_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // A header and one row with Windows line ends, written below in each encoding.
    const QString text = u"主机名称,IP地址,密码\r\n香港01,1.2.3.4,密码一\r\n"_s;
    // Encodes the text, with a byte-order mark when asked.
    const auto encode = [&text](QStringConverter::Encoding encoding, bool mark) {
        QStringEncoder encoder(encoding, mark ? QStringConverter::Flag::WriteBom : QStringConverter::Flag::Default);
        return QByteArray(encoder.encode(text));
    };
    QTest::newRow("UTF-8") << encode(QStringConverter::Utf8, false);
    QTest::newRow("UTF-8 with BOM") << encode(QStringConverter::Utf8, true);
    QTest::newRow("UTF-16LE with BOM") << encode(QStringConverter::Utf16LE, true);
    QTest::newRow("UTF-16BE with BOM") << encode(QStringConverter::Utf16BE, true);
    // The GBK bytes of the same text, as Python's codec writes them.
    QTest::newRow("GBK") << QByteArray::fromHex("d6f7bbfac3fbb3c62c4950b5d8d6b72cc3dcc2eb0d0a"
                                                "cfe3b8db30312c312e322e332e342cc3dcc2ebd2bb0d0a");
    QTest::newRow("UTF-8, LF only") << text.toUtf8().replace("\r\n", "\n");
}

void TestServerImport::fileEncodings()
{
    QFETCH(QByteArray, bytes);
    QTemporaryDir dir;
    const QString path = writeFile(dir, u"delivery.csv"_s, bytes);
    const std::vector<ImportedServer> rows = readFile(path);
    // Every encoding gives the same row, the default account filling the missing column.
    QCOMPARE(render(rows), QStringList{u"2: 香港01 | 1.2.3.4 | 3389 | Administrator | 密码一 | - |  | "_s});
    QCOMPARE(rows.front().Source, path);
    QCOMPARE(ImportPlace(rows.front()), u"delivery.csv 第 2 行"_s);
}

void TestServerImport::gbkSpreadsheetFile()
{
    // FIXTURES and the file name join as adjacent string literals.
    const std::vector<ImportedServer> rows = readFile(QStringLiteral(FIXTURES "/delivery-gbk.csv"));
    const QString jan31 = local(QDateTime(QDate(2027, 1, 31), QTime(12, 0)).toSecsSinceEpoch());
    const QString feb28 = local(QDateTime(QDate(2027, 2, 28), QTime(12, 0)).toSecsSinceEpoch());
    // Both rows of the GBK file: dates at noon, and the second with its own port.
    QCOMPARE(render(rows),
             (QStringList{u"2: 香港01 | 192.0.2.90 | 3389 | administrator | Pa55 | "_s + jan31 + u" | 高防 | "_s,
                          u"3: 香港02 | 192.0.2.91 | 3390 | administrator | Pa66 | "_s + feb28 + u" |  | "_s}));
}

void TestServerImport::duplicates_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("keep");
    QTest::addColumn<QStringList>("fates");  // fate: reason
    QTest::newRow("in the group, any letter case and brackets")
        << u"192.0.2.1 admin a\nWEB.example.com:3390 admin b\n[FD00::1] admin c\n192.0.2.1:3390 admin d"_s << false
        << QStringList{u"重复: 分组“默认分组”里已有 192.0.2.1:3389"_s,
                       u"重复: 分组“默认分组”里已有 WEB.example.com:3390"_s,
                       u"重复: 分组“默认分组”里已有 [FD00::1]:3389"_s, u"新增: "_s};
    QTest::newRow("twice in the text") << u"192.0.2.9 admin a\n\n192.0.2.9:3389 admin b\n192.0.2.9:3390 admin c"_s
                                       << false << QStringList{u"新增: "_s, u"重复: 与第 1 行重复"_s, u"新增: "_s};
    QTest::newRow("kept when asked") << u"192.0.2.1 admin a\n192.0.2.9 admin b\n192.0.2.9 admin c"_s << true
                                     << QStringList{u"新增: 分组“默认分组”里已有 192.0.2.1:3389"_s, u"新增: "_s,
                                                    u"新增: 与第 2 行重复"_s};
    QTest::newRow("errors stay errors") << u"192.0.2.300 admin a"_s << false
                                        << QStringList{u"错误: 第 1 项不是有效的IP地址或域名"_s};
}

void TestServerImport::duplicates()
{
    QFETCH(QString, text);
    QFETCH(bool, keep);
    QFETCH(QStringList, fates);
    ExistingServers existing;
    existing.Groups = {{u"1"_s, u"默认分组"_s}, {u"2"_s, u"二组"_s}};
    // Stored servers given only as group, address and port.
    existing.Add(u"默认分组"_s, u"192.0.2.1"_s, u"3389"_s);
    existing.Add(u"默认分组"_s, u"web.example.com"_s, u"3390"_s);
    existing.Add(u"默认分组"_s, u"fd00::1"_s, u"3389"_s);
    existing.Add(u"二组"_s, u"192.0.2.9"_s, u"3389"_s);  // another group: no duplicate
    const std::vector<ImportedServer> rows = readText(text);
    ImportOptions options;
    options.Group = u"默认分组"_s;
    options.KeepDuplicates = keep;
    const ImportPlan plan = PlanImport(rows, options, existing);
    QStringList got;
    for (const ImportRowPlan& row : plan.Rows) {
        const QString fate = row.Fate == ImportFate::New         ? u"新增"_s
                             : row.Fate == ImportFate::Duplicate ? u"重复"_s
                                                                 : u"错误"_s;
        got << fate + u": "_s + row.Reason;
    }
    QCOMPARE(got, fates);
    QCOMPARE(plan.New + plan.Duplicates + plan.Errors, int(rows.size()));
}

void TestServerImport::sourceGroups()
{
    ExistingServers existing;
    existing.Groups = {{u"1"_s, u"默认分组"_s}, {u"2"_s, u"Prod"_s}};
    // 'prod' meets the stored 'Prod', a new group is named twice, and one row leaves its group
    // empty.
    const std::vector<ImportedServer> rows =
        readText(u"IP,分组\n192.0.2.1,prod\n192.0.2.2,新组\n192.0.2.3,\n192.0.2.4,新组"_s);
    ImportOptions options;
    options.Group = u"默认分组"_s;
    options.SourceGroups = true;
    const ImportPlan plan = PlanImport(rows, options, existing);
    QStringList groups;
    for (const ImportRowPlan& row : plan.Rows)
        groups << row.GroupName;
    // The stored spelling of a group that exists; a new one once; the chosen group for a row without.
    QCOMPARE(groups, (QStringList{u"Prod"_s, u"新组"_s, u"默认分组"_s, u"新组"_s}));
    // The new group is listed once, though two rows use it.
    QCOMPARE(plan.NewGroups, QStringList{u"新组"_s});

    options.SourceGroups = false;
    // With source groups off every row goes to the chosen group, so no group is new.
    QCOMPARE(PlanImport(rows, options, existing).NewGroups, QStringList());
}

void TestServerImport::chosenGroupNames_data()
{
    QTest::addColumn<QString>("group");
    QTest::addColumn<QString>("reason");  // empty: the row is new
    QTest::newRow("a new group") << u"二组"_s << QString();
    QTest::newRow("blank") << u" \t"_s << u"没有可以导入的分组"_s;
    // The reason quotes the name; '=', tab, line break and DEL are all refused.
    QTest::newRow("with =") << u"a=b"_s << u"分组名“a=b”里不能有“=”或控制字符"_s;
    QTest::newRow("with a tab") << u"a\tb"_s << u"分组名“a\tb”里不能有“=”或控制字符"_s;
    QTest::newRow("with a line break") << u"a\nb"_s << u"分组名“a\nb”里不能有“=”或控制字符"_s;
    QTest::newRow("with DEL") << u"a\u007fb"_s << u"分组名“a\u007fb”里不能有“=”或控制字符"_s;
}

void TestServerImport::chosenGroupNames()
{
    QFETCH(QString, group);
    QFETCH(QString, reason);
    ImportOptions options;
    options.Group = group;
    // One valid server, so the row's fate depends only on the chosen group.
    const ImportPlan plan = PlanImport(readText(u"192.0.2.1 admin a"_s), options, ExistingServers());
    QCOMPARE(plan.Rows.size(), size_t(1));
    QCOMPARE(plan.Rows.front().Reason, reason);
    QCOMPARE(plan.Rows.front().Fate, reason.isEmpty() ? ImportFate::New : ImportFate::Error);
}

void TestServerImport::storeAppendsAfterTheLastServer()
{
    Store store;
    {
        // Two servers already, their SortIDs with a gap left by a deletion.
        Database& db = store.db();
        // SortIDs 0 and 5 leave a gap, and new servers in this group must follow 5 rather than
        // fill it.
        db.execute(u"INSERT INTO Servers (ID, HostName, IP, Port, Account, EndDate, Descr, PWD, Ping, GroupID, "
                   "GroupName, SortID) VALUES ('a','a','192.0.2.1',3389,'u','1','','', '', 'g', '默认分组', 0)"_s);
        db.execute(u"INSERT INTO Servers (ID, HostName, IP, Port, Account, EndDate, Descr, PWD, Ping, GroupID, "
                   "GroupName, SortID) VALUES ('b','b','192.0.2.2',3389,'u','1','','', '', 'g', '默认分组', 5)"_s);
    }
    ImportOptions options;
    options.Group = u"默认分组"_s;
    options.SourceGroups = true;
    options.DefaultExpiry = DefaultExpiry;
    // The first row repeats server a, its empty account matching 'u', and is not stored. .3 has
    // its own date, .4 goes to a new group and .5 takes the default expiry.
    const auto outcome = store.import(u"IP地址,端口,账号,密码,分组,到期时间\n192.0.2.1,3389,,,,\n"
                                      "192.0.2.3,3390,admin,Pa'55,,2027-01-31\n192.0.2.4,3389,root,密码,新组,\n"
                                      "192.0.2.5,3389,root,,,"_s,
                                      options);
    QCOMPARE(outcome.Stored, 3);
    QCOMPARE(outcome.NewGroups.size(), 1);
    QCOMPARE(outcome.NewGroups.front().GroupName, u"新组"_s);

    // typeof(Port) shows whether the port is stored as an integer or as text.
    Statement q = store.db().prepare(
        u"SELECT ID, HostName, IP, Port, typeof(Port), Account, EndDate, Descr, PWD, Ping, GroupID, GroupName, SortID "
        "FROM Servers WHERE ID NOT IN ('a','b') ORDER BY IP"_s);
    QStringList ids;
    QStringList rows;
    while (q.next()) {
        ids << q.text(0);
        // The password is read back through DecryptPassword, with the row's ID.
        rows << QStringList{q.text(1), q.text(2),  q.text(3), q.text(4),
                            q.text(5), q.text(6),  q.text(7), store.file->DecryptPassword(q.text(8), q.text(0)),
                            q.text(9), q.text(11), q.text(12)}
                    .join(u'|');
        // GroupID is left out of the compared text, but it must not be empty.
        QCOMPARE(q.text(10).isEmpty(), false);
    }
    const QString jan31 = QString::number(QDateTime(QDate(2027, 1, 31), QTime(12, 0)).toSecsSinceEpoch());
    const QString later = QString::number(DefaultExpiry);
    // SortIDs 6 and 7 follow the last one, 5, in the default group, while the new group starts at
    // 0. The apostrophe in Pa'55 survives the store.
    QCOMPARE(rows, (QStringList{u"192.0.2.3|192.0.2.3|3390|integer|admin|"_s + jan31 + u"||Pa'55||默认分组|6"_s,
                                u"192.0.2.4|192.0.2.4|3389|integer|root|"_s + later + u"||密码||新组|0"_s,
                                u"192.0.2.5|192.0.2.5|3389|integer|root|"_s + later + u"||||默认分组|7"_s}));
    // Each new server has an ID of its own.
    QCOMPARE(QSet<QString>(ids.begin(), ids.end()).size(), 3);
    // The new group is stored with the identifier its servers carry.
    QCOMPARE(store.count(u"SELECT count(*) FROM Servers s JOIN Grouping g ON g.id = s.GroupID "
                         "WHERE g.GroupName = '新组'"_s),
             1);
    // Passwords are stored enciphered, never as typed.
    QCOMPARE(store.count(u"SELECT count(*) FROM Servers WHERE PWD IN ('Pa''55', '密码')"_s), 0);
}

void TestServerImport::storeIsAllOrNothing()
{
    Store store;
    // A failure injected into the third insert of the import.
    store.db().executeScript(u"CREATE TRIGGER fail BEFORE INSERT ON Servers WHEN NEW.IP = '192.0.2.3' "
                             "BEGIN SELECT RAISE(ABORT, 'disk full'); END;"_s);
    ImportOptions options;
    options.Group = u"默认分组"_s;
    options.SourceGroups = true;
    bool thrown = false;
    try {
        store.import(u"IP,分组\n192.0.2.1,新组\n192.0.2.2,\n192.0.2.3,\n192.0.2.4,"_s, options);
    } catch (const ServiceError& e) {
        thrown = true;
        // The trigger's message reaches the error, so the cause stays visible.
        QCOMPARE(e.kind(), ServiceError::Failed);
        QVERIFY2(e.message().contains(u"disk full"_s), qPrintable(e.message()));
    }
    QVERIFY(thrown);
    // No server and no new group: the group made for the first row went back with the inserts.
    QCOMPARE(store.count(u"SELECT count(*) FROM Servers"_s), 0);
    QCOMPARE(store.count(u"SELECT count(*) FROM Grouping"_s), 1);  // no "新组"

    // Once the fault is gone the same import goes in whole.
    store.db().executeScript(u"DROP TRIGGER fail"_s);
    // The same text with the trigger gone stores all four servers and makes the new group.
    QCOMPARE(store.import(u"IP,分组\n192.0.2.1,新组\n192.0.2.2,\n192.0.2.3,\n192.0.2.4,"_s, options).Stored, 4);
    QCOMPARE(store.count(u"SELECT count(*) FROM Grouping"_s), 2);
}

void TestServerImport::exportFile()
{
    Store store;
    ImportOptions options;
    options.Group = u"默认分组"_s;
    // A default expiry given in local time, which the export writes back in local time.
    options.DefaultExpiry = QDateTime(QDate(2027, 3, 1), QTime(9, 30, 5)).toSecsSinceEpoch();
    // A password starting with '-' and a remark starting with '=' test the formula guard, and the
    // other remark holds a comma.
    store.import(u"IP地址,主机名称,密码,备注\n192.0.2.1,web,-secret,\"a, b\"\n192.0.2.2,db,Pa55,=SUM(A1)"_s, options);
    const QString path = store.dir.filePath(u"out.csv"_s);
    // Without passwords, both servers are written with the password column empty.
    QCOMPARE(store.exportTo(path, u"默认分组"_s, false), 2);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // A UTF-8 byte-order mark, the header, CR LF line ends, the comma remark in quotes and the
    // formula remark guarded by an apostrophe.
    QCOMPARE(file.readAll(), (u"\uFEFF分组,主机名称,IP地址,端口,登录账号,登录密码,到期时间,备注\r\n"
                              "默认分组,web,192.0.2.1,3389,Administrator,,2027-03-01 09:30:05,\"a, b\"\r\n"
                              "默认分组,db,192.0.2.2,3389,Administrator,,2027-03-01 09:30:05,'=SUM(A1)\r\n"_s)
                                 .toUtf8());
    struct stat info
    {
    };
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
    // The export is readable and writable by its owner only.
    QCOMPARE(info.st_mode & 0777, mode_t(0600));
    file.close();

    // With passwords, a password that a spreadsheet would take for a formula is guarded too.
    QCOMPARE(store.exportTo(path, QString(), true), 2);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The '-secret' password is written with a guarding apostrophe.
    QVERIFY(file.readAll().contains(",Administrator,'-secret,"));
}

void TestServerImport::failedExportKeepsTheOldFile()
{
    Store store;
    ImportOptions options;
    options.Group = u"默认分组"_s;
    store.import(u"IP地址,密码\n192.0.2.1,first-secret\n192.0.2.2,second-secret"_s, options);
    const QString path = writeFile(store.dir, u"out.csv"_s, "the export of last week\n");
    // Files may grow to 64 bytes only: the write fails partway, as on a full disk.
    struct rlimit before
    {
    };
    // The current limit is saved so it can be restored after the export.
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &before), 0);
    // Passing the file-size limit raises SIGXFSZ, which by default ends the process. With the
    // signal ignored, the write fails with an error instead.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = before;
    // The export's own header is longer than 64 bytes, so the write fails partway through.
    small.rlim_cur = 64;
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
    bool thrown = false;
    try {
        store.exportTo(path, QString(), true);
    } catch (const std::exception&) {
        thrown = true;
    }
    ::setrlimit(RLIMIT_FSIZE, &before);
    // Limit and handler are both restored before any check, so a failing check cannot leave the
    // process limited.
    std::signal(SIGXFSZ, oldHandler);
    QVERIFY(thrown);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("the export of last week\n"));
    // and no part of the new one, with its passwords, stays beside it
    QCOMPARE(QDir(store.dir.path()).entryList({u"*.csv"_s, u".*"_s}, QDir::Files | QDir::Hidden),
             QStringList{u"out.csv"_s});
}

void TestServerImport::exportNeverReplacesTheDataFile()
{
    Store store;
    ImportOptions options;
    options.Group = u"默认分组"_s;
    store.import(u"IP地址\n192.0.2.1"_s, options);
    const QString data = store.file->Path();
    QVERIFY(QFile::exists(data));
    const QString link = store.dir.filePath(u"link.csv"_s);
    // A symbolic link to the data file, one of the paths that must be refused.
    QVERIFY(QFile::link(data, link));
    // The data file, the same file reached through './', the link, and the '-wal' file beside the
    // data file: each export throws and the servers stay.
    for (const QString& path : {data, store.dir.filePath(u"./ClientData.Dat"_s), link, data + u"-wal"_s}) {
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, store.exportTo(path, QString(), false));
        QCOMPARE(store.count(u"SELECT count(*) FROM Servers"_s), 1);
    }
}

void TestServerImport::exportThenImportGivesTheSameServers()
{
    Store first;
    // The second group gets ID '2' here and '9' in the second store, so groups must be matched by
    // name, not by ID.
    first.db().execute(u"INSERT INTO Grouping (ID, GroupName) VALUES ('2', '二组')"_s);
    ImportOptions options;
    options.Group = u"默认分组"_s;
    options.SourceGroups = true;
    options.DefaultExpiry = QDateTime(QDate(2027, 3, 1), QTime(9, 30, 5)).toSecsSinceEpoch();
    // Values that test the round trip: blanks at both ends, a remark over two lines with quotes,
    // IPv6 in brackets, a backslash in the account and apostrophe-guarded '@' and '+' values.
    // There are also a full-width semicolon, an empty expiry and a remark of a tab and blanks.
    first.import(u"IP地址,主机名称,端口,账号,密码,到期时间,备注,分组\n"
                 "192.0.2.1,web,3390,admin,\" lead and trail \",2027-01-31 08:00,\"two\nlines, and \"\"quotes\"\"\",\n"
                 "[fd00::1],v6,3389,CORP\\ops,'@at,,'+plus,二组\n"
                 "host.example.com,名称,3389,root,密码；中文,,\t x ,二组\n"_s,
                 options);
    // All three data rows are read.
    QCOMPARE(first.rows.size(), size_t(3));
    const QString path = first.dir.filePath(u"all.csv"_s);
    // All three are exported, passwords included.
    QCOMPARE(first.exportTo(path, QString(), true), 3);

    Store second;
    second.db().execute(u"INSERT INTO Grouping (ID, GroupName) VALUES ('9', '二组')"_s);
    std::vector<ImportedServer> rows = readFile(path);
    ImportOptions back;
    back.Group = u"默认分组"_s;
    back.SourceGroups = true;
    // Read back into an empty store, all three must be new.
    const ImportPlan plan = PlanImport(rows, back, ReadExistingServers(*second.servers));
    QCOMPARE(plan.New, 3);
    second.servers->apply(ImportBatch(rows, plan, back));

    // Lists the servers without their IDs, which differ between stores; the ID is used only to
    // decrypt each password.
    const auto servers = [](Store& store) {
        QStringList list;
        Statement q = store.db().prepare(u"SELECT GroupName, HostName, IP, Port, Account, PWD, EndDate, Descr, ID "
                                         "FROM Servers ORDER BY GroupName, SortID"_s);
        while (q.next()) {
            list << QStringList{q.text(0), q.text(1), q.text(2),
                                q.text(3), q.text(4), store.file->DecryptPassword(q.text(5), q.text(8)),
                                q.text(6), q.text(7)}
                        .join(u'|');
        }
        return list;
    };
    // Both stores hold the same fields in the same order.
    QCOMPARE(servers(second), servers(first));
    QCOMPARE(servers(first).size(), 3);
}

void TestServerImport::formulaGuardRoundTrip_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("written");  // the field as the export writes it
    // An apostrophe is added when the value starts with '=', '+', '-' or '@', or with apostrophes
    // followed by '='. An apostrophe before plain text, or apostrophes alone, are written as they
    // are.
    QTest::newRow("guarded formula") << u"'=x"_s << QByteArray("''=x");
    QTest::newRow("twice guarded formula") << u"''=x"_s << QByteArray("'''=x");
    QTest::newRow("formula") << u"=x"_s << QByteArray("'=x");
    QTest::newRow("apostrophe before text") << u"'x"_s << QByteArray("'x");
    QTest::newRow("two apostrophes") << u"''"_s << QByteArray("''");
    QTest::newRow("one apostrophe") << u"'"_s << QByteArray("'");
    QTest::newRow("plus") << u"+1"_s << QByteArray("'+1");
    QTest::newRow("minus") << u"-1"_s << QByteArray("'-1");
    QTest::newRow("at") << u"@a"_s << QByteArray("'@a");
    QTest::newRow("plain") << u"Pa55=+"_s << QByteArray("Pa55=+");
}

void TestServerImport::formulaGuardRoundTrip()
{
    QFETCH(QString, value);
    QFETCH(QByteArray, written);
    // One record with the value as both password and remark, and an empty expiry between them.
    const QByteArray csv =
        ServersCsv({{u"默认分组"_s, u"web"_s, u"192.0.2.1"_s, u"3389"_s, u"admin"_s, value, QString(), value}});
    // The written field appears twice, on either side of the empty expiry.
    QVERIFY2(csv.contains(",admin," + written + ",," + written + "\r\n"), csv.constData());
    QTemporaryDir dir;
    const std::vector<ImportedServer> rows = readFile(writeFile(dir, u"back.csv"_s, csv));
    QCOMPARE(rows.size(), size_t(1));
    QCOMPARE(rows.front().Error, QString());
    // Reading the file back removes exactly the one apostrophe the export added.
    QCOMPARE(rows.front().Password, value);
    QCOMPARE(rows.front().Remark, value);
}

void TestServerImport::randomTextNeverBreaksTheReader()
{
    // Bounded random text from pieces that matter to the reader; a long run of the same belongs to
    // the fuzz targets (fuzz/).
    static const QStringList pieces = {u"1.2.3.4"_s,
                                       u"[fd00::1]"_s,
                                       u"::"_s,
                                       u":"_s,
                                       u"："_s,
                                       u"----"_s,
                                       u"-"_s,
                                       u"\t"_s,
                                       u","_s,
                                       u"，"_s,
                                       u";"_s,
                                       u"|"_s,
                                       u" "_s,
                                       u"\n"_s,
                                       u"\r\n"_s,
                                       u"\r"_s,
                                       u"\""_s,
                                       u"'="_s,
                                       u"IP地址："_s,
                                       u"端口："_s,
                                       u"密码："_s,
                                       u"User:"_s,
                                       u"3389"_s,
                                       u"99999"_s,
                                       u"0"_s,
                                       u"2027-01-31"_s,
                                       u"2027年2月30日"_s,
                                       u"admin"_s,
                                       u"香港"_s,
                                       u"#"_s,
                                       u"//"_s,
                                       u"1."_s,
                                       u"(2)"_s,
                                       u"IP,密码,备注"_s,
                                       u"a..b"_s,
                                       u"\u3000"_s,
                                       u"\uFEFF"_s,
                                       u"="_s,
                                       u"x"_s};
    // A fixed seed makes each of the 3,000 rounds the same on every run.
    QRandomGenerator random(20270131);
    for (int round = 0; round < 3000; ++round) {
        QString text;
        // Each text is made of 1 to 39 pieces.
        const int count = random.bounded(1, 40);
        for (int i = 0; i < count; ++i) {
            // One piece in ten is a random character from 1 to 0xD7FE, below the surrogates, so
            // the text never holds half a surrogate pair.
            if (random.bounded(10) == 0)
                text += QChar(char16_t(random.bounded(1, 0xD7FF)));
            else
                text += pieces[random.bounded(int(pieces.size()))];
        }
        // An upper bound on line numbers; a CR LF counts twice here, so the bound is loose but
        // never too small.
        const qsizetype lines = text.count(u'\n') + text.count(u'\r') + 1;
        const std::vector<ImportedServer> rows = readText(text);
        for (const ImportedServer& row : rows) {
            QVERIFY2(row.Line >= 1 && row.Line <= lines, qPrintable(text));
            if (row.Error.isEmpty()) {
                const QString inner =
                    row.Address.startsWith(u'[') ? row.Address.mid(1, row.Address.size() - 2) : row.Address;
                QVERIFY2(IsServerAddress(inner), qPrintable(text));
                QVERIFY2(*row.Port >= 1 && *row.Port <= 65535, qPrintable(text));
                // Every accepted row has a name and an account, filled in when the text gives
                // none.
                QVERIFY2(!row.HostName.isEmpty() && !row.Account.isEmpty(), qPrintable(text));
            }
        }
        ExistingServers existing;
        ImportOptions options;
        options.Group = u"默认分组"_s;
        // Planning against an empty store must give each row exactly one fate.
        const ImportPlan plan = PlanImport(rows, options, existing);
        QCOMPARE(plan.New + plan.Duplicates + plan.Errors, int(rows.size()));
    }
}

QTEST_GUILESS_MAIN(TestServerImport)
#include "TestServerImport.moc"
