// A team's list on PostgreSQL against the data file, on a throwaway cluster this program starts
// itself (as the tests do): 10,000 servers in 50 groups, 10 members. It measures
//   (a) start-up: a fresh main window shown with the first group's servers listed, on the data file
//       and on the team's list of the same servers, alternately, median over --runs;
//   (b) a change made by one client (its own connection and role) until the open window shows it in
//       its row: median and p99 over --changes changes;
//   (c) --clients clients, each on its own thread and connection, each changing a server every
//       100 ms (read, then change with the version read) for --seconds seconds: how many were
//       stored, refused with a message (stale) or failed, whether any was lost (every stored change
//       is one row version more), each client's longest change and how many took over 100 ms, and
//       the longest stall of the open window's event loop meanwhile.
//
//   bench_team [--quick] [--runs N] [--changes N] [--clients N] [--seconds N]
//
// --quick: 200 servers in 5 groups, 3 members, few changes and a 2 s run; shows that it runs to the
// end and checks no figure. The servers are on 127.1.x.y: the window probes what it lists, and the
// cluster runs as the package's "postgres" user, which no private user namespace can map.
#include "core/data/DataFile.h"
#include "core/servers/FileServerService.h"
#include "core/servers/PgServerService.h"
#include "core/team/TeamKeys.h"
#include "core/team/TeamSettings.h"
#include "support/PgCluster.h"
#include "support/ScriptedDialogs.h"
#include "ui/Application.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/models/ServerListModel.h"
#include "ui/models/ServerListProxy.h"
#include "ui/widgets/ReportGrid.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QHash>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

struct Options
{
    bool Quick = false;
    int Runs = 5;
    int Servers = 10000;
    int Groups = 50;
    int Members = 10;
    int Changes = 200;
    int Clients = 20;
    int Seconds = 60;
};

bool parse(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        const auto number = [&](int& target, int low, int high) {
            if (i + 1 >= argc)
                return false;
            char* end = nullptr;
            const long value = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || value < low || value > high)
                return false;
            target = int(value);
            return true;
        };
        if (arg == "--quick") {
            options.Quick = true;
            options.Runs = 1;
            options.Servers = 200;
            options.Groups = 5;
            options.Members = 3;
            options.Changes = 20;
            options.Clients = 3;
            options.Seconds = 2;
        } else if (!((arg == "--runs" && number(options.Runs, 1, 100)) ||
                     (arg == "--changes" && number(options.Changes, 1, 100000)) ||
                     (arg == "--clients" && number(options.Clients, 1, 40)) ||
                     (arg == "--seconds" && number(options.Seconds, 1, 3600)))) {
            return false;
        }
    }
    return true;
}

double ms(qint64 ns)
{
    return double(ns) / 1e6;
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t at = std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5));
    return values[at];
}

QString groupName(int g)
{
    return u"分组%1"_s.arg(g + 1, 2, 10, QChar(u'0'));
}

QString role(int m)
{
    return u"member%1"_s.arg(m);
}

// The same servers for both stores: group by group, addresses on loopback.
ServerBatch everyServer(const Options& options)
{
    ServerBatch batch;
    const int perGroup = options.Servers / options.Groups;
    for (int g = 0; g < options.Groups; ++g) {
        batch.NewGroups.append(groupName(g));
        for (int s = 0; s < perGroup; ++s) {
            const int n = g * perGroup + s;
            NewServer server;
            server.Server.HostName = u"机房-%1"_s.arg(n, 5, 10, QChar(u'0'));
            server.Server.Address = u"127.1.%1.%2"_s.arg(n / 250).arg(n % 250 + 1);
            server.Server.SetPort(u"3389"_s);
            server.Server.Account = u"Administrator"_s;
            server.Server.SetEndDate(QString::number(1893456000 + n));
            server.Server.Remark = n % 7 == 0 ? u"托管在二号机房"_s : QString();
            server.Server.GroupName = groupName(g);
            server.Password = u"Pa55-%1"_s.arg(n);
            batch.Add.append(server);
        }
    }
    return batch;
}

class Bench
{
public:
    explicit Bench(const Options& options) : options_(options) {}

