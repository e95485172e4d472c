#include "applinkurls.h"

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
    EXPECT_EQ(AppLinkUrls::parseAppUrl(QUrl(AppLinkUrls::makeContactUrl(3))), AppLinkUrls::ContactDetails);
}
