// Other managers' files: a small fixture of each (fixtures/, made by make_fixtures.py with an
// independent cipher implementation), what is read from it, the passwords that can and cannot be
// read, and broken or hostile files that must end in an error row, never in a crash.
#include "core/text/TextRoutines.h"
#include "core/transfer/ForeignFiles.h"
#include "core/transfer/ServerImport.h"

#include <QBuffer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>

using namespace Qt::StringLiterals;

namespace {
// Directory of the fixture files. FIXTURES must expand to a string literal for QStringLiteral.
// Every path below is Fixtures + '/' + name, the same concatenation fixtures() expects to find
// back in each row's Source.
const QString Fixtures = QStringLiteral(FIXTURES);

// "line: name | address | port | account | password | remark | group [note]", or "line: 错误 reason".
QString render(const ImportedServer& row)
{
    // An error row shows only its line and its reason. Fields the reader filled before it failed
    // stay out of the comparison, so a failing test shows the reason itself.
    if (!row.Error.isEmpty())
        return u"%1: 错误 %2"_s.arg(row.Line).arg(row.Error);
    // Empty fields still take their place between separators, which is why expected rows show two
    // spaces where a remark or group is empty. A row without a port shows '-', so a missing port
    // never looks like an empty field.
    QString line = u"%1: "_s.arg(row.Line) +
                   QStringList{row.HostName, row.Address,  row.Port ? QString::number(*row.Port) : u"-"_s,
                               row.Account,  row.Password, row.Remark,
                               row.Group}
                       .join(u" | "_s);
    // The note follows the group after a blank. A row with an empty group therefore ends in '|  ['
    // in the expected strings.
    if (!row.Note.isEmpty())
        line += u" ["_s + row.Note + u']';
    return line;
}

// Reads a file the way the import does. ReadImportFile picks the reader, and each row goes through
// PrepareServer before it is kept. When a list is given, passed-over entries are written to it as
// 'line: kind text'.
std::vector<ImportedServer> readFile(const QString& path, QStringList* passed = nullptr)
{
    std::vector<ImportedServer> rows;
    // No progress callback and no cancel flag are given, so the reading always runs to the end of
    // the file.
    ReadImportFile(
        path,
        [&rows](ImportedServer&& row) {
            // Preparing here means the expected rows hold the values after the import's own checks
            // and defaults, not the reader's raw fields.
            PrepareServer(row);
            rows.push_back(std::move(row));
        },
        {}, nullptr,
        [passed](PassedOverItem&& item) {
            // With no list given the items are dropped, so fixtures() can ignore what passedOver()
            // checks.
            if (passed)
                *passed << u"%1: %2 %3"_s.arg(item.Line).arg(PassedOverKindText(item.Kind), item.Text);
        });
    return rows;
}

QStringList render(const std::vector<ImportedServer>& rows)
{
    QStringList lines;
    for (const ImportedServer& row : rows)
        lines << render(row);
    return lines;
}

// QVERIFY cannot stand in a function that returns a value, and contents() is also called from
// _data functions. So a missing fixture stops the run with qFatal rather than giving empty bytes
// that later checks would misread.
QByteArray contents(const QString& name)
{
    QFile file(Fixtures + u'/' + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("no fixture %s", qPrintable(name));
    return file.readAll();
}

// Feeds bytes to a reader through an in-memory QBuffer, bypassing the detection and size checks of
// ReadImportFile. RDCMan picks ReadRDCMan and every other format picks ReadMRemoteNG. Rows come
// back unprepared, so rdcmanInheritance() and scrambledBytes() call PrepareServer themselves.
std::vector<ImportedServer> readXml(ImportFormat format, const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    // setData alone leaves the buffer closed, and the readers are handed a device they can read
    // from.
    buffer.open(QIODevice::ReadOnly);
    return format == ImportFormat::RDCMan ? ReadRDCMan(buffer, u"f"_s) : ReadMRemoteNG(buffer, u"f"_s);
}
}  // namespace

// QTest runs each private slot in declaration order. A slot with a _data twin runs once per row
// added there and takes that row's columns through QFETCH.
class TestForeignFiles : public QObject
{
    Q_OBJECT
private slots:
    void fixtures_data();
    void fixtures();
    void passedOver_data();
    void passedOver();
    void rdcmanInheritance_data();
    void rdcmanInheritance();
    void keyDerivationBudget();
    void cancelledBetweenPasswords();
    void detectFormat_data();
    void detectFormat();
    void mRemoteNGField_data();
    void mRemoteNGField();
    void cutShortAnywhere_data();
    void cutShortAnywhere();
    void scrambledBytes_data();
    void scrambledBytes();
    void nestingTooDeep_data();
    void nestingTooDeep();
    void notTheirFile_data();
    void notTheirFile();
};

void TestForeignFiles::fixtures_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("rows");
    // Appended to RDCMan rows whose stored password is left empty. Rows whose password was kept as
    // clear text, in the file or inherited from it, carry no note.
    const QString rdcmanNote = u" [RDCMan 保存的密码只有原来的电脑能读取，已留空]"_s;
    QTest::newRow("mRemoteNG, GCM, default protection")
        << u"confCons.xml"_s
        << QStringList{u"4: hk-web | 10.1.0.5 | 3390 | hkadmin | 容器密码 | 主站 | 香港机房"_s,
                       u"5: hk-db | 10.1.0.6 | 3389 | CORP\\dba | Db#2027,x |  | 香港机房"_s,
                       u"8: sz-1 | sz1.example.com | 3389 | hkadmin |  |  | 深圳"_s,
                       u"11: loose | 192.0.2.10 | 3389 | administrator | Pa55w0rd |  | "_s};
    QTest::newRow("mRemoteNG before 1.75, CBC")
        << u"confCons-legacy.xml"_s << QStringList{u"3: old | 192.0.2.20 | 3391 | admin | old-secret |  | "_s};
    QTest::newRow("mRemoteNG with a master password of the user's own")
        << u"confCons-master.xml"_s
        << QStringList{
               u"3: guarded | 192.0.2.30 | 3389 | admin |  |  |  [mRemoteNG 文件设有主密码，密码无法读取，已留空]"_s};
    QTest::newRow("mRemoteNG, the whole file enciphered")
        << u"confCons-fullfile.xml"_s << QStringList{u"2: whole | 192.0.2.40 | 3389 | admin | in-a-file |  | "_s};
    // The number before each row is the fixture line where its server starts, so the table also
    // checks that line numbers survive the reading.
    QTest::newRow("RDCMan 2.7: groups, inherited credentials, a profile; favorites left out")
        << u"servers.rdg"_s
        << QStringList{u"16: 192.0.2.50 | 192.0.2.50 | 3389 | Administrator |  |  | 我的服务器"_s,
                       u"36: 洛杉矶 1 | la1.example.com | 3390 | usadmin |  | 备用线路 | 美国"_s + rdcmanNote,
                       u"47: ny | 192.0.2.51 | 3399 | LAB\\operator |  |  | 纽约"_s + rdcmanNote};
    QTest::newRow("RDCMan 2.2: a password kept as clear text")
        << u"old-rdcman.rdg"_s << QStringList{u"8: old-one | 192.0.2.60 | 3389 | .\\admin | Clear 123 |  | 旧文件"_s};
    QTest::newRow("connection file in UTF-16, the port in the address")
        << u"office.rdp"_s
        << QStringList{u"2: office | 192.0.2.70 | 3391 | WORK\\admin |  |  |  "
                       "[连接文件里的密码由 Windows 加密，只有原来的电脑能读取，已留空]"_s};
    QTest::newRow("connection file in UTF-8, the port on its own line")
        << u"plain.rdp"_s << QStringList{u"1: plain | web.example.com | 3395 | CORP\\ops |  |  | "_s};
    QTest::newRow("Remmina profile")
        << u"web.remmina"_s
        << QStringList{
               u"4: 网站 | 192.0.2.80 | 3392 | admin |  |  | 生产 [Remmina 保存的密码只有原来的电脑能读取，已留空]"_s};
    // A profile of another protocol yields no row at all; passedOver() checks that it is reported
    // instead.
    QTest::newRow("Remmina profile of another protocol") << u"vnc.remmina"_s << QStringList();
    QTest::newRow("RDCMan 2.2: logon credentials and port from the file and its groups")
        << u"rdcman-2.2-inherit.rdg"_s
        << QStringList{u"22: 192.0.2.110 | 192.0.2.110 | 3390 | CORP\\fileadmin | File Pa55 |  | 机房"_s,
                       u"41: HK 1 (main) | hk1.example.com | 3390 | hkadmin | HK-Pa55 | 主站 | 香港"_s,
                       u"48: own | 192.0.2.112 | 3399 | .\\me |  |  | 香港"_s + rdcmanNote,
                       u"71: AIKSCAPPS.hi.hubbell-ad.com | AIKSCAPPS.hi.hubbell-ad.com | 3391 | hkadmin | HK-Pa55 |  | "
                       "九龙"_s};
    QTest::newRow("mRemoteNG before 1.75, the whole file as bare Base64")
        << u"confCons-bare.xml"_s
        << QStringList{u"1: old-web | 192.0.2.120 | 3392 | oldadmin | 旧容器密码 | bare | 旧机房"_s};
    QTest::newRow("mRemoteNG bare Base64 under a master password of the user's own")
        << u"confCons-bare-master.xml"_s
        << QStringList{u"1: 错误 整个文件由 mRemoteNG 的主密码加密，无法读取；"
                       "请在 mRemoteNG 里取消自己设的主密码后另存一份，再导入那一份"_s};
    QTest::newRow("mRemoteNG: entries without a host and of other protocols among the servers")
        << u"confCons-hostless.xml"_s
        << QStringList{u"4: 1 GAROHSQL01  DBA test server | 192.0.2.130 | 3389 | dba | Sql#1 |  | 客户"_s,
                       u"6: 85.234.131.183 (new server) | 192.0.2.131 | 3389 | admin |  |  | 客户"_s};
    // Six fields at 100,000 iterations each fit the default budget. keyDerivationBudget() lowers
    // the budget on this same file to see fields withheld.
    QTest::newRow("mRemoteNG: 100,000 iterations a field, within the budget")
        << u"confCons-slow.xml"_s
        << QStringList{u"3: slow-0 | 192.0.2.140 | 3389 | admin | slow-secret-0 |  | "_s,
                       u"4: slow-1 | 192.0.2.141 | 3389 | admin | slow-secret-1 |  | "_s,
                       u"5: slow-2 | 192.0.2.142 | 3389 | admin | slow-secret-2 |  | "_s,
                       u"6: slow-3 | 192.0.2.143 | 3389 | admin | slow-secret-3 |  | "_s,
                       u"7: slow-4 | 192.0.2.144 | 3389 | admin | slow-secret-4 |  | "_s,
                       u"8: slow-5 | 192.0.2.145 | 3389 | admin | slow-secret-5 |  | "_s};
    QTest::newRow("Remmina profile with escaped values")
        << u"escaped.remmina"_s
        << QStringList{u"4: web server01 | 192.0.2.82 | 3389 | DOMAIN\\Administrador |  |  | 生产\\香港"_s};
}

