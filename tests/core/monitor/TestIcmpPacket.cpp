// ICMP echo packets without a network: the request a sweep builds and how it reads what arrives.
#include "core/monitor/IcmpPacket.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {
constexpr quint16 Seq = 3389;
constexpr quint64 SendTick = 1'000'000'007ULL;
const QString Target = u"127.0.2.1"_s;

QByteArray address(const QString& dotted)
{
    QByteArray bytes;
    for (const QString& part : dotted.split(u'.'))
        bytes.append(char(part.toInt()));
    return bytes;
}

// An IPv4 header of headerBytes (20 + options) in front of an ICMP message.
QByteArray ipv4(const QString& from, const QString& to, const QByteArray& icmp, quint8 ttl = 64, int headerBytes = 20)
{
    // Everything the tests leave out stays zero, including total length, identification, flags and
    // header checksum, so the decoder under test is only given version, header length, TTL,
    // protocol and the two addresses.
    QByteArray header(headerBytes, '\0');
    // Version 4 goes in the high nibble and the header length in 32-bit words in the low one: 20
    // bytes gives 0x45, 24 gives 0x46, 60 gives 0x4F.
    header[0] = char(0x40 | headerBytes / 4);
    header[8] = char(ttl);
    // Protocol number 1 marks the payload as ICMP.
    header[9] = 1;
    // Source address at offsets 12..15 and destination at 16..19, so the decoder reads
    // FromIpAddress and ToIpAddress from here.
    header.replace(12, 4, address(from));
    header.replace(16, 4, address(to));
    return header + icmp;
}

// Low byte first, matching how the client writes the sequence: le16(3389) gives 3D 0D.
QByteArray le16(quint16 v)
{
    QByteArray bytes;
    bytes.append(char(v & 0xFF)).append(char(v >> 8));
    return bytes;
}

// Low byte first over all eight bytes, matching the send time field at offset 8 of an echo
// message.
QByteArray le64(quint64 v)
{
    QByteArray bytes;
    for (int k = 0; k < 8; ++k)
        bytes.append(char(v >> (8 * k) & 0xFF));
    return bytes;
}

// The echo message this client would send (type 8) or the reply a host gives to it (type 0).
QByteArray echo(quint8 type, quint16 seq, const QString& payload = Target)
{
    // Starts from a real type-8 request with identifier 0x1234 and the shared send time, so
    // sequence and send time sit where the decoder reads them; only the type byte is then replaced
    // and the checksum is not recomputed.
    QByteArray m = BuildEchoRequest(IpVersion::V4, 0x1234, seq, SendTick, payload, 32);
    m[0] = char(type);
    return m;
}

// An error report: type, code, the 4-byte field, then the start of the datagram it reports on.
QByteArray report(quint8 type, quint8 code, const QByteArray& field, const QByteArray& quoted)
{
    QByteArray m;
    // Two zero checksum bytes keep the 4-byte field at offsets 4..7 and the quote from offset 8,
    // as in a real report.
    m.append(char(type)).append(char(code)).append(2, '\0').append(field).append(quoted);
    return m;
}

// Eight bytes where the client looks for the sequence (offset 6) and send time (offset 8) of an
// error report, laid out so that it matches.
QByteArray matchingQuote()
{
    // The quote starts at ICMP offset 8, so Seq lands at offset 14 and SendTick at 16; 28 bytes in
    // all, making the whole report 36 bytes.
    return QByteArray(6, 'q') + le16(Seq) + le64(SendTick) + QByteArray(12, 'r');
}

// The standard Internet checksum in network byte order, computed on its own.
quint16 networkOrderChecksum(const QByteArray& m)
{
    quint32 sum = 0;
    // Sums big-endian 16-bit words; an odd last byte is paired with a zero low byte, so a 25-byte
    // message has 13 words.
    for (int i = 0; i < m.size(); i += 2)
        sum += quint32(quint8(m[i])) << 8 | (i + 1 < m.size() ? quint8(m[i + 1]) : 0);
    // Folds carries back in until the sum fits 16 bits, then the one's complement is returned.
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return quint16(~sum);
}
}  // namespace

