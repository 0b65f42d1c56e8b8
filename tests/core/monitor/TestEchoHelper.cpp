// The echo helper (lanzhou-echo) against real sockets in a private network namespace: what it sends,
// what it hands back, and what it keeps of its privileges. The namespace's root may open raw
// sockets, so the helper starts here as it starts for a user whose copy has cap_net_raw.
#include "support/PrivateNetwork.h"

#include "core/monitor/EchoHelper.h"
#include "core/monitor/IcmpPacket.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>

using namespace Qt::StringLiterals;

namespace {
const QString Helper = QStringLiteral(ECHO_HELPER_PROGRAM);
const QString Answering = u"127.0.2.1"_s;  // every 127.x address answers on the namespace's loopback
const QString Other = u"127.0.3.9"_s;
constexpr quint16 Mine = 0x4C5A;     // the identifier the helper's requests carry here
constexpr quint16 Foreign = 0x1111;  // another program's

QByteArray addressBytes(int family, const QString& text)
{
    QByteArray bytes(family == AF_INET ? 4 : 16, '\0');
    if (inet_pton(family, text.toLatin1().constData(), bytes.data()) != 1)
        qFatal("not an address: %s", qPrintable(text));
    return bytes;
}

// An ICMP message of `size` bytes: an echo request of the family unless type and code say otherwise,
// with the sequence number at offset 6 (least significant byte first, as the program writes it).
QByteArray message(int family, quint16 identifier, quint16 sequence, int type = -1, int code = 0, int size = 40)
{
    const IpVersion version = family == AF_INET ? IpVersion::V4 : IpVersion::V6;
    QByteArray m = BuildEchoRequest(version, identifier, sequence, 7, QString(size, u'x'), size);
    m.resize(size);
    if (type >= 0)
        m[0] = char(type);
    m[1] = char(code);
    if (family == AF_INET && size >= 4) {
        m[2] = m[3] = 0;
        const quint16 sum = IcmpChecksum(m);
        m[2] = char(sum & 0xFF);
        m[3] = char(sum >> 8);
    }
    return m;
}

quint16 sequenceOf(QByteArrayView icmp)
{
    return icmp.size() < 8 ? 0 : quint16(quint8(icmp[6]) | quint8(icmp[7]) << 8);
}
quint16 identifierOf(QByteArrayView icmp)
{
    return icmp.size() < 8 ? 0 : quint16(quint8(icmp[4]) | quint8(icmp[5]) << 8);
}

struct Received
{
    char Kind = 0;
    QByteArray Address;
    QByteArray Icmp;
};

// What the helper hands back until `last` is among it; fails the test after five seconds.
QList<Received> readUntil(EchoHelper& helper, const std::function<bool(const Received&)>& last)
{
    QList<Received> all;
    const QDeadlineTimer deadline(5000);
    while (!deadline.hasExpired()) {
        while (const std::optional<EchoHelper::Message> got = helper.Receive()) {
            all.append({got->Kind, got->Address.toByteArray(), got->Icmp.toByteArray()});
            if (last(all.last()))
                return all;
        }
        if (helper.Ended())
            break;
        pollfd waiting{helper.Channel(), POLLIN, 0};
        ::poll(&waiting, 1, int(std::min<qint64>(deadline.remainingTime(), 50)));
    }
    qWarning("the helper's answer did not come");
    return all;
}

// A raw socket of the test's own: on the loopback device it also sees every request that goes out,
// and it sends requests as another program would.
class RawSocket
{
public:
    explicit RawSocket(int family) : family_(family)
    {
        fd_ = ::socket(family, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK,
                       family == AF_INET ? int(IPPROTO_ICMP) : int(IPPROTO_ICMPV6));
    }
    ~RawSocket()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool isOpen() const { return fd_ >= 0; }
    bool sendTo(const QString& address, const QByteArray& icmp) const
    {
        sockaddr_storage to{};
        socklen_t length = 0;
        if (family_ == AF_INET) {
            auto* v4 = reinterpret_cast<sockaddr_in*>(&to);
            v4->sin_family = AF_INET;
            inet_pton(AF_INET, address.toLatin1().constData(), &v4->sin_addr);
            length = sizeof *v4;
        } else {
            auto* v6 = reinterpret_cast<sockaddr_in6*>(&to);
            v6->sin6_family = AF_INET6;
            inet_pton(AF_INET6, address.toLatin1().constData(), &v6->sin6_addr);
            length = sizeof *v6;
        }
        return ::sendto(fd_, icmp.constData(), size_t(icmp.size()), 0, reinterpret_cast<sockaddr*>(&to), length) ==
               icmp.size();
    }
    // The ICMP messages waiting (IPv4 header taken off).
    QList<QByteArray> drain() const
    {
        QList<QByteArray> seen;
        char buffer[2048];
        for (ssize_t got; (got = ::recv(fd_, buffer, sizeof buffer, 0)) > 0;) {
            QByteArray datagram(buffer, got);
            if (family_ == AF_INET)
                datagram = datagram.mid((quint8(buffer[0]) & 0x0F) * 4);
            seen.append(datagram);
        }
        return seen;
    }

private:
    int family_;
    int fd_ = -1;
};

QMap<QString, QString> statusOf(pid_t pid)
{
    QMap<QString, QString> fields;
    QFile status(u"/proc/%1/status"_s.arg(pid));
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray& line : status.readAll().split('\n')) {
            const qsizetype colon = line.indexOf(':');
            if (colon > 0)
                fields.insert(QString::fromLatin1(line.left(colon)),
                              QString::fromLatin1(line.mid(colon + 1).trimmed()));
        }
    return fields;
}
}  // namespace

