/*
 * Checks the identity strings and numbers compiled into the client, first as exact values, then
 * only as filled in and well formed, and checks that the design file and the fonts are found as Qt
 * resources once registered.
 */
#include "appinfo.h"
#include "resourcebundles.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>

TEST(AppInfoTest, IdentityOfThisBuild)
{
    EXPECT_EQ(AppInfo::applicationName(), "Zorvek");
    EXPECT_EQ(AppInfo::applicationDisplayName(), "Zorvek Messenger");
    EXPECT_EQ(AppInfo::buildNumber(), 40021);
    EXPECT_EQ(AppInfo::versionString(), "4.0.21.40021 (v220328_rc1-60-g94420dec)");
    EXPECT_EQ(AppInfo::urlScheme(), "zorvek");
    EXPECT_EQ(AppInfo::defaultCountryCodePrefix(), "+");
}

TEST(AppInfoTest, BuildSettingsAreFilled)
{
    for (const QString& value : {AppInfo::organizationName(), AppInfo::organizationDomain(), AppInfo::appStoreUrl(),
                                 AppInfo::googlePlayUrl(), AppInfo::downloadUrl(), AppInfo::privacyPolicyUrl(),
                                 AppInfo::supportEmail(), AppInfo::updatesUrl()})
        EXPECT_FALSE(value.isEmpty());
    // Anchored at both ends: four dot-separated numbers, a space, then some text in parentheses.
    // Three numbers or empty parentheses would not match.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+\\.\\d+\\.\\d+\\.\\d+ \\(.+\\)$"))
                    .match(AppInfo::versionString())
                    .hasMatch());
}

TEST(ResourceBundlesTest, DesignAndFontsAreCompiledIn)
{
    // The ":/" paths below are looked up in Qt's resource system, so registration comes first.
    registerResourceBundles();
    registerResourceBundles();  // a second registration changes nothing
    EXPECT_TRUE(QFile::exists(":/qml/imports/com/desktop/target/design.json"));
    for (const char* style : {"Regular", "Italic", "Medium", "MediumItalic", "Bold", "BoldItalic"}) {
        EXPECT_TRUE(QFile::exists(QStringLiteral(":/qml/imports/com/desktop/target/fonts/Lato-%1.ttf")
                                      .arg(QLatin1String(style))))
            << style;
    }
}
