// Text routines: integers as rows hold them, expiry dates, the clock, splitting an address from its
// port, comparing names and cleaning host names and addresses.
#include "core/text/TextRoutines.h"

#include <QTest>

using namespace Qt::StringLiterals;

// Each *_data slot below fills a table of named rows, and its paired slot runs once per row,
// reading the row with QFETCH, so a failure names the row that broke.
class TestTextRoutines : public QObject
{
    Q_OBJECT
private slots:
    void parseInt64_data();
    void parseInt64();
    void parseInt32Range();
    void utcDate_data();
    void utcDate();
    void expiryWarningEdge_data();
    void expiryWarningEdge();
    void clockText();
    void splitAtDelimiters_data();
    void splitAtDelimiters();
    void sameTextFoldsAsciiOnly_data();
    void sameTextFoldsAsciiOnly();
    void blankText_data();
    void blankText();
    void cleaning_data();
    void cleaning();
    void ipv4Address_data();
    void ipv4Address();
    void serverAddress_data();
    void serverAddress();
    void splitHostPort_data();
    void splitHostPort();
};

// Only a single leading sign, ASCII digits and the exact qint64 range are accepted. Blanks,
// fractions, a second sign or trailing letters make the result empty. The value column is compared
// only when valid is true.
void TestTextRoutines::parseInt64_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<qint64>("value");
    QTest::newRow("plain") << u"1700000000"_s << true << qint64(1700000000);
    QTest::newRow("negative") << u"-86400"_s << true << qint64(-86400);
    QTest::newRow("plus sign") << u"+5"_s << true << qint64(5);
    QTest::newRow("zero") << u"0"_s << true << qint64(0);
    // 9223372036854775807 is 2^63 − 1; the "too large" row adds one to it, which must be rejected
    // rather than wrapped round to the smallest value.
    QTest::newRow("largest") << u"9223372036854775807"_s << true << std::numeric_limits<qint64>::max();
    QTest::newRow("smallest") << u"-9223372036854775808"_s << true << std::numeric_limits<qint64>::min();
    QTest::newRow("too large") << u"9223372036854775808"_s << false << qint64(0);
    QTest::newRow("empty") << QString() << false << qint64(0);
    QTest::newRow("sign only") << u"-"_s << false << qint64(0);
    QTest::newRow("letters") << u"abc"_s << false << qint64(0);
    QTest::newRow("trailing letter") << u"12a"_s << false << qint64(0);
    QTest::newRow("decimal") << u"1.5"_s << false << qint64(0);
    QTest::newRow("inner blank") << u"1 2"_s << false << qint64(0);
    // Unicode counts full-width digits as decimal digits, yet they are refused: only ASCII 0–9
    // count.
    QTest::newRow("full-width digits") << u"１２"_s << false << qint64(0);
    QTest::newRow("plus then minus") << u"+-5"_s << false << qint64(0);
    QTest::newRow("minus then plus") << u"-+5"_s << false << qint64(0);
}

// Presence is checked first, and the value is read only for valid rows, so an empty optional is
// never dereferenced.
void TestTextRoutines::parseInt64()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(qint64, value);
    const std::optional<qint64> parsed = ParseInt64(text);
    QCOMPARE(parsed.has_value(), valid);
    if (valid)
        QCOMPARE(*parsed, value);
}

// Each end of int is tested, plus one step past each end. 2147483647 and −2147483648 parse, while
// 2147483648 and −2147483649 give an empty optional instead of being clipped. value_or(0) keeps a
// wrongly empty result from being dereferenced.
void TestTextRoutines::parseInt32Range()
{
    QCOMPARE(ParseInt32(u"2147483647").value_or(0), 2147483647);
    QVERIFY(!ParseInt32(u"2147483648"));
    QCOMPARE(ParseInt32(u"-2147483648").value_or(0), std::numeric_limits<int>::min());
    QVERIFY(!ParseInt32(u"-2147483649"));
    QCOMPARE(ParseInt32(u"3389").value_or(0), 3389);
}

