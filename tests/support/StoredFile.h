#pragma once
// A database file written before the program starts, the way an earlier run would have left it.
#include "core/data/ClientDataFile.h"

#include <QString>

using namespace Qt::StringLiterals;

inline constexpr qint64 Now = 1800000000;

// Writes the file before the program starts, the way an earlier run would have left it.
class StoredFile
{
public:
    explicit StoredFile(const QString& path, const QString& firstGroupId = u"100"_s)
    {
        data.Open(path);
        data.CreateTables(firstGroupId);
    }
    void group(const QString& id, const QString& name)
    {
        data.db().execute(u"INSERT INTO Grouping (ID, GroupName) VALUES (?, ?)"_s, id, name);
    }
    void server(const QString& id, const QString& group, int sortId, qint64 endDate = Now + 30 * 86400,
                const QString& port = u"3389"_s)
    {
        data.db().execute(
            u"INSERT INTO Servers (ID, HostName,IP,Port,Account,EndDate,Descr,PWD,Ping,GroupID,GroupName,SortID) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"_s,
            id, u"host"_s + id, u"127.0.3."_s + id, port, u"user"_s + id, QString::number(endDate), u"remark"_s + id,
            u"pwd"_s + id, QString(), u"gid"_s, group, sortId);
    }
    // Records every later write to Grouping and Global in a table of its own.
    void watchWrites()
    {
        data.db().executeScript(
            u"create table WriteLog(what);"
            "create trigger g_ins after insert on Grouping begin insert into WriteLog values('grouping insert'); end;"
            "create trigger s_upd after update on Global begin insert into WriteLog values('global update'); end;"
            "create trigger s_ins after insert on Global begin insert into WriteLog values('global insert'); end;"_s);
    }
    ClientData data;
};
