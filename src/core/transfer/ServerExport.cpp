/*
 * Writes servers as CSV text for spreadsheet programs. Each field passes through appendField,
 * which puts an apostrophe before text a spreadsheet would read as a formula and quotes it where
 * needed. The stored expiry is turned from seconds into local time. The whole text is encoded as
 * UTF-8, and the working copy is blanked before it is released.
 */
#include "core/transfer/ServerExport.h"

#include "core/text/TextRoutines.h"

#include <QDateTime>

// Leading apostrophes are skipped before the first real character is tested. For example, "''=A1"
// stops at index 2 on '=' and is guarded, while "'''" and the empty field run out of characters
// and are not.
bool NeedsFormulaGuard(QStringView field)
{
    qsizetype i = 0;
    while (i < field.size() && field[i] == u'\'')
        ++i;
    return i < field.size() && QStringView(u"=+-@").contains(field[i]);
}

namespace {
void appendField(QString& line, const QString& value)
{
    // The apostrophe goes on before the quoting test, so "-5" is written as '-5.
    QString field = NeedsFormulaGuard(value) ? u'\'' + value : value;
    // A field beginning or ending with a blank or U+FEFF is quoted, so " a" is written as " a"
    // inside quotes.
    const auto blank = [](QChar c) { return c.isSpace() || c == QChar(0xFEFF); };
    const bool quote = field.contains(u',') || field.contains(u'"') || field.contains(u'\n') || field.contains(u'\r') ||
                       (!field.isEmpty() && (blank(field.front()) || blank(field.back())));
    if (quote) {
        // Inner quotes are doubled: a"b becomes "a""b".
        field.replace(u'"', QStringLiteral("\"\""));
        line += u'"' + field + u'"';
    } else {
        line += field;
    }
}

QString expiryText(const QString& stored)
{
    // Text that is no whole number of seconds is written as it was stored, not dropped.
    const std::optional<qint64> seconds = ParseInt64(stored);
    if (!seconds)
        return stored;
    return QDateTime::fromSecsSinceEpoch(*seconds).toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}
}  // namespace

QByteArray ServersCsv(const QList<ExportedServer>& servers)
{
    QString text;
    text.reserve(64 + servers.size() * 96);
    text += QChar(0xFEFF);
    text += QString::fromUtf16(ExportHeader) + QStringLiteral("\r\n");
    for (const ExportedServer& server : servers) {
        const QString fields[] = {server.Group,
                                  server.HostName,
                                  server.IP,
                                  server.Port,
                                  server.Account,
                                  server.Password,
                                  expiryText(server.EndDate),
                                  server.Remark};
        // Commas go between fields only, so each row has exactly seven, with none trailing.
        for (size_t i = 0; i < std::size(fields); ++i) {
            if (i > 0)
                text += u',';
            appendField(text, fields[i]);
        }
        text += QStringLiteral("\r\n");
    }
    QByteArray bytes = text.toUtf8();
    // The text may hold passwords: overwritten before it is released.
    std::fill(text.begin(), text.end(), QChar(u' '));
    return bytes;
}
