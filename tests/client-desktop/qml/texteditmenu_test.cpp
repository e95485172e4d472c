/*
 * Opens the style's text edit menu with real right clicks on three kinds of field and checks which
 * entries are enabled, then runs Cut and Paste on the plain one. The fixture shows one window per
 * test; openMenuOn() clicks and waits for the menu, and enabled() and trigger() find entries
 * inside it by objectName. The cases share that window and the system clipboard, so each sets its
 * own selection and closes its menu before the next.
 */
#include "qmlgrab.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>

namespace {

// A plain field, a password field and a read-only one, each of the style.
const char kEditScene[] = R"(
import QtQuick 2.15
import QtQuick.Window 2.15
import QtQuick.Controls 2.15
import com.desktop.controls 1.0
Window {
    width: 480; height: 360
    visible: true
    TextField { objectName: "plain"; x: 10; y: 10; width: 300; text: "plain words" }
    PasswordField { objectName: "secret"; x: 10; y: 70; width: 300; text: "hidden" }
    TextArea { objectName: "readOnly"; x: 10; y: 130; width: 300; text: "fixed"; readOnly: true }
}
)";

// A fatal failure in SetUp() makes Google Test skip the test body, so the tests can use the window
// without checking it for null.
class TextEditMenuTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        qmlscene::prepareProcess();
        qmlscene::prepareEngine(&engine);
        QQmlComponent component(&engine);
        component.setData(kEditScene, QUrl(QStringLiteral("qrc:/texteditmenu.qml")));
        root.reset(component.create());
        ASSERT_TRUE(root) << qPrintable(component.errorString());
        window = qobject_cast<QQuickWindow*>(root.get());
        ASSERT_TRUE(window);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    }

    QQuickItem* item(const char* name) { return window->findChild<QQuickItem*>(QLatin1String(name)); }

    // The right button in the field's middle; the menu that opens there.
    QObject* openMenuOn(const char* field)
    {
        QQuickItem* target = item(field);
        if (!target)
            return nullptr;
        // Mouse events take window coordinates, which are the scene's: the plain field, at x 10
        // and 300 wide, is clicked at x 160.
        const QPoint middle = target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint();
        QTest::mouseClick(window, Qt::RightButton, Qt::NoModifier, middle);
        QObject* menu = nullptr;
        // The menu opens over several turns of the event loop. Only menus below the clicked field
        // are looked at, and only one that reports itself opened counts; after five seconds the
        // result is null.
        const bool opened = QTest::qWaitFor([&] {
            for (QObject* candidate : target->findChildren<QObject*>(QStringLiteral("textEditMenu"))) {
                if (candidate->property("opened").toBool())
                    menu = candidate;
            }
            return menu != nullptr;
        }, 5000);
        return opened ? menu : nullptr;
    }

    // A null menu or an unknown entry also gives false, so a test has to make sure of the menu
    // first, or a wrong name would pass for a disabled entry.
    bool enabled(QObject* menu, const char* entry)
    {
        QObject* found = menu ? menu->findChild<QObject*>(QLatin1String(entry)) : nullptr;
        return found && found->property("enabled").toBool();
    }

    // The assertion leaves only this function, so callers wrap the call in ASSERT_NO_FATAL_FAILURE
    // to stop as well. A null menu ends up there too.
    void trigger(QObject* menu, const char* entry)
    {
        QObject* found = menu ? menu->findChild<QObject*>(QLatin1String(entry)) : nullptr;
        ASSERT_TRUE(found) << entry;
        QMetaObject::invokeMethod(found, "triggered");
        QMetaObject::invokeMethod(menu, "close");
    }

    // Declared before the root so that it is destroyed after it; QML objects must not outlive
    // their engine.
    QQmlEngine engine;
    std::unique_ptr<QObject> root;
    // Points into the root object, which owns it.
    QQuickWindow* window = nullptr;
};

TEST_F(TextEditMenuTest, EachEntryIsOfferedOnlyWhereItCanActAndActsOnTheField)
{
    // Paste is expected to be enabled for the writable fields, which needs some text on the
    // clipboard.
    QGuiApplication::clipboard()->setText(QStringLiteral(" pasted"));
    struct Case
    {
        const char* field;
        bool selectAll;  // the whole text selected before the menu opens
        bool cut, copy, paste, all;
    };
    // With everything selected, Select All has nothing left to do and is expected to be off, while
    // Cut and Copy come on; the read-only field keeps Copy alone.
    const Case cases[] = {
        {"plain", false, false, false, true, true},
        {"plain", true, true, true, true, false},
        // A password is never put on the clipboard.
        {"secret", true, false, false, true, false},
        {"readOnly", true, false, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + (c.selectAll ? " selected" : ""));
        QQuickItem* field = item(c.field);
        ASSERT_TRUE(field);
        if (c.selectAll)
            QMetaObject::invokeMethod(field, "selectAll");
        else
            QMetaObject::invokeMethod(field, "deselect");
        QObject* menu = openMenuOn(c.field);
        ASSERT_TRUE(menu);
        EXPECT_EQ(enabled(menu, "textEditCut"), c.cut);
        EXPECT_EQ(enabled(menu, "textEditCopy"), c.copy);
        EXPECT_EQ(enabled(menu, "textEditPaste"), c.paste);
        EXPECT_EQ(enabled(menu, "textEditSelectAll"), c.all);
        // The selection stays while the menu is open.
        EXPECT_EQ(field->property("selectedText").toString().isEmpty(), !c.selectAll);
        QMetaObject::invokeMethod(menu, "close");
        // Waits so that the next right click meets the field and not a menu that is still open.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !menu->property("opened").toBool(); }, 5000));
        // The typing goes back to the field.
        EXPECT_TRUE(field->hasActiveFocus());
    }

    // Cut takes the selection to the clipboard, Paste puts it back at the end.
    QQuickItem* plain = item("plain");
    QMetaObject::invokeMethod(plain, "selectAll");
    ASSERT_NO_FATAL_FAILURE(trigger(openMenuOn("plain"), "textEditCut"));
    EXPECT_EQ(plain->property("text").toString(), QString());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("plain words"));
    // Cut left the field empty and replaced " pasted" on the clipboard, so pasting gives exactly
    // the old text; had Cut missed the clipboard, " pasted" would appear here.
    ASSERT_NO_FATAL_FAILURE(trigger(openMenuOn("plain"), "textEditPaste"));
    EXPECT_EQ(plain->property("text").toString(), QStringLiteral("plain words"));
}

}  // namespace
