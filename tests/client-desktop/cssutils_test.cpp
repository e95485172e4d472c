/*
 * Checks how CssUtils turns a CSS template into a finished style sheet: placeholders filled from
 * an object's properties, the font embedded as base64, white space removed. A fixture test writes
 * view.css into its own temporary directory, builds CssUtils over that path and the resource font
 * directory, hands over the values with setupProperties() and compares css(). The result stays
 * empty until both values and template are there; the first one built is kept. The last test uses
 * the default constructor instead and so runs on the template CssUtils finds by itself.
 */
#include "cssutils.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace {

// The design values as the QML style singleton has them.
class DesignValues : public QObject
{
public:
    // These become dynamic properties, since the class declares none, and are found by name at run
    // time. Colours come both as QColor and as ready strings; fontExtension is left out, for which
    // the tests expect ttf.
    DesignValues()
    {
        setProperty("font", QStringLiteral("Lato"));
        setProperty("smallRadius", 4);
        setProperty("largePadding", 16);
        setProperty("h1FontSize", 24);
        setProperty("viewMaxWidth", 720);
        // The only translucent colour: alpha 0x80 is 128/255, expected in the CSS as
        // rgba(128,128,128,0.502), while the opaque ones come out as #rrggbb.
        setProperty("scrollbarColor", QColor(0x80, 0x80, 0x80, 0x80));
        setProperty("scrollbarHoveredColor", QColor(0x40, 0x40, 0x40));
        setProperty("selectionTextColor", QColor(Qt::white));
        setProperty("selectionBackgroundColor", QColor(0x33, 0x66, 0x99));
        setProperty("viewVerticalPadding", 8);
        setProperty("viewHorizontalPadding", 12);
        setProperty("mainTextColor", QStringLiteral("#222222"));
        setProperty("mainBackgroundColor", QStringLiteral("#fafafa"));
    }
};

