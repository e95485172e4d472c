/*
 * Checks what the controller returns directly for questions about messages: service type, mime
 * kind, image resizes, preview info, reply id, id lists and text entities. Each test fills the
 * fixture's messages and chats models with outcomes, asks the controller, and compares the
 * returned struct, whose code is cast to int. Logging counts as part of the result, so two tests
 * capture the warnings of the controller's category while they call.
 */
#include "chatscontrollerfixture.h"

#include "messenger/text/textentity.h"
#include "support/logcapture.h"

using namespace CoreApi;

namespace {

constexpr qint64 kMessagesGroup = 40;
constexpr qint64 kMessagesChannel = 41;
// Never added to the chats model, so it stands for a chat that is not held.
constexpr qint64 kMessagesUnknownChat = 99;

}  // namespace

class ChatsControllerMessagesTest : public ChatsControllerFixture
{
protected:
    ChatsControllerMessagesTest()
    {
        chats_->add(kMessagesGroup, GroupChat, 4000);
        chats_->add(kMessagesChannel, Channel, 4001);
        controller_ = makeController();
        // The object name is the first word of the expected log lines, as in "chats unhandled
        // result type 5".
        controller_->setObjectName(QStringLiteral("chats"));
        controller_->initialize();
    }

    // Both maps are needed: the mime kind follows from the identifier alone, while the service
    // type also depends on the chat's type.
    void message(qint64 messageId, qint64 chatId, const QByteArray& typeIdentifier)
    {
        messages_->typeIdentifiers[messageId] = typeIdentifier;
        messages_->messageChatIds[messageId] = chatId;
    }

    std::shared_ptr<ChatsController> controller_;
};

TEST_F(ChatsControllerMessagesTest, TheServiceTypeFollowsTheChatTypeAndTheKindTheIdentifier)
{
    message(1, kMessagesGroup, "com.zorvek.service.groupchat.created");
    message(2, kMessagesChannel, "com.zorvek.service.groupchat.created");
    message(3, kMessagesChannel, "com.zorvek.service.groupchat.joined");
    message(4, kMessagesUnknownChat, "com.zorvek.service.groupchat.created");

    struct Case
    {
        // The first code and value belong to getServiceMessageTypeEnum, the mime pair to
        // getMessageMimeTypeEnum.
        qint64 messageId;
        int code;
        int serviceType;
        int mimeCode;
        int mimeType;
    };
    // Messages 1 and 2 share the "created" identifier, yet the group gives 3 and the channel 22.
    // "joined" in a channel has no service type, which is code 0 with value 0 and not an error.
    const Case cases[] = {
        {1, 0, 3, 0, 3},
        {2, 0, 22, 0, 3},
        {3, 0, 0, 0, 3},
        // The chat of the message is not held: no service type, the kind still known.
        {4, 1, 0, 0, 3},
        // Not held at all.
        {5, 1, 0, 1, 0},
    };
    for (const Case& c : cases) {
        const ServiceMessageTypeResult service = controller_->getServiceMessageTypeEnum(c.messageId);
        EXPECT_EQ(int(service.code), c.code) << c.messageId;
        EXPECT_EQ(service.value, c.serviceType) << c.messageId;
        const MessageMimeTypeResult kind = controller_->getMessageMimeTypeEnum(c.messageId);
        EXPECT_EQ(int(kind.code), c.mimeCode) << c.messageId;
        EXPECT_EQ(int(kind.value), c.mimeType) << c.messageId;
    }
}