class TestEchoHelper : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();

    void sendsOnlyEchoRequestsToUnicastAddresses_data();
    void sendsOnlyEchoRequestsToUnicastAddresses();
    void handsBackOnlyRepliesToItsOwnRequests();
    void givesUpItsCapabilitiesAndTheCallersFiles();
    void withoutTheCapabilityItSaysSo();
    void isNoCommandOfItsOwn();

private:
    std::unique_ptr<EchoHelper> start(int family);
    QString labMissing_;
};

void TestEchoHelper::initTestCase()
{
    if (!InPrivateNetwork()) {
        labMissing_ = u"no private network namespace: "_s + PrivateNetworkUnavailableReason();
        if (qEnvironmentVariableIntValue("LANZHOU_REQUIRE_NETNS") == 1)
            QFAIL(qPrintable(labMissing_));
        QSKIP(qPrintable(labMissing_));
    }
    QString error;
    QVERIFY2(RunTool(u"ip"_s, {u"link"_s, u"set"_s, u"lo"_s, u"up"_s}, &error), qPrintable(error));
}

std::unique_ptr<EchoHelper> TestEchoHelper::start(int family)
{
    QString why;
    std::unique_ptr<EchoHelper> helper = EchoHelper::Start(Helper, family, 5000, &why);
    if (!helper)
        qWarning("%s", qPrintable(why));
    return helper;
}

void TestEchoHelper::sendsOnlyEchoRequestsToUnicastAddresses_data()
{
    QTest::addColumn<int>("family");
    QTest::addColumn<QString>("to");
    QTest::addColumn<int>("type");  // -1: the family's echo request
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("sent");

    const int v4 = AF_INET;
    const int v6 = AF_INET6;
    QTest::newRow("echo request") << v4 << Answering << -1 << 0 << 48 << true;
    QTest::newRow("echo request, header alone") << v4 << Answering << -1 << 0 << 8 << true;
    QTest::newRow("echo request, full frame") << v4 << Answering << -1 << 0 << 1500 << true;
    QTest::newRow("ICMPv6 echo request") << v6 << u"::1"_s << -1 << 0 << 48 << true;
    QTest::newRow("timestamp request") << v4 << Answering << 13 << 0 << 20 << false;
    QTest::newRow("echo reply") << v4 << Answering << 0 << 0 << 48 << false;
    QTest::newRow("redirect") << v4 << Answering << 5 << 1 << 36 << false;
    QTest::newRow("echo request with a code") << v4 << Answering << -1 << 1 << 48 << false;
    QTest::newRow("shorter than a header") << v4 << Answering << -1 << 0 << 7 << false;
    QTest::newRow("longer than a frame") << v4 << Answering << -1 << 0 << 1501 << false;
    QTest::newRow("multicast") << v4 << u"224.0.0.1"_s << -1 << 0 << 48 << false;
    QTest::newRow("broadcast") << v4 << u"255.255.255.255"_s << -1 << 0 << 48 << false;
    QTest::newRow("this network") << v4 << u"0.0.0.0"_s << -1 << 0 << 48 << false;
    QTest::newRow("ICMPv6 neighbour solicitation") << v6 << u"::1"_s << 135 << 0 << 32 << false;
    QTest::newRow("ICMPv6 echo reply") << v6 << u"::1"_s << 129 << 0 << 48 << false;
    QTest::newRow("IPv6 multicast") << v6 << u"ff02::1"_s << -1 << 0 << 48 << false;
    QTest::newRow("IPv6 unspecified") << v6 << u"::"_s << -1 << 0 << 48 << false;
}

