// The reachability monitor against real hosts: a private network namespace made by this program,
// where hosts on 127.0.2.x answer, stay silent, refuse, report unreachable or answer late. Sweeps
// run through the real status monitor over a list of servers as the main window keeps one: no widget.
#include "support/PrivateNetwork.h"
#include "support/SweptList.h"

#include "core/data/ClientDataFile.h"
#include "core/monitor/IcmpPacket.h"
#include "core/monitor/ProbeSweep.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QDir>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <QTimer>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

using namespace Qt::StringLiterals;

namespace {
const QString Answering = u"127.0.2.1"_s;               // answers ping, port open
const QString NoIcmpOpen = u"127.0.2.2"_s;              // drops ICMP echo, port open
const QString Silent = u"127.0.2.3"_s;                  // drops everything
const QString NoIcmpRefused = u"127.0.2.4"_s;           // drops ICMP echo, nothing listens on the port
const QString Unreachable = u"127.0.2.5"_s;             // answered by a host-unreachable report
const QString Slow = u"127.0.2.6"_s;                    // every packet to it held SlowMs
const QString PingNoPort = u"127.0.2.7"_s;              // answers ping, nothing listens on the port
const QString Answering6 = u"fd00:1::1"_s;              // answers ping, port open
const QString NoIcmpOpen6 = u"fd00:1::2"_s;             // drops ICMPv6 echo, port open
const QString Silent6 = u"fd00:1::3"_s;                 // drops everything
const QString OnlyIPv6Name = u"v6only.lanzhou.test"_s;  // a name with the address of Answering6 alone
// Many hosts: 127.0.4.x and 127.0.5.x, those with an odd last octet drop everything.
constexpr int ManyHosts = 300;
QString manyHost(int i)
{
    return u"127.0.%1.%2"_s.arg(4 + i / 150).arg(i % 150 + 1);
}
bool manyHostIsUp(int i)
{
    return (i % 150 + 1) % 2 == 0;
}
constexpr int Port = 3389;
// Beyond the 200 ms of the ping (scheduling only adds to it), and well within the 300 ms of the TCP
// connect, so that a loaded machine still connects in time.
constexpr int SlowMs = 225;

const QString Connected = u"已连接"_s;
const QString Disconnected = u"已断开"_s;
const QString Probing = u"检测中"_s;
const QString Milliseconds = u"ms"_s;  // stands for any "<n>ms" in the tables

// A listener on the test port of an IPv4 or IPv6 address; -1 when none can be made.
int listenOn(const QString& address)
{
    addrinfo hints{};
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(address.toLatin1().constData(), QByteArray::number(Port).constData(), &hints, &found) != 0)
        return -1;
    const int fd = ::socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool listening = fd >= 0 && ::bind(fd, found->ai_addr, found->ai_addrlen) == 0 && ::listen(fd, 1024) == 0;
    freeaddrinfo(found);
    if (!listening && fd >= 0)
        ::close(fd);
    return listening ? fd : -1;
}

// Sends IPv4 packets with a source address of its choice (the namespace's root may).
class Forger
{
public:
    Forger() : fd_(::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_RAW)) {}
    ~Forger()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool ok() const { return fd_ >= 0; }
    void send(const QString& from, const QString& to, const QByteArray& icmp) const
    {
        QByteArray packet(20, '\0');
        packet[0] = char(0x45);
        packet[2] = char((20 + icmp.size()) >> 8);
        packet[3] = char((20 + icmp.size()) & 0xFF);
        packet[8] = char(64);
        packet[9] = char(IPPROTO_ICMP);
        inet_pton(AF_INET, from.toLatin1().constData(), packet.data() + 12);
        inet_pton(AF_INET, to.toLatin1().constData(), packet.data() + 16);
        packet += icmp;
        sockaddr_in at{};
        at.sin_family = AF_INET;
        inet_pton(AF_INET, to.toLatin1().constData(), &at.sin_addr);
        ::sendto(fd_, packet.constData(), size_t(packet.size()), 0, reinterpret_cast<sockaddr*>(&at), sizeof at);
    }

private:
    int fd_;
};

// An echo reply as a host would send it: type 0, with identifier, sequence and data given.
QByteArray echoReply(quint16 identifier, quint16 sequence, const QByteArray& data)
{
    QByteArray message = BuildEchoRequest(IpVersion::V4, identifier, sequence, 0, QString(), 0).left(8) + data;
    message[0] = 0;
    message[2] = message[3] = 0;
    const quint16 sum = IcmpChecksum(message);
    message[2] = char(sum & 0xFF);
    message[3] = char(sum >> 8);
    return message;
}

