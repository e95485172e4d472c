/*
 * Checks the sending side of ChatsController: texts, files, images, stickers, contact cards and
 * replies, then read status, typing and chat attributes. A send looks up the chat, may check the
 * user's role or the message replied to, and then goes to messages_, whose result decides the
 * answer or the log line. The older text sends and the text reply run through sendChatMessageV3,
 * so its checks hold for them too. Tests set operationResult to make the model accept or refuse,
 * and read sentTexts, sentFiles and sentImages to see what reached it.
 */
#include "chatscontrollerfixture.h"

#include "support/testplatform.h"

#include <QFile>

using namespace CoreApi;

namespace {

constexpr qint64 kSendingMe = 7;
constexpr qint64 kSendingPeer = 8;
constexpr qint64 kSendingSingle = 10;
constexpr qint64 kSendingPrivate = 11;
constexpr qint64 kSendingGroup = 12;
constexpr qint64 kSendingChannel = 13;
// A group chat in which the user's role is Excluded.
constexpr qint64 kSendingExcludedGroup = 14;
constexpr qint64 kSendingUnknownChat = 99;
// This result has the number 3, which is why refused sends are logged with "result= 3".
constexpr int kSendingRefused = UserMessagesModelInterface::Failed;

using SendingAnswer = QPair<int, qint64>;

// Records the texts that reach the newest text send.
class ChatsControllerSendingOverride : public ChatsController
{
public:
    using ChatsController::ChatsController;

    QStringList v3Texts;

    // Notes the text and then calls the base class, so the send still reaches messages_. The older
    // sends get here only if they call this method virtually.
    void sendChatMessageV3(qlonglong chatId, QString messageText, const SendOptions& options,
                           ChatSendMessageResultDelegate delegate) override
    {
        v3Texts << messageText;
        ChatsController::sendChatMessageV3(chatId, messageText, options, delegate);
    }
};

}  // namespace

class ChatsControllerSendingTest : public ChatsControllerFixture
{
protected:
    ChatsControllerSendingTest()
    {
        // The user's role is looked up under this contact id, as in the memberInfos entry for the
        // excluded group below.
        contacts_->myContactId = kSendingMe;
        chats_->add(kSendingSingle, SingleChat, 1000, kSendingPeer);
        // The private chat has the user as its own peer, unlike the single chat, whose peer is
        // contact 8.
        chats_->add(kSendingPrivate, Private, 1001, kSendingMe);
        chats_->add(kSendingGroup, GroupChat, 1002);
        chats_->add(kSendingChannel, Channel, 1003);
        chats_->add(kSendingExcludedGroup, GroupChat, 1004);
        chats_->memberInfos[kSendingExcludedGroup][kSendingMe] = ::ChatMemberInfo{ChatMemberExcluded, QString()};
        // Files named by path in the sends are described from this container, so a test that
        // checks a description writes the file there first.
        createContainer();
        // A log to send, so that "/sendLogs" would be seen if it were acted on.
        QFile log(platform_->logFilePath());
        log.open(QIODevice::WriteOnly);
        log.write("log line\n");
        log.close();
        controller_ = makeController(platform_);
        controller_->setObjectName(QStringLiteral("chats"));
        controller_->initialize();
        // Sends succeed unless a test sets another result. A test that changes it for one step
        // must set it back before a step that should succeed.
        messages_->operationResult = UserMessagesModelInterface::Success;
    }

    // sendChatMessageV3 with its answer.
    SendingAnswer sendV3(qint64 chatId, const QString& text, const SendOptions& options = SendOptions())
    {
        // The delegate fills this local list, so the answer has to come before sendChatMessageV3
        // returns. No answer, or more than one, fails the test.
        QList<SendingAnswer> answers;
        controller_->sendChatMessageV3(chatId, text, options,
                                       ChatSendMessageResultDelegate::direct([&](SendMessageResult result, qint64 id) {
                                           answers.append({int(result), id});
                                       }));
        EXPECT_EQ(answers.size(), 1);
        // With no answer this gives {-1, -1} instead of reading past the end of an empty list.
        return answers.value(0, {-1, -1});
    }

    // Makes a message known to messages_. The kind matters for setMessageReadStatus: kind 5 is
    // read through an earlier message, while kinds 0 and 3 are read themselves.
    void message(qint64 messageId, qint64 chatId, int kind = 0)
    {
        messages_->messageChatIds[messageId] = chatId;
        messages_->messageKinds[messageId] = kind;
    }

    std::shared_ptr<TestPlatform> platform_ = std::make_shared<TestPlatform>();
    std::shared_ptr<ChatsController> controller_;
};

