#include "data/Common_String.h"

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