bool datagramSocketAllowed()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

class Fixture
{
public:
    explicit Fixture(const QString& path)
    {
        data.Open(path);
        data.CreateTables(u"100"_s);  // with the group "默认分组"
    }
    void group(const QString& id, const QString& name)
    {
        data.db().execute(u"INSERT INTO Grouping (ID, GroupName) VALUES (?, ?)"_s, id, name);
    }
    void server(const QString& group, const QString& ip, int sortId, int port = Port)
    {
        const QString id = QString::number(++count);
        data.db().execute(
            u"INSERT INTO Servers (ID, HostName,IP,Port,Account,EndDate,Descr,PWD,Ping,GroupID,GroupName,SortID) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"_s,
            id, u"host"_s + id, ip, QString::number(port), u"user"_s, u"1900000000"_s, QString(), QString(), QString(),
            u"gid"_s, group, sortId);
    }
    ClientData data;
    int count = 0;
};
}  // namespace

class TestStatusMonitor : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void sweepFillsTheStatusColumn_data();
    void sweepFillsTheStatusColumn();
    void groupWithoutServersStillRestartsTheTimer();
    void noGroupNoSweep();
    void manyHostsInOneSweep_data();
    void manyHostsInOneSweep();
    void ipv6Hosts_data();
    void ipv6Hosts();
    void serversOfOneAddressEachGetThePingTime_data();
    void serversOfOneAddressEachGetThePingTime();
    void resultsFollowTheServerNotTheRow();
    void forgedAndStrayRepliesAreNotTaken_data();
    void forgedAndStrayRepliesAreNotTaken();
    void switchingGroupsDuringASweep();
    void onlyTheNewestSweepOfAGroupIsShown();
    void nameThatIsNeverLookedUpDoesNotHoldTheSweep();
    void closingDuringASweepStopsIt();

private:
    void requireLab();
    // Three silent servers in the first group, one answering server in "second".
    void storeTwoGroups();
    // The monitor over the list of the group on show, started as the main window starts it.
    struct Started
    {
        SweptList view;
    };
    std::unique_ptr<Started> start();
    QString dbPath() const { return dir_->filePath(u"ClientData.Dat"_s); }

    QString labMissing_;
    bool slowHost_ = false;
    bool datagram_ = false;
    QString ipv6Missing_;
    bool onlyIPv6Name_ = false;
    QList<int> listeners_;
    QTemporaryDir scratch_;
    QString helperWithoutCapability_;  // starts the echo helper without CAP_NET_RAW
    QProcess delayer_;
    QTemporaryFile hosts_;
    std::unique_ptr<QTemporaryDir> dir_;
};

