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

// Reachable until exit: the API is built once and never torn down.
MessageSendReceiveHttpApi* fuzzPushApi = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    startFuzzApplication(argc, argv);
    auto certificates = std::make_shared<FakeCachedCertificatesStorage>();
    certificates->updatePublicHeaderInfo(fuzzPushCachedHeader());
    fuzzPushApi = new MessageSendReceiveHttpApi(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                certificates, nullptr, nullptr, nullptr, nullptr,
                                                QHash<QByteArray, QByteArray>(), nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    DecryptedPushMessage output;
    fuzzPushApi->processPushMessage(QByteArray(reinterpret_cast<const char*>(data), int(size)), output);
    return 0;
}
