#pragma once
#include "core/data/GroupList.h"

#include <QString>

// Settings of the running process, loaded from the single row of table Global.
struct TSetup
{
    bool Login = false;
    QString Path;  // full path of the database file
    QString BakPath;
    bool SelechRow = false;
    int Left = 0;
    int Top = 0;
    bool Admin = false;
    bool LocalDisk = false;
    bool ShowWallpaper = false;
    bool FullScreen = false;
    int PPI = 0;  // index into the resolution list
    int LoginMode = 0;
    QString SoftPwd;  // startup password as cipher text; empty when none is set
    int Waring = 0;   // 0 when error warnings are ignored, 2 otherwise
};

// One server's fields as text. The process-wide instance is the selected server of the main window.
struct TUserData
{
    QString ID;
    int Row = 0;
    QString HostName;
    QString IP;
    QString Port;
    QString Account;
    QString EndDate;
    QString Descr;
    QString PWD;
    QString Ping;
    QString GroupID;
    QString GroupName;
};

// Process-wide state, touched on the main thread only.
extern TSetup Setup;
extern TUserData UserData;
extern TGroupList GroupList;

// Puts every process-wide record back to its state at process start (tests start each case clean).
void ResetProcessState();
