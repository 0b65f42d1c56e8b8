#pragma once
#include "core/cipher/PasswordCipher.h"
#include "core/cipher/PasswordVault.h"
#include "core/data/ClientDataFile.h"
#include "core/data/DataFilePlace.h"
#include "core/data/InstanceLock.h"
#include "core/datamodule/DataModuleView.h"
#include "core/threads/HandOver.h"
#include "core/threads/WorkerPool.h"
#include "core/transfer/ServerExport.h"
#include "core/transfer/ServerImport.h"

#include <QObject>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class QTimer;
struct TProbeOutcome;

// Another program already runs on the data file; the message says what to do, and is empty when
// that program was asked to come to the front instead.
class AnotherInstanceRunning : public std::runtime_error
{
public:
    explicit AnotherInstanceRunning(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromStdString(what()); }
};

// Passwords of an earlier version are too short to tell whether the key at hand is the one they were
// saved under, and the key was not confirmed otherwise (by the earlier startup password): nothing was
// changed. The message says so for the command line, and how to go on; the window asks the Question,
// which lists the servers, and goes on with ConfirmOlderKey.
class OlderKeyUnconfirmed : public DataKeyError
{
public:
    OlderKeyUnconfirmed(const QString& dataPath, const QStringList& servers, bool keySetting);
    QStringList Servers;  // as messages name them
    QString Question;
};

// A server's stored password cannot be read for an export: it was changed, belongs to another server
// or is under another key. The message names the server, for the user; nothing was written.
class ServerPasswordUnreadable : public std::runtime_error
{
public:
    explicit ServerPasswordUnreadable(const ServerRecord& server);
    QString message() const { return QString::fromStdString(what()); }
};

// The data module: the one database connection, the timers and worker pools, the data methods that
// fill the window from the database, and the reachability monitor that keeps the network status of
// the listed servers current. It shows everything through its view (the main window).
class TDataModule2 final : public QObject
{
    Q_OBJECT
public:
    explicit TDataModule2(TDataModuleView& view);
    ~TDataModule2() override;

    ClientData UniConnection1;
    QTimer* Timer1;                                             // the next probe sweep, 3000 ms
    QTimer* ShowTimer1;                                         // the status-bar clock, 1000 ms
    std::function<qint64()> Now;                                // seconds since 1970 UTC; tests set their own
    std::unique_ptr<TYUMQThreadPool<QString>> YUMQThreadPool;   // probe sweeps, 20 workers
    std::unique_ptr<TYUMQThreadPool<QString>> TimerThreadPool;  // the clock, 2 workers

    // Opens the database beside the program (creating it on first use) and loads settings and groups.
    // Throws AnotherInstanceRunning when another program has the file (it is asked to come to the
    // front unless wakeOther is false), DataPlaceRefused when the file's folder or a file beside it is
    // not the user's alone, and OlderKeyUnconfirmed when the passwords of an earlier version need the
    // user's word before they are converted (then ConfirmOlderKey and ReadGroup go on).
    void CreateDB(const QString& AppName, bool wakeOther = true);
    // The first half of CreateDB: opens the database (creating it on first use), reads the settings
    // into Setup and the key of the passwords, and shows nothing; the command line uses it alone.
    void OpenDB(const QString& AppName, bool wakeOther = true);
    // Opens the existing database for reading only, beside a program that has it open: nothing is
    // written (no conversion, no new form of a password, no journal mode), and the instance lock is
    // not taken. Throws as OpenDB does, and DataKeyError for a file of an earlier version that is not
    // converted yet.
    void OpenReadOnly(const QString& AppName);
    bool ReadOnly() const { return readOnly_; }
    // After OlderKeyUnconfirmed: the user confirmed the key at hand; the passwords of the earlier
    // version are converted under it.
    void ConfirmOlderKey();
    // Shows the settings OpenDB read and lists the groups, the first one current.
    void ReadGroup();
    // Lists the servers of a group; Mode must be 0. Ends silently on a bad row.
    void GetGroupData(const QString& GroupName, int Mode);
    void WriteGroupA(const QString& FieldName, int Values);
    // Deletes every server and removes the startup password: the passwords' key becomes this
    // installation's again. One transaction.
    void ClearData();

    // The stored form of a password and back: every reader and writer of a server password goes
    // through these. ID is the ID of the server the password belongs to: a value is bound to it.
    // Throw PasswordReadError while the key is not unlocked, and DecryptPWD for a value that was
    // changed, belongs to another server, is under another key, or is of an earlier form that the file
    // no longer holds.
    QString EncryptPWD(const QString& S, const QString& ID) const;
    QString DecryptPWD(const QString& S, const QString& ID) const;
    // Empty, or why the cipher key setting was refused; the program cannot start then.
    QString CipherKeyError;

