/*
 * Runs a throwaway PostgreSQL cluster for tests. start finds the installed server programs, makes
 * a temporary folder with test certificates, runs initdb, writes settings and starts the server on
 * a free port; error_ holds the reason when a step fails. local and tcp build connection strings,
 * while psql, admin and dump work over the Unix socket, where the superuser needs no password.
 * When the process runs as root, every server program runs as the user postgres through runuser.
 * stop and restart stop the server at once; the destructor stops it too.
 */
#include "support/PgCluster.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Every PG* variable is removed so that the caller's own libpq settings cannot point the tools
// elsewhere, and LC_ALL fixes the locale. True only on a normal exit with code 0; output receives
// the merged output, or a short reason when the program could not start or did not end.
bool runProgram(const QString& program, const QStringList& arguments, QString* output, int timeoutMs = 60000)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString& key : environment.keys()) {
        if (key.startsWith(u"PG"))
            environment.remove(key);
    }
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    if (!process.waitForStarted(10000)) {
        if (output)
            *output = QStringLiteral("cannot start %1").arg(program);
        return false;
    }
    // Standard input is closed, so a tool that reads it sees its end instead of waiting.
    process.closeWriteChannel();
    if (!process.waitForFinished(timeoutMs)) {
        // Killed and waited for, so no child is left running after the timeout.
        process.kill();
        process.waitForFinished();
        if (output)
            *output = QStringLiteral("%1 did not end").arg(program);
        return false;
    }
    if (output)
        *output = QString::fromUtf8(process.readAll());
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Port 0 lets the system pick an unused loopback port; the listener closes on return, leaving that
// port free for the server. 0 when no port can be had.
int freePort()
{
    QTcpServer server;
    if (!server.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0))
        return 0;
    return server.serverPort();
}

}  // namespace

PgCluster::PgCluster() = default;

PgCluster::~PgCluster()
{
    stop();
}

QString PgCluster::program(const QString& name) const
{
    return binDir_ + u'/' + name;
}

QString PgCluster::socketFolder() const
{
    return dir_->filePath(QStringLiteral("socket"));
}

QString PgCluster::caCertificate() const
{
    return dir_->filePath(QStringLiteral("tls/ca.crt"));
}

QString PgCluster::otherCaCertificate() const
{
    return dir_->filePath(QStringLiteral("tls/other-ca.crt"));
}

// Runs the program directly when owner_ is empty, otherwise as "runuser -u postgres -- program
// arguments".
bool PgCluster::runAsOwner(const QString& name, const QStringList& arguments, QString* output) const
{
    if (owner_.isEmpty())
        return runProgram(program(name), arguments, output);
    return runProgram(QStringLiteral("runuser"), QStringList{u"-u"_s, owner_, u"--"_s, program(name)} + arguments,
                      output);
}

bool PgCluster::makeCertificates()
{
    const QString folder = dir_->filePath(QStringLiteral("tls"));
    QDir().mkpath(folder);
    const auto in = [&](const char* name) { return folder + u'/' + QLatin1StringView(name); };
    QString output;
    const QStringList ec{u"-newkey"_s, u"ec"_s, u"-pkeyopt"_s, u"ec_paramgen_curve:prime256v1"_s, u"-nodes"_s};
    // Written first: the last openssl command reads it through -extfile.
    QFile extensions(in("server.ext"));
    if (!extensions.open(QIODevice::WriteOnly) || extensions.write("subjectAltName=DNS:localhost,IP:127.0.0.1\n") < 0)
        return false;
    extensions.close();
    const bool made = runProgram(u"openssl"_s,
                                 QStringList{u"req"_s, u"-x509"_s} + ec +
                                     QStringList{u"-keyout"_s, in("ca.key"), u"-out"_s, in("ca.crt"), u"-days"_s,
                                                 u"2"_s, u"-subj"_s, u"/CN=Lanzhou test CA"_s},
                                 &output) &&
                      runProgram(u"openssl"_s,
                                 QStringList{u"req"_s, u"-x509"_s} + ec +
                                     QStringList{u"-keyout"_s, in("other-ca.key"), u"-out"_s, in("other-ca.crt"),
                                                 u"-days"_s, u"2"_s, u"-subj"_s, u"/CN=Another test CA"_s},
                                 &output) &&
                      runProgram(u"openssl"_s,
                                 QStringList{u"req"_s} + ec +
                                     QStringList{u"-keyout"_s, in("server.key"), u"-out"_s, in("server.csr"),
                                                 u"-subj"_s, u"/CN=localhost"_s},
                                 &output) &&
                      runProgram(u"openssl"_s,
                                 {u"x509"_s, u"-req"_s, u"-in"_s, in("server.csr"), u"-CA"_s, in("ca.crt"), u"-CAkey"_s,
                                  in("ca.key"), u"-CAcreateserial"_s, u"-out"_s, in("server.crt"), u"-days"_s, u"2"_s,
                                  u"-extfile"_s, in("server.ext")},
                                 &output);
    if (!made) {
        error_ = u"openssl: "_s + output;
        return false;
    }
    return true;
}

