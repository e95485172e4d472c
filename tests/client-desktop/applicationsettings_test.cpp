/*
 * Exercises the settings class, a QSettings store with typed getters, setters and change signals,
 * on an empty store made for each test. Getters supply a default for a missing key without writing
 * it. Setters write and signal when the value changes, but the font size is also stored when it is
 * first set to its default. Some tests write raw values past the setters to see what the getters
 * make of them.
 */
#include "applicationsettings.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

// The store lies in a temporary directory under a test organisation: the
// user's real settings are never touched.
class ApplicationSettingsTest : public ::testing::Test
{
protected:
    // The order matters: QSettings::setPath() does not affect settings objects that already exist,
    // so the path and the organisation are set before the object is made. The last check ends the
    // test before its body runs if the file still lies elsewhere.
    void SetUp() override
    {
        QStandardPaths::setTestModeEnabled(true);
        ASSERT_TRUE(dir_.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir_.path());
        savedOrganization_ = QCoreApplication::organizationName();
        QCoreApplication::setOrganizationName(QStringLiteral("ZorvekSettingsTest"));
        settings_ = std::make_unique<ApplicationSettings>();
        ASSERT_TRUE(settings_->fileName().startsWith(dir_.path())) << settings_->fileName().toStdString();
    }

    void TearDown() override
    {
        // Destroying a QSettings object writes what is pending, so it goes while the test
        // organisation and the directory are still in place.
        settings_.reset();
        QCoreApplication::setOrganizationName(savedOrganization_);
        QStandardPaths::setTestModeEnabled(false);
    }

    QTemporaryDir dir_;
    QString savedOrganization_;
    std::unique_ptr<ApplicationSettings> settings_;
};

}  // namespace

TEST_F(ApplicationSettingsTest, FreshStoreReadsDefaults)
{
    ApplicationSettings& s = *settings_;
    EXPECT_EQ(s.theme(), "light");
    EXPECT_TRUE(s.stayInTray());
    EXPECT_TRUE(s.showNotificationInTray());
    EXPECT_EQ(s.notificationPlacement(), ApplicationSettings::BottomRight);
    EXPECT_TRUE(s.playNotificationSound());
    EXPECT_TRUE(s.showNotifications());
    EXPECT_TRUE(s.showAuthorInNotification());
    EXPECT_TRUE(s.showPreviewInNotification());
    EXPECT_EQ(s.notificationCount(), 3);
    EXPECT_EQ(s.fontSize(), 16);
    EXPECT_TRUE(s.autoDownloadImages());
    EXPECT_TRUE(s.autoDownloadFiles());
    EXPECT_EQ(s.autoDownloadFilesMb(), 3);
    // The limit in bytes is the megabytes times 1,048,576: 3 gives 3,145,728.
    EXPECT_EQ(s.autoDownloadMaxBytes(), 3145728);
    // None of the reads above wrote its default into the store.
    EXPECT_TRUE(s.allKeys().isEmpty());
    // The placement is stored as a plain number, so a changed enum value would give stored choices
    // another meaning.
    EXPECT_EQ(int(ApplicationSettings::TopLeft), 0);
    EXPECT_EQ(int(ApplicationSettings::BottomLeft), 2);
}

