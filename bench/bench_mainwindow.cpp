// Start-up, group switch and peak memory of the main window over a large server list.
//
// Run without arguments (or with --runs N) it is the driver: it starts itself N times as a fresh
// process and prints each run's figures and their medians. Each started process (or a run with
// --once) does what src/app/main.cpp does - Application, MainWindow, show - against the ClientData.Dat
// in $LANZHOU_DATA_DIR (made by bench_make_clientdata), and measures:
//   (a) start-up: from the moment the driver starts the process (CLOCK_BOOTTIME, taken just before
//       posix_spawn) until the main window has been shown with the first group's servers listed and
//       the event loop has finished its first paint of the server grid; also from the kernel's start
//       time of the process (/proc/self/stat, in clock ticks) and from main();
//   (b) a group click: a click on another group of the group list, then back on the first group, each
//       followed by processing events until the server grid has painted the new rows; the time of
//       the click back (the handler and the paint) is taken, median over --clicks repetitions;
//   (c) peak resident memory (getrusage ru_maxrss, and VmHWM of /proc/self/status) with the rows
//       listed, after the clicks.
// It then closes the window and exits by itself.
#include "ui/Application.h"
#include "ui/mainwindow/GroupList.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/widgets/ReportGrid.h"
#include "core/data/ClientDataFile.h"
#include "core/data/DataFileLocation.h"
#include "core/threads/ThreadHeaps.h"
#include "support/PrivateNetwork.h"

#include <QByteArray>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

using namespace Qt::StringLiterals;

namespace {
constexpr char SpawnedVariable[] = "LANZHOU_BENCH_SPAWNED_NS";

qint64 bootNs()
{
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return qint64(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

double ms(qint64 ns)
{
    return double(ns) / 1e6;
}

// The kernel's start time of this process on the boot clock; -1 when it cannot be read. The value
// is whole clock ticks (10 ms at USER_HZ 100), rounded down, so a span measured from it is up to one
// tick too long.
qint64 processStartNs()
{
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');  // the command name may hold blanks and brackets
    if (close < 0)
        return -1;
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    // Fields after the name start with field 3 (state); starttime is field 22.
    if (fields.size() <= 22 - 3)
        return -1;
    bool ok = false;
    const qint64 ticks = fields[22 - 3].toLongLong(&ok);
    const long hz = sysconf(_SC_CLK_TCK);
    return ok && hz > 0 ? ticks * (1'000'000'000 / hz) : -1;
}

long statusKb(const char* key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray wanted = QByteArray(key) + ':';
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(wanted))
            return line.mid(wanted.size()).trimmed().split(' ').first().toLong();
    return -1;
}

long maxRssKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

int number(int argc, char** argv, int& i, int low, int high)
{
    if (i + 1 >= argc)
        return -1;
    char* end = nullptr;
    const long value = std::strtol(argv[++i], &end, 10);
    return *end == '\0' && value >= low && value <= high ? int(value) : -1;
}

struct Options
{
    bool Once = false;
    bool Bare = false;   // measures the bare table instead of the window
    bool Quick = false;  // a small file of its own, one run of each: shows that the benchmark runs
    int Runs = 5;
    int Clicks = 9;
};

bool parse(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg == "--once")
            options.Once = true;
        else if (arg == "--bare")
            options.Bare = true;
        else if (arg == "--quick")
            options.Quick = true;
        else if (arg == "--runs" && (options.Runs = number(argc, argv, i, 1, 100)) > 0)
            continue;
        else if (arg == "--clicks" && (options.Clicks = number(argc, argv, i, 1, 1000)) > 0)
            continue;
        else
            return false;
    }
    return true;
}

// The file the window will read; refuses to go on without one, because the program would quietly
// make an empty file instead and the figures would mean nothing.
bool checkData()
{
    const QString folder = qEnvironmentVariable("LANZHOU_DATA_DIR");
    if (folder.isEmpty()) {
        std::fprintf(stderr, "bench_mainwindow: set LANZHOU_DATA_DIR to a folder made by bench_make_clientdata\n");
        return false;
    }
    const QString path = QDir(folder).absoluteFilePath(QString::fromUtf16(DatabaseFileName));
    if (ClientData::NeedsCreation(path)) {
        std::fprintf(stderr, "bench_mainwindow: %s is missing or empty; run bench_make_clientdata %s\n",
                     qPrintable(path), qPrintable(folder));
        return false;
    }
    return true;
}

// ---- One measured process ------------------------------------------------------------------

// Counts the paint events of one widget and reports the first.
class PaintCounter final : public QObject
{
public:
    using QObject::QObject;
    int Paints = 0;
    std::function<void()> FirstPaint;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && ++Paints == 1 && FirstPaint)
            FirstPaint();
        return QObject::eventFilter(watched, event);
    }
};