// Each item is rendered with PassedOverKindText as well as its text, so both the reason and the
// entry's own words are checked.
void TestForeignFiles::passedOver_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("passed");  // "line: kind text"
    QTest::newRow("mRemoteNG: an SSH connection")
        << u"confCons.xml"_s << QStringList{u"6: 不是远程桌面连接 hk-ssh（SSH2）"_s};
    QTest::newRow("mRemoteNG: a note, a web page and SSH")
        << u"confCons-hostless.xml"_s
        << QStringList{u"5: 连接没有地址 TeamViewer 123 456 789"_s, u"7: 不是远程桌面连接 router（HTTPS）"_s,
                       u"8: 不是远程桌面连接 jump（SSH2）"_s};
    QTest::newRow("mRemoteNG bare Base64")
        << u"confCons-bare.xml"_s << QStringList{u"1: 不是远程桌面连接 old-ssh（SSH2）"_s};
    QTest::newRow("RDCMan: a server without a name")
        << u"rdcman-2.2-inherit.rdg"_s << QStringList{u"78: 连接没有地址 a note"_s};
    QTest::newRow("Remmina: a VNC profile") << u"vnc.remmina"_s << QStringList{u"3: 不是远程桌面连接 vnc（VNC）"_s};
    // The favorites of this file are neither rows nor passed-over items, so the expected list is
    // empty.
    QTest::newRow("RDCMan 2.7: nothing passed over") << u"servers.rdg"_s << QStringList();
}

