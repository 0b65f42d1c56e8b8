#pragma once
#include <QLoggingCategory>

// One category per area. Errors that are swallowed by design leave a warning here, saying what
// failed and where; never a password, a key or a cipher text.
Q_DECLARE_LOGGING_CATEGORY(lcDb)       // lanzhou.db: the data file and its statements
Q_DECLARE_LOGGING_CATEGORY(lcProbe)    // lanzhou.probe: probe sweeps and the clock
Q_DECLARE_LOGGING_CATEGORY(lcThreads)  // lanzhou.threads: the worker pools and the hand-over
Q_DECLARE_LOGGING_CATEGORY(lcRdp)      // lanzhou.rdp: connection files and client programs
Q_DECLARE_LOGGING_CATEGORY(lcUi)       // lanzhou.ui: commands of the windows and dialogs
