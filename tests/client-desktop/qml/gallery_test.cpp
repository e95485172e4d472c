/*
 * Compares screenshots of the gallery's pages with stored reference images, for each page in two
 * themes and two window sizes. A run sets the theme, loads the page into a window, puts one
 * control under the pointer and another in focus, waits until the scene has settled and only then
 * grabs it. The case's name doubles as the name of its reference. One more test loads the
 * components page under a Russian locale, with the translator and the locale in place before any
 * component is created.
 */
#include "qmlgrab.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <QTranslator>

namespace {

struct GalleryCase
{
    int page;
    const char* pageName;
    const char* theme;
    QSize size;
};

QString caseName(const GalleryCase& c)
{
    // Page "controls" in the light theme at 1000 by 750 gives "gallery_controls_light_1000x750". A
    // change here breaks the link to the stored references.
    return QStringLiteral("gallery_%1_%2_%3x%4")
        .arg(QLatin1String(c.pageName), QLatin1String(c.theme))
        .arg(c.size.width())
        .arg(c.size.height());
}

void PrintTo(const GalleryCase& c, std::ostream* os)
{
    *os << qPrintable(caseName(c));
}

class GalleryTest : public ::testing::TestWithParam<GalleryCase>
{
protected:
    void SetUp() override
    {
        qmlscene::prepareProcess();
        qmlscene::prepareEngine(&engine);
    }
    void TearDown() override { qmlscene::design()->setTheme(QStringLiteral("light")); }

    // Returns the shown window, owned by the caller, or null when the root object is missing or is
    // no window.
    std::unique_ptr<QQuickWindow> load(int page, const QSize& size)
    {
        QQmlComponent component(&engine, QUrl::fromLocalFile(QStringLiteral(ZORVEK_QML_TEST_DIR "/gallery/Gallery.qml")));
        std::unique_ptr<QObject> object(component.create());
        EXPECT_TRUE(object) << qPrintable(component.errorString());
        auto* window = qobject_cast<QQuickWindow*>(object.get());
        if (!window)
            return nullptr;
        // Given up only once the cast has succeeded; until then a failed load is still deleted
        // here.
        object.release();
        window->setProperty("page", page);
        window->resize(size);
        window->setFramePosition(QPoint(0, 0));
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
        return std::unique_ptr<QQuickWindow>(window);
    }

    // The hovered and the focused state: the pointer goes on one control, the
    // keyboard focus (as by Tab) to another.
    static void hoverAndFocus(QQuickWindow* window)
    {
        // A name the page lacks is skipped; where both exist, the pointer ends on "delegateHover".
        for (const char* name : {"hoverTarget", "delegateHover"}) {
            if (auto* item = window->findChild<QQuickItem*>(QLatin1String(name))) {
                const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
                QTest::mouseMove(window, centre.toPoint());
            }
        }
        // The reason matters: a Qt Quick control turns its visualFocus on only for focus given by
        // key.
        if (auto* item = window->findChild<QQuickItem*>(QStringLiteral("focusTarget")))
            item->forceActiveFocus(Qt::TabFocusReason);
    }

    QQmlEngine engine;
};

TEST_P(GalleryTest, LooksAsTheReference)
{
    const GalleryCase c = GetParam();
    qmlscene::design()->setTheme(QLatin1String(c.theme));
    auto window = load(c.page, c.size);
    ASSERT_TRUE(window);
    hoverAndFocus(window.get());
    ASSERT_TRUE(qmlgrab::settle(window.get()));
    const QImage grab = window->grabWindow();
    ASSERT_EQ(grab.size(), c.size);
    EXPECT_TRUE(qmlgrab::matchesReference(grab, caseName(c)));
}

std::vector<GalleryCase> galleryCases()
{
    // Three pages, two themes and two sizes make 12 cases.
    std::vector<GalleryCase> cases;
    const std::pair<int, const char*> pages[] = {{0, "controls"}, {1, "components"}, {2, "dialog"}};
    for (const auto& page : pages) {
        for (const char* theme : {"light", "dark"}) {
            for (const QSize& size : {QSize(1000, 750), QSize(800, 500)})
                cases.push_back({page.first, page.second, theme, size});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Pages, GalleryTest, ::testing::ValuesIn(galleryCases()),
                         [](const ::testing::TestParamInfo<GalleryCase>& info) {
                             // Drops the 8 characters of "gallery_" and the "x", leaving for
                             // example "controls_light_1000_750".
                             return caseName(info.param).mid(8).replace(QLatin1Char('x'), QLatin1Char('_')).toStdString();
                         });

// The components under a Russian locale take their texts from the "_base"
// catalogue: the search field, the country names (sorted by the translated
// names) and the picker's hint.
TEST_F(GalleryTest, ShowsTheRussianCatalogueUnderARussianLocale)
{
    QTranslator base;
    ASSERT_TRUE(base.load(QLocale(QLocale::Russian, QLocale::Russia), QStringLiteral("_base"), QStringLiteral("_"),
                          QStringLiteral(":/i18n")));
    ASSERT_FALSE(base.isEmpty());
    QCoreApplication::installTranslator(&base);
    // Takes the default locale of this moment, so it has to be made before setDefault.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));

    // No theme is set here; the reference shows the light one, which TearDown puts back after each
    // test.
    auto window = load(1, QSize(1000, 750));
    ASSERT_TRUE(window);
    auto* search = window->findChild<QQuickItem*>(QStringLiteral("countrySearch"));
    ASSERT_TRUE(search);
    EXPECT_EQ(search->property("placeholderText").toString(), QStringLiteral("Страна или код"));
    ASSERT_TRUE(qmlgrab::settle(window.get()));
    EXPECT_TRUE(qmlgrab::matchesReference(window->grabWindow(), QStringLiteral("gallery_components_light_ru_RU")));

    // The window goes first, so that it is no longer alive when the translator and the locale are
    // put back.
    window.reset();
    QCoreApplication::removeTranslator(&base);
    QLocale::setDefault(previous);
}

}  // namespace
