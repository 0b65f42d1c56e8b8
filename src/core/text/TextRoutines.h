#pragma once
#include <QDateTime>
#include <QString>

#include <optional>

// The text without the characters at either end for which drop(QChar) is true.
template <typename Drop>
QStringView TrimmedBy(QStringView text, Drop drop)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && drop(text[begin]))
        ++begin;
    while (end > begin && drop(text[end - 1]))
        --end;
    return text.sliced(begin, end - begin);
}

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
// An expiry that has come: at `now` or before.
inline bool HasExpired(qint64 endDate, qint64 now)
{
    return endDate <= now;
}
// An expiry within `days` days from now (86400 s each), expired ones included.
inline bool ExpiresWithin(qint64 endDate, qint64 now, int days)
{
    return endDate <= now + qint64(days) * 86400;
}

// The status-bar clock: 2024年03月05日09点07分03秒.
QString ClockText(const QDateTime& localTime);

// Texts equal when only the case of ASCII letters differs; two empty texts are equal.
bool SameText(QStringView a, QStringView b);

// A field counts as empty when nothing is left after blanks and control characters (U+0000 to
// U+0020) are cut from both ends.
bool IsBlankText(QStringView text);

// Splits S at its first delimiter that follows some other character. Head: the characters before
// it, leading delimiters left out. Tail: everything after it, further delimiters included; empty
// when there is none. A text of MaxSplitLength characters or more gives two empty parts, and so
// does a text of delimiters only. ":3389" gives the head "3389"; "a:b:c" gives "a" and "b:c".
inline constexpr qsizetype MaxSplitLength = 20479;
void SplitAtDelimiters(const QString& S, QString& Head, QStringView Delimiters, QString& Tail);

// A host name (the name a server is shown by) is kept as written when it is fit to show: letters of
// any script and their marks, digits, blanks and . - _ ( ) [ ] # @ '. Other characters are refused at
// the key and removed from pasted or imported names; blanks at either end go.
bool IsHostNameCharacter(QChar c);
QString CleanHostName(const QString& text);
// Characters that never belong in an address. Typed ones are refused at the key; pasted ones are
// removed before a server is stored. An address keeps ':' for IPv6 and a port.
inline constexpr QStringView AddressKeyFilter = u" \"*/<>?\\|";
// Blanks (U+3000, no-break space and byte-order mark too), control characters and
// / : ? * " \ < > | 。 ：, none of which is part of an address once its port is split off.
bool IsStrayAddressCharacter(QChar c);
// The address without stray characters at either end: "1.2.3.4。" gives "1.2.3.4". One inside stays
// for the caller to refuse: without it "10.0.0.1/24" would read 10.0.0.124, another server.
QString CleanAddress(const QString& text);

// Four decimal numbers 0..255 joined by dots, each of one to three digits and none with a leading
// zero: C resolvers read "010" as octal, so "010.0.0.1" would reach 8.0.0.1, another host.
bool IsIPv4Address(QStringView text);

// True for an IPv4 address (IsIPv4Address), an IPv6 address (also in brackets "[...]"), or
// a host name: labels of ASCII letters, digits and '-', not beginning or ending with '-', 1 to 63
// characters each, joined by '.', 253 characters at most, the last label not all digits. Anything
// else (blanks, Chinese text, "a..b", "-x", "1.2.3.999", an address run together with its port) is
// not a server address.
bool IsServerAddress(QStringView text);
// Splits "address:port" (the colon may be the full-width '：'). An IPv6 address carries a port only
// in the form "[addr]:port"; a text with two or more colons and no brackets is an address alone.
// Returns the address part (brackets kept); port is set when digits follow the colon (the caller
// checks the range 1..65535), left empty otherwise. Digits beyond the range of int give INT_MAX,
// which no port range admits.
QString SplitHostPort(QStringView text, std::optional<int>& port);
// An IPv6 address in brackets, "[fd00::1]", the form it is stored and joined with a port in; any
// other address as it is.
QString BracketedAddress(const QString& address);
// The address inside "[...]", as sockets and the RDP client take it; any other address as it is.
QString UnbracketedAddress(const QString& address);
// "address:port", an IPv6 address in brackets, so that the port cannot be read as part of it.
QString JoinHostPort(const QString& address, const QString& port);
