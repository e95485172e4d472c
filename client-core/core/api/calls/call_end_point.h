#pragma once

// The call vocabulary: identifiers, the remote end of a call and the call
// enumerations. Their numbers are fixed: they travel in queued calls and are
// stored and compared by number.

#include "core/utils/optional.h"

#include <QByteArray>
#include <QDateTime>
#include <QDebug>
#include <QMetaType>
#include <QString>

#include <memory>

using CallId = quint64;
using ChatId = qint64;

class CallContextBase;
using CallContextPtr = std::shared_ptr<CallContextBase>;

// The remote end of a call: a peer's login hash, a group, or nothing.
class CallEndPoint
{
public:
    enum Kind : int { SingleUserCall = 0, GroupCall = 1, Empty = 2 };

    CallEndPoint() = default;
    explicit CallEndPoint(const QByteArray& loginHash)
        : kind_(SingleUserCall)
        , loginHash_(loginHash)
    {
    }
    explicit CallEndPoint(qint64 groupId)
        : kind_(GroupCall)
        , groupId_(groupId)
    {
    }

    Kind kind() const { return kind_; }
    bool isSingleUserCall() const { return kind_ == SingleUserCall; }
    bool isGroupCall() const { return kind_ == GroupCall; }
    bool isEmpty() const { return kind_ == Empty; }

    QByteArray loginHash() const;
    qint64 groupId() const;

    // The key the call model files a call under; also used in log lines.
    QString toString() const;

    friend bool operator==(const CallEndPoint& a, const CallEndPoint& b);
    friend bool operator!=(const CallEndPoint& a, const CallEndPoint& b) { return !(a == b); }
    friend uint qHash(const CallEndPoint& endPoint, uint seed);

private:
    Kind kind_ = Empty;
    QByteArray loginHash_;
    qint64 groupId_ = 0;
};

QDebug operator<<(QDebug debug, const CallEndPoint& endPoint);

namespace CoreApi {

enum class CallState : qint32 {
    NoConnection = 0,
    Outgoing = 1,
    Incoming = 2,
    Established = 3,
    OnHold = 4,
    Reconnecting = 5,
    IncomingAfterReconnect = 6,
    OutgoingAfterReconnect = 7,
    Establishing = 8,
};

enum class CallState2 : qint32 {
    NoConnection = 0,
    Connecting = 1,
    Ringing = 2,
    ViaPush = 3,
    ConnectingUnknown = 4,
    FetchingUnknown = 5,
    IncomingCall = 6,
    ConnectingToCall = 7,
    Establishing = 8,
    Established = 9,
    Reconnecting = 10,
    CallEnded = 11,
    NoAnswer = 12,
    Busy = 13,
    Rejected = 14,
    ConnectingFailed = 15,
    RingingFailed = 16,
    ConnectingUnknownFailed = 17,
    ConnectingToCallFailed = 18,
    EstablishingEncryptionFailed = 19,
    EstablishingAudioFailed = 20,
};

enum class CalledPartyReturnCode : qint32 {
    NoError = 0,
    Busy = 1,
    Unauthorized = 2,
    Rejected = 3,
    NetworkError = 4,
    UnknownError = 5,
    NoAnswer = 6,
    EncryptionFailed = 7,
    AudioFailed = 8,
};

enum class CallError : qint32 { NoError = 0, NetworkError = 1, UnknownError = 2 };

enum class CallDirection : qint32 { Incoming = 0, Outgoing = 1 };

enum class StartNewCallResult : qint32 { Ok = 0, Unreachable = 1, NetworkError = 2, PushSent = 3, Undefined = 4 };

// The enumerator's name; for a value outside the enumeration the qualified
// type name followed by "(<Invalid>)", such as "::CoreApi::CallState(<Invalid>)".
QString toString(CallState value);
QString toString(CallState2 value);
QString toString(CalledPartyReturnCode value);
QString toString(CallError value);
QString toString(CallDirection value);
QString toString(StartNewCallResult value);

QDebug operator<<(QDebug debug, CallState value);
QDebug operator<<(QDebug debug, CallState2 value);
QDebug operator<<(QDebug debug, CalledPartyReturnCode value);
QDebug operator<<(QDebug debug, CallError value);
QDebug operator<<(QDebug debug, CallDirection value);
QDebug operator<<(QDebug debug, StartNewCallResult value);

}  // namespace CoreApi

Q_DECLARE_METATYPE(CallEndPoint)
Q_DECLARE_METATYPE(CallContextPtr)
Q_DECLARE_METATYPE(utility::optional<QDateTime>)
Q_DECLARE_METATYPE(CoreApi::CallState)
Q_DECLARE_METATYPE(CoreApi::CallState2)
Q_DECLARE_METATYPE(CoreApi::CalledPartyReturnCode)
Q_DECLARE_METATYPE(CoreApi::CallError)
Q_DECLARE_METATYPE(CoreApi::CallDirection)
Q_DECLARE_METATYPE(CoreApi::StartNewCallResult)

// Registers the vocabulary for queued calls under the names "CallId",
// "ChatId", "CallEndPoint", "utility::optional<QDateTime>", "CallContextPtr"
// and "CoreApi::<enumeration>". Idempotent; the call API base calls it.
void registerCallMetaTypes();
