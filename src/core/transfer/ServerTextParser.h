#pragma once
#include "core/transfer/ImportedServer.h"

#include <QHash>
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
//   - dates as 2027-01-31, 2027/1/31, 2027年1月31日, 20270131, 31/01/2027 or 01/31/2027 (when a part
//     over 12 tells day from month), with or without a time.
// A line whose address is a name without dots ("hk-web-02:3389----administrator----Pa55") is a
// server when the rest of it is: a port after the name, or an account and a password. The fields of
// a line are cut at the longest run of dashes it holds, so shorter runs stay inside a field
// ("P@ss--w0rd" between "----"); a line with more fields than the line before it keeps the extra
// ones with its password.
// Lines that carry nothing of a server (greetings, notes, dashes, comments) are passed over and,
// unless blank, told to the PassedOverSink. A line or block with server fields but no address, a
// port that is not a number, a date that is none or is ambiguous (03/04/2027) and a line longer
// than 64 KiB give an ImportedServer with Error set and the line it began on.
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

    explicit ServerTextParser(Sink sink, QString source = {}, PassedOverSink passed = {});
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
    // What a text is as an expiry: none at all, or a date (with or without a time) that is readable,
    // that could be either of two days, or that is no day (2027-13-01). seconds gets a readable one.
    enum class DateCheck
    {
        NotADate,
        Valid,
        Ambiguous,
        Impossible,
    };
    static DateCheck CheckExpiry(QStringView text, qint64* seconds = nullptr);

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
    bool mappedLine(const QStringList& fields, int number);  // false: no server field, a note
    void looseLine(QStringView text, QStringList fields, QChar separator, int number);
    void passOver(int number, QStringView text);
    void flushBlock();
    void releaseHeld();
    void give(const Values& values, int number, const QString& split = {});
    void giveError(int number, const QString& reason);
    void failQuotedRecord();

    Sink sink_;
    QString source_;
    std::optional<Header> header_;
    PassedOverSink passed_;
    Values block_;
    int blockLine_ = 0;
    std::vector<HeldLine> blockLines_;  // the lines of the block, passed over when it is no server
    // A line that gave an address alone: the block of labels right after it may complete it.
    std::optional<Values> held_;
    int heldLine_ = 0;
    QString heldSplit_;
    // How many fields the last server line had, by its separator: a line with more keeps the extra
    // ones with its password.
    QHash<QChar, qsizetype> partsOfLastLine_;
    // A record under a header whose quoted field has not closed yet, and the lines it took.
    std::vector<HeldLine> quoted_;
    qsizetype quotedLength_ = 0;
};
