#pragma once
#include <QDateTime>
#include <QString>

#include <optional>

// Whole seconds since 1970-01-01 00:00:00 UTC.
qint64 UnixNow();

// Decimal integers as the stored rows hold them: an optional sign and digits, nothing else.
std::optional<qint64> ParseInt64(QStringView text);
std::optional<int> ParseInt32(QStringView text);

// "YYYY-MM-DD" of the UTC calendar date of a count of seconds since 1970-01-01 UTC.
QString UtcDateText(qint64 seconds);

// An expiry is shown in red when five days (432000 s) or less remain, expired ones included.
inline constexpr qint64 ExpiryWarningSeconds = 432000;
inline bool ExpiresSoon(qint64 endDate, qint64 now)
{
    return endDate <= now + ExpiryWarningSeconds;  // endDate - now would overflow for extreme stored values
}

// The status-bar clock: 2024年03月05日09点07分03秒.
QString ClockText(const QDateTime& localTime);
