// The startup password's cost, with the program's own Argon2id parameters: setting it on a file of
// 10,000 servers (the key, then every password enciphered anew in one transaction), and logging in
// (the key from the password, checked against the file's record).
//
//   bench_keys [--servers N]     (default 10000)
//              [--quick]         (100 servers and a cheap key: shows that it runs to the end)
#include "core/data/DataFile.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace Qt::StringLiterals;

namespace {
double seconds(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e9;
}
}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int servers = 10000;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--servers") == 0 && i + 1 < argc) {
            servers = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--quick") == 0) {
            servers = 100;
            PasswordVault::SetDefaultPasswordCost({1, 8192});
        }
    }
    QTemporaryDir dir;
    qputenv("LANZHOU_DATA_DIR", dir.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", dir.filePath(u"config"_s).toUtf8());

    {
        DataFile module;
        module.Open(QString());
        module.Data().db().transaction([&] {
            for (int i = 0; i < servers; ++i) {
                ServerRecord server;
                server.ID = QString::number(i + 1);
                server.HostName = u"host"_s + server.ID;
                server.Address = u"10.0.0.1"_s;
                server.SetPort(u"3389"_s);
                server.Account = u"Administrator"_s;
                server.SetEndDate(u"1900000000"_s);
                server.GroupName = u"默认分组"_s;
                module.Data().InsertServer(server, module.EncryptPassword(u"Pa55word-"_s + server.ID, server.ID), i);
            }
        });
        QElapsedTimer timer;
        timer.start();
        module.SetStartupPassword(u"启动密码"_s);
        std::printf("setting the startup password over %d servers: %.3f s\n", servers, seconds(timer));
    }
    {
        DataFile module;
        module.Open(QString());
        QElapsedTimer timer;
        timer.start();
        const bool right = module.CheckStartupPassword(u"启动密码"_s);
        std::printf("logging in (Argon2id, %llu passes over %llu MiB): %.3f s%s\n",
                    static_cast<unsigned long long>(PasswordVault::DefaultPasswordCost().Ops),
                    static_cast<unsigned long long>(PasswordVault::DefaultPasswordCost().MemBytes >> 20),
                    seconds(timer), right ? "" : " (refused!)");
        timer.restart();
        module.SetStartupPassword(QString());
        std::printf("removing it again (every password anew under the installation key): %.3f s\n", seconds(timer));
        if (!right)
            return 1;
    }
    return 0;
}
