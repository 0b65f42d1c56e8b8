#include "core/transfer/ServerTextParser.h"

#include "core/transfer/ServerExport.h"
#include "core/transfer/TextDecoding.h"
#include "core/text/TextRoutines.h"

#include <QDateTime>
#include <QHash>

#include <algorithm>
#include <utility>

using Field = ServerTextParser::Field;

namespace {
constexpr qsizetype MaxLabelLength = 16;  // "label：" is looked for this far into a field
constexpr qsizetype MaxQuotedLines = 200;
constexpr qsizetype MaxPassedOverText = 200;  // of a line passed over, this much is kept to be shown
constexpr char16_t SplitMark[] = u" ┃ ";
constexpr char16_t MaskedPart[] = u"••••••";

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t' || c == QChar(0x3000) || c == QChar(0xA0) || c == QChar(0xFEFF);
}

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

bool isColon(QChar c)
{
    return c == u':' || c == u'：';
}

QStringView trimBlanks(QStringView text)
{
    return TrimmedBy(text, isBlank);
}

// Ends a "label：value" pair on a line that holds several.
bool isPairBreak(QChar c)
{
    return isBlank(c) || c == u',' || c == u';' || c == u'|' || c == u'，' || c == u'；' || c == u'、';
}

// A value that another "label：value" pair follows on its line: the separators between the two go.
QStringView trimPair(QStringView text)
{
    qsizetype end = text.size();
    while (end > 0 && isPairBreak(text[end - 1]))
        --end;
    return trimBlanks(text.first(end));
}

QString nameKey(QStringView name)
{
    QString key;
    key.reserve(name.size());
    for (QChar c : name) {
        if (isBlank(c) || c == u'_' || c == u'*')
            continue;
        key.append(c >= u'A' && c <= u'Z' ? QChar(c.unicode() + (u'a' - u'A')) : c);
    }
    while (!key.isEmpty() && isColon(key.back()))
        key.chop(1);
    return key;
}

const QHash<QString, Field>& fieldNames()
{
    static const QHash<QString, Field> names = [] {
        QHash<QString, Field> table;
        const auto add = [&table](Field field, std::initializer_list<const char16_t*> words) {
            for (const char16_t* word : words)
                table.insert(QString::fromUtf16(word), field);
        };
        add(Field::Address, {u"ip",         u"ip地址",   u"地址",     u"主机",          u"服务器",    u"服务器ip",
                             u"服务器地址", u"主机ip",   u"主机地址", u"远程地址",      u"连接地址",  u"登录地址",
                             u"登陆地址",   u"公网ip",   u"公网地址", u"外网ip",        u"ipaddress", u"address",
                             u"host",       u"hostname", u"server",   u"serveraddress", u"computer"});
        add(Field::Port, {u"端口", u"端口号", u"远程端口", u"rdp端口", u"port"});
        add(Field::Account,
            {u"账号", u"帐号", u"账户", u"帐户", u"用户", u"用户名", u"登录账号", u"登录帐号", u"登陆账号", u"登陆帐号",
             u"登录用户", u"登录用户名", u"登录名", u"user", u"username", u"login", u"account"});
        add(Field::Password,
            {u"密码", u"登录密码", u"登陆密码", u"初始密码", u"远程密码", u"password", u"pass", u"passwd", u"pwd"});
        add(Field::Expiry, {u"到期", u"到期时间", u"到期日", u"到期日期", u"过期时间", u"截止时间", u"expiry",
                            u"expires", u"expire", u"expiration", u"expirydate", u"enddate"});
        add(Field::Name, {u"名称", u"主机名称", u"主机名", u"服务器名称", u"服务器名", u"name", u"displayname"});
        add(Field::Remark, {u"备注", u"说明", u"描述", u"remark", u"remarks", u"note", u"notes", u"comment",
                            u"description", u"descr"});
        add(Field::Group, {u"分组", u"分组名", u"分组名称", u"组", u"group", u"groupname"});
        return table;
    }();
    return names;
}

// "1.2.3.4", "[fd00::1]:3389", "srv1.example.com:3390": what cannot be anything but an address.
// A dotless name ("web1") could as well be an account or a password, so it does not count here.
bool isAddressLike(QStringView field)
{
    std::optional<int> port;
    QString host = SplitHostPort(field, port);
    if (host.isEmpty() || !IsServerAddress(host))
        return false;
    if (host.front() == u'[' || host.contains(u':'))
        return true;
    if (!host.contains(u'.'))
        return false;
    const QStringView last = QStringView(host).sliced(host.lastIndexOf(u'.') + 1);
    const bool numeric = std::all_of(last.begin(), last.end(), isDigit);
    // Digits only: an IPv4 address, not "1.2.3.999" or "010.0.0.1".
    return !numeric || IsIPv4Address(host);
}