// Besides the list, every row must be free of errors: an entry passed over is reported as such and
// never turns into an error row.
void TestForeignFiles::passedOver()
{
    QFETCH(QString, file);
    QFETCH(QStringList, passed);
    QStringList got;
    const std::vector<ImportedServer> rows = readFile(Fixtures + u'/' + file, &got);
    QCOMPARE(got, passed);
    for (const ImportedServer& row : rows)
        QCOMPARE(row.Error, QString());
}

// Builds small RDCMan files from three pieces. The first is file credentials with domain D and
// port 3390, the second is group credentials with an empty domain, and the third is an element
// pair that inherits everything. 'D\f' in the expected rows shows the domain and the user joined
// by a backslash.
void TestForeignFiles::rdcmanInheritance_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QStringList>("rows");  // "address | port | account | password | group"
    const QByteArray fileCredentials = "<logonCredentials inherit=\"None\"><userName>f</userName><domain>D</domain>"
                                       "<password storeAsClearText=\"True\">fp</password></logonCredentials>"
                                       "<connectionSettings inherit=\"None\"><port>3390</port></connectionSettings>";
    const QByteArray groupCredentials = "<logonCredentials inherit=\"None\"><userName>g</userName><domain />"
                                        "<password storeAsClearText=\"True\">gp</password></logonCredentials>";
    const QByteArray inherit =
        "<logonCredentials inherit=\"FromParent\" /><connectionSettings inherit=\"FromParent\" />";
    // RDCMan 2.2 keeps the settings of the file and of a group inside their <properties>.
    QTest::newRow("2.2: from the file, through a group that inherits")
        << "<RDCMan schemaVersion=\"1\"><file><properties><name>F</name>" + fileCredentials +
               "</properties><group><properties><name>G</name>" + inherit +
               "</properties><server><name>192.0.2.1</name>" + inherit + "</server></group></file></RDCMan>"
        << QStringList{u"192.0.2.1 | 3390 | D\\f | fp | G"_s};
    // The group overrides only the credentials. It has no connectionSettings of its own, so the
    // port 3390 still comes from the file.
    QTest::newRow("2.2: a group's own credentials, the file's port")
        << "<RDCMan schemaVersion=\"1\"><file><properties><name>F</name>" + fileCredentials +
               "</properties><group><properties><name>G</name>" + groupCredentials +
               "</properties><server><name>192.0.2.2</name>" + inherit + "</server></group></file></RDCMan>"
        << QStringList{u"192.0.2.2 | 3390 | g | gp | G"_s};
    // RDCMan 2.7 keeps them beside <properties>.
    QTest::newRow("2.7: from the file, through a group that inherits")
        << "<RDCMan programVersion=\"2.7\" schemaVersion=\"3\"><file><properties><name>F</name></properties>" +
               fileCredentials + "<group><properties><name>G</name></properties>" + inherit +
               "<server><properties><name>192.0.2.3</name></properties>" + inherit + "</server></group></file></RDCMan>"
        << QStringList{u"192.0.2.3 | 3390 | D\\f | fp | G"_s};
    // A server directly under the file takes the file's name, F, as its group, and its own
    // inherit="None" settings beat the file's.
    QTest::newRow("2.7: the server's own settings win")
        << "<RDCMan schemaVersion=\"3\"><file><properties><name>F</name></properties>" + fileCredentials +
               "<server><properties><name>192.0.2.4</name></properties><logonCredentials inherit=\"None\">"
               "<userName>s</userName><password storeAsClearText=\"True\">sp</password></logonCredentials>"
               "<connectionSettings inherit=\"None\"><port>3399</port></connectionSettings></server></file></RDCMan>"
        << QStringList{u"192.0.2.4 | 3399 | s | sp | F"_s};
    // Inheritance leads nowhere here, so the server gets port 3389, account Administrator and no
    // password.
    QTest::newRow("nothing to inherit: the defaults")
        << "<RDCMan schemaVersion=\"3\"><file><properties><name>F</name></properties><server><properties>"
           "<name>192.0.2.5</name></properties>" +
               inherit + "</server></file></RDCMan>"
        << QStringList{u"192.0.2.5 | 3389 | Administrator |  | F"_s};
}