TEST_F(ApplicationSettingsTest, BoolSettersWriteAndSignalOnlyOnRealChange)
{
    // One row per bool setting: its raw store key and pointers to its setter, getter and signal.
    // Every setting listed must default to true, as the loop begins by setting true and expects no
    // write.
    struct Case
    {
        const char* key;
        void (ApplicationSettings::*set)(bool);
        bool (ApplicationSettings::*get)() const;
        void (ApplicationSettings::*signal)(bool);
    };
    const Case cases[] = {
        {"stayInTray", &ApplicationSettings::setStayInTray, &ApplicationSettings::stayInTray,
         &ApplicationSettings::stayInTrayChanged},
        {"showNotificationInTray", &ApplicationSettings::setShowNotificationInTray,
         &ApplicationSettings::showNotificationInTray, &ApplicationSettings::showNotificationInTrayChanged},
        {"playNotificationSound", &ApplicationSettings::setPlayNotificationSound,
         &ApplicationSettings::playNotificationSound, &ApplicationSettings::playNotificationSoundChanged},
        {"showNotifications", &ApplicationSettings::setShowNotifications, &ApplicationSettings::showNotifications,
         &ApplicationSettings::showNotificationsChanged},
        {"showAuthorInNotification", &ApplicationSettings::setShowAuthorInNotification,
         &ApplicationSettings::showAuthorInNotification, &ApplicationSettings::showAuthorInNotificationChanged},
        {"showPreviewInNotification", &ApplicationSettings::setShowPreviewInNotification,
         &ApplicationSettings::showPreviewInNotification, &ApplicationSettings::showPreviewInNotificationChanged},
        {"autoDownloadImages", &ApplicationSettings::setAutoDownloadImages, &ApplicationSettings::autoDownloadImages,
         &ApplicationSettings::autoDownloadImagesChanged},
        {"autoDownloadFiles", &ApplicationSettings::setAutoDownloadFiles, &ApplicationSettings::autoDownloadFiles,
         &ApplicationSettings::autoDownloadFilesChanged},
    };
    ApplicationSettings& s = *settings_;
    for (const Case& c : cases) {
        QSignalSpy spy(&s, c.signal);
        (s.*c.set)(true);  // the default: nothing happens
        EXPECT_EQ(spy.count(), 0) << c.key;
        EXPECT_FALSE(s.contains(c.key)) << c.key;
        (s.*c.set)(false);
        ASSERT_EQ(spy.count(), 1) << c.key;
        EXPECT_EQ(spy.at(0).at(0).toBool(), false);
        EXPECT_EQ(s.value(c.key), QVariant(false)) << c.key;
        EXPECT_FALSE((s.*c.get)()) << c.key;
        (s.*c.set)(false);
        EXPECT_EQ(spy.count(), 1) << c.key;
    }
}

TEST_F(ApplicationSettingsTest, IntSettersWriteAndSignalOnlyOnRealChange)
{
    ApplicationSettings& s = *settings_;
    QSignalSpy countSpy(&s, &ApplicationSettings::notificationCountChanged);
    s.setNotificationCount(3);
    EXPECT_EQ(countSpy.count(), 0);
    s.setNotificationCount(5);
    ASSERT_EQ(countSpy.count(), 1);
    EXPECT_EQ(countSpy.at(0).at(0).toInt(), 5);
    EXPECT_EQ(s.notificationCount(), 5);

    QSignalSpy mbSpy(&s, &ApplicationSettings::autoDownloadFilesMbChanged);
    // 4096 MB is 4,294,967,296 bytes, exactly 2 to the power 32: a product cut to 32 bits would
    // come out as 0.
    s.setAutoDownloadFilesMb(4096);
    EXPECT_EQ(mbSpy.count(), 1);
    EXPECT_EQ(s.autoDownloadMaxBytes(), qint64(4096) * 1048576);  // beyond 32 bits
}

TEST_F(ApplicationSettingsTest, FontSizeIsStoredOnFirstSetEvenWhenDefault)
{
    ApplicationSettings& s = *settings_;
    QSignalSpy spy(&s, &ApplicationSettings::fontSizeChanged);
    // The key is still missing here, so even the default counts as a change: it is stored and
    // signalled. The same call again finds 16 stored and does nothing.
    s.setFontSize(16);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(s.value("fontSize").toInt(), 16);
    s.setFontSize(16);
    EXPECT_EQ(spy.count(), 1);
    s.setFontSize(20);
    EXPECT_EQ(spy.count(), 2);
    EXPECT_EQ(s.fontSize(), 20);
}