// Meant as an address but none: digits and dots ("1.2.3", "1.2.3.999", "1..2.3.4"), or a dotted
// text with a port after it.
bool looksLikeFailedAddress(QStringView field)
{
    qsizetype colon = -1;
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (isColon(field[i])) {
            colon = i;
            break;
        }
    }
    const QStringView host = colon < 0 ? field : field.first(colon);
    const qsizetype dots = host.count(u'.');
    if (dots >= 2 && std::all_of(host.begin(), host.end(), [](QChar c) { return isDigit(c) || c == u'.'; }))
        return true;
    if (colon > 0 && dots >= 1) {
        const QStringView port = field.sliced(colon + 1);
        return !port.isEmpty() && std::all_of(port.begin(), port.end(), isDigit);
    }
    return false;
}

bool isPortLike(QStringView field)
{
    return !field.isEmpty() && field.size() <= 5 && std::all_of(field.begin(), field.end(), isDigit);
}

// A port as digits, read without overflow: a value beyond the port range stays beyond it.
std::optional<int> portNumber(QStringView field)
{
    if (field.isEmpty() || !std::all_of(field.begin(), field.end(), isDigit))
        return std::nullopt;
    qint64 value = 0;
    for (QChar c : field)
        value = std::min<qint64>(value * 10 + (c.unicode() - u'0'), 1'000'000);
    return int(value);
}

bool isTimeLike(QStringView field)
{
    // H:mm or H:mm:ss
    const QList<QStringView> parts = field.split(u':');
    return (parts.size() == 2 || parts.size() == 3) && std::all_of(parts.begin(), parts.end(), [](QStringView part) {
               return !part.isEmpty() && part.size() <= 2 && std::all_of(part.begin(), part.end(), isDigit);
           });
}

// "1.", "2、", "3)", "（4）", "#5", "No.6": the number of an item in a list.
bool isListIndex(QStringView field)
{
    QStringView digits = field;
    if (digits.startsWith(u"No.", Qt::CaseInsensitive))
        digits = digits.sliced(3);
    else if (digits.startsWith(u'#'))
        digits = digits.sliced(1);
    else if (digits.size() >= 3 && (digits.front() == u'(' || digits.front() == u'（') &&
             (digits.back() == u')' || digits.back() == u'）'))
        digits = digits.sliced(1, digits.size() - 2);
    else if (digits.size() >= 2 && QStringView(u".、)）").contains(digits.back()))
        digits.chop(1);
    else
        return false;
    return !digits.isEmpty() && digits.size() <= 4 && std::all_of(digits.begin(), digits.end(), isDigit);
}

bool isCommonAccount(QStringView field)
{
    static const QStringView accounts[] = {u"administrator", u"admin", u"root", u"user", u"guest", u"ubuntu"};
    return std::any_of(std::begin(accounts), std::end(accounts),
                       [field](QStringView name) { return field.compare(name, Qt::CaseInsensitive) == 0; });
}

bool isComment(QStringView text)
{
    if (text.startsWith(u"//"))
        return true;
    return text.startsWith(u'#') && (text.size() == 1 || !isDigit(text[1]));
}

// A list bullet or an item number before a line: "- ", "• ", "1. ", "2、", "（3）".
QStringView withoutBullet(QStringView text)
{
    qsizetype at = 0;
    const QChar first = text.front();
    if (QStringView(u"•·●○◆◇■□★☆▪►>").contains(first)) {
        at = 1;
    } else if ((first == u'-' || first == u'*') && text.size() > 1 && isBlank(text[1])) {
        at = 1;
    } else {
        qsizetype i = 0;
        const bool bracket = first == u'(' || first == u'（';
        if (bracket)
            ++i;
        const qsizetype digitsStart = i;
        while (i < text.size() && isDigit(text[i]) && i - digitsStart < 3)
            ++i;
        if (i > digitsStart && i < text.size()) {
            const QChar mark = text[i];
            if (bracket ? (mark == u')' || mark == u'）')
                        : (mark == u'、' || mark == u')' || mark == u'）' ||
                           (mark == u'.' && i + 1 < text.size() && isBlank(text[i + 1]))))
                at = i + 1;
        }
    }
    return at == 0 ? text : trimBlanks(text.sliced(at));
}

// Which character separates the fields of a line: the first of tab, runs of dashes, "|", ",", ";"
// it holds (the full-width forms too); runs of blanks otherwise (a null character).
QChar detectSeparator(QStringView text)
{
    if (text.contains(u'\t'))
        return u'\t';
    if (text.contains(u"--"))
        return u'-';
    for (QChar c : {QChar(u'|'), QChar(u'｜'), QChar(u','), QChar(u'，'), QChar(u';'), QChar(u'；')}) {
        if (text.contains(c))
            return c;
    }
    return {};
}

bool quotesAllowed(QChar separator)
{
    return separator == u'\t' || separator == u',' || separator == u';' || separator == u'，' || separator == u'；';
}

// A spreadsheet cell that a spreadsheet program would take for a formula is written after an
// apostrophe; the apostrophe is not part of the value. Taken off exactly where an export puts one:
// "''=x" is "'=x", while "'x" and "''" stay as they are.
QString withoutFormulaGuard(QString field)
{
    if (field.startsWith(u'\'') && NeedsFormulaGuard(QStringView(field).sliced(1)))
        field.remove(0, 1);
    return field;
}

