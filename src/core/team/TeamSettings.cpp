#include "core/team/TeamSettings.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>

#include <libpq-fe.h>

#include <memory>
#include <optional>

namespace {

QString configFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/lanzhou");
}

struct OptionsFree
{
    void operator()(PQconninfoOption* options) const { PQconninfoFree(options); }
};

// A value in the keyword form: in single quotes, with backslashes and quotes escaped.
QString quoted(const QString& value)
{
    QString text = value;
    text.replace(u'\\', QStringLiteral("\\\\"));
    text.replace(u'\'', QStringLiteral("\\'"));
    return u'\'' + text + u'\'';
}

// The settings of one service in a libpq service file ("[name]" and "key=value" lines).
QHash<QString, QString> serviceSettings(const QString& path, const QString& service)
{
    QHash<QString, QString> settings;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return settings;
    bool inside = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            inside = line.mid(1, line.size() - 2) == service;
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        if (inside && equals > 0)
            settings.insert(line.left(equals).trimmed(), line.mid(equals + 1).trimmed());
    }
    return settings;
}

// What the named service sets, as libpq finds it: the user's service file, then the system's.
QHash<QString, QString> service(const QString& name)
{
    if (name.isEmpty())
        return {};
    QString userFile = qEnvironmentVariable("PGSERVICEFILE");
    if (userFile.isEmpty())
        userFile = QDir::homePath() + QStringLiteral("/.pg_service.conf");
    QHash<QString, QString> settings = serviceSettings(userFile, name);
    if (!settings.isEmpty())
        return settings;
    QString systemFolder = qEnvironmentVariable("PGSYSCONFDIR");
    if (systemFolder.isEmpty())
        systemFolder = QStringLiteral("/etc/postgresql-common");
    return serviceSettings(systemFolder + QStringLiteral("/pg_service.conf"), name);
}

// The options a connection text gives, in libpq's order; none when libpq cannot read the text.
std::optional<QList<QPair<QString, QString>>> givenOptions(const QString& connection)
{
    char* error = nullptr;
    std::unique_ptr<PQconninfoOption, OptionsFree> options(PQconninfoParse(connection.toUtf8().constData(), &error));
    PQfreemem(error);
    if (!options)
        return std::nullopt;
    QList<QPair<QString, QString>> given;
    for (const PQconninfoOption* option = options.get(); option->keyword; ++option) {
        if (option->val)
            given.append({QString::fromUtf8(option->keyword), QString::fromUtf8(option->val)});
    }
    return given;
}

QString keywordText(const QList<QPair<QString, QString>>& options)
{
    QStringList parts;
    for (const auto& [keyword, value] : options)
        parts.append(keyword + u'=' + quoted(value));
    return parts.join(u' ');
}

// The password the options give, if any.
std::optional<QString> passwordOf(const QList<QPair<QString, QString>>& options)
{
    for (const auto& [keyword, value] : options) {
        if (keyword == u"password")
            return value;
    }
    return std::nullopt;
}

}  // namespace

