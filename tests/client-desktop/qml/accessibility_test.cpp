#include "qmlgrab.h"

#include <gtest/gtest.h>

#include <private/qquickaccessibleattached_p.h>

namespace {

void collectTabStops(QQuickItem* item, std::vector<QQuickItem*>& out)
{
    if (!item->isVisible() || !item->isEnabled())
        return;
    if (item->activeFocusOnTab())
        out.push_back(item);
    const auto children = item->childItems();
    for (QQuickItem* child : children)
        collectTabStops(child, out);
}

QString describe(QQuickItem* item)
{
    return QString::fromLatin1(item->metaObject()->className()) + QLatin1Char(' ') + item->objectName();
}

// Every control that Tab reaches on the gallery's pages is named and has a
// role for assistive technology, and Tab walks through all of them.
TEST(QmlAccessibilityTest, EveryTabStopOfTheGalleryIsNamedAndReachable)
{
    qmlscene::prepareProcess();
    QQmlEngine engine;
    qmlscene::prepareEngine(&engine);
    for (int page : {0, 1}) {
        SCOPED_TRACE(page);
        QQmlComponent component(&engine, QUrl::fromLocalFile(QStringLiteral(ZORVEK_QML_TEST_DIR "/gallery/Gallery.qml")));
        std::unique_ptr<QObject> root(component.create());
        ASSERT_TRUE(root) << qPrintable(component.errorString());
        auto* window = qobject_cast<QQuickWindow*>(root.get());
        window->setProperty("page", page);
        window->resize(1000, 750);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        ASSERT_TRUE(qmlgrab::settle(window));

        std::vector<QQuickItem*> stops;
        collectTabStops(window->contentItem(), stops);
        ASSERT_GT(stops.size(), 10u);
        for (QQuickItem* item : stops) {
            auto* attached = qobject_cast<QQuickAccessibleAttached*>(
                qmlAttachedPropertiesObject<QQuickAccessibleAttached>(item, false));
            ASSERT_TRUE(attached) << qPrintable(describe(item));
            EXPECT_FALSE(attached->name().trimmed().isEmpty()) << qPrintable(describe(item));
            EXPECT_NE(attached->role(), QAccessible::NoRole) << qPrintable(describe(item));
        }

        // Tab from the first stop visits every stop before it comes back.
        stops.front()->forceActiveFocus(Qt::TabFocusReason);
        std::set<QQuickItem*> visited;
        for (size_t i = 0; i < stops.size() * 2 && visited.size() < stops.size(); ++i) {
            visited.insert(window->activeFocusItem());
            QTest::keyClick(window, Qt::Key_Tab);
        }
        for (QQuickItem* item : stops) {
            // Text fields take the focus themselves; a control's own focus
            // may sit on an inner item of it.
            const bool reached = std::any_of(visited.begin(), visited.end(), [item](QQuickItem* focused) {
                return focused == item || (focused && item->isAncestorOf(focused));
            });
            EXPECT_TRUE(reached) << qPrintable(describe(item));
        }
    }
}

}  // namespace
