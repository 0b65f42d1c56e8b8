/*
 * Wraps the SQLite C API in two classes. Database owns one serialized connection, and Statement is
 * one prepared statement on it that binds values, steps through rows and reads columns. Every
 * engine call that can fail goes through guarded. guarded holds the connection's mutex while the
 * call runs and while the error text is read, and turns a failure into DatabaseError. PlainWords
 * maps that engine text to a message for the user. A connection must be opened before prepare,
 * execute or backupTo, because handle throws otherwise.
 */
#include "core/data/Database.h"

#include "core/Logging.h"

#include <sqlite3.h>

#include <atomic>
#include <utility>

DatabaseError::DatabaseError(const QString& message) : std::runtime_error(message.toStdString())
{}

namespace {
// Shared by every connection. It is read when a connection opens and by the retry loop of
// backupTo, and it is atomic so that tests can change it from any thread.
std::atomic<int> busyTimeoutMs{2000};

// Runs one call of the engine while holding the connection's own mutex, so that the error text read
// after a failure is this call's and not that of another thread using the same connection.
template <typename Call>
int guarded(sqlite3* db, Call&& call)
{
    sqlite3_mutex* mutex = sqlite3_db_mutex(db);
    sqlite3_mutex_enter(mutex);
    const int rc = call();
    // SQLITE_ROW and SQLITE_DONE are the normal results of a step, not failures.
    if (rc != SQLITE_OK && rc != SQLITE_ROW && rc != SQLITE_DONE) {
        const QString message = QString::fromUtf8(sqlite3_errmsg(db));
        // The mutex is released before the throw; otherwise the connection would stay locked for
        // good.
        sqlite3_mutex_leave(mutex);
        throw DatabaseError(message);
    }
    sqlite3_mutex_leave(mutex);
    return rc;
}
}  // namespace

QString PlainWords(const std::exception& failure)
{
    const QString engine = QString::fromUtf8(failure.what());
    // The checks look for words in the engine's English text, and the first match wins; for
    // example, "database is locked" gives the message about another program using the file.
    if (engine.contains(QLatin1StringView("locked")) || engine.contains(QLatin1StringView("busy")))
        return QStringLiteral("数据文件正被另一个程序使用，请稍后再试（%1）。").arg(engine);
    if (engine.contains(QLatin1StringView("readonly")) || engine.contains(QLatin1StringView("read-only")))
        return QStringLiteral("数据文件是只读的，无法写入（%1）。").arg(engine);
    if (engine.contains(QLatin1StringView("full")))
        return QStringLiteral("磁盘已满，无法写入数据文件（%1）。").arg(engine);
    if (engine.contains(QLatin1StringView("I/O")) || engine.contains(QLatin1StringView("unable to open")))
        return QStringLiteral("无法读写数据文件（%1）。").arg(engine);
    return engine;
}

Statement::Statement(sqlite3* db, const QString& sql) : db_(db)
{
    const QByteArray utf8 = sql.toUtf8();
    // Passing the byte count means no terminator is needed. Only the first statement of the text
    // is compiled, since the tail pointer is ignored.
    guarded(db_, [&] { return sqlite3_prepare_v2(db_, utf8.constData(), int(utf8.size()), &stmt_, nullptr); });
}

Statement::~Statement()
{
    // A moved-from Statement holds a null pointer here, which sqlite3_finalize accepts as a no-op.
    sqlite3_finalize(stmt_);
}

Statement::Statement(Statement&& other) noexcept
    : db_(other.db_), stmt_(std::exchange(other.stmt_, nullptr)), columns_(std::move(other.columns_))
{}

void Statement::bindValue(int index, const QString& value)
{
    const QByteArray utf8 = value.toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the bytes, because utf8 is destroyed when this method
    // returns.
    guarded(db_, [&] { return sqlite3_bind_text(stmt_, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT); });
}

void Statement::bindValue(int index, qint64 value)
{
    guarded(db_, [&] { return sqlite3_bind_int64(stmt_, index, value); });
}

void Statement::bindValue(int index, std::nullptr_t)
{
    guarded(db_, [&] { return sqlite3_bind_null(stmt_, index); });
}

bool Statement::next()
{
    // SQLITE_DONE gives false; any error throws instead of returning.
    return guarded(db_, [&] { return sqlite3_step(stmt_); }) == SQLITE_ROW;
}

void Statement::execute()
{
    while (next()) {
    }
}

int Statement::executeCounting()
{
    // Held across the run and the count, so that another thread's statement cannot come between.
    // The connection's mutex is recursive, so the calls inside may take it again.
    sqlite3_mutex* mutex = sqlite3_db_mutex(db_);
    sqlite3_mutex_enter(mutex);
    try {
        execute();
    } catch (...) {
        sqlite3_mutex_leave(mutex);
        throw;
    }
    const int changed = sqlite3_changes(db_);
    sqlite3_mutex_leave(mutex);
    return changed;
}

void Statement::reset()
{
    // The code this returns repeats the last step's error, so it is ignored. The bound values stay
    // in place for the next run.
    sqlite3_reset(stmt_);  // a failure of the last run was reported by that run
}

