#pragma once
// Stands in for the main window as the data module's view: keeps what it was asked to show, so
// that loading and probing run in tests without any widget.
#include "core/datamodule/DataModuleView.h"

#include <QList>
#include <QString>
#include <QStringList>

class RecordingView final : public TDataModuleView
{
public:
    struct Row
    {
        ServerRecord Server;
        QString Status;
        int Image = -1;
    };

    void ShowSettings(const TSetup& setup) override
    {
        Settings = setup;
        ++SettingsShown;
    }
    void ShowGroups(const QList<GroupRecord>& groups) override
    {
        Groups = groups;
        Hint = groups.isEmpty() ? QString() : groups.front().GroupName;
    }
    void ShowServers(const QList<ServerRecord>& servers, qint64 now) override
    {
        Rows.clear();
        for (const ServerRecord& server : servers)
            Rows.append({server, QStringLiteral("检测中"), ImageProbing});
        ShownAt = now;
        ++Loads;
    }
    void ShowServerStatuses(const QList<ServerStatus>& statuses) override
    {
        ++Batches;
        for (const ServerStatus& status : statuses) {
            Written.append(status.ID);
            for (Row& row : Rows) {
                if (row.Server.ID == status.ID) {
                    row.Status = status.Text;
                    row.Image = status.Image;
                }
            }
        }
    }
    QString GroupOnShow() const override { return Hint; }
    void ShowClock(const QString& clockText) override { Clock.append(clockText); }
    void BringToFront() override { ++BroughtToFront; }

    QStringList Statuses() const
    {
        QStringList texts;
        for (const Row& row : Rows)
            texts << row.Status;
        return texts;
    }

    TSetup Settings;
    int SettingsShown = 0;
    QList<GroupRecord> Groups;
    QString Hint;  // the group on show
    QList<Row> Rows;
    qint64 ShownAt = 0;
    int Loads = 0;
    int Batches = 0;
    QStringList Written;  // the server of every result, in the order they came
    QStringList Clock;
    int BroughtToFront = 0;
};
