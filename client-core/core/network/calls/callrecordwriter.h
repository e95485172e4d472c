#pragma once

#include "core/network/calls/callrecords.h"
#include "core/network/frontstreambytes.h"

class CallContextCrypto;

// Builds the bytes of outgoing records.
namespace CallRecordWriter {

// A record in plain: the header with the payload's length, then the payload.
// Empty when the payload does not fit the 16-bit length.
QByteArray plainRecord(CallRecordType type, const QByteArray& payload = QByteArray());

// A record padded with zeros to a whole number of 16-byte blocks (at least
// one), whose length counts the padding, encrypted under the connection's
// running chain. False (and the output untouched) when it does not fit the
// length or the cipher fails.
bool encryptedRecord(CallRecordType type, const QByteArray& payload, CallContextCrypto& crypto, QByteArray& output);

// The login: 12 bytes, always in plain.
QByteArray loginRecord(quint64 loginKey);

// A payload in the records' data stream form, which is the front protocol's.
template <typename Write>
QByteArray payload(Write write)
{
    return frontStreamBytes(write);
}

}  // namespace CallRecordWriter