struct Marks
{
    qint64 Spawned = -1;  // from the driver; -1 with --once
    qint64 Started = -1;  // the kernel's start time
    qint64 Main = 0;
    qint64 Application = 0;
    qint64 Form = 0;
    qint64 Shown = 0;    // show() has returned: FormShow has run and the rows are in the model
    qint64 Painted = 0;  // the first paint of the server grid is over and the event loop is back
};

class Measurement
{
public:
    Measurement(MainWindow& form, const Marks& marks, int clicks) : form_(form), marks_(marks), clicks_(clicks)
    {
        serverList()->viewport()->installEventFilter(&paints_);
    }

    void OnFirstPaint(std::function<void()> fn) { paints_.FirstPaint = std::move(fn); }

    // Called once the window has painted; runs the clicks and prints the figures.
    int Run()
    {
        const int firstRows = serverList()->RowCount();
        const int groups = groupList()->RowCount() - ViewRows;  // the views above the groups are not clicked
        const long rssShownKb = maxRssKb();
        if (firstRows == 0 || groups < 2) {
            std::fprintf(stderr, "bench_mainwindow: need at least two groups and servers in the first (got %d, %d)\n",
                         groups, firstRows);
            return 1;
        }

        std::vector<double> away, back, backHandler;
        for (int i = 0; i < clicks_; ++i) {
            const int other = 1 + i % (groups - 1);
            qint64 handled = 0;
            const qint64 awayNs = click(other, handled);
            if (awayNs < 0)
                return 1;
            away.push_back(ms(awayNs));
            const qint64 backNs = click(0, handled);
            if (backNs < 0)
                return 1;
            if (serverList()->RowCount() != firstRows) {
                std::fprintf(stderr, "bench_mainwindow: the first group lists %d rows after a click, %d at start\n",
                             serverList()->RowCount(), firstRows);
                return 1;
            }
            back.push_back(ms(backNs));
            backHandler.push_back(ms(handled));
        }

        const long rssKb = maxRssKb();
        const long hwmKb = statusKb("VmHWM");
        const auto since = [&](qint64 from) { return from < 0 ? -1.0 : ms(marks_.Painted - from); };
        std::printf("platform %s, %d groups, %d rows in the first group\n", qPrintable(QGuiApplication::platformName()),
                    groups, firstRows);
        if (marks_.Spawned >= 0)
            std::printf("(a) shown and painted: %.1f ms from spawn, ", since(marks_.Spawned));
        else
            std::printf("(a) shown and painted (spawn time not known with --once): ");
        std::printf("%.1f ms from kernel start time, %.1f ms from main()\n", since(marks_.Started), since(marks_.Main));
        std::printf("    main() -> application %.1f, -> MainWindow %.1f, -> show() returned %.1f, -> painted %.1f ms\n",
                    ms(marks_.Application - marks_.Main), ms(marks_.Form - marks_.Application),
                    ms(marks_.Shown - marks_.Form), ms(marks_.Painted - marks_.Shown));
        std::printf("(b) click back to the first group: median %.1f ms (%.1f..%.1f) over %d, handler alone %.1f ms;"
                    " click to a smaller group %.1f ms\n",
                    median(back), *std::min_element(back.begin(), back.end()),
                    *std::max_element(back.begin(), back.end()), clicks_, median(backHandler), median(away));
        std::printf("(c) peak RSS %.1f MB (ru_maxrss; VmHWM %.1f MB); %.1f MB when first painted\n", rssKb / 1024.0,
                    hwmKb / 1024.0, rssShownKb / 1024.0);
        // One line for the driver.
        std::printf("RESULT spawn_ms=%.3f start_ms=%.3f main_ms=%.3f click_ms=%.3f handler_ms=%.3f away_ms=%.3f "
                    "rss_kb=%ld hwm_kb=%ld rows=%d app_ms=%.3f form_ms=%.3f show_ms=%.3f paint_ms=%.3f\n",
                    since(marks_.Spawned), since(marks_.Started), since(marks_.Main), median(back), median(backHandler),
                    median(away), rssKb, hwmKb, firstRows, ms(marks_.Application - marks_.Main),
                    ms(marks_.Form - marks_.Application), ms(marks_.Shown - marks_.Form),
                    ms(marks_.Painted - marks_.Shown));
        std::fflush(stdout);
        return 0;
    }

private:
    ReportGrid* serverList() const { return form_.findChild<ReportGrid*>(QStringLiteral("serverList")); }
    ReportGrid* groupList() const { return form_.findChild<ReportGrid*>(QStringLiteral("groupList")); }

