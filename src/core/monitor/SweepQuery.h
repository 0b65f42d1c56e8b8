#pragma once
#include <QString>

#include <memory>

class Database;
class Statement;

// The servers of a group in the order of the server grid (SortID), read one at a time on the shared
// connection: address and port text of each.
class TSweepQuery
{
public:
    TSweepQuery(Database& db, const QString& groupName);
    ~TSweepQuery();
    // The next server; false after the last. Throws DatabaseError when reading fails.
    bool Next(QString& ip, QString& port);

private:
    std::unique_ptr<Statement> query_;
    int ip_ = -1;
    int port_ = -1;
};
