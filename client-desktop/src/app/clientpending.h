#pragma once

// TEMPORARY, until the chat service and the contact and chat repositories land.
#if __has_include("repositories/chatrepository.h")
#define ZORVEK_HAS_CHAT_REPOSITORY 1
#include "repositories/chatrepository.h"
#else
#define ZORVEK_HAS_CHAT_REPOSITORY 0
#endif
#if __has_include("repositories/contactrepository.h")
#define ZORVEK_HAS_CONTACT_REPOSITORY 1
#include "repositories/contactrepository.h"
#else
#define ZORVEK_HAS_CONTACT_REPOSITORY 0
#endif
#if __has_include("services/chatservice.h")
#define ZORVEK_HAS_CHAT_SERVICE 1
#include "services/chatservice.h"
#include "services/ichatservice.h"
#else
#define ZORVEK_HAS_CHAT_SERVICE 0
#endif