void TestForeignFiles::rdcmanInheritance()
{
    QFETCH(QByteArray, xml);
    QFETCH(QStringList, rows);
    QStringList got;
    // readXml returns unprepared rows, so each is prepared here before its fields are read.
    for (ImportedServer& row : readXml(ImportFormat::RDCMan, xml)) {
        PrepareServer(row);
        // An error row is shown as its message alone, and only rows without an error dereference
        // Port.
        got << (row.Error.isEmpty()
                    ? QStringList{row.Address, QString::number(*row.Port), row.Account, row.Password, row.Group}.join(
                          u" | "_s)
                    : row.Error);
    }
    QCOMPARE(got, rows);
}

void TestForeignFiles::keyDerivationBudget()
{
    // A small budget: the file's check of the default password and one field fit, the other five not.
    QFile file(Fixtures + u"/confCons-slow.xml"_s);
    QVERIFY(file.open(QIODevice::ReadOnly));
    ForeignReading reading;
    // Checking the default password costs 100,000 iterations and the first field another 100,000,
    // 200,000 in all. The second field would bring the total to 300,000, past 250,000, so it and
    // the four after it are withheld.
    reading.KdfBudget = 250000;
    std::vector<ImportedServer> rows = ReadMRemoteNG(file, u"slow.xml"_s, reading);
    // All six servers come back. A withheld password empties its field and sets Withheld, but the
    // row stays.
    QCOMPARE(rows.size(), size_t(6));
    QCOMPARE(rows[0].Password, u"slow-secret-0"_s);
    QCOMPARE(rows[0].Withheld, PasswordLeftEmpty::No);
    for (size_t i = 1; i < rows.size(); ++i) {
        QCOMPARE(rows[i].Password, QString());
        QCOMPARE(rows[i].Withheld, PasswordLeftEmpty::OutOfTime);
        // Every withheld row carries the same note, with the count of passwords left unread in the
        // whole file.
        QCOMPARE(rows[i].Note, u"这个文件解密太费时（共 5 个密码没有读取），密码已留空"_s);
        QCOMPARE(rows[i].Address, u"192.0.2.14%1"_s.arg(i));  // the servers still come in
    }
    // With no passed-over counts, the summary speaks only of the five passwords withheld for time.
    QCOMPARE(PassedOverSummary({}, rows), u"5 个密码解密太费时，没有读取，已留空"_s);

    // The default budget bounds a big file: 1,000 fields of 100,000 iterations each would take minutes.
    const QByteArray whole = contents(u"confCons-slow.xml"_s);
    // Builds a 1,000-server file from everything before the first <Node, then that node's line
    // with its newline repeated. Every copy holds the same enciphered field, so each one that is
    // read gives slow-secret-0.
    const qsizetype first = whole.indexOf("<Node");
    const QByteArray node = whole.mid(first, whole.indexOf('\n', first) + 1 - first);
    QByteArray big = whole.left(first);
    for (int i = 0; i < 1000; ++i)
        big += node;
    // whole.left(first) holds only the opening of the root, so its closing tag is written by hand.
    big += "</mrng:Connections>\n";
    rows = readXml(ImportFormat::MRemoteNG, big);
    QCOMPARE(rows.size(), size_t(1000));
    const qsizetype read = std::count_if(rows.begin(), rows.end(),
                                         [](const ImportedServer& row) { return row.Password == u"slow-secret-0"_s; });
    // Integer division decides the count. Were the budget 2,050,000 iterations, 20 derivations
    // would fit: one for the check and 19 fields, leaving 981 fields withheld.
    const qint64 fit = MRemoteNGKdfBudget / 100000 - 1;  // the check of the default password costs one
    QCOMPARE(read, fit);
    // The note on the last row counts every field the budget cut off.
    QCOMPARE(rows.back().Note, u"这个文件解密太费时（共 %1 个密码没有读取），密码已留空"_s.arg(1000 - fit));
}