    // Import and export. What the data file holds that an import compares its rows with.
    ExistingServers ReadExistingServers();
    struct ImportOutcome
    {
        int Stored = 0;
        QList<GroupRecord> NewGroups;  // made for the import, in the order they were made
    };
    // Stores the rows the plan calls new, with the groups they need, in one transaction: fresh
    // identifiers, passwords in the field cipher, each server after the last of its group. Throws,
    // having stored nothing, when anything fails. progress gets the number stored now and then.
    ImportOutcome ImportServers(const std::vector<ImportedServer>& servers, const ImportPlan& plan,
                                const ImportOptions& options, const std::function<void(int)>& progress = {});
    // The servers of one group, or of every group (in the group list's order, then those of no
    // group) when GroupName is empty. Passwords in clear only withPasswords; left empty otherwise.
    // Throws ServerPasswordUnreadable when one of them cannot be read.
    QList<ExportedServer> ExportServers(const QString& GroupName, bool withPasswords);
    // Writes them as CSV into a new file that only its owner can read; returns how many. Throws
    // WriteTargetRefused for a target that no file written on the user's word may take, and
    // std::runtime_error when the file cannot be written.
    int ExportServersToFile(const QString& path, const QString& GroupName, bool withPasswords);
    // Writes a consistent copy of the data file (SQLite's online backup) to path, readable by its
    // owner only, while the program goes on using the file. Throws WriteTargetRefused as an export
    // does, and DatabaseError or std::runtime_error when the copy fails (the target stays as it was).
    void BackupToFile(const QString& path);

    // The key of the server passwords (PasswordKeys.cpp). After CreateDB: unlocked, or waiting for the
    // startup password. CreateDB throws DataKeyError when this installation's key is not the file's.
    bool NeedsStartupPassword() const;
    // True when `entry` is the startup password; the passwords can be read from then on, and values
    // of an earlier version are stored anew under the key of the password.
    bool CheckStartupPassword(const QString& entry);
    // Sets, changes or (with the empty text) removes the startup password, enciphering every server
    // password anew under the new key in one transaction. Refused (DataKeyError) unless the key is
    // unlocked and, when a password is set, it was given in this run.
    void SetStartupPassword(const QString& password);
    // The longest startup password that can be set, and typed in at the prompt.
    static constexpr int StartupPasswordMaxLength = 255;

    // Reachability monitor. Sweeps run on YUMQThreadPool and probe every server of their group at
    // once; their results reach the main thread in batches and are shown by server identifier. A
    // sweep of a group no longer on show stops and shows nothing more.
    void StartRun(const QString& GroupName);  // queues one sweep of the group; nothing for an empty name
    void Timer1Timer();                       // queues a sweep of the group on show
    void ShowData(const QString& GroupName);  // one sweep: each server by ICMP echo, then TCP to its port
    void ShowTimer1Timer();                   // queues one clock update on TimerThreadPool
    // Tells running sweeps to stop and destroys both pools, serving the workers' hand-overs
    // meanwhile; returns within a few milliseconds. Once per run, later calls do nothing.
    void ClearDestroy();

    // What a probe outcome shows: the picture and the text of the status column.
    static TServerStatus StatusOf(const QString& id, const TProbeOutcome& outcome);

private:
    void readGroups();
    void showClock();

    struct Sweep;
    // A sweep of the group, now the newest: the one before it, of whatever group, shows nothing more.
    std::shared_ptr<Sweep> newSweep(const QString& GroupName);
    void RunShowData(const std::shared_ptr<Sweep>& sweep);  // on a worker: the sweep, then Timer1 again
    void probe(const std::shared_ptr<Sweep>& sweep);
    // Main thread: a batch of one sweep's results, shown unless the sweep's group is no longer on show.
    void IdIcmpClient1Reply(const std::shared_ptr<Sweep>& sweep, const QList<TServerStatus>& statuses);

    // The key of this installation: LANZHOU_CIPHER_KEY when set, else the user's key file.
    PasswordCipher::Key installationKey(QString& source) const;
    // Reads the file's key record and unlocks with this installation's key unless a startup password
    // is needed; stores values of an earlier version in the current form.
    void openKeys();
    // The earlier forms of a password that the file may still hold, as its key record says.
    void acceptFormsOfTheFile();
    // Enciphers every server password anew under `key` and records it, with the startup password's
    // verifier, in one transaction; the vault holds `key` afterwards. Values in the oldest form that
    // are too short to judge the key by are converted only when olderKeyConfirmed.
    void rekey(const PasswordCipher::Key& key, const FieldKeyRecord& record, const QString& softPwd,
               bool olderKeyConfirmed);
    void storeOlderValuesAnew();
    void setPasswordKey(const QString& password);
    // The file was found to be this user's and unlocked: it is kept in write-ahead-log mode.
    void opened();

    TDataModuleView& view_;
    TInstanceLock instance_;
    PasswordCipher kbmMWCipherAES1{PasswordCipher::BuiltInKey()};  // reads values of earlier versions
    std::optional<PasswordCipher::Key> settingKey_;                // LANZHOU_CIPHER_KEY
    TPasswordVault vault_{kbmMWCipherAES1};
    std::optional<FieldKeyRecord> fieldKey_;
    bool passwordGiven_ = false;    // the startup password was verified in this run
    bool readOnly_ = false;         // opened by OpenReadOnly: nothing is written
    bool olderKeyPending_ = false;  // OlderKeyUnconfirmed was thrown: ConfirmOlderKey may go on
    THandOver handOver_{this};
    std::atomic<bool> closing_{false};  // ClearDestroy has begun: sweeps stop, Timer1 stays off
    std::mutex sweepMutex_;
    std::shared_ptr<Sweep> latestSweep_;  // the newest sweep: the only one whose results are still shown
};
