#pragma once

// Registers the value types of the chat family's signals, which reach their
// receivers through queued connections.
void registerFrontChatMetaTypes();