TEST_F(ChatsControllerMessagesTest, ResultsBeyondNotHeldAreLoggedExceptForPreviewsAndReplies)
{
    // An outcome other than success or not held. Both calls below report it as code 1, but only
    // the resizes call logs it.
    messages_->lookUpResults[7] = 5;
    LogCapture log("c.chats.cn", QtWarningMsg);

    const ImageMessageResizesResult resizes = controller_->getImageMessageResizes(7);
    EXPECT_EQ(int(resizes.code), 1);
    EXPECT_EQ(log.lines(), QStringList{"chats unhandled result type 5"});
    log.clear();

    // Not held: code 1 and no warning.
    EXPECT_EQ(int(controller_->getImageMessageResizes(8).code), 1);
    EXPECT_EQ(int(controller_->getMessagePreviewInfo(7).code), 1);
    EXPECT_EQ(int(controller_->getMessagePreviewInfo(8).code), 1);
    EXPECT_TRUE(log.lines().isEmpty());

    messages_->lookUpResults[9] = 0;
    EXPECT_EQ(int(controller_->getMessagePreviewInfo(9).code), 0);
}

TEST_F(ChatsControllerMessagesTest, AReplyToAMessageNotHeldHereIsMinusOne)
{
    // Message 5 is left out and so is not held; message 2 is held but has no reply id.
    messages_->lookUpResults = {{1, 0}, {2, 0}, {3, 4}, {4, 5}};
    messages_->replyIds = {{1, 77}, {3, 55}, {4, 66}};
    struct Case
    {
        qint64 messageId;
        int code;
        qint64 value;
    };
    // Look-up 0 gives the stored reply id (77) or 0 without one. Look-up 4 gives code 0 with -1
    // although 55 is stored, and look-up 5 gives code 1 without passing 66 on.
    const Case cases[] = {{1, 0, 77}, {2, 0, 0}, {3, 0, -1}, {4, 1, 0}, {5, 1, 0}};
    LogCapture log("c.chats.cn", QtWarningMsg);
    for (const Case& c : cases) {
        const Int64Result reply = controller_->getMessageReplyId(c.messageId);
        EXPECT_EQ(int(reply.code), c.code) << c.messageId;
        EXPECT_EQ(reply.value, c.value) << c.messageId;
    }
    EXPECT_TRUE(log.lines().isEmpty());
}

TEST_F(ChatsControllerMessagesTest, MessageIdListsOfAnUnknownChatAreInvalid)
{
    const MessagesIdsResult page = controller_->getChatMessagesIds(kMessagesUnknownChat, 0, 10);
    EXPECT_EQ(int(page.code), 1);
    EXPECT_TRUE(page.ids.isEmpty());
    EXPECT_EQ(int(controller_->getChatMessagesIdsFromMessage(kMessagesUnknownChat, 1, 0, 10).code), 1);

    // The chat is known, but this test sets up no messages for it: the call succeeds, and -1 says
    // that the anchor is not in the list.
    const MessagesIdsResult around = controller_->getChatMessagesIdsFromMessage(kMessagesGroup, 1, 5, 10);
    EXPECT_EQ(int(around.code), 0);
    EXPECT_EQ(around.anchorIndex, -1);
}

TEST_F(ChatsControllerMessagesTest, FoundTextEntitiesKeepTheGivenOnesAndAddTheDetectedLinks)
{
    // The link starts at 12: "hi " fills 0 to 2, "@bob " 3 to 7 and "see " 8 to 11. The bare
    // "@bob" is not detected.
    const QString text = QStringLiteral("hi @bob see https://a.example now");
    const QList<TextEntity> found = TextEntity::listFromJson(controller_->findTextEntities(text));
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0].begin(), 12);

    const QByteArray given = TextEntity::listToJson({TextEntity::mention(3, 7, 42)});
    const QList<TextEntity> completed = TextEntity::listFromJson(controller_->findTextEntitiesV2(text, given));
    // The given mention at 3 comes before the detected link at 12.
    ASSERT_EQ(completed.size(), 2);
    EXPECT_EQ(completed[0].begin(), 3);
    EXPECT_EQ(completed[1].begin(), 12);
    // Nothing given: the same as the first form.
    EXPECT_EQ(controller_->findTextEntitiesV2(text, {}), controller_->findTextEntities(text));
}
