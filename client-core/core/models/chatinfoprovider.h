#pragma once

#include "core/models/chatinfointerface.h"

#include <functional>
#include <memory>
#include <utility>

// The messages model's handle on the chats model, which the core creates
// later: a weak reference refreshed from the factory whenever it has lapsed.
// Callers keep the answer for one call only.
class ChatInfoProvider
{
public:
    using Factory = std::function<std::shared_ptr<ChatInfoInterface>()>;

    ChatInfoProvider() = default;
    ChatInfoProvider(std::weak_ptr<ChatInfoInterface> chatInfo, Factory factory)
        : chatInfo_(std::move(chatInfo))
        , factory_(std::move(factory))
    {
    }

    std::shared_ptr<ChatInfoInterface> get()
    {
        std::shared_ptr<ChatInfoInterface> chatInfo = chatInfo_.lock();
        if (!chatInfo && factory_) {
            chatInfo = factory_();
            chatInfo_ = chatInfo;
        }
        return chatInfo;
    }

private:
    std::weak_ptr<ChatInfoInterface> chatInfo_;
    Factory factory_;
};