void TestForeignFiles::cancelledBetweenPasswords()
{
    // A reading told to stop stops before the next field's key derivation, not at the end of the file.
    std::atomic<bool> cancel{false};
    int calls = 0;
    std::vector<ImportedServer> rows;
    // The progress callback raises the cancel flag at its first call. Being called just once shows
    // the reader stopped at its next check instead of reading on.
    const bool finished = ReadImportFile(
        Fixtures + u"/confCons-slow.xml"_s, [&rows](ImportedServer&& row) { rows.push_back(std::move(row)); },
        [&](qint64, qint64) {
            ++calls;
            cancel = true;
        },
        &cancel);
    // ReadImportFile returns false for a reading that did not finish.
    QVERIFY(!finished);
    QCOMPARE(calls, 1);
    QCOMPARE(rows.size(), size_t(0));  // a cancelled reading gives nothing to the import

    // The same check through ReadMRemoteNG and ForeignReading, whose progress callback takes a
    // single argument. Here the reader keeps the connection it was at and returns it without
    // adding an error row.
    QFile file(Fixtures + u"/confCons-slow.xml"_s);
    QVERIFY(file.open(QIODevice::ReadOnly));
    std::atomic<bool> stop{false};
    ForeignReading reading;
    reading.Cancel = &stop;
    reading.Progress = [&stop](qint64) { stop = true; };
    const std::vector<ImportedServer> read = ReadMRemoteNG(file, u"slow.xml"_s, reading);
    QCOMPARE(read.size(), size_t(1));  // the connection it was at, and no error row
    QCOMPARE(read.front().Password, u"slow-secret-0"_s);
}

void TestForeignFiles::fixtures()
{
    QFETCH(QString, file);
    QFETCH(QStringList, rows);
    // Each row must carry as its Source the full path handed to ReadImportFile.
    const std::vector<ImportedServer> read = readFile(Fixtures + u'/' + file);
    QCOMPARE(render(read), rows);
    for (const ImportedServer& row : read)
        QCOMPARE(row.Source, Fixtures + u'/' + file);
}