QStringList splitQuoted(QStringView text, QChar separator, bool* unclosed)
{
    QStringList fields;
    const qsizetype n = text.size();
    qsizetype i = 0;
    for (;;) {
        qsizetype j = i;
        while (j < n && text[j] != separator && isBlank(text[j]))
            ++j;
        QString field;
        bool quoted = false;
        if (j < n && text[j] == u'"') {
            qsizetype k = j + 1;
            bool closed = false;
            while (k < n) {
                const qsizetype quote = text.indexOf(u'"', k);
                if (quote < 0)
                    break;
                field.append(text.sliced(k, quote - k));
                if (quote + 1 < n && text[quote + 1] == u'"') {
                    field.append(u'"');
                    k = quote + 2;
                    continue;
                }
                closed = true;
                k = quote + 1;
                break;
            }
            if (closed) {
                quoted = true;
                qsizetype end = k;
                while (end < n && text[end] != separator)
                    ++end;
                field.append(trimBlanks(text.sliced(k, end - k)));
                j = end;
            } else if (unclosed) {
                *unclosed = true;
                return {};
            } else {
                field.clear();  // a lone quote is taken as it stands
            }
        }
        if (!quoted) {
            qsizetype end = j;
            while (end < n && text[end] != separator)
                ++end;
            field = trimBlanks(text.sliced(j, end - j)).toString();
            j = end;
        }
        fields.append(withoutFormulaGuard(std::move(field)));
        if (j >= n)
            break;
        i = j + 1;
        if (i == n) {
            fields.append(QString());
            break;
        }
    }
    return fields;
}

// The longest run of dashes in a line, at least two: runs of this length separate its fields.
qsizetype longestDashRun(QStringView text)
{
    qsizetype longest = 0;
    qsizetype run = 0;
    for (QChar c : text) {
        run = c == u'-' ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest >= 2 ? longest : 2;
}

// dashRun: the length of a run of dashes that separates fields; 0 for the longest the text holds.
QStringList splitFields(QStringView text, QChar separator, bool* unclosed, qsizetype dashRun = 0)
{
    if (quotesAllowed(separator))
        return splitQuoted(text, separator, unclosed);
    if (separator == u'-' && dashRun == 0)
        dashRun = longestDashRun(text);
    QStringList fields;
    qsizetype start = 0;
    qsizetype i = 0;
    const qsizetype n = text.size();
    const auto cut = [&](qsizetype end) { fields.append(trimBlanks(text.sliced(start, end - start)).toString()); };
    while (i < n) {
        qsizetype run = 0;
        if (separator.isNull()) {
            while (i + run < n && isBlank(text[i + run]))
                ++run;
        } else if (separator == u'-') {
            while (i + run < n && text[i + run] == u'-')
                ++run;
            if (run != dashRun) {
                i += std::max<qsizetype>(run, 1);  // a shorter or longer run of dashes is part of its field
                continue;
            }
        } else if (text[i] == separator) {
            run = 1;
        }
        if (run == 0) {
            ++i;
            continue;
        }
        cut(i);
        i += run;
        start = i;
    }
    cut(n);
    return fields;
}

// The fields of a line of the given separator. Cut at dashes, the longest run is tried first, then
// shorter ones, until a field is an address: "1.2.3.4--admin--P@ss----w0rd" is still read.
QStringList splitLine(QStringView text, QChar separator)
{
    // An address with a run of dashes in it is the line not cut where it should be.
    const auto address = [](const QString& field) { return isAddressLike(field) && !field.contains(u"--"); };
    QStringList fields = splitFields(text, separator, nullptr);
    if (separator != u'-' || std::any_of(fields.begin(), fields.end(), address))
        return fields;
    for (qsizetype run = longestDashRun(text) - 1; run >= 2; --run) {
        QStringList shorter = splitFields(text, separator, nullptr, run);
        if (std::any_of(shorter.begin(), shorter.end(), address))
            return shorter;
    }
    return fields;
}

// "用户名：admin" inside a line of fields.
std::optional<std::pair<Field, QString>> labelledField(QStringView field)
{
    for (qsizetype i = 1; i < field.size() && i <= MaxLabelLength; ++i) {
        if (!isColon(field[i]))
            continue;
        const Field which = ServerTextParser::FieldOfName(field.first(i));
        if (which == Field::None)
            return std::nullopt;
        return std::pair{which, trimBlanks(field.sliced(i + 1)).toString()};
    }
    return std::nullopt;
}

// "密码:" of "密码:Pa55": the label with its colon.
QString labelOf(QStringView field)
{
    for (qsizetype i = 1; i < field.size() && i <= MaxLabelLength; ++i) {
        if (isColon(field[i]))
            return field.first(i + 1).toString();
    }
    return {};
}

struct Label
{
    Field Which;
    qsizetype Start;
    qsizetype ValueStart;
};

// The "label：value" pairs of a line that begins with one; empty for any other line.
std::vector<Label> findLabels(QStringView text)
{
    std::vector<Label> labels;
    qsizetype i = 0;
    while (i < text.size()) {
        if ((i == 0 || isPairBreak(text[i - 1])) && !isPairBreak(text[i])) {
            qsizetype k = i;
            while (k < text.size() && k - i <= MaxLabelLength && !isColon(text[k]) &&
                   (isBlank(text[k]) || !isPairBreak(text[k])))
                ++k;
            if (k < text.size() && k > i && isColon(text[k])) {
                const Field which = ServerTextParser::FieldOfName(text.sliced(i, k - i));
                if (which != Field::None) {
                    labels.push_back({which, i, k + 1});
                    i = k + 1;
                    continue;
                }
            }
            if (i == 0)
                return labels;
        }
        ++i;
    }
    return labels;
}

std::optional<int> readNumber(QStringView text, qsizetype& i, int minDigits, int maxDigits)
{
    const qsizetype start = i;
    int value = 0;
    while (i < text.size() && isDigit(text[i]) && i - start < maxDigits) {
        value = value * 10 + (text[i].unicode() - u'0');
        ++i;
    }
    if (i - start < minDigits || (i < text.size() && isDigit(text[i])))
        return std::nullopt;
    return value;
}

// Separators that prose does not use: a line cut by them is a line of fields.
bool isFieldSeparator(QChar separator)
{
    return separator == u'\t' || separator == u'-' || separator == u'|' || separator == u'｜' || separator == u';' ||
           separator == u'；';
}

// A name without dots in the place of the address ("hk-web-02", "WIN-SRV3:3389", "hk_web_02"): an
// address when the line is otherwise a server line. rest holds the line's fields, the name first.
bool isSingleLabelHost(const QStringList& rest, QChar separator)
{
    if (rest.isEmpty())
        return false;
    std::optional<int> port;
    const QString host = SplitHostPort(rest.front(), port);
    if (host.isEmpty() || host.contains(u'.') || host.contains(u':') || host.startsWith(u'[') ||
        !IsServerAddress(host) || isCommonAccount(host))
        return false;
    const bool withPort = host.size() != rest.front().size() || (rest.size() > 1 && isPortLike(rest[1]));
    if (isFieldSeparator(separator))
        return withPort || rest.size() >= 3;  // a port, or an account and a password
    // Blanks and commas are prose too: "Windows 2019 Datacenter" is no server. A computer name has a
    // digit, '-' or '_' in it, and a port or a known account after it.
    const bool named =
        std::any_of(host.begin(), host.end(), [](QChar c) { return isDigit(c) || c == u'-' || c == u'_'; });
    return named && (withPort || (rest.size() >= 3 && isCommonAccount(rest[1])));
}

bool allDigits(QStringView field)
{
    return !field.isEmpty() && std::all_of(field.begin(), field.end(), isDigit);
}

// The text a line's separator stands for when two of its fields are joined again.
QString separatorText(QStringView text, QChar separator)
{
    if (separator == u'-')
        return QString(longestDashRun(text), u'-');
    return separator.isNull() ? QStringLiteral(" ") : QString(separator);
}
}  // namespace