TEST_F(ChatsControllerSendingTest, AnUnknownChatIsAnsweredBeforeTheCommandIsLookedAt)
{
    // Debug level may bring other lines of the category too, so the check below first picks those
    // with "invalid chatId".
    LogCapture log("c.chats.cn", QtDebugMsg);
    // The answer is 2 with id 0. If the command were looked at first, the log file would show up
    // in sentFiles.
    EXPECT_EQ(sendV3(kSendingUnknownChat, QStringLiteral("/sendLogs")), SendingAnswer(2, 0));
    EXPECT_TRUE(messages_->sentFiles.isEmpty());
    EXPECT_TRUE(messages_->sentTexts.isEmpty());
    const QStringList lines = log.lines().filter(QStringLiteral("invalid chatId"));
    ASSERT_EQ(lines.size(), 1) << log.lines().join('\n').toStdString();
    EXPECT_TRUE(lines.first().startsWith(QStringLiteral("chats ")));
    // The line holds the whole function signature, whose spelling depends on the compiler, so the
    // test checks the start, the name and the end instead of the full text.
    EXPECT_TRUE(lines.first().contains(QStringLiteral("CoreApi::ChatsController::sendChatMessageV3(")));
    EXPECT_TRUE(lines.first().endsWith(QStringLiteral(" invalid chatId 99")));
}

TEST_F(ChatsControllerSendingTest, TheLogCommandIsActedOnAndNotSentAsText)
{
    // The caller gets 5 with id 0, as for a refused text, although the log file did go out. The
    // command makes no text message whose id could be answered.
    EXPECT_EQ(sendV3(kSendingGroup, QStringLiteral("/sendLogs")), SendingAnswer(5, 0));
    EXPECT_TRUE(messages_->sentTexts.isEmpty());
    EXPECT_EQ(messages_->sentFiles.size(), 1);
}

TEST_F(ChatsControllerSendingTest, AnExcludedUserSendsNoTextIntoAGroup)
{
    LogCapture log("c.chats.cn", QtWarningMsg);
    // The role check answers 3 with id 0, and the text does not get as far as the model.
    EXPECT_EQ(sendV3(kSendingExcludedGroup, QStringLiteral("hello")), SendingAnswer(3, 0));
    EXPECT_TRUE(messages_->sentTexts.isEmpty());
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_TRUE(log.lines().first().startsWith(QStringLiteral("chats ")));
    EXPECT_TRUE(log.lines().first().contains(QStringLiteral("CoreApi::ChatsController::sendChatMessageV3(")));
    EXPECT_TRUE(log.lines().first().endsWith(QStringLiteral(" Message not sent: user role == Excluded")));

    // In a single or private chat the role is not looked at.
    chats_->memberInfos[kSendingSingle][kSendingMe] = ::ChatMemberInfo{ChatMemberExcluded, QString()};
    chats_->memberInfos[kSendingPrivate][kSendingMe] = ::ChatMemberInfo{ChatMemberExcluded, QString()};
    EXPECT_EQ(sendV3(kSendingSingle, QStringLiteral("hello")).first, 0);
    EXPECT_EQ(sendV3(kSendingPrivate, QStringLiteral("hello")).first, 0);
}

TEST_F(ChatsControllerSendingTest, AReplyMustNameAKnownMessageOfTheSameChat)
{
    // 50 is in the target group and 51 in another chat, while 55 below is not known at all.
    message(50, kSendingGroup);
    message(51, kSendingSingle);
    LogCapture log("c.chats.cn", QtWarningMsg);

    SendOptions unknown;
    unknown.replyToMessageId = 55;
    // Both bad replies are answered 1, so it is the log line that tells an unknown message from
    // one of another chat.
    EXPECT_EQ(sendV3(kSendingGroup, QStringLiteral("re"), unknown), SendingAnswer(1, 0));
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_TRUE(log.lines().first().endsWith(QStringLiteral(" invalid replyToMessageId 55")));
    // Cleared so that the next count of 1 is about the second refusal alone.
    log.clear();

    SendOptions otherChat;
    otherChat.replyToMessageId = 51;
    EXPECT_EQ(sendV3(kSendingGroup, QStringLiteral("re"), otherChat), SendingAnswer(1, 0));
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_TRUE(log.lines().first().endsWith(QStringLiteral(" replyToMessageId does not belong to the target chat")));
    EXPECT_TRUE(messages_->sentTexts.isEmpty());

    SendOptions sameChat;
    sameChat.replyToMessageId = 50;
    // The channel test below also gets 1000 for its first send, so the two refused replies used up
    // no id.
    EXPECT_EQ(sendV3(kSendingGroup, QStringLiteral("re"), sameChat), SendingAnswer(0, 1000));
    ASSERT_EQ(messages_->sentTexts.size(), 1);
    EXPECT_EQ(messages_->sentTexts.first().options.replyToMessageId, 50);
}

TEST_F(ChatsControllerSendingTest, ARefusalOfTheMessagesModelIsNotSent)
{
    // Chat, role and text pass the checks here, and it is the model that refuses. The answer is 5,
    // and the log line adds chat 12 and the model's result 3.
    messages_->operationResult = kSendingRefused;
    LogCapture log("c.chats.cn", QtWarningMsg);
    EXPECT_EQ(sendV3(kSendingGroup, QStringLiteral("hello")), SendingAnswer(5, 0));
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_TRUE(log.lines().first().contains(QStringLiteral("CoreApi::ChatsController::sendChatMessageV3(")));
    EXPECT_TRUE(log.lines().first().endsWith(QStringLiteral(" failed, chatId= 12 , result= 3")));
}

