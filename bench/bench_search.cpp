// Finding and acting on many servers in the real main window, over 100,000 servers in 20 groups
// (bench_make_clientdata --first 5000 --groups 19 --per-group 5000, made in a scratch folder unless
// LANZHOU_DATA_DIR names one that holds a data file). Measures, in one process:
//   (a) each key stroke of a search: from the text's change until the list has painted what it finds,
//       for searches of an address, an account, a Chinese remark, a host name and one that finds nothing,
//       and the key strokes that take a search back (Backspace);
//   (b) "全部服务器" and "即将到期": from the click on the entry until the list has painted it, and the
//       click back to a group;
//   (c) a renewal by one month of 10,000 selected servers: the server service alone (one transaction),
//       and the whole command from the dialog's "确定" until the list shows the new dates, with the
//       longest time the main thread did not turn (a 5 ms timer's largest gap);
//   (d) memory: the resident size with a group listed (the plain list), then with each view shown and
//       after the searches, each once freed memory went back to the system; and the peak.
// The sweeps are stopped once the window has shown: the figures are the list's own, not those of
// probing 100,000 made-up addresses (bench_sweep and bench_sweep_memory measure those). --quick: 2,000
// servers in 4 groups, one run; it shows that the benchmark still runs to its end.
// Runs inside a private network namespace: the window probes the servers it lists when it starts.
#include "BenchWindow.h"
#include "core/data/ClientDataFile.h"
#include "core/data/DataFileLocation.h"
#include "core/servers/ServerService.h"
#include "core/threads/ThreadHeaps.h"
#include "support/PrivateNetwork.h"
#include "ui/Application.h"
#include "ui/dialogs/MessageBoxes.h"
#include "ui/mainwindow/GroupList.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/models/ServerListProxy.h"
#include "ui/widgets/ReportGrid.h"

#include <QAction>
#include <QDateTime>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include <malloc.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {
// The resident size of what is kept: memory freed since is first handed back to the system, so that a
// view is not charged for what an earlier step used for a moment.
double resident()
{
    malloc_trim(0);
    return ProcStatusMiB("VmRSS:");
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double largest(const std::vector<double>& values)
{
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

// Counts the paint events of the server list.
class PaintCounter final : public QObject
{
public:
    using QObject::QObject;
    int Paints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++Paints;
        return QObject::eventFilter(watched, event);
    }
};

// The largest gap between the ticks of a 5 ms timer on the main thread while it runs.
class StallMeter final : public QObject
{
public:
    StallMeter()
    {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] {
            largest_ = std::max(largest_, clock_.nsecsElapsed() / 1e6);
            clock_.restart();
        });
    }
    void Start()
    {
        largest_ = 0;
        clock_.start();
        timer_.start();
    }
    double Stop()
    {
        timer_.stop();
        return std::max(largest_, clock_.nsecsElapsed() / 1e6);
    }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    double largest_ = 0;
};

class Bench
{
public:
    Bench(MainWindow& form, int runs) : form_(form), runs_(runs) { list()->viewport()->installEventFilter(&paints_); }

    ReportGrid* list() const { return form_.findChild<ReportGrid*>(u"serverList"_s); }
    ReportGrid* groups() const { return form_.findChild<ReportGrid*>(u"groupList"_s); }
    QLineEdit* search() const { return form_.findChild<QLineEdit*>(u"searchField"_s); }

