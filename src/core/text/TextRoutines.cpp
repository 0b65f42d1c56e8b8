#include "core/text/TextRoutines.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <limits>

qint64 UnixNow()
{
    return QDateTime::currentSecsSinceEpoch();
}

std::optional<qint64> ParseInt64(QStringView text)
{
    char buffer[24];
    qsizetype length = 0;
    qsizetype start = 0;
    if (!text.isEmpty() && text.front() == u'+')
        start = 1;
    if (text.size() - start > qsizetype(sizeof buffer) || text.size() == start)
        return std::nullopt;
    for (qsizetype i = start; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (!((c >= u'0' && c <= u'9') || (c == u'-' && i == 0)))
            return std::nullopt;
        buffer[length++] = char(c);
    }
    qint64 value = 0;
    const auto [end, error] = std::from_chars(buffer, buffer + length, value);
    if (error != std::errc() || end != buffer + length)
        return std::nullopt;
    return value;
}

std::optional<int> ParseInt32(QStringView text)
{
    const std::optional<qint64> value = ParseInt64(text);
    if (!value || *value < std::numeric_limits<int>::min() || *value > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(*value);
}

QString UtcDateText(qint64 seconds)
{
    using namespace std::chrono;
    // Floor division, so that instants before 1970 fall on the right day.
    qint64 days = seconds / 86400;
    if (seconds % 86400 < 0)
        --days;
    // The calendar types cover years -32767..32767; farther instants are shown at that edge.
    constexpr qint64 limit = 10'000'000;  // about 27,000 years
    days = std::clamp(days, -limit, limit);
    const year_month_day date{sys_days{std::chrono::days{days}}};
    // Written by hand: this runs once per listed server, and QString::arg costs a tenth of a reload.
    char text[16];
    const int length = std::snprintf(text, sizeof text, "%04d-%02u-%02u", int(date.year()), unsigned(date.month()),
                                     unsigned(date.day()));
    return QString::fromLatin1(text, length);
}

QString ClockText(const QDateTime& localTime)
{
    return localTime.toString(QStringLiteral("yyyy年MM月dd日HH点mm分ss秒"));
}

bool SameText(QStringView a, QStringView b)
{
    if (a.size() != b.size())
        return false;
    const auto fold = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c; };
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (fold(a[i].unicode()) != fold(b[i].unicode()))
            return false;
    }
    return true;
}

bool IsBlankText(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() <= u' '; });
}

void SplitAtDelimiters(const QString& S, QString& Head, QStringView Delimiters, QString& Tail)
{
    Head.clear();
    Tail.clear();
    if (S.size() >= MaxSplitLength)
        return;
    for (qsizetype i = 0; i < S.size(); ++i) {
        if (!Delimiters.contains(S[i])) {
            Head.append(S[i]);
        } else if (!Head.isEmpty()) {
            Tail = S.mid(i + 1);
            return;
        }
    }
}

bool IsHostNameCharacter(QChar c)
{
    // Letters of any script with their marks, digits, blanks and a few marks that names are written
    // with; the apostrophe of "O'Brien's PC" too, which names have always kept.
    return c.isLetterOrNumber() || c.isMark() || c == u' ' || c == QChar(0x3000) ||
           QStringView(u".-_()[]#@'").contains(c);
}

QString CleanHostName(const QString& text)
{
    QString kept;
    kept.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            // Beyond the basic plane: kept when it is a letter, digit or mark, dropped whole otherwise.
            const char32_t code = QChar::surrogateToUcs4(text[i], text[i + 1]);
            if (QChar::isLetterOrNumber(code) || QChar::isMark(code))
                kept.append(text.sliced(i, 2));
            ++i;
        } else if (IsHostNameCharacter(text[i])) {
            kept.append(text[i]);
        }
    }
    return TrimmedBy(kept, [](QChar c) { return c == u' ' || c == QChar(0x3000); }).toString();
}

bool IsStrayAddressCharacter(QChar c)
{
    static constexpr QStringView stray = u" /:?*\"\\<>|\u3000\u00A0\uFEFF。：";
    return c.unicode() < 0x20 || c.unicode() == 0x7F || stray.contains(c);
}

QString CleanAddress(const QString& text)
{
    return TrimmedBy(text, IsStrayAddressCharacter).toString();
}

namespace {
bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}
}  // namespace

bool IsIPv4Address(QStringView text)
{
    int parts = 0;
    qsizetype start = 0;
    for (;;) {
        qsizetype end = start;
        while (end < text.size() && isAsciiDigit(text[end]))
            ++end;
        const qsizetype digits = end - start;
        if (digits < 1 || digits > 3 || (digits > 1 && text[start] == u'0') || text.sliced(start, digits).toInt() > 255)
            return false;
        ++parts;
        if (end == text.size())
            return parts == 4;
        if (text[end] != u'.' || parts == 4)
            return false;
        start = end + 1;
    }
}