void TestStatusMonitor::initTestCase()
{
    if (!InPrivateNetwork()) {
        labMissing_ = u"no private network namespace for the probing tests: "_s + PrivateNetworkUnavailableReason();
        return;
    }
    QString error;
    const QStringList nft[] = {
        {u"add"_s, u"table"_s, u"ip"_s, u"lab"_s},
        {u"add"_s, u"chain"_s, u"ip"_s, u"lab"_s, u"in"_s, u"{ type filter hook input priority 0; }"_s},
        {u"add"_s, u"rule"_s, u"ip"_s, u"lab"_s, u"in"_s, u"ip"_s, u"daddr"_s, NoIcmpOpen, u"icmp"_s, u"type"_s,
         u"echo-request"_s, u"drop"_s},
        {u"add"_s, u"rule"_s, u"ip"_s, u"lab"_s, u"in"_s, u"ip"_s, u"daddr"_s, NoIcmpRefused, u"icmp"_s, u"type"_s,
         u"echo-request"_s, u"drop"_s},
        {u"add"_s, u"rule"_s, u"ip"_s, u"lab"_s, u"in"_s, u"ip"_s, u"daddr"_s, Silent, u"drop"_s},
        {u"add"_s, u"rule"_s, u"ip"_s, u"lab"_s, u"in"_s, u"ip"_s, u"daddr"_s, Unreachable, u"reject"_s, u"with"_s,
         u"icmp"_s, u"type"_s, u"host-unreachable"_s},
    };
    if (!RunTool(u"ip"_s, {u"link"_s, u"set"_s, u"lo"_s, u"up"_s}, &error))
        QFAIL(qPrintable(error));
    for (const QStringList& rule : nft)
        if (!RunTool(u"nft"_s, rule, &error))
            QFAIL(qPrintable(error));
    for (const QString& host : {Answering, NoIcmpOpen, Slow}) {
        const int fd = listenOn(host);
        QVERIFY2(fd >= 0, qPrintable(host));
        listeners_.append(fd);
    }
#ifdef NFQ_DELAY_PROGRAM
    delayer_.start(QStringLiteral(NFQ_DELAY_PROGRAM), {u"1"_s, QString::number(SlowMs)});
    QVERIFY2(delayer_.waitForStarted(5000), qPrintable(delayer_.errorString()));
    QVERIFY2(delayer_.waitForReadyRead(5000) && delayer_.readLine().trimmed() == "ready",
             "the packet delayer does not serve its queue");
    if (!RunTool(u"iptables"_s, {u"-A"_s, u"INPUT"_s, u"-d"_s, Slow, u"-j"_s, u"NFQUEUE"_s, u"--queue-num"_s, u"1"_s},
                 &error))
        QFAIL(qPrintable(error));
    slowHost_ = true;
#else
    qWarning("built without libnetfilter_queue: the slow host is left out");
#endif
    // Many hosts, half of them dead.
    if (!RunTool(u"nft"_s,
                 {u"add"_s, u"rule"_s, u"ip"_s, u"lab"_s, u"in"_s, u"ip"_s, u"daddr"_s, u"127.0.4.0/23"_s, u"ip"_s,
                  u"daddr"_s, u"&"_s, u"0.0.0.1"_s, u"=="_s, u"0.0.0.1"_s, u"drop"_s},
                 &error))
        QFAIL(qPrintable(error));
    // IPv6 hosts on the loopback device, and a name that has only an IPv6 address.
    const QStringList ipv6[] = {
        {u"ip"_s, u"-6"_s, u"addr"_s, u"add"_s, Answering6 + u"/128"_s, u"dev"_s, u"lo"_s, u"nodad"_s},
        {u"ip"_s, u"-6"_s, u"addr"_s, u"add"_s, NoIcmpOpen6 + u"/128"_s, u"dev"_s, u"lo"_s, u"nodad"_s},
        {u"ip"_s, u"-6"_s, u"addr"_s, u"add"_s, Silent6 + u"/128"_s, u"dev"_s, u"lo"_s, u"nodad"_s},
        {u"nft"_s, u"add"_s, u"table"_s, u"ip6"_s, u"lab6"_s},
        {u"nft"_s, u"add"_s, u"chain"_s, u"ip6"_s, u"lab6"_s, u"in"_s, u"{ type filter hook input priority 0; }"_s},
        {u"nft"_s, u"add"_s, u"rule"_s, u"ip6"_s, u"lab6"_s, u"in"_s, u"ip6"_s, u"daddr"_s, NoIcmpOpen6, u"icmpv6"_s,
         u"type"_s, u"echo-request"_s, u"drop"_s},
        {u"nft"_s, u"add"_s, u"rule"_s, u"ip6"_s, u"lab6"_s, u"in"_s, u"ip6"_s, u"daddr"_s, Silent6, u"drop"_s},
    };
    for (const QStringList& command : ipv6) {
        if (ipv6Missing_.isEmpty() && !RunTool(command.first(), command.mid(1), &error))
            ipv6Missing_ = error;
    }
    for (const QString& host : {Answering6, NoIcmpOpen6}) {
        const int fd = ipv6Missing_.isEmpty() ? listenOn(host) : -1;
        if (fd >= 0)
            listeners_.append(fd);
        else if (ipv6Missing_.isEmpty())
            ipv6Missing_ = u"no listener on "_s + host;
    }
    hosts_.setFileTemplate(QDir::tempPath() + u"/lanzhou-hosts-XXXXXX"_s);
    if (hosts_.open()) {
        QFile system(u"/etc/hosts"_s);
        if (system.open(QIODevice::ReadOnly))
            hosts_.write(system.readAll());
        hosts_.write("\n" + Answering6.toLatin1() + ' ' + OnlyIPv6Name.toLatin1() + '\n');
        hosts_.flush();
        // This namespace has a mount namespace of its own: the machine's hosts file stays as it is.
        onlyIPv6Name_ = RunTool(u"mount"_s, {u"--bind"_s, hosts_.fileName(), u"/etc/hosts"_s}, &error);
    }
    // The unprivileged ICMP socket is allowed for the namespace's own group only.
    QFile range(u"/proc/sys/net/ipv4/ping_group_range"_s);
    if (range.open(QIODevice::WriteOnly))
        range.write("0 0\n");
    range.close();
    datagram_ = datagramSocketAllowed();

    // The echo helper as this build made it, and the same started without the capability it needs.
    ProbeSweep::SetEchoHelperProgram(QStringLiteral(ECHO_HELPER_PROGRAM));
    helperWithoutCapability_ = EchoHelperWithoutCapability(scratch_.path(), QStringLiteral(ECHO_HELPER_PROGRAM));
    QVERIFY(!helperWithoutCapability_.isEmpty());
}