// Each slot pair uses QtTest's data-driven form: the _data slot adds named columns and rows, and
// QFETCH in the test slot reads the current row.
class TestIcmpPacket : public QObject
{
    Q_OBJECT
private slots:
    void request_data();
    void request();
    void checksumIsTheStandardOne_data();
    void checksumIsTheStandardOne();

    void decodeIPv4_data();
    void decodeIPv4();
    void decodeIPv4Errors_data();
    void decodeIPv4Errors();
    void strayMessagesOfOtherHostsAreSkipped_data();
    void strayMessagesOfOtherHostsAreSkipped();
    void decodeIPv6_data();
    void decodeIPv6();
};

void TestIcmpPacket::request_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<QString>("payload");
    QTest::addColumn<int>("packetSize");
    QTest::addColumn<QByteArray>("expectedPayload");
    // Expected result of ReceiveBufferSize for the row: 16 bytes of ICMP header plus the payload
    // length, plus 20 for IPv4 rows and 80 for the IPv6 row.
    QTest::addColumn<int>("receiveBuffer");

    const int v4 = int(IpVersion::V4);
    const int v6 = int(IpVersion::V6);
    QTest::newRow("address text") << v4 << u"10.0.0.1"_s << 32 << QByteArray("10.0.0.1") << 16 + 8 + 20;
    // The payload is cut at packetSize, so only 32 of the 40 characters are sent.
    QTest::newRow("40 characters cut to 32") << v4 << QString(40, u'x') << 32 << QByteArray(32, 'x') << 16 + 32 + 20;
    // With packetSize 0 no payload is written, leaving just the 16-byte header.
    QTest::newRow("packet size 0") << v4 << u"10.0.0.1"_s << 0 << QByteArray() << 16 + 20;
    QTest::newRow("empty payload") << v4 << QString() << 32 << QByteArray() << 16 + 20;
    // Each character becomes a single Latin-1 byte, so "é" is sent as 0xE9 and the payload is 2
    // bytes, not UTF-8.
    QTest::newRow("one byte per character") << v4 << u"é1"_s << 32
                                            << QByteArray("\xE9"
                                                          "1")
                                            << 16 + 2 + 20;
    QTest::newRow("IPv6") << v6 << u"::1"_s << 32 << QByteArray("::1") << 16 + 3 + 80;
}

void TestIcmpPacket::request()
{
    QFETCH(int, version);
    QFETCH(QString, payload);
    QFETCH(int, packetSize);
    QFETCH(QByteArray, expectedPayload);
    QFETCH(int, receiveBuffer);

    const auto v = IpVersion(version);
    // The identifier 0xBEEF and the send time use distinct bytes in every position, so a swapped
    // byte order shows up in the comparisons below.
    const QByteArray m = BuildEchoRequest(v, 0xBEEF, Seq, 0x0102030405060708ULL, payload, packetSize);
    QCOMPARE(m.size(), 16 + expectedPayload.size());
    // The echo request type is 8 for ICMPv4 and 128 for ICMPv6.
    QCOMPARE(quint8(m[0]), v == IpVersion::V4 ? 8 : 128);
    QCOMPARE(quint8(m[1]), 0);
    QCOMPARE(m.mid(4, 2), QByteArray("\xEF\xBE"));                          // identifier, low byte first
    QCOMPARE(m.mid(6, 2), QByteArray("\x3D\x0D"));                          // 3389, low byte first
    QCOMPARE(m.mid(8, 8), QByteArray("\x08\x07\x06\x05\x04\x03\x02\x01"));  // send time
    QCOMPARE(m.mid(16), expectedPayload);
    if (v == IpVersion::V6)
        QCOMPARE(m.mid(2, 2), QByteArray(2, '\0'));  // the socket fills it in over the pseudo-header
    // Passing expectedPayload.size() rather than the payload text ties the buffer size to what was
    // actually written after cutting.
    QCOMPARE(ReceiveBufferSize(v, int(expectedPayload.size())), receiveBuffer);
}

