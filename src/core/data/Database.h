#pragma once
#include <QHash>
#include <QString>
#include <cstddef>
#include <stdexcept>

struct sqlite3;
struct sqlite3_stmt;

// A failure of the database or of the file under it. The message is the engine's own text.
class DatabaseError : public std::runtime_error
{
public:
    explicit DatabaseError(const QString& message);
    QString message() const { return QString::fromUtf8(what()); }
};

// A failure of the file in the user's words, for messages: the engine's text for anything else.
QString PlainWords(const std::exception& failure);

// One prepared statement. Values are always bound, never pasted into the SQL text.
class Statement
{
public:
    Statement(sqlite3* db, const QString& sql);
    ~Statement();
    Statement(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    Statement& operator=(Statement&&) = delete;

    // Binds parameters 1..n in order: QString as text, integral types as integers.
    template <typename... Args>
    Statement& bindAll(const Args&... args)
    {
        int index = 1;
        (bindValue(index++, args), ...);
        return *this;
    }
    void bindValue(int index, const QString& value);
    void bindValue(int index, const char16_t* value) { bindValue(index, QString::fromUtf16(value)); }
    void bindValue(int index, qint64 value);
    void bindValue(int index, int value) { bindValue(index, qint64(value)); }
    void bindValue(int index, std::nullptr_t);  // NULL

    bool next();     // true while a row is available
    void execute();  // runs to the end, ignoring rows
    // Runs to the end and returns how many rows the statement inserted, changed or deleted.
    int executeCounting();
    // Makes the statement ready to run again with new values.
    void reset();

    // Columns are found by name without regard to letter case; -1 when the result has no such column.
    int column(const QString& name) const;
    int requireColumn(const QString& name) const;  // throws DatabaseError when there is no such column
    QString text(int column) const;                // NULL reads as the empty text
    // The column's UTF-8 bytes as SQLite holds them, valid until the next step; NULL reads as empty.
    QByteArrayView utf8(int column) const;
    qint64 integer(int column) const;  // NULL reads as 0
    bool isNull(int column) const;
    QString text(const QString& name) const { return text(requireColumn(name)); }
    qint64 integer(const QString& name) const { return integer(requireColumn(name)); }

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
    mutable QHash<QString, int> columns_;
};

// One connection for the whole run, opened in serialized mode so that worker threads may use it too.
class Database
{
public:
    Database() = default;
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Opens (creating when missing) with a busy timeout: a statement that meets the file locked by
    // another connection waits up to BusyTimeoutMs() before it fails.
    void open(const QString& path);
    // Opens an existing file for reading only: nothing is ever written to it through this connection.
    void openReadOnly(const QString& path);
    void close();
    // Copies the whole database, as one consistent snapshot, into the file at path (new or empty),
    // with SQLite's online backup: other connections may go on writing meanwhile, and what the
    // write-ahead log holds is in the copy. Throws DatabaseError.
    void backupTo(const QString& path);
    static int BusyTimeoutMs();
    static void SetBusyTimeoutMs(int milliseconds);  // for new connections; tests shorten it
    // Keeps the file in write-ahead-log mode: readers never wait for a writer, nor a writer for them.
    void useWriteAheadLog();
    bool isOpen() const { return db_ != nullptr; }
    QString path() const { return path_; }

    // Runs several statements separated by semicolons; only for fixed text without outside values.
    void executeScript(const QString& sql);
    Statement prepare(const QString& sql);

    template <typename... Args>
    void execute(const QString& sql, const Args&... args)
    {
        prepare(sql).bindAll(args...).execute();
    }

    // Runs fn inside one transaction: committed when it returns, rolled back when it or the commit
    // throws. The transaction belongs to the connection, so statements that other threads run on it
    // meanwhile take part in it too; keep transactions short and on the main thread.
    template <typename Fn>
    void transaction(Fn&& fn)
    {
        executeScript(QStringLiteral("BEGIN IMMEDIATE"));
        try {
            fn();
            executeScript(QStringLiteral("COMMIT"));
        } catch (...) {
            rollbackQuietly();
            throw;
        }
    }

private:
    void openWith(const QString& path, int flags);
    sqlite3* handle() const;
    void rollbackQuietly() noexcept;

    sqlite3* db_ = nullptr;
    QString path_;
};
