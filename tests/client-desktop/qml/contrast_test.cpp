/*
 * Measures the WCAG contrast between the style's foreground colours and what lies behind them,
 * once in the light theme and once in the dark. The fixture sets the theme and creates a small QML
 * probe, through which the tests turn role names into colours. Those colours go in pairs to
 * contrastRatio, whose own results are pinned by a separate test that needs no theme. The toast
 * and icon tests also create the components themselves and search their item trees for the texts
 * or the icon to measure. Translucent layers are blended with over() first, because the ratio
 * takes no account of alpha.
 */
#include "donutprogressbar.h"
#include "qmlscene.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QUrl>

#include <cmath>
#include <memory>

namespace {

// Relative luminance and contrast ratio as WCAG 2.1 defines them.
double channelLuminance(double c)
{
    // Turns a channel from 0 to 1 into linear light: a straight line for the darkest values, a
    // power curve above. For #767676 the channel is 118/255 = 0.463, which gives about 0.181.
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double luminance(const QColor& colour)
{
    // The weights add up to 1, so black gives 0 and white gives 1.
    return 0.2126 * channelLuminance(colour.redF()) + 0.7152 * channelLuminance(colour.greenF())
        + 0.0722 * channelLuminance(colour.blueF());
}

double contrastRatio(const QColor& a, const QColor& b)
{
    // The lighter colour always goes on top, so the order of the arguments does not matter and the
    // result runs from 1 to 21. White on black is 1.05 / 0.05 = 21; #767676 on white is 1.05 /
    // 0.231, about 4.54.
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TEST(ContrastFormula, GivesTheKnownRatios)
{
    EXPECT_NEAR(contrastRatio(Qt::black, Qt::white), 21.0, 1e-9);
    EXPECT_NEAR(contrastRatio(Qt::white, Qt::white), 1.0, 1e-9);
    // #767676 is the lightest grey that reaches 4.5:1 on white.
    EXPECT_NEAR(contrastRatio(QColor("#767676"), Qt::white), 4.54, 0.01);
}

// Every text colour of the style with the backgrounds it is drawn on.
struct TextRole
{
    // A property name of Style, or "key:" followed by a palette key. The backgrounds are named the
    // same way, so one table serves both themes.
    const char* text;
    std::vector<const char*> backgrounds;
    // The lowest ratio accepted on each of the backgrounds.
    double minimum;
};

const std::vector<const char*> kAllBackgrounds = {"windowBackground", "panelBackground", "surface", "hover",
                                                  "selection",        "tonal",           "bubbleOwn", "bubbleOther"};

const std::vector<TextRole> kTextRoles = {
    {"textPrimary", kAllBackgrounds, 4.5},
    {"textSecondary", kAllBackgrounds, 4.5},  // times, "edited", the sent tick's grey
    {"textTitle", kAllBackgrounds, 4.5},
    {"link", kAllBackgrounds, 4.5},           // "Retry", links in bubbles and notices, the read tick
    {"accentText", {"windowBackground", "panelBackground", "surface", "hover", "tonal", "selection"}, 4.5},
    {"accent", {"windowBackground", "panelBackground", "surface", "hover"}, 4.5},  // text buttons, section captions
    {"error", {"windowBackground", "panelBackground", "surface", "bubbleOwn", "bubbleOther", "selection"}, 4.5},
    {"successText", {"windowBackground", "panelBackground", "surface"}, 4.5},
    {"textOnAccent", {"accent", "accentPressed", "error", "errorPressed"}, 4.5},  // filled buttons, badges
    {"inverseText", {"inverseSurface"}, 4.5},                                     // tooltips, toasts
    // The grey of the stored icons (palette key 3), the sent tick among them.
    {"key:3", kAllBackgrounds, 3.0},
    // Disabled controls are exempt from the minimum; their text stays legible.
    {"textDisabled", {"windowBackground", "panelBackground", "surface"}, 3.0},
};

// Hands colours to C++ as strings. "key:18" asks ColorScheme for key "18"; another role is read as
// a property of Style. A name that Style lacks comes back as "undefined", which colour() reports
// as no valid colour.
const char kStyleProbe[] = R"(
import QtQuick 2.15
import com.desktop.controls 1.0
import com.desktop.target 1.0
QtObject {
    function colour(role) {
        return String(role.startsWith("key:") ? ColorScheme.color(role.substring(4)) : Style[role])
    }
    function avatarColours() { return Style.avatarColors.map(function (c) { return String(c) }) }
}
)";

class ContrastTest : public ::testing::TestWithParam<const char*>
{
protected:
    void SetUp() override
    {
        qmlscene::prepareProcess();
        qmlscene::prepareEngine(&engine);
        qmlscene::design()->setTheme(QString::fromLatin1(GetParam()));
        QQmlComponent component(&engine);
        component.setData(kStyleProbe, QUrl(QStringLiteral("qrc:/contrastprobe.qml")));
        probe.reset(component.create());
        ASSERT_TRUE(probe) << qPrintable(component.errorString());
    }
    // The theme is held outside the fixture and would carry over into the tests that run next.
    void TearDown() override { qmlscene::design()->setTheme(QStringLiteral("light")); }

    // Asks the probe for a role's colour in the current theme. The colour must be opaque, as
    // contrastRatio ignores alpha and would give a wrong figure for a translucent one. A failed
    // check marks the test as failed but still returns the colour, so the remaining pairs are
    // measured too.
    QColor colour(const char* role)
    {
        QVariant value;
        QMetaObject::invokeMethod(probe.get(), "colour", Q_RETURN_ARG(QVariant, value),
                                  Q_ARG(QVariant, QString::fromLatin1(role)));
        const QColor c(value.toString());
        EXPECT_TRUE(c.isValid() && c.alpha() == 255) << role << " is " << qPrintable(value.toString());
        return c;
    }

    QQmlEngine engine;
    // Declared after the engine, so that it is destroyed before the engine it was created in.
    std::unique_ptr<QObject> probe;
};

TEST_P(ContrastTest, EveryTextColourReachesItsMinimumOnEveryBackgroundItIsDrawnOn)
{
    // The checks are not fatal: one run lists every pair that falls short.
    for (const TextRole& role : kTextRoles) {
        const QColor text = colour(role.text);
        for (const char* background : role.backgrounds) {
            const QColor behind = colour(background);
            EXPECT_GE(contrastRatio(text, behind), role.minimum)
                << GetParam() << ": " << role.text << " " << qPrintable(text.name()) << " on " << background << " "
                << qPrintable(behind.name()) << " is " << contrastRatio(text, behind) << ":1";
        }
    }
}

TEST_P(ContrastTest, AvatarInitialsAreReadableOnEveryPlaceholderColour)
{
    QVariant value;
    QMetaObject::invokeMethod(probe.get(), "avatarColours", Q_RETURN_ARG(QVariant, value));
    const QStringList placeholders = value.toStringList();
    // An empty list would pass the loop below without checking anything, so the count is fixed
    // first.
    ASSERT_EQ(placeholders.size(), 8);
    const QColor initial = colour("textOnAvatar");
    for (const QString& placeholder : placeholders) {
        EXPECT_GE(contrastRatio(initial, QColor(placeholder)), 4.5)
            << GetParam() << ": the initial " << qPrintable(initial.name()) << " on " << qPrintable(placeholder);
    }
}

// The toast itself, plain and as an error, each with an action: its text and
// the action's on the toast's own colour.
TEST_P(ContrastTest, TheToastsTextAndActionAreReadableOnIt)
{
    for (const bool error : {false, true}) {
        QQmlComponent component(&engine);
        component.setData(R"(
import QtQuick 2.15
import com.desktop.common 1.0
Toast { width: 400; text: "No connection"; actionText: "Retry" }
)",
                          QUrl(QStringLiteral("qrc:/contrasttoast.qml")));
        std::unique_ptr<QObject> made(component.create());
        auto* toast = qobject_cast<QQuickItem*>(made.get());
        ASSERT_TRUE(toast) << qPrintable(component.errorString());
        // Set before any colour is read, since the toast's background is taken on the next line.
        toast->setProperty("error", error);
        const QColor behind = toast->property("color").value<QColor>();
        QList<QQuickItem*> items{toast};
        QStringList seen;
        // Walks the whole item tree breadth first. The list grows while it is walked, so it is
        // read by index; an iterator could be left dangling when the list reallocates.
        for (int i = 0; i < items.size(); ++i) {
            QQuickItem* item = items.at(i);
            items += item->childItems();
            if (!item->inherits("QQuickText"))
                continue;
            const QString text = item->property("text").toString();
            const QColor colour = item->property("color").value<QColor>();
            seen << text;
            EXPECT_GE(contrastRatio(colour, behind), 4.5)
                << GetParam() << (error ? " error" : " plain") << " toast: \"" << qPrintable(text) << "\" "
                << qPrintable(colour.name()) << " on " << qPrintable(behind.name()) << " is "
                << contrastRatio(colour, behind) << ":1";
        }
        // Proves that both texts were found and measured, and no other; without it a toast with no
        // text items would pass. Sorting makes the check independent of the order of the walk.
        seen.sort();
        EXPECT_EQ(seen, QStringList({QStringLiteral("No connection"), QStringLiteral("Retry")}));
    }
}

// The colour an icon is drawn in: the palette key its "icon:" URL gives the
// stored grey (slot 3), or that grey itself.
QString iconKey(const QQuickItem* icon)
{
    // A query of "1=5&3=18" gives "18"; one without an entry for slot 3 gives "3".
    const QUrl source = icon->property("source").toUrl();
    for (const QString& item : source.query().split(QLatin1Char('&')))
        if (item.startsWith(QLatin1String("3=")))
            return item.mid(2);
    return QStringLiteral("3");
}

// Blends a translucent colour over an opaque one, channel by channel, and returns an opaque
// result. Black at 0.45 over white leaves 0.55 in each channel, about #8c8c8c.
QColor over(const QColor& top, const QColor& behind)
{
    const double a = top.alphaF();
    return QColor::fromRgbF(top.redF() * a + behind.redF() * (1 - a), top.greenF() * a + behind.greenF() * (1 - a),
                            top.blueF() * a + behind.blueF() * (1 - a));
}

// Icons on the surfaces that look alike in both themes: a transfer's ring (a
// black wash over a picture or a bubble) and the call's round buttons on the
// call's dark background. An icon needs 3:1 on what it is drawn on.
TEST_P(ContrastTest, IconsOnTheSurfacesAlikeInBothThemesStandOut)
{
    struct Case
    {
        const char* name;
        const char* qml;
        const char* fillProperty;  // the item's own colour behind the icon, if any
        std::vector<QColor> behind;
    };
    const QColor black(QStringLiteral("#000000"));
    const QColor white(QStringLiteral("#ffffff"));
    const QColor wash = QColor::fromRgbF(0, 0, 0, 0.45);
    const std::vector<QColor> callBackground = {colour("key:18"), colour("key:19")};
    // The wash is blended in here, so the ring cases need no fillProperty. White and black are the
    // extremes a picture can put behind it.
    const std::vector<QColor> ringBehind = {over(wash, colour("bubbleOwn")), over(wash, colour("bubbleOther")),
                                            over(wash, white), over(wash, black)};
    // %1 takes the bare value of "running" for the ring, but whole property bindings for the
    // button.
    const char* ring = "import \"qrc:/qml/ChatList\"\nTransferRing { running: %1 }";
    const char* button = "import \"qrc:/qml/Call\"\nCallActionButton { iconName: \"call_20\"; %1 }";
    // The ring's progress arc is the one type of the program it needs.
    qmlRegisterType<DonutProgressBar>("com.desktop.project", 1, 0, "DonutProgressBar");
    const std::vector<Case> cases = {
        {"ring, stop", "true", nullptr, ringBehind},
        {"ring, download", "false", nullptr, ringBehind},
        {"call, neutral", "kind: \"neutral\"", "fill", callBackground},
        {"call, neutral on", "kind: \"neutral\"; on: true", "fill", callBackground},
        {"call, accept", "kind: \"success\"", "fill", callBackground},
        {"call, hang up", "kind: \"error\"", "fill", callBackground},
    };
    for (const Case& c : cases) {
        // The case's name picks the template, so a new ring case must have a name that starts with
        // "ring".
        const bool isRing = QByteArray(c.name).startsWith("ring");
        QQmlComponent component(&engine);
        component.setData(QString::fromLatin1(isRing ? ring : button).arg(QString::fromLatin1(c.qml)).toUtf8(),
                          QUrl(QStringLiteral("qrc:/contrasticon.qml")));
        std::unique_ptr<QObject> made(component.create());
        auto* item = qobject_cast<QQuickItem*>(made.get());
        ASSERT_TRUE(item) << c.name << ": " << qPrintable(component.errorString());
        QList<QQuickItem*> items{item};
        QQuickItem* icon = nullptr;
        // Breadth first again, but it stops at the first image that has a "tint" property, which
        // marks it as an icon and not a plain Image.
        for (int i = 0; i < items.size() && !icon; ++i) {
            items += items.at(i)->childItems();
            if (items.at(i)->property("tint").isValid() && items.at(i)->inherits("QQuickImage"))
                icon = items.at(i);
        }
        ASSERT_TRUE(icon) << c.name;
        const QString key = iconKey(icon);
        // The key is looked up through the probe, so the glyph's colour is the one of the theme
        // under test.
        const QColor glyph = colour(qPrintable(QStringLiteral("key:") + key));
        for (const QColor& below : c.behind) {
            // A button's fill may let the call's background through, so it is blended with it;
            // without a fill property the colour below is used as it stands.
            const QColor surface = c.fillProperty ? over(item->property(c.fillProperty).value<QColor>(), below) : below;
            EXPECT_GE(contrastRatio(glyph, surface), 3.0)
                << GetParam() << ", " << c.name << ": icon " << qPrintable(glyph.name()) << " (key " << qPrintable(key)
                << ") on " << qPrintable(surface.name()) << " is " << contrastRatio(glyph, surface) << ":1";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Themes, ContrastTest, ::testing::Values("light", "dark"));

}  // namespace
