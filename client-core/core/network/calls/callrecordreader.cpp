/*
 * Turns a stream of encrypted bytes into whole records. read() collects bytes, decrypts the
 * complete cipher blocks and calls walk(), which cuts records out of the plain text and dispatches
 * them. Once stopped or failed, the reader stays so until reset() gives it a new connection's
 * cipher.
 */
#include "core/network/calls/callrecordreader.h"

#include "core/network/calls/callcontextcrypto.h"
#include "core/network/calls/calllogging.h"

#include <QtEndian>

namespace {
constexpr int kCipherBlock = 16;
}

CallRecordReader::CallRecordReader(CallContextCrypto* crypto, CallRecordHandler& handler,
                                   CallRecords::Connection connection)
    : crypto_(crypto)
    , handler_(handler)
    , connection_(connection)
{
}

void CallRecordReader::reset(CallContextCrypto* crypto)
{
    crypto_ = crypto;
    cipherText_.clear();
    plainText_.clear();
    plainOffset_ = 0;
    done_ = false;
}

CallRecordReader::Result CallRecordReader::read(const QByteArray& bytes)
{
    if (done_)
        return Result::Stopped;
    if (!crypto_) {
        qCCritical(lcCallsAp) << "readRecords" << "No connection cipher";
        done_ = true;
        return Result::Failed;
    }
    // In slices, so that a large read never waits whole in the buffers.
    int offset = 0;
    while (offset < bytes.size()) {
        // The longest record, two 16-bit fields and 65535 payload bytes, is 65539 bytes, or 65552
        // in whole cipher blocks, so one unfinished record always fits.
        const int room = kMaxBuffered - buffered();
        if (room <= 0) {
            qCCritical(lcCallsAp) << "readRecords" << "Too many bytes waiting:" << buffered();
            done_ = true;
            return Result::Failed;
        }
        const int take = qMin(room, bytes.size() - offset);
        cipherText_.append(bytes.constData() + offset, take);
        offset += take;
        // Integer division rounds down: of 40 bytes, 32 are decrypted now and 8 wait for the rest
        // of their block.
        const int whole = cipherText_.size() / kCipherBlock * kCipherBlock;
        if (whole > 0) {
            QByteArray plain;
            if (!crypto_->decrypt(cipherText_.left(whole), plain)) {
                done_ = true;
                return Result::Failed;
            }
            cipherText_.remove(0, whole);
            plainText_.append(plain);
        }
        const Result result = walk();
        if (result != Result::Ok)
            return result;
    }
    return Result::Ok;
}

CallRecordReader::Result CallRecordReader::walk()
{
    while (plainText_.size() - plainOffset_ >= CallRecords::kHeaderSize) {
        const char* record = plainText_.constData() + plainOffset_;
        const quint16 type = qFromBigEndian<quint16>(record);
        // Counts the payload only, without the header, and may be zero.
        const int length = qFromBigEndian<quint16>(record + 2);
        if (plainText_.size() - plainOffset_ < CallRecords::kHeaderSize + length)
            break;
        // A deep copy, so the payload does not depend on the buffer.
        const QByteArray payload(record + CallRecords::kHeaderSize, length);
        // Moved on before the dispatch, so the record already counts as consumed while its handler
        // runs.
        plainOffset_ += CallRecords::kHeaderSize + length;
        if (!CallRecords::dispatch(type, payload, handler_, connection_)) {
            done_ = true;
            cipherText_.clear();
            plainText_.clear();
            plainOffset_ = 0;
            return Result::Stopped;
        }
    }
    // Trimmed once after the loop, so the remaining bytes are not shifted for each record.
    plainText_.remove(0, plainOffset_);
    plainOffset_ = 0;
    return Result::Ok;
}
