#include "chatscontrollerfixture.h"

#include "core/controllers/uifacing/messagelink.h"

using namespace CoreApi;

namespace {

constexpr qint64 kLinksChat = 30;
constexpr qint64 kLinksChatOnServer = 42;
constexpr qint64 kLinksCommentsChat = 31;
constexpr qint64 kLinksSingleChat = 32;
constexpr qint64 kLinksUnknownChat = 99;
constexpr qint64 kLinksMessage = 501;
constexpr qint64 kLinksMessageOfUnknownChat = 502;
constexpr qint64 kLinksUnknownMessage = 599;

// Texts whose Base64 holds "+", "/" and "=", with their Base64.
const QString kLinksUrl = QString::fromUtf8("https://example.org/\xc3\xbc?>a");
const char kLinksUrlBase64[] = "aHR0cHM6Ly9leGFtcGxlLm9yZy/DvD8+YQ==";
const QString kLinksNormalizedUrl = QString::fromUtf8("example.org/\xc3\xbc?>");
const char kLinksNormalizedUrlBase64[] = "ZXhhbXBsZS5vcmcvw7w/Pg==";
const QString kLinksTitle = QString::fromUtf8("Gr\xc3\xbc\xc3\x9f" "e ~ K\xc3\xb6ln?>");
const char kLinksTitleBase64[] = "R3LDvMOfZSB+IEvDtmxuPz4=";

}  // namespace

class ChatsControllerLinksTest : public ChatsControllerFixture
{
protected:
    ChatsControllerLinksTest()
    {
        chats_->add(kLinksChat, GroupChat, kLinksChatOnServer).name = QStringLiteral("Chat with the post");
        chats_->add(kLinksCommentsChat, GroupChat, 43).name = QStringLiteral("Comments");
        chats_->add(kLinksSingleChat, SingleChat, 0, 7);
        messages_->messageChatIds[kLinksMessage] = kLinksChat;
        messages_->messageChatIds[kLinksMessageOfUnknownChat] = kLinksUnknownChat;
        controller_ = makeController();
        controller_->initialize();
    }

    void setPreview(qint64 messageId, const QString& url, const QString& normalizedUrl, const QString& title)
    {
        MessagePreviewInfo preview;
        preview.url = url;
        preview.normalizedUrl = normalizedUrl;
        preview.title = title;
        messages_->previews[messageId] = preview;
        messages_->lookUpResults[messageId] = UserMessagesModelInterface::Success;
    }

    std::shared_ptr<ChatsController> controller_;
};

TEST_F(ChatsControllerLinksTest, AMessageLinkCarriesChatMessageAndPreviewInThisOrder)
{
    setPreview(kLinksMessage, kLinksUrl, kLinksNormalizedUrl, kLinksTitle);

    const StringResult link = controller_->getReferrerToMessage(kLinksMessage);

    EXPECT_EQ(link.code, APIResult::Ok);
    EXPECT_EQ(link.value, QStringLiteral("zorvek://message?chid=42&msgid=501&url=") + kLinksUrlBase64
                              + "&normalizedUrl=" + kLinksNormalizedUrlBase64 + "&title=" + kLinksTitleBase64);
}

TEST_F(ChatsControllerLinksTest, UrlAndNormalizedUrlGoTogetherWhileTheTitleStandsAlone)
{
    struct Case
    {
        QString url;
        QString normalizedUrl;
        QString title;
        QString tail;
    };
    const Case cases[] = {
        {kLinksUrl, QString(), kLinksTitle, QStringLiteral("&title=") + kLinksTitleBase64},
        {QString(), kLinksNormalizedUrl, kLinksTitle, QStringLiteral("&title=") + kLinksTitleBase64},
        {kLinksUrl, kLinksNormalizedUrl, QString(),
         QStringLiteral("&url=") + kLinksUrlBase64 + "&normalizedUrl=" + kLinksNormalizedUrlBase64},
        {QString(), QString(), QString(), QString()},
    };
    for (const Case& c : cases) {
        setPreview(kLinksMessage, c.url, c.normalizedUrl, c.title);
        EXPECT_EQ(controller_->getReferrerToMessage(kLinksMessage).value,
                  QStringLiteral("zorvek://message?chid=42&msgid=501") + c.tail);
    }
    // No link preview at all.
    messages_->lookUpResults[kLinksMessage] = UserMessagesModelInterface::WrongKind;
    EXPECT_EQ(controller_->getReferrerToMessage(kLinksMessage).value, QStringLiteral("zorvek://message?chid=42&msgid=501"));
}

TEST_F(ChatsControllerLinksTest, AMessageOrChatThatIsNotHeldGivesNoLink)
{
    for (const qint64 messageId : {kLinksUnknownMessage, kLinksMessageOfUnknownChat}) {
        const StringResult link = controller_->getReferrerToMessage(messageId);
        EXPECT_EQ(link.code, APIResult::InvalidId) << messageId;
        EXPECT_TRUE(link.value.isEmpty());
    }
}

