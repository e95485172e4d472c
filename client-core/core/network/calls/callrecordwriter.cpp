/*
 * Builds outgoing records as a 4-byte header followed by the payload. Plain records keep the
 * payload's own length, while encrypted ones are padded first, so that the length in the header
 * already counts the padding when the cipher runs.
 */
#include "core/network/calls/callrecordwriter.h"

#include "core/network/calls/callcontextcrypto.h"
#include "core/network/calls/calllogging.h"

#include <QtEndian>

namespace {

constexpr int kBlockSize = 16;

QByteArray header(CallRecordType type, int length)
{
    QByteArray bytes(CallRecords::kHeaderSize, Qt::Uninitialized);
    qToBigEndian<quint16>(static_cast<quint16>(type), bytes.data());
    qToBigEndian<quint16>(static_cast<quint16>(length), bytes.data() + 2);
    return bytes;
}

}  // namespace

namespace CallRecordWriter {

QByteArray plainRecord(CallRecordType type, const QByteArray& payload)
{
    if (payload.size() > CallRecords::kMaxLength) {
        qCCritical(lcCallsAp) << "writeRecord" << "Payload too large:" << payload.size();
        return QByteArray();
    }
    return header(type, payload.size()) + payload;
}

bool encryptedRecord(CallRecordType type, const QByteArray& payload, CallContextCrypto& crypto, QByteArray& output)
{
    // The header is encrypted too and counts towards the blocks: a 13-byte payload makes 17 bytes,
    // padded to 32, with a length field of 28. The largest record is 65536 bytes, so a payload may
    // have at most 65532 here, against 65535 in plain.
    const int size = CallRecords::kHeaderSize + payload.size();
    const int padded = qMax(kBlockSize, (size + kBlockSize - 1) / kBlockSize * kBlockSize);
    if (padded - CallRecords::kHeaderSize > CallRecords::kMaxLength) {
        qCCritical(lcCallsAp) << "writeRecord" << "Payload too large:" << payload.size();
        return false;
    }
    QByteArray record = header(type, padded - CallRecords::kHeaderSize) + payload;
    record.append(padded - size, '\0');
    return crypto.encrypt(record, output);
}

QByteArray loginRecord(quint64 loginKey)
{
    QByteArray key(8, Qt::Uninitialized);
    qToBigEndian<quint64>(loginKey, key.data());
    return plainRecord(CallRecordType::Login, key);
}

}  // namespace CallRecordWriter