    // Runs `work` and the event loop until the list has painted; the time of both, in ms.
    double untilPainted(const std::function<void()>& work)
    {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        const int before = paints_.Paints;
        QElapsedTimer clock;
        clock.start();
        work();
        list()->viewport()->update();  // a key stroke that finds what it found before paints too
        while (paints_.Paints == before && clock.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        return clock.nsecsElapsed() / 1e6;
    }

    void clickRow(int row) { QMetaObject::invokeMethod(groups(), "CellClick", Q_ARG(int, 2), Q_ARG(int, row)); }

    // (a) Each text typed one character at a time into the search field, then taken back.
    void searches()
    {
        const QStringList texts = {u"0.1.2"_s, u"admin7"_s, u"续费"_s, u"服务器0099"_s, u"zzzz"_s};
        std::vector<double> all;
        for (const QString& text : texts) {
            std::vector<double> typed, erased;
            int found = 0;
            for (int run = 0; run < runs_; ++run) {
                search()->clear();
                search()->setFocus();
                for (const QChar c : text)
                    typed.push_back(untilPainted([&] { search()->insert(QString(c)); }));
                found = list()->RowCount();
                for (qsizetype i = 0; i < text.size(); ++i)
                    erased.push_back(untilPainted([&] { search()->backspace(); }));
            }
            all.insert(all.end(), typed.begin(), typed.end());
            all.insert(all.end(), erased.begin(), erased.end());
            std::printf("(a) search \"%s\": %d found; a key stroke %.1f ms (largest %.1f), Backspace %.1f ms "
                        "(largest %.1f)\n",
                        qPrintable(text), found, median(typed), largest(typed), median(erased), largest(erased));
        }
        std::printf("RESULT keystroke_median_ms=%.1f keystroke_max_ms=%.1f\n", median(all), largest(all));
        searchRss_ = resident();
    }

    // (b) The views, and a group again.
    void views()
    {
        std::vector<double> all, expiring, back;
        int allRows = 0, expiringRows = 0;
        for (int run = 0; run < runs_; ++run) {
            all.push_back(untilPainted([&] { clickRow(AllServersRow); }));
            allRows = list()->RowCount();
            allRss_ = std::max(allRss_, resident());
            expiring.push_back(untilPainted([&] { clickRow(ExpiringRow); }));
            expiringRows = list()->RowCount();
            expiringRss_ = std::max(expiringRss_, resident());
            back.push_back(untilPainted([&] { clickRow(ViewRows); }));
        }
        std::printf("(b) 全部服务器 (%d rows) %.1f ms (largest %.1f); 即将到期 (%d rows) %.1f ms (largest %.1f); "
                    "back to the first group %.1f ms\n",
                    allRows, median(all), largest(all), expiringRows, median(expiring), largest(expiring),
                    median(back));
        std::printf("RESULT all_ms=%.1f expiring_ms=%.1f group_ms=%.1f\n", median(all), median(expiring), median(back));
    }

    // (c) A renewal of the first `count` servers of "全部服务器", by the service and by the command.
    void renewal(int count)
    {
        clickRow(AllServersRow);
        QCoreApplication::processEvents();
        auto* view = qobject_cast<ServerListProxy*>(list()->model());
        count = std::min(count, view->rowCount());
        const auto select = [&] {
            list()->selectionModel()->select(QItemSelection(view->index(0, 0), view->index(count - 1, 0)),
                                             QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        };
        select();
        QStringList ids;
        for (const ServerRecord& server : form_.SelectedServers())
            ids << server.ID;
        std::vector<double> store, command, stalls;
        for (int run = 0; run < runs_; ++run) {
            QElapsedTimer clock;
            clock.start();
            form_.Servers().renew(ids, 1, UnixNowForBench());
            store.push_back(clock.nsecsElapsed() / 1e6);
            QCoreApplication::processEvents();

            select();
            StallMeter meter;
            double took = 0;
            // The dialog's "确定" is clicked as soon as it is open; the command runs from there.
            QTimer::singleShot(0, &form_, [&] {
                auto* dialog = form_.findChild<QDialog*>(u"endDateDialog"_s);
                auto* ok = dialog ? dialog->findChild<QPushButton*>(u"okButton"_s) : nullptr;
                if (!ok)
                    return;
                meter.Start();
                clock.restart();
                ok->click();
            });
            form_.findChild<QAction*>(u"endDateItem"_s)->trigger();
            took = clock.nsecsElapsed() / 1e6;
            stalls.push_back(meter.Stop());
            command.push_back(took);
        }
        std::printf("(c) renewal of %d selected servers: the service %.1f ms (largest %.1f); the command from "
                    "\"确定\" %.1f ms (largest %.1f), the main thread's longest stall %.1f ms\n",
                    count, median(store), largest(store), median(command), largest(command), largest(stalls));
        std::printf("RESULT renew_store_ms=%.1f renew_command_ms=%.1f renew_stall_ms=%.1f\n", median(store),
                    median(command), largest(stalls));
        clickRow(ViewRows);
    }

    double plainRss_ = 0, allRss_ = 0, expiringRss_ = 0, searchRss_ = 0;

private:
    static qint64 UnixNowForBench() { return QDateTime::currentSecsSinceEpoch(); }

    MainWindow& form_;
    int runs_;
    PaintCounter paints_;
};

QString selfFolder()
{
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        return {};
    self[length] = '\0';
    return QFileInfo(QString::fromLocal8Bit(self)).absolutePath();
}

// A data file made by bench_make_clientdata in `folder`.
bool makeData(const QString& folder, bool quick)
{
    QProcess process;
    const QStringList sizes =
        quick ? QStringList{u"--first"_s, u"500"_s, u"--groups"_s, u"3"_s, u"--per-group"_s, u"500"_s}
              : QStringList{u"--first"_s, u"5000"_s, u"--groups"_s, u"19"_s, u"--per-group"_s, u"5000"_s};
    process.start(selfFolder() + u"/bench_make_clientdata"_s, QStringList{folder} + sizes);
    return process.waitForFinished(600000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}
}  // namespace

int main(int argc, char** argv)
{
    LimitThreadHeaps();  // as main() does
    EnterPrivateNetwork(argc, argv);
    if (!InPrivateNetwork()) {
        std::fprintf(stderr, "bench_search: %s\n", qPrintable(PrivateNetworkUnavailableReason()));
        return 1;
    }
    bool quick = false;
    int runs = 3;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0) {
            quick = true;
        } else if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr, "usage: bench_search [--runs N] [--quick]\n");
            return 2;
        }
    }
    if (quick)
        runs = 1;

    // The data: a folder named by LANZHOU_DATA_DIR that holds a file, else one made here.
    QTemporaryDir scratch;
    const QString given = qEnvironmentVariable("LANZHOU_DATA_DIR");
    if (quick || given.isEmpty() ||
        ClientData::NeedsCreation(QDir(given).absoluteFilePath(QString::fromUtf16(DatabaseFileName)))) {
        qputenv("LANZHOU_DATA_DIR", QFile::encodeName(scratch.path()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(scratch.filePath(u"config"_s)));
        QElapsedTimer making;
        making.start();
        if (!makeData(scratch.path(), quick)) {
            std::fprintf(stderr, "bench_search: the data file could not be made\n");
            return 1;
        }
        std::printf("data made in %.1f s\n", making.elapsed() / 1000.0);
    }

    Application app(argc, argv);
    SilentMessages messages;
    MessageService::SetInstance(&messages);
    int result = 0;
    {
        MainWindow form;
        // Its size and place, and what it showed, stay out of the user's settings.
        form.SetWindowStateFile(scratch.filePath(u"window.ini"_s));
        QElapsedTimer clock;
        clock.start();
        form.show();
        Bench bench(form, runs);
        bench.untilPainted([] {});
        const double shown = clock.nsecsElapsed() / 1e6;
        form.Monitor().Stop();
        const int servers = form.Servers().allServers().Rows.size();
        const int groups = bench.groups()->RowCount() - ViewRows;
        std::printf("platform %s, %d servers in %d groups, %d in the group listed; shown and painted %.1f ms\n",
                    qPrintable(QGuiApplication::platformName()), servers, groups, bench.list()->RowCount(), shown);
        bench.plainRss_ = resident();

        bench.searches();
        bench.views();
        bench.renewal(quick ? 1000 : 10000);

        const double peak = ProcStatusMiB("VmHWM:");
        std::printf("(d) resident memory: a group listed (the plain list) %.1f MiB; 全部服务器 %.1f MiB (%.3fx), "
                    "即将到期 %.1f MiB (%.3fx), after the searches %.1f MiB (%.3fx); peak %.1f MiB\n",
                    bench.plainRss_, bench.allRss_, bench.allRss_ / bench.plainRss_, bench.expiringRss_,
                    bench.expiringRss_ / bench.plainRss_, bench.searchRss_, bench.searchRss_ / bench.plainRss_, peak);
        std::printf("RESULT plain_mib=%.1f all_mib=%.1f expiring_mib=%.1f search_mib=%.1f peak_mib=%.1f\n",
                    bench.plainRss_, bench.allRss_, bench.expiringRss_, bench.searchRss_, peak);
        if (!messages.Said.isEmpty()) {
            std::fprintf(stderr, "bench_search: the window said: %s\n", qPrintable(messages.Said.join(u" | "_s)));
            result = 1;
        }
        form.close();
    }
    MessageService::SetInstance(nullptr);
    return result;
}
