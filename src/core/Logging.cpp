/*
 * Defines the five logging categories, each showing warnings and more severe messages by default.
 */
#include "core/Logging.h"

Q_LOGGING_CATEGORY(lcDb, "lanzhou.db", QtWarningMsg)
Q_LOGGING_CATEGORY(lcProbe, "lanzhou.probe", QtWarningMsg)
Q_LOGGING_CATEGORY(lcThreads, "lanzhou.threads", QtWarningMsg)
Q_LOGGING_CATEGORY(lcRdp, "lanzhou.rdp", QtWarningMsg)
Q_LOGGING_CATEGORY(lcUi, "lanzhou.ui", QtWarningMsg)
