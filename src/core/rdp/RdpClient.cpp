#include "core/rdp/RdpClient.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

QString RdpClientProgram()
{
    const QString setting = qEnvironmentVariable("LANZHOU_RDP_CLIENT");
    return setting.isEmpty() ? QStringLiteral("xfreerdp") : setting;
}

QString FindRdpClient(const QString& program)
{
    if (program.contains(u'/') || program.contains(QDir::separator())) {
        const QFileInfo file(program);
        return file.isFile() && file.isExecutable() ? file.absoluteFilePath() : QString();
    }
    return QStandardPaths::findExecutable(program);
}

bool ForgetServerCertificate(const QString& host, const QString& port)
{
    const QString path = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                         QStringLiteral("/freerdp/known_hosts2");
    QFile current(path);
    if (!current.exists())
        return true;
    if (!current.open(QIODevice::ReadOnly))
        return false;
    bool ok = false;
    const int portNumber = port.trimmed().toInt(&ok);
    const QByteArray portText = QByteArray::number(ok ? portNumber : 3389);
    const QByteArray hostText = host.trimmed().toUtf8().toLower();
    QByteArray kept;
    bool dropped = false;
    while (!current.atEnd()) {
        const QByteArray line = current.readLine();
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() >= 2 && fields[0].toLower() == hostText && fields[1] == portText) {
            dropped = true;
            continue;
        }
        kept += line;
    }
    current.close();
    if (!dropped)
        return true;
    QSaveFile rewritten(path);
    return rewritten.open(QIODevice::WriteOnly) && rewritten.write(kept) == kept.size() && rewritten.commit();
}

void TStreamMarker::Feed(QByteArrayView chunk)
{
    if (seen_)
        return;
    tail_.append(chunk);
    if (tail_.contains(marker_)) {
        seen_ = true;
        tail_.clear();
        return;
    }
    // Only what could still be the start of the marker is kept.
    tail_ = tail_.right(marker_.size() - 1);
}
