#pragma once
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// A throwaway PostgreSQL cluster for one test program: initdb and pg_ctl in a temporary folder, run
// as an unprivileged user (the "postgres" user of the package when the test runs as root, which
// initdb requires), listening on a Unix socket in that folder and on a free port of 127.0.0.1 with
// TLS under a certificate authority of its own (made with the openssl tool). Local connections are
// trusted; TCP ones need TLS and a password. Stopped and removed when it goes.
class PgCluster
{
public:
    PgCluster();
    ~PgCluster();
    PgCluster(const PgCluster&) = delete;
    PgCluster& operator=(const PgCluster&) = delete;

    // Makes and starts the cluster; false with the reason in error() when it cannot.
    bool start();
    bool stop();
    bool restart();
    const QString& error() const { return error_; }

    // The superuser of the cluster.
    static QString superuser() { return QStringLiteral("cluster_admin"); }
    QString socketFolder() const;
    int port() const { return port_; }
    // The certificate of the cluster's authority, and that of another one that signed nothing here.
    QString caCertificate() const;
    QString otherCaCertificate() const;

    // A connection text for a role over the Unix socket.
    QString local(const QString& role, const QString& database) const;
    // The same over TCP to 127.0.0.1 ("localhost" in the text, as the certificate names it).
    QString tcp(const QString& role, const QString& database, const QString& extra = {}) const;

    // psql as `role` over the socket: the rows of the last statement, unaligned, or the error text.
    // ok tells which.
    QString psql(const QString& role, const QString& database, const QString& sql, bool* ok = nullptr) const;
    // As the superuser; a failure ends the test program.
    QString admin(const QString& sql, const QString& database = QStringLiteral("postgres")) const;
    // pg_dump of a database, as the superuser.
    QByteArray dump(const QString& database) const;

private:
    QString program(const QString& name) const;
    // Runs a server program as the cluster's owner.
    bool runAsOwner(const QString& name, const QStringList& arguments, QString* output = nullptr) const;
    bool makeCertificates();

    std::unique_ptr<QTemporaryDir> dir_;
    QString binDir_;
    QString owner_;  // "postgres" when run as root, else empty (this user)
    int port_ = 0;
    bool running_ = false;
    QString error_;
};
