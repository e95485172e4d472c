#include "applinkurls.h"

#include "support/logcapture.h"

#include <gtest/gtest.h>

TEST(AppLinkUrlsTest, ContactUrlsAreAppLinksWithTheDecimalId)
{
    EXPECT_EQ(AppLinkUrls::makeContactUrl(5), QStringLiteral("app://contact-details/5"));
    EXPECT_EQ(AppLinkUrls::makeContactUrl(-12), QStringLiteral("app://contact-details/-12"));
    EXPECT_EQ(AppLinkUrls::makeContactUrl(9223372036854775807LL),
              QStringLiteral("app://contact-details/9223372036854775807"));
}

TEST(AppLinkUrlsTest, ParseAppUrlNamesTheTypeAndReadsTheContactId)
{
    const struct
    {
        const char* url;
        AppLinkUrls::AppUrlType type;
        // -1 stands for "not written": each case starts with the id at -1, and only a contact link
        // sets it. A contact link whose id is no number, such as "x", keeps its type and sets 0.
        qint64 contactId;
    } cases[] = {
        {"app://contact-details/42", AppLinkUrls::ContactDetails, 42},
        {"app://contact-details/-7", AppLinkUrls::ContactDetails, -7},
        {"app://contact-details/x", AppLinkUrls::ContactDetails, 0},
        {"app://chat/5", AppLinkUrls::Chat, -1},
        {"app://resend-phone-code", AppLinkUrls::ResendPhoneCode, -1},
        {"app://invalid", AppLinkUrls::Invalid, -1},
        {"app://no-such-host/1", AppLinkUrls::Invalid, -1},
        {"https://contact-details/42", AppLinkUrls::Invalid, -1},
        {"zorvek://contact-details/42", AppLinkUrls::Invalid, -1},
    };
    for (const auto& c : cases) {
        qint64 id = -1;
        EXPECT_EQ(AppLinkUrls::parseAppUrl(QUrl(QString::fromLatin1(c.url)), &id), c.type) << c.url;
        EXPECT_EQ(id, c.contactId) << c.url;
    }
    // The id pointer may be left out.
    EXPECT_EQ(AppLinkUrls::parseAppUrl(QUrl(AppLinkUrls::makeContactUrl(3))), AppLinkUrls::ContactDetails);
}

TEST(AppLinkUrlsTest, EveryTypeHasItsHostBothWays)
{
    const QList<QPair<AppLinkUrls::AppUrlType, QString>> hosts{
        {AppLinkUrls::Invalid, "app://invalid"},
        {AppLinkUrls::AboutContainer, "app://about-container"},
        {AppLinkUrls::Chat, "app://chat"},
        {AppLinkUrls::Message, "app://message"},
        {AppLinkUrls::ShowPolicy, "app://show-policy"},
        {AppLinkUrls::SupportChat, "app://support-chat"},
        {AppLinkUrls::ContactDetails, "app://contact-details"},
        {AppLinkUrls::ResendCaptcha, "app://resend-captcha"},
        {AppLinkUrls::ResendEmail, "app://resend-email"},
        {AppLinkUrls::ResendPhoneCode, "app://resend-phone-code"},
    };
    for (const auto& host : hosts) {
        EXPECT_EQ(AppLinkUrls::makeAppUrlPrefix(host.first), host.second);
        EXPECT_EQ(AppLinkUrls::parseAppUrl(QUrl(host.second)), host.first) << host.second.toStdString();
    }
}

TEST(AppLinkUrlsTest, ChatAndMessageIdsAreReadFromThePath)
{
    EXPECT_EQ(AppLinkUrls::makeMessageUrl(5, 7), QStringLiteral("app://message/5/7"));
    EXPECT_EQ(AppLinkUrls::makeChatUrl(-4), QStringLiteral("app://chat/-4"));
    const struct
    {
        // The first path part is the chat id, the second the message id. A message link needs
        // exactly two: "/5/7/8" still gives chat 5, but message 0 and a warning.
        // 9223372036854775808 is one past the qint64 range and reads as 0; "%35" is the
        // percent-encoded digit 5 and is decoded first.
        const char* url;
        qint64 chatId;
        qint64 messageId;
        bool warned;
    } cases[] = {
        {"app://message/5/7", 5, 7, false},
        {"app://chat/abc", 0, 0, false},
        {"app://message/5", 5, 0, true},
        {"app://message/5/7/8", 5, 0, true},
        {"app://chat/5/7", 5, 0, false},
        {"https://chat/12", 12, 0, false},
        {"app://chat/9223372036854775807", 9223372036854775807LL, 0, false},
        {"app://chat/9223372036854775808", 0, 0, false},
        {"app://message/-5/-7", -5, -7, false},
        {"app://contact-details/5", 0, 0, false},
        {"app://message/%35/7", 5, 7, false},
    };
    for (const auto& c : cases) {
        LogCapture warnings("app.linkService", QtWarningMsg);
        const QUrl url(QString::fromLatin1(c.url));
        EXPECT_EQ(AppLinkUrls::chatIdFromUrl(url), c.chatId) << c.url;
        EXPECT_EQ(AppLinkUrls::messageIdFromUrl(url), c.messageId) << c.url;
        // Both readers ran, yet at most one warning is due, and its text names messageIdFromUrl().
        EXPECT_EQ(warnings.lines().size(), c.warned ? 1 : 0) << c.url;
        // A failed EXPECT does not stop the test, so first() is guarded against an empty list.
        if (c.warned && !warnings.lines().isEmpty()) {
            EXPECT_TRUE(warnings.lines().first().startsWith(QStringLiteral("messageIdFromUrl(): Invalid URL:")));
        }
    }
}
