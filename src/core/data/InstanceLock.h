#pragma once
#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;
class QLockFile;

// One running program per data file. The first start holds a lock file beside the data file (a
// lock left by a program that crashed is taken over) and listens on a local socket in a private folder
// of this user;
// a later start finds the lock, asks the running program to come to the front, and ends.
class InstanceLock final : public QObject
{
    Q_OBJECT
public:
    enum Outcome
    {
        Acquired,      // this is the one program on the file now
        Woken,         // another program has the file and was asked to come to the front
        HeldElsewhere  // another program has the file and did not answer
    };

    explicit InstanceLock(QObject* parent = nullptr);
    ~InstanceLock() override;

    // Tries to become the one program on the data file at dataPath; with wake, a running one is asked
    // to show itself.
    Outcome Acquire(const QString& dataPath, bool wake);
    void Release();
    bool Held() const { return server_ != nullptr; }

    // The local socket's name for a data file: this user's, one per file; a path in a folder only this
    // user can enter (Platform::InstanceFolder) where the platform has one.
    static QString ServerName(const QString& dataPath);

signals:
    // A later start asked this program to come to the front.
    void AnotherStart();

private:
    std::unique_ptr<QLockFile> lock_;
    QLocalServer* server_ = nullptr;
};