// Gives an empty array when the resource cannot be opened.
QByteArray latoRegular()
{
    QFile file(QStringLiteral(":/qml/imports/com/desktop/target/fonts/Lato-Regular.ttf"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class CssUtilsTest : public ::testing::Test
{
protected:
    // A fatal failure here keeps the test body from running without a directory.
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

    QString templatePath() const { return dir_.filePath(QStringLiteral("view.css")); }
    void writeTemplate(const QByteArray& css)
    {
        // WriteOnly truncates, so a second call replaces the template. The file is closed at the
        // end of the scope, which flushes it before CssUtils reads it.
        QFile file(templatePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(css);
    }

    QTemporaryDir dir_;
    DesignValues values_;
};

TEST_F(CssUtilsTest, NothingIsBuiltBeforeTheValuesAndAMissingTemplateIsTriedAgain)
{
    CssUtils utils(templatePath(), QStringLiteral(":/qml/imports/com/desktop/target/fonts"));
    QSignalSpy changed(&utils, &CssUtils::cssChanged);
    writeTemplate("a{color:${MAIN_TEXT_COLOR}}");
    EXPECT_EQ(utils.css(), QString());  // not set up yet

    // Now the other half is absent: the values are there but the template is not. Neither reading
    // may emit cssChanged.
    QFile::remove(templatePath());
    utils.setupProperties(&values_);
    EXPECT_EQ(utils.css(), QString());
    EXPECT_EQ(utils.property("css").toString(), QString());
    EXPECT_EQ(changed.count(), 0);

    writeTemplate("a { color: ${MAIN_TEXT_COLOR}; }");
    // The earlier failure was not kept: this call reads the file again, builds the text and emits
    // the signal once.
    EXPECT_EQ(utils.css(), QStringLiteral("a{color:#222222;}"));
    EXPECT_EQ(changed.count(), 1);
    // Built once, then kept.
    writeTemplate("b{}");
    EXPECT_EQ(utils.css(), QStringLiteral("a{color:#222222;}"));
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(CssUtilsTest, PlaceholdersAreFilledTheFontEmbeddedAndNoWhiteSpaceLeft)
{
    // The input mixes line feeds, a CRLF and a tab. P_FONT_SIZE has no matching property and
    // becomes empty text, giving "font-size:;", and FONT has to be filled without touching
    // FONT_SOURCE.
    writeTemplate("@font-face {\n  font-family: ${FONT};\n  src: ${FONT_SOURCE};\n}\r\n"
                  "p { font-size: ${P_FONT_SIZE}; letter-spacing: ${FONT}px }\n"
                  "body {\tpadding-top: ${VIEW_VERTICAL_PADDING}px; padding-left: ${VIEW_HORIZONTAL_PADDING}px;"
                  " max-width: ${VIEW_MAX_WIDTH}px; color: ${MAIN_TEXT_COLOR}; background: ${MAIN_BACKGROUND_COLOR} }\n"
                  "::selection { color: ${SELECTION_TEXT_COLOR}; background: ${SELECTION_BACKGROUND_COLOR} }\n"
                  "s { background: ${SCROLLBAR_COLOR} } s:hover { background: ${SCROLLBAR_HOVERED_COLOR} }\n"
                  "h1 { font-size: ${H1_FONT_SIZE}px; margin: ${LARGE_PADDING}px; border-radius: ${SMALL_RADIUS}px }\n");
    CssUtils utils(templatePath(), QStringLiteral(":/qml/imports/com/desktop/target/fonts"));
    utils.setupProperties(&values_);
    const QString css = utils.css();

    const QByteArray font = latoRegular();
    // Without this an empty font would match an empty data part, and the comparison would say
    // nothing about embedding.
    ASSERT_FALSE(font.isEmpty());
    const QString expected =
        QStringLiteral("@font-face{font-family:Lato;src:url(data:application/x-font-ttf;charset=utf-8;base64,") +
        QString::fromLatin1(font.toBase64()) +
        QStringLiteral(");}"
                       "p{font-size:;letter-spacing:Latopx}"
                       "body{padding-top:8px;padding-left:12px;max-width:720px;color:#222222;background:#fafafa}"
                       "::selection{color:#ffffff;background:#336699}"
                       "s{background:rgba(128,128,128,0.502)}s:hover{background:#404040}"
                       "h1{font-size:24px;margin:16px;border-radius:4px}");
    EXPECT_EQ(css, expected);
    EXPECT_FALSE(css.contains(QRegularExpression(QStringLiteral("\\s"))));
}

TEST_F(CssUtilsTest, OnlyTheFirstValuesCountAndAMissingFontLeavesItsDataEmpty)
{
    writeTemplate("a{font:${FONT}}b{src:${FONT_SOURCE}}");
    CssUtils utils(templatePath(), QStringLiteral(":/qml/imports/com/desktop/target/fonts"));
    utils.setupProperties(nullptr);  // no object: still not set up
    EXPECT_EQ(utils.css(), QString());

    DesignValues other;
    // No font file has this name, so the data URL ends right after "base64,", while the extension
    // still shows in its type as x-font-otf.
    other.setProperty("font", QStringLiteral("Nonexistent"));
    other.setProperty("fontExtension", QStringLiteral("otf"));
    utils.setupProperties(&other);
    // Ignored, because an object was already accepted; otherwise the result would name Lato.
    utils.setupProperties(&values_);
    EXPECT_EQ(utils.css(),
              QStringLiteral("a{font:Nonexistent}b{src:url(data:application/x-font-otf;charset=utf-8;base64,)}"));
}

TEST(CssUtilsTemplateTest, TheShippedTemplateIsFilledCompletely)
{
    DesignValues values;
    CssUtils utils;
    utils.setupProperties(&values);
    const QString css = utils.css();
    ASSERT_FALSE(css.isEmpty());
    EXPECT_FALSE(css.contains(QStringLiteral("${")));
    EXPECT_FALSE(css.contains(QRegularExpression(QStringLiteral("\\s"))));
    EXPECT_TRUE(css.contains(QStringLiteral("font-family:Lato;")));
    // 64 base64 characters stand for the font's first 48 bytes, enough to tell that its data was
    // embedded.
    EXPECT_TRUE(css.contains(QString::fromLatin1(latoRegular().toBase64().left(64))));
}

}  // namespace