bool PgCluster::start()
{
    // Names are sorted in descending order and the first with an initdb wins; with 16 and 15
    // installed, 16 is used.
    for (const QString& candidate :
         QDir(u"/usr/lib/postgresql"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::Reversed)) {
        if (QFile::exists(u"/usr/lib/postgresql/"_s + candidate + u"/bin/initdb"_s)) {
            binDir_ = u"/usr/lib/postgresql/"_s + candidate + u"/bin"_s;
            break;
        }
    }
    if (binDir_.isEmpty()) {
        error_ = u"PostgreSQL's server programs are not installed (Debian package postgresql)"_s;
        return false;
    }
    // QTemporaryDir fills in the X's; the whole folder is removed when dir_ is destroyed.
    dir_ = std::make_unique<QTemporaryDir>(QDir::tempPath() + u"/lanzhou-pg-XXXXXX"_s);
    if (!dir_->isValid()) {
        error_ = u"no temporary folder"_s;
        return false;
    }
    if (!makeCertificates())
        return false;
    QDir().mkpath(socketFolder());
    // initdb and postgres refuse to run as root: as root, everything belongs to the package's user.
    if (::geteuid() == 0) {
        owner_ = u"postgres"_s;
        const passwd* user = ::getpwnam("postgres");
        if (!user) {
            error_ = u"no user postgres to run the cluster as"_s;
            return false;
        }
        QString output;
        // The whole folder goes to the numeric user and group of postgres, so the server's user
        // can read the certificates and write its data and socket.
        runProgram(u"chown"_s, {u"-R"_s, QStringLiteral("%1:%2").arg(user->pw_uid).arg(user->pw_gid), dir_->path()},
                   &output);
        ::chmod(QFile::encodeName(dir_->path()).constData(), 0700);
    }
    ::chmod(QFile::encodeName(dir_->filePath(u"tls/server.key"_s)).constData(), 0600);
    QString output;
    const QString data = dir_->filePath(u"data"_s);
    // superuser() is the bootstrap role; trust is the starting method only, since pg_hba.conf is
    // replaced below. --no-sync skips flushing to disk.
    if (!runAsOwner(u"initdb"_s,
                    {u"-D"_s, data, u"-U"_s, superuser(), u"-A"_s, u"trust"_s, u"-E"_s, u"UTF8"_s,
                     u"--locale=C.UTF-8"_s, u"--no-sync"_s},
                    &output)) {
        error_ = u"initdb: "_s + output;
        return false;
    }
    // Chosen before the settings are written, because the server's TCP port and its socket file's
    // name both come from it.
    port_ = freePort();
    // Appended to initdb's file: a later line wins over an earlier one, so these values take
    // effect.
    const QString settings =
        QStringLiteral("\nlisten_addresses = '127.0.0.1'\nport = %1\n"
                       "unix_socket_directories = '%2'\nssl = on\n"
                       "ssl_cert_file = '%3'\nssl_key_file = '%4'\nfsync = off\n"
                       "max_connections = 60\n")
            .arg(port_)
            .arg(socketFolder(), dir_->filePath(u"tls/server.crt"_s), dir_->filePath(u"tls/server.key"_s));
    const QString hba = u"local all all trust\nhostssl all all 127.0.0.1/32 scram-sha-256\n"_s;
    // Written by this process, read by the server's user: given to it afterwards.
    QFile conf(data + u"/postgresql.conf"_s);
    QFile access(data + u"/pg_hba.conf"_s);
    if (!conf.open(QIODevice::Append) || conf.write(settings.toUtf8()) < 0 || !access.open(QIODevice::WriteOnly) ||
        access.write(hba.toUtf8()) < 0) {
        error_ = u"cannot write the cluster's settings"_s;
        return false;
    }
    conf.close();
    access.close();
    // -w waits until the server accepts connections, for at most 60 seconds; its messages go to
    // server.log.
    running_ = runAsOwner(
        u"pg_ctl"_s, {u"-D"_s, data, u"-l"_s, dir_->filePath(u"server.log"_s), u"-w"_s, u"-t"_s, u"60"_s, u"start"_s},
        &output);
    if (!running_)
        error_ = u"pg_ctl start: "_s + output;
    return running_;
}