TEST_F(ChatsControllerSendingTest, ASentTextCarriesItsTypeAndOptionsAndAnswersItsId)
{
    // Entities and preview are set so that a send that dropped the caller's options would be
    // noticed.
    SendOptions options;
    options.textEntities = QByteArrayLiteral("[{\"type\":1}]");
    options.linkPreview = false;
    EXPECT_EQ(sendV3(kSendingChannel, QStringLiteral("hello"), options), SendingAnswer(0, 1000));
    ASSERT_EQ(messages_->sentTexts.size(), 1);
    const FakeUserMessagesModel::SentText& sent = messages_->sentTexts.first();
    EXPECT_EQ(sent.chatId, kSendingChannel);
    EXPECT_EQ(sent.text, QStringLiteral("hello"));
    EXPECT_EQ(sent.type, QStringLiteral("com.zorvek.textmessage"));
    EXPECT_EQ(sent.options.textEntities, options.textEntities);
    EXPECT_EQ(sent.options.replyToMessageId, 0);
    EXPECT_FALSE(sent.options.linkPreview);
    // The text send asks the model for the id because it has to answer it; the sticker send
    // further down does not ask.
    EXPECT_TRUE(sent.idAsked);
}

TEST_F(ChatsControllerSendingTest, TheOlderTextSendsAskForALinkPreview)
{
    // The older send runs through the same reply check, so message 50 must be known as part of the
    // group, or nothing would be sent.
    message(50, kSendingGroup);
    // Neither of these two sends has a parameter for the link preview, so it is switched on for
    // them. sendChatMessage takes no entities and no reply either, so those stay empty and 0.
    controller_->sendChatMessageV2(kSendingGroup, QStringLiteral("see x.org"), QByteArrayLiteral("[]"), 50);
    controller_->sendChatMessage(kSendingSingle, QStringLiteral("plain"));
    ASSERT_EQ(messages_->sentTexts.size(), 2);
    const FakeUserMessagesModel::SentText& v2 = messages_->sentTexts.at(0);
    EXPECT_EQ(v2.type, QStringLiteral("com.zorvek.textmessage"));
    EXPECT_EQ(v2.options.textEntities, QByteArrayLiteral("[]"));
    EXPECT_EQ(v2.options.replyToMessageId, 50);
    EXPECT_TRUE(v2.options.linkPreview);
    const FakeUserMessagesModel::SentText& plain = messages_->sentTexts.at(1);
    EXPECT_EQ(plain.chatId, kSendingSingle);
    EXPECT_TRUE(plain.options.textEntities.isEmpty());
    EXPECT_EQ(plain.options.replyToMessageId, 0);
    EXPECT_TRUE(plain.options.linkPreview);
}

