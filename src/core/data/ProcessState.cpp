/*
 * Defines the process-wide records; ResetProcessState restores their start state.
 */
#include "core/data/ProcessState.h"

TSetup Setup;
TUserData UserData;
TGroupList GroupList;

void ResetProcessState()
{
    Setup = TSetup{};
    UserData = TUserData{};
    GroupList.Clear();
}