void TestStatusMonitor::cleanupTestCase()
{
    for (int fd : listeners_)
        ::close(fd);
    if (delayer_.state() != QProcess::NotRunning) {
        delayer_.closeWriteChannel();  // it ends when its input closes
        if (!delayer_.waitForFinished(5000))
            delayer_.kill();
    }
}

void TestStatusMonitor::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    qputenv("LANZHOU_DATA_DIR", dir_->path().toUtf8());
    ProbeSweep::SetAllowedSockets(ProbeSweep::RawSocket | ProbeSweep::DatagramSocket);
}

void TestStatusMonitor::cleanup()
{
    ProbeSweep::SetAllowedSockets(ProbeSweep::RawSocket | ProbeSweep::DatagramSocket);
    ProbeSweep::SetEchoHelperProgram(QStringLiteral(ECHO_HELPER_PROGRAM));
    qunsetenv("LANZHOU_DATA_DIR");
}

void TestStatusMonitor::requireLab()
{
    if (labMissing_.isEmpty())
        return;
    // Where the lab must exist (CI, as root), its absence is a failure, not a reason to skip.
    if (qEnvironmentVariableIntValue("LANZHOU_REQUIRE_NETNS") == 1)
        QFAIL(qPrintable(u"no test network: "_s + labMissing_));
    QSKIP(qPrintable(labMissing_));
}

std::unique_ptr<TestStatusMonitor::Started> TestStatusMonitor::start()
{
    auto started = std::make_unique<Started>();
    started->view.Start();
    return started;
}

void TestStatusMonitor::sweepFillsTheStatusColumn_data()
{
    QTest::addColumn<int>("sockets");
    QTest::addColumn<bool>("helperWithoutCapability");
    QTest::addColumn<QStringList>("hosts");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QList<int>>("images");

    // The same address twice: each row gets its own result. A name that cannot be resolved shows as
    // disconnected without ending the sweep.
    const QString unresolvable = u"no-such-host.invalid"_s;
    const QStringList hosts = {Answering, NoIcmpOpen, Silent,       NoIcmpRefused, Unreachable,
                               Slow,      PingNoPort, unresolvable, Answering};
    const QStringList icmp = {Milliseconds, Connected,    Disconnected, Disconnected, Disconnected,
                              Connected,    Milliseconds, Disconnected, Milliseconds};
    const QList<int> icmpImages = {1, 1, 0, 0, 0, 1, 1, 0, 1};
    const QStringList tcpOnly = {Connected, Connected,    Disconnected, Disconnected, Disconnected,
                                 Connected, Disconnected, Disconnected, Connected};
    const QList<int> tcpImages = {1, 1, 0, 0, 0, 1, 0, 0, 1};
    const int helper = ProbeSweep::EchoHelperSocket;
    QTest::newRow("raw socket") << int(ProbeSweep::RawSocket) << false << hosts << icmp << icmpImages;
    QTest::newRow("datagram socket") << int(ProbeSweep::DatagramSocket) << false << hosts << icmp << icmpImages;
    QTest::newRow("echo helper") << helper << false << hosts << icmp << icmpImages;
    QTest::newRow("echo helper without the capability: TCP alone") << helper << true << hosts << tcpOnly << tcpImages;
    QTest::newRow("no ICMP socket: TCP alone") << 0 << false << hosts << tcpOnly << tcpImages;
}

