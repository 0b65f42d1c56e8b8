#pragma once
#include <QByteArray>
#include <QList>
#include <QString>

// One server as an export writes it. Password is the plain password, or empty when passwords are
// left out; EndDate is the stored expiry (seconds since 1970 UTC as text).
struct ExportedServer
{
    QString Group, HostName, IP, Port, Account, Password, EndDate, Remark;
};

// The header row of an export, and the column names an import knows them by.
inline constexpr char16_t ExportHeader[] = u"分组,主机名称,IP地址,端口,登录账号,登录密码,到期时间,备注";

// True for a field a spreadsheet would take for a formula: one that begins with = + - or @, after
// any apostrophes (a spreadsheet drops the first apostrophe of a cell). An export writes such a
// field after one more apostrophe; an import takes one off exactly where this holds for the rest.
bool NeedsFormulaGuard(QStringView field);

// A CSV file as spreadsheet programs read it: UTF-8 with a byte-order mark, CR LF, the header row,
// one server per row, the expiry as local "yyyy-MM-dd HH:mm:ss". Fields with a comma, a quote, a
// line break or blanks at either end are quoted; a field that a spreadsheet would take for a
// formula (beginning with = + - @) gets an apostrophe before it, which an import takes off again.
QByteArray ServersCsv(const QList<ExportedServer>& servers);
