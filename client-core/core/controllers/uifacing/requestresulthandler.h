#pragma once

#include "core/models/messageremoveresultstruct.h"
#include "core/storages/chatdraftv2.h"

#include <QList>
#include <QObject>

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

class ChatsModelInterface;

namespace CoreApi {

// How a request of the chats controller takes its answer from a model's
// result notification. The handler is hooked on before the model's work
// starts, with a direct connection whose context is the model, so that an
// answer given inside the call is caught. It answers the first notification
// that is its own request's, and is detached before it answers: a later
// notification of the same kind, or one that the answer itself causes, never
// reaches it. Each request hooks a handler of its own.
class RequestResultHandler
{
public:
    // isOwn(args...) picks the request's own notification; answer(args...)
    // runs once, for that one. The connection is handed back so that a request
    // that ends otherwise (a time-out) can detach it.
    template <typename Sender, typename Owner, typename... SignalArgs, typename IsOwn, typename Answer>
    static QMetaObject::Connection attach(Sender* sender, void (Owner::*signal)(SignalArgs...), IsOwn isOwn,
                                          Answer answer)
    {
        auto state = std::make_shared<State>();
        state->connection = QObject::connect(
            sender, signal, sender,
            [state, isOwn = std::move(isOwn), answer = std::move(answer)](SignalArgs... args) mutable {
                if (state->answered || !isOwn(args...))
                    return;
                state->answered = true;
                QObject::disconnect(state->connection);
                answer(args...);
            },
            Qt::DirectConnection);
        return state->connection;
    }

    // The first notification of the kind is the request's answer.
    template <typename Sender, typename Owner, typename... SignalArgs, typename Answer>
    static QMetaObject::Connection attach(Sender* sender, void (Owner::*signal)(SignalArgs...), Answer answer)
    {
        return attach(
            sender, signal, [](const std::decay_t<SignalArgs>&...) { return true; }, std::move(answer));
    }

    using DraftStore = std::function<bool(qint64 chatId, const ChatDraftV2& draft)>;

    // A draft that replies to or edits one of the removed messages becomes a
    // plain draft with its text and entities kept, stored through store. True
    // when the draft needed the repair.
    static bool repairDraftAfterRemoval(ChatsModelInterface* chats, qint64 chatId, const QList<qint64>& removedIds,
                                        const DraftStore& store);
    // The same over a removal's results: only the messages reported removed (0) count.
    static bool repairDraftAfterRemoval(ChatsModelInterface* chats, qint64 chatId,
                                        const QList<MessageRemoveResultStruct>& results, const DraftStore& store);

private:
    struct State
    {
        QMetaObject::Connection connection;
        bool answered = false;
    };
};

}  // namespace CoreApi
