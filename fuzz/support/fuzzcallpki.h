#pragma once

#include "support/fuzzapplication.h"

#include "core/network/calls/directconnectionencryptionestablisher.h"

#include <QByteArray>

// The certificates of a one-to-one call's key agreement, made once: a CA,
// an intermediate, and the callee's and caller's account certificates with
// their keys, as the call targets' parameters of both sides.
class FuzzCallPki
{
public:
    static const FuzzCallPki& instance();

    EncryptionEstablisherParams callee;
    EncryptionEstablisherParams caller;

    // Whether the bytes, read as the key agreement reads a peer's
    // certificate, are the caller's own.
    bool isCallerCertificate(const QByteArray& pem) const;

private:
    FuzzCallPki();
    QByteArray callerDer_;
};

// The initialisation of a call target: the application, and the
// certificates made before the first input (key generation per input would
// leave a few runs a second).
#define ZORVEK_FUZZ_CALL_PKI_APPLICATION()                            \
    extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)      \
    {                                                                 \
        startFuzzApplication(argc, argv);                             \
        FuzzCallPki::instance();                                      \
        return 0;                                                     \
    }