void TestIcmpPacket::checksumIsTheStandardOne_data()
{
    QTest::addColumn<QString>("payload");
    QTest::newRow("even length") << u"10.0.0.1"_s;
    QTest::newRow("odd length") << u"127.0.2.1"_s;
    // Thirty-two 0xFF bytes make the word sum exceed 16 bits several times, so the fold step is
    // exercised.
    QTest::newRow("carries") << QString(32, QChar(0xFF));
}

void TestIcmpPacket::checksumIsTheStandardOne()
{
    QFETCH(QString, payload);
    // Identifier, sequence and send time are set near their maximum so the header words alone
    // already produce carries.
    const QByteArray m = BuildEchoRequest(IpVersion::V4, 0xFFFF, 0xFFFE, ~0ULL, payload, 32);
    QByteArray zeroed = m;
    // The sender computes its checksum with the checksum field zero, so the reference is computed
    // the same way.
    zeroed[2] = zeroed[3] = 0;
    const quint16 expected = networkOrderChecksum(zeroed);
    QCOMPARE(quint8(m[2]), quint8(expected >> 8));  // on the wire in network order
    QCOMPARE(quint8(m[3]), quint8(expected & 0xFF));
    // Summing a message that includes a correct checksum folds to 0xFFFF, whose complement is 0.
    QCOMPARE(networkOrderChecksum(m), quint16(0));  // a receiver's check
}

void TestIcmpPacket::decodeIPv4_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<bool>("matched");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("msg");
    QTest::addColumn<int>("bytes");
    QTest::addColumn<quint32>("roundTrip");
    QTest::addColumn<QString>("from");
    QTest::addColumn<int>("ttl");
    QTest::addColumn<QString>("redirectTo");

    // Destination address of every reply; a matched row expects it in ToIpAddress.
    const QString us = u"127.0.0.1"_s;
    const QString router = u"10.9.9.9"_s;
    const QString earlier = u"earlier"_s;
    // Decoded at SendTick + 15.
    QTest::newRow("echo reply from the target")
        << ipv4(Target, us, echo(0, Seq)) << true << int(rsEcho) << u"Echo"_s << 9 << 15u << Target << 64 << QString();
    QTest::newRow("echo reply, header with options") << ipv4(Target, us, echo(0, Seq), 255, 24) << true << int(rsEcho)
                                                     << u"Echo"_s << 13 << 15u << Target << 255 << QString();
    // The sequence differs by one, so the reply belongs to another probe and must not be taken.
    QTest::newRow("echo reply, other sequence") << ipv4(Target, us, echo(0, Seq + 1)) << false << int(rsEcho) << earlier
                                                << 0 << 0u << QString() << 0 << QString();
    QTest::newRow("echo reply from another host") << ipv4(u"127.0.2.9"_s, us, echo(0, Seq)) << false << int(rsEcho)
                                                  << earlier << 0 << 0u << QString() << 0 << QString();
    // A copy of the outgoing request, type 8, with the target as source, is not taken as the reply
    // even though sequence and source match.
    QTest::newRow("own request seen on loopback") << ipv4(Target, Target, echo(8, Seq)) << false << int(rsEcho)
                                                  << earlier << 0 << 0u << QString() << 0 << QString();
    // The quoted IPv4 header of the request lies where an error report's sequence is read.
    const QByteArray quotedRequest = ipv4(us, Target, echo(8, Seq)).left(28);
    QTest::newRow("unreachable report quoting the request")
        << ipv4(Target, us, report(3, 1, QByteArray(4, '\0'), quotedRequest)) << false << int(rsErrorUnreachable)
        << earlier << 0 << 0u << QString() << 0 << QString();
    QTest::newRow("unreachable report at the sequence offsets")
        << ipv4(router, us, report(3, 1, QByteArray(4, '\0'), matchingQuote())) << true << int(rsErrorUnreachable)
        << u"host unreachable;"_s << 28 << 15u << router << 64 << QString();
    QTest::newRow("unreachable, code without a text")
        << ipv4(router, us, report(3, 3, QByteArray(4, '\0'), matchingQuote())) << true << int(rsErrorUnreachable)
        << earlier << 28 << 15u << router << 64 << QString();
    QTest::newRow("redirect with gateway")
        << ipv4(router, us, report(5, 1, address(u"10.1.2.3"_s), matchingQuote())) << true << int(rsRedirect)
        << u"Redirect datagrams for the Host."_s << 28 << 15u << router << 64 << u"10.1.2.3"_s;
    QTest::newRow("time exceeded") << ipv4(router, us, report(11, 0, QByteArray(4, '\0'), matchingQuote())) << true
                                   << int(rsErrorTTLExceeded) << u"time to live exceeded in transit"_s << 28 << 15u
                                   << router << 64 << QString();
    QTest::newRow("parameter problem") << ipv4(router, us, report(12, 5, QByteArray(4, '\0'), matchingQuote())) << true
                                       << int(rsErrorParameter) << u"Parameter Problem (offset 5)"_s << 28 << 15u
                                       << router << 64 << QString();
    QTest::newRow("security failure") << ipv4(router, us, report(40, 1, QByteArray(4, '\0'), matchingQuote())) << true
                                      << int(rsErrorSecurityFailure) << u"Authentication Failed"_s << 28 << 15u
                                      << router << 64 << QString();
    // Type 14 is the timestamp reply; it is matched by its sequence, yet no round trip is computed
    // (0 expected).
    QByteArray timestamp = echo(14, Seq);
    QTest::newRow("timestamp reply") << ipv4(router, us, timestamp) << true << int(rsTimeStamp) << u"Timestamp"_s
                                     << int(timestamp.size()) - 8 << 0u << router << 64 << QString();
}

