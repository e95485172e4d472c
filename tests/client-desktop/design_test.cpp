/*
 * Checks the JSON design file and the Design class that loads it. The first test parses the file
 * directly, without a Design object, and compares its structure and values; the following ones
 * build a Design and check its start state, theme switching, signals and display names. The last
 * one unregisters the resource for the whole process, so it has to register it again for whatever
 * test builds a Design afterwards.
 */
#include "design.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>

namespace {

// 34 keys: 25 numbered ones, the shadow and 8 others. A palette must have exactly these.
const QStringList kColorKeys = {
    "1",  "2",  "3",  "4",  "5",  "6",  "7",  "8",  "9",  "10", "11", "12", "13", "14", "15", "16", "17",
    "18", "19", "20", "21", "22", "23", "24", "25", "shadow", "other-1", "other-2", "other-3", "other-4",
    "other-5", "other-6", "other-7", "other-8"};

const QStringList kStyles = {"normal", "medium", "bold"};
// The order matters: sizeValues is matched by index, from extra-large at 24 down to extra-small at
// 12.
const QStringList kSizes = {"extra-large", "large", "medium", "small", "extra-small"};

}  // namespace

TEST(DesignTest, DesignFileParsesWithBothPalettesComplete)
{
    QFile file(Design::designFilePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    const QJsonObject root = document.object();
    // QJsonObject::keys() is sorted, so the expected list is alphabetical whatever the order in
    // the file.
    EXPECT_EQ(root.keys(), QStringList({"color", "effects", "font", "grids", "size"}));

    const QRegularExpression colour(QStringLiteral("^#[0-9a-f]{6}$"));
    for (const QString& theme : Design::availableThemes()) {
        const QJsonObject palette = root["color"][theme].toObject();
        // The equal count together with the check of each key below rules out additional keys. A
        // missing palette reads as an empty object and fails here.
        EXPECT_EQ(palette.size(), kColorKeys.size()) << theme.toStdString();
        for (const QString& key : kColorKeys) {
            // A missing key reads as an empty string, which the pattern refuses; upper-case hex
            // digits are refused too.
            EXPECT_TRUE(colour.match(palette[key].toString()).hasMatch())
                << theme.toStdString() << " " << key.toStdString();
        }
        const QJsonObject effects = root["effects"][theme].toObject();
        EXPECT_TRUE(effects["shadow-1"].isString());
        EXPECT_TRUE(effects["shadow-2"].isString());
    }
    // Spot checks against the palettes.
    EXPECT_EQ(root["color"]["light"]["4"].toString(), "#ffffff");
    EXPECT_EQ(root["color"]["dark"]["4"].toString(), "#181d24");
    EXPECT_EQ(root["color"]["light"]["other-2"].toString(), "#f0dd51");
    EXPECT_EQ(root["color"]["dark"]["other-8"].toString(), "#99b0bb");
    EXPECT_EQ(root["color"]["dark"]["shadow"].toString(), "#000000");
    EXPECT_EQ(root["effects"]["light"]["shadow-2"].toString(), "0px 1px 10px rgba(157, 158, 168, 0.699999988079071)");
    EXPECT_EQ(root["effects"]["dark"]["shadow-1"].toString(), "0px 1px 4px rgba(0, 0, 0, 0.20000000298023224)");

    const QStringList sizeValues = {"24", "20", "16", "14", "12"};
    const QHash<QString, QString> families = {
        {"normal", "Lato, Lato-Regular"}, {"medium", "Lato, Lato-Medium"}, {"bold", "Lato, Lato-Bold"}};
    // A style added to kStyles needs an entry in both tables: a const QHash returns a default
    // value for an unknown key, and a missing JSON value converts to the same 0 or empty string.
    const QHash<QString, int> weights = {{"normal", 400}, {"medium", 500}, {"bold", 700}};
    for (const QString& style : kStyles) {
        for (int i = 0; i < kSizes.size(); ++i) {
            const QString& size = kSizes[i];
            EXPECT_EQ(root["size"]["font"][style][size].toString(), sizeValues[i]);
            EXPECT_EQ(root["font"]["family"][style][size].toString(), families[style]);
            EXPECT_EQ(root["font"]["weight"][style][size].toInt(), weights[style]);
            EXPECT_EQ(root["font"]["spacing"][style][size].toString(), "normal");
            EXPECT_EQ(root["font"]["lineheight"][style][size].toString(), "100%");
        }
    }
    EXPECT_TRUE(root["grids"].toObject().isEmpty());
    EXPECT_TRUE(root["size"]["grids"].toObject().isEmpty());
}

TEST(DesignTest, StartsLightWithDataLoaded)
{
    Design design;
    EXPECT_EQ(design.theme(), "light");
    EXPECT_EQ(design.themeName(), "Light");
    EXPECT_EQ(design.availableThemes(), QStringList({"light", "dark"}));
    EXPECT_EQ(Design::defaultTheme(), "light");
    // color() holds the palettes of both themes, so the dark one can be read while light is
    // active.
    EXPECT_EQ(design.color()["dark"]["1"].toString(), "#009fe3");
    EXPECT_EQ(design.fontSize()["bold"]["large"].toString(), "20");
}

TEST(DesignTest, SetThemeEmitsThreeSignalsInOrder)
{
    Design design;
    QStringList order;
    // The lambdas run directly inside setTheme(), so the list is complete, and in order of
    // emission, when the call returns.
    QObject::connect(&design, &Design::preloadTheme, [&](const QString& t) { order << "preload:" + t; });
    QObject::connect(&design, &Design::themeChanged, [&](const QString& t) { order << "theme:" + t; });
    QObject::connect(&design, &Design::themeNameChanged, [&](const QString& n) { order << "name:" + n; });

    // Setting the theme that is already active emits nothing.
    design.setTheme("light");
    EXPECT_TRUE(order.isEmpty());
    design.setTheme("dark");
    EXPECT_EQ(order, QStringList({"preload:dark", "theme:dark", "name:Dark"}));
    EXPECT_EQ(design.themeName(), "Dark");
}

TEST(DesignTest, DisplayNamesAreCaseSensitive)
{
    Design design;
    EXPECT_EQ(design.themeDisplayNameByName("light"), "Light");
    EXPECT_EQ(design.themeDisplayNameByName("dark"), "Dark");
    // Only the internal lower-case name is known; the display name "Light" is not accepted in its
    // place.
    EXPECT_EQ(design.themeDisplayNameByName("Light"), "Invalid");
}

TEST(DesignTest, UnknownThemeIsAcceptedAndNamedInvalid)
{
    Design design;
    QSignalSpy themeSpy(&design, &Design::themeChanged);
    design.setTheme("sepia");
    // The name is not checked against availableThemes(): the switch happens and is announced, and
    // only the display name shows that it is unknown.
    EXPECT_EQ(themeSpy.count(), 1);
    EXPECT_EQ(design.theme(), "sepia");
    EXPECT_EQ(design.themeName(), "Invalid");
}

// Generated by Qt's resource compiler for the resource named design. They are global functions, so
// they must be declared outside any namespace to link.
extern int qCleanupResources_design();
extern int qInitResources_design();

TEST(DesignTest, MissingResourceLeavesDataNullAndSwitchingStillWorks)
{
    qCleanupResources_design();
    ASSERT_FALSE(QFile::exists(Design::designFilePath()));
    Design design;
    // Registered again as soon as the constructor has run, before any check can end the test. The
    // data staying null below shows that Design does not load it later.
    qInitResources_design();
    EXPECT_TRUE(design.design().isNull());
    EXPECT_TRUE(design.color().isUndefined());
    // Empty rather than "Invalid": without data no theme name was set at the start. The switch
    // below still finds "Dark", so display names do not depend on the file.
    EXPECT_TRUE(design.themeName().isEmpty());
    design.setTheme("dark");
    EXPECT_EQ(design.themeName(), "Dark");
}
