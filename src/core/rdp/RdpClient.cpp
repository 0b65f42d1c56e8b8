#include "core/rdp/RdpClient.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <csignal>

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

void StreamMarker::Feed(QByteArrayView chunk)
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

SessionOutcome SessionOutcomeOf(const ClientEnd& end)
{
    if (end.CertificateChanged)
        return SessionOutcome::CertificateChanged;
    if (end.RanMs > SessionFailureWindowMs)
        return SessionOutcome::Closed;
#ifndef Q_OS_WIN
    if (end.Signal != 0) {
        // Ended on purpose (killed, the desktop session ending) or crashed.
        const bool deliberate =
            end.Signal == SIGTERM || end.Signal == SIGKILL || end.Signal == SIGINT || end.Signal == SIGHUP;
        return deliberate ? SessionOutcome::Closed : SessionOutcome::ClientFailed;
    }
#endif
    // FreeRDP 2's xfreerdp exit statuses.
    switch (end.ExitCode) {
    case 0:    // success
    case 1:    // disconnected
    case 2:    // logged off
    case 3:    // idle timeout
    case 4:    // logon timeout
    case 5:    // replaced by another connection
    case 11:   // disconnected by the user
    case 145:  // the user cancelled the connection
        return SessionOutcome::Closed;
    case 10:   // fresh credentials required
    case 132:  // authentication failure
    case 134:  // logon failure
    case 154:  // wrong password
    case 159:  // no or missing credentials
        return SessionOutcome::LogonRefused;
    case 135:  // locked out
    case 151:  // disabled
    case 153:  // revoked
    case 157:  // expired
        return SessionOutcome::AccountBlocked;
    case 148:  // password expired
    case 149:  // password must change
    case 152:  // password certainly expired
        return SessionOutcome::PasswordExpired;
    case 9:    // user privileges
    case 144:  // insufficient privileges
    case 155:  // access denied
    case 156:  // account restriction
    case 158:  // logon type not granted
        return SessionOutcome::AccessDenied;
    case 131:  // connection failed
    case 137:  // connect undefined
    case 141:  // connect failed
    case 147:  // transport failed: also what a refused NLA logon ends in
        return SessionOutcome::ConnectionDropped;
    case 139:  // DNS error
    case 140:  // DNS name not found
        return SessionOutcome::NameNotFound;
    case 133:  // security negotiation failed
    case 143:  // TLS connect failed
        return SessionOutcome::SecureChannelFailed;
    default:
        break;
    }
    if (end.ExitCode >= 16 && end.ExitCode <= 26)
        return SessionOutcome::LicenceError;
    return SessionOutcome::ClientFailed;
}

QString SessionFailureText(SessionOutcome outcome, const ClientEnd& end, const QString& port, bool portAnswers)
{
    switch (outcome) {
    case SessionOutcome::Closed:
    case SessionOutcome::CertificateChanged:
        return {};
    case SessionOutcome::LogonRefused:
        return QStringLiteral("账号或密码错误，服务器拒绝登录。");
    case SessionOutcome::AccountBlocked:
        return QStringLiteral("该账号已被锁定、停用或已过期。");
    case SessionOutcome::PasswordExpired:
        return QStringLiteral("该账号的密码已过期，需要先在服务器上修改密码。");
    case SessionOutcome::AccessDenied:
        return QStringLiteral("该账号没有远程登录这台服务器的权限。");
    case SessionOutcome::ConnectionDropped:
        return portAnswers ? QStringLiteral("服务器在登录时断开了连接，多半是账号或密码错误。")
                           : QStringLiteral("端口 %1 没有应答：服务器没有开启远程桌面，或被防火墙挡住。").arg(port);
    case SessionOutcome::NameNotFound:
        return QStringLiteral("找不到这个主机名（域名解析失败）。");
    case SessionOutcome::SecureChannelFailed:
        return QStringLiteral("无法与服务器建立安全连接。");
    case SessionOutcome::LicenceError:
        return QStringLiteral("服务器的远程桌面授权出错（代码 %1）。").arg(end.ExitCode);
    case SessionOutcome::ClientFailed:
        break;
    }
    return end.Signal != 0 ? QStringLiteral("远程桌面客户端意外终止（信号 %1）。").arg(end.Signal)
                           : QStringLiteral("远程桌面客户端出错退出（代码 %1）。").arg(end.ExitCode);
}
