#pragma once

#include <QList>
#include <QObject>

#include <functional>
#include <memory>
#include <utility>

namespace CoreApi {

// Requests whose result notification carries no request key: each
// notification answers the oldest waiting request, one each, in the order the
// requests were made. One direct connection, with the sender as context, is
// held while any request waits; an answer given inside the model's call is
// caught when the request is added before the call. Copies share the queue.
template <typename... SignalArgs>
class OrderedRequestAnswers
{
public:
    using Answer = std::function<void(SignalArgs...)>;

    template <typename Sender, typename Owner>
    void add(Sender* sender, void (Owner::*signal)(SignalArgs...), Answer answer)
    {
        if (!sender)
            return;
        if (state_->waiting.isEmpty()) {
            std::weak_ptr<State> weak = state_;
            state_->connection = QObject::connect(
                sender, signal, sender,
                [weak](SignalArgs... args) {
                    if (const std::shared_ptr<State> state = weak.lock())
                        state->answerOldest(args...);
                },
                Qt::DirectConnection);
        }
        state_->waiting.append(std::move(answer));
    }

    int waiting() const { return state_->waiting.size(); }

    // Forgets every waiting request unanswered.
    void clear()
    {
        QObject::disconnect(state_->connection);
        state_->waiting.clear();
    }

private:
    struct State
    {
        QList<Answer> waiting;
        QMetaObject::Connection connection;

        ~State() { QObject::disconnect(connection); }

        void answerOldest(SignalArgs... args)
        {
            if (waiting.isEmpty())
                return;
            const Answer answer = waiting.takeFirst();
            if (waiting.isEmpty())
                QObject::disconnect(connection);
            answer(args...);
        }
    };

    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace CoreApi