void TestStatusMonitor::sweepFillsTheStatusColumn()
{
    requireLab();
    QFETCH(int, sockets);
    QFETCH(bool, helperWithoutCapability);
    QFETCH(QStringList, hosts);
    QFETCH(QStringList, texts);
    QFETCH(QList<int>, images);
    if (sockets == ProbeSweep::DatagramSocket && !datagram_)
        QSKIP("the ICMP datagram socket cannot be opened in this namespace");
    if (helperWithoutCapability)
        ProbeSweep::SetEchoHelperProgram(helperWithoutCapability_);
    if (!slowHost_) {
        const qsizetype slow = hosts.indexOf(Slow);
        hosts.removeAt(slow);
        texts.removeAt(slow);
        images.removeAt(slow);
    }
    ProbeSweep::SetAllowedSockets(sockets);
    {
        Fixture fixture(dbPath());
        for (int i = 0; i < hosts.size(); ++i)
            fixture.server(u"默认分组"_s, hosts[i], i);
    }
    auto started = start();
    const SweptList& view = started->view;
    QCOMPARE(view.Rows.size(), hosts.size());
    QTRY_VERIFY_WITH_TIMEOUT(!view.Statuses().contains(Probing), 20000);
    static const QRegularExpression ms(u"^\\d+ms$"_s);
    for (int r = 0; r < hosts.size(); ++r) {
        const QString shown = view.Rows[r].Status;
        const QString what = hosts[r] + u": "_s + shown;
        if (texts[r] == Milliseconds)
            QVERIFY2(ms.match(shown).hasMatch(), qPrintable(what));
        else
            QVERIFY2(shown == texts[r], qPrintable(what));
        QVERIFY2(view.Rows[r].Image == images[r], qPrintable(what));
    }
    // The sweep ended and switched the timer on for the next one.
    QTRY_VERIFY(started->view.Monitor.SweepTimer()->isActive());
    QCOMPARE(started->view.Monitor.SweepTimer()->interval(), 3000);
}

void TestStatusMonitor::groupWithoutServersStillRestartsTheTimer()
{
    auto started = start();  // only the empty default group
    QCOMPARE(started->view.Hint, u"默认分组"_s);
    QCOMPARE(started->view.Rows.size(), 0);
    QTRY_VERIFY(started->view.Monitor.SweepTimer()->isActive());
}

void TestStatusMonitor::noGroupNoSweep()
{
    {
        Fixture fixture(dbPath());
        fixture.data.db().execute(u"DELETE FROM Grouping"_s);
    }
    auto started = start();
    StatusMonitor& monitor = started->view.Monitor;
    QCOMPARE(started->view.Hint, QString());
    QCOMPARE(monitor.Pending(), 0);
    monitor.SweepNow();  // the sweep timer's tick
    QCOMPARE(monitor.Pending(), 0);
}

void TestStatusMonitor::manyHostsInOneSweep_data()
{
    QTest::addColumn<int>("sockets");
    QTest::newRow("raw socket") << int(ProbeSweep::RawSocket);
    // Hundreds of replies at once through the helper's channel.
    QTest::newRow("echo helper") << int(ProbeSweep::EchoHelperSocket);
}

void TestStatusMonitor::manyHostsInOneSweep()
{
    requireLab();
    QFETCH(int, sockets);
    ProbeSweep::SetAllowedSockets(sockets);
    {
        Fixture fixture(dbPath());
        fixture.data.db().transaction([&] {
            for (int i = 0; i < ManyHosts; ++i)
                fixture.server(u"默认分组"_s, manyHost(i), i);
        });
    }
    auto started = start();
    const SweptList& view = started->view;
    QCOMPARE(view.Rows.size(), ManyHosts);
    // One sweep fills every row: the timer goes on again when it has ended.
    QTRY_VERIFY_WITH_TIMEOUT(started->view.Monitor.SweepTimer()->isActive(), 20000);
    static const QRegularExpression ms(u"^\\d+ms$"_s);
    for (int i = 0; i < ManyHosts; ++i) {
        const QString shown = view.Rows[i].Status;
        const QString what = manyHost(i) + u": "_s + shown;
        if (manyHostIsUp(i)) {
            QVERIFY2(ms.match(shown).hasMatch(), qPrintable(what));
            QVERIFY2(view.Rows[i].Image == 1, qPrintable(what));
        } else {
            QVERIFY2(shown == Disconnected, qPrintable(what));
            QVERIFY2(view.Rows[i].Image == 0, qPrintable(what));
        }
    }
    // The results came in batches, not one hand-over per server.
    QVERIFY2(view.Batches < ManyHosts / 2, qPrintable(QString::number(view.Batches)));
}

