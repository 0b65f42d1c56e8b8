#pragma once
#include "core/datamodule/DataModuleView.h"

// A view that shows nothing: the data module without a window, for the command line and tools.
class TSilentView final : public TDataModuleView
{
public:
    void ShowSettings(const TSetup&) override {}
    void ShowGroups(const QList<GroupRecord>&) override {}
    void ShowServers(const QList<ServerRecord>&, qint64) override {}
    void ShowServerStatuses(const QList<TServerStatus>&) override {}
    QString GroupOnShow() const override { return {}; }
    void ShowClock(const QString&) override {}
    void BringToFront() override {}
};
