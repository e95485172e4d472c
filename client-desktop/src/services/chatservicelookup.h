#pragma once

#include <functional>

class IChatService;

// How the list models and presenters, which QML creates without arguments,
// reach the chat service of the running client. The composition layer above
// sets the lookup; it is asked at each use, so nothing keeps a stale pointer.
// GUI thread.
namespace ChatServiceLookup {
using Lookup = std::function<IChatService*()>;

// An empty lookup makes current() null.
void set(Lookup lookup);
// Null while there is no client or it has no chat service.
IChatService* current();
} // namespace ChatServiceLookup
