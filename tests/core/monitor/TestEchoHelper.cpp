// The echo helper (lanzhou-echo) against real sockets in a private network namespace: what it sends,
// what it hands back, and what it keeps of its privileges. The namespace's root may open raw
// sockets, so the helper starts here as it starts for a user whose copy has cap_net_raw.
#include "support/PrivateNetwork.h"

#include "core/monitor/EchoHelper.h"
#include "core/monitor/IcmpPacket.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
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

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>

using namespace Qt::StringLiterals;

namespace {
const QString Helper = QStringLiteral(ECHO_HELPER_PROGRAM);
const QString Answering = u"127.0.2.1"_s;  // every 127.x address answers on the namespace's loopback
const QString Other = u"127.0.3.9"_s;
const QString Closer = u"127.0.3.10"_s;     // asked last: once its answer is back, what came before is in
const QString Answering6 = u"fd00:1::9"_s;  // a second IPv6 address beside ::1, on the loopback device
constexpr quint16 LastSequence = 0xFFFF;    // the closing request's
constexpr quint16 Mine = 0x4C5A;            // the identifier the helper's requests carry here
constexpr quint16 Foreign = 0x1111;         // another program's

QByteArray addressBytes(int family, const QString& text)
{
    QByteArray bytes(family == AF_INET ? 4 : 16, '\0');
    if (inet_pton(family, text.toLatin1().constData(), bytes.data()) != 1)
        qFatal("not an address: %s", qPrintable(text));
    return bytes;
}

// An ICMP message of `size` bytes: an echo request of the family unless type and code say otherwise,
// with the sequence number at offset 6 (least significant byte first, as the program writes it), and
// data of `fill` after the send time.
QByteArray message(int family, quint16 identifier, quint16 sequence, int type = -1, int code = 0, int size = 40,
                   char16_t fill = u'x')
{
    const IpVersion version = family == AF_INET ? IpVersion::V4 : IpVersion::V6;
    QByteArray m = BuildEchoRequest(version, identifier, sequence, 7, QString(size, fill), size);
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

// What the helper hands back until `last` is among it; fails the test after `waitMs`.
QList<Received> readUntil(EchoHelper& helper, const std::function<bool(const Received&)>& last, int waitMs = 5000)
{
    QList<Received> all;
    const QDeadlineTimer deadline(waitMs);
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

// The kinds of message in what the helper handed back, the closing request's answer left out.
struct Tally
{
    int Replies = 0;
    int Refusals = 0;
};
Tally tally(const QList<Received>& got)
{
    Tally t;
    for (const Received& r : got) {
        if (sequenceOf(r.Icmp) == LastSequence && identifierOf(r.Icmp) == Mine)
            continue;
        (r.Kind == EchoHelperProtocol::Reply ? t.Replies : t.Refusals) += 1;
    }
    return t;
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
    void repliesToAnotherProgramAreNotHandedOn_data();
    void repliesToAnotherProgramAreNotHandedOn();
    void oneRequestPerDestinationEvery100Ms_data();
    void oneRequestPerDestinationEvery100Ms();
    void atMost20000RequestsASecond();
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
    QVERIFY2(
        RunTool(u"ip"_s, {u"-6"_s, u"addr"_s, u"add"_s, Answering6 + u"/128"_s, u"dev"_s, u"lo"_s, u"nodad"_s}, &error),
        qPrintable(error));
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
    QTest::newRow("echo request, 64 bytes of data") << v4 << Answering << -1 << 0 << 72 << true;
    QTest::newRow("echo request, 65 bytes of data") << v4 << Answering << -1 << 0 << 73 << false;
    QTest::newRow("echo request, full frame") << v4 << Answering << -1 << 0 << 1500 << false;
    QTest::newRow("ICMPv6 echo request") << v6 << u"::1"_s << -1 << 0 << 48 << true;
    QTest::newRow("ICMPv6 echo request, 64 bytes of data") << v6 << u"::1"_s << -1 << 0 << 72 << true;
    QTest::newRow("ICMPv6 echo request, 65 bytes of data") << v6 << u"::1"_s << -1 << 0 << 73 << false;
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
    // A request that surely goes out, after it and to another address: once its reply is back, the
    // first has been dealt with.
    const QString loopback = family == AF_INET ? Closer : Answering6;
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
    QCOMPARE(helper->Send(addressBytes(AF_INET, Closer), message(AF_INET, Mine, 4)), EchoHelper::SendResult::Handed);
    got = readUntil(*helper, [](const Received& r) { return sequenceOf(r.Icmp) == 4; });
    QCOMPARE(got.size(), 1);
    QCOMPARE(got[0].Kind, EchoHelperProtocol::Reply);
    QCOMPARE(got[0].Address, addressBytes(AF_INET, Closer));
    QCOMPARE(identifierOf(got[0].Icmp), Mine);
    QCOMPARE(quint8(got[0].Icmp[0]), quint8(0));  // the ICMP message alone, no IP header before it
    QCOMPARE(got[0].Icmp.mid(8), message(AF_INET, Mine, 4).mid(8));
}

void TestEchoHelper::repliesToAnotherProgramAreNotHandedOn_data()
{
    QTest::addColumn<QString>("how");  // how the helper's caller tries to get the other program's reply
    QTest::newRow("one request per identifier") << u"every identifier"_s;
    QTest::newRow("the same identifier, another sequence") << u"another sequence"_s;
    QTest::newRow("the same identifier and sequence, other data") << u"other data"_s;
    QTest::newRow("the same request, after the caller's was answered") << u"same request"_s;
}

void TestEchoHelper::repliesToAnotherProgramAreNotHandedOn()
{
    QFETCH(QString, how);
    RawSocket other(AF_INET);  // another program that pings the same host
    QVERIFY(other.isOpen());
    std::unique_ptr<EchoHelper> helper = start(AF_INET);
    QVERIFY(helper);
    const QByteArray target = addressBytes(AF_INET, Answering);

    // What the caller asks for, and what the other program asks for.
    QList<QByteArray> asked;
    QByteArray theirs = message(AF_INET, Foreign, 8, -1, 0, 40, u'y');  // their data
    if (how == u"every identifier"_s) {
        // Bounded: 256 identifiers, the other program's among them.
        for (int identifier = 0x1100; identifier <= 0x11FF; ++identifier)
            asked.append(message(AF_INET, quint16(identifier), 8));
    } else if (how == u"another sequence"_s) {
        asked.append(message(AF_INET, Foreign, 7));
        theirs = message(AF_INET, Foreign, 8);
    } else if (how == u"other data"_s) {
        asked.append(message(AF_INET, Foreign, 8));
    } else {
        asked.append(message(AF_INET, Foreign, 8));
        theirs = asked.first();
    }
    for (const QByteArray& request : asked)
        QCOMPARE(helper->Send(target, request), EchoHelper::SendResult::Handed);
    QList<Received> got;
    if (how == u"same request"_s) {
        got = readUntil(*helper, [](const Received& r) { return sequenceOf(r.Icmp) == 8; });
        QVERIFY(!got.isEmpty() && got.last().Kind == EchoHelperProtocol::Reply);
    }

    // The other program's reply is on the wire (so the helper's raw socket has it too) before the
    // caller's closing request goes out.
    QVERIFY(other.sendTo(Answering, theirs));
    bool theirsAnswered = false;
    const QDeadlineTimer deadline(5000);
    while (!theirsAnswered && !deadline.hasExpired()) {
        for (const QByteArray& seen : other.drain())
            theirsAnswered |= seen.size() == theirs.size() && quint8(seen[0]) == 0 && seen.mid(4) == theirs.mid(4);
        if (!theirsAnswered)
            QTest::qWait(5);
    }
    QVERIFY(theirsAnswered);
    QCOMPARE(helper->Send(addressBytes(AF_INET, Closer), message(AF_INET, Mine, LastSequence)),
             EchoHelper::SendResult::Handed);
    got += readUntil(
        *helper, [](const Received& r) { return identifierOf(r.Icmp) == Mine && sequenceOf(r.Icmp) == LastSequence; });
    QVERIFY(!got.isEmpty() && sequenceOf(got.last().Icmp) == LastSequence);
    got.removeLast();

    // Every reply handed back answers a request of the caller's, each at most once.
    QMap<QByteArray, int> answers;
    for (const Received& r : std::as_const(got)) {
        if (r.Kind != EchoHelperProtocol::Reply)
            continue;
        QCOMPARE(r.Address, target);
        const auto mine = std::find_if(asked.cbegin(), asked.cend(),
                                       [&](const QByteArray& request) { return request.mid(4) == r.Icmp.mid(4); });
        QVERIFY2(
            mine != asked.cend(),
            qPrintable(u"a reply with identifier %1, sequence %2"_s.arg(identifierOf(r.Icmp)).arg(sequenceOf(r.Icmp))));
        QVERIFY2(++answers[r.Icmp.mid(4)] == 1, "one request answered twice");
    }
    QVERIFY(!answers.isEmpty());  // the caller's own first request was answered
}

void TestEchoHelper::oneRequestPerDestinationEvery100Ms_data()
{
    QTest::addColumn<int>("family");
    QTest::newRow("IPv4") << int(AF_INET);
    QTest::newRow("IPv6") << int(AF_INET6);
}

void TestEchoHelper::oneRequestPerDestinationEvery100Ms()
{
    QFETCH(int, family);
    const QString to = family == AF_INET ? Answering : u"::1"_s;
    const QString closer = family == AF_INET ? Closer : Answering6;
    RawSocket watcher(family);
    QVERIFY(watcher.isOpen());
    std::unique_ptr<EchoHelper> helper = start(family);
    QVERIFY(helper);

    // A burst of requests to one host, as fast as the caller can hand them over.
    constexpr int Burst = 50;
    QElapsedTimer clock;
    clock.start();
    for (int sequence = 1; sequence <= Burst; ++sequence)
        QCOMPARE(helper->Send(addressBytes(family, to), message(family, Mine, quint16(sequence))),
                 EchoHelper::SendResult::Handed);
    QCOMPARE(helper->Send(addressBytes(family, closer), message(family, Mine, LastSequence)),
             EchoHelper::SendResult::Handed);
    const QList<Received> got = readUntil(
        *helper, [](const Received& r) { return identifierOf(r.Icmp) == Mine && sequenceOf(r.Icmp) == LastSequence; });
    // Every request of the burst went out within this time.
    const qint64 elapsedMs = clock.elapsed();
    QVERIFY(!got.isEmpty());
    QCOMPARE(got.last().Kind, EchoHelperProtocol::Reply);  // another host is not held up by the burst

    const quint8 echoRequest = family == AF_INET ? 8 : 128;
    int onTheWire = 0;
    for (const QByteArray& seen : watcher.drain())
        onTheWire += seen.size() >= 8 && quint8(seen[0]) == echoRequest && identifierOf(seen) == Mine &&
                     sequenceOf(seen) >= 1 && sequenceOf(seen) <= Burst;
    const Tally t = tally(got);
    const int allowed = int(elapsedMs / 100) + 1;
    const QString figures =
        u"%1 sent, %2 answered, %3 refused in %4 ms"_s.arg(onTheWire).arg(t.Replies).arg(t.Refusals).arg(elapsedMs);
    QVERIFY2(onTheWire >= 1 && onTheWire <= allowed, qPrintable(figures));
    QVERIFY2(t.Replies == onTheWire && t.Refusals == Burst - onTheWire, qPrintable(figures));
}

void TestEchoHelper::atMost20000RequestsASecond()
{
    std::unique_ptr<EchoHelper> helper = start(AF_INET);
    QVERIFY(helper);
    // A burst of requests to as many hosts, as fast as the caller can hand them over; the replies
    // and refusals are read whenever the channel is full.
    constexpr int Burst = 30000;
    const auto host = [](int i) { return u"127.1.%1.%2"_s.arg(i / 250).arg(i % 250 + 1); };
    QList<Received> got;
    bool closed = false;
    const auto take = [&] {
        while (const std::optional<EchoHelper::Message> m = helper->Receive()) {
            got.append({m->Kind, m->Address.toByteArray(), m->Icmp.toByteArray()});
            closed |= identifierOf(m->Icmp) == Mine && sequenceOf(m->Icmp) == LastSequence;
        }
        pollfd waiting{helper->Channel(), POLLIN, 0};
        ::poll(&waiting, 1, 10);
    };
    QElapsedTimer clock;
    clock.start();
    const QDeadlineTimer deadline(60000);
    for (int i = 0; i <= Burst && !deadline.hasExpired();) {
        const QByteArray request =
            i < Burst ? message(AF_INET, Mine, quint16(i)) : message(AF_INET, Mine, LastSequence);
        const EchoHelper::SendResult sent = helper->Send(addressBytes(AF_INET, i < Burst ? host(i) : Closer), request);
        QVERIFY(sent != EchoHelper::SendResult::Gone);
        if (sent == EchoHelper::SendResult::Handed)
            ++i;
        else
            take();
    }
    while (!closed && !deadline.hasExpired() && !helper->Ended())
        take();
    QVERIFY(closed);
    // Every request went out or was refused within this time; refusals come back in order, so all of
    // them are in before the closing request's answer.
    const qint64 elapsedMs = clock.elapsed();
    const Tally t = tally(got);
    const int allowed = 20000 * int(elapsedMs / 1000 + 1);
    const QString figures = u"%1 answered, %2 refused in %3 ms"_s.arg(t.Replies).arg(t.Refusals).arg(elapsedMs);
    QVERIFY2(t.Refusals < Burst, qPrintable(figures));
    QVERIFY2(Burst - t.Refusals <= allowed, qPrintable(figures));
    QVERIFY2(t.Replies <= Burst - t.Refusals, qPrintable(figures));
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
