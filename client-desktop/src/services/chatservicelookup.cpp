/*
 * Keeps the process's lookup in a function-local static, which exists from its first use on,
 * whatever the static initialisation order.
 */
#include "services/chatservicelookup.h"

namespace {
ChatServiceLookup::Lookup& chatServiceLookupSlot()
{
    static ChatServiceLookup::Lookup lookup;
    return lookup;
}
} // namespace

void ChatServiceLookup::set(Lookup lookup) { chatServiceLookupSlot() = std::move(lookup); }

IChatService* ChatServiceLookup::current()
{
    const Lookup& lookup = chatServiceLookupSlot();
    return lookup ? lookup() : nullptr;
}
