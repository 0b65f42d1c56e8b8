#include "CommandLine.h"
#include "core/cipher/PasswordCipher.h"
#include "core/threads/ThreadHeaps.h"
#include "platform/Platform.h"
#include "ui/Application.h"
#include "ui/mainwindow/MainWindow.h"

#include <QCoreApplication>

#ifndef Q_OS_WIN
#include "core/monitor/ProbeSweep.h"
#endif

int main(int argc, char** argv)
{
    // Before any thread: sweeps on many threads would otherwise each keep a heap of a sweep's size.
    LimitThreadHeaps();
    if (CommandLine::Wanted(argc, argv)) {
        // Import and export for scripts: no window, so no display is needed.
        QCoreApplication application(argc, argv);
        return CommandLine::Run(QCoreApplication::arguments(), stdin, stdout, stderr);
    }
#ifndef Q_OS_WIN
    // A desktop session often allows 1024 open files; a sweep of thousands of servers keeps more
    // connects in flight when the hard limit allows it.
    RaiseOpenFileLimit();
#endif
    Application application(argc, argv);
    MainWindow window;
    // The key has been read: its text is wiped from the environment block, so that neither /proc
    // nor a program started from here (client, browser) sees it.
    Platform::WipeEnvironmentVariable(PasswordCipher::KeySetting);
    return window.Run();
}
