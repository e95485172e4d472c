// The answers the front server sends in parts, once joined: each request
// registers its own reader with its watchdog, so the front stream's target,
// whose pending request has none, never reaches them. The first byte picks
// the reader, which gets the rest as the joined payload.
#include "support/fuzzapplication.h"
#include "support/fuzzinput.h"

#include "core/network/frontchatpartresults.h"
#include "core/network/frontcontactpartedresults.h"
#include "core/network/frontendconnection.h"

#include <QCoreApplication>

namespace {

using Factory = WatchDog::ResultHandler (*)(FrontendConnection*);

const Factory kPartedReaders[] = {
    FrontChatPartResults::chatMembersInfoV2,   FrontChatPartResults::groupAvatarV2,
    FrontChatPartResults::chatCommentsInfo,    FrontChatPartResults::groupEncryptionCertsV4,
    FrontContactPartedResults::userVCard,      FrontContactPartedResults::userAvatar,
    FrontContactPartedResults::contactList,    FrontContactPartedResults::contactVCard,
    FrontContactPartedResults::contactAvatar,
};

}  // namespace

ZORVEK_FUZZ_APPLICATION()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    {
        FrontendConnection connection(nullptr, nullptr, nullptr);
        FuzzInput input(data, size);
        const size_t reader = input.takeByte() % (sizeof kPartedReaders / sizeof kPartedReaders[0]);
        kPartedReaders[reader](&connection)(0x8000000000000042ull, input.rest());
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}
