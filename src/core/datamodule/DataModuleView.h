#pragma once
#include "core/data/ClientDataFile.h"
#include "core/data/ProcessState.h"

#include <QList>
#include <QString>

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
    // One server's probe result in list row `row`; false when there is no such row (the list was
    // rebuilt meanwhile).
    virtual bool ShowServerStatus(int row, int image, const QString& text) = 0;
    // The name of the group whose servers are listed; empty when none is.
    virtual QString GroupOnShow() const = 0;
    // The clock's text, once a second.
    virtual void ShowClock(const QString& clockText) = 0;
};