    // Clicks a group row as the grid's handler does, then lets the event loop run until the server
    // grid has painted. Returns the whole time; handled gets the time of the handler alone.
    qint64 click(int row, qint64& handled)
    {
        // Whatever the last click left queued runs first, outside the measured span.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        const int before = paints_.Paints;
        const qint64 start = bootNs();
        // The group list reports a click on the row's name, as a mouse click makes it do.
        QMetaObject::invokeMethod(groupList(), "CellClick", Q_ARG(int, 2), Q_ARG(int, ViewRows + row));
        handled = bootNs() - start;
        while (paints_.Paints == before) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            if (paints_.Paints != before)
                break;
            if (bootNs() - start > 10'000'000'000) {
                std::fprintf(stderr, "bench_mainwindow: the grid did not paint within 10 s of a click\n");
                return -1;
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        }
        return bootNs() - start;
    }

    MainWindow& form_;
    const Marks& marks_;
    int clicks_;
    PaintCounter paints_;
};

// The same rows in a bare Qt table: the first group's servers read with SQLite's own calls into a
// list of texts, shown by a QTableView with the window's visible columns. What the window's start-up
// and memory are held against.
class BareModel final : public QAbstractTableModel
{
public:
    QList<QStringList> Rows;
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(Rows.size()); }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 6; }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role != Qt::DisplayRole || !index.isValid())
            return {};
        return Rows[index.row()][index.column()];
    }
};

int measureBare(int argc, char** argv, Marks& marks)
{
    QApplication application(argc, argv);
    marks.Application = bootNs();
    const QString path =
        QDir(qEnvironmentVariable("LANZHOU_DATA_DIR")).absoluteFilePath(QString::fromUtf16(DatabaseFileName));
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        return 1;
    BareModel model;
    sqlite3_stmt* query = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT HostName, IP, Port, Account, EndDate FROM Servers WHERE GroupName = "
                       "(SELECT GroupName FROM Grouping ORDER BY rowid LIMIT 1) ORDER BY SortID",
                       -1, &query, nullptr);
    const auto text = [&](int column) {
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(query, column)),
                                 sqlite3_column_bytes(query, column));
    };
    while (sqlite3_step(query) == SQLITE_ROW)
        model.Rows.append(QStringList{
            text(0), text(1), text(2), text(3),
            QDateTime::fromSecsSinceEpoch(text(4).toLongLong(), Qt::UTC).toString(u"yyyy-MM-dd"_s), u"检测中"_s});
    sqlite3_finalize(query);
    sqlite3_close(db);
    QTableView view;
    view.setModel(&model);
    view.resize(MainWindow::DesignSize);
    marks.Form = bootNs();
    PaintCounter paints;
    view.viewport()->installEventFilter(&paints);
    view.show();
    marks.Shown = bootNs();
    int result = 1;
    paints.FirstPaint = [&] {
        QTimer::singleShot(0, &view, [&] {
            marks.Painted = bootNs();
            const auto since = [&](qint64 from) { return from < 0 ? -1.0 : ms(marks.Painted - from); };
            std::printf("bare table: %d rows, shown and painted %.1f ms from spawn, peak RSS %.1f MB\n",
                        int(model.Rows.size()), since(marks.Spawned), maxRssKb() / 1024.0);
            std::printf("RESULT spawn_ms=%.3f start_ms=%.3f main_ms=%.3f click_ms=0 handler_ms=0 away_ms=0 "
                        "rss_kb=%ld hwm_kb=%ld rows=%d app_ms=%.3f form_ms=%.3f show_ms=%.3f paint_ms=%.3f\n",
                        since(marks.Spawned), since(marks.Started), since(marks.Main), maxRssKb(), statusKb("VmHWM"),
                        int(model.Rows.size()), ms(marks.Application - marks.Main), ms(marks.Form - marks.Application),
                        ms(marks.Shown - marks.Form), ms(marks.Painted - marks.Shown));
            std::fflush(stdout);
            result = 0;
            QCoreApplication::exit(0);
        });
    };
    QTimer::singleShot(60'000, &view, [] { QCoreApplication::exit(3); });
    const int code = application.exec();
    return code != 0 ? code : result;
}