void TestStatusMonitor::ipv6Hosts_data()
{
    QTest::addColumn<int>("sockets");
    QTest::addColumn<QStringList>("texts");  // for Answering6, NoIcmpOpen6, Silent6, the bracketed form, the name
    QTest::newRow("raw socket") << int(ProbeSweep::RawSocket)
                                << QStringList{Milliseconds, Connected, Disconnected, Milliseconds, Milliseconds};
    QTest::newRow("echo helper") << int(ProbeSweep::EchoHelperSocket)
                                 << QStringList{Milliseconds, Connected, Disconnected, Milliseconds, Milliseconds};
    QTest::newRow("no ICMP socket: TCP alone")
        << 0 << QStringList{Connected, Connected, Disconnected, Connected, Connected};
}

void TestStatusMonitor::ipv6Hosts()
{
    requireLab();
    if (!ipv6Missing_.isEmpty())
        QSKIP(qPrintable(u"no IPv6 test hosts: "_s + ipv6Missing_));
    QFETCH(int, sockets);
    QFETCH(QStringList, texts);
    QStringList hosts = {Answering6, NoIcmpOpen6, Silent6, u"["_s + Answering6 + u"]"_s, OnlyIPv6Name};
    if (!onlyIPv6Name_) {
        qWarning("the hosts file cannot be replaced here: the name with only an IPv6 address is left out");
        hosts.removeLast();
        texts.removeLast();
    }
    ProbeSweep::SetAllowedSockets(sockets);
    {
        Fixture fixture(dbPath());
        for (int i = 0; i < hosts.size(); ++i)
            fixture.server(u"默认分组"_s, hosts[i], i);
    }
    auto started = start();
    const SweptList& view = started->view;
    QTRY_VERIFY_WITH_TIMEOUT(!view.Statuses().contains(Probing), 20000);
    static const QRegularExpression ms(u"^\\d+ms$"_s);
    for (int r = 0; r < hosts.size(); ++r) {
        const QString shown = view.Rows[r].Status;
        const QString what = hosts[r] + u": "_s + shown;
        QVERIFY2(texts[r] == Milliseconds ? ms.match(shown).hasMatch() : shown == texts[r], qPrintable(what));
    }
}

void TestStatusMonitor::serversOfOneAddressEachGetThePingTime_data()
{
    QTest::addColumn<int>("sockets");
    QTest::newRow("raw socket") << int(ProbeSweep::RawSocket);
    // The helper sends one request per address every 100 ms: the servers share it.
    QTest::newRow("echo helper") << int(ProbeSweep::EchoHelperSocket);
}

void TestStatusMonitor::serversOfOneAddressEachGetThePingTime()
{
    requireLab();
    QFETCH(int, sockets);
    ProbeSweep::SetAllowedSockets(sockets);
    // Servers behind one address on several ports (nothing listens on the others), as a provider's
    // forwarded ports are, and the address written in two ways.
    const QList<int> ports = {Port, 13389, 23389, Port, Port};
    const QStringList hosts = {PingNoPort, PingNoPort, PingNoPort, u" "_s + PingNoPort, PingNoPort + u" "_s};
    {
        Fixture fixture(dbPath());
        for (int i = 0; i < ports.size(); ++i)
            fixture.server(u"默认分组"_s, hosts[i], i, ports[i]);
    }
    auto started = start();
    const SweptList& view = started->view;
    QCOMPARE(view.Rows.size(), ports.size());
    QTRY_VERIFY_WITH_TIMEOUT(started->view.Monitor.SweepTimer()->isActive(), 20000);
    static const QRegularExpression ms(u"^\\d+ms$"_s);
    for (int r = 0; r < ports.size(); ++r) {
        const QString what = u"port %1: "_s.arg(ports[r]) + view.Rows[r].Status;
        QVERIFY2(ms.match(view.Rows[r].Status).hasMatch(), qPrintable(what));
    }
}