int Statement::column(const QString& name) const
{
    // The name map is built on the first lookup and then reused, assuming the result's columns do
    // not change for this statement.
    if (columns_.isEmpty()) {
        const int count = sqlite3_column_count(stmt_);
        // With columns "id" and "ID", index 1 is stored first and index 0 then overwrites it, so
        // the lookup gives 0.
        for (int i = count - 1; i >= 0; --i)  // the first of two equal names wins
            columns_.insert(QString::fromUtf8(sqlite3_column_name(stmt_, i)).toCaseFolded(), i);
    }
    return columns_.value(name.toCaseFolded(), -1);
}

int Statement::requireColumn(const QString& name) const
{
    const int index = column(name);
    if (index < 0)
        throw DatabaseError(QStringLiteral("no such column: %1").arg(name));
    return index;
}

QString Statement::text(int column) const
{
    // The text is fetched before the byte count, the order SQLite requires. A NULL value gives a
    // null pointer.
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    return data ? QString::fromUtf8(data, sqlite3_column_bytes(stmt_, column)) : QString();
}

QByteArrayView Statement::utf8(int column) const
{
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    return data ? QByteArrayView(data, sqlite3_column_bytes(stmt_, column)) : QByteArrayView();
}

qint64 Statement::integer(int column) const
{
    return sqlite3_column_int64(stmt_, column);
}

bool Statement::isNull(int column) const
{
    return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

Database::~Database()
{
    close();
}

void Database::open(const QString& path)
{
    openWith(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX);
}

void Database::openReadOnly(const QString& path)
{
    openWith(path, SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX);
}

void Database::openWith(const QString& path, int flags)
{
    // Any earlier connection is closed first, so a failed open leaves this object closed.
    close();
    const QByteArray utf8 = path.toUtf8();
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(utf8.constData(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // A handle returned with a failure still carries the message and must be closed. With no
        // handle at all, only the result code can be described.
        const QString message = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_close(db);
        throw DatabaseError(message);
    }
    sqlite3_busy_timeout(db, busyTimeoutMs.load());
    // db_ and path_ are set only after the open has succeeded.
    db_ = db;
    path_ = path;
}

int Database::BusyTimeoutMs()
{
    return busyTimeoutMs.load();
}

void Database::SetBusyTimeoutMs(int milliseconds)
{
    busyTimeoutMs = milliseconds;
}

void Database::useWriteAheadLog()
{
    Statement mode = prepare(QStringLiteral("PRAGMA journal_mode=WAL"));
    if (mode.next() && mode.text(0).compare(QStringLiteral("wal"), Qt::CaseInsensitive) != 0)
        qCWarning(lcDb) << "the data file stays in journal mode" << mode.text(0);
}

void Database::backupTo(const QString& path)
{
    sqlite3* source = handle();
    Database copy;
    // The copy has its own connection, which the backup fills. If anything throws, its destructor
    // closes it.
    copy.open(path);
    sqlite3* destination = copy.db_;
    sqlite3_backup* backup = sqlite3_backup_init(destination, "main", source, "main");
    if (!backup)
        throw DatabaseError(QString::fromUtf8(sqlite3_errmsg(destination)));
    // All pages in one step: one read transaction on the source, so the copy is one consistent state.
    // A source that is busy or locked is tried again for as long as a statement would wait.
    int rc = SQLITE_OK;
    // The loop retries every 50 ms. With the default 2000 ms it makes up to 41 steps with 40
    // sleeps in between.
    for (int waited = 0;; waited += 50) {
        rc = sqlite3_backup_step(backup, -1);
        if ((rc != SQLITE_BUSY && rc != SQLITE_LOCKED) || waited >= busyTimeoutMs.load())
            break;
        sqlite3_sleep(50);
    }
    // Finishing is always done, even after a failed step, so the backup object is released.
    const int finished = sqlite3_backup_finish(backup);
    if (rc != SQLITE_DONE || finished != SQLITE_OK) {
        // The step's error is reported in preference to the error from finishing.
        const QString engine = QString::fromUtf8(sqlite3_errstr(rc != SQLITE_DONE ? rc : finished));
        throw DatabaseError(QStringLiteral("the backup stopped: %1").arg(engine));
    }
    copy.close();
}

void Database::close()
{
    if (db_) {
        // sqlite3_close_v2 postpones the real close until the connection's statements are
        // finalized.
        sqlite3_close_v2(db_);
        db_ = nullptr;
    }
}

sqlite3* Database::handle() const
{
    if (!db_)
        throw DatabaseError(QStringLiteral("the database is not open"));
    return db_;
}

void Database::executeScript(const QString& sql)
{
    const QByteArray utf8 = sql.toUtf8();
    sqlite3* db = handle();
    // Unlike prepare, sqlite3_exec runs every statement in the text in turn.
    guarded(db, [&] { return sqlite3_exec(db, utf8.constData(), nullptr, nullptr, nullptr); });
}

Statement Database::prepare(const QString& sql)
{
    return Statement(handle(), sql);
}

void Database::rollbackQuietly() noexcept
{
    // Autocommit being off means a transaction is still open; the engine may already have rolled
    // it back by itself. A failure here is only logged, because this method must not throw.
    if (db_ && !sqlite3_get_autocommit(db_) && sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr) != SQLITE_OK)
        qCWarning(lcDb) << "rolling back failed:" << sqlite3_errmsg(db_);
}
