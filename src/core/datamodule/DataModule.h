#pragma once
#include "core/cipher/PasswordCipher.h"
#include "core/data/ClientDataFile.h"
#include "core/datamodule/DataModuleView.h"
#include "core/threads/HandOver.h"
#include "core/threads/WorkerPool.h"
#include "core/transfer/ServerExport.h"
#include "core/transfer/ServerImport.h"

#include <QObject>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QTimer;
struct TProbeOutcome;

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
    void CreateDB(const QString& AppName);
    // The first half of CreateDB: opens the database, creating it on first use, and loads nothing.
    void OpenDB(const QString& AppName);
    void ReadGroup();
    // Lists the servers of a group; Mode must be 0. Ends silently on a bad row.
    void GetGroupData(const QString& GroupName, int Mode);
    void WriteGroupA(const QString& FieldName, int Values);
    void ClearData();

    // The stored form of a password and back. Throw when the key setting was refused.
    QString EncryptPWD(const QString& S) const;
    QString DecryptPWD(const QString& S) const;
    // Empty, or why the cipher key setting was refused; the program cannot start then.
    QString CipherKeyError;
    // True when entry is the startup password stored in Setup.SoftPwd.
    bool CheckStartupPassword(const QString& entry) const;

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
    QList<ExportedServer> ExportServers(const QString& GroupName, bool withPasswords);
    // Writes them as CSV into a new file that only its owner can read; returns how many. Throws when
    // the file cannot be written.
    int ExportServersToFile(const QString& path, const QString& GroupName, bool withPasswords);

    // Reachability monitor. Sweeps run on YUMQThreadPool and probe every server of their group at
    // once; their results reach the main thread in batches and are shown by server identifier. A
    // sweep of a group no longer on show stops and shows nothing more.
    void StartRun(const QString& GroupName);  // queues one sweep of the group; nothing for an empty name
    void Timer1Timer();                       // queues a sweep of the group on show
    void RunShowData(const QString& GroupName);
    void ShowData(const QString& GroupName);  // one sweep: each server by ICMP echo, then TCP to its port
    void ShowTimer1Timer();                   // queues one clock update on TimerThreadPool
    // Tells running sweeps to stop and destroys both pools, serving the workers' hand-overs
    // meanwhile; returns within a few milliseconds. Once per run, later calls do nothing.
    void ClearDestroy();

    // What a probe outcome shows: the picture and the text of the status column.
    static TServerStatus StatusOf(const QString& id, const TProbeOutcome& outcome);

private:
    const PasswordCipher& cipher() const;
    void readSettings();
    void readGroups();
    void showClock();

    struct Sweep;
    // Main thread: a batch of one sweep's results, shown unless the sweep's group is no longer on show.
    void IdIcmpClient1Reply(const std::shared_ptr<Sweep>& sweep, const QList<TServerStatus>& statuses);

    TDataModuleView& view_;
    std::optional<PasswordCipher> kbmMWCipherAES1;
    THandOver handOver_{this};
    std::atomic<bool> closing_{false};  // ClearDestroy has begun: sweeps stop, Timer1 stays off
};
