#pragma once

#include "core/api/calls/call_end_point.h"

// The two tables by which a one-to-one call ends.
namespace CallDeathTables {

struct State2OnDeath
{
    CoreApi::CallState2 state2;
    CoreApi::CallError error;
    // Signalled even when state 2 does not change.
    bool always;
    // False where state 2 stays as it is and nothing is signalled.
    bool moves;
};

// State 2 after a death with the code, from the state 2 before it.
State2OnDeath state2OnDeath(CoreApi::CallState2 before, CoreApi::CalledPartyReturnCode code);

struct StopRingingDeath
{
    CoreApi::CalledPartyReturnCode code;
    bool silent;
};

// How a server result (StopRinging, a failing definition, a stop-ringing
// notice) ends the call: the high word 0x40000003 or 0x40000007 with the
// low words 8, 14, 15 and 16 have their own meanings.
StopRingingDeath stopRingingDeath(quint64 result, CoreApi::CallState state, bool incoming);

// Busy-class: the start request met a crossing call.
bool isBusyClass(quint64 result);

}  // namespace CallDeathTables