bool PgCluster::stop()
{
    // Nothing to stop counts as success. The immediate mode skips the shutdown checkpoint; if
    // pg_ctl fails, running_ stays true.
    if (!running_)
        return true;
    QString output;
    running_ = !runAsOwner(u"pg_ctl"_s,
                           {u"-D"_s, dir_->filePath(u"data"_s), u"-m"_s, u"immediate"_s, u"-w"_s, u"stop"_s}, &output);
    return !running_;
}

// Starts again with the same data folder and port, so connection strings made before still work.
bool PgCluster::restart()
{
    QString output;
    if (!stop())
        return false;
    running_ = runAsOwner(u"pg_ctl"_s,
                          {u"-D"_s, dir_->filePath(u"data"_s), u"-l"_s, dir_->filePath(u"server.log"_s), u"-w"_s,
                           u"-t"_s, u"60"_s, u"start"_s},
                          &output);
    return running_;
}

// A host that is a folder path makes libpq use the Unix socket in it; port selects the socket
// file's name.
QString PgCluster::local(const QString& role, const QString& database) const
{
    return QStringLiteral("host='%1' port=%2 user='%3' dbname='%4'").arg(socketFolder()).arg(port_).arg(role, database);
}

// host names the server for certificate checks while hostaddr avoids a name lookup; trimmed drops
// the trailing space when extra is empty.
QString PgCluster::tcp(const QString& role, const QString& database, const QString& extra) const
{
    return QStringLiteral("host=localhost hostaddr=127.0.0.1 port=%1 user='%2' dbname='%3' %4")
        .arg(port_)
        .arg(role, database, extra)
        .trimmed();
}

// -X ignores psqlrc, and -q, -A and -t leave only the bare values, so "SELECT 1" gives "1".
// ON_ERROR_STOP makes a failing statement end psql with a non-zero code, which sets ok to false.
QString PgCluster::psql(const QString& role, const QString& database, const QString& sql, bool* ok) const
{
    QString output;
    const bool done =
        runProgram(program(u"psql"_s),
                   {u"-X"_s, u"-q"_s, u"-A"_s, u"-t"_s, u"-v"_s, u"ON_ERROR_STOP=1"_s, u"-h"_s, socketFolder(), u"-p"_s,
                    QString::number(port_), u"-U"_s, role, u"-d"_s, database, u"-c"_s, sql},
                   &output);
    if (ok)
        *ok = done;
    return output.trimmed();
}

// The test stops on any failure, so a failed setup statement is never passed over.
QString PgCluster::admin(const QString& sql, const QString& database) const
{
    bool ok = false;
    const QString output = psql(superuser(), database, sql, &ok);
    if (!ok)
        qFatal("psql as the superuser failed: %s\n%s", qPrintable(sql), qPrintable(output));
    return output;
}

// The database as plain SQL, from standard output only.
QByteArray PgCluster::dump(const QString& database) const
{
    QProcess process;
    process.start(program(u"pg_dump"_s),
                  {u"-h"_s, socketFolder(), u"-p"_s, QString::number(port_), u"-U"_s, superuser(), u"-d"_s, database});
    process.waitForFinished(60000);
    return process.readAllStandardOutput();
}
