// A push payload as the message API reads it: sender, value, flags and the
// encrypted header. The key cache knows one header hash, which the seeds
// carry, so inputs reach the decryption and the reading of the body.
#include "support/fakecachedcertificatesstorage.h"
#include "support/fuzzapplication.h"
#include "support/fuzzpushpayload.h"

#include "core/api/messages/messagesendreceivehttpapi.h"

#include <memory>

using namespace CoreApi::ApiV2;

namespace {

// Reachable until exit: built once and never torn down. The API holds the
// cache weakly.
std::shared_ptr<FakeCachedCertificatesStorage>* fuzzPushCertificates = nullptr;
MessageSendReceiveHttpApi* fuzzPushApi = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    startFuzzApplication(argc, argv);
    fuzzPushCertificates = new std::shared_ptr<FakeCachedCertificatesStorage>(
        std::make_shared<FakeCachedCertificatesStorage>());
    (*fuzzPushCertificates)->updatePublicHeaderInfo(fuzzPushCachedHeader());
    fuzzPushApi = new MessageSendReceiveHttpApi(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                *fuzzPushCertificates, nullptr, nullptr, nullptr, nullptr,
                                                QHash<QByteArray, QByteArray>(), nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    DecryptedPushMessage output;
    fuzzPushApi->processPushMessage(QByteArray(reinterpret_cast<const char*>(data), int(size)), output);
    return 0;
}