void TestIcmpPacket::decodeIPv4()
{
    QFETCH(QByteArray, datagram);
    QFETCH(bool, matched);
    QFETCH(int, status);
    QFETCH(QString, msg);
    QFETCH(int, bytes);
    QFETCH(quint32, roundTrip);
    QFETCH(QString, from);
    QFETCH(int, ttl);
    QFETCH(QString, redirectTo);

    ReplyStatus reply;
    // Presetting Msg shows which rows leave it untouched.
    reply.Msg = u"earlier"_s;
    QString replyData;
    // Expected sequence, probed host and the tick at decoding time; with SendTick stored in the
    // message, the round trip comes out as 15.
    const IcmpExpectation expect{Seq, Target, SendTick + 15};
    QCOMPARE(DecodeIPv4Reply(datagram, datagram.size(), expect, reply, replyData), matched);
    // Kind follows the ICMP type even on rows that return false, which is why unmatched echo rows
    // still expect rsEcho.
    QCOMPARE(int(reply.Kind), status);  // set by the type, matched or not
    QCOMPARE(reply.Msg, msg);
    QCOMPARE(reply.BytesReceived, bytes);
    QCOMPARE(reply.MsRoundTripTime, roundTrip);
    QCOMPARE(reply.FromIpAddress, from);
    QCOMPARE(int(reply.TimeToLive), ttl);
    QCOMPARE(reply.RedirectTo, redirectTo);
    if (matched) {
        // The type byte is read after the IP header, whose length is the low nibble of byte 0
        // times 4.
        QCOMPARE(int(reply.MsgType), int(quint8(datagram[(datagram[0] & 0x0F) * 4])));
        QCOMPARE(reply.SequenceId, Seq);
        QCOMPARE(reply.ToIpAddress, u"127.0.0.1"_s);
    }
    if (matched && status == rsEcho) {
        const int L = (datagram[0] & 0x0F) * 4;
        // The reply data is everything after the first 8 ICMP bytes, read back as Latin-1 so each
        // byte maps to one character.
        QCOMPARE(replyData.toLatin1(), datagram.mid(L + 8));
    }
}