bool ServerTextParser::Values::HasServerField() const
{
    return !(*this)[Field::Address].isEmpty() || !(*this)[Field::Port].isEmpty() ||
           !(*this)[Field::Account].isEmpty() || !(*this)[Field::Password].isEmpty();
}

bool ServerTextParser::Values::Empty() const
{
    return std::all_of(Of.begin(), Of.end(), [](const QString& value) { return value.isEmpty(); });
}

ServerTextParser::ServerTextParser(Sink sink, QString source, PassedOverSink passed)
    : sink_(std::move(sink)), source_(std::move(source)), passed_(std::move(passed))
{}

Field ServerTextParser::FieldOfName(QStringView name)
{
    if (name.size() > 2 * MaxLabelLength)
        return Field::None;
    return fieldNames().value(nameKey(name), Field::None);
}

std::optional<qint64> ServerTextParser::ParseExpiry(QStringView text)
{
    qint64 seconds = 0;
    if (CheckExpiry(text, &seconds) != DateCheck::Valid)
        return std::nullopt;
    return seconds;
}

ServerTextParser::DateCheck ServerTextParser::CheckExpiry(QStringView text, qint64* seconds)
{
    text = trimBlanks(text);
    qsizetype i = 0;
    int year = 0;
    int month = 0;
    int day = 0;
    bool ambiguous = false;
    QChar first;  // the separator after the first number; '年' for a Chinese date, null for 20270131
    const auto digitsAt = [&text](qsizetype from, qsizetype count) {
        return from + count <= text.size() &&
               std::all_of(text.begin() + from, text.begin() + from + count, [](QChar c) { return isDigit(c); });
    };
    if (digitsAt(0, 8) && !digitsAt(8, 1) && (text.startsWith(u"19") || text.startsWith(u"20"))) {
        year = text.first(4).toInt();
        month = text.sliced(4, 2).toInt();
        day = text.sliced(6, 2).toInt();
        i = 8;
    } else {
        const std::optional<int> a = readNumber(text, i, 1, 4);
        const qsizetype aDigits = i;
        if (!a || i >= text.size())
            return DateCheck::NotADate;
        first = text[i++];
        if (!QStringView(u"-/.年").contains(first))
            return DateCheck::NotADate;
        const std::optional<int> b = readNumber(text, i, 1, 2);
        if (!b || i >= text.size())
            return DateCheck::NotADate;
        const QChar separator = text[i++];
        if (first == u'年' ? separator != u'月' : separator != first)
            return DateCheck::NotADate;
        const qsizetype cStart = i;
        const std::optional<int> c = readNumber(text, i, 1, 4);
        const qsizetype cDigits = i - cStart;
        if (!c)
            return DateCheck::NotADate;
        if (aDigits == 4 && cDigits <= 2) {
            year = *a;
            month = *b;
            day = *c;
            if (first == u'年' && i < text.size() && (text[i] == u'日' || text[i] == u'号'))
                ++i;
        } else if (aDigits <= 2 && cDigits == 4 && first != u'年') {
            // Day and month in either order: a part over 12 tells which is the day.
            year = *c;
            if (*a > 12 && *b <= 12) {
                day = *a;
                month = *b;
            } else if (*b > 12 && *a <= 12) {
                month = *a;
                day = *b;
            } else if (*a == *b || (*a > 12 && *b > 12)) {
                day = *a;
                month = *b;  // the same either way, or no day at all
            } else {
                ambiguous = true;
            }
        } else {
            return DateCheck::NotADate;
        }
    }
    if (ambiguous)
        return DateCheck::Ambiguous;
    const QDate date(year, month, day);
    if (!date.isValid())
        return DateCheck::Impossible;

    QTime time(12, 0);
    qsizetype j = i;
    while (j < text.size() && isBlank(text[j]))
        ++j;
    if (j < text.size() && text[j] == u'T' && j == i)
        ++j;
    if (j < text.size()) {
        if (j == i && first != u'年')
            return DateCheck::Impossible;  // "2027-01-3112:00"
        i = j;
        const std::optional<int> hour = readNumber(text, i, 1, 2);
        if (!hour || i >= text.size())
            return DateCheck::Impossible;
        const QChar mark = text[i++];
        const bool chinese = mark == u'点' || mark == u'时';
        if (!isColon(mark) && !chinese)
            return DateCheck::Impossible;
        int minute = 0;
        int second = 0;
        if (i < text.size() && isDigit(text[i])) {
            const std::optional<int> m = readNumber(text, i, 1, 2);
            if (!m)
                return DateCheck::Impossible;
            minute = *m;
            if (chinese && i < text.size() && text[i] == u'分')
                ++i;
            if (i < text.size() && (isColon(text[i]) || (chinese && isDigit(text[i])))) {
                if (!isDigit(text[i]))
                    ++i;
                const std::optional<int> s = readNumber(text, i, 1, 2);
                if (!s)
                    return DateCheck::Impossible;
                second = *s;
                if (chinese && i < text.size() && text[i] == u'秒')
                    ++i;
            }
        } else if (!chinese) {
            return DateCheck::Impossible;
        }
        time = QTime(*hour, minute, second);
        if (!time.isValid() || !trimBlanks(text.sliced(i)).isEmpty())
            return DateCheck::Impossible;
    }
    const QDateTime local(date, time);
    if (!local.isValid())
        return DateCheck::Impossible;
    if (seconds)
        *seconds = local.toSecsSinceEpoch();
    return DateCheck::Valid;
}