void TestEchoHelper::sendsOnlyEchoRequestsToUnicastAddresses()
{
    QFETCH(int, family);
    QFETCH(QString, to);
    QFETCH(int, type);
    QFETCH(int, code);
    QFETCH(int, size);
    QFETCH(bool, sent);
    RawSocket watcher(family);
    QVERIFY(watcher.isOpen());
    std::unique_ptr<EchoHelper> helper = start(family);
    QVERIFY(helper);

    const QByteArray request = message(family, Mine, 1, type, code, size);
    QCOMPARE(helper->Send(addressBytes(family, to), request), EchoHelper::SendResult::Handed);
    // A request that surely goes out, after it: once its reply is back, the first has been dealt with.
    const QString loopback = family == AF_INET ? Answering : u"::1"_s;
    QCOMPARE(helper->Send(addressBytes(family, loopback), message(family, Mine, 2)), EchoHelper::SendResult::Handed);
    const QList<Received> got = readUntil(
        *helper, [](const Received& r) { return r.Kind == EchoHelperProtocol::Reply && sequenceOf(r.Icmp) == 2; });
    QVERIFY(!got.isEmpty() && sequenceOf(got.last().Icmp) == 2);

    const quint8 echoRequest = family == AF_INET ? 8 : 128;
    const quint8 echoReply = family == AF_INET ? 0 : 129;
    QList<QByteArray> onTheWire;  // what went out with sequence 1
    for (const QByteArray& seen : watcher.drain())
        if (seen.size() >= 8 && sequenceOf(seen) == 1 && identifierOf(seen) == Mine && quint8(seen[0]) != echoReply)
            onTheWire.append(seen);
    bool refused = false;
    bool answered = false;
    for (const Received& r : got.first(got.size() - 1)) {
        if (r.Kind == EchoHelperProtocol::Refused) {
            QCOMPARE(r.Icmp, request);  // the request comes back as it was given, with its address
            QCOMPARE(r.Address, addressBytes(family, to));
            refused = true;
        } else {
            QCOMPARE(r.Address, addressBytes(family, to));
            QCOMPARE(sequenceOf(r.Icmp), quint16(1));
            answered = true;
        }
    }
    if (sent) {
        QVERIFY(!refused);
        QVERIFY(answered);
        QCOMPARE(onTheWire.size(), 1);
        QCOMPARE(quint8(onTheWire[0][0]), echoRequest);
        QCOMPARE(onTheWire[0].size(), size);
    } else {
        QVERIFY(refused);
        QVERIFY(!answered);
        QCOMPARE(onTheWire, QList<QByteArray>());
    }
}

void TestEchoHelper::handsBackOnlyRepliesToItsOwnRequests()
{
    RawSocket other(AF_INET);  // another program with a raw socket, and the same identifier once
    QVERIFY(other.isOpen());
    std::unique_ptr<EchoHelper> helper = start(AF_INET);
    QVERIFY(helper);
    QCOMPARE(helper->Send(addressBytes(AF_INET, Answering), message(AF_INET, Mine, 1)), EchoHelper::SendResult::Handed);
    QList<Received> got = readUntil(*helper, [](const Received& r) { return sequenceOf(r.Icmp) == 1; });
    QCOMPARE(got.size(), 1);

    // The helper's raw socket sees these replies too; none of them answers a request it sent.
    QVERIFY(other.sendTo(Answering, message(AF_INET, Foreign, 2)));  // same host, other identifier
    QVERIFY(other.sendTo(Other, message(AF_INET, Mine, 3)));         // same identifier, other host
    QCOMPARE(helper->Send(addressBytes(AF_INET, Answering), message(AF_INET, Mine, 4)), EchoHelper::SendResult::Handed);
    got = readUntil(*helper, [](const Received& r) { return sequenceOf(r.Icmp) == 4; });
    QCOMPARE(got.size(), 1);
    QCOMPARE(got[0].Kind, EchoHelperProtocol::Reply);
    QCOMPARE(got[0].Address, addressBytes(AF_INET, Answering));
    QCOMPARE(identifierOf(got[0].Icmp), Mine);
    QCOMPARE(quint8(got[0].Icmp[0]), quint8(0));  // the ICMP message alone, no IP header before it
    QCOMPARE(got[0].Icmp.mid(8), message(AF_INET, Mine, 4).mid(8));
}