TEST_F(ChatsControllerSendingTest, TheOlderTextSendsGoThroughTheNewestOne)
{
    message(50, kSendingGroup);
    // A second controller on the same models, built directly because the overridden method has to
    // be watched. If an older send went to the model by itself, its text would be missing from
    // v3Texts.
    ChatsControllerSendingOverride controller(nullptr, platform_, nullptr, contacts_, contacts_, chats_, messages_,
                                              container_, calls_, packer_, restorer_, dispatcher_);
    ASSERT_TRUE(controller.initialize());
    controller.sendChatMessage(kSendingGroup, QStringLiteral("one"));
    controller.sendChatMessageV2(kSendingGroup, QStringLiteral("two"), QByteArray(), 0);
    // The reply names no chat; it finds group 12 through message 50.
    controller.replyWithChatMessage(50, QStringLiteral("three"));
    EXPECT_EQ(controller.v3Texts, (QStringList{QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")}));
    // The override passes the texts on, so the three sends also arrive at the model.
    EXPECT_EQ(messages_->sentTexts.size(), 3);
    // This controller was initialized here by hand, so it is also shut down here before it goes
    // out of scope.
    controller.deInitialize();
}

TEST_F(ChatsControllerSendingTest, StickersAndContactCardsGoWithoutAPreview)
{
    // The card's text is the contact's hash in lower-case hex, so the bytes 00ABCDEF10 become
    // "00abcdef10". The zero first byte shows that the hash is not cut at a null.
    contacts_->hashes[kSendingPeer] = QByteArray::fromHex("00ABCDEF10");
    controller_->sendChatSticker(kSendingGroup, QStringLiteral("sticker-data"));
    controller_->sendChatContactMessage(kSendingSingle, kSendingPeer);
    // The role is not checked for stickers.
    controller_->sendChatSticker(kSendingExcludedGroup, QStringLiteral("sticker-data"));
    ASSERT_EQ(messages_->sentTexts.size(), 3);

    const FakeUserMessagesModel::SentText& sticker = messages_->sentTexts.at(0);
    EXPECT_EQ(sticker.chatId, kSendingGroup);
    EXPECT_EQ(sticker.text, QStringLiteral("sticker-data"));
    EXPECT_EQ(sticker.type, QStringLiteral("com.zorvek.stickermessage"));
    EXPECT_FALSE(sticker.options.linkPreview);
    EXPECT_TRUE(sticker.options.textEntities.isEmpty());
    EXPECT_EQ(sticker.options.replyToMessageId, 0);
    EXPECT_FALSE(sticker.idAsked);

    const FakeUserMessagesModel::SentText& card = messages_->sentTexts.at(1);
    EXPECT_EQ(card.chatId, kSendingSingle);
    EXPECT_EQ(card.text, QStringLiteral("00abcdef10"));
    EXPECT_EQ(card.type, QStringLiteral("com.zorvek.contactmessage"));
    EXPECT_FALSE(card.options.linkPreview);

    EXPECT_EQ(messages_->sentTexts.at(2).chatId, kSendingExcludedGroup);
}

TEST_F(ChatsControllerSendingTest, FilesAreDescribedFromTheContainer)
{
    const QString path = QStringLiteral("/docs/report.pdf");
    ASSERT_TRUE(container_->createDirectory(QStringLiteral("/docs")));
    // The send is given the path alone, so the 321 bytes and the type checked below have to come
    // from the container.
    ASSERT_TRUE(writeContainerFile(path, QByteArray(321, 'r'), QStringLiteral("application/pdf")));
    ASSERT_TRUE(container_->setThumbnail(path, QByteArrayLiteral("thumb")));
    const qint64 thumbnailId = container_->getThumbnailId(path);
    // If this id were 0, the comparison with the sent thumbnailId would also pass for a field left
    // unset.
    ASSERT_NE(thumbnailId, 0);

    controller_->sendChatMessageWithFile(kSendingGroup, path, QStringLiteral("the report"));
    ASSERT_EQ(messages_->sentFiles.size(), 1);
    const FakeUserMessagesModel::SentFile& sent = messages_->sentFiles.first();
    EXPECT_EQ(sent.chatId, kSendingGroup);
    EXPECT_EQ(sent.text, QStringLiteral("the report"));
    EXPECT_EQ(sent.file.contentFileName, path);
    // The container path goes out as the content name, and the original name is left empty.
    EXPECT_TRUE(sent.file.originalFileName.isEmpty());
    EXPECT_EQ(sent.file.contentFileSize, 321);
    EXPECT_EQ(sent.file.fileMimeType, QByteArrayLiteral("application/pdf"));
    EXPECT_EQ(sent.file.thumbnail, QByteArrayLiteral("thumb"));
    EXPECT_EQ(sent.file.thumbnailId, thumbnailId);
    EXPECT_TRUE(sent.file.resizes.isEmpty());
    EXPECT_EQ(sent.forwardSource, 0);
    EXPECT_EQ(sent.replyToMessageId, 0);
}

TEST_F(ChatsControllerSendingTest, AnImageIsTypedByItsThumbnailAndAVoiceMessageByItsKind)
{
    const QString withThumbnail = QStringLiteral("/a.png");
    const QString withoutThumbnail = QStringLiteral("/b.png");
    const QString voice = QStringLiteral("/v.ogg");
    ASSERT_TRUE(writeContainerFile(withThumbnail, QByteArray(10, 'a'), QStringLiteral("image/png")));
    ASSERT_TRUE(container_->setThumbnail(withThumbnail, QByteArrayLiteral("small")));
    ASSERT_TRUE(writeContainerFile(withoutThumbnail, QByteArray(20, 'b'), QStringLiteral("image/png")));
    ASSERT_TRUE(writeContainerFile(voice, QByteArray(30, 'v'), QStringLiteral("audio/ogg")));
    ASSERT_TRUE(container_->setThumbnail(voice, QByteArrayLiteral("wave")));

    // Both images are image/png in the container, so it is the thumbnail that decides: with one
    // the type is com.zorvek.imagemessage, without one it is application/octet-stream. The size is
    // read in both cases, 10 and 20 bytes.
    controller_->sendChatImageMessage(kSendingGroup, withThumbnail, QStringLiteral("one"));
    controller_->sendChatImageMessage(kSendingGroup, withoutThumbnail, QString());
    controller_->sendChatVoiceMessage(kSendingSingle, voice, QStringLiteral("listen"));
    ASSERT_EQ(messages_->sentFiles.size(), 3);

    const MessageContentInfo& image = messages_->sentFiles.at(0).file;
    EXPECT_EQ(image.fileMimeType, QByteArrayLiteral("com.zorvek.imagemessage"));
    EXPECT_EQ(image.contentFileSize, 10);
    EXPECT_EQ(image.thumbnail, QByteArrayLiteral("small"));
    EXPECT_EQ(messages_->sentFiles.at(0).text, QStringLiteral("one"));
    const MessageContentInfo& untyped = messages_->sentFiles.at(1).file;
    EXPECT_EQ(untyped.fileMimeType, QByteArrayLiteral("application/octet-stream"));
    EXPECT_EQ(untyped.contentFileSize, 20);

    const FakeUserMessagesModel::SentFile& spoken = messages_->sentFiles.at(2);
    EXPECT_EQ(spoken.chatId, kSendingSingle);
    EXPECT_EQ(spoken.text, QStringLiteral("listen"));
    EXPECT_EQ(spoken.file.contentFileName, voice);
    EXPECT_EQ(spoken.file.fileMimeType, QByteArrayLiteral("com.zorvek.voicemessage"));
    // The voice file has 30 bytes and a thumbnail in the container, yet size 0 and no thumbnail
    // are sent. A voice message gets its name and type but is not described from the container.
    EXPECT_EQ(spoken.file.contentFileSize, 0);
    EXPECT_TRUE(spoken.file.thumbnail.isEmpty());
    EXPECT_EQ(spoken.file.thumbnailId, 0);
}

TEST_F(ChatsControllerSendingTest, AnExcludedUsersFileIsDroppedSilently)
{
    // The file exists, so it is the role that stops the send and not a file that cannot be found.
    ASSERT_TRUE(writeContainerFile(QStringLiteral("/f.bin"), QByteArray(4, 'f')));
    LogCapture log;
    controller_->sendChatMessageWithFile(kSendingExcludedGroup, QStringLiteral("/f.bin"), QString());
    EXPECT_TRUE(messages_->sentFiles.isEmpty());
    // The controller writes no line for this, unlike for an unknown chat or a refusal by the
    // model.
    EXPECT_TRUE(controllerLogLines(log).isEmpty());
}

TEST_F(ChatsControllerSendingTest, SendsIntoAnUnknownChatOrRefusedAreLogged)
{
    // The card send needs the contact's hash. Contact 9 below has none and is logged as unknown.
    contacts_->hashes[kSendingPeer] = QByteArrayLiteral("h");
    struct Case
    {
        const char* name;
        // Takes the chat id, so the same send can run once for the unknown chat and once for a
        // group where the model refuses.
        std::function<void(qint64)> send;
    };
    const Case cases[] = {
        {"sendChatMessageWithFile",
         [this](qint64 chat) { controller_->sendChatMessageWithFile(chat, QStringLiteral("/f"), QString()); }},
        {"sendChatImageMessage",
         [this](qint64 chat) { controller_->sendChatImageMessage(chat, QStringLiteral("/f"), QString()); }},
        {"sendChatVoiceMessage",
         [this](qint64 chat) { controller_->sendChatVoiceMessage(chat, QStringLiteral("/f"), QString()); }},
        {"sendChatSticker", [this](qint64 chat) { controller_->sendChatSticker(chat, QStringLiteral("s")); }},
        {"sendChatContactMessage", [this](qint64 chat) { controller_->sendChatContactMessage(chat, kSendingPeer); }},
    };
    LogCapture log("c.chats.cn", QtWarningMsg);
    for (const Case& c : cases) {
        const QString name = QLatin1String(c.name);
        c.send(kSendingUnknownChat);
        EXPECT_EQ(log.lines(), QStringList{QStringLiteral("chats %1 unexist chat, chatId= 99").arg(name)}) << c.name;
        log.clear();
        // From here on the chat is held, so the failure comes from the model and the line carries
        // its result.
        messages_->operationResult = kSendingRefused;
        c.send(kSendingGroup);
        EXPECT_EQ(log.lines(), QStringList{QStringLiteral("chats %1 failed, chatId= 12 , result= 3").arg(name)})
            << c.name;
        log.clear();
        // Set back so that the send after the loop can fail for the unknown contact alone.
        messages_->operationResult = UserMessagesModelInterface::Success;
    }
    // Only the refused sends reached the messages model.
    EXPECT_EQ(messages_->sentFiles.size() + messages_->sentTexts.size(), 5);

    controller_->sendChatContactMessage(kSendingGroup, 9);
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral("chats sendChatContactMessage unexist contact, contactId= 9")});
    // Of the five refused sends three were files and two were texts, the sticker and the card. The
    // number stays at 2, so nothing was sent for contact 9.
    EXPECT_EQ(messages_->sentTexts.size(), 2);
}

TEST_F(ChatsControllerSendingTest, TheImageSendWithResizesMapsTheModelsAnswer)
{
    LogCapture log;
    // The unknown chat is told to the caller in the return value and not logged, unlike in the
    // sends above that return nothing.
    EXPECT_EQ(controller_->sendChatImageMessageV3(kSendingUnknownChat, QStringLiteral("/p.jpg"), QString(), 0, {}),
              ChatImageMessageUnknownChat);
    EXPECT_TRUE(messages_->sentImages.isEmpty());
    EXPECT_TRUE(controllerLogLines(log).isEmpty());

    ResizeInfoForSend resize;
    resize.width = 320;
    resize.path = QStringLiteral("/.resizes/p_320.jpg");
    const struct
    {
        int modelResult;
        ChatImageMessageV3Result answer;
    } cases[] = {
        {UserMessagesModelInterface::Success, ChatImageMessageOk},
        // The messages model's answer to an empty resize list or a missing resize file.
        {UserMessagesModelInterface::ImageMissing, ChatImageMessageNoResizes},
        {UserMessagesModelInterface::Failed, ChatImageMessageRefused},
        {UserMessagesModelInterface::NoSuchMessage, ChatImageMessageRefused},
    };
    // Failed and NoSuchMessage both come back as refused, while a missing image has an answer of
    // its own.
    for (const auto& c : cases) {
        messages_->operationResult = c.modelResult;
        EXPECT_EQ(controller_->sendChatImageMessageV3(kSendingGroup, QStringLiteral("/p.jpg"), QStringLiteral("pic"),
                                                      77, {resize}),
                  c.answer)
            << c.modelResult;
    }
    // The model notes refused sends too, so the four cases leave four entries.
    ASSERT_EQ(messages_->sentImages.size(), 4);
    const FakeUserMessagesModel::SentImage& sent = messages_->sentImages.first();
    EXPECT_EQ(sent.chatId, kSendingGroup);
    EXPECT_EQ(sent.text, QStringLiteral("pic"));
    EXPECT_EQ(sent.fileName, QStringLiteral("/p.jpg"));
    ASSERT_EQ(sent.resizes.size(), 1);
    EXPECT_EQ(sent.resizes.first().path, resize.path);
    EXPECT_EQ(sent.forwardSource, 0);
    // Message 77 was not made known, yet its id is passed on: this send does not make the reply
    // check that sendChatMessageV3 makes.
    EXPECT_EQ(sent.replyToMessageId, 77);
}

TEST_F(ChatsControllerSendingTest, AReplyGoesToTheChatOfTheMessageRepliedTo)
{
    message(60, kSendingExcludedGroup);
    message(61, kSendingChannel);
    // The file has no thumbnail, so the image reply below is typed application/octet-stream, while
    // the plain file reply keeps image/png from the container.
    ASSERT_TRUE(writeContainerFile(QStringLiteral("/r.png"), QByteArray(3, 'r'), QStringLiteral("image/png")));

    // No role check: the reply goes into the group the user is excluded from.
    controller_->replyWithChatMessageWithFile(60, QStringLiteral("/r.png"), QStringLiteral("file"));
    controller_->replyWithChatImageMessage(60, QStringLiteral("/r.png"), QStringLiteral("image"));
    // The file is a PNG, but a voice reply is typed by its kind and does not look at that.
    controller_->replyWithChatVoiceMessage(61, QStringLiteral("/r.png"), QStringLiteral("voice"));
    controller_->replyWithChatSticker(61, QStringLiteral("sticker"));
    // The text reply goes through sendChatMessageV3, which does look at the role, so it uses
    // message 61 in the channel and not 60. It also gets the link preview, which the sticker does
    // not.
    controller_->replyWithChatMessage(61, QStringLiteral("text"));

    ASSERT_EQ(messages_->sentFiles.size(), 3);
    const QList<FakeUserMessagesModel::SentFile>& files = messages_->sentFiles;
    EXPECT_EQ(files.at(0).chatId, kSendingExcludedGroup);
    EXPECT_EQ(files.at(0).replyToMessageId, 60);
    EXPECT_EQ(files.at(0).file.fileMimeType, QByteArrayLiteral("image/png"));
    EXPECT_EQ(files.at(1).chatId, kSendingExcludedGroup);
    EXPECT_EQ(files.at(1).replyToMessageId, 60);
    EXPECT_EQ(files.at(1).file.fileMimeType, QByteArrayLiteral("application/octet-stream"));
    EXPECT_EQ(files.at(2).chatId, kSendingChannel);
    EXPECT_EQ(files.at(2).replyToMessageId, 61);
    EXPECT_EQ(files.at(2).file.fileMimeType, QByteArrayLiteral("com.zorvek.voicemessage"));

    ASSERT_EQ(messages_->sentTexts.size(), 2);
    const FakeUserMessagesModel::SentText& sticker = messages_->sentTexts.at(0);
    EXPECT_EQ(sticker.chatId, kSendingChannel);
    EXPECT_EQ(sticker.type, QStringLiteral("com.zorvek.stickermessage"));
    EXPECT_EQ(sticker.options.replyToMessageId, 61);
    EXPECT_FALSE(sticker.options.linkPreview);
    const FakeUserMessagesModel::SentText& text = messages_->sentTexts.at(1);
    EXPECT_EQ(text.chatId, kSendingChannel);
    EXPECT_EQ(text.type, QStringLiteral("com.zorvek.textmessage"));
    EXPECT_EQ(text.options.replyToMessageId, 61);
    EXPECT_TRUE(text.options.linkPreview);
}

TEST_F(ChatsControllerSendingTest, AReplyToAnUnknownMessageSendsNothing)
{
    struct Case
    {
        std::function<void()> reply;
        QtMsgType level;
        QString line;
    };
    // Message 77 is not known, so no chat can be found for the reply. The file reply logs this at
    // debug level, the others as a warning.
    const Case cases[] = {
        {[this] { controller_->replyWithChatMessage(77, QStringLiteral("t")); }, QtWarningMsg,
         QStringLiteral("chats replyWithChatMessage unexist messageId= 77")},
        {[this] { controller_->replyWithChatMessageWithFile(77, QStringLiteral("/f"), QString()); }, QtDebugMsg,
         QStringLiteral("chats replyWithChatMessageWithFile unexist messageId= 77")},
        {[this] { controller_->replyWithChatImageMessage(77, QStringLiteral("/f"), QString()); }, QtWarningMsg,
         QStringLiteral("chats replyWithChatImageMessage unexist messageId= 77")},
        {[this] { controller_->replyWithChatVoiceMessage(77, QStringLiteral("/f"), QString()); }, QtWarningMsg,
         QStringLiteral("chats replyWithChatVoiceMessage unexist messageId= 77")},
        {[this] { controller_->replyWithChatSticker(77, QStringLiteral("s")); }, QtWarningMsg,
         QStringLiteral("chats replyWithChatSticker unexist messageId= 77")},
    };
    for (const Case& c : cases) {
        // Each case has its own capture, since the level differs and the lines must not add up.
        LogCapture log("c.chats.cn", c.level);
        c.reply();
        EXPECT_EQ(log.lines(), QStringList{c.line});
    }
    EXPECT_TRUE(messages_->sentTexts.isEmpty());
    EXPECT_TRUE(messages_->sentFiles.isEmpty());
}

TEST_F(ChatsControllerSendingTest, RefusedRepliesAreLoggedWithTheRepliedMessagesChat)
{
    message(60, kSendingGroup);
    // The chat is found through message 60, so the lines can name chat 12 although the calls pass
    // just a message id.
    messages_->operationResult = kSendingRefused;
    LogCapture log("c.chats.cn", QtWarningMsg);
    controller_->replyWithChatMessageWithFile(60, QStringLiteral("/f"), QString());
    controller_->replyWithChatImageMessage(60, QStringLiteral("/f"), QString());
    controller_->replyWithChatVoiceMessage(60, QStringLiteral("/f"), QString());
    controller_->replyWithChatSticker(60, QStringLiteral("s"));
    const QStringList expected{
        QStringLiteral("chats replyWithChatMessageWithFile failed, chatId= 12 , result= 3"),
        QStringLiteral("chats replyWithChatImageMessage failed, chatId= 12 , result= 3"),
        QStringLiteral("chats replyWithChatVoiceMessage failed, chatId= 12 , result= 3"),
        QStringLiteral("chats replyWithChatSticker failed, chatId= 12 , result= 3"),
    };
    // The lists are compared whole, so an extra line or another order would fail too.
    EXPECT_EQ(log.lines(), expected);
    log.clear();
    // The text reply refused is logged as the text send.
    controller_->replyWithChatMessage(60, QStringLiteral("t"));
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_TRUE(log.lines().first().contains(QStringLiteral("CoreApi::ChatsController::sendChatMessageV3(")));
    EXPECT_TRUE(log.lines().first().endsWith(QStringLiteral(" failed, chatId= 12 , result= 3")));
}

TEST_F(ChatsControllerSendingTest, AServiceMessageIsReadThroughTheReceivedMessageBeforeIt)
{
    message(59, kSendingGroup, 0);
    message(60, kSendingGroup, 5);
    // Message 60 has kind 5, so the status goes to message 59, which is stored as the one before
    // it. Status 1 counts as unread, so {59, true} reaches the model.
    messages_->previousMessageIds[60] = 59;
    messages_->deliveryStatuses[59] = 1;
    LogCapture log;
    controller_->setMessageReadStatus(60, true);
    EXPECT_EQ(messages_->readStatusChanges, (QList<QPair<qint64, bool>>{{59, true}}));

    // Without an earlier received message nothing happens and nothing is logged.
    message(62, kSendingGroup, 5);
    controller_->setMessageReadStatus(62, true);
    EXPECT_EQ(messages_->readStatusChanges.size(), 1);
    EXPECT_TRUE(controllerLogLines(log).isEmpty());

    // A message of type 3 is read itself.
    message(63, kSendingGroup, 3);
    // The status is needed here: without a stored one the look-up would fail and nothing would be
    // set.
    messages_->deliveryStatuses[63] = 1;
    controller_->setMessageReadStatus(63, true);
    EXPECT_EQ(messages_->readStatusChanges.last(), qMakePair(qint64(63), true));
}

TEST_F(ChatsControllerSendingTest, AStatusAlreadySetIsNotSetAgain)
{
    message(59, kSendingGroup, 0);
    // 2 counts as read and 1 as unread. Setting read on status 2 changes nothing, while setting
    // unread on it reaches the model.
    messages_->deliveryStatuses[59] = 2;
    controller_->setMessageReadStatus(59, true);
    EXPECT_TRUE(messages_->readStatusChanges.isEmpty());
    controller_->setMessageReadStatus(59, false);
    EXPECT_EQ(messages_->readStatusChanges, (QList<QPair<qint64, bool>>{{59, false}}));

    // Now the message is unread already, so asking for unread again must leave the one change from
    // above.
    messages_->deliveryStatuses[59] = 1;
    controller_->setMessageReadStatus(59, false);
    EXPECT_EQ(messages_->readStatusChanges.size(), 1);
}

TEST_F(ChatsControllerSendingTest, AFailedReadStatusNamesTheMessageItActedOn)
{
    message(59, kSendingGroup, 0);
    message(60, kSendingGroup, 5);
    messages_->previousMessageIds[60] = 59;
    messages_->deliveryStatuses[59] = 1;
    messages_->operationResult = kSendingRefused;
    LogCapture log("c.chats.cn", QtWarningMsg);
    // The caller names 60, but the change was tried on 59, so the log has 59 with the model's
    // result 3.
    controller_->setMessageReadStatus(60, true);
    // Not held: the type and the status look-ups fail with 1.
    controller_->setMessageReadStatus(99, true);
    // 64 has a kind but no delivery status, so the status look-up fails with 1, and the model's
    // refusal with 3 is not reached.
    message(64, kSendingGroup, 0);
    controller_->setMessageReadStatus(64, true);
    const QStringList expected{
        QStringLiteral("chats setMessageReadStatus failed, messageId= 59 , result= 3"),
        QStringLiteral("chats setMessageReadStatus failed, messageId= 99 , result= 1"),
        QStringLiteral("chats setMessageReadStatus failed, messageId= 64 , result= 1"),
    };
    EXPECT_EQ(log.lines(), expected);
}

TEST_F(ChatsControllerSendingTest, TypingIsToldToTheContactOrTheGroup)
{
    LogCapture log;
    // A single chat passes the activity to the contact on the other side, here 8, and a group
    // passes it to the chats model by its chat id. The private chat and the channel tell no one,
    // and that is not logged as a failure.
    controller_->sendChatActivityStatus(kSendingSingle, ChatActivity(1));
    controller_->sendChatActivityStatus(kSendingGroup, ChatActivity(2));
    controller_->sendChatActivityStatus(kSendingPrivate, ChatActivity(1));
    controller_->sendChatActivityStatus(kSendingChannel, ChatActivity(1));
    EXPECT_EQ(contacts_->activitySends, (QList<QPair<qint64, int>>{{kSendingPeer, 1}}));
    EXPECT_EQ(chats_->activityStatuses, (QList<QPair<qint64, int>>{{kSendingGroup, 2}}));
    EXPECT_TRUE(controllerLogLines(log).isEmpty());
}

TEST_F(ChatsControllerSendingTest, TypingThatCannotBeToldIsLogged)
{
    chats_->add(15, SingleChat, 1005);
    // A single chat without a peer makes the member look-up fail with 3, before a contact can be
    // told.
    chats_->peers.remove(15);
    // This setting makes the group fail and the next one the contact, so the four calls below fail
    // at four different places and leave one line each.
    chats_->activityStatusSent = false;
    contacts_->activityResult = 1;
    LogCapture log;
    controller_->sendChatActivityStatus(kSendingUnknownChat, ChatActivity(1));
    controller_->sendChatActivityStatus(15, ChatActivity(1));
    controller_->sendChatActivityStatus(kSendingSingle, ChatActivity(1));
    controller_->sendChatActivityStatus(kSendingGroup, ChatActivity(2));
    const QStringList expected{
        QStringLiteral("chats getChatType failed, chatId= 99 , result= 1"),
        QStringLiteral("chats getSingleChatMemberId failed, chatid= 15 , result= 3"),
        QStringLiteral("chats sendMyActivityToContact failed, chatid= 10 , contactId= 8 , result= 1"),
        QStringLiteral("chats sendChatActivityStatus failed, chatid= 12 , activity= 2"),
    };
    EXPECT_EQ(controllerLogLines(log), expected);
}

TEST_F(ChatsControllerSendingTest, ChatAttributesAreTheChatsModelsAnswer)
{
    ChatDraftV2 draft;
    draft.text = QStringLiteral("unsent");
    EXPECT_TRUE(controller_->updateChatDraftV2Struct(kSendingGroup, draft));
    // The draft for the unknown chat is answered false and not stored, so storedDrafts has one
    // entry.
    EXPECT_FALSE(controller_->updateChatDraftV2Struct(kSendingUnknownChat, draft));
    ASSERT_EQ(chats_->storedDrafts.size(), 1);
    EXPECT_EQ(chats_->storedDrafts.first().first, kSendingGroup);
    EXPECT_EQ(chats_->storedDrafts.first().second.text, QStringLiteral("unsent"));

    EXPECT_TRUE(controller_->updateChatSenderDisplayName(kSendingGroup, QStringLiteral("Al")));
    EXPECT_TRUE(controller_->setChatMuted(kSendingGroup, true));
    EXPECT_TRUE(controller_->updateChatMissedCallsCount(kSendingSingle, 4));
    EXPECT_FALSE(controller_->setChatMuted(kSendingUnknownChat, true));
    // From here the same updates fail in the model, and the controller hands the false back to the
    // caller.
    chats_->attributesStored = false;
    EXPECT_FALSE(controller_->updateChatSenderDisplayName(kSendingGroup, QStringLiteral("Al")));
    EXPECT_FALSE(controller_->setChatMuted(kSendingGroup, false));
    EXPECT_FALSE(controller_->updateChatMissedCallsCount(kSendingSingle, 4));
    // A line is the attribute, the chat id and the value, with true and false as 1 and 0. Failed
    // updates are listed too, among them "muted 99 1", so the controller asks the model even for
    // an unknown chat.
    const QStringList expected{
        QStringLiteral("senderDisplayName 12 Al"), QStringLiteral("muted 12 1"),
        QStringLiteral("missedCalls 10 4"),        QStringLiteral("muted 99 1"),
        QStringLiteral("senderDisplayName 12 Al"), QStringLiteral("muted 12 0"),
        QStringLiteral("missedCalls 10 4"),
    };
    EXPECT_EQ(chats_->attributeUpdates, expected);

    controller_->sendChatScreenshotTaken(kSendingGroup);
    EXPECT_EQ(chats_->screenshotChats, QList<qint64>{kSendingGroup});
}