void ServerTextParser::AddLine(QStringView line, int number, bool overlong)
{
    if (!overlong) {
        feed(line, number);
        return;
    }
    while (!quoted_.empty())
        failQuotedRecord();
    flushBlock();
    releaseHeld();
    giveError(number, QStringLiteral("这一行超过 64 KiB，没有读取"));
}

void ServerTextParser::Finish()
{
    while (!quoted_.empty())
        failQuotedRecord();
    flushBlock();
    releaseHeld();
}

void ServerTextParser::feed(QStringView line, int number)
{
    if (quoted_.empty()) {
        processLine(line, number);
        return;
    }
    quoted_.push_back({line.toString(), number});
    quotedLength_ += line.size() + 1;
    if (quotedLength_ > LineSplitter::MaxLineLength || qsizetype(quoted_.size()) > MaxQuotedLines) {
        failQuotedRecord();
        return;
    }
    QString joined;
    joined.reserve(quotedLength_);
    for (size_t k = 0; k < quoted_.size(); ++k) {
        if (k > 0)
            joined.append(u'\n');
        joined.append(quoted_[k].Text);
    }
    bool unclosed = false;
    const QStringList fields = splitFields(joined, header_->Separator, &unclosed);
    if (unclosed)
        return;
    const int start = quoted_.front().Number;
    const QString first = quoted_.front().Text;
    quoted_.clear();
    quotedLength_ = 0;
    if (!mappedLine(fields, start))
        passOver(start, first);
}

void ServerTextParser::failQuotedRecord()
{
    std::vector<HeldLine> lines = std::move(quoted_);
    quoted_.clear();
    quotedLength_ = 0;
    giveError(lines.front().Number, QStringLiteral("引号没有闭合"));
    // The lines it took are read again on their own.
    for (size_t k = 1; k < lines.size(); ++k)
        feed(lines[k].Text, lines[k].Number);
}

