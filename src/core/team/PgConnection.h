#pragma once
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

struct pg_conn;
struct pg_result;

// What failed on the team database, sorted the way the user can act on it.
class PgError : public std::runtime_error
{
public:
    enum Kind
    {
        Host,        // the server cannot be reached (name, address, port, socket, time-out)
        Login,       // the server refused this user (password, pg_hba.conf, no such role)
        Tls,         // TLS was asked for and failed (no TLS, a certificate that is not trusted)
        NoDatabase,  // the database does not exist
        Permission,  // the database refused this role a connection or a statement (privileges, row-level security)
        Lost,        // the connection broke off
        Statement,   // any other refusal of a statement (its SQLSTATE says which)
    };
    PgError(Kind kind, const QString& message, const QString& sqlState = {}, const QString& detail = {});
    Kind kind() const { return kind_; }
    // Five characters, e.g. "23505"; empty for a failure of the connection.
    const QString& sqlState() const { return sqlState_; }
    // The server's or libpq's own words (never a password).
    const QString& detail() const { return detail_; }
    QString message() const { return QString::fromUtf8(what()); }

private:
    Kind kind_;
    QString sqlState_;
    QString detail_;
};

// One value handed to a statement: text, a number, bytes (bytea) or NULL; always bound, never
// written into the statement.
struct PgValue
{
    PgValue() = default;  // NULL
    PgValue(const QString& text) : Data(text.toUtf8()), Null(false) {}
    PgValue(const char* text) : Data(text), Null(false) {}
    PgValue(qint64 number) : Data(QByteArray::number(number)), Null(false) {}
    PgValue(int number) : Data(QByteArray::number(number)), Null(false) {}
    static PgValue Bytes(const QByteArray& bytes);
    static PgValue TextArray(const QStringList& items);

    QByteArray Data;
    bool Null = true;
    bool Binary = false;
};

class PgResult
{
public:
    explicit PgResult(pg_result* result);
    int rows() const;
    bool isNull(int row, int column) const;
    QString text(int row, int column) const;
    qint64 number(int row, int column) const;
    bool boolean(int row, int column) const;
    QByteArray bytes(int row, int column) const;  // a bytea column
    int affected() const;                         // rows of an INSERT, UPDATE or DELETE

private:
    std::shared_ptr<pg_result> result_;
};

// A notification of the team database: its channel's text, and the server process that sent it.
struct PgNotification
{
    QString Payload;
    int SenderPid = 0;
};

// One libpq connection, used from one thread. Statements are sent with bound values; a failure
// throws PgError with the kind of failure in plain words.
class PgConnection
{
public:
    PgConnection();
    ~PgConnection();
    PgConnection(const PgConnection&) = delete;
    PgConnection& operator=(const PgConnection&) = delete;

    // Connects with a connection text as TeamSettings::EffectiveConnection gives it. Throws PgError
    // (Host, Login, Tls, NoDatabase) with the server named in the message.
    void open(const QString& connection);
    void close();
    bool isOpen() const;
    // The connection broke off (the server restarted, the network went): statements fail until a new
    // open.
    bool broken() const;

    PgResult exec(const char* sql, const QList<PgValue>& values = {});
    // Several statements without values (the schema's steps).
    void execScript(const QByteArray& statements);
    // Runs the work between BEGIN and COMMIT; a throw rolls back (unless the connection is gone) and
    // goes on.
    void transaction(const std::function<void()>& work);
    bool inTransaction() const;

    // For the listening side: the socket to watch, reading what arrived, and the notifications.
    int socket() const;
    bool consumeInput();
    QList<PgNotification> takeNotifications();
    int backendPid() const;

    // "服务器 15.4", the role, and where the server is ("host:port/database") for messages.
    QString serverVersion() const;
    QString user() const;
    QString where() const;
    // The database's name alone, for the window's title.
    QString database() const;
    bool usesTls() const;

private:
    [[noreturn]] void fail(pg_result* result, const char* sql);
    pg_conn* conn_ = nullptr;
};
