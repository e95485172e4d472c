/*
 * Checks message search and content transfers of ChatsController. A search with text goes to the
 * model's full-text search; a filter without text goes by the type identifier of its kind. An
 * unknown chat, or a kind without an identifier, is answered by the controller without asking the
 * model. Answers arrive through searchDelegate in answers_, and the requests are read from
 * messages_->searches. The transfer tests check which model operation a call turns into and how
 * the model's result is mapped.
 */
#include "chatscontrollerfixture.h"

using namespace CoreApi;

namespace {

constexpr qint64 kSearchChat = 70;
constexpr qint64 kSearchUnknownChat = 79;
// The transfer test adds 1, 2 and 3 to this id so that calls of different methods can be told
// apart.
constexpr qint64 kSearchMessage = 701;

// searchDelegate fills this by position, so the order of the fields must match its list. The tests
// expect code 0 for a search that was answered and 1 for an unknown chat.
struct SearchAnswer
{
    int code = -1;
    int value = -1;
    qint64 chatId = 0;
    qint64 fromMsgId = 0;
    qint64 limit = 0;
    QList<qint64> ids;
};

}  // namespace

class ChatsControllerSearchTest : public ChatsControllerFixture
{
protected:
    ChatsControllerSearchTest()
    {
        chats_->add(kSearchChat, GroupChat, 7000);
        // The model finds these three ids, so a successful search has 3 as its value, the number
        // of ids.
        messages_->searchResultIds = {11, 12, 13};
        controller_ = makeController();
        controller_->initialize();
    }

    // Collects the answers in the fixture, so a test that loops over cases must clear answers_
    // before each one.
    SearchChatMessagesDelegate searchDelegate()
    {
        return SearchChatMessagesDelegate::inPlace(
            &receiver_, [this](const IntResult& result, qint64 chatId, qint64 fromMsgId, qint64 limit,
                               const QList<qint64>& ids) {
                answers_.append({int(result.code), result.value, chatId, fromMsgId, limit, ids});
            });
    }

    // An empty text makes requestSearchChatMessagesV2 go by mimeType; with a text the mimeType has
    // no effect.
    SearchFilter filter(const QString& text, int mimeType)
    {
        SearchFilter value;
        value.text = text;
        value.mimeType = mimeType;
        return value;
    }

    QObject receiver_;
    QList<SearchAnswer> answers_;
    std::shared_ptr<ChatsController> controller_;
};

TEST_F(ChatsControllerSearchTest, ATextSearchAsksTheFullTextSearchAndRepeatsTheArguments)
{
    controller_->requestSearchChatMessages(kSearchChat, QStringLiteral("hello"), 500, 20, searchDelegate());

    ASSERT_EQ(messages_->searches.size(), 1);
    EXPECT_EQ(messages_->searches[0].operation, "requestSearchChatMessages");
    EXPECT_EQ(messages_->searches[0].chatId, kSearchChat);
    EXPECT_EQ(messages_->searches[0].text, QStringLiteral("hello"));
    EXPECT_EQ(messages_->searches[0].fromMsgId, 500);
    EXPECT_EQ(messages_->searches[0].limit, 20);
    // Chat, start id and limit come back in the answer, so a caller can match it to its request.
    ASSERT_EQ(answers_.size(), 1);
    EXPECT_EQ(answers_[0].code, 0);
    EXPECT_EQ(answers_[0].value, 3);
    EXPECT_EQ(answers_[0].chatId, kSearchChat);
    EXPECT_EQ(answers_[0].fromMsgId, 500);
    EXPECT_EQ(answers_[0].limit, 20);
    EXPECT_EQ(answers_[0].ids, (QList<qint64>{11, 12, 13}));
}

TEST_F(ChatsControllerSearchTest, AFilterWithATextSearchesTheTextOnly)
{
    // The image kind is set on purpose: the operation must still be the text search and not the
    // one by type.
    controller_->requestSearchChatMessagesV2(kSearchChat, filter(QStringLiteral("hi"), MessageMimeImage), 0, 5,
                                             searchDelegate());

    ASSERT_EQ(messages_->searches.size(), 1);
    EXPECT_EQ(messages_->searches[0].operation, "requestSearchChatMessages");
    EXPECT_EQ(messages_->searches[0].text, QStringLiteral("hi"));
    ASSERT_EQ(answers_.size(), 1);
    EXPECT_EQ(answers_[0].value, 3);
}

TEST_F(ChatsControllerSearchTest, AFilterWithoutTextSearchesTheKindsTypeIdentifier)
{
    // These kinds have a type identifier to search for; the kinds in the next test have none.
    const struct
    {
        int mimeType;
        QByteArray typeIdentifier;
    } cases[] = {
        {MessageMimeText, "com.zorvek.textmessage"},
        {MessageMimeImage, "com.zorvek.imagemessage"},
        {MessageMimeTextWithPreview, "com.zorvek.textmessagewithpreview"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.mimeType);
        // Both lists are cleared so that the sizes of 1 below belong to this case.
        messages_->searches.clear();
        answers_.clear();

        controller_->requestSearchChatMessagesV2(kSearchChat, filter(QString(), testCase.mimeType), 9, 30,
                                                 searchDelegate());

        ASSERT_EQ(messages_->searches.size(), 1);
        EXPECT_EQ(messages_->searches[0].operation, "getChatMessageIdsByMimeType");
        EXPECT_EQ(messages_->searches[0].typeIdentifier, testCase.typeIdentifier);
        EXPECT_EQ(messages_->searches[0].fromMsgId, 9);
        EXPECT_EQ(messages_->searches[0].limit, 30);
        ASSERT_EQ(answers_.size(), 1);
        EXPECT_EQ(answers_[0].code, 0);
        EXPECT_EQ(answers_[0].value, 3);
        EXPECT_EQ(answers_[0].ids, (QList<qint64>{11, 12, 13}));
    }
}

