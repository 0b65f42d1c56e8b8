/*
 * Reads a group's servers ordered by SortID through one prepared statement: the constructor binds
 * the group name and finds the IP and Port columns, then each Next steps one row.
 */
#include "core/monitor/SweepQuery.h"

#include "core/data/Database.h"

TSweepQuery::TSweepQuery(Database& db, const QString& groupName)
    : query_(std::make_unique<Statement>(
          db.prepare(QStringLiteral("SELECT * FROM Servers Where GroupName=? ORDER BY SortID asc"))))
{
    query_->bindAll(groupName);
    ip_ = query_->requireColumn(QStringLiteral("IP"));
    port_ = query_->requireColumn(QStringLiteral("Port"));
}

TSweepQuery::~TSweepQuery() = default;

bool TSweepQuery::Next(QString& ip, QString& port)
{
    if (!query_->next())
        return false;
    ip = query_->text(ip_);
    port = query_->text(port_);
    return true;
}