namespace TeamSettings {

QString SettingsPath()
{
    return configFolder() + QStringLiteral("/team.ini");
}

QString ConnectionString()
{
    const QString variable = qEnvironmentVariable(DatabaseVariable);
    if (!variable.trimmed().isEmpty())
        return variable.trimmed();
    return SavedConnectionString();
}

QString SavedConnectionString()
{
    QSettings settings(SettingsPath(), QSettings::IniFormat);
    return settings.value(QStringLiteral("database")).toString().trimmed();
}

bool SetConnectionString(const QString& connection)
{
    QDir().mkpath(configFolder());
    QSettings settings(SettingsPath(), QSettings::IniFormat);
    if (connection.trimmed().isEmpty())
        settings.remove(QStringLiteral("database"));
    else
        settings.setValue(QStringLiteral("database"), connection.trimmed());
    settings.sync();
    // A connection text may hold a password: the file is the user's alone.
    const bool privateFile =
        !QFile::exists(SettingsPath()) || QFile::setPermissions(SettingsPath(), QFile::ReadOwner | QFile::WriteOwner);
    return settings.status() == QSettings::NoError && privateFile;
}

QString MemberKeyPath()
{
    return configFolder() + QStringLiteral("/team-member.key");
}

QString WithoutPassword(const QString& connection)
{
    std::optional<QList<QPair<QString, QString>>> options = givenOptions(connection);
    if (!options) {
        // Unreadable to libpq, and so never used: still nothing that may be a password is shown.
        static const QRegularExpression keyword(QStringLiteral(R"((password\s*=\s*)('(?:[^'\\]|\\.)*'?|\S*))"),
                                                QRegularExpression::CaseInsensitiveOption);
        static const QRegularExpression uri(QStringLiteral(R"(^(postgres(?:ql)?://[^:@/]*:)[^@/]*(@))"),
                                            QRegularExpression::CaseInsensitiveOption);
        QString shown = connection;
        shown.replace(keyword, QStringLiteral("\\1") + QString::fromUtf16(HiddenPassword));
        shown.replace(uri, QStringLiteral("\\1") + QString::fromUtf16(HiddenPassword) + QStringLiteral("\\2"));
        return shown;
    }
    if (!passwordOf(*options))
        return connection;
    for (auto& [keyword, value] : *options) {
        if (keyword == u"password")
            value = QString::fromUtf16(HiddenPassword);
    }
    return keywordText(*options);
}

QString WithStoredPassword(const QString& edited, const QString& stored)
{
    std::optional<QList<QPair<QString, QString>>> options = givenOptions(edited);
    if (!options || passwordOf(*options) != QString::fromUtf16(HiddenPassword))
        return edited;
    const std::optional<QList<QPair<QString, QString>>> storedOptions = givenOptions(stored);
    const std::optional<QString> password = storedOptions ? passwordOf(*storedOptions) : std::nullopt;
    if (!password)
        return edited;
    for (auto& [keyword, value] : *options) {
        if (keyword == u"password")
            value = *password;
    }
    return keywordText(*options);
}

bool IsLocalHost(const QString& hosts)
{
    if (hosts.trimmed().isEmpty())
        return true;
    for (const QString& entry : hosts.split(u',')) {
        const QString host = entry.trimmed();
        if (host.isEmpty() || host.startsWith(u'/') || host.startsWith(u'@') ||
            host.compare(u"localhost", Qt::CaseInsensitive) == 0)
            continue;
        const QHostAddress address(host);
        if (address.isNull() || !address.isLoopback())
            return false;
    }
    return true;
}

QString EffectiveConnection(const QString& connection)
{
    char* error = nullptr;
    std::unique_ptr<PQconninfoOption, OptionsFree> options(PQconninfoParse(connection.toUtf8().constData(), &error));
    if (!options) {
        QString reason = error ? QString::fromUtf8(error).trimmed() : QStringLiteral("内存不足");
        PQfreemem(error);
        throw TeamSettingsError(QStringLiteral("团队数据库的连接设置无法识别：%1").arg(reason));
    }
    QHash<QString, QString> given;
    QString text;
    for (const PQconninfoOption* option = options.get(); option->keyword; ++option) {
        if (!option->val)
            continue;
        const QString keyword = QString::fromUtf8(option->keyword);
        const QString value = QString::fromUtf8(option->val);
        given.insert(keyword, value);
        if (!text.isEmpty())
            text += u' ';
        text += keyword + u'=' + quoted(value);
    }
    // A server that does not answer is given up after a while instead of holding the program.
    if (!given.contains(QStringLiteral("connect_timeout")) && qEnvironmentVariableIsEmpty("PGCONNECT_TIMEOUT"))
        text += (text.isEmpty() ? QString() : QStringLiteral(" ")) + QStringLiteral("connect_timeout='10'");
    const QHash<QString, QString> named =
        service(given.value(QStringLiteral("service"), qEnvironmentVariable("PGSERVICE")));
    // A network that goes away without a word is noticed within about half a minute (the list then
    // says its connection is away), and a statement waits no longer than that for its answer to be
    // taken, instead of the system's TCP time-out of many minutes. Over a local socket they do nothing.
    for (const auto& [keyword, value] :
         {std::pair{u"keepalives_idle", u"15"}, std::pair{u"keepalives_interval", u"5"},
          std::pair{u"keepalives_count", u"3"}, std::pair{u"tcp_user_timeout", u"30000"}}) {
        const QString name = QString::fromUtf16(keyword);
        if (!given.contains(name) && !named.contains(name))
            text += (text.isEmpty() ? QString() : QStringLiteral(" ")) + name + QStringLiteral("='") +
                    QString::fromUtf16(value) + u'\'';
    }
    // How TLS is used is the user's word wherever it is said; only when nobody said it does a server
    // on another machine need a certificate that is checked against its name.
    if (given.contains(QStringLiteral("sslmode")) || !qEnvironmentVariableIsEmpty("PGSSLMODE") ||
        named.contains(QStringLiteral("sslmode")) || given.contains(QStringLiteral("requiressl")))
        return text;
    QString hosts;
    for (const QString& source : {given.value(QStringLiteral("host")), given.value(QStringLiteral("hostaddr")),
                                  named.value(QStringLiteral("host")), named.value(QStringLiteral("hostaddr")),
                                  qEnvironmentVariable("PGHOST"), qEnvironmentVariable("PGHOSTADDR")}) {
        if (!source.trimmed().isEmpty()) {
            hosts = source;
            break;
        }
    }
    if (IsLocalHost(hosts))
        return text;
    return text + (text.isEmpty() ? QString() : QStringLiteral(" ")) + QStringLiteral("sslmode='verify-full'");
}

}  // namespace TeamSettings
