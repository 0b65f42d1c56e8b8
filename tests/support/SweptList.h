#pragma once
// The status monitor over a list of servers as the main window keeps one: the servers of the group on
// show, read through the data file's server service, each sweep's results written into the rows by
// identifier. Loading and probing run without any widget.
#include "core/data/DataFile.h"
#include "core/monitor/StatusMonitor.h"
#include "core/servers/FileServerService.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class SweptList
{
public:
    struct Row
    {
        ServerRecord Server;
        QString Status;
        int Image = int(StatusImage::Probing);
    };

    SweptList()
        : Monitor([this] {
              QList<SweepTarget> targets;
              for (const Row& row : Rows)
                  targets.append({row.Server.ID, row.Server.Address, row.Server.Port});
              return targets;
          })
    {
        QObject::connect(&Monitor, &StatusMonitor::StatusesChanged, &Monitor,
                         [this](const QList<ServerStatus>& statuses) { written(statuses); });
    }

    // Opens the data file and shows the first group, as the main window starts.
    void Start()
    {
        File.Open(QString());
        Servers = std::make_unique<FileServerService>(File);
        const QList<GroupRecord> groups = Servers->groups();
        if (!groups.isEmpty())
            Show(groups.front().GroupName);
    }
    // Lists the servers of the group and sweeps them at once, as a click on the group does.
    void Show(const QString& group)
    {
        Hint = group;
        Rows.clear();
        for (const ServerRecord& server : Servers->servers(group).Rows)
            Rows.append({server, QStringLiteral("检测中")});
        Monitor.SweepNow();
    }
    QStringList Statuses() const
    {
        QStringList texts;
        for (const Row& row : Rows)
            texts << row.Status;
        return texts;
    }

    DataFile File;
    std::unique_ptr<FileServerService> Servers;
    StatusMonitor Monitor;
    QString Hint;  // the group on show
    QList<Row> Rows;
    int Batches = 0;
    QStringList Written;  // the server of every result, in the order they came

private:
    void written(const QList<ServerStatus>& statuses)
    {
        ++Batches;
        for (const ServerStatus& status : statuses) {
            Written.append(status.ID);
            for (Row& row : Rows) {
                if (row.Server.ID == status.ID) {
                    row.Status = status.Text;
                    row.Image = int(status.Image);
                }
            }
        }
    }
};