void ServerTextParser::processLine(QStringView line, int number)
{
    const QStringView text = trimBlanks(line);
    if (text.isEmpty()) {
        flushBlock();
        releaseHeld();
        return;
    }
    if (isComment(text)) {
        passOver(number, text);
        return;
    }
    const QStringView body = withoutBullet(text);
    if (body.isEmpty()) {
        passOver(number, text);
        return;
    }
    if (labelLine(body, number))
        return;
    flushBlock();
    tableLine(body, number);
}

bool ServerTextParser::labelLine(QStringView text, int number)
{
    const std::vector<Label> labels = findLabels(text);
    if (labels.empty())
        return false;
    for (size_t k = 0; k < labels.size(); ++k) {
        const bool last = k + 1 == labels.size();
        const qsizetype end = last ? text.size() : labels[k + 1].Start;
        const QStringView raw = text.sliced(labels[k].ValueStart, end - labels[k].ValueStart);
        // A password that ends its line keeps what it ends with: "密码：Abc123;" is the password "Abc123;".
        // Any other value loses a separator after it, as in "IP地址：1.2.3.4，".
        const bool keepsItsEnd = last && labels[k].Which == Field::Password;
        const QStringView value = keepsItsEnd ? trimBlanks(raw) : trimPair(raw);
        if (value.isEmpty())
            continue;
        if (!block_[labels[k].Which].isEmpty())
            flushBlock();  // a label met twice: the next server's block begins
        if (block_.Empty())
            blockLine_ = number;
        block_[labels[k].Which] = value.toString();
    }
    // Kept to be told as passed over when the block turns out to be no server; a password is never
    // part of such a block.
    if (blockLines_.size() < 64)
        blockLines_.push_back({text.left(MaxPassedOverText).toString(), number});
    return true;
}

void ServerTextParser::tableLine(QStringView text, int number)
{
    if (header_) {
        bool unclosed = false;
        const QStringList fields =
            splitFields(text, header_->Separator, quotesAllowed(header_->Separator) ? &unclosed : nullptr);
        if (unclosed) {
            releaseHeld();
            quoted_.push_back({text.toString(), number});
            quotedLength_ = text.size();
            return;
        }
        if (fields.size() >= 2 || header_->Columns.size() == 1) {
            if (!headerLine(fields, header_->Separator) && !mappedLine(fields, number))
                passOver(number, text);
            return;
        }
    }
    const QChar separator = detectSeparator(text);
    const QStringList fields = splitLine(text, separator);
    if (fields.size() >= 2 && headerLine(fields, separator))
        return;
    looseLine(text, fields, separator, number);
}

bool ServerTextParser::headerLine(const QStringList& fields, QChar separator)
{
    int known = 0;
    int filled = 0;
    QList<Field> columns;
    columns.reserve(fields.size());
    for (const QString& field : fields) {
        const Field which = FieldOfName(field);
        columns.append(which);
        if (field.isEmpty())
            continue;
        ++filled;
        if (which != Field::None)
            ++known;
        if (isAddressLike(field))
            return false;
    }
    if (known < 2 || known * 2 < filled)
        return false;
    releaseHeld();
    header_ = Header{separator, columns};
    return true;
}

bool ServerTextParser::mappedLine(const QStringList& fields, int number)
{
    Values values;
    QStringList parts;
    const qsizetype count = std::min(fields.size(), header_->Columns.size());
    for (qsizetype i = 0; i < fields.size(); ++i) {
        const Field which = i < count ? header_->Columns[i] : Field::None;
        parts << (which == Field::Password && !fields[i].isEmpty() ? QString::fromUtf16(MaskedPart) : fields[i]);
        if (which == Field::None || fields[i].isEmpty())
            continue;
        QString& value = values[which];
        if (value.isEmpty())
            value = fields[i];
        else if (which == Field::Remark)
            value += u' ' + fields[i];
    }
    if (!values.HasServerField())
        return false;  // a note under the table
    releaseHeld();
    give(values, number, parts.join(QStringView(SplitMark)));
    return true;
}