// Dates are always rendered in UTC, and negative seconds count back from 1970. For −1, a division
// by 86400 truncated toward zero would give day 0 (1970-01-01), so the expected 1969-12-31 needs
// rounding down.
void TestTextRoutines::utcDate_data()
{
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<QString>("date");
    QTest::newRow("epoch") << qint64(0) << u"1970-01-01"_s;
    // 86399 is 86400 − 1, the last second before the first day ends.
    QTest::newRow("last second of a day") << qint64(86399) << u"1970-01-01"_s;
    QTest::newRow("one second before the epoch") << qint64(-1) << u"1969-12-31"_s;
    QTest::newRow("leap day") << qint64(1709164800) << u"2024-02-29"_s;
    // 2024-03-05 02:00 in UTC+8 is still 2024-03-04 in UTC.
    QTest::newRow("early morning in UTC+8") << qint64(1709575200) << u"2024-03-04"_s;
    QTest::newRow("year 2100") << qint64(4102444800) << u"2100-01-01"_s;
    // The year 100 must print as four digits, padded with zeros.
    QTest::newRow("small year padded") << qint64(-59011459200) << u"0100-01-01"_s;
}

// Each row is checked against its expected text. For non-negative seconds it is also checked
// against Qt's own UTC formatting; negative rows rest on the table alone.
void TestTextRoutines::utcDate()
{
    QFETCH(qint64, seconds);
    QFETCH(QString, date);
    QCOMPARE(UtcDateText(seconds), date);
    // Independent computation for dates Qt can also handle.
    if (seconds >= 0)
        QCOMPARE(UtcDateText(seconds), QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).toString(u"yyyy-MM-dd"_s));
}

// remaining is the number of seconds from now to expiry. 432000 is 5 × 86400, so the warning holds
// up to and including five days and clears at 432001. Values already in the past also count as
// soon.
void TestTextRoutines::expiryWarningEdge_data()
{
    QTest::addColumn<qint64>("remaining");
    QTest::addColumn<bool>("red");
    QTest::newRow("exactly five days") << qint64(432000) << true;
    QTest::newRow("one second more") << qint64(432001) << false;
    QTest::newRow("expired") << qint64(-10) << true;
    QTest::newRow("a year away") << qint64(365 * 86400) << false;
}

void TestTextRoutines::expiryWarningEdge()
{
    QFETCH(qint64, remaining);
    QFETCH(bool, red);
    // A fixed now keeps every row independent of the real clock; ExpiresSoon takes the expiry
    // first and now second.
    const qint64 now = 1800000000;
    QCOMPARE(ExpiresSoon(now + remaining, now), red);
    // Stored values at the ends of the range are answered, not overflowed.
    QVERIFY(ExpiresSoon(std::numeric_limits<qint64>::min(), now));
    QVERIFY(!ExpiresSoon(std::numeric_limits<qint64>::max(), now));
}

// Each field is zero-padded to two digits (9:07:03 on 5 March becomes 03月05日09点07分03秒) and
// followed by its unit. The second call covers the last second of a year.
void TestTextRoutines::clockText()
{
    const QDateTime when(QDate(2024, 3, 5), QTime(9, 7, 3));
    QCOMPARE(ClockText(when), u"2024年03月05日09点07分03秒"_s);
    QCOMPARE(ClockText(QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59))), u"2026年12月31日23点59分59秒"_s);
}

// delimiters is a set of characters, and any one of them ends the head. Leading delimiters are
// skipped before the head starts. The first delimiter after the head splits the text, and the tail
// keeps the rest unchanged, later delimiters included. With no delimiter the tail is empty; text
// made only of delimiters gives two empty parts.
void TestTextRoutines::splitAtDelimiters_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("delimiters");
    QTest::addColumn<QString>("head");
    QTest::addColumn<QString>("tail");
    QTest::newRow("address and port") << u"10.0.0.5:3389"_s << u":"_s << u"10.0.0.5"_s << u"3389"_s;
    QTest::newRow("no delimiter") << u"10.0.0.5"_s << u":"_s << u"10.0.0.5"_s << QString();
    QTest::newRow("leading delimiter skipped") << u":3389"_s << u":"_s << u"3389"_s << QString();
    QTest::newRow("several leading delimiters") << u"::a:b"_s << u":"_s << u"a"_s << u"b"_s;
    QTest::newRow("tail keeps later delimiters") << u"a:b:c"_s << u":"_s << u"a"_s << u"b:c"_s;
    QTest::newRow("delimiter at the end") << u"a:"_s << u":"_s << u"a"_s << QString();
    QTest::newRow("only delimiters") << u":::"_s << u":"_s << QString() << QString();
    QTest::newRow("empty") << QString() << u":"_s << QString() << QString();
    QTest::newRow("set of two") << u"a;b:c"_s << u":;"_s << u"a"_s << u"b:c"_s;
    // The full-width colon U+FF1A is not ':'. Characters are matched exactly, with no folding of
    // width, so the text stays whole.
    QTest::newRow("compared exactly") << u"a：b"_s << u":"_s << u"a：b"_s << QString();
    // MaxSplitLength − 4 ones plus ":22" makes MaxSplitLength − 1 characters, which still splits
    // normally.
    QTest::newRow("one below the limit") << QString(MaxSplitLength - 4, u'1') + u":22"_s << u":"_s
                                         << QString(MaxSplitLength - 4, u'1') << u"22"_s;
    // With ":222" the text is exactly MaxSplitLength characters long and both parts come back
    // empty, so the limit itself is already refused.
    QTest::newRow("at the limit") << QString(MaxSplitLength - 4, u'1') + u":222"_s << u":"_s << QString() << QString();
}