    bool setUp();
    void startUp();
    void changeOnShow();
    void manyClients();

private:
    MemberKey key(int m) const
    {
        // member0's key is this user's, as the window keeps it; the others' are the bench's own.
        return m == 0 ? MemberKey::FromFile(TeamSettings::MemberKeyPath())
                      : MemberKey::FromFile(keys_.filePath(role(m) + u".key"_s));
    }
    QString connection(int m) const { return cluster_.local(role(m), u"team"_s); }
    std::unique_ptr<PgServerService> client(int m) const
    {
        auto service = std::make_unique<PgServerService>(connection(m), key(m));
        service->open();
        return service;
    }
    // A main window on the store the settings name, shown with its first group listed.
    std::unique_ptr<MainWindow> window(bool team, qint64* shownNs = nullptr);

    Options options_;
    PgCluster cluster_;
    QTemporaryDir keys_;
    QTemporaryDir data_;
    QStringList firstGroup_;  // the identifiers of the first group's servers
};

bool Bench::setUp()
{
    qputenv("LANZHOU_DATA_DIR", QFile::encodeName(data_.filePath(u"data"_s)));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(data_.filePath(u"config"_s)));
    qunsetenv(TeamSettings::DatabaseVariable);
    if (!cluster_.start()) {
        std::fprintf(stderr, "bench_team: %s\n", qPrintable(cluster_.error()));
        return false;
    }
    QElapsedTimer timer;
    timer.start();
    for (int m = 0; m < options_.Members; ++m)
        cluster_.admin(u"CREATE ROLE %1 LOGIN"_s.arg(role(m)));
    cluster_.admin(u"CREATE DATABASE team OWNER %1"_s.arg(role(0)));
    try {
        {
            PgServerService owner(connection(0), key(0));
            owner.open(false);
            owner.initialise();
        }
        for (int m = 1; m < options_.Members; ++m)
            client(m)->join();
        const ServerBatch batch = everyServer(options_);
        auto admin = client(0);
        admin->apply(batch);
        for (int g = 0; g < options_.Groups; ++g) {
            for (int m = 1; m < options_.Members; ++m)
                admin->grant(role(m), groupName(g));
        }
        for (const ServerRecord& server : admin->servers(groupName(0)).Rows)
            firstGroup_.append(server.ID);

        // The data file of the same servers, through the program's own service.
        DataFile file;
        file.Open(QString());
        FileServerService local(file);
        // A new file starts with its default group: it becomes the first of the fifty.
        local.renameGroup(local.groups().value(0).ID, groupName(0));
        ServerBatch intoFile = batch;
        intoFile.NewGroups.removeFirst();
        local.apply(intoFile);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_team: setting up failed: %s\n", e.what());
        return false;
    }
    std::printf("set up %d servers in %d groups, %d members, in the data file and the team's database: %.1f s\n",
                options_.Servers, options_.Groups, options_.Members, timer.elapsed() / 1000.0);
    std::fflush(stdout);
    return true;
}

std::unique_ptr<MainWindow> Bench::window(bool team, qint64* shownNs)
{
    TeamSettings::SetConnectionString(team ? connection(0) : QString());
    QElapsedTimer timer;
    timer.start();
    auto form = std::make_unique<MainWindow>();
    form->SetWindowStateFile(data_.filePath(u"window.ini"_s));
    form->show();
    if (shownNs)
        *shownNs = timer.nsecsElapsed();
    return form;
}

void Bench::startUp()
{
    // The first window of the process pays for fonts and styles: not counted.
    window(false).reset();
    std::vector<double> file;
    std::vector<double> team;
    int rows[2] = {0, 0};
    for (int run = 0; run < options_.Runs; ++run) {
        for (const bool onTeam : {false, true}) {
            qint64 shown = 0;
            auto form = window(onTeam, &shown);
            (onTeam ? team : file).push_back(ms(shown));
            rows[onTeam] = form->findChild<ReportGrid*>(u"serverList"_s)->RowCount();
            form->close();
        }
    }
    const double fileMedian = percentile(file, 0.5);
    const double teamMedian = percentile(team, 0.5);
    std::printf("(a) start-up to the first group listed (%d / %d rows), median of %d: data file %.1f ms (%.1f..%.1f), "
                "team %.1f ms (%.1f..%.1f): %.2fx\n",
                rows[0], rows[1], options_.Runs, fileMedian, *std::min_element(file.begin(), file.end()),
                *std::max_element(file.begin(), file.end()), teamMedian, *std::min_element(team.begin(), team.end()),
                *std::max_element(team.begin(), team.end()), teamMedian / fileMedian);
    std::fflush(stdout);
}