int measure(int argc, char** argv, Marks& marks, int clicks)
{
    Application application(argc, argv);
    marks.Application = bootNs();
    MainWindow window;
    marks.Form = bootNs();
    Measurement measurement(window, marks, clicks);
    window.show();
    marks.Shown = bootNs();

    int result = 1;
    // The first paint of the server grid happens inside the paint pass of the whole window; the
    // queued call runs once that pass is over and the event loop is back.
    measurement.OnFirstPaint([&] {
        QTimer::singleShot(0, &window, [&] {
            marks.Painted = bootNs();
            result = measurement.Run();
            window.close();
            QCoreApplication::exit(result);
        });
    });
    QTimer::singleShot(60'000, &window, [] {
        std::fprintf(stderr, "bench_mainwindow: no paint within 60 s\n");
        QCoreApplication::exit(3);
    });
    const int code = application.exec();
    return code != 0 ? code : result;
}

// ---- The driver ----------------------------------------------------------------------------

struct RunResult
{
    double Spawn = -1, Start = -1, Main = -1, Click = -1, Handler = -1, Away = -1;
    double App = -1, Form = -1, Show = -1, Paint = -1;
    long RssKb = -1, HwmKb = -1;
    int Rows = 0;
};

bool parseResult(const std::string& output, RunResult& r)
{
    const size_t at = output.find("RESULT ");
    if (at == std::string::npos)
        return false;
    return std::sscanf(output.c_str() + at,
                       "RESULT spawn_ms=%lf start_ms=%lf main_ms=%lf click_ms=%lf handler_ms=%lf away_ms=%lf "
                       "rss_kb=%ld hwm_kb=%ld rows=%d app_ms=%lf form_ms=%lf show_ms=%lf paint_ms=%lf",
                       &r.Spawn, &r.Start, &r.Main, &r.Click, &r.Handler, &r.Away, &r.RssKb, &r.HwmKb, &r.Rows, &r.App,
                       &r.Form, &r.Show, &r.Paint) == 13;
}

// Starts this program once more in measuring mode, passing the boot-clock time of the start.
bool spawnOnce(const std::string& self, int clicks, bool bare, RunResult& result)
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    posix_spawn_file_actions_addclose(&actions, pipeFds[1]);

    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, SpawnedVariable, std::strlen(SpawnedVariable)) != 0)
            env.emplace_back(*e);
    env.emplace_back(std::string(SpawnedVariable) + "=00000000000000000000");  // filled in below
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string clickText = std::to_string(clicks);
    std::string arg0 = self, arg1 = "--clicks", arg2 = clickText, arg3 = "--bare";
    char* args[] = {arg0.data(), arg1.data(), arg2.data(), bare ? arg3.data() : nullptr, nullptr};

    pid_t pid = 0;
    std::string& spawned = env.back();
    const qint64 now = bootNs();
    std::snprintf(spawned.data() + std::strlen(SpawnedVariable) + 1, 21, "%020lld", static_cast<long long>(now));
    const int rc = posix_spawn(&pid, self.c_str(), &actions, nullptr, args, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    if (rc != 0) {
        close(pipeFds[0]);
        std::fprintf(stderr, "bench_mainwindow: cannot start %s: %s\n", self.c_str(), std::strerror(rc));
        return false;
    }
    std::string output;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
        if (n > 0)
            output.append(buffer, size_t(n));
        else if (n == 0 || errno != EINTR)
            break;
    }
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    std::fputs(output.c_str(), stdout);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "bench_mainwindow: the measured process failed (status %d)\n", status);
        return false;
    }
    return parseResult(output, result);
}

