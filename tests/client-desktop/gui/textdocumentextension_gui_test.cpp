/*
 * Types into a real TextArea whose unhandled keys go to QmlTextDocumentExtension, and checks the
 * text and character formats that result. A key click reaches the scene's key handler first:
 * Ctrl+B toggles bold there, other keys are offered to the extension, and what it declines falls
 * through to the text area. The tests read the result from the extension's document and the cursor
 * from the area. They cover typographic replacements with undo, bold ending at a space, and the
 * life of a mention.
 */
#include "qmltextdocumentextension.h"

#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

#include <memory>

namespace {

// A composer as the chat view has it: keys it does not handle itself go to
// the extension, Ctrl+B toggles bold.
const char kComposerScene[] = R"(
import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Window 2.15
import Zorvek.EditorTest 1.0
Window {
    width: 360; height: 160; visible: true
    TextArea {
        id: area
        objectName: "composer"
        width: 340; height: 140
        focus: true
        readonly property int anchorPosition: selectionStart === cursorPosition ? selectionEnd : selectionStart
        Keys.onPressed: {
            if (event.key === Qt.Key_B && event.modifiers === Qt.ControlModifier) {
                editor.toggleBold(cursorPosition, anchorPosition)
                event.accepted = true
                return
            }
            if (editor.processEditorKeyEvent(event.key, event.modifiers, event.text, cursorPosition, anchorPosition))
                event.accepted = true
        }
        TextDocumentExtension { id: editor; objectName: "editor"; target: area }
    }
}
)";

class ComposerTypingTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Runs once before the first test, since the scene's import can be resolved only after the
        // type is registered.
        qmlRegisterType<QmlTextDocumentExtension>("Zorvek.EditorTest", 1, 0, "TextDocumentExtension");
    }

    void SetUp() override
    {
        QQmlComponent component(&engine_);
        component.setData(kComposerScene, QUrl());
        window_.reset(qobject_cast<QQuickWindow*>(component.create()));
        ASSERT_TRUE(window_) << component.errorString().toStdString();
        area_ = window_->findChild<QQuickItem*>(QStringLiteral("composer"));
        editor_ = window_->findChild<QmlTextDocumentExtension*>(QStringLiteral("editor"));
        // The document is checked too, because text() and formatAt() use it without testing for
        // null.
        ASSERT_TRUE(area_ && editor_ && editor_->document());
        window_->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get(), 10000));
        area_->forceActiveFocus();
        ASSERT_TRUE(QTest::qWaitFor([this] { return area_->hasActiveFocus(); }, 10000));
    }

    QString text() const { return editor_->document()->toPlainText(); }
    int cursorPosition() const { return area_->property("cursorPosition").toInt(); }
    // Clicks the keys one at a time, because the replacements depend on each key seeing the text
    // left by the one before.
    void type(const char* keys)
    {
        for (const char* c = keys; *c; ++c)
            QTest::keyClick(window_.get(), *c);
    }
    void key(Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) { QTest::keyClick(window_.get(), k, modifiers); }
    QTextCharFormat formatAt(int position) const
    {
        const QTextBlock block = editor_->document()->findBlock(position);
        // A fragment is a run of equally formatted text covering its start but not its end. With
        // "abc" in bold at the start, position 2 is in the bold run and position 3 in the next. A
        // position outside the runs, such as the end of the block, gives a default format.
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            if (it.fragment().position() <= position && position < it.fragment().position() + it.fragment().length())
                return it.fragment().charFormat();
        }
        return QTextCharFormat();
    }

    // Declared first so that it is destroyed after the window it created.
    QQmlEngine engine_;
    std::unique_ptr<QQuickWindow> window_;
    QQuickItem* area_ = nullptr;
    QmlTextDocumentExtension* editor_ = nullptr;
};

TEST_F(ComposerTypingTest, TypedPairsBecomeDashAndQuotesAndBackspaceOrUndoBringsThemBack)
{
    type("a--");
    EXPECT_EQ(text(), QStringLiteral("a\u2014"));
    EXPECT_EQ(cursorPosition(), 2);
    // Straight after a replacement, Backspace restores the two typed hyphens instead of deleting
    // the dash, so the cursor moves from 2 to 3.
    key(Qt::Key_Backspace);
    EXPECT_EQ(text(), QStringLiteral("a--"));
    EXPECT_EQ(cursorPosition(), 3);

    type(" <<x>>");
    EXPECT_EQ(text(), QStringLiteral("a-- \u00abx\u00bb"));

    // The text area's own undo takes the last replacement back first.
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(text(), QStringLiteral("a-- \u00abx>>"));
    // The replacement is an undo step of its own: the first undo restored both typed signs, and
    // this one removes the second of them.
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(text(), QStringLiteral("a-- \u00abx>"));
}

TEST_F(ComposerTypingTest, ASpaceAfterBoldTextIsPlain)
{
    type("ab");
    key(Qt::Key_A, Qt::ControlModifier);  // the text area selects all
    key(Qt::Key_B, Qt::ControlModifier);
    ASSERT_EQ(formatAt(0).fontWeight(), 75);
    ASSERT_EQ(formatAt(1).fontWeight(), 75);
    // Clears the selection and moves behind the bold text; typing with "ab" still selected would
    // replace it.
    key(Qt::Key_End);
    type("c d");
    EXPECT_EQ(text(), QStringLiteral("abc d"));
    // The letter c, typed directly after the bold text, takes on its weight. The space at 3 ends
    // it, so d at 4 is plain too.
    EXPECT_EQ(formatAt(2).fontWeight(), 75);
    EXPECT_NE(formatAt(3).fontWeight(), 75);
    EXPECT_NE(formatAt(4).fontWeight(), 75);
}

TEST_F(ComposerTypingTest, AMentionTypedIntoIsDissolvedAndCommaKeepsIt)
{
    type("Hi @An");
    EXPECT_EQ(editor_->getMentionTermAt(cursorPosition()), QStringLiteral("@An"));
    // Replaces the typed "@An" with "@Anna" and a space. That makes 3 + 5 + 1 = 9 characters, with
    // the cursor after the space.
    editor_->completeMention(cursorPosition(), Int64(5), QStringLiteral("Anna"));
    ASSERT_EQ(text(), QStringLiteral("Hi @Anna "));
    ASSERT_EQ(cursorPosition(), 9);

    // Back behind the mention: a comma keeps it, a letter then dissolves it.
    key(Qt::Key_Left);
    type(",");
    EXPECT_TRUE(formatAt(3).boolProperty(TextDocumentExtension::MentionProperty));
    // The comma now stands at 8 and must not become part of the mention's link.
    EXPECT_FALSE(formatAt(8).isAnchor());
    // Back to 8, directly behind the name, so the x extends the word itself. The text stays, but
    // the mention property and the link both go.
    key(Qt::Key_Left);
    type("x");
    EXPECT_EQ(text(), QStringLiteral("Hi @Annax, "));
    EXPECT_FALSE(formatAt(3).boolProperty(TextDocumentExtension::MentionProperty));
    EXPECT_FALSE(formatAt(3).isAnchor());
}

}  // namespace
