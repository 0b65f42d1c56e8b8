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
