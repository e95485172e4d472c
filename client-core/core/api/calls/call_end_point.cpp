#include "core/api/calls/call_end_point.h"

#include "core/utils/dcheckmessage.h"

#include <QHash>

// Kind 2 has no value to hash; any fixed number serves.
static constexpr uint kEmptyEndPointHash = 0x1F937u;

// Asking another kind for its login hash is a caller's mistake; it gets the
// value as a byte array and a soft assertion.
QByteArray CallEndPoint::loginHash() const
{
    if (kind_ != SingleUserCall) {
        DCHECK(false) << "";
        return kind_ == GroupCall ? QByteArray::number(groupId_) : QByteArray();
    }
    return loginHash_;
}

qint64 CallEndPoint::groupId() const { return kind_ == GroupCall ? groupId_ : 0; }

bool operator==(const CallEndPoint& a, const CallEndPoint& b)
{
    if (a.kind_ != b.kind_)
        return false;
    if (a.kind_ == CallEndPoint::SingleUserCall)
        return a.loginHash_ == b.loginHash_;
    if (a.kind_ == CallEndPoint::GroupCall)
        return a.groupId_ == b.groupId_;
    return true;
}

uint qHash(const CallEndPoint& endPoint, uint seed)
{
    Q_UNUSED(seed);
    switch (endPoint.kind_) {
    case CallEndPoint::SingleUserCall:
        return ::qHash(endPoint.loginHash_, 0);
    case CallEndPoint::GroupCall:
        return ::qHash(static_cast<quint64>(endPoint.groupId_), 0);
    case CallEndPoint::Empty:
        break;
    }
    return kEmptyEndPointHash;
}

QString CallEndPoint::toString() const
{
    switch (kind_) {
    case SingleUserCall:
        return QStringLiteral("single_user_call:") + QString::fromLatin1(loginHash_.toHex());
    case GroupCall:
        return QStringLiteral("group_call:") + QString::number(groupId_);
    case Empty:
        break;
    }
    return QString::fromUtf8("\xF0\x9F\xA4\xB7\xE2\x80\x8D");
}

QDebug operator<<(QDebug debug, const CallEndPoint& endPoint)
{
    QDebugStateSaver saver(debug);
    debug.noquote() << endPoint.toString();
    return debug;
}
