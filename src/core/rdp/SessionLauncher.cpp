/*
 * Opens Remote Desktop sessions and reports their ends. Launch checks the request, writes the
 * connection file into a fresh folder, and starts the client: mstsc.exe or a batch file on
 * Windows, or an RdpClientProcess fed the password on standard input elsewhere. Launch then hands
 * the folder to removeLater, which records it in pending_ so that the timer or the destructor
 * removes it, whichever comes first. A libsodium secretbox key made in the constructor seals the
 * password carried by SessionEnded, so that LaunchAgain can open the same server without keeping
 * the password in clear.
 */
#include "core/rdp/SessionLauncher.h"

#include "core/Logging.h"
#include "core/rdp/ProtectedPassword.h"
#include "core/text/TextRoutines.h"
#include "platform/Platform.h"

#include <QDateTime>
#include <QFile>
#include <QScopeGuard>
#include <QStringEncoder>
#include <QTimer>

#include <sodium.h>

const QString SessionLauncher::QuickConnectName = QStringLiteral("临时登陆");

// Registering SessionEnd lets it travel through queued signal connections; the key buffer is sized
// before sodium_init so keygen can fill it in place.
SessionLauncher::SessionLauncher(QObject* parent) : QObject(parent), sealKey_(crypto_secretbox_KEYBYTES, '\0')
{
    qRegisterMetaType<SessionEnd>();
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium cannot start");
    // The key lives only in this object, so only this launcher can open the sealed passwords it
    // hands out.
    crypto_secretbox_keygen(reinterpret_cast<unsigned char*>(sealKey_.data()));
}

SessionLauncher::~SessionLauncher()
{
    // Folders are told apart from batch files by their trailing slash, which Launch relies on when
    // it joins the folder straight to the file name.
    for (const QString& item : std::as_const(pending_)) {
        if (item.endsWith(u'/'))
            Platform::RemoveLaunchFolder(item);
        else
            QFile::remove(item);
    }
    sodium_memzero(sealKey_.data(), size_t(sealKey_.size()));
}

QString SessionLauncher::ServerName(const SessionRequest& request)
{
    const QString address = JoinHostPort(request.Address, request.Port);
    return request.HostName == QuickConnectName ? address : QStringLiteral("%1（%2）").arg(request.HostName, address);
}

QByteArray SessionLauncher::seal(const QString& password) const
{
    QByteArray plain = password.toUtf8();
    // Layout: nonce, then MAC, then ciphertext as long as the UTF-8 text; a 6-byte password gives
    // 24 + 16 + 6 = 46 bytes.
    QByteArray sealed(qsizetype(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) + plain.size(), '\0');
    auto* out = reinterpret_cast<unsigned char*>(sealed.data());
    // A fresh random nonce for every call means sealing the same password twice gives different
    // bytes and never reuses a nonce under this key.
    randombytes_buf(out, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(out + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>(plain.constData()),
                          quint64(plain.size()), out, reinterpret_cast<const unsigned char*>(sealKey_.constData()));
    sodium_memzero(plain.data(), size_t(plain.size()));
    return sealed;
}

QString SessionLauncher::unseal(const QByteArray& sealed) const
{
    const qsizetype overhead = qsizetype(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES);
    // Too short, tampered or foreign input gives an empty password instead of an error.
    if (sealed.size() < overhead)
        return {};
    QByteArray plain(sealed.size() - overhead, '\0');
    const auto* in = reinterpret_cast<const unsigned char*>(sealed.constData());
    // The ciphertext passed here starts after the nonce, and its length still includes the MAC, as
    // open_easy expects.
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()), in + crypto_secretbox_NONCEBYTES,
                                   quint64(sealed.size()) - crypto_secretbox_NONCEBYTES, in,
                                   reinterpret_cast<const unsigned char*>(sealKey_.constData())) != 0)
        return {};
    const QString password = QString::fromUtf8(plain);
    sodium_memzero(plain.data(), size_t(plain.size()));
    return password;
}

void SessionLauncher::removeLater(const QString& folder, const QString& batch)
{
    // An empty name, such as the missing batch file off Windows, is not recorded.
    for (const QString& item : {folder, batch}) {
        if (!item.isEmpty())
            pending_.append(item);
    }
    // The client has read its file by then; the timer needs no event loop of its own.
    QTimer::singleShot(FileLifetimeMs, this, [this, folder, batch] {
        // removeOne succeeds only while the item is still pending, so the timer and the destructor
        // never remove the same item twice; with this as the context, the timer is dropped when
        // the launcher goes.
        if (!folder.isEmpty() && pending_.removeOne(folder))
            Platform::RemoveLaunchFolder(folder);
        if (!batch.isEmpty() && pending_.removeOne(batch))
            QFile::remove(batch);
    });
}