void TestTextRoutines::splitAtDelimiters()
{
    QFETCH(QString, text);
    QFETCH(QString, delimiters);
    QFETCH(QString, head);
    QFETCH(QString, tail);
    // Both outputs start as "stale", so each row also proves that the routine overwrites them,
    // including clearing them where the expected part is empty.
    QString gotHead = u"stale"_s;
    QString gotTail = u"stale"_s;
    SplitAtDelimiters(text, gotHead, delimiters, gotTail);
    QCOMPARE(gotHead, head);
    QCOMPARE(gotTail, tail);
}

// Only A–Z and a–z are folded. Ä and ä, and the full-width Ａ and ａ, stay distinct, while blanks
// and length still count. A null QString and an empty one compare equal.
void TestTextRoutines::sameTextFoldsAsciiOnly_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<bool>("same");
    QTest::newRow("ascii case") << u"Web-Servers"_s << u"web-SERVERS"_s << true;
    QTest::newRow("both empty") << QString() << u""_s << true;
    QTest::newRow("chinese") << u"默认分组"_s << u"默认分组"_s << true;
    QTest::newRow("different") << u"abc"_s << u"abd"_s << false;
    QTest::newRow("prefix") << u"abc"_s << u"ab"_s << false;
    QTest::newRow("non-ascii letters keep their case") << u"Äbc"_s << u"äbc"_s << false;
    QTest::newRow("full-width letters keep their case") << u"Ａ"_s << u"ａ"_s << false;
    QTest::newRow("blanks count") << u" a"_s << u"a"_s << false;
}

void TestTextRoutines::sameTextFoldsAsciiOnly()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(bool, same);
    QCOMPARE(SameText(a, b), same);
    // Every row is checked both ways round, so the comparison must be symmetric.
    QCOMPARE(SameText(b, a), same);
}

// The rows count space, tab, line feed and NUL as blank, and empty text as blank too. U+3000 and
// U+00A0 count as text even though Unicode classes them as spaces.
void TestTextRoutines::blankText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("blank");
    QTest::newRow("empty") << QString() << true;
    QTest::newRow("blanks") << u"   "_s << true;
    QTest::newRow("tab, line feed, NUL") << u"\t\n"_s + QChar(0) << true;
    QTest::newRow("text between blanks") << u"  a "_s << false;
    QTest::newRow("ideographic space is text") << u"\u3000"_s << false;
    QTest::newRow("non-breaking space is text") << u"\u00a0"_s << false;
}

void TestTextRoutines::blankText()
{
    QFETCH(QString, text);
    QFETCH(bool, blank);
    QCOMPARE(IsBlankText(text), blank);
}

