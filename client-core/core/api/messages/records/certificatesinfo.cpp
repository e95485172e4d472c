#include "core/api/messages/records/certificatesinfo.h"

#include "core/api/messages/records/messagesendreceiverstructsv2.h"

namespace CoreApi {
namespace ApiV2 {

namespace {

constexpr int kWrappedKeyIdSize = 20;
constexpr int kMaxPublicHeaderEntries = 2999;

// The public header: a 16-bit word (bit 15 a flag, bits 0 to 14 the entry
// count n), n 20-byte key ids, and with the flag a tail of a length byte, that
// many bytes, a byte m and m bytes per entry.
bool isPublicHeaderWellFormed(const QByteArray& header)
{
    if (header.size() < 2)
        return false;
    const quint16 word = static_cast<quint16>((static_cast<quint8>(header.at(0)) << 8) | static_cast<quint8>(header.at(1)));
    const bool hasTail = (word & 0x8000u) != 0;
    const qint64 entries = word & 0x7FFFu;
    if (entries > kMaxPublicHeaderEntries)
        return false;
    const qint64 size = header.size();
    qint64 position = entries * kWrappedKeyIdSize + 2;
    if (position > size)
        return false;
    if (!hasTail)
        return true;
    if (position >= size)
        return false;
    position += 1 + static_cast<quint8>(header.at(static_cast<int>(position)));
    if (position >= size)
        return false;
    const qint64 perEntry = static_cast<quint8>(header.at(static_cast<int>(position)));
    position += 1;
    return size - position == perEntry * entries;
}

}  // namespace

bool CertificatesInfo::isValid() const
{
    if (!headerOnly) {
        if (chatId <= 0 || knownCertificates.isEmpty() || encodedPublicHeader.isEmpty() || aad.size() != 16
            || key.size() != 32 || timeStamp == 0)
            return false;
        if (ownDeviceSerials.isEmpty() && receiverDeviceSerials.isEmpty() && devicesByLogin.isEmpty())
            return false;
    }
    return isPublicHeaderWellFormed(encodedPublicHeader);
}

void CertificatesInfo::clear()
{
    chatId = -1;
    key.clear();
    aad.clear();
    timeStamp = 0;
    encodedPublicHeader.clear();
    setCertificates(QByteArrayList());
    needsNewHeader = false;
}

quint64 CertificatesInfo::setCertificates(const QByteArrayList& certificates)
{
    knownCertificates = certificates;
    knownCertsHash = certsHash(certificates);
    return knownCertsHash;
}

}  // namespace ApiV2
}  // namespace CoreApi
