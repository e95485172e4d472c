#pragma once

#include "core/network/frontendconnectioninterface.h"

// The session states in which a front request may be sent.
enum class FrontStateRule {
    LoggedIn,            // 6 only
    AtLeastTlsEncrypted, // 4 and above
    PasswordOrLoggedIn,  // 5 or 6
};

inline bool frontStateAllows(FrontStateRule rule, FrontendConnectionInterface::FrontendConnectionState state)
{
    switch (rule) {
    case FrontStateRule::LoggedIn:
        return state == FrontendConnectionInterface::LoggedIn;
    case FrontStateRule::AtLeastTlsEncrypted:
        return state >= FrontendConnectionInterface::TlsEncrypted;
    case FrontStateRule::PasswordOrLoggedIn:
        return state == FrontendConnectionInterface::PasswordLoggedIn || state == FrontendConnectionInterface::LoggedIn;
    }
    return false;
}