void ServerTextParser::looseLine(QStringView text, QStringList fields, QChar separator, int number)
{
    const auto anyAddress = [](const QStringList& list) {
        return std::any_of(list.begin(), list.end(), isAddressLike);
    };
    if (!separator.isNull() && !anyAddress(fields) && !isSingleLabelHost(fields, separator)) {
        // "1.2.3.4 admin pass 香港,新线路": the comma belongs to the remark. Not so when the address
        // found that way holds the separator: "1.2.3.999----admin" is no host name.
        QStringList byBlanks = splitFields(text, QChar(), nullptr);
        const auto address = std::find_if(byBlanks.begin(), byBlanks.end(), isAddressLike);
        const bool holdsSeparator =
            address != byBlanks.end() && (separator == u'-' ? address->contains(u"--") : address->contains(separator));
        if (address != byBlanks.end() && !holdsSeparator) {
            fields = std::move(byBlanks);
            separator = QChar();
        }
    }
    fields.removeAll(QString());
    if (fields.isEmpty()) {
        passOver(number, text);
        return;
    }
    if (separator.isNull()) {
        // "2027-01-31 12:00" was cut in two by the blank.
        for (qsizetype i = 0; i + 1 < fields.size(); ++i) {
            if (isTimeLike(fields[i + 1]) && CheckExpiry(fields[i]) != DateCheck::NotADate) {
                fields[i] += u' ' + fields[i + 1];
                fields.removeAt(i + 1);
            }
        }
    }
    const bool numbered = fields.size() > 1 && isListIndex(fields.front());
    if (numbered)
        fields.removeFirst();

    // Each field's part in the server, by its index in fields. "用户名:admin 密码:x" among the fields
    // are taken by their labels; a single "pass:word" is more likely a password.
    std::vector<Field> role(size_t(fields.size()), Field::None);
    Values values;
    QList<qsizetype> rest;
    const qsizetype labelled = std::count_if(fields.begin(), fields.end(),
                                             [](const QString& field) { return labelledField(field).has_value(); });
    for (qsizetype i = 0; i < fields.size(); ++i) {
        const auto pair = labelled >= 2 ? labelledField(fields[i]) : std::nullopt;
        if (pair) {
            role[size_t(i)] = pair->first;
            if (values[pair->first].isEmpty())
                values[pair->first] = pair->second;
        } else {
            rest.append(i);
        }
    }
    QStringList restFields;
    for (qsizetype i : std::as_const(rest))
        restFields << fields[i];
    qsizetype address = -1;  // in rest
    for (qsizetype k = 0; k < rest.size() && address < 0; ++k) {
        if (isAddressLike(restFields[k]))
            address = k;
    }
    if (address < 0 && values[Field::Address].isEmpty() && isSingleLabelHost(restFields, separator))
        address = 0;
    QList<qsizetype> before;
    QList<qsizetype> after;
    if (address >= 0) {
        if (values[Field::Address].isEmpty())
            values[Field::Address] = restFields[address];
        role[size_t(rest[address])] = Field::Address;
        before = rest.mid(0, address);
        after = rest.mid(address + 1);
    } else if (!values[Field::Address].isEmpty()) {
        after = rest;
    } else {
        for (qsizetype k = 0; k < rest.size(); ++k) {
            const QString& field = restFields[k];
            if (looksLikeFailedAddress(field) && CheckExpiry(field) == DateCheck::NotADate) {
                // Named by its place, not quoted: with the fields out of order it may be a password.
                const qsizetype place = rest[k] + (numbered ? 2 : 1);
                releaseHeld();
                giveError(number, QStringLiteral("第 %1 项不是有效的IP地址或域名").arg(place));
                return;
            }
        }
        if (values.HasServerField()) {
            releaseHeld();
            give(values, number);  // labelled fields without an address
        } else {
            passOver(number, text);  // nothing of a server
        }
        return;
    }

    std::optional<int> embedded;
    const QString host = SplitHostPort(values[Field::Address], embedded);
    const bool addressHasPort = host.size() != values[Field::Address].size();
    if (values[Field::Port].isEmpty() && !addressHasPort && !after.isEmpty() && isPortLike(fields[after.front()])) {
        values[Field::Port] = fields[after.front()];
        role[size_t(after.takeFirst())] = Field::Port;
    }
    if (values[Field::Expiry].isEmpty()) {
        // A date in the usual forms anywhere; one of digits alone (20270131) only after the password.
        for (QList<qsizetype>* list : {&after, &before}) {
            const auto date = std::find_if(list->begin(), list->end(), [&fields](qsizetype i) {
                return !allDigits(fields[i]) && CheckExpiry(fields[i]) == DateCheck::Valid;
            });
            if (date != list->end()) {
                values[Field::Expiry] = fields[*date];
                role[size_t(*date)] = Field::Expiry;
                list->erase(date);
                break;
            }
        }
    }
    QList<qsizetype> remark;
    if (!before.isEmpty()) {
        if (values[Field::Name].isEmpty()) {
            values[Field::Name] = fields[before.front()];
            role[size_t(before.takeFirst())] = Field::Name;
        }
        remark += before;
    }
    QList<qsizetype> password;  // the parts the password is made of
    if (values[Field::Account].isEmpty() && values[Field::Password].isEmpty() && after.size() == 1) {
        if (isCommonAccount(fields[after.front()])) {
            values[Field::Account] = fields[after.front()];
            role[size_t(after.takeFirst())] = Field::Account;
        } else {
            password << after.takeFirst();
        }
    }
    if (values[Field::Account].isEmpty() && !after.isEmpty()) {
        values[Field::Account] = fields[after.front()];
        role[size_t(after.takeFirst())] = Field::Account;
    }
    // The fields that are neither port nor date (also one that only looks like a date): a line with
    // more of them than the line before keeps the extra ones with its password, whose own separators
    // they are.
    const auto dateLike = [&fields](qsizetype i) { return CheckExpiry(fields[i]) != DateCheck::NotADate; };
    qsizetype counted = 0;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        const Field which = role[size_t(i)];
        if (which != Field::Port && which != Field::Expiry && !(which == Field::None && dateLike(i)))
            ++counted;
    }
    if (values[Field::Password].isEmpty() && password.isEmpty() && !after.isEmpty()) {
        password << after.takeFirst();
        const auto last = partsOfLastLine_.constFind(separator);
        if (!separator.isNull() && last != partsOfLastLine_.constEnd()) {
            for (qsizetype extra = counted - *last; extra > 0 && !after.isEmpty() && !dateLike(after.front()); --extra)
                password << after.takeFirst();
        }
    }
    if (!password.isEmpty()) {
        QStringList parts;
        for (qsizetype i : std::as_const(password)) {
            parts << fields[i];
            role[size_t(i)] = Field::Password;
        }
        values[Field::Password] = parts.join(separatorText(text, separator));
    }
    if (values[Field::Expiry].isEmpty()) {
        // After the password, a field that reads as a date is the expiry, or an error: never a remark.
        const auto date = std::find_if(after.begin(), after.end(), dateLike);
        if (date != after.end()) {
            values[Field::Expiry] = fields[*date];
            role[size_t(*date)] = Field::Expiry;
            after.erase(date);
        }
    }
    remark += after;
    if (!remark.isEmpty()) {
        QStringList words;
        for (qsizetype i : std::as_const(remark))
            words << fields[i];
        QString& value = values[Field::Remark];
        value = value.isEmpty() ? words.join(u' ') : value + u' ' + words.join(u' ');
    }

    // The parts as the line was cut, the password's as one masked part.
    QStringList parts;
    bool passwordShown = false;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (role[size_t(i)] != Field::Password) {
            parts << fields[i];
        } else if (!password.contains(i)) {
            parts << labelOf(fields[i]) + QString::fromUtf16(MaskedPart);  // "密码:••••••"
        } else if (!passwordShown) {
            parts << QString::fromUtf16(MaskedPart);
            passwordShown = true;
        }
    }
    const QString split = parts.join(QStringView(SplitMark));
    partsOfLastLine_[separator] = counted - std::max<qsizetype>(password.size() - 1, 0);

    releaseHeld();
    if (values[Field::Account].isEmpty() && values[Field::Password].isEmpty() && values[Field::Remark].isEmpty()) {
        held_ = std::move(values);  // an address alone: the labels below may complete it
        heldLine_ = number;
        heldSplit_ = split;
        return;
    }
    give(values, number, split);
}