void TestIcmpPacket::decodeIPv4Errors_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<QString>("error");
    const QString us = u"127.0.0.1"_s;
    // 27 bytes is one short of a 20-byte IPv4 header plus the 8-byte ICMP header.
    QTest::newRow("too short") << ipv4(Target, us, echo(0, Seq)).left(27) << u"Not enough bytes received"_s;
    QTest::newRow("header length beyond the data")
        << ipv4(Target, us, echo(0, Seq), 64, 60).left(64) << u"Not enough bytes received"_s;
    QTest::newRow("empty") << QByteArray() << u"Not enough bytes received"_s;
    // Types 4, 39 and 9 are neither echo replies nor handled error reports; coming from the probed
    // host they raise an IcmpError instead of returning false.
    QTest::newRow("source quench (type 4)")
        << ipv4(Target, us, report(4, 0, QByteArray(4, '\0'), matchingQuote())) << u"Non-echo type response received"_s;
    QTest::newRow("type 39") << ipv4(Target, us, report(39, 0, QByteArray(4, '\0'), matchingQuote()))
                             << u"Non-echo type response received"_s;
    QTest::newRow("router advertisement (type 9)")
        << ipv4(Target, us, report(9, 0, QByteArray(4, '\0'), matchingQuote())) << u"Non-echo type response received"_s;
}

void TestIcmpPacket::decodeIPv4Errors()
{
    QFETCH(QByteArray, datagram);
    QFETCH(QString, error);
    ReplyStatus reply;
    QString replyData;
    try {
        // The braces build an IcmpExpectation with sequence, target and current tick in that
        // order.
        DecodeIPv4Reply(datagram, datagram.size(), {Seq, Target, SendTick}, reply, replyData);
        // Only reached if decoding returned without throwing.
        QFAIL("no error raised");
    } catch (const IcmpError& e) {
        QCOMPARE(QString::fromLatin1(e.what()), error);
    }
}

void TestIcmpPacket::strayMessagesOfOtherHostsAreSkipped_data()
{
    // What raises an error when the probed host sends it only means another host's traffic when
    // it comes from elsewhere: the wait goes on.
    QTest::addColumn<QByteArray>("datagram");
    const QString other = u"127.0.9.9"_s;
    const QString us = u"127.0.0.1"_s;
    QTest::newRow("router advertisement (type 9)")
        << ipv4(other, us, report(9, 0, QByteArray(4, '\0'), matchingQuote()));
    QTest::newRow("source quench (type 4)") << ipv4(other, us, report(4, 0, QByteArray(4, '\0'), matchingQuote()));
    // Even at 27 bytes the source address at offsets 12..15 is present, and the test expects a
    // datagram from another host to be dropped rather than reported as too short.
    QTest::newRow("too short") << ipv4(other, us, echo(0, Seq)).left(27);
}

void TestIcmpPacket::strayMessagesOfOtherHostsAreSkipped()
{
    QFETCH(QByteArray, datagram);
    ReplyStatus reply;
    QString replyData;
    // False means "not ours, keep waiting"; an exception here would fail the test.
    QVERIFY(!DecodeIPv4Reply(datagram, datagram.size(), {Seq, Target, SendTick}, reply, replyData));
}

