#pragma once
#include "core/data/ClientDataFile.h"
#include "core/data/ProcessState.h"

#include <QList>
#include <QString>

// One server's probe result: the picture and the status text for the row listing server ID.
struct TServerStatus
{
    QString ID;
    int Image = 0;
    QString Text;
};

// What the data module shows, and where: the main window implements it; tests put a recorder in
// its place, so that loading and probing run without any widget. Called on the main thread only.
class TDataModuleView
{
public:
    // The pictures a server row carries, by their place in the window's image list.
    enum StatusImage
    {
        ImageDisconnected = 0,  // red
        ImageConnected = 1,     // green
        ImageProbing = 2,       // yellow: listed, not probed yet
    };

    virtual ~TDataModuleView() = default;

    // The connection options as just read into Setup.
    virtual void ShowSettings(const TSetup& setup) = 0;
    // The groups in stored order, replacing the list; the first, when there is one, becomes the
    // group on show.
    virtual void ShowGroups(const QList<GroupRecord>& groups) = 0;
    // The servers of the group on show in SortID order, replacing the list; now decides the
    // expiry colour.
    virtual void ShowServers(const QList<ServerRecord>& servers, qint64 now) = 0;
    // Probe results, each for the row that lists its server's ID at this moment; a result for a
    // server that no row lists is dropped.
    virtual void ShowServerStatuses(const QList<TServerStatus>& statuses) = 0;
    // The name of the group whose servers are listed; empty when none is.
    virtual QString GroupOnShow() const = 0;
    // The clock's text, once a second.
    virtual void ShowClock(const QString& clockText) = 0;
    // Another start of the program on the same data file asked this one to come to the front.
    virtual void BringToFront() = 0;
};
