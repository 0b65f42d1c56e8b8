// An mRemoteNG file whose every password costs 100,000 iterations of key derivation, read as an
// import reads it:
//   (a) the whole file with the budget of key derivation one file may spend: wall time, and how many
//       passwords were read and how many left empty;
//   (b) the same reading told to stop after 200 ms, as "取消" tells it: the time from the cancel flag
//       to the reading's return (what the window would wait for);
//   (c) with --unbounded, the file with no budget at all, as it was read before there was one.
// The connections are copies of the first of tests/core/transfer/fixtures/confCons-slow.xml.
#include "core/transfer/ForeignFiles.h"
#include "core/transfer/ServerImport.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>

using namespace Qt::StringLiterals;

namespace {
QByteArray slowFile(int connections)
{
    QFile fixture(QStringLiteral(FIXTURES "/confCons-slow.xml"));
    if (!fixture.open(QIODevice::ReadOnly))
        qFatal("no fixture confCons-slow.xml");
    const QByteArray whole = fixture.readAll();
    const qsizetype first = whole.indexOf("<Node");
    const QByteArray node = whole.mid(first, whole.indexOf('\n', first) + 1 - first);
    QByteArray bytes = whole.left(first);
    for (int i = 0; i < connections; ++i)
        bytes += node;
    return bytes + "</mrng:Connections>\n";
}

struct Counts
{
    size_t Rows = 0;
    size_t Read = 0;
    size_t Empty = 0;
};

Counts count(const std::vector<ImportedServer>& rows)
{
    Counts counts;
    counts.Rows = rows.size();
    for (const ImportedServer& row : rows) {
        if (!row.Password.isEmpty())
            ++counts.Read;
        else if (row.Withheld == PasswordLeftEmpty::OutOfTime)
            ++counts.Empty;
    }
    return counts;
}
}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    int connections = 3000;
    bool unbounded = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--connections") == 0 && i + 1 < argc)
            connections = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--unbounded") == 0)
            unbounded = true;
        else if (std::strcmp(argv[i], "--quick") == 0)
            connections = 20;  // shows that the benchmark runs to the end
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(u"confCons.xml"_s);
    {
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly) || out.write(slowFile(connections)) < 0)
            qFatal("cannot write %s", qPrintable(path));
    }

    // (a) the whole file, within the budget
    {
        QElapsedTimer clock;
        clock.start();
        ImportCollector collector;
        ReadImportFile(path, collector.Sink(), {}, &collector.Stop);
        const Counts counts = count(collector.Rows);
        std::printf("read with the budget (%lld iterations): %.2f s, %zu servers, %zu passwords read, %zu left empty\n",
                    static_cast<long long>(MRemoteNGKdfBudget), clock.nsecsElapsed() / 1e9, counts.Rows, counts.Read,
                    counts.Empty);
    }

    // (b) told to stop after 200 ms
    {
        std::atomic<bool> cancel{false};
        QElapsedTimer sinceCancel;
        std::thread canceller([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            sinceCancel.start();
            cancel = true;
        });
        ImportCollector collector;
        const bool finished = ReadImportFile(path, collector.Sink(), {}, &cancel);
        const double waited = sinceCancel.nsecsElapsed() / 1e6;
        canceller.join();
        std::printf("cancelled after 200 ms: %s %.1f ms after the flag was set\n",
                    finished ? "ran to its end," : "returned", waited);
    }

    // (c) no budget at all
    if (unbounded) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return 1;
        ForeignReading reading;
        reading.KdfBudget = std::numeric_limits<qint64>::max();
        QElapsedTimer clock;
        clock.start();
        const Counts counts = count(ReadMRemoteNG(file, path, reading));
        std::printf("read without a budget: %.1f s, %zu servers, %zu passwords read\n", clock.nsecsElapsed() / 1e9,
                    counts.Rows, counts.Read);
    }
    return 0;
}