TEST_F(ChatsControllerLinksTest, ACommentsChatReadsPageTitleAndChatBackFromItsMessageLink)
{
    setPreview(kLinksMessage, kLinksUrl, kLinksNormalizedUrl, kLinksTitle);
    chats_->referrerUrls[kLinksCommentsChat] = controller_->getReferrerToMessage(kLinksMessage).value;

    const StringResult referrer = controller_->getChatReferrerUrl(kLinksCommentsChat);
    EXPECT_EQ(referrer.code, APIResult::Ok);
    EXPECT_EQ(referrer.value, chats_->referrerUrls[kLinksCommentsChat]);
    const StringResult url = controller_->getChatIVOriginalUrl(kLinksCommentsChat);
    EXPECT_EQ(url.code, APIResult::Ok);
    EXPECT_EQ(url.value, kLinksUrl);
    const StringResult title = controller_->getChatIVTitle(kLinksCommentsChat);
    EXPECT_EQ(title.code, APIResult::Ok);
    EXPECT_EQ(title.value, kLinksTitle);
    const Int64Result chat = controller_->getReferrerChatIdForCommentsChat(kLinksCommentsChat);
    EXPECT_EQ(chat.code, APIResult::Ok);
    EXPECT_EQ(chat.value, kLinksChat);
}

TEST_F(ChatsControllerLinksTest, WithoutAMessageLinkThereIsNoPageAndTheTitleIsTheChatsName)
{
    struct Case
    {
        QString referrer;
        QString title;
    };
    const Case cases[] = {
        {QStringLiteral("zorvek://opench?chid=42&key=9"), QStringLiteral("Comments")},
        {QString(), QStringLiteral("Comments")},
        // A message link without a title of its own.
        {QStringLiteral("zorvek://message?chid=42&msgid=1"), QStringLiteral("Comments")},
        {QStringLiteral("https://message?chid=42&title=") + kLinksTitleBase64, QStringLiteral("Comments")},
    };
    for (const Case& c : cases) {
        chats_->referrerUrls[kLinksCommentsChat] = c.referrer;
        const StringResult title = controller_->getChatIVTitle(kLinksCommentsChat);
        EXPECT_EQ(title.code, APIResult::Ok) << qPrintable(c.referrer);
        EXPECT_EQ(title.value, c.title) << qPrintable(c.referrer);
    }
    chats_->referrerUrls[kLinksCommentsChat] = QStringLiteral("zorvek://opench?chid=42&key=9");
    EXPECT_EQ(controller_->getChatIVOriginalUrl(kLinksCommentsChat).code, APIResult::InvalidId);
    EXPECT_EQ(controller_->getReferrerChatIdForCommentsChat(kLinksCommentsChat).code, APIResult::InvalidId);

    // A message link without a url: the page is an empty text.
    chats_->referrerUrls[kLinksCommentsChat] = QStringLiteral("zorvek://message?chid=42&msgid=1");
    const StringResult url = controller_->getChatIVOriginalUrl(kLinksCommentsChat);
    EXPECT_EQ(url.code, APIResult::Ok);
    EXPECT_TRUE(url.value.isEmpty());
}

TEST_F(ChatsControllerLinksTest, AnUnknownChatOrAChatThisDeviceLacksAnswersInvalidId)
{
    EXPECT_EQ(controller_->getChatReferrerUrl(kLinksUnknownChat).code, APIResult::InvalidId);
    EXPECT_EQ(controller_->getChatIVOriginalUrl(kLinksUnknownChat).code, APIResult::InvalidId);
    const StringResult title = controller_->getChatIVTitle(kLinksUnknownChat);
    EXPECT_EQ(title.code, APIResult::InvalidId);
    EXPECT_TRUE(title.value.isEmpty());
    EXPECT_EQ(controller_->getReferrerChatIdForCommentsChat(kLinksUnknownChat).code, APIResult::InvalidId);

    // A held chat without a referrer has an empty one.
    const StringResult none = controller_->getChatReferrerUrl(kLinksSingleChat);
    EXPECT_EQ(none.code, APIResult::Ok);
    EXPECT_TRUE(none.value.isEmpty());

    for (const char* referrer : {"zorvek://message?chid=77&msgid=1", "zorvek://message?chid=4x2&msgid=1",
                                 "zorvek://message?msgid=1"}) {
        chats_->referrerUrls[kLinksCommentsChat] = QString::fromLatin1(referrer);
        const Int64Result chat = controller_->getReferrerChatIdForCommentsChat(kLinksCommentsChat);
        EXPECT_EQ(chat.code, APIResult::InvalidId) << referrer;
        EXPECT_EQ(chat.value, 0) << referrer;
    }
}

TEST(ChatsControllerLinkKindTest, OnlyTheOwnSchemeWithHostOpenchOrMessageHasAKind)
{
    const QPair<const char*, int> cases[] = {
        {"zorvek://opench?chid=5&key=7", 1},
        {"zorvek://message?chid=5&msgid=1", 2},
        {"zorvek://message", 2},
        {"http://message", 0},
        {"https://opench?chid=5", 0},
        {"zorvek://other", 0},
        {"zorvek://messages?chid=5", 0},
        {"zorvek:message", 0},
        {"", 0},
        {"not a url at all", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(getLinkKind(QString::fromLatin1(c.first)), c.second) << c.first;
}
