#include "core/transfer/ServerTextParser.h"

#include "core/transfer/ServerExport.h"
#include "core/transfer/TextDecoding.h"
#include "core/text/TextRoutines.h"

#include <QDateTime>
#include <QHash>

#include <algorithm>

using Field = ServerTextParser::Field;

namespace {
constexpr qsizetype MaxLabelLength = 16;  // "label：" is looked for this far into a field
constexpr qsizetype MaxQuotedLines = 200;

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

QStringList splitFields(QStringView text, QChar separator, bool* unclosed)
{
    if (quotesAllowed(separator))
        return splitQuoted(text, separator, unclosed);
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
            if (run < 2)
                run = 0;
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

ServerTextParser::ServerTextParser(Sink sink, QString source) : sink_(std::move(sink)), source_(std::move(source))
{}

Field ServerTextParser::FieldOfName(QStringView name)
{
    if (name.size() > 2 * MaxLabelLength)
        return Field::None;
    return fieldNames().value(nameKey(name), Field::None);
}

std::optional<qint64> ServerTextParser::ParseExpiry(QStringView text)
{
    text = trimBlanks(text);
    qsizetype i = 0;
    const std::optional<int> year = readNumber(text, i, 4, 4);
    if (!year || i >= text.size())
        return std::nullopt;
    const QChar first = text[i++];
    if (!QStringView(u"-/.年").contains(first))
        return std::nullopt;
    const std::optional<int> month = readNumber(text, i, 1, 2);
    if (!month || i >= text.size())
        return std::nullopt;
    const QChar separator = text[i++];
    if (first == u'年' ? separator != u'月' : separator != first)
        return std::nullopt;
    const std::optional<int> day = readNumber(text, i, 1, 2);
    if (!day)
        return std::nullopt;
    if (first == u'年' && i < text.size() && (text[i] == u'日' || text[i] == u'号'))
        ++i;
    const QDate date(*year, *month, *day);
    if (!date.isValid())
        return std::nullopt;

    QTime time(12, 0);
    qsizetype j = i;
    while (j < text.size() && isBlank(text[j]))
        ++j;
    if (j < text.size() && text[j] == u'T' && j == i)
        ++j;
    if (j < text.size()) {
        if (j == i && first != u'年')
            return std::nullopt;  // "2027-01-3112:00"
        i = j;
        const std::optional<int> hour = readNumber(text, i, 1, 2);
        if (!hour || i >= text.size())
            return std::nullopt;
        const QChar mark = text[i++];
        const bool chinese = mark == u'点' || mark == u'时';
        if (!isColon(mark) && !chinese)
            return std::nullopt;
        int minute = 0;
        int second = 0;
        if (i < text.size() && isDigit(text[i])) {
            const std::optional<int> m = readNumber(text, i, 1, 2);
            if (!m)
                return std::nullopt;
            minute = *m;
            if (chinese && i < text.size() && text[i] == u'分')
                ++i;
            if (i < text.size() && (isColon(text[i]) || (chinese && isDigit(text[i])))) {
                if (!isDigit(text[i]))
                    ++i;
                const std::optional<int> s = readNumber(text, i, 1, 2);
                if (!s)
                    return std::nullopt;
                second = *s;
                if (chinese && i < text.size() && text[i] == u'秒')
                    ++i;
            }
        } else if (!chinese) {
            return std::nullopt;
        }
        time = QTime(*hour, minute, second);
        if (!time.isValid() || !trimBlanks(text.sliced(i)).isEmpty())
            return std::nullopt;
    }
    const QDateTime local(date, time);
    if (!local.isValid())
        return std::nullopt;
    return local.toSecsSinceEpoch();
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
    quoted_.clear();
    quotedLength_ = 0;
    mappedLine(fields, start);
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
    if (isComment(text))
        return;
    const QStringView body = withoutBullet(text);
    if (body.isEmpty() || labelLine(body, number))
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
            if (!headerLine(fields, header_->Separator))
                mappedLine(fields, number);
            return;
        }
    }
    const QChar separator = detectSeparator(text);
    const QStringList fields = splitFields(text, separator, nullptr);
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

void ServerTextParser::mappedLine(const QStringList& fields, int number)
{
    Values values;
    const qsizetype count = std::min(fields.size(), header_->Columns.size());
    for (qsizetype i = 0; i < count; ++i) {
        const Field which = header_->Columns[i];
        if (which == Field::None || fields[i].isEmpty())
            continue;
        QString& value = values[which];
        if (value.isEmpty())
            value = fields[i];
        else if (which == Field::Remark)
            value += u' ' + fields[i];
    }
    if (!values.HasServerField())
        return;  // a note under the table
    releaseHeld();
    give(values, number);
}

void ServerTextParser::looseLine(QStringView text, QStringList fields, QChar separator, int number)
{
    const auto anyAddress = [](const QStringList& list) {
        return std::any_of(list.begin(), list.end(), isAddressLike);
    };
    if (!separator.isNull() && !anyAddress(fields)) {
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
    if (fields.isEmpty())
        return;
    if (separator.isNull()) {
        // "2027-01-31 12:00" was cut in two by the blank.
        for (qsizetype i = 0; i + 1 < fields.size(); ++i) {
            if (isTimeLike(fields[i + 1]) && ParseExpiry(fields[i])) {
                fields[i] += u' ' + fields[i + 1];
                fields.removeAt(i + 1);
            }
        }
    }
    const bool numbered = fields.size() > 1 && isListIndex(fields.front());
    if (numbered)
        fields.removeFirst();

    // "用户名:admin 密码:x" among the fields; a single "pass:word" is more likely a password.
    Values values;
    QStringList rest;
    const qsizetype labelled = std::count_if(fields.begin(), fields.end(),
                                             [](const QString& field) { return labelledField(field).has_value(); });
    for (const QString& field : fields) {
        const auto pair = labelled >= 2 ? labelledField(field) : std::nullopt;
        if (pair) {
            if (values[pair->first].isEmpty())
                values[pair->first] = pair->second;
        } else {
            rest.append(field);
        }
    }
    const auto address = std::find_if(rest.begin(), rest.end(), isAddressLike);
    QStringList before;
    QStringList after;
    if (address != rest.end()) {
        if (values[Field::Address].isEmpty())
            values[Field::Address] = *address;
        before = rest.mid(0, address - rest.begin());
        after = rest.mid(address - rest.begin() + 1);
    } else if (!values[Field::Address].isEmpty()) {
        after = rest;
    } else {
        for (const QString& field : rest) {
            if (looksLikeFailedAddress(field) && !ParseExpiry(field)) {
                // Named by its place, not quoted: with the fields out of order it may be a password.
                const qsizetype place = fields.indexOf(field) + (numbered ? 2 : 1);
                releaseHeld();
                giveError(number, QStringLiteral("第 %1 项不是有效的IP地址或域名").arg(place));
                return;
            }
        }
        if (values.HasServerField()) {
            releaseHeld();
            give(values, number);  // labelled fields without an address
        }
        return;  // nothing of a server
    }

    std::optional<int> embedded;
    const QString host = SplitHostPort(values[Field::Address], embedded);
    const bool addressHasPort = host.size() != values[Field::Address].size();
    if (values[Field::Port].isEmpty() && !addressHasPort && !after.isEmpty() && isPortLike(after.front()))
        values[Field::Port] = after.takeFirst();
    if (values[Field::Expiry].isEmpty()) {
        for (QStringList* list : {&after, &before}) {
            const auto date = std::find_if(list->begin(), list->end(),
                                           [](const QString& field) { return ParseExpiry(field).has_value(); });
            if (date != list->end()) {
                values[Field::Expiry] = *date;
                list->erase(date);
                break;
            }
        }
    }
    QStringList remark;
    if (!before.isEmpty()) {
        if (values[Field::Name].isEmpty())
            values[Field::Name] = before.takeFirst();
        remark += before;
    }
    if (values[Field::Account].isEmpty() && values[Field::Password].isEmpty() && after.size() == 1) {
        if (isCommonAccount(after.front()))
            values[Field::Account] = after.takeFirst();
        else
            values[Field::Password] = after.takeFirst();
    }
    if (values[Field::Account].isEmpty() && !after.isEmpty())
        values[Field::Account] = after.takeFirst();
    if (values[Field::Password].isEmpty() && !after.isEmpty())
        values[Field::Password] = after.takeFirst();
    remark += after;
    if (!remark.isEmpty()) {
        QString& value = values[Field::Remark];
        value = value.isEmpty() ? remark.join(u' ') : value + u' ' + remark.join(u' ');
    }

    releaseHeld();
    if (values[Field::Account].isEmpty() && values[Field::Password].isEmpty() && values[Field::Remark].isEmpty()) {
        held_ = std::move(values);  // an address alone: the labels below may complete it
        heldLine_ = number;
        return;
    }
    give(values, number);
}

void ServerTextParser::flushBlock()
{
    if (block_.Empty())
        return;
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
    // A block of names, remarks or dates alone is no server: passed over.
}

void ServerTextParser::releaseHeld()
{
    if (!held_)
        return;
    const Values values = std::move(*held_);
    held_.reset();
    give(values, heldLine_);
}

void ServerTextParser::give(const Values& values, int number)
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
    const QString& port = values[Field::Port];
    if (!port.isEmpty()) {
        server.Port = portNumber(port);
        // The reasons name the field and never quote it: a field out of place may hold a password.
        if (!server.Port)
            server.Error = QStringLiteral("端口不是数字");
    }
    const QString& expiry = values[Field::Expiry];
    if (!expiry.isEmpty()) {
        server.Expiry = ParseExpiry(expiry);
        if (!server.Expiry && server.Error.isEmpty())
            server.Error = QStringLiteral("无法识别到期时间");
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
