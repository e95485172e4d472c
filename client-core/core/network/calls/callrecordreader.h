#pragma once

#include "core/network/calls/callrecords.h"

class CallContextCrypto;

// Reads the encrypted records of one TCP connection as its bytes arrive, in
// whatever pieces TCP delivers them. It decrypts only whole 16-byte blocks
// with the connection's running chain, keeping the rest for the next read,
// and hands a record on only once its header and all its length bytes are
// there. At most kMaxBuffered bytes wait between reads; no record needs more.
class CallRecordReader
{
public:
    enum class Result {
        Ok,       // every whole record was handled; the rest waits
        Stopped,  // a handler stopped the walk; the reader takes nothing more
        Failed,   // the bytes cannot be read: the connection must end (UnknownError)
    };

    static constexpr int kMaxBuffered = 65552;

    CallRecordReader(CallContextCrypto* crypto, CallRecordHandler& handler, CallRecords::Connection connection);

    Result read(const QByteArray& bytes);

    // A new connection: its cipher, nothing kept of the last one's bytes.
    void reset(CallContextCrypto* crypto);

    int buffered() const { return cipherText_.size() + plainText_.size() - plainOffset_; }

private:
    Result walk();

    CallContextCrypto* crypto_;
    CallRecordHandler& handler_;
    const CallRecords::Connection connection_;
    QByteArray cipherText_;  // less than one block, not decrypted yet
    QByteArray plainText_;   // decrypted, from plainOffset_ not handled yet
    int plainOffset_ = 0;
    bool done_ = false;
};
