#include "core/text/TextRoutines.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>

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

namespace {
QString withoutCharacters(QString text, QStringView unwanted)
{
    text.removeIf([unwanted](QChar c) { return unwanted.contains(c); });
    return text;
}
}  // namespace

QString CleanHostName(const QString& text)
{
    return withoutCharacters(text, u" ./:?*\"\\<>|\u3000。：");
}

QString CleanAddress(const QString& text)
{
    return withoutCharacters(text, u" /:?*\"\\<>|\u3000。：");
}

namespace {
bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

bool isHexDigit(QChar c)
{
    return isAsciiDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

bool isColon(QChar c)
{
    return c == u':' || c == u'：';
}

// Four decimal parts of 0..255 without leading zeros, as inet_pton reads them.
bool isIPv4(QStringView text)
{
    int parts = 0;
    qsizetype i = 0;
    while (i <= text.size()) {
        const qsizetype start = i;
        int value = 0;
        while (i < text.size() && isAsciiDigit(text[i]) && i - start < 3) {
            value = value * 10 + (text[i].unicode() - u'0');
            ++i;
        }
        const qsizetype length = i - start;
        if (length == 0 || value > 255 || (length > 1 && text[start] == u'0'))
            return false;
        ++parts;
        if (i == text.size())
            return parts == 4;
        if (text[i] != u'.' || parts == 4)
            return false;
        ++i;
    }
    return false;
}

// Eight groups of up to four hexadecimal digits, "::" once for a run of zero groups, the last two
// groups optionally written as an IPv4 address.
bool isIPv6(QStringView text)
{
    if (text.size() < 2 || text.size() > 45)
        return false;
    int groups = 0;
    bool shortened = false;
    qsizetype i = 0;
    if (text.startsWith(u"::")) {
        shortened = true;
        i = 2;
        if (i == text.size())
            return true;
    } else if (text[0] == u':') {
        return false;
    }
    while (i < text.size()) {
        const qsizetype start = i;
        while (i < text.size() && isHexDigit(text[i]) && i - start < 5)
            ++i;
        if (i < text.size() && text[i] == u'.') {
            if (!isIPv4(text.mid(start)))
                return false;
            groups += 2;
            break;
        }
        const qsizetype length = i - start;
        if (length == 0 || length > 4)
            return false;
        ++groups;
        if (i == text.size())
            break;
        if (text[i] != u':')
            return false;
        ++i;
        if (i == text.size())
            return false;  // one colon at the end
        if (text[i] == u':') {
            if (shortened)
                return false;
            shortened = true;
            ++i;
        }
    }
    return shortened ? groups <= 7 : groups == 8;
}

bool isHostName(QStringView text)
{
    if (text.isEmpty() || text.size() > 253)
        return false;
    for (QStringView label : text.tokenize(u'.')) {
        if (label.isEmpty() || label.size() > 63 || label.front() == u'-' || label.back() == u'-')
            return false;
        for (QChar c : label) {
            if (!(isAsciiDigit(c) || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'-'))
                return false;
        }
    }
    return true;
}

// Digits only, read without overflow: a value beyond the port range stays beyond it.
std::optional<int> portDigits(QStringView text)
{
    if (text.isEmpty() || !std::all_of(text.begin(), text.end(), isAsciiDigit))
        return std::nullopt;
    qint64 value = 0;
    for (QChar c : text)
        value = std::min<qint64>(value * 10 + (c.unicode() - u'0'), 1'000'000);
    return int(value);
}
}  // namespace

bool IsServerAddress(QStringView text)
{
    if (text.size() >= 2 && text.front() == u'[' && text.back() == u']')
        return isIPv6(text.sliced(1, text.size() - 2));
    if (text.contains(u':'))
        return isIPv6(text);
    return isIPv4(text) || isHostName(text);
}

QString SplitHostPort(QStringView text, std::optional<int>& port)
{
    port.reset();
    if (text.startsWith(u'[')) {
        const qsizetype close = text.indexOf(u']');
        if (close < 0)
            return text.toString();
        const QStringView rest = text.sliced(close + 1);
        if (rest.isEmpty())
            return text.toString();
        if (!isColon(rest.front()))
            return text.toString();
        port = portDigits(rest.sliced(1));
        return text.first(close + 1).toString();
    }
    const qsizetype colons = std::count_if(text.begin(), text.end(), isColon);
    if (colons != 1)
        return text.toString();
    const qsizetype at = std::find_if(text.begin(), text.end(), isColon) - text.begin();
    port = portDigits(text.sliced(at + 1));
    return text.first(at).toString();
}
