// Makes a ClientData.Dat for the benchmarks: the default group with many servers first, then more
// groups with fewer. The tables, the default group and the settings row come from ClientData's own
// creation statements, so the file is the one the program would make; the servers are inserted with
// the column list and value kinds of the server editor (Port and SortID as integers, Ping as '').
//
//   bench_make_clientdata FOLDER [--replace] [--first N] [--groups N] [--per-group N]
//
// Defaults: 10000 servers in the first group, 19 more groups of 500 servers each.
#include "core/cipher/PasswordVault.h"
#include "core/data/ClientDataFile.h"
#include "core/data/DataFileLocation.h"
#include "core/data/IdGenerator.h"
#include "platform/Platform.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <random>

namespace {
struct Options
{
    QString Folder;
    bool Replace = false;
    int First = 10000;
    int Groups = 19;
    int PerGroup = 500;
};

[[noreturn]] void usage(const char* message)
{
    std::fprintf(stderr,
                 "%s\nusage: bench_make_clientdata FOLDER [--replace] [--first N] [--groups N] [--per-group N]\n",
                 message);
    std::exit(2);
}

int count(int argc, char** argv, int& i)
{
    if (i + 1 >= argc)
        usage("a number is missing");
    char* end = nullptr;
    const long value = std::strtol(argv[++i], &end, 10);
    if (*end != '\0' || value < 0 || value > 1'000'000)
        usage("not a count between 0 and 1000000");
    return int(value);
}

Options parse(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg == "--replace")
            options.Replace = true;
        else if (arg == "--first")
            options.First = count(argc, argv, i);
        else if (arg == "--groups")
            options.Groups = count(argc, argv, i);
        else if (arg == "--per-group")
            options.PerGroup = count(argc, argv, i);
        else if (arg.startsWith('-') || !options.Folder.isEmpty())
            usage("unknown argument");
        else
            options.Folder = QString::fromLocal8Bit(arg);
    }
    if (options.Folder.isEmpty())
        usage("no folder given");
    return options;
}

const char16_t* const Regions[] = {u"香港", u"华东",   u"华南",   u"华北",     u"西南",   u"东京",      u"新加坡",
                                   u"首尔", u"洛杉矶", u"硅谷",   u"法兰克福", u"伦敦",   u"悉尼",      u"孟买",
                                   u"台北", u"圣保罗", u"多伦多", u"迪拜",     u"莫斯科", u"阿姆斯特丹"};
constexpr int RegionCount = int(std::size(Regions));

const char16_t* const Remarks[] = {u"",
                                   u"月付，自动续费",
                                   u"年付 客户：张先生 138****5678",
                                   u"测试机，可随时重装",
                                   u"数据库主库\r\n不要重启！",
                                   u"备用线路 CN2 GIA",
                                   u"站群 5C 独立 IP",
                                   u"2024 活动价，续费前确认价格"};
constexpr int RemarkCount = int(std::size(Remarks));

class ServerMaker
{
public:
    ServerMaker(ClientData& data, const PasswordVault& vault, qint64 now)
        : data_(data), vault_(vault), now_(now), ids_(clock(now))
    {
        ids_.WorkerID = 100;
        ids_.DatacenterId = 22;
    }

    QString NewGroupId() { return QString::number(ids_.Generate()); }

    // Inserts one server as the server editor stores it.
    void Insert(const GroupRecord& group, int sortId, int serial)
    {
        const QString region = QString::fromUtf16(Regions[serial % RegionCount]);
        const QString hostName = QStringLiteral("%1-服务器%2").arg(region).arg(serial, 5, 10, QLatin1Char('0'));
        const QString ip =
            QStringLiteral("10.%1.%2.%3").arg(serial / 65536 % 256).arg(serial / 256 % 256).arg(serial % 256 + 1);
        const QString account =
            serial % 7 == 0 ? QStringLiteral("admin%1").arg(serial % 100) : QStringLiteral("Administrator");
        const QString id = QString::number(ids_.Generate());
        data_.db().execute(
            QStringLiteral("INSERT INTO Servers (ID, HostName,IP,Port,Account,EndDate,Descr,PWD,Ping,GroupID,"
                           "GroupName,SortID) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);"),
            id, hostName, ip, 3389, account, QString::number(endDate(serial)),
            QString::fromUtf16(Remarks[serial % RemarkCount]), password(id), QStringLiteral(""), group.ID,
            group.GroupName, sortId);
    }