void TestIcmpPacket::decodeIPv6_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QString>("from");
    QTest::addColumn<bool>("matched");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("msg");
    QTest::addColumn<int>("bytes");

    // ICMPv6 messages arrive without an IP header, so these rows hold only the ICMP message and
    // its addresses come from the envelope.
    auto echo6 = [](quint8 type) {
        QByteArray m = BuildEchoRequest(IpVersion::V6, 0x1234, Seq, SendTick, u"::1"_s, 32);
        m[0] = char(type);
        return m;
    };
    // An error report is read again 8 bytes in: its sequence is the second word of the field there.
    auto error6 = [](quint8 type, quint8 code, quint16 low) {
        QByteArray m;
        m.append(char(type)).append(char(code)).append(6, '\0');
        // Offsets 8..11 are filler; from 12 come the low word and then Seq, both low byte first,
        // so at 14 lies 3D 0D and the send time starts at 16.
        m.append(4, 'h').append(le16(low)).append(le16(Seq)).append(le64(SendTick)).append(8, 'p');
        return m;
    };
    const QString target = u"::1"_s;
    // "0::1" is the same address as "::1" in another text form, and the row expects it to match,
    // so addresses are compared by value, not by text; bytes is 3, the length of the "::1"
    // payload.
    QTest::newRow("echo reply") << echo6(129) << u"0::1"_s << true << int(rsEcho) << u"Echo"_s << 3;
    QTest::newRow("echo reply from elsewhere") << echo6(129) << u"::2"_s << false << int(rsEcho) << u"earlier"_s << 0;
    // Type 128 is the client's own request, not a reply, so it is not taken.
    QTest::newRow("own request") << echo6(128) << target << false << int(rsEcho) << u"earlier"_s << 0;
    QTest::newRow("unreachable") << error6(1, 3, 0) << u"fe80::1"_s << true << int(rsErrorUnreachable)
                                 << u"host unreachable;"_s << 8;
    // The field is 0x0D3D0500: low word 0x0500, then the sequence.
    QTest::newRow("packet too big") << error6(2, 0, 0x0500) << u"fe80::1"_s << true << int(rsErrorPacketTooBig)
                                    << u"Packet Too Big (MTU = %1)"_s.arg(0x0D3D0500) << 8;
    QTest::newRow("hop limit") << error6(3, 0, 0) << u"fe80::1"_s << true << int(rsErrorTTLExceeded)
                               << u"hop limit exceeded in transit"_s << 8;
    // Code 1 selects the Next Header text; the offset comes out as 0x0D3D0007 from low word 7
    // followed by the sequence.
    QTest::newRow("parameter problem") << error6(4, 1, 7) << u"fe80::1"_s << true << int(rsErrorParameter)
                                       << u"unrecognized Next Header type encountered (offset %1)"_s.arg(0x0D3D0007)
                                       << 8;
    // An unknown type still sets Kind to rsError but is not matched and leaves Msg as it was.
    QTest::newRow("unknown type") << error6(200, 0, 0) << u"fe80::1"_s << false << int(rsError) << u"earlier"_s << 0;
}

void TestIcmpPacket::decodeIPv6()
{
    QFETCH(QByteArray, message);
    QFETCH(QString, from);
    QFETCH(bool, matched);
    QFETCH(int, status);
    QFETCH(QString, msg);
    QFETCH(int, bytes);

    ReplyStatus reply;
    reply.Msg = u"earlier"_s;
    // Source, destination and hop limit of the envelope stand in for the missing IP header; a
    // matched row expects them as FromIpAddress and TimeToLive.
    const IPv6Envelope envelope{from, u"::1"_s, 64};
    QCOMPARE(DecodeIPv6Reply(message, message.size(), envelope, {Seq, u"::1"_s, SendTick + 15}, reply), matched);
    QCOMPARE(int(reply.Kind), status);
    // MsgType is written from the first byte before any matching, so unmatched rows expect it too.
    QCOMPARE(int(reply.MsgType), int(quint8(message[0])));  // set before matching
    QCOMPARE(reply.Msg, msg);
    QCOMPARE(reply.BytesReceived, bytes);
    if (matched) {
        QCOMPARE(reply.MsRoundTripTime, 15u);
        QCOMPARE(reply.FromIpAddress, from);
        QCOMPARE(int(reply.TimeToLive), 64);
        QCOMPARE(reply.SequenceId, Seq);
    }

    try {
        // Seven bytes are one short of the 8-byte ICMPv6 header; the reply filled above is reused,
        // since only the exception matters here.
        DecodeIPv6Reply(message.left(7), 7, envelope, {Seq, u"::1"_s, SendTick}, reply);
        QFAIL("a message shorter than its header was taken");
    } catch (const IcmpError& e) {
        QCOMPARE(QString::fromLatin1(e.what()), u"Not enough bytes received"_s);
    }
}

// Runs the tests without creating a GUI application object.
QTEST_GUILESS_MAIN(TestIcmpPacket)
#include "TestIcmpPacket.moc"
