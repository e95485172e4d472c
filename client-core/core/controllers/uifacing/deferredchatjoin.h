#pragma once

#include "core/controllers/uifacing/linkpreviewresults.h"
#include "core/controllers/uifacing/orderedrequestanswers.h"

#include <QPointer>
#include <QString>

#include <memory>

class ChatsModelInterface;

namespace CoreApi {

// The join by URL that waits for the connection: when run, it hooks the
// caller's answer onto the chats model's join result and starts the join.
// The join result names no request, so the answers go to the joins in the
// order they were started, one each. The body runs once: copies share that.
class DeferredChatJoin
{
public:
    using JoinAnswers = OrderedRequestAnswers<qlonglong, GetChatResult>;

    DeferredChatJoin(ChatsModelInterface* chats, qint64 chatIdOnServer, qint64 key, const QString& referrerUrl,
                     bool join, const GetChatByJoinUrlResultDelegate& delegate, JoinAnswers answers = JoinAnswers());

    void operator()() const;

private:
    QPointer<ChatsModelInterface> chats_;
    qint64 chatIdOnServer_;
    qint64 key_;
    QString referrerUrl_;
    bool join_;
    GetChatByJoinUrlResultDelegate delegate_;
    JoinAnswers answers_;
    std::shared_ptr<bool> ran_ = std::make_shared<bool>(false);
};

}  // namespace CoreApi
