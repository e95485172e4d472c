/*
 * Checks how TextAreaLimiter filters typing in a real QML TextArea, using key clicks sent to a
 * shown window. The limiter watches the keys of its target and swallows character keys once the
 * text has reached maxLength; it never shortens text, so pasted text or text set from code may be
 * longer. The tests also cover what setTarget accepts and that the filter moves when the target
 * changes. Key clicks reach the area only while it has active focus, so the fixture waits for that
 * first.
 */
#include "textarealimiter.h"

#include "support/logcapture.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

// The object names are what the fixture searches for. The Rectangle is there as an item of the
// wrong type for setTarget.
const char kLimiterScene[] = R"(
import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Window 2.15
Window {
    width: 320; height: 160; visible: true
    TextArea { objectName: "area"; width: 300; height: 100; focus: true }
    Rectangle { objectName: "box"; y: 110; width: 20; height: 20 }
}
)";

class TextAreaLimiterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QQmlComponent component(&engine_);
        component.setData(kLimiterScene, QUrl());
        // create() passes ownership to the caller. A scene that fails to load gives null here, and
        // the assertion then prints the QML errors.
        window_.reset(qobject_cast<QQuickWindow*>(component.create()));
        ASSERT_TRUE(window_) << component.errorString().toStdString();
        area_ = window_->findChild<QQuickItem*>(QStringLiteral("area"));
        box_ = window_->findChild<QQuickItem*>(QStringLiteral("box"));
        ASSERT_TRUE(area_ && box_);
        window_->requestActivate();
        // The order matters: the window is requested active and exposed before the area takes
        // focus, or the clicks could go nowhere.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get(), 10000));
        area_->forceActiveFocus();
        ASSERT_TRUE(QTest::qWaitFor([this] { return area_->hasActiveFocus(); }, 10000));
    }

    // The area is held as a plain QQuickItem, so its text and cursor are reached by property name.
    QString text() const { return area_->property("text").toString(); }
    void setText(const QString& text)
    {
        area_->setProperty("text", text);
        // Puts the cursor at the end, so that the next typed key appends.
        area_->setProperty("cursorPosition", text.size());
    }
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(window_.get(), key, modifiers);
    }

    // Declared before window_ so that the engine outlives the objects it created.
    QQmlEngine engine_;
    std::unique_ptr<QQuickWindow> window_;
    QQuickItem* area_ = nullptr;
    QQuickItem* box_ = nullptr;
};

}  // namespace

TEST_F(TextAreaLimiterTest, TypingStopsAtTheLimitWhileOtherKeysPass)
{
    // Made as a child of the text area, which becomes its target.
    auto* limiter = new TextAreaLimiter(area_);
    EXPECT_EQ(limiter->target(), area_);
    QSignalSpy maxLengthChanged(limiter, &TextAreaLimiter::maxLengthChanged);
    limiter->setMaxLength(10);
    // Repeating the same value must not signal again.
    limiter->setMaxLength(10);
    ASSERT_EQ(maxLengthChanged.count(), 1);
    EXPECT_EQ(maxLengthChanged.at(0).at(0).toInt(), 10);

    setText(QStringLiteral("abcdefghij"));
    key(Qt::Key_X);
    key(Qt::Key_Space);
    EXPECT_EQ(text(), "abcdefghij");

    key(Qt::Key_Left);
    EXPECT_EQ(area_->property("cursorPosition").toInt(), 9);
    key(Qt::Key_Right, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(area_->property("selectedText").toString(), "j");
    key(Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(area_->property("selectedText").toString(), "abcdefghij");
    // Emptied first, so that the text found afterwards can only come from this copy.
    QGuiApplication::clipboard()->clear();
    key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_TRUE(QTest::qWaitFor([] { return QGuiApplication::clipboard()->text() == "abcdefghij"; }, 5000));
    // Drops the selection; otherwise Backspace would delete all ten characters instead of the last
    // one.
    key(Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(area_->property("selectedText").toString(), "");
    EXPECT_EQ(text(), "abcdefghij");

    key(Qt::Key_Backspace);
    EXPECT_EQ(text(), "abcdefghi");
    // Nine characters leave room for one: K makes ten, and L is then swallowed.
    key(Qt::Key_K);
    EXPECT_EQ(text(), "abcdefghik");
    key(Qt::Key_L);
    EXPECT_EQ(text(), "abcdefghik");

    // Below the limit a paste goes in whole and is not cut afterwards.
    key(Qt::Key_Backspace);
    const QString pasted = QStringLiteral("a pasted text far longer than ten");
    QGuiApplication::clipboard()->setText(pasted);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QGuiApplication::clipboard()->text() == pasted; }, 5000));
    // The check looks at the length before the key, so nine characters let a 33 character paste
    // through, giving 42. M is then refused.
    key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(text(), QStringLiteral("abcdefghi") + pasted);
    key(Qt::Key_M);
    EXPECT_EQ(text(), QStringLiteral("abcdefghi") + pasted);

    // Text set from code is not cut either.
    setText(QStringLiteral("twenty characters!!!"));
    EXPECT_EQ(text(), "twenty characters!!!");

    // With no limit every character key is swallowed.
    limiter->setMaxLength(0);
    setText(QString());
    key(Qt::Key_Z);
    EXPECT_EQ(text(), "");
}

TEST_F(TextAreaLimiterTest, OnlyATextAreaIsTaken)
{
    TextAreaLimiter limiter;
    QSignalSpy targetChanged(&limiter, &TextAreaLimiter::targetChanged);
    limiter.setTarget(area_);
    limiter.setTarget(area_);
    // A null target is ignored: there is no signal, and the area stays the target.
    limiter.setTarget(nullptr);
    EXPECT_EQ(targetChanged.count(), 1);

    LogCapture warnings("app.textarealimiter", QtWarningMsg);
    limiter.setTarget(box_);
    EXPECT_EQ(limiter.target(), area_);
    EXPECT_EQ(targetChanged.count(), 1);
    EXPECT_EQ(warnings.lines(),
              QStringList{"TextAreaLimiter target should be a QQuickTextArea, but target class is: QQuickRectangle"});

    // The filter stays on the text area: at the limit of 0 typing does nothing.
    key(Qt::Key_Q);
    EXPECT_EQ(text(), "");
}

TEST_F(TextAreaLimiterTest, ANewTargetTakesTheFilterAlong)
{
    // Declared before the limiter, so the limiter is destroyed while its target still exists.
    QQmlComponent second(&engine_);
    second.setData("import QtQuick.Controls 2.15\nTextArea {}", QUrl());
    std::unique_ptr<QQuickItem> other(qobject_cast<QQuickItem*>(second.create()));
    ASSERT_TRUE(other) << second.errorString().toStdString();

    TextAreaLimiter limiter;
    limiter.setMaxLength(3);
    limiter.setTarget(area_);
    limiter.setTarget(other.get());
    EXPECT_EQ(limiter.target(), other.get());
    setText(QStringLiteral("abc"));
    // The old area already holds three characters, the limit, so D gets in only if the filter has
    // been removed from it.
    key(Qt::Key_D);
    EXPECT_EQ(text(), "abcd");
}
