/*
 * Keeps the lookup function in a function-local static that set() replaces and current() calls
 * afresh, without caching the service pointer.
 */
#include "services/contactservicelookup.h"

namespace {
ContactServiceLookup::Lookup& contactServiceLookupSlot()
{
    static ContactServiceLookup::Lookup lookup;
    return lookup;
}
} // namespace

void ContactServiceLookup::set(Lookup lookup) { contactServiceLookupSlot() = std::move(lookup); }

IContactService* ContactServiceLookup::current()
{
    const Lookup& lookup = contactServiceLookupSlot();
    return lookup ? lookup() : nullptr;
}