void TestStatusMonitor::resultsFollowTheServerNotTheRow()
{
    requireLab();
    ProbeSweep::SetAllowedSockets(ProbeSweep::RawSocket);
    {
        // SortIDs with gaps, as deletes leave them.
        Fixture fixture(dbPath());
        fixture.server(u"默认分组"_s, Answering, 0);   // ID 1
        fixture.server(u"默认分组"_s, Silent, 4);      // ID 2
        fixture.server(u"默认分组"_s, NoIcmpOpen, 9);  // ID 3
    }
    auto started = start();
    SweptList& view = started->view;
    QCOMPARE(view.Rows.size(), 3);
    // The rows change in place, as the server editor changes them: the silent server's row goes to
    // the end, and a row for a server of another group stands first.
    view.Rows.move(1, 2);
    ServerRecord stranger;
    stranger.ID = u"99"_s;
    view.Rows.prepend({stranger, Probing, 2});
    QTRY_VERIFY_WITH_TIMEOUT(started->view.Monitor.SweepTimer()->isActive(), 20000);
    static const QRegularExpression ms(u"^\\d+ms$"_s);
    QCOMPARE(view.Rows[0].Status, Probing);  // no server of this sweep: nothing written there
    QVERIFY(ms.match(view.Rows[1].Status).hasMatch());
    QCOMPARE(view.Rows[2].Status, Connected);
    QCOMPARE(view.Rows[3].Status, Disconnected);
    QCOMPARE(view.Rows[3].Server.ID, u"2"_s);
}

void TestStatusMonitor::forgedAndStrayRepliesAreNotTaken_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("right identifier and sequence, other data") << u"other data"_s;
    QTest::newRow("another identifier") << u"another identifier"_s;
    QTest::newRow("a header without data") << u"truncated"_s;
}

