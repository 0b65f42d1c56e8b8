#include "core/data/InstanceLock.h"

#include "core/Logging.h"
#include "platform/Platform.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>

namespace {
constexpr QByteArrayView WakeWord = "show\n";
constexpr int AnswerMs = 2000;  // how long a later start waits for the running program
}  // namespace

InstanceLock::InstanceLock(QObject* parent) : QObject(parent)
{}

InstanceLock::~InstanceLock()
{
    Release();
}

QString InstanceLock::ServerName(const QString& dataPath)
{
    const QString canonical = QFileInfo(dataPath).absoluteFilePath();
    const QByteArray digest = QCryptographicHash::hash(canonical.toUtf8(), QCryptographicHash::Sha256).toHex().left(24);
    // A full path in a folder only this user can enter: a name in the shared temporary folder could be
    // taken first by another user, who would then hear every later start.
    const QString folder = Platform::InstanceFolder();
    if (!folder.isEmpty())
        return folder + QStringLiteral("/instance-") + QString::fromLatin1(digest);
#ifdef Q_OS_WIN
    return QStringLiteral("lanzhou-%1-%2").arg(QDir::home().dirName(), QString::fromLatin1(digest));
#else
    return {};  // no private folder: no socket rather than one others could take
#endif
}

InstanceLock::Outcome InstanceLock::Acquire(const QString& dataPath, bool wake)
{
    Release();
    auto lock = std::make_unique<QLockFile>(dataPath + QStringLiteral(".lock"));
    lock->setStaleLockTime(0);  // only a lock whose program is gone is stale, however old
    const QString name = ServerName(dataPath);
    if (!lock->tryLock(0)) {
        if (wake && !name.isEmpty()) {
            QLocalSocket running;
            running.connectToServer(name);
            if (running.waitForConnected(AnswerMs)) {
                running.write(WakeWord.data(), WakeWord.size());
                if (running.waitForBytesWritten(AnswerMs)) {
                    running.disconnectFromServer();
                    return Woken;
                }
            }
        }
        return HeldElsewhere;
    }
    auto* server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (name.isEmpty()) {
        qCWarning(lcDb) << "later starts cannot reach this program: there is no private folder for its socket";
    } else {
        QLocalServer::removeServer(name);  // left by a program that crashed: the lock is ours now
        if (!server->listen(name))
            qCWarning(lcDb) << "later starts cannot reach this program:" << server->errorString();
    }
    connect(server, &QLocalServer::newConnection, this, [this, server] {
        while (QLocalSocket* caller = server->nextPendingConnection()) {
            connect(caller, &QLocalSocket::readyRead, this, [this, caller] {
                if (caller->readAll().contains(QByteArray(WakeWord.data(), WakeWord.size())))
                    emit AnotherStart();
                caller->disconnectFromServer();
            });
            connect(caller, &QLocalSocket::disconnected, caller, &QObject::deleteLater);
        }
    });
    server_ = server;
    lock_ = std::move(lock);
    return Acquired;
}

void InstanceLock::Release()
{
    if (server_) {
        server_->close();
        delete server_;
        server_ = nullptr;
    }
    if (lock_)
        lock_->unlock();
    lock_.reset();
}