void ServerTextParser::passOver(int number, QStringView text)
{
    if (!passed_)
        return;
    PassedOverItem item;
    item.Source = source_;
    item.Line = number;
    item.Kind = PassedOverKind::Text;
    item.Text = text.left(MaxPassedOverText).toString();
    passed_(std::move(item));
}

void ServerTextParser::flushBlock()
{
    std::vector<HeldLine> lines = std::move(blockLines_);
    blockLines_.clear();
    const auto passLines = [&] {
        for (const HeldLine& line : lines)
            passOver(line.Number, line.Text);
    };
    if (block_.Empty()) {
        passLines();  // labels without values
        return;
    }
    Values values = std::move(block_);
    block_ = Values();
    if (held_ && values[Field::Address].isEmpty()) {
        for (size_t f = 0; f < values.Of.size(); ++f) {
            if (held_->Of[f].isEmpty())
                held_->Of[f] = std::move(values.Of[f]);
        }
        releaseHeld();
        return;
    }
    releaseHeld();
    if (values.HasServerField())
        give(values, blockLine_);
    else
        passLines();  // a block of names, remarks or dates alone is no server
}

void ServerTextParser::releaseHeld()
{
    if (!held_)
        return;
    const Values values = std::move(*held_);
    held_.reset();
    give(values, heldLine_, std::exchange(heldSplit_, QString()));
}

void ServerTextParser::give(const Values& values, int number, const QString& split)
{
    ImportedServer server;
    server.Source = source_;
    server.Line = number;
    server.Address = values[Field::Address];
    server.HostName = values[Field::Name];
    server.Account = values[Field::Account];
    server.Password = values[Field::Password];
    server.Remark = values[Field::Remark];
    server.Group = values[Field::Group];
    server.Split = split;
    const QString& port = values[Field::Port];
    if (!port.isEmpty()) {
        server.Port = portNumber(port);
        // The reasons name the field and never quote it: a field out of place may hold a password.
        if (!server.Port)
            server.Error = QStringLiteral("端口不是数字");
    }
    const QString& expiry = values[Field::Expiry];
    if (!expiry.isEmpty()) {
        qint64 seconds = 0;
        const DateCheck check = CheckExpiry(expiry, &seconds);
        if (check == DateCheck::Valid)
            server.Expiry = seconds;
        else if (server.Error.isEmpty())
            server.Error = check == DateCheck::Ambiguous ? QStringLiteral("无法识别到期时间：分不清日和月")
                                                         : QStringLiteral("无法识别到期时间");
    }
    if (server.Address.isEmpty() && server.Error.isEmpty())
        server.Error = QStringLiteral("缺少IP地址");
    sink_(std::move(server));
}

void ServerTextParser::giveError(int number, const QString& reason)
{
    releaseHeld();
    ImportedServer server;
    server.Source = source_;
    server.Line = number;
    server.Error = reason;
    sink_(std::move(server));
}