void TestEchoHelper::givesUpItsCapabilitiesAndTheCallersFiles()
{
    // A descriptor this process leaves open across programs it starts.
    const int stray = ::open("/dev/null", O_RDONLY);
    QVERIFY(stray >= 0);
    std::unique_ptr<EchoHelper> helper = start(AF_INET6);
    ::close(stray);
    QVERIFY(helper);
    const pid_t pid = helper->Pid();

    // Root of this namespace starts with every capability; once ready, the helper holds none.
    QVERIFY2(statusOf(::getpid()).value(u"CapEff"_s) != u"0000000000000000"_s, "the test runs as the namespace's root");
    const QMap<QString, QString> status = statusOf(pid);
    for (const QString& set : {u"CapInh"_s, u"CapPrm"_s, u"CapEff"_s, u"CapAmb"_s})
        QCOMPARE(status.value(set), u"0000000000000000"_s);
    QCOMPARE(status.value(u"NoNewPrivs"_s), u"1"_s);
    // Its channel, the standard output and error, and its raw socket: nothing else.
    QStringList descriptors =
        QDir(u"/proc/%1/fd"_s.arg(pid)).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    descriptors.sort();
    QCOMPARE(descriptors, QStringList({u"0"_s, u"1"_s, u"2"_s, u"3"_s}));

    // The socket it opened still serves.
    QCOMPARE(helper->Send(addressBytes(AF_INET6, u"::1"_s), message(AF_INET6, Mine, 9)),
             EchoHelper::SendResult::Handed);
    const QList<Received> got = readUntil(*helper, [](const Received& r) { return sequenceOf(r.Icmp) == 9; });
    QCOMPARE(got.size(), 1);
    QCOMPARE(got[0].Kind, EchoHelperProtocol::Reply);

    // Closing ends and reaps it.
    helper.reset();
    QCOMPARE(::waitpid(pid, nullptr, WNOHANG), -1);
    QCOMPARE(errno, ECHILD);
}

void TestEchoHelper::withoutTheCapabilityItSaysSo()
{
    // The helper started without CAP_NET_RAW, as a user's copy without the capability starts.
    QTemporaryDir dir;
    const QString wrapper = EchoHelperWithoutCapability(dir.path(), Helper);
    QVERIFY(!wrapper.isEmpty());

    QString why;
    QVERIFY(!EchoHelper::Start(wrapper, AF_INET, 5000, &why));
    QVERIFY2(why.contains(u"may not open a raw ICMP socket: "_s + QString::fromLocal8Bit(std::strerror(EPERM))),
             qPrintable(why));
    QVERIFY(!EchoHelper::Start(dir.filePath(u"missing"_s), AF_INET, 5000, &why));
    QVERIFY2(why.startsWith(u"there is no echo helper at "_s), qPrintable(why));
}

void TestEchoHelper::isNoCommandOfItsOwn()
{
    // Started from a shell or with other arguments it opens nothing and ends.
    const QStringList wrong[] = {{u"4"_s}, {}, {u"5"_s}};
    for (const QStringList& arguments : wrong) {
        QProcess helper;
        helper.start(Helper, arguments);
        QVERIFY(helper.waitForFinished(5000));
        QCOMPARE(helper.exitCode(), 2);
        QVERIFY(helper.readAllStandardError().contains("no command of its own"));
    }
}

LANZHOU_CORE_TEST_MAIN_IN_PRIVATE_NETWORK(TestEchoHelper)

#include "TestEchoHelper.moc"
