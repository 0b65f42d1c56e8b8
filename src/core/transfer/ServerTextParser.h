#pragma once
#include "core/transfer/ImportedServer.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <array>
#include <functional>
#include <optional>
#include <vector>

// Reads the text a provider delivers servers in, line by line as it arrives, and gives out one
// ImportedServer per server it finds:
//   - lines of fields separated by tabs, commas, semicolons, "|", runs of blanks or runs of two or
//     more "-" ("1.2.3.4:3389----administrator----Pa55"); the field order comes from a header row
//     when there is one ("IP地址,端口,账号,密码", "Host;Port;User;Password"), else from what the
//     fields look like: the address, a port number right after it, a date, then account, password
//     and remark; a field before the address is the host name;
//   - blocks of "label：value" lines ("IP地址：…", "端口：…", "用户名：…", "密码：…", "到期时间：…"),
//     one block per server, ended by a blank line, another kind of line or a label met twice;
//     several "label：value" pairs may also share one line;
//   - dates as 2027-01-31, 2027/1/31 or 2027年1月31日, with or without a time.
// Lines that carry nothing of a server (greetings, notes, dashes, comments) are passed over. A line
// or block with server fields but no address, a port that is not a number, a date that is none and
// a line longer than 64 KiB give an ImportedServer with Error set and the line it began on.
// Comma-, semicolon- and tab-separated lines follow the CSV rules for double quotes; under a header
// row a quoted field may run over several lines, as spreadsheet programs write remarks.
class ServerTextParser
{
public:
    using Sink = std::function<void(ImportedServer&&)>;

    enum class Field
    {
        None,
        Address,
        Port,
        Account,
        Password,
        Expiry,
        Name,
        Remark,
        Group,
        Count
    };

    explicit ServerTextParser(Sink sink, QString source = {});
    // One line without its break, numbered from 1; overlong: it was longer than the limit and is gone.
    void AddLine(QStringView line, int number, bool overlong = false);
    // The end of the text: what is still held (a block, a quoted field) is given out.
    void Finish();

    // The field a column name or label stands for, in Chinese or English, without regard to blanks
    // and letter case ("IP地址", "登录密码", "User Name"); None for any other text.
    static Field FieldOfName(QStringView name);
    // A date as delivery notices write it ("2027-01-31", "2027/1/31 8:00", "2027年1月31日 08:00:00"),
    // in local time; a date without a time means noon, so that it reads as the same day in every
    // time zone within twelve hours of this one.
    static std::optional<qint64> ParseExpiry(QStringView text);

private:
    struct Values
    {
        std::array<QString, size_t(Field::Count)> Of;
        QString& operator[](Field field) { return Of[size_t(field)]; }
        const QString& operator[](Field field) const { return Of[size_t(field)]; }
        bool HasServerField() const;
        bool Empty() const;
    };
    struct Header
    {
        QChar Separator;  // null: runs of blanks; '-': runs of dashes
        QList<Field> Columns;
    };
    struct HeldLine
    {
        QString Text;
        int Number;
    };

    void feed(QStringView line, int number);
    void processLine(QStringView line, int number);
    bool labelLine(QStringView text, int number);
    void tableLine(QStringView text, int number);
    bool headerLine(const QStringList& fields, QChar separator);
    void mappedLine(const QStringList& fields, int number);
    void looseLine(QStringView text, QStringList fields, QChar separator, int number);
    void flushBlock();
    void releaseHeld();
    void give(const Values& values, int number);
    void giveError(int number, const QString& reason);
    void failQuotedRecord();

    Sink sink_;
    QString source_;
    std::optional<Header> header_;
    Values block_;
    int blockLine_ = 0;
    // A line that gave an address alone: the block of labels right after it may complete it.
    std::optional<Values> held_;
    int heldLine_ = 0;
    // A record under a header whose quoted field has not closed yet, and the lines it took.
    std::vector<HeldLine> quoted_;
    qsizetype quotedLength_ = 0;
};