namespace {
bool isColon(QChar c)
{
    return c == u':' || c == u'\uFF1A';
}

bool isHexDigit(QChar c)
{
    return isAsciiDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// Eight groups of one to four hexadecimal digits joined by ':', one run of zero groups written
// "::", and the last two groups also as an IPv4 address.
bool isIpv6(QStringView text)
{
    if (text.size() < 2 || text.size() > 45)
        return false;
    int groups = 0;
    bool compressed = false;
    qsizetype i = 0;
    if (text.startsWith(u"::")) {
        compressed = true;
        i = 2;
        if (i == text.size())
            return true;  // "::"
    } else if (text.front() == u':') {
        return false;
    }
    for (;;) {
        qsizetype end = i;
        while (end < text.size() && isHexDigit(text[end]))
            ++end;
        if (end < text.size() && text[end] == u'.') {
            // An IPv4 tail takes the place of the last two groups.
            if (!IsIPv4Address(text.sliced(i)))
                return false;
            groups += 2;
            break;
        }
        const qsizetype digits = end - i;
        if (digits < 1 || digits > 4)
            return false;
        ++groups;
        if (end == text.size())
            break;
        if (text[end] != u':')
            return false;
        if (end + 1 < text.size() && text[end + 1] == u':') {
            if (compressed)
                return false;  // "::" once only
            compressed = true;
            i = end + 2;
            if (i == text.size())
                break;
        } else {
            i = end + 1;
            if (i == text.size())
                return false;  // a trailing single ':'
        }
    }
    return compressed ? groups < 8 : groups == 8;
}

bool isHostName(QStringView text)
{
    if (text.isEmpty() || text.size() > 253)
        return false;
    QStringView last;
    for (QStringView label : text.tokenize(u'.')) {
        if (label.isEmpty() || label.size() > 63 || label.front() == u'-' || label.back() == u'-')
            return false;
        for (const QChar c : label) {
            const bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
            // '_' is no part of a DNS name, but Windows computer names carry it and resolvers take it.
            if (!letter && !isAsciiDigit(c) && c != u'-' && c != u'_')
                return false;
        }
        last = label;
    }
    // A name whose last label is all digits would read as a number (RFC 1123, 2.1): "1.2.3.999" or an
    // address run together with its port, "127.0.0.103391", is not a host name.
    return !std::all_of(last.begin(), last.end(), isAsciiDigit);
}
}  // namespace

bool IsServerAddress(QStringView text)
{
    if (text.size() >= 2 && text.front() == u'[' && text.back() == u']')
        return isIpv6(text.sliced(1, text.size() - 2));
    return IsIPv4Address(text) || isIpv6(text) || isHostName(text);
}

QString BracketedAddress(const QString& address)
{
    return address.contains(u':') && !address.startsWith(u'[') ? u'[' + address + u']' : address;
}

QString UnbracketedAddress(const QString& address)
{
    const bool bracketed = address.size() >= 2 && address.startsWith(u'[') && address.endsWith(u']');
    return bracketed ? address.mid(1, address.size() - 2) : address;
}

QString JoinHostPort(const QString& address, const QString& port)
{
    return BracketedAddress(address) + u':' + port;
}

QString SplitHostPort(QStringView text, std::optional<int>& port)
{
    port.reset();
    qsizetype colon = -1;
    if (text.startsWith(u'[')) {
        // "[address]" alone, or followed by a colon and the port.
        const qsizetype close = text.indexOf(u']');
        if (close < 0 || close + 1 == text.size() || !isColon(text[close + 1]))
            return text.toString();
        colon = close + 1;
    } else {
        const qsizetype colons = std::count_if(text.begin(), text.end(), isColon);
        if (colons != 1)
            return text.toString();  // no port, or an IPv6 address without brackets
        colon = std::find_if(text.begin(), text.end(), isColon) - text.begin();
    }
    const QStringView tail = text.sliced(colon + 1);
    if (!tail.isEmpty() && std::all_of(tail.begin(), tail.end(), isAsciiDigit)) {
        // Leading zeros do not count; more digits than an int holds are no port at all.
        qsizetype zeros = 0;
        while (zeros + 1 < tail.size() && tail[zeros] == u'0')
            ++zeros;
        const QStringView digits = tail.sliced(zeros);
        port = digits.size() > 9 ? std::numeric_limits<int>::max() : digits.toInt();
    }
    return text.first(colon).toString();
}