void TestForeignFiles::detectFormat_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("start");
    // The format column holds ints; the enum is cast on both sides, so the column is a plain type
    // QTest can compare and print.
    QTest::addColumn<int>("format");
    // The suffix decides regardless of letter case and content: a.RDP holding only 'x' is still a
    // connection file.
    QTest::newRow(".rdp by its name") << u"a.RDP"_s << QByteArray("x") << int(ImportFormat::RdpFile);
    QTest::newRow(".rdg by its name") << u"a.rdg"_s << QByteArray() << int(ImportFormat::RDCMan);
    QTest::newRow(".remmina by its name") << u"a.remmina"_s << QByteArray() << int(ImportFormat::Remmina);
    // The root element is found past a UTF-8 byte-order mark and the XML declaration.
    QTest::newRow("RDCMan by its root") << u"a.xml"_s << QByteArray("\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<RDCMan>")
                                        << int(ImportFormat::RDCMan);
    // Only the first 300 bytes are passed, as a caller passes the start of a file.
    QTest::newRow("mRemoteNG by its root")
        << u"confCons.xml"_s << contents(u"confCons.xml"_s).left(300) << int(ImportFormat::MRemoteNG);
    QTest::newRow("mRemoteNG before 1.75")
        << u"x.xml"_s << contents(u"confCons-legacy.xml"_s).left(300) << int(ImportFormat::MRemoteNG);
    // A .txt name decides nothing, and the content makes it a connection file.
    QTest::newRow("connection file without its suffix")
        << u"saved.txt"_s << contents(u"office.rdp"_s) << int(ImportFormat::RdpFile);
    QTest::newRow("Remmina profile without its suffix")
        << u"p"_s << QByteArray("[remmina]\nserver=h") << int(ImportFormat::Remmina);
    QTest::newRow("delivery text") << u"交付.txt"_s << QByteArray("IP: 1.2.3.4") << int(ImportFormat::Text);
    QTest::newRow("other XML") << u"x.xml"_s << QByteArray("<html><body>") << int(ImportFormat::Text);
    QTest::newRow("GBK CSV") << u"a.csv"_s << contents(u"delivery-gbk.csv"_s) << int(ImportFormat::Text);
    QTest::newRow("mRemoteNG's whole file as Base64")
        << u"confCons.xml"_s << contents(u"confCons-bare.xml"_s).left(300) << int(ImportFormat::MRemoteNG);
    // Without a telling name, 4,096 bytes of Base64 alone are taken as a whole mRemoteNG file. The
    // next row shows that a short word made only of Base64 letters is not.
    QTest::newRow("Base64 alone under another name")
        << u"backup"_s << contents(u"confCons-bare.xml"_s).left(4096) << int(ImportFormat::MRemoteNG);
    QTest::newRow("a short word is no Base64 file")
        << u"a.txt"_s << QByteArray("Administrator\n") << int(ImportFormat::Text);
}

void TestForeignFiles::detectFormat()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, start);
    QFETCH(int, format);
    QCOMPARE(int(DetectFormat(name, start)), format);
}

void TestForeignFiles::mRemoteNGField_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("iterations");
    QTest::addColumn<QString>("plain");  // null: cannot be read
    // Made with Python's cryptography package: salt 00..0f, nonce 10..1f.
    const QString vector = u"AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8fCCjsWME0YahifqpSmkHvX5RbpbJAbfno8Oo="_s;
    QTest::newRow("known answer") << vector << u"mR3m"_s << 1000 << u"密码 Pa55"_s;
    QTest::newRow("5000 iterations") << u"AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh9rb+XroEAUP5BpqQH6FtS5yA=="_s
                                     << u"mR3m"_s << 5000 << u"x"_s;
    // A password differing in its last character, then one more iteration: either gives another
    // key, and no value may come back.
    QTest::newRow("another password") << vector << u"mR3n"_s << 1000 << QString();
    QTest::newRow("another iteration count") << vector << u"mR3m"_s << 1001 << QString();
    // Changes one Base64 character near the end of the field, in the part the row's name calls the
    // tag, so the read must fail.
    QTest::newRow("tag changed") << QString(vector).replace(u"pbJAbfno"_s, u"pbJBbfno"_s) << u"mR3m"_s << 1000
                                 << QString();
    QTest::newRow("too short") << u"AAECAwQFBgcICQoLDA0ODw=="_s << u"mR3m"_s << 1000 << QString();
    QTest::newRow("not Base64") << u"%%%%"_s << u"mR3m"_s << 1000 << QString();
    QTest::newRow("empty") << QString() << u"mR3m"_s << 1000 << QString();
    // An iteration count past the limit gives no value.
    QTest::newRow("iterations beyond the limit") << vector << u"mR3m"_s << 100000000 << QString();
}

