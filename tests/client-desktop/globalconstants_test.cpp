/*
 * Pins the constants in GlobalConstants to literal values, so that changing one of them by
 * accident fails a test. The extension lists are checked both directly, by size and order, and
 * through a lookup helper that turns a file suffix into the index of the list holding it. The
 * other tests compare the URL host table, the fixed texts and numbers, and the settings keys with
 * copies written out here, so an intended change has to be made in both places.
 */
#include "globalconstants.h"

#include <gtest/gtest.h>

namespace {

// Returns the index of the first list that holds the suffix, so the order of the lists decides
// when a suffix is in more than one. "Mp4" becomes "mp4" and is found in list 1. An unknown suffix
// gives the number of lists, 5, one past the last valid index.
int fileKindOf(const QString& suffix)
{
    const QString lower = suffix.toLower();
    for (int i = 0; i < GlobalConstants::kFileKindExtensions.size(); ++i) {
        if (GlobalConstants::kFileKindExtensions[i].contains(lower))
            return i;
    }
    return GlobalConstants::kFileKindExtensions.size();
}

}  // namespace

TEST(GlobalConstantsTest, InternalUrlHostTable)
{
    // The whole hash is compared, so an added, dropped or remapped host fails, while insertion
    // order does not matter.
    const QHash<QString, AppLinkUrls::AppUrlType> expected = {
        {"invalid", AppLinkUrls::Invalid},
        {"about-container", AppLinkUrls::AboutContainer},
        {"chat", AppLinkUrls::Chat},
        {"message", AppLinkUrls::Message},
        {"show-policy", AppLinkUrls::ShowPolicy},
        {"support-chat", AppLinkUrls::SupportChat},
        {"contact-details", AppLinkUrls::ContactDetails},
        {"resend-captcha", AppLinkUrls::ResendCaptcha},
        {"resend-email", AppLinkUrls::ResendEmail},
        {"resend-phone-code", AppLinkUrls::ResendPhoneCode},
    };
    EXPECT_EQ(GlobalConstants::internalUrlHosts(), expected);
    // Pins the number as well as the name: a new enumerator that shifts this value is caught here.
    EXPECT_EQ(int(AppLinkUrls::ResendPhoneCode), 9);
    EXPECT_EQ(GlobalConstants::kInternalUrlScheme, "app");
}

TEST(GlobalConstantsTest, FileKindClassification)
{
    struct Case
    {
        const char* suffix;
        int kind;
    };
    // Entries must match whole, so ".txt" with its dot is unknown and gives 5, as does the empty
    // suffix.
    const Case cases[] = {
        {"OGG", 2}, {"ogv", 1}, {"ts", 0},   {"", 5},     {"json", 0}, {"svg", 3},  {"otf", 4},
        {"aa", 2},  {"xmf", 2}, {"cwk", 4},  {"xltx", 4}, {"3ds", 3},  {"xwd", 3},  {"abc", 0},
        {"xxe", 0}, {"3g2", 1}, {"wmv", 1},  {"Mp4", 1},  {"PDF", 4},  {"exe", 5},  {".txt", 5},
        {"qml", 0}, {"mo", 0},  {"opus", 2}, {"heic", 3}, {"m3u", 2},  {"mng", 1},  {"docx", 4},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fileKindOf(QString::fromLatin1(c.suffix)), c.kind) << c.suffix;
}

TEST(GlobalConstantsTest, ExtensionListSizesAndOrder)
{
    EXPECT_EQ(GlobalConstants::kAudioExtensions.size(), 51);
    EXPECT_EQ(GlobalConstants::kDocumentExtensions.size(), 38);
    EXPECT_EQ(GlobalConstants::kImageExtensions.size(), 84);
    EXPECT_EQ(GlobalConstants::kTextExtensions.size(), 125);
    EXPECT_EQ(GlobalConstants::kVideoExtensions.size(), 28);
    // An assertion rather than an expectation, because the lines below index the list up to 4.
    ASSERT_EQ(GlobalConstants::kFileKindExtensions.size(), 5);
    EXPECT_EQ(GlobalConstants::kFileKindExtensions[0], GlobalConstants::kTextExtensions);
    EXPECT_EQ(GlobalConstants::kFileKindExtensions[4], GlobalConstants::kDocumentExtensions);
    // fileKindOf lowers the suffix and then looks for an exact match, so an entry with a capital
    // letter could not be found.
    for (const QStringList& list : GlobalConstants::kFileKindExtensions) {
        for (const QString& suffix : list)
            EXPECT_EQ(suffix, suffix.toLower());
    }
}

TEST(GlobalConstantsTest, TextsAndNumbers)
{
    EXPECT_EQ(GlobalConstants::kActivationMessage, "request-activate");
    EXPECT_EQ(GlobalConstants::kOpenUrlMessagePrefix, "request-open-url:");
    EXPECT_EQ(GlobalConstants::kThemeNames, QStringList({"light", "dark"}));
    EXPECT_EQ(GlobalConstants::kContainerFileBlockSize, 129440);
    EXPECT_EQ(GlobalConstants::kDefaultLocale.name(), "en_US");
    EXPECT_EQ(GlobalConstants::kThemedResourceScheme, "icon");
    EXPECT_EQ(GlobalConstants::kFontFileSuffix, "ttf");
    EXPECT_EQ(GlobalConstants::kFontDirectory, ":/qml/imports/com/desktop/target/fonts");
    EXPECT_EQ(GlobalConstants::kWebViewStyleSheetTemplate, ":/qml/imports/com/desktop/target/WebEngineView.css");
    // The two-argument arg() fills both placeholders in one call: the lower-numbered one takes the
    // id, the next the colour.
    EXPECT_EQ(GlobalConstants::kSvgGradientTemplate.arg("g", "#ffffff"),
              "<linearGradient id=\"g\"><stop stop-color=\"#ffffff\"/></linearGradient>");
    // These read the starting values of process-wide state, so they hold only while nothing that
    // ran earlier in the same process has changed them.
    EXPECT_EQ(GlobalConstants::deviceBotChatId.load(), 0);
    EXPECT_TRUE(GlobalConstants::lastAttachFolder.isEmpty());
    const QStringList keys = {
        GlobalConstants::SettingsKeys::kAutoDownloadFiles,        GlobalConstants::SettingsKeys::kAutoDownloadFilesMb,
        GlobalConstants::SettingsKeys::kAutoDownloadImages,       GlobalConstants::SettingsKeys::kFontSize,
        GlobalConstants::SettingsKeys::kNotificationCount,        GlobalConstants::SettingsKeys::kNotificationPlacement,
        GlobalConstants::SettingsKeys::kPlayNotificationSound,    GlobalConstants::SettingsKeys::kShowAuthorInNotification,
        GlobalConstants::SettingsKeys::kShowNotificationInTray,   GlobalConstants::SettingsKeys::kShowNotifications,
        GlobalConstants::SettingsKeys::kShowPreviewInNotification, GlobalConstants::SettingsKeys::kStayInTray,
        GlobalConstants::SettingsKeys::kTheme,
    };
    // The lists are compared position by position, so a new key has to go in at the same place in
    // both.
    EXPECT_EQ(keys, QStringList({"autoDownloadFiles", "autoDownloadFilesMb", "autoDownloadImages", "fontSize",
                                 "notificationCount", "notificationPlacement", "playNotificationSound",
                                 "showAuthorInNotification", "showNotificationInTray", "showNotifications",
                                 "showPreviewInNotification", "stayInTray", "theme"}));
}
