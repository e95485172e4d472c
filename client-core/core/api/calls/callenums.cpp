/*
 * Gives the call enumerations readable names for logs and registers the call types with Qt. Each
 * toString overload looks its value up in a table by position, and the QDebug operators print the
 * result of toString through one helper. The tables must therefore keep the order of the
 * enumerations.
 */
#include "core/api/calls/call_end_point.h"

#include <iterator>

namespace {

// Names indexed by value; every enumeration here runs from 0 without gaps.
template <typename Enum, size_t N>
QString enumeratorName(Enum value, const char* const (&names)[N], const char* typeName)
{
    // The signed 64-bit index lets one range check catch negative and too large values. CallState
    // has nine names, so 3 gives "Established" and 9 gives "::CoreApi::CallState(<Invalid>)".
    const auto index = static_cast<qint64>(value);
    if (index >= 0 && index < static_cast<qint64>(N))
        return QString::fromLatin1(names[index]);
    return QString::fromLatin1(typeName) + QStringLiteral("(<Invalid>)");
}

// The position is the value: a name added in the middle shifts all those after it, and the
// compiler does not notice.
const char* const kCallStateNames[] = {"NoConnection", "Outgoing", "Incoming",
                                       "Established", "OnHold", "Reconnecting",
                                       "IncomingAfterReconnect", "OutgoingAfterReconnect", "Establishing"};
// Numbered apart from CallState: Established is 9 here and 3 there, so a value of one must not be
// cast to the other.
const char* const kCallState2Names[] = {"NoConnection", "Connecting", "Ringing", "ViaPush",
                                        "ConnectingUnknown", "FetchingUnknown", "IncomingCall",
                                        "ConnectingToCall", "Establishing", "Established",
                                        "Reconnecting", "CallEnded", "NoAnswer",
                                        "Busy", "Rejected", "ConnectingFailed",
                                        "RingingFailed", "ConnectingUnknownFailed", "ConnectingToCallFailed",
                                        "EstablishingEncryptionFailed", "EstablishingAudioFailed"};
const char* const kCalledPartyReturnCodeNames[] = {"NoError", "Busy", "Unauthorized",
                                                   "Rejected", "NetworkError", "UnknownError",
                                                   "NoAnswer", "EncryptionFailed", "AudioFailed"};
// NetworkError is 1 here but 4 among the return codes above, so these two need a real mapping as
// well.
const char* const kCallErrorNames[] = {"NoError", "NetworkError", "UnknownError"};
const char* const kCallDirectionNames[] = {"Incoming", "Outgoing"};
const char* const kStartNewCallResultNames[] = {"Ok", "Unreachable", "NetworkError", "PushSent", "Undefined"};

template <typename Enum>
QDebug printEnum(QDebug debug, Enum value)
{
    // The saver puts the caller's quoting and spacing back on return, so printing an enumerator
    // does not change how the rest of the log line looks.
    QDebugStateSaver saver(debug);
    debug.noquote().nospace() << CoreApi::toString(value);
    return debug;
}

}  // namespace

namespace CoreApi {

QString toString(CallState value) { return enumeratorName(value, kCallStateNames, "::CoreApi::CallState"); }
QString toString(CallState2 value) { return enumeratorName(value, kCallState2Names, "::CoreApi::CallState2"); }
QString toString(CalledPartyReturnCode value)
{
    return enumeratorName(value, kCalledPartyReturnCodeNames, "::CoreApi::CalledPartyReturnCode");
}
QString toString(CallError value) { return enumeratorName(value, kCallErrorNames, "::CoreApi::CallError"); }
QString toString(CallDirection value)
{
    return enumeratorName(value, kCallDirectionNames, "::CoreApi::CallDirection");
}
QString toString(StartNewCallResult value)
{
    return enumeratorName(value, kStartNewCallResultNames, "::CoreApi::StartNewCallResult");
}

QDebug operator<<(QDebug debug, CallState value) { return printEnum(debug, value); }
QDebug operator<<(QDebug debug, CallState2 value) { return printEnum(debug, value); }
QDebug operator<<(QDebug debug, CalledPartyReturnCode value) { return printEnum(debug, value); }
QDebug operator<<(QDebug debug, CallError value) { return printEnum(debug, value); }
QDebug operator<<(QDebug debug, CallDirection value) { return printEnum(debug, value); }
QDebug operator<<(QDebug debug, StartNewCallResult value) { return printEnum(debug, value); }

}  // namespace CoreApi

// Runs from the constructors of the call objects and so more than once; registering the same type
// under the same name again just returns the same id.
void registerCallMetaTypes()
{
    qRegisterMetaType<CallId>("CallId");
    qRegisterMetaType<ChatId>("ChatId");
    qRegisterMetaType<CallEndPoint>("CallEndPoint");
    // The name has to match the spelling in the signal's declaration, because Qt looks up the
    // argument types of string-based queued connections by that text.
    qRegisterMetaType<utility::optional<QDateTime>>("utility::optional<QDateTime>");
    qRegisterMetaType<CallContextPtr>("CallContextPtr");
    qRegisterMetaType<CoreApi::CallState>("CoreApi::CallState");
    qRegisterMetaType<CoreApi::CallState2>("CoreApi::CallState2");
    qRegisterMetaType<CoreApi::CalledPartyReturnCode>("CoreApi::CalledPartyReturnCode");
    qRegisterMetaType<CoreApi::CallError>("CoreApi::CallError");
    qRegisterMetaType<CoreApi::CallDirection>("CoreApi::CallDirection");
    qRegisterMetaType<CoreApi::StartNewCallResult>("CoreApi::StartNewCallResult");
}
