/*
 * Wraps libpq for the team store: opening a connection and sorting its failure into a PgError
 * kind, sending statements with bound parameters, reading text-format results, running
 * transactions and receiving notifications. PgValue holds each parameter as bytes with its null
 * and format flags, exec lays those out in the three arrays PQexecParams takes, and a successful
 * result is owned by a PgResult that clears it when the last copy goes. Each failed statement
 * passes through fail, which reads the SQLSTATE and throws; the listening side calls socket, then
 * consumeInput, then takeNotifications.
 */
#include "core/team/PgConnection.h"

#include <libpq-fe.h>

namespace {

// Keeps only the first line of a libpq message: "FATAL:  x\nDETAIL:  y" gives "FATAL:  x".
QString firstLine(const QString& text)
{
    const QString trimmed = text.trimmed();
    const qsizetype end = trimmed.indexOf(u'\n');
    return end < 0 ? trimmed : trimmed.left(end).trimmed();
}

// Case-insensitive substring test against the English wording of libpq and server messages; any
// one word matching is enough.
bool mentions(const QString& text, std::initializer_list<const char*> words)
{
    for (const char* word : words) {
        if (text.contains(QLatin1StringView(word), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

}  // namespace

PgError::PgError(Kind kind, const QString& message, const QString& sqlState, const QString& detail)
    : std::runtime_error(message.toStdString()), kind_(kind), sqlState_(sqlState), detail_(detail)
{}

PgValue PgValue::Bytes(const QByteArray& bytes)
{
    PgValue value;
    value.Data = bytes;
    value.Null = false;
    // Binary makes exec pass format 1, so the bytes go as they are with their length, never as
    // text.
    value.Binary = true;
    return value;
}

PgValue PgValue::TextArray(const QStringList& items)
{
    // Builds a PostgreSQL array literal in text form, each item quoted with backslashes and double
    // quotes escaped: [a"b, c] becomes {"a\"b","c"}, and an empty list becomes {}.
    QByteArray literal = "{";
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (i > 0)
            literal += ',';
        QByteArray item = items[i].toUtf8();
        item.replace('\\', "\\\\").replace('"', "\\\"");
        literal += '"' + item + '"';
    }
    literal += '}';
    PgValue value;
    value.Data = literal;
    value.Null = false;
    return value;
}

PgResult::PgResult(pg_result* result) : result_(result, PQclear)
{}

int PgResult::rows() const
{
    return PQntuples(result_.get());
}

bool PgResult::isNull(int row, int column) const
{
    return PQgetisnull(result_.get(), row, column) == 1;
}

QString PgResult::text(int row, int column) const
{
    return QString::fromUtf8(PQgetvalue(result_.get(), row, column), PQgetlength(result_.get(), row, column));
}

qint64 PgResult::number(int row, int column) const
{
    // The text form of an integer column parsed as a number; a NULL, whose value is an empty text,
    // gives 0.
    return QByteArray(PQgetvalue(result_.get(), row, column)).toLongLong();
}

bool PgResult::boolean(int row, int column) const
{
    // Text-format booleans come as "t" or "f".
    return PQgetvalue(result_.get(), row, column)[0] == 't';
}

QByteArray PgResult::bytes(int row, int column) const
{
    // bytea in the text form of results: "\x" and hexadecimal digits.
    const QByteArray text(PQgetvalue(result_.get(), row, column), PQgetlength(result_.get(), row, column));
    // A value not in hex form gives empty bytes.
    return text.startsWith("\\x") ? QByteArray::fromHex(text.mid(2)) : QByteArray();
}

int PgResult::affected() const
{
    // PQcmdTuples gives the count as text, empty for commands that report none, which becomes 0.
    return QByteArray(PQcmdTuples(result_.get())).toInt();
}

PgConnection::PgConnection() = default;

PgConnection::~PgConnection()
{
    close();
}

void PgConnection::open(const QString& connection)
{
    // Any earlier connection is closed first, so one object holds at most one.
    close();
    conn_ = PQconnectdb(connection.toUtf8().constData());
    // PQconnectdb returns null only when it cannot allocate; any other failure comes back as a
    // connection with a bad status.
    if (!conn_)
        throw PgError(PgError::Host, QStringLiteral("无法连接团队数据库：内存不足。"));
    if (PQstatus(conn_) == CONNECTION_OK) {
        PQsetClientEncoding(conn_, "UTF8");
        // Every statement names its schema; nothing a role's search path holds is used by chance.
        PQclear(PQexec(conn_, "SET search_path = pg_catalog, pg_temp"));
        return;
    }
    // The message and the server's place are read before close, because both need the connection
    // object.
    const QString detail = firstLine(QString::fromUtf8(PQerrorMessage(conn_)));
    const QString place = where();
    close();
    // The messages are sorted by their English wording in this order: a missing database first,
    // since a missing role also says "does not exist", then login, permission and TLS, and
    // anything else as Host.
    if (mentions(detail, {"database \""}) && mentions(detail, {"does not exist"}))
        throw PgError(PgError::NoDatabase, QStringLiteral("团队数据库 %1 不存在（%2）").arg(place, detail), {}, detail);
    if (mentions(detail, {"authentication failed", "no pg_hba.conf entry", "no password supplied", "role \""}))
        throw PgError(PgError::Login,
                      QStringLiteral("团队数据库 %1 拒绝了登录：用户名或密码不对，或者不允许这个用户从这里连接（%2）")
                          .arg(place, detail),
                      {}, detail);
    if (mentions(detail, {"permission denied for database"}))
        throw PgError(PgError::Permission,
                      QStringLiteral("团队数据库 %1 不允许这个用户连接：没有连接这个数据库的权限，请管理员授权（%2）")
                          .arg(place, detail),
                      {}, detail);
    if (mentions(detail, {"ssl", "certificate", "tls"}))
        throw PgError(PgError::Tls,
                      QStringLiteral("与团队数据库 %1 的加密连接（TLS）没有建立：服务器证书无法验证，或服务器不支持"
                                     "加密（%2）")
                          .arg(place, detail),
                      {}, detail);
    throw PgError(PgError::Host,
                  QStringLiteral("连接不上团队数据库服务器 %1：主机名、地址或端口不对，或服务器没有运行（%2）")
                      .arg(place, detail),
                  {}, detail);
}

void PgConnection::close()
{
    if (conn_)
        PQfinish(conn_);
    conn_ = nullptr;
}

bool PgConnection::isOpen() const
{
    return conn_ && PQstatus(conn_) == CONNECTION_OK;
}

bool PgConnection::broken() const
{
    return !conn_ || PQstatus(conn_) == CONNECTION_BAD;
}

void PgConnection::fail(pg_result* result, const char*)
{
    // SQLSTATE and primary message come from the result when there is one; otherwise the
    // connection's own last message is used.
    const QString state = result ? QString::fromUtf8(PQresultErrorField(result, PG_DIAG_SQLSTATE)) : QString();
    const QString primary = result && PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY)
                                ? QString::fromUtf8(PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY))
                                : firstLine(QString::fromUtf8(PQerrorMessage(conn_)));
    if (result)
        PQclear(result);
    // Class 08 is connection exceptions and 57P01 to 57P03 are server shutdown or start-up states;
    // these, and a broken status whatever the code, all count as a lost connection.
    if (broken() || state.startsWith(u"08") || state == u"57P01" || state == u"57P02" || state == u"57P03")
        throw PgError(PgError::Lost, QStringLiteral("与团队数据库的连接中断了（%1）").arg(primary), state, primary);
    // 42501 is insufficient privilege.
    if (state == u"42501")
        throw PgError(PgError::Permission, QStringLiteral("团队数据库拒绝了这个操作：没有权限（%1）").arg(primary),
                      state, primary);
    // Class 28 is invalid authorization.
    if (state.startsWith(u"28"))
        throw PgError(PgError::Login, QStringLiteral("团队数据库拒绝了这个用户（%1）").arg(primary), state, primary);
    throw PgError(PgError::Statement, QStringLiteral("团队数据库没有执行这个操作（%1）").arg(primary), state, primary);
}

PgResult PgConnection::exec(const char* sql, const QList<PgValue>& values)
{
    if (!conn_)
        throw PgError(PgError::Lost, QStringLiteral("没有连接团队数据库。"));
    QList<const char*> data;
    QList<int> lengths;
    QList<int> formats;
    for (const PgValue& value : values) {
        // A NULL is a null pointer; for text parameters libpq ignores the length and reads up to
        // the terminating zero that QByteArray's data keeps.
        data.append(value.Null ? nullptr : value.Data.constData());
        lengths.append(int(value.Data.size()));
        formats.append(value.Binary ? 1 : 0);
    }
    // No parameter types are given, so the server infers each from the statement; the final 0 asks
    // for text-format results, which PgResult's readers expect.
    pg_result* result = PQexecParams(conn_, sql, int(values.size()), nullptr, data.constData(), lengths.constData(),
                                     formats.constData(), 0);
    const ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
    // fail never returns, so only a successful result reaches PgResult and is cleared by it.
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        fail(result, sql);
    return PgResult(result);
}

void PgConnection::execScript(const QByteArray& statements)
{
    if (!conn_)
        throw PgError(PgError::Lost, QStringLiteral("没有连接团队数据库。"));
    // PQexec can run several statements separated by semicolons; an error stops the rest, and only
    // the last result comes back to be checked.
    pg_result* result = PQexec(conn_, statements.constData());
    const ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        fail(result, statements.constData());
    PQclear(result);
}

bool PgConnection::inTransaction() const
{
    return conn_ && PQtransactionStatus(conn_) != PQTRANS_IDLE;
}

void PgConnection::transaction(const std::function<void()>& work)
{
    // BEGIN stays outside the try: if it fails, no transaction was opened and there is nothing to
    // roll back.
    exec("BEGIN");
    try {
        work();
        exec("COMMIT");
    } catch (...) {
        // ROLLBACK is sent only on a live connection still inside a transaction; a failed COMMIT
        // has already ended it, and the rollback's result is cleared unread so the first exception
        // is the one rethrown.
        if (conn_ && !broken() && PQtransactionStatus(conn_) != PQTRANS_IDLE)
            PQclear(PQexec(conn_, "ROLLBACK"));
        throw;
    }
}

int PgConnection::socket() const
{
    // -1 says there is no socket to watch.
    return conn_ ? PQsocket(conn_) : -1;
}

bool PgConnection::consumeInput()
{
    // False with no connection, when reading fails, or when the read left the connection broken.
    return conn_ && PQconsumeInput(conn_) == 1 && !broken();
}

QList<PgNotification> PgConnection::takeNotifications()
{
    QList<PgNotification> notifications;
    if (!conn_)
        return notifications;
    // PQnotifies hands out only what consumeInput has already read; each is freed once its payload
    // and sender are copied, and the sender can be compared with backendPid to pick out this
    // connection's own notifications.
    while (PGnotify* notify = PQnotifies(conn_)) {
        notifications.append({QString::fromUtf8(notify->extra), notify->be_pid});
        PQfreemem(notify);
    }
    return notifications;
}

int PgConnection::backendPid() const
{
    return conn_ ? PQbackendPID(conn_) : 0;
}

QString PgConnection::serverVersion() const
{
    if (!conn_)
        return {};
    const int version = PQserverVersion(conn_);
    // PQserverVersion packs major times 10000 plus minor, so 150004 gives "15.4".
    return QStringLiteral("%1.%2").arg(version / 10000).arg(version % 10000);
}

QString PgConnection::user() const
{
    return conn_ ? QString::fromUtf8(PQuser(conn_)) : QString();
}

QString PgConnection::where() const
{
    if (!conn_)
        return {};
    QString host = QString::fromUtf8(PQhost(conn_));
    // An IPv6 host gets brackets so its colons stay apart from the port, as in [::1]:5432/db; a
    // socket directory, which starts with '/', is left as it is.
    if (host.contains(u':') && !host.startsWith(u'/'))
        host = u'[' + host + u']';
    return QStringLiteral("%1:%2/%3").arg(host, QString::fromUtf8(PQport(conn_)), QString::fromUtf8(PQdb(conn_)));
}

QString PgConnection::database() const
{
    return conn_ ? QString::fromUtf8(PQdb(conn_)) : QString();
}

bool PgConnection::usesTls() const
{
    // True only while TLS is in use on an open connection.
    return conn_ && PQsslInUse(conn_) == 1;
}