void Bench::changeOnShow()
{
    auto form = window(true);
    form->Monitor().Stop();  // probes are no part of this figure
    ServerListModel* model =
        qobject_cast<ServerListProxy*>(form->findChild<ReportGrid*>(u"serverList"_s)->model())->Model();
    auto other = client(1);
    QRandomGenerator random(23);
    std::vector<double> committed;
    std::vector<double> shown;
    int missed = 0;
    for (int i = 0; i < options_.Changes; ++i) {
        const QString id = firstGroup_[int(random.bounded(qsizetype(firstGroup_.size())))];
        const QString remark = u"第 %1 次修改"_s.arg(i);
        ServerPatch patch;
        patch.ID = id;
        patch.Remark = remark;
        QElapsedTimer timer;
        timer.start();
        other->changeServer(patch);
        committed.push_back(ms(timer.nsecsElapsed()));
        const int row = model->RowOf(id);
        while (model->Server(row).Remark != remark && timer.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
        if (model->Server(row).Remark != remark)
            ++missed;
        else
            shown.push_back(ms(timer.nsecsElapsed()));
    }
    std::printf("(b) a change by another client on show in the window, over %d changes: median %.1f ms, p99 %.1f ms, "
                "max %.1f ms (its commit alone: median %.1f ms); not shown within 5 s: %d\n",
                options_.Changes, percentile(shown, 0.5), percentile(shown, 0.99), percentile(shown, 1.0),
                percentile(committed, 0.5), missed);
    std::fflush(stdout);
    form->close();
}

// One client on its own thread and connection, making a change every 100 ms.
class Client final : public QThread
{
public:
    Client(QString connection, MemberKey key, QStringList hot, int seconds, int seed)
        : connection_(std::move(connection)), key_(std::move(key)), hot_(std::move(hot)), seconds_(seconds), seed_(seed)
    {}

    int Stored = 0;
    int Stale = 0;
    int Failed = 0;
    QHash<QString, int> StoredPerServer;
    std::vector<double> Latencies;
    QString FirstFailure;

protected:
    void run() override
    {
        PgServerService service(connection_, key_);
        try {
            service.open();
        } catch (const ServiceError& e) {
            FirstFailure = e.message();
            return;
        }
        QRandomGenerator random{quint32(seed_)};
        QElapsedTimer clock;
        clock.start();
        qint64 next = 0;
        for (int i = 0; clock.elapsed() < seconds_ * 1000; ++i) {
            // Notifications of the others' changes are read between changes, as a window would.
            while (clock.elapsed() < next) {
                QCoreApplication::processEvents(QEventLoop::AllEvents);
                const qint64 left = next - clock.elapsed();
                if (left > 0)
                    QThread::msleep(unsigned(std::min<qint64>(5, left)));
            }
            next += 100;
            const QString id = hot_[int(random.bounded(qsizetype(hot_.size())))];
            QElapsedTimer timer;
            timer.start();
            try {
                const QList<ServerRecord> read = service.serversById({id});
                ServerPatch patch;
                patch.ID = id;
                patch.Version = read.value(0).Version;
                patch.Remark = u"客户 %1 第 %2 次"_s.arg(seed_).arg(i);
                service.changeServer(patch);
                ++Stored;
                ++StoredPerServer[id];
            } catch (const ServiceError& e) {
                if (e.kind() == ServiceError::Stale && !e.message().isEmpty()) {
                    ++Stale;
                } else {
                    ++Failed;
                    if (FirstFailure.isEmpty())
                        FirstFailure = e.message();
                }
            }
            Latencies.push_back(ms(timer.nsecsElapsed()));
        }
    }

private:
    QString connection_;
    MemberKey key_;
    QStringList hot_;
    int seconds_;
    int seed_;
};

void Bench::manyClients()
{
    // The changes go to the group the window shows, to fifty of its servers, so that some meet.
    const QStringList hot = firstGroup_.mid(0, 50);
    auto form = window(true);
    form->Monitor().Stop();
    auto reader = client(0);
    QHash<QString, qint64> before;
    for (const ServerRecord& server : reader->serversById(hot))
        before.insert(server.ID, server.Version);

    // The window's event loop: the longest gap between two turns of a 10 ms timer.
    QElapsedTimer gap;
    gap.start();
    qint64 longestGap = 0;
    QTimer ticks;
    ticks.setInterval(10);
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        longestGap = std::max(longestGap, gap.nsecsElapsed());
        gap.restart();
    });

    std::vector<std::unique_ptr<Client>> clients;
    for (int c = 0; c < options_.Clients; ++c) {
        const int m = c % options_.Members;
        clients.push_back(std::make_unique<Client>(connection(m), key(m), hot, options_.Seconds, c + 1));
    }
    // The window's thread runs its event loop until the last client has ended.
    QEventLoop loop;
    int running = int(clients.size());
    for (auto& c : clients) {
        QObject::connect(c.get(), &QThread::finished, &loop, [&] {
            if (--running == 0)
                loop.quit();
        });
    }
    ticks.start();
    gap.restart();
    for (auto& c : clients)
        c->start();
    loop.exec();
    ticks.stop();
    QCoreApplication::processEvents(QEventLoop::AllEvents);

    int stored = 0, stale = 0, failed = 0, attempts = 0, slowClients = 0, overBudget = 0;
    double worst = 0;
    std::vector<double> all;
    QHash<QString, int> storedPerServer;
    QString failure;
    for (const auto& c : clients) {
        stored += c->Stored;
        stale += c->Stale;
        failed += c->Failed;
        attempts += int(c->Latencies.size());
        for (auto it = c->StoredPerServer.cbegin(); it != c->StoredPerServer.cend(); ++it)
            storedPerServer[it.key()] += it.value();
        const double longest = c->Latencies.empty() ? 0 : *std::max_element(c->Latencies.begin(), c->Latencies.end());
        worst = std::max(worst, longest);
        if (longest > 100)
            ++slowClients;
        overBudget += int(std::count_if(c->Latencies.begin(), c->Latencies.end(), [](double v) { return v > 100; }));
        all.insert(all.end(), c->Latencies.begin(), c->Latencies.end());
        if (failure.isEmpty())
            failure = c->FirstFailure;
    }
    // None lost: every stored change is one more version of its row, and nothing else changed them.
    int lost = 0;
    for (const ServerRecord& server : reader->serversById(hot))
        lost += int(before.value(server.ID) + storedPerServer.value(server.ID) - server.Version);
    std::printf("(c) %d clients x 10 changes/s for %d s against one server: %d changes (%.1f/s), %d stored, %d refused "
                "as stale with the message, %d failed%s; lost: %d\n",
                options_.Clients, options_.Seconds, attempts, attempts / double(options_.Seconds), stored, stale,
                failed, failure.isEmpty() ? "" : qPrintable(u" (first: "_s + failure + u')'), lost);
    std::printf("    a change (read + write): median %.1f ms, p99 %.1f ms, longest %.1f ms; over 100 ms: %d changes in "
                "%d of %d clients; the window's longest stall %.1f ms\n",
                percentile(all, 0.5), percentile(all, 0.99), worst, overBudget, slowClients, options_.Clients,
                ms(longestGap));
    std::fflush(stdout);
    form->close();
}

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!parse(argc, argv, options)) {
        std::fprintf(stderr, "usage: bench_team [--quick] [--runs N] [--changes N] [--clients N] [--seconds N]\n");
        return 2;
    }
    Application application(argc, argv);
    ScriptedDialogs dialogs;  // a message box would wait for a click nobody makes
    Bench bench(options);
    if (!bench.setUp())
        return 1;
    bench.startUp();
    bench.changeOnShow();
    bench.manyClients();
    if (!dialogs.Notices.isEmpty() || !dialogs.Errors.isEmpty() || !dialogs.Confirmations.isEmpty()) {
        std::fprintf(stderr, "bench_team: the window said something: %s\n",
                     qPrintable((dialogs.Notices + dialogs.Errors).join(u" | "_s)));
        return 1;
    }
    return 0;
}