void TestTextRoutines::cleaning_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("hostName");
    QTest::addColumn<QString>("address");
    // A host name keeps letters of any script, digits, blanks and . - _ ( ) [ ] # @, so that it stays
    // recognisable; other characters go, and blanks at its ends. An address loses stray characters
    // at its ends only: taken from inside, they would leave another address ("10.0.0.1/24" is no
    // 10.0.0.124).
    QTest::newRow("blank and dot") << u"web 1.local"_s << u"web 1.local"_s << u"web 1.local"_s;
    // Cleaning as a host name drops the inner ':', which runs address and port together into
    // 10.0.0.53389; cleaning as an address leaves inner characters alone.
    QTest::newRow("address with port") << u"10.0.0.5:3389"_s << u"10.0.0.53389"_s << u"10.0.0.5:3389"_s;
    QTest::newRow("prefix length") << u"10.0.0.1/24"_s << u"10.0.0.124"_s << u"10.0.0.1/24"_s;
    QTest::newRow("every unwanted character inside")
        << u"a /:?*\"\\<>|\u3000。：b."_s << u"a \u3000b."_s << u"a /:?*\"\\<>|\u3000。：b."_s;
    // Both routines strip this whole run from each end, including tab, CR, LF, U+00A0 and U+FEFF,
    // and leave a.b.
    QTest::newRow("every unwanted character at the ends")
        << u" /:?*\"\\<>|\u3000。：\t\u00a0a.b/:?*\"\\<>|\u3000。：\r\n\ufeff"_s << u"a.b"_s << u"a.b"_s;
    QTest::newRow("other characters of a name stay")
        << u"主机-1_a(b)[c]#2@x'y"_s << u"主机-1_a(b)[c]#2@x'y"_s << u"主机-1_a(b)[c]#2@x'y"_s;
    QTest::newRow("an address with a note")
        << u"85.234.131.183 (new server)"_s << u"85.234.131.183 (new server)"_s << u"85.234.131.183 (new server)"_s;
    QTest::newRow("two blanks inside stay") << u"1 GAROHSQL01  DBA test server"_s << u"1 GAROHSQL01  DBA test server"_s
                                            << u"1 GAROHSQL01  DBA test server"_s;
    QTest::newRow("a name that is a host name")
        << u"AIKSCAPPS.hi.hubbell-ad.com"_s << u"AIKSCAPPS.hi.hubbell-ad.com"_s << u"AIKSCAPPS.hi.hubbell-ad.com"_s;
    // Cyrillic, kana, Thai with its combining marks and the Arabic-Indic digit ٣ all survive both
    // routines unchanged.
    QTest::newRow("letters of other scripts and their marks")
        << u"Сервер-1 サーバー เซิร์ฟเวอร์ ٣"_s << u"Сервер-1 サーバー เซิร์ฟเวอร์ ٣"_s << u"Сервер-1 サーバー เซิร์ฟเวอร์ ٣"_s;
    // From a host name, the ASCII punctuation and symbols, curly quotes, full-width parentheses
    // and the emoji go. The apostrophe stays, as it does in the row above, and so does the
    // ideograph U+20000 from beyond the basic plane.
    QTest::newRow("punctuation, symbols and a character beyond the basic plane go")
        << u"web,1;'x'!&%+=~`$^{}“”（）😀𠀀"_s << u"web1'x'𠀀"_s << u"web,1;'x'!&%+=~`$^{}“”（）😀𠀀"_s;
}

void TestTextRoutines::cleaning()
{
    QFETCH(QString, text);
    QFETCH(QString, hostName);
    QFETCH(QString, address);
    QCOMPARE(CleanHostName(text), hostName);
    // Both routines start from the same input, so each row checks the two independently.
    QCOMPARE(CleanAddress(text), address);
}

// A strict dotted quad has exactly four parts, each of one to three ASCII digits and at most 255.
// No part may start with 0 unless it is just "0".
void TestTextRoutines::ipv4Address_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("address");
    QTest::newRow("plain") << u"10.0.0.5"_s << true;
    QTest::newRow("zeros alone") << u"0.0.0.0"_s << true;
    QTest::newRow("a zero inside a number") << u"10.100.0.250"_s << true;
    QTest::newRow("top") << u"255.255.255.255"_s << true;
    QTest::newRow("beyond 255") << u"10.0.0.256"_s << false;
    // C resolvers read these as octal: 010.0.0.1 is 8.0.0.1.
    QTest::newRow("leading zero, first part") << u"010.0.0.1"_s << false;
    QTest::newRow("leading zero, last part") << u"10.0.0.01"_s << false;
    QTest::newRow("two zeros") << u"10.00.0.1"_s << false;
    QTest::newRow("three parts") << u"10.0.1"_s << false;
    QTest::newRow("five parts") << u"10.0.0.1.2"_s << false;
    QTest::newRow("empty part") << u"10..0.1"_s << false;
    QTest::newRow("trailing dot") << u"10.0.0.1."_s << false;
    QTest::newRow("four digits") << u"10.0.0.0001"_s << false;
    QTest::newRow("sign") << u"10.0.0.+1"_s << false;
    QTest::newRow("full-width digits") << u"１0.0.0.1"_s << false;
    QTest::newRow("host name") << u"a.b.c.d"_s << false;
    QTest::newRow("empty") << QString() << false;
}