void TestStatusMonitor::forgedAndStrayRepliesAreNotTaken()
{
    requireLab();
    QFETCH(QString, kind);
    Forger forger;
    QVERIFY(forger.ok());
    ProbeSweep::SetAllowedSockets(ProbeSweep::RawSocket);
    {
        Fixture fixture(dbPath());
        fixture.server(u"默认分组"_s, Silent, 0);
        fixture.server(u"默认分组"_s, Answering, 1);
    }
    const quint16 ours = quint16(::getpid() & 0xFFFF);
    // What a forger can know: the probed address, the port (the sequence) and the payload text.
    QByteArray icmp;
    if (kind == u"other data"_s)
        icmp = echoReply(ours, quint16(Port), QByteArray(8, '\0') + Silent.toLatin1());
    else if (kind == u"another identifier"_s)
        icmp = echoReply(quint16(ours + 1), quint16(Port), QByteArray(8, '\0') + Silent.toLatin1());
    else
        icmp = echoReply(ours, quint16(Port), {});
    {
        // The forgery does reach an ICMP socket of this machine, as a reply from the silent host.
        const int listener = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
        QVERIFY(listener >= 0);
        forger.send(Silent, u"127.0.0.1"_s, icmp);
        pollfd ready{listener, POLLIN, 0};
        QVERIFY(::poll(&ready, 1, 2000) == 1);
        char datagram[256];
        sockaddr_in from{};
        socklen_t length = sizeof from;
        QVERIFY(::recvfrom(listener, datagram, sizeof datagram, 0, reinterpret_cast<sockaddr*>(&from), &length) > 20);
        char source[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &from.sin_addr, source, sizeof source);
        ::close(listener);
        QCOMPARE(QString::fromLatin1(source), Silent);
    }
    std::atomic<bool> stop{false};
    std::thread flood([&] {
        for (int i = 0; i < 200 && !stop; ++i) {  // bounded: a forged reply every 2 ms while the sweep waits
            forger.send(Silent, u"127.0.0.1"_s, icmp);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    auto started = start();
    QTRY_VERIFY_WITH_TIMEOUT(!started->view.Statuses().contains(Probing), 10000);
    stop = true;
    flood.join();
    static const QRegularExpression ms(u"^\\d+ms$"_s);
    QCOMPARE(started->view.Rows[0].Status, Disconnected);        // the silent host stays dead
    QVERIFY(ms.match(started->view.Rows[1].Status).hasMatch());  // and the sweep went on
}

void TestStatusMonitor::storeTwoGroups()
{
    Fixture fixture(dbPath());
    fixture.group(u"200"_s, u"second"_s);
    for (int i = 0; i < 3; ++i)
        fixture.server(u"默认分组"_s, Silent, i);  // IDs 1 to 3
    fixture.server(u"second"_s, Answering, 0);     // ID 4
}

void TestStatusMonitor::switchingGroupsDuringASweep()
{
    requireLab();
    storeTwoGroups();
    auto started = start();
    SweptList& view = started->view;
    StatusMonitor& monitor = view.Monitor;
    QCOMPARE(view.Rows.size(), 3);
    QCOMPARE(monitor.Pending(), 1);  // the sweep of the first group runs
    // A click on the second group, as the main window handles it.
    view.Show(u"second"_s);
    QCOMPARE(view.Rows.size(), 1);
    const qsizetype before = view.Written.size();

    // Both sweeps end; the old one wrote nothing more, the new one wrote its own server.
    QTRY_COMPARE_WITH_TIMEOUT(monitor.Pending(), 0, 10000);
    QCOMPARE(view.Written.mid(before), QStringList{u"4"_s});
    static const QRegularExpression ms(u"^\\d+ms$"_s);
    QVERIFY(ms.match(view.Rows[0].Status).hasMatch());
    QCOMPARE(view.Rows[0].Image, 1);
}

void TestStatusMonitor::onlyTheNewestSweepOfAGroupIsShown()
{
    requireLab();
    storeTwoGroups();
    auto started = start();
    SweptList& view = started->view;
    StatusMonitor& monitor = view.Monitor;
    // To the second group and back before the first sweep has anything to show.
    view.Show(u"second"_s);
    view.Show(u"默认分组"_s);
    QCOMPARE(view.Rows.size(), 3);
    const qsizetype before = view.Written.size();

    // Every server of the group is written once, by the newest sweep, not again by the older one.
    QTRY_COMPARE_WITH_TIMEOUT(monitor.Pending(), 0, 10000);
    QStringList written = view.Written.mid(before);
    written.sort();
    QCOMPARE(written, (QStringList{u"1"_s, u"2"_s, u"3"_s}));
}

void TestStatusMonitor::nameThatIsNeverLookedUpDoesNotHoldTheSweep()
{
    requireLab();
    // The only name server is the silent host: a lookup waits half a minute for its answer.
    QTemporaryFile resolv(QDir::tempPath() + u"/lanzhou-resolv-XXXXXX"_s);
    QVERIFY(resolv.open());
    resolv.write("nameserver " + Silent.toLatin1() + "\noptions timeout:30 attempts:1\n");
    resolv.flush();
    QString error;
    if (!RunTool(u"mount"_s, {u"--bind"_s, resolv.fileName(), u"/etc/resolv.conf"_s}, &error))
        QSKIP(qPrintable(u"no resolver of the test's own: "_s + error));
    const auto unmount = qScopeGuard([] { RunTool(u"umount"_s, {u"/etc/resolv.conf"_s}, nullptr); });

    ProbeSweep::Options options;
    options.LookupWaitMs = 100;
    std::vector<ProbeOutcome> outcomes;
    ProbeSweep::Run(
        {{u"never-answered.lanzhou.test"_s, Port}, {Silent, Port}}, options, {},
        [&](std::vector<ProbeOutcome>&& batch) { outcomes.insert(outcomes.end(), batch.begin(), batch.end()); });
    QCOMPARE(outcomes.size(), size_t(2));
    // The name is given up before the silent host's echo and connect have timed out.
    QCOMPARE(outcomes[0].Index, 0);
    QCOMPARE(outcomes[0].What, ProbeOutcome::Disconnected);
    QCOMPARE(outcomes[1].What, ProbeOutcome::Disconnected);
}

void TestStatusMonitor::closingDuringASweepStopsIt()
{
    requireLab();
    ProbeSweep::SetAllowedSockets(ProbeSweep::RawSocket);
    {
        Fixture fixture(dbPath());
        fixture.data.db().transaction([&] {
            for (int i = 0; i < ManyHosts; ++i)
                if (!manyHostIsUp(i))
                    fixture.server(u"默认分组"_s, manyHost(i), i);
        });
    }
    auto started = start();
    StatusMonitor& monitor = started->view.Monitor;
    QCOMPARE(monitor.Pending(), 1);
    // Closing at once: the sweep is told to stop, its silent servers are never waited for.
    monitor.Stop();
    QVERIFY(monitor.Stopped());
    QCOMPARE(monitor.Pending(), 0);
    QCoreApplication::processEvents();
    for (const SweptList::Row& row : started->view.Rows)
        QCOMPARE(row.Status, Probing);
    QCOMPARE(started->view.Written, QStringList());
    // The sweep's end did not switch the timer on again, and nothing more can be queued.
    QVERIFY(!monitor.SweepTimer()->isActive());
    monitor.SweepNow();
    QCOMPARE(monitor.Pending(), 0);
    monitor.Stop();  // a second close request in the same run
}

LANZHOU_CORE_TEST_MAIN_IN_PRIVATE_NETWORK(TestStatusMonitor)

#include "TestStatusMonitor.moc"