void TestForeignFiles::mRemoteNGField()
{
    QFETCH(QString, field);
    QFETCH(QString, password);
    QFETCH(int, iterations);
    QFETCH(QString, plain);
    const std::optional<QString> read = DecryptMRemoteNGField(field, password, true, iterations);
    // has_value is compared with isNull, not isEmpty: a null plain expects no value, while an
    // empty non-null plain would expect a successful read of an empty value.
    QCOMPARE(read.has_value(), !plain.isNull());
    if (read)
        QCOMPARE(*read, plain);
}

void TestForeignFiles::cutShortAnywhere_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("format");
    QTest::newRow("RDCMan") << u"servers.rdg"_s << int(ImportFormat::RDCMan);
    QTest::newRow("mRemoteNG") << u"confCons.xml"_s << int(ImportFormat::MRemoteNG);
    QTest::newRow("mRemoteNG, whole file enciphered") << u"confCons-fullfile.xml"_s << int(ImportFormat::MRemoteNG);
}

// Reads every prefix of a fixture in steps of five bytes, up to the start of the root's closing
// tag, and compares each reading with a full read of the whole file.
void TestForeignFiles::cutShortAnywhere()
{
    QFETCH(QString, file);
    QFETCH(int, format);
    const QByteArray whole = contents(file);
    const std::vector<ImportedServer> full = readXml(ImportFormat(format), whole);
    const qsizetype end = whole.lastIndexOf('<');  // the root's closing tag begins here
    // The loop starts at cut 0, so empty input must give an error row too. Stopping before end
    // means no prefix ever holds the closing tag, so every prefix is incomplete.
    for (qsizetype cut = 0; cut < end; cut += 5) {
        const std::vector<ImportedServer> rows = readXml(ImportFormat(format), whole.left(cut));
        // The servers read before the cut, then one error row saying where reading stopped.
        QVERIFY2(!rows.empty() && !rows.back().Error.isEmpty(), qPrintable(u"cut at %1"_s.arg(cut)));
        // A prefix may give at most one row more than the full read: the error row.
        QVERIFY(rows.size() <= full.size() + 1);
        // Rows before the error keep the order of the full read and are matched by address. The
        // last row, the error, is left out of the comparison.
        for (size_t i = 0; i + 1 < rows.size(); ++i)
            QCOMPARE(rows[i].Address, full[i].Address);
    }
}

void TestForeignFiles::scrambledBytes_data()
{
    // Uses the same three fixtures as cutShortAnywhere().
    cutShortAnywhere_data();
}

void TestForeignFiles::scrambledBytes()
{
    QFETCH(QString, file);
    QFETCH(int, format);
    const QByteArray whole = contents(file);
    // A fixed seed makes the 400 rounds the same on every run, so a failure can be repeated.
    QRandomGenerator random(4242);
    for (int round = 0; round < 400; ++round) {
        QByteArray bytes = whole;
        // bounded(1, 6) gives 1 to 5 replacements. Each puts a random byte at a random position,
        // and two may hit the same position.
        for (int k = random.bounded(1, 6); k > 0; --k)
            bytes[random.bounded(int(bytes.size()))] = char(random.bounded(256));
        for (ImportedServer& row : readXml(ImportFormat(format), bytes)) {
            PrepareServer(row);
            if (row.Error.isEmpty()) {
                // The brackets of a stored IPv6 address are cut off before IsServerAddress checks
                // it.
                QVERIFY(IsServerAddress(row.Address.startsWith(u'[') ? row.Address.mid(1, row.Address.size() - 2)
                                                                     : row.Address));
                // Whatever the damage, every row without an error must carry a port from 1 to
                // 65535.
                QVERIFY(*row.Port >= 1 && *row.Port <= 65535);
            }
        }
    }
}

// 5,000 nested groups or containers that never close, so the depth limit is met long before the
// input ends.
void TestForeignFiles::nestingTooDeep_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("RDCMan") << int(ImportFormat::RDCMan)
                            << "<RDCMan><file>" + QByteArray("<group>").repeated(5000) +
                                   "<server><name>192.0.2.1</name>";
    QTest::newRow("mRemoteNG") << int(ImportFormat::MRemoteNG)
                               << "<Connections>" + QByteArray("<Node Type=\"Container\">").repeated(5000);
}

void TestForeignFiles::nestingTooDeep()
{
    QFETCH(int, format);
    QFETCH(QByteArray, bytes);
    // Only the depth error comes back. The server named inside the RDCMan groups never becomes a
    // row.
    const std::vector<ImportedServer> rows = readXml(ImportFormat(format), bytes);
    QCOMPARE(rows.size(), size_t(1));
    QVERIFY(rows.front().Error.contains(u"分组嵌套太深"_s));
}

