// Batch import: a provider's text of --lines lines (default 10,000) pasted into the import dialog of
// the real main window, and stored. Measures, over --runs repetitions (default 5), each in a fresh
// data folder and a fresh main window:
//   (a) parse and preview: from SetText until the dialog's preview shows every row (the reading
//       thread has ended, the rows are checked and planned, the preview model is reset) and the
//       event loop has painted it;
//   (b) store: the data module's ImportServers alone (identifiers, the field cipher, one
//       transaction), and the whole "导入" click (the store, then the group on show listed again);
//   (c) peak memory growth: VmHWM at the end minus VmRSS before the text was made.
// With --file it also reads a generated file of that many lines through ReadImportFile (the
// command line's path), reporting time and peak memory, to show that memory stays bounded.
// Runs inside a private network namespace: the window probes the servers it lists.
#include "BenchWindow.h"
#include "core/data/DataFile.h"
#include "core/servers/ServerService.h"
#include "core/transfer/ServerTransfer.h"
#include "core/transfer/ServerImport.h"
#include "support/PrivateNetwork.h"
#include "ui/Application.h"
#include "ui/dialogs/ImportDialog.h"
#include "ui/dialogs/MessageBoxes.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/widgets/ReportGrid.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace Qt::StringLiterals;

namespace {
// A delivery text as providers write it: mostly "address----account----password" lines, some with a
// name, a port and a date separated by tabs, and now and then a greeting or a blank line.
QString deliveryText(int lines)
{
    QString text;
    text.reserve(lines * 52);
    for (int i = 0; i < lines; ++i) {
        const QString address = u"127.%1.%2.%3"_s.arg(20 + i / 65536).arg(i / 256 % 256).arg(i % 256);
        if (i % 500 == 0)
            text += u"您好，以下是第 %1 批服务器：\n\n"_s.arg(i / 500 + 1);
        if (i % 4 == 0)
            text += u"香港%1\t%2\t3389\tadministrator\tPa55w0rd%1\t2027-01-31\n"_s.arg(i).arg(address);
        else
            text += address + u":3389----administrator----Pa55w0rd"_s + QString::number(i) + u'\n';
    }
    return text;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

struct Run
{
    double Preview = 0, Store = 0, Click = 0, Growth = 0;
    int Rows = 0;
};

Run once(int lines)
{
    QTemporaryDir dir;
    qputenv("LANZHOU_DATA_DIR", dir.path().toUtf8());
    SilentMessages messages;
    MessageService::SetInstance(&messages);
    Run run;
    {
        MainWindow form;
        form.show();
        QCoreApplication::processEvents();
        const double before = ProcStatusMiB("VmRSS:");
        const QString text = deliveryText(lines);

        ImportDialog dialog(form.Servers(), form.GroupOnShow(), &form);
        dialog.show();
        QSignalSpy ready(&dialog, &ImportDialog::PreviewReady);
        QElapsedTimer clock;
        clock.start();
        dialog.SetText(text);
        ready.wait(600000);
        dialog.findChild<QTableView*>(QStringLiteral("preview"))->viewport()->repaint();
        QCoreApplication::processEvents();
        run.Preview = clock.nsecsElapsed() / 1e6;
        run.Rows = int(dialog.Rows().size());

        // The store alone; then, with those rows deleted again, the whole click.
        clock.restart();
        form.Servers().apply(ImportBatch(dialog.Rows(), dialog.Plan(), dialog.Options()));
        run.Store = clock.nsecsElapsed() / 1e6;
        form.File().Data().db().executeScript(u"DELETE FROM Servers"_s);

        clock.restart();
        dialog.findChild<QPushButton*>(QStringLiteral("importButton"))->click();
        QCoreApplication::processEvents();
        run.Click = clock.nsecsElapsed() / 1e6;
        const int listed = form.findChild<ReportGrid*>(u"serverList"_s)->RowCount();
        if (listed != run.Rows)
            std::fprintf(stderr, "bench_import: %d rows listed, %d expected\n", listed, run.Rows);
        run.Growth = ProcStatusMiB("VmHWM:") - before;
        form.close();
    }
    MessageService::SetInstance(nullptr);
    qunsetenv("LANZHOU_DATA_DIR");
    return run;
}

void file(int lines)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"delivery.txt"_s);
    {
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly))
            return;
        for (int done = 0; done < lines; done += 10000)
            out.write(deliveryText(std::min(10000, lines - done)).toUtf8());
    }
    const double before = ProcStatusMiB("VmRSS:");
    QElapsedTimer clock;
    clock.start();
    ImportCollector collector;
    ReadImportFile(path, collector.Sink(), {}, &collector.Stop);
    std::printf("file: %d lines, %.1f MiB, read and checked in %.0f ms, %zu rows%s, peak memory growth %.1f MiB\n",
                lines, QFileInfo(path).size() / 1048576.0, clock.nsecsElapsed() / 1e6, collector.Rows.size(),
                collector.Full() ? " (the limit: the rest not read)" : "", ProcStatusMiB("VmHWM:") - before);
}
}  // namespace