void TestTextRoutines::ipv4Address()
{
    QFETCH(QString, text);
    QFETCH(bool, address);
    QCOMPARE(IsIPv4Address(text), address);
}

// Accepted are a strict IPv4, an IPv6 (bare or in brackets, optionally ending in an IPv4 tail) or
// a host name. A host name is built of labels of ASCII letters, digits, hyphens and underscores.
// Each label holds at most 63 characters, the whole at most 253, with no hyphen at either edge of
// a label and no empty label.
void TestTextRoutines::serverAddress_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("address");
    QTest::newRow("IPv4") << u"10.0.0.5"_s << true;
    QTest::newRow("IPv4 edges") << u"0.0.0.0"_s << true;
    QTest::newRow("IPv4 top") << u"255.255.255.255"_s << true;
    QTest::newRow("host name") << u"web-01.example.com"_s << true;
    QTest::newRow("one label") << u"server7"_s << true;
    QTest::newRow("digits for a last label") << u"1.2.3.999"_s << false;
    QTest::newRow("address run together with its port") << u"127.0.0.103391"_s << false;
    QTest::newRow("a number alone") << u"3389"_s << false;
    QTest::newRow("digits first, letters last") << u"1.2.3.x9"_s << true;
    QTest::newRow("upper case") << u"WEB01.Example.COM"_s << true;
    QTest::newRow("label of 63") << QString(63, u'a') << true;
    QTest::newRow("label of 64") << QString(64, u'a') << false;
    // Four labels of 61 'a' each, plus a dot after each, give 248 characters; five 'b' bring it to
    // 253, the longest accepted. Six 'b' make 254, which is refused.
    QTest::newRow("253 characters") << (QString(61, u'a') + u'.').repeated(4) + QString(5, u'b') << true;
    QTest::newRow("254 characters") << (QString(61, u'a') + u'.').repeated(4) + QString(6, u'b') << false;
    QTest::newRow("IPv6 loopback") << u"::1"_s << true;
    QTest::newRow("IPv6 any") << u"::"_s << true;
    QTest::newRow("IPv6 full") << u"2001:db8:0:0:1:0:0:1"_s << true;
    QTest::newRow("IPv6 compressed") << u"fd00:1::5"_s << true;
    QTest::newRow("IPv6 trailing run") << u"fe80::"_s << true;
    QTest::newRow("IPv6 with IPv4 tail") << u"::ffff:10.0.0.5"_s << true;
    QTest::newRow("IPv4 with a leading zero") << u"010.0.0.5"_s << false;
    QTest::newRow("IPv6 with an IPv4 tail with a leading zero") << u"::ffff:10.0.0.05"_s << false;
    QTest::newRow("IPv6 in brackets") << u"[fd00:1::5]"_s << true;
    QTest::newRow("IPv6 two runs") << u"1::2::3"_s << false;
    QTest::newRow("IPv6 nine groups") << u"1:2:3:4:5:6:7:8:9"_s << false;
    QTest::newRow("IPv6 seven groups") << u"1:2:3:4:5:6:7"_s << false;
    QTest::newRow("IPv6 long group") << u"12345::1"_s << false;
    QTest::newRow("IPv6 not hex") << u"fg::1"_s << false;
    QTest::newRow("IPv6 trailing colon") << u"1:2:3:4:5:6:7:"_s << false;
    QTest::newRow("triple colon") << u":::"_s << false;
    // Brackets are accepted only around IPv6; an IPv4 inside them is refused.
    QTest::newRow("IPv4 in brackets") << u"[10.0.0.5]"_s << false;
    QTest::newRow("unclosed bracket") << u"[::1"_s << false;
    QTest::newRow("address and port") << u"10.0.0.5:3389"_s << false;
    QTest::newRow("full-width colon") << u"10.0.0.5：3389"_s << false;
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("blank inside") << u"10.0.0 .5"_s << false;
    QTest::newRow("Chinese") << u"美国洛杉矶01"_s << false;
    QTest::newRow("empty label") << u"a..b"_s << false;
    QTest::newRow("leading dot") << u".example"_s << false;
    QTest::newRow("trailing dot") << u"example."_s << false;
    QTest::newRow("leading hyphen") << u"-x"_s << false;
    QTest::newRow("trailing hyphen") << u"x-.example"_s << false;
    // Underscores are accepted in any label.
    QTest::newRow("underscore, as Windows computer names have it") << u"my_host"_s << true;
    QTest::newRow("underscore in a label of a dotted name") << u"hk_web_02.example.com"_s << true;
    QTest::newRow("ideographic full stop") << u"10。0。0。5"_s << false;
    QTest::newRow("slash") << u"10.0.0.5/24"_s << false;
}

