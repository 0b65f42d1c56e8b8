#pragma once
// What the benchmarks that drive the real main window share.
#include "ui/dialogs/MessageBoxes.h"

#include <QByteArray>
#include <QFile>
#include <QStringList>

#include <cstring>

// Message boxes are answered at once: nothing waits for a click.
class SilentMessages final : public MessageService
{
public:
    void Notice(const QString& text) override { Said << text; }
    void Error(const QString& text) override { Said << text; }
    int Confirm(const QString&, const QString&, unsigned) override { return IDOK; }
    QStringList Said;
};

// A memory field of /proc/self/status ("VmRSS:", "VmHWM:"), in MiB; -1 when it cannot be read.
inline double ProcStatusMiB(const char* field)
{
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(int(std::strlen(field))).trimmed().split(' ').front().toDouble() / 1024.0;
    }
    return -1;
}