    int SoonCount() const { return soon_; }

private:
    // Identifiers in the program's layout, one second apart going back from a month ago, so that
    // thousands of them are made without waiting for the wall clock.
    static IdGenerator::Clock clock(qint64 now)
    {
        return [second = now - 30 * 86400 - 100'000]() mutable { return second++; };
    }

    // One server in twenty ends within five days and one in fifty has ended already; the others end
    // one month to two years from now.
    qint64 endDate(int serial)
    {
        if (serial % 20 == 0) {
            ++soon_;
            return now_ + std::uniform_int_distribution<qint64>(3600, 5 * 86400 - 3600)(random_);
        }
        if (serial % 50 == 1) {
            ++soon_;
            return now_ - std::uniform_int_distribution<qint64>(86400, 200 * 86400)(random_);
        }
        return now_ + std::uniform_int_distribution<qint64>(30 * 86400, 730 * 86400)(random_);
    }

    // A password of 10 to 16 letters and digits, stored as the program stores it: under this
    // installation's key and bound to the server's ID, so that the program reads the file as its own.
    QString password(const QString& id)
    {
        static const char16_t Letters[] = u"abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
        QString plain;
        const int length = std::uniform_int_distribution<int>(10, 16)(random_);
        for (int i = 0; i < length; ++i)
            plain += QChar(Letters[std::uniform_int_distribution<int>(0, int(std::size(Letters)) - 2)(random_)]);
        return vault_.Encrypt(plain, id);
    }

    ClientData& data_;
    const PasswordVault& vault_;
    qint64 now_;
    IdGenerator ids_;
    std::mt19937 random_{20240601};
    int soon_ = 0;
};
}  // namespace

int main(int argc, char** argv)
{
    const Options options = parse(argc, argv);
    try {
        if (!QDir().mkpath(options.Folder))
            throw std::runtime_error("cannot make the folder");
        const QString path = QDir(options.Folder).absoluteFilePath(QString::fromUtf16(DatabaseFileName));
        if (!ClientData::NeedsCreation(path)) {
            if (!options.Replace) {
                std::fprintf(stderr, "%s exists; give --replace to make it anew\n", qPrintable(path));
                return 1;
            }
            if (!QFile::remove(path))
                throw std::runtime_error("cannot remove the old file");
        }

        // The key a start of the program will use: LANZHOU_CIPHER_KEY when set, else the installation's.
        const QByteArray setting = qgetenv(PasswordCipher::KeySetting);
        const bool fromSetting = !setting.isEmpty();
        const PasswordCipher::Key key = fromSetting ? PasswordCipher::ParseKey(setting) : Platform::InstallationKey();
        const PasswordCipher legacy(PasswordCipher::BuiltInKey());
        PasswordVault vault(legacy);
        vault.Unlock(key);
        ClientData data;
        data.Open(path);
        data.CreateTables(NewID(),
                          FieldKeyRecord{QString::fromLatin1(PasswordVault::Scheme),
                                         fromSetting ? QStringLiteral("setting") : QStringLiteral("installation"),
                                         PasswordVault::KeyId(key), QString(), 0, 0});
        const QList<GroupRecord> created = data.ReadGroups();
        if (created.size() != 1)
            throw std::runtime_error("the new file should hold exactly the default group");

        const qint64 now = QDateTime::currentSecsSinceEpoch();
        ServerMaker maker(data, vault, now);
        QList<GroupRecord> groups = created;
        int servers = 0;
        data.db().transaction([&] {
            for (int g = 1; g <= options.Groups; ++g) {
                const GroupRecord group{maker.NewGroupId(), QStringLiteral("%1%2")
                                                                .arg(QString::fromUtf16(Regions[g % RegionCount]))
                                                                .arg(g, 2, 10, QLatin1Char('0'))};
                data.db().execute(QStringLiteral("INSERT INTO Grouping (ID, GroupName) VALUES (?, ?);"), group.ID,
                                  group.GroupName);
                groups.append(group);
            }
            for (int g = 0; g < groups.size(); ++g) {
                const int n = g == 0 ? options.First : options.PerGroup;
                for (int i = 0; i < n; ++i)
                    maker.Insert(groups[g], i, servers++);
            }
        });
        std::printf("%s: %d groups, %d servers (%d in \"%s\"), %d ending within five days or ended\n", qPrintable(path),
                    int(groups.size()), servers, options.First, groups.front().GroupName.toUtf8().constData(),
                    maker.SoonCount());
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_make_clientdata: %s\n", e.what());
        return 1;
    }
}
