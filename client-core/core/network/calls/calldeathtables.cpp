/*
 * Maps the end of a call to what is reported, with pure functions that keep no state.
 * stopRingingDeath turns a 64-bit server result into a return code and a silent flag;
 * state2OnDeath turns a return code and the current second state into the final one. The caller
 * applies the answers and emits the signals.
 */
#include "core/network/calls/calldeathtables.h"

namespace CallDeathTables {

using CoreApi::CallError;
using CoreApi::CallState2;
using CoreApi::CalledPartyReturnCode;

State2OnDeath state2OnDeath(CallState2 before, CalledPartyReturnCode code)
{
    // For moves that are signalled only if the state really differs from the one before.
    auto changed = [](CallState2 s, CallError e = CallError::NoError) { return State2OnDeath{s, e, false, true}; };
    switch (before) {
    case CallState2::Connecting:
    case CallState2::Ringing:
        if (code == CalledPartyReturnCode::NoError)
            return changed(CallState2::CallEnded);
        if (code == CalledPartyReturnCode::Busy)
            return changed(CallState2::Busy);
        // Rejected and NoAnswer count only once the peer is ringing: Connecting with Rejected
        // falls through to RingingFailed with NetworkError.
        if (before == CallState2::Ringing && code == CalledPartyReturnCode::Rejected)
            return changed(CallState2::Rejected);
        if (before == CallState2::Ringing && code == CalledPartyReturnCode::NoAnswer)
            return changed(CallState2::NoAnswer);
        return {CallState2::RingingFailed, CallError::NetworkError, true, true};
    case CallState2::IncomingCall:
    case CallState2::Established:
        return changed(CallState2::CallEnded);
    case CallState2::ConnectingToCall:
        // Any code but NoError means the connection failed, whatever the particular reason.
        return changed(code == CalledPartyReturnCode::NoError ? CallState2::CallEnded
                                                              : CallState2::ConnectingToCallFailed);
    case CallState2::Establishing:
        switch (code) {
        case CalledPartyReturnCode::NoError:
            return changed(CallState2::CallEnded);
        case CalledPartyReturnCode::EncryptionFailed:
            return changed(CallState2::EstablishingEncryptionFailed);
        case CalledPartyReturnCode::AudioFailed:
            return changed(CallState2::EstablishingAudioFailed);
        default:
            return changed(CallState2::ConnectingToCallFailed);
        }
    case CallState2::Reconnecting:
        // Losing a call while reconnecting still ends in CallEnded; the error alone tells a
        // network loss from a normal end.
        return {CallState2::CallEnded,
                code == CalledPartyReturnCode::NoError ? CallError::NoError : CallError::NetworkError, true, true};
    default:
        // States not listed stay put, so a call already in a final state keeps its first outcome.
        return {before, CallError::NoError, false, false};
    }
}

bool isBusyClass(quint64 result)
{
    // The high word picks the class and the low word the reason: 0x4000000300000008 is busy-class,
    // 0x4000000300000009 is not.
    const quint32 high = quint32(result >> 32);
    return (high == 0x40000003u || high == 0x40000007u) && quint32(result) == 8;
}

StopRingingDeath stopRingingDeath(quint64 result, CoreApi::CallState state, bool incoming)
{
    using CoreApi::CallState;
    // Zero carries no reason, so the state decides: a call still Outgoing was not answered, any
    // other ended normally.
    if (result == 0)
        return {state == CallState::Outgoing ? CalledPartyReturnCode::NoAnswer : CalledPartyReturnCode::NoError,
                false};
    const quint32 high = quint32(result >> 32);
    if (high == 0x40000003u || high == 0x40000007u) {
        switch (quint32(result)) {
        case 8:
            // The only silent result, for exactly the values isBusyClass accepts; low word 15
            // gives Busy aloud.
            return {CalledPartyReturnCode::Busy, true};
        case 14:
            return {state == CallState::Established || state == CallState::Reconnecting
                        ? CalledPartyReturnCode::NoError
                        : CalledPartyReturnCode::NoAnswer,
                    false};
        case 15:
            return {CalledPartyReturnCode::Busy, false};
        case 16:
            // The same result reads differently by direction: NoAnswer for an incoming call,
            // Rejected for an outgoing one.
            return {incoming ? CalledPartyReturnCode::NoAnswer : CalledPartyReturnCode::Rejected, false};
        default:
            // Unknown low words join unknown high words in the NetworkError below.
            break;
        }
    }
    return {CalledPartyReturnCode::NetworkError, false};
}

}  // namespace CallDeathTables
