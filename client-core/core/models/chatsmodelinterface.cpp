/*
 * Registers the chat activity and update result types under both spellings of their names, since
 * queued signals look argument types up by name.
 */
#include "core/models/chatsmodelinterface.h"

ChatsModelInterface::ChatsModelInterface(bool filterQueuedCalls)
    : CoreComponent(filterQueuedCalls)
{
    qRegisterMetaType<CoreApi::ChatActivity>("::CoreApi::ChatActivity");
    qRegisterMetaType<CoreApi::ChatActivity>("CoreApi::ChatActivity");
    qRegisterMetaType<CoreApi::UpdateChatResult>("::CoreApi::UpdateChatResult");
    qRegisterMetaType<CoreApi::UpdateChatResult>("CoreApi::UpdateChatResult");
}