TEST_F(ApplicationSettingsTest, FontSizesAndNames)
{
    ApplicationSettings& s = *settings_;
    EXPECT_EQ(s.possibleFontSizes(), QVariantList({14, 16, 20}));
    EXPECT_EQ(s.getFontSizeName(14), "Small");
    EXPECT_EQ(s.getFontSizeName(16), "Medium");
    EXPECT_EQ(s.getFontSizeName(20), "Large");
    // 18 lies between two known sizes and is not rounded to either.
    EXPECT_EQ(s.getFontSizeName(18), "Invalid");
}

TEST_F(ApplicationSettingsTest, ThemeFallsBackForUnknownNames)
{
    ApplicationSettings& s = *settings_;
    // Names match by exact case, so "Dark" reads as the default.
    s.setValue("theme", "Dark");
    EXPECT_EQ(s.theme(), "light");
    QSignalSpy spy(&s, &ApplicationSettings::themeChanged);
    s.setTheme("dark");
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toString(), "dark");
    EXPECT_EQ(s.value("theme").toString(), "dark");
    s.setTheme("dark");
    EXPECT_EQ(spy.count(), 1);
    // Stored unchanged, read back as the default.
    s.setTheme("sepia");
    // The stored name went from dark to sepia, and theme() from dark to light.
    EXPECT_EQ(spy.count(), 2);
    EXPECT_EQ(s.value("theme").toString(), "sepia");
    EXPECT_EQ(s.theme(), "light");
}

TEST_F(ApplicationSettingsTest, PlacementFallsBackForNegativeValues)
{
    ApplicationSettings& s = *settings_;
    // setValue() goes past the typed setter, which is how a number outside the enum gets into the
    // store.
    s.setValue("notificationPlacement", -5);
    EXPECT_EQ(s.notificationPlacement(), ApplicationSettings::BottomRight);
    s.setValue("notificationPlacement", 2);
    EXPECT_EQ(s.notificationPlacement(), ApplicationSettings::BottomLeft);
    QSignalSpy spy(&s, &ApplicationSettings::notificationPlacementChanged);
    s.setNotificationPlacement(ApplicationSettings::BottomLeft);
    EXPECT_EQ(spy.count(), 0);
    s.setNotificationPlacement(ApplicationSettings::TopRight);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(s.value("notificationPlacement").toInt(), 1);
}

TEST_F(ApplicationSettingsTest, NonNumericTextReadsAsZero)
{
    ApplicationSettings& s = *settings_;
    // The default of 3 stands in only for a missing key. Here the key exists, and its text
    // converts to 0.
    s.setValue("notificationCount", "many");
    EXPECT_EQ(s.notificationCount(), 0);
}

TEST_F(ApplicationSettingsTest, ResetRemovesEveryKeyAndSignalsThemeOnce)
{
    ApplicationSettings& s = *settings_;
    s.setTheme("dark");
    s.setFontSize(20);
    s.setStayInTray(false);
    s.setNotificationPlacement(ApplicationSettings::TopLeft);
    // Both spies start after the setters, so they count only what reset() emits: one theme signal
    // with the default, and none for the tray setting although it reads true again.
    QSignalSpy themeSpy(&s, &ApplicationSettings::themeChanged);
    QSignalSpy traySpy(&s, &ApplicationSettings::stayInTrayChanged);
    s.reset();
    EXPECT_TRUE(s.allKeys().isEmpty());
    ASSERT_EQ(themeSpy.count(), 1);
    EXPECT_EQ(themeSpy.at(0).at(0).toString(), "light");
    EXPECT_EQ(traySpy.count(), 0);
    // Written at once: a second view of the store sees it empty.
    ApplicationSettings other;
    EXPECT_TRUE(other.allKeys().isEmpty());
    EXPECT_EQ(other.fontSize(), 16);
}

TEST_F(ApplicationSettingsTest, ValuesPersistAcrossInstances)
{
    settings_->setShowNotifications(false);
    // QSettings may put off writing; sync() does it now. The second object opens the same file, as
    // the path and organisation from SetUp() still hold.
    settings_->sync();
    ApplicationSettings other;
    EXPECT_FALSE(other.showNotifications());
}