void TestTextRoutines::serverAddress()
{
    QFETCH(QString, text);
    QFETCH(bool, address);
    QCOMPARE(IsServerAddress(text), address);
}

// The text is split at one ':' or full-width '：' after the host. For a bracketed IPv6, only a
// colon right after ']' counts, and a bare IPv6 is left whole. The port is any run of ASCII
// digits, with no range check, clipped to int max when longer. Anything else after the colon gives
// no port but still drops the colon and what follows it.
void TestTextRoutines::splitHostPort_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("port");  // -1: none
    QTest::newRow("address and port") << u"10.0.0.5:3389"_s << u"10.0.0.5"_s << 3389;
    // Unlike SplitAtDelimiters, the full-width colon is accepted here as a separator.
    QTest::newRow("full-width colon") << u"127.0.0.10：3391"_s << u"127.0.0.10"_s << 3391;
    QTest::newRow("host name and port") << u"web.example:33890"_s << u"web.example"_s << 33890;
    QTest::newRow("address alone") << u"10.0.0.5"_s << u"10.0.0.5"_s << -1;
    QTest::newRow("colon without port") << u"10.0.0.5:"_s << u"10.0.0.5"_s << -1;
    QTest::newRow("port no number") << u"10.0.0.5:abc"_s << u"10.0.0.5"_s << -1;
    QTest::newRow("port with letters") << u"10.0.0.5:33a"_s << u"10.0.0.5"_s << -1;
    QTest::newRow("port alone") << u":3389"_s << QString() << 3389;
    QTest::newRow("port out of range") << u"10.0.0.5:70000"_s << u"10.0.0.5"_s << 70000;
    QTest::newRow("port zero") << u"10.0.0.5:0"_s << u"10.0.0.5"_s << 0;
    // Leading zeros are accepted: 0000003389 gives 3389.
    QTest::newRow("leading zeros") << u"10.0.0.5:0000003389"_s << u"10.0.0.5"_s << 3389;
    QTest::newRow("more digits than an int")
        << u"10.0.0.5:99999999999"_s << u"10.0.0.5"_s << std::numeric_limits<int>::max();
    QTest::newRow("IPv6 alone") << u"fd00:1::5"_s << u"fd00:1::5"_s << -1;
    QTest::newRow("IPv6 two colons") << u"::1"_s << u"::1"_s << -1;
    QTest::newRow("IPv6 in brackets") << u"[fd00:1::5]"_s << u"[fd00:1::5]"_s << -1;
    QTest::newRow("IPv6 with port") << u"[fd00:1::5]:3390"_s << u"[fd00:1::5]"_s << 3390;
    QTest::newRow("IPv6 with full-width colon") << u"[::1]：3390"_s << u"[::1]"_s << 3390;
    QTest::newRow("IPv6 colon without port") << u"[::1]:"_s << u"[::1]"_s << -1;
    QTest::newRow("bracket then junk") << u"[::1]x"_s << u"[::1]x"_s << -1;
    QTest::newRow("unclosed bracket") << u"[::1:3389"_s << u"[::1:3389"_s << -1;
    // A second separator leaves the text whole with no port, even when the two separators differ
    // in width.
    QTest::newRow("mixed colons") << u"a：b:c"_s << u"a：b:c"_s << -1;
    QTest::newRow("empty") << QString() << QString() << -1;
}

void TestTextRoutines::splitHostPort()
{
    QFETCH(QString, text);
    QFETCH(QString, address);
    QFETCH(int, port);
    std::optional<int> parsed = 1;  // whatever it held before
    QCOMPARE(SplitHostPort(text, parsed), address);
    // An empty optional reads as −1, the table's value for no port. Rows expecting −1 therefore
    // prove that the earlier 1 was cleared.
    QCOMPARE(parsed.value_or(-1), port);
}

QTEST_GUILESS_MAIN(TestTextRoutines)
#include "TestTextRoutines.moc"