int drive(const std::string& self, const Options& options)
{
    std::vector<RunResult> runs;
    std::vector<RunResult> bare;
    for (int i = 0; i < options.Runs; ++i) {
        std::printf("--- run %d of %d\n", i + 1, options.Runs);
        std::fflush(stdout);
        RunResult r;
        if (!spawnOnce(self, options.Clicks, false, r))
            return 1;
        runs.push_back(r);
        RunResult b;
        if (!spawnOnce(self, options.Clicks, true, b))
            return 1;
        bare.push_back(b);
    }
    const auto summary = [&](const char* name, auto field, const char* unit) {
        std::vector<double> values;
        for (const RunResult& r : runs)
            values.push_back(double(field(r)));
        std::printf("%-44s median %8.1f %s  (range %.1f..%.1f)\n", name, median(values), unit,
                    *std::min_element(values.begin(), values.end()), *std::max_element(values.begin(), values.end()));
    };
    std::printf("=== %d runs, %d rows in the first group, %d clicks each\n", options.Runs, runs.front().Rows,
                options.Clicks);
    summary(
        "(a) spawn -> shown and painted", [](const RunResult& r) { return r.Spawn; }, "ms");
    summary(
        "    kernel start time -> shown and painted", [](const RunResult& r) { return r.Start; }, "ms");
    summary(
        "    main() -> shown and painted", [](const RunResult& r) { return r.Main; }, "ms");
    summary(
        "      main() -> application", [](const RunResult& r) { return r.App; }, "ms");
    summary(
        "      application -> MainWindow", [](const RunResult& r) { return r.Form; }, "ms");
    summary(
        "      MainWindow -> show() returned", [](const RunResult& r) { return r.Show; }, "ms");
    summary(
        "      show() returned -> painted", [](const RunResult& r) { return r.Paint; }, "ms");
    summary(
        "(b) click back to the first group", [](const RunResult& r) { return r.Click; }, "ms");
    summary(
        "      handler alone", [](const RunResult& r) { return r.Handler; }, "ms");
    summary(
        "    click to a smaller group", [](const RunResult& r) { return r.Away; }, "ms");
    summary(
        "(c) peak RSS (ru_maxrss)", [](const RunResult& r) { return r.RssKb / 1024.0; }, "MB");
    summary(
        "    peak RSS (VmHWM)", [](const RunResult& r) { return r.HwmKb / 1024.0; }, "MB");
    // Beside the bare table of the same rows, in the same runs.
    std::vector<double> bareSpawn, bareRss;
    for (const RunResult& r : bare) {
        bareSpawn.push_back(r.Spawn);
        bareRss.push_back(r.RssKb / 1024.0);
    }
    std::vector<double> spawn, rss;
    for (const RunResult& r : runs) {
        spawn.push_back(r.Spawn);
        rss.push_back(r.RssKb / 1024.0);
    }
    std::printf("%-44s median %8.1f ms  (range %.1f..%.1f)\n", "bare table: spawn -> shown and painted",
                median(bareSpawn), *std::min_element(bareSpawn.begin(), bareSpawn.end()),
                *std::max_element(bareSpawn.begin(), bareSpawn.end()));
    std::printf("%-44s median %8.1f MB  (range %.1f..%.1f)\n", "bare table: peak RSS (ru_maxrss)", median(bareRss),
                *std::min_element(bareRss.begin(), bareRss.end()), *std::max_element(bareRss.begin(), bareRss.end()));
    std::printf("window / bare table: start-up %.2fx, peak memory %.2fx\n", median(spawn) / median(bareSpawn),
                median(rss) / median(bareRss));
    return 0;
}

// A small data file of its own in a scratch folder, made as bench_make_clientdata makes one.
bool makeQuickData(const QString& folder)
{
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        return false;
    self[length] = '\0';
    const QString maker = QFileInfo(QString::fromLocal8Bit(self)).absolutePath() + u"/bench_make_clientdata"_s;
    QProcess process;
    process.start(maker, {folder, u"--first"_s, u"300"_s, u"--groups"_s, u"2"_s, u"--per-group"_s, u"20"_s});
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}
}  // namespace

int main(int argc, char** argv)
{
    LimitThreadHeaps();  // as main() does
    // The window starts probe sweeps of the listed (made-up) addresses: they must not leave the
    // machine, so the driver and its runs live in a network namespace of their own.
    EnterPrivateNetwork(argc, argv);
    if (!InPrivateNetwork()) {
        std::fprintf(stderr, "bench_mainwindow: %s\n", qPrintable(PrivateNetworkUnavailableReason()));
        return 1;
    }
    Marks marks;
    marks.Main = bootNs();
    marks.Started = processStartNs();

    Options options;
    if (!parse(argc, argv, options)) {
        std::fprintf(stderr, "usage: bench_mainwindow [--runs N] [--clicks N] [--once] [--bare] [--quick]\n");
        return 2;
    }
    QTemporaryDir quickFolder;
    if (options.Quick) {
        qputenv("LANZHOU_DATA_DIR", QFile::encodeName(quickFolder.path()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(quickFolder.filePath(u"config"_s)));
        if (!makeQuickData(quickFolder.path())) {
            std::fprintf(stderr, "bench_mainwindow: the quick data file could not be made\n");
            return 1;
        }
        options.Runs = 1;
        options.Clicks = 1;
    }
    if (!checkData())
        return 2;

    const QByteArray spawned = qgetenv(SpawnedVariable);
    if (!spawned.isEmpty() || options.Once) {
        marks.Spawned = spawned.isEmpty() ? -1 : spawned.toLongLong();
        return options.Bare ? measureBare(argc, argv, marks) : measure(argc, argv, marks, options.Clicks);
    }

    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        return 2;
    self[length] = '\0';
    return drive(self, options);
}