TEST_F(ChatsControllerSearchTest, AKindWithoutTypeIdentifierFindsNothingUnsearched)
{
    // The raw numbers 99 and -1 are treated like a kind without an identifier. That is not an
    // error: the code is 0, with value 0 and no ids.
    for (int mimeType : {int(MessageMimeFile), int(MessageMimeOtherOwn), 99, -1}) {
        SCOPED_TRACE(mimeType);
        answers_.clear();

        controller_->requestSearchChatMessagesV2(kSearchChat, filter(QString(), mimeType), 4, 8, searchDelegate());

        ASSERT_EQ(answers_.size(), 1);
        EXPECT_EQ(answers_[0].code, 0);
        EXPECT_EQ(answers_[0].value, 0);
        EXPECT_EQ(answers_[0].chatId, kSearchChat);
        EXPECT_EQ(answers_[0].fromMsgId, 4);
        EXPECT_EQ(answers_[0].limit, 8);
        EXPECT_TRUE(answers_[0].ids.isEmpty());
    }
    // searches is not cleared in the loop, so this covers all four kinds.
    EXPECT_TRUE(messages_->searches.isEmpty());
}

TEST_F(ChatsControllerSearchTest, AChatThatIsNotHeldIsAnsweredInvalidIdUnsearched)
{
    // The three calls are the text search, the filter by kind and the filter with text. The
    // unknown chat must stop each of them, and the start id 3 and limit 7 still come back in the
    // answers.
    controller_->requestSearchChatMessages(kSearchUnknownChat, QStringLiteral("x"), 3, 7, searchDelegate());
    controller_->requestSearchChatMessagesV2(kSearchUnknownChat, filter(QString(), MessageMimeText), 3, 7,
                                             searchDelegate());
    controller_->requestSearchChatMessagesV2(kSearchUnknownChat, filter(QStringLiteral("x"), MessageMimeText), 3, 7,
                                             searchDelegate());

    ASSERT_EQ(answers_.size(), 3);
    for (const SearchAnswer& answer : answers_) {
        EXPECT_EQ(answer.code, 1);
        EXPECT_EQ(answer.value, 0);
        EXPECT_EQ(answer.chatId, kSearchUnknownChat);
        EXPECT_EQ(answer.fromMsgId, 3);
        EXPECT_EQ(answer.limit, 7);
        EXPECT_TRUE(answer.ids.isEmpty());
    }
    EXPECT_TRUE(messages_->searches.isEmpty());
}

// --- content transfers -------------------------------------------------------------------

TEST_F(ChatsControllerSearchTest, StartingAResizeDownloadMapsTheModelsResult)
{
    // ImageMissing is answered as refused here, whereas sendChatImageMessageV3 turns the same
    // model result into ChatImageMessageNoResizes.
    const struct
    {
        int modelResult;
        StartResizeDownloadingResult result;
    } cases[] = {
        {UserMessagesModelInterface::Success, StartResizeDownloadingOk},
        {UserMessagesModelInterface::NoSuchMessage, StartResizeDownloadingInvalidId},
        {UserMessagesModelInterface::ResizeOutOfRange, StartResizeDownloadingNoSuchResize},
        {UserMessagesModelInterface::WrongKind, StartResizeDownloadingNotAnImage},
        {UserMessagesModelInterface::ImageMissing, StartResizeDownloadingRefused},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.modelResult);
        messages_->operationResult = testCase.modelResult;
        // Cleared for each case, since the start is recorded even when the model answers with a
        // failure.
        messages_->downloadStarts.clear();

        EXPECT_EQ(controller_->startResizeDownloading(kSearchMessage, 2), testCase.result);
        EXPECT_EQ(messages_->downloadStarts, (QList<QPair<qint64, int>>{{kSearchMessage, 2}}));
    }
}

TEST_F(ChatsControllerSearchTest, TransfersGoToTheMessagesModel)
{
    controller_->startContentDownloading(kSearchMessage);
    controller_->stopContentDownloading(kSearchMessage);
    controller_->stopResizeDownloading(kSearchMessage + 1);
    controller_->startContentUploading(kSearchMessage + 2);
    controller_->stopContentUploading(kSearchMessage + 3);
    controller_->setRetryGetMessagesOnNetworkError(true);
    controller_->setRetryGetMessagesOnNetworkError(false);

    // A content download asks for resize -1; stopping a resize stops the message's download.
    EXPECT_EQ(messages_->downloadStarts, (QList<QPair<qint64, int>>{{kSearchMessage, -1}}));
    // The list is compared in the order of the calls. The retry switch has no message id, so its
    // flag stands in that place as 1 or 0.
    EXPECT_EQ(messages_->calls, (QList<QPair<QByteArray, qint64>>{{"startContentDownloading", kSearchMessage},
                                                                   {"stopContentDownloading", kSearchMessage},
                                                                   {"stopContentDownloading", kSearchMessage + 1},
                                                                   {"startContentUploading", kSearchMessage + 2},
                                                                   {"stopContentUploading", kSearchMessage + 3},
                                                                   {"setRetryGetMessagesEnabled", 1},
                                                                   {"setRetryGetMessagesEnabled", 0}}));
}
