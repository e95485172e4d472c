#pragma once

#include <functional>

class IContactService;

// How the presenters and models that QML creates without arguments reach the
// contact service of the running client; set by the composition layer above
// and asked at each use. GUI thread.
namespace ContactServiceLookup {
using Lookup = std::function<IContactService*()>;

// An empty lookup makes current() null.
void set(Lookup lookup);
// Null while there is no client.
IContactService* current();
} // namespace ContactServiceLookup