void TestForeignFiles::notTheirFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("error");
    QTest::addColumn<qint64>("size");  // the file is made this long, with a hole; 0: as written
    QTest::newRow("an .rdg that is no RDCMan file")
        << u"a.rdg"_s << QByteArray("<html></html>") << u"这不是 RDCMan 文件"_s << qint64(0);
    QTest::newRow("an .rdg that is no XML") << u"a.rdg"_s << QByteArray("hello") << u"文件在这里出错"_s << qint64(0);
    QTest::newRow("an .rdp without an address")
        << u"a.rdp"_s << QByteArray("username:s:x\n") << u"连接文件里没有服务器地址（full address）"_s << qint64(0);
    // 2 << 20 is 2,097,152 bytes of 'x'. The error names the size, not a parse failure.
    QTest::newRow("an .rdp far too big") << u"a.rdp"_s << QByteArray(2 << 20, 'x') << u"文件太大，不像是连接文件"_s
                                         << qint64(0);
    QTest::newRow("a Remmina profile without a server") << u"a.remmina"_s << QByteArray("[remmina]\nprotocol=RDP\n")
                                                        << u"Remmina 配置里没有服务器地址（server）"_s << qint64(0);
    // Nested entities: &e; stands for ten &d;, each ten &c;, down to the ten letters of &a;. One
    // &e; would thus expand to 100,000 characters, and the name holds three of them. The expected
    // row is the parse error, not a server.
    QTest::newRow("an XML entity bomb")
        << u"b.rdg"_s
        << QByteArray(
               "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;"
               "&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;"
               "&c;&c;\"><!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">]><RDCMan><file><server><name>&e;&e;&e;"
               "</name></server></file></RDCMan>")
        << u"文件在这里出错"_s << qint64(0);
    // The message carries the parser's line and column. The fourth line holds the mismatched
    // closing tag </nam>.
    QTest::newRow("an .rdg broken in the middle: the parser's message, its line and column")
        << u"d.rdg"_s << QByteArray("<?xml version=\"1.0\"?>\n<RDCMan>\n  <file>\n    <server><name>1.2.3.4</nam>\n")
        << u"文件在这里出错（第 4 行第 31 列），后面的内容没有读取："_s << qint64(0);
    QTest::newRow("an mRemoteNG file its start does not tell, broken")
        << u"confCons.xml"_s << QByteArray("<?xml version=\"1.0\"?>\n<Connections>\n  <Node Name=\"a\"\n</Connections>")
        << u"文件在这里出错（第 4 行第 1 列），后面的内容没有读取："_s << qint64(0);
    // Only the start of the message is compared, so the column number is left open.
    QTest::newRow("XML of another kind, broken")
        << u"servers.xml"_s << QByteArray("<?xml version=\"1.0\"?>\n<servers>\n<server>1.2.3.4</servers>")
        << u"XML 文件在这里出错（第 3 行第 "_s << qint64(0);
    QTest::newRow("XML of another kind") << u"page.xml"_s << QByteArray("<html><body>1.2.3.4 admin x</body></html>")
                                         << u"这个 XML 文件不是 RDCMan 或 mRemoteNG 的服务器列表（根元素是 <html>）"_s
                                         << qint64(0);
    // (64 << 20) + 1 is 67,108,865 bytes, one past 64 MiB. Only the XML start is written, and the
    // error must come from the size alone.
    QTest::newRow("an .rdg far too big") << u"c.rdg"_s << QByteArray("<?xml version=\"1.0\"?><RDCMan>") << u"文件太大"_s
                                         << (qint64(64) << 20) + 1;
}

void TestForeignFiles::notTheirFile()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, error);
    QFETCH(qint64, size);
    // Each row writes into its own temporary folder, removed when the test returns.
    QTemporaryDir dir;
    QFile file(dir.filePath(name));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    // resize extends the file with a hole, so the large size costs no writing.
    if (size > 0)
        QVERIFY(file.resize(size));
    // The file is closed before reading, so the written bytes are in it when ReadImportFile opens
    // it.
    file.close();
    const std::vector<ImportedServer> rows = readFile(file.fileName());
    QCOMPARE(rows.size(), size_t(1));
    // contains lets a row give only the start of the message, and the full message is printed on
    // failure.
    QVERIFY2(rows.front().Error.contains(error), qPrintable(rows.front().Error));
}

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestForeignFiles)
#include "TestForeignFiles.moc"