int main(int argc, char** argv)
{
    EnterPrivateNetwork(argc, argv);
    if (!InPrivateNetwork()) {
        std::fprintf(stderr, "bench_import: %s\n", qPrintable(PrivateNetworkUnavailableReason()));
        return 1;
    }
    RunTool(u"ip"_s, {u"link"_s, u"set"_s, u"lo"_s, u"up"_s});
    int lines = 10000;
    int runs = 5;
    int fileLines = 0;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--lines") == 0)
            lines = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--runs") == 0)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--file") == 0)
            fileLines = std::max(1, std::atoi(argv[++i]));
    }
    bool single = false;
    for (int i = 1; i < argc; ++i) {
        single = single || std::strcmp(argv[i], "--once") == 0;
        if (std::strcmp(argv[i], "--quick") == 0) {
            // A short text in this process: shows that the benchmark runs to the end.
            lines = 200;
            single = true;
        }
    }
    Application application(argc, argv);
    if (fileLines > 0) {
        file(fileLines);
        return 0;
    }
    if (single) {
        // One run in this process, its figures on one line for the driver.
        const Run run = once(lines);
        std::printf("%d %.3f %.3f %.3f %.3f\n", run.Rows, run.Preview, run.Store, run.Click, run.Growth);
        return 0;
    }
    // Each run in a fresh process, so that the peak memory of one run is not that of the one before.
    std::vector<double> preview, store, click, growth;
    for (int r = 0; r < runs; ++r) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {u"--once"_s, u"--lines"_s, QString::number(lines)});
        child.waitForFinished(-1);
        const QList<QByteArray> figures = child.readAllStandardOutput().trimmed().split(' ');
        if (figures.size() != 5) {
            std::fprintf(stderr, "bench_import: run %d gave no figures\n", r + 1);
            return 1;
        }
        Run run;
        run.Rows = figures[0].toInt();
        run.Preview = figures[1].toDouble();
        run.Store = figures[2].toDouble();
        run.Click = figures[3].toDouble();
        run.Growth = figures[4].toDouble();
        std::printf("run %d: %d rows; parse and preview %.1f ms; store %.1f ms; click (store and list) %.1f ms; "
                    "peak memory growth %.1f MiB\n",
                    r + 1, run.Rows, run.Preview, run.Store, run.Click, run.Growth);
        preview.push_back(run.Preview);
        store.push_back(run.Store);
        click.push_back(run.Click);
        growth.push_back(run.Growth);
    }
    std::printf("median of %d: parse and preview %.1f ms (target 300); store %.1f ms (target 500); click %.1f ms; "
                "peak memory growth %.1f MiB (target 50)\n",
                runs, median(preview), median(store), median(click), median(growth));
    return 0;
}