void SessionLauncher::Launch(SessionRequest& request)
{
    // The scope guard overwrites the password in place on every way out, thrown refusals included.
    const auto wipe = qScopeGuard([&] { request.Password.fill(u'\0'); });
    const auto refuse = [](const QString& reason) { throw LaunchError(LaunchError::Refused, reason); };
#ifndef Q_OS_WIN
    const QString program = FindRdpClient(RdpClientProgram());
    if (program.isEmpty())
        throw LaunchError(LaunchError::NoClient,
                          QStringLiteral("找不到远程桌面客户端“%1”，无法连接。\n请先安装 FreeRDP 客户端："
                                         "sudo apt-get install freerdp2-x11")
                              .arg(RdpClientProgram()));
#endif
    // The limit counts UTF-8 bytes; most Chinese characters take three, hence the division by 3 in
    // the message.
    if (request.Password.toUtf8().size() > RdpFile::MaxClientPasswordBytes)
        refuse(QStringLiteral("密码太长，远程桌面客户端最多接收 %1 字节（约 %2 个汉字）。")
                   .arg(RdpFile::MaxClientPasswordBytes)
                   .arg(RdpFile::MaxClientPasswordBytes / 3));
    QStringList lines;
    try {
        lines = RdpFile::Lines(request.Options, request.Address, request.Port, request.Account,
                               ProtectPassword(request.Password));
    } catch (const RdpFileError& e) {
        refuse(QStringLiteral("连接设置无效（%1）。").arg(QString::fromUtf8(e.what())));
    }
    // A folder of its own for every launch: two launches within the file's lifetime never share one.
    QString folder;
    // Both path and folder sit outside the try so that the later catch can remove the folder.
    QString path;
    try {
        folder = Platform::NewLaunchFolder();
        path = folder + RdpFile::FileName(request.HostName);
        Platform::WritePrivateFile(path, RdpFile::Encode(lines));
    } catch (const std::exception& e) {
        // NewLaunchFolder can throw before folder is set, and then there is nothing to remove.
        if (!folder.isEmpty())
            Platform::RemoveLaunchFolder(folder);
        refuse(QStringLiteral("无法写入连接文件（%1）。").arg(QString::fromLocal8Bit(e.what())));
    }

    QString batch;
    try {
#ifdef Q_OS_WIN
        const QString parameters = RdpFile::ClientParameters(request.LoginMode, path);
        // One session opens mstsc.exe directly; several go through a batch file written in the
        // current directory.
        if (request.Count == 1) {
            Platform::ShellOpen(QStringLiteral("mstsc.exe"), parameters, true);
        } else {
            batch = QString::number(QDateTime::currentMSecsSinceEpoch()) + u'-' + QString::number(quintptr(this), 16) +
                    QStringLiteral(".Bat");
            QFile file(batch);
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
                file.write(RdpFile::Encode(RdpFile::BatchLines(parameters))) < 0)
                throw std::runtime_error("cannot write the batch file");
            file.close();
            Platform::ShellOpen(batch, {}, false);
        }
#else
        // The session window is titled with the server's name, so that several can be told apart.
        const QString title =
            request.HostName == QuickConnectName ? QuickConnectName + u' ' + request.Address : request.HostName;
        const QStringList arguments = RdpFile::ClientArguments(request.LoginMode, path, title);
        // Encoded straight into one buffer, which the client process wipes once it is handed over.
        QByteArray input;
        // With no arguments, nothing is written on standard input; otherwise the client reads the
        // password as one line ending in a newline.
        if (!arguments.isEmpty()) {
            QStringEncoder encoder(QStringConverter::Utf8);
            // requiredSpace is an upper bound, plus 1 for the newline; truncate trims the buffer
            // to what was written.
            input.resize(encoder.requiredSpace(request.Password.size()) + 1);
            char* end = encoder.appendToBuffer(input.data(), request.Password);
            *end++ = '\n';
            input.truncate(end - input.constData());
        }
        SessionEnd ending;
        ending.Request = request;
        ending.Request.Password.clear();
        // seal runs before the scope guard wipes request.Password at return.
        ending.SealedPassword = seal(request.Password);
        // The constructor wipes input and throws std::runtime_error on failure, which the catch
        // below turns into a refusal; this as parent lets RunningClients find the client.
        auto* client = new RdpClientProcess(program, arguments, input, this);
        // The ending copy is mutable so End can be filled in; deleteLater is needed because the
        // signal comes from inside the client itself.
        connect(client, &RdpClientProcess::Finished, this, [this, client, ending](const ClientEnd& end) mutable {
            client->deleteLater();
            ending.End = end;
            emit SessionEnded(ending);
        });
#endif
    } catch (const std::exception& e) {
        // Nothing started: the file that would carry the password goes at once.
        Platform::RemoveLaunchFolder(folder);
        if (!batch.isEmpty())
            QFile::remove(batch);
        refuse(QStringLiteral("无法启动远程桌面客户端（%1）。").arg(QString::fromLocal8Bit(e.what())));
    }
    // Reached only when a client was started; the file stays long enough for the client to read
    // it.
    removeLater(folder, batch);
}

void SessionLauncher::LaunchAgain(const SessionEnd& earlier)
{
    SessionRequest request = earlier.Request;
    // A reopened server always gets one session.
    request.Count = 1;
    // If the sealed bytes do not open, the launch goes ahead with an empty password.
    request.Password = unseal(earlier.SealedPassword);
    Launch(request);
}

QList<qint64> SessionLauncher::RunningClients() const
{
    QList<qint64> result;
    for (const RdpClientProcess* client : findChildren<RdpClientProcess*>(Qt::FindDirectChildrenOnly)) {
        // A finished client stays a child until its deleteLater runs, hence the Ended check.
        if (!client->Ended())
            result.append(client->Pid());
    }
    return result;
}
