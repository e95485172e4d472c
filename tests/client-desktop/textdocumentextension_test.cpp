/*
 * Checks how TextDocumentExtension edits and formats the QTextDocument of a real QML TextEdit,
 * from typed keys and mentions to links and text entities. The fixture binds an extension to such
 * an item; type(), backspace() and setText() send changes through the extension, while text(),
 * formatAt() and entities() read back what the document then holds. Positions are offsets into the
 * plain text, and a range ends one past its last character. Cases listed in tables set the text
 * anew, so none builds on the one before. The tests without the fixture cover an extension with no
 * document, text given before its component is complete, and the change signals.
 */
#include "qmltextdocumentextension.h"
#include "textdocumentextension.h"

#include "messenger/text/textentity.h"
#include "support/logcapture.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <memory>

using CoreApi::TextEntity;

namespace {

// What two typed hyphens turn into.
const QString kEmDash = QString(QChar(0x2014));
// Two colours that differ from each other, so that a look at the foreground tells a link from a
// highlight.
const QColor kLinkColor(0x12, 0x34, 0x56);
const QColor kHighlightColor(0xaa, 0x11, 0x22);

// Builds a TextEdit from inline QML. The caller owns the item and must keep the engine alive
// longer than it. If the creation fails, the QML error is reported and the result is null; the
// EXPECT does not stop the caller, so each caller asserts on the result itself.
std::unique_ptr<QQuickItem> makeTextEdit(QQmlEngine& engine)
{
    QQmlComponent component(&engine);
    component.setData("import QtQuick 2.15\nTextEdit { width: 300 }", QUrl());
    std::unique_ptr<QQuickItem> item(qobject_cast<QQuickItem*>(component.create()));
    EXPECT_TRUE(item) << component.errorString().toStdString();
    return item;
}

// A QML text edit with the extension bound to its document, as the composer
// (links not enabled) or a message bubble (links enabled) has it.
class TextDocumentExtensionTest : public ::testing::Test
{
protected:
    // Links are left as they are by default, which is not enabled. A test that wants the behaviour
    // of a message bubble has to call setLinksEnabled(true) itself.
    void SetUp() override
    {
        item_ = makeTextEdit(engine_);
        ASSERT_TRUE(item_);
        extension_.setLinkColor(kLinkColor);
        extension_.setHighlightColor(kHighlightColor);
        extension_.setTarget(item_.get());
        ASSERT_TRUE(extension_.document());
    }

    // Asked of the extension on each call and not kept, so the checks look at the same document
    // that the extension works on.
    QTextDocument* document() const { return extension_.document(); }
    QString text() const { return document()->toPlainText(); }

    // The format of the character at position.
    QTextCharFormat formatAt(int position) const
    {
        // Walks the fragments of the block around position until one covers it. A line break lies
        // between blocks and belongs to no fragment, and neither does the end of the text, so such
        // a position fails the test and gets an empty format. In "Hi @Anna" with a mention from 3
        // to 8, positions 3 to 7 are answered by the mention's fragment.
        const QTextBlock block = document()->findBlock(position);
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            if (f.position() <= position && position < f.position() + f.length())
                return f.charFormat();
        }
        ADD_FAILURE() << "no character at " << position;
        return QTextCharFormat();
    }
    bool isMentionAt(int position) const
    {
        // boolProperty() answers false where the property is not set, so plain text needs no case
        // of its own.
        return formatAt(position).boolProperty(TextDocumentExtension::MentionProperty);
    }
    // 75 is QFont::Bold on the weight scale of Qt 5.
    bool isBoldAt(int position) const { return formatAt(position).fontWeight() == 75; }
    // Plain means free of links, mentions and colours. Bold and italic are not looked at, so bold
    // text can pass as plain.
    bool isPlainAt(int position) const
    {
        const QTextCharFormat f = formatAt(position);
        return !f.isAnchor() && !f.hasProperty(TextDocumentExtension::MentionProperty) &&
               !f.hasProperty(TextDocumentExtension::LinkUrlProperty) && !f.hasProperty(QTextFormat::ForegroundBrush);
    }

    // Types text at the end, one character at a time, as the composer does.
    void type(const QString& typed)
    {
        // The end is worked out again for each character, because a replaced pair makes the text
        // shorter. characterCount() includes the last block's separator: for "ab" it is 3 and the
        // end is 2. Cursor and anchor are the same, so nothing is selected.
        for (const QChar c : typed) {
            const int end = document()->characterCount() - 1;
            ASSERT_TRUE(extension_.processEditorKeyEvent(0, Qt::NoModifier, QString(c), end, end));
        }
    }
    // Sends Backspace with no selection. The character concerned is the one before position, so
    // backspace(3) acts on the character at 2.
    bool backspace(int position)
    {
        return extension_.processEditorKeyEvent(Qt::Key_Backspace, Qt::NoModifier, QString(), position, position);
    }
    // The entities go through their JSON form and not straight into the document, so each use also
    // exercises the extension's reading of that data.
    void setText(const QString& text, const QList<TextEntity>& entities = {})
    {
        ASSERT_TRUE(extension_.setTextWithEntities(text, TextEntity::listToJson(entities)));
    }
    QList<TextEntity> entities() const { return TextEntity::listFromJson(extension_.getTextEntitiesData()); }

    // The order of these members counts. They are destroyed from the last to the first: the
    // extension before the item it is bound to, and the item before the engine that made it.
    QQmlEngine engine_;
    std::unique_ptr<QQuickItem> item_;
    TextDocumentExtension extension_;
};

TEST_F(TextDocumentExtensionTest, TypedPairsAreReplacedAndBackspaceOrUndoBringsThemBack)
{
    // The pair is replaced when its second character is typed. The last case shows that the two
    // hyphens must stand side by side: "a-b-" stays as it is.
    const struct
    {
        QString typed;
        QString shown;
    } cases[] = {
        {QStringLiteral("a--"), QStringLiteral("a") + kEmDash},
        {QStringLiteral("<<"), QString(QChar(0x00AB))},
        {QStringLiteral("x>>"), QStringLiteral("x") + QChar(0x00BB)},
        {QStringLiteral("a-b-"), QStringLiteral("a-b-")},
    };
    for (const auto& c : cases) {
        setText(QString());
        type(c.typed);
        EXPECT_EQ(text(), c.shown) << c.typed.toStdString();
    }

    // Backspace right after the dash restores the two characters, plain.
    setText(QString());
    type(QStringLiteral("--"));
    ASSERT_EQ(text(), kEmDash);
    // The dash is at 0, so position 1 is right behind it. Backspace gives back what was typed
    // instead of deleting the dash.
    EXPECT_TRUE(backspace(1));
    EXPECT_EQ(text(), QStringLiteral("--"));
    // The property marks a character that stands for replaced text. The hyphens that came back are
    // ordinary text again and must not carry it.
    EXPECT_FALSE(formatAt(0).hasProperty(TextDocumentExtension::ReplacedTextProperty));
    EXPECT_FALSE(formatAt(1).hasProperty(TextDocumentExtension::ReplacedTextProperty));

    // Still after typing on and coming back behind the dash.
    setText(QString());
    type(QStringLiteral("a--b"));
    ASSERT_EQ(text(), QStringLiteral("a") + kEmDash + QStringLiteral("b"));
    // The text is "a", the dash and "b", so position 2 is behind the dash although the cursor was
    // last behind the "b".
    EXPECT_TRUE(backspace(2));
    EXPECT_EQ(text(), QStringLiteral("a--b"));

    // A plain character is just deleted.
    EXPECT_TRUE(backspace(4));
    EXPECT_EQ(text(), QStringLiteral("a--"));

    // One undo takes the replacement back, the next the typed "-".
    setText(QString());
    type(QStringLiteral("x--"));
    ASSERT_EQ(text(), QStringLiteral("x") + kEmDash);
    // Typing the second hyphen and replacing the pair are two separate steps in the undo history.
    // Were they one, the first undo would already lead to "x-".
    document()->undo();
    EXPECT_EQ(text(), QStringLiteral("x--"));
    document()->undo();
    EXPECT_EQ(text(), QStringLiteral("x-"));
}

TEST_F(TextDocumentExtensionTest, BackspaceAtABlockStartJoinsTheLinesEvenAfterADash)
{
    setText(QString());
    type(QStringLiteral("a"));
    // The line break is given as user input, which starts a new block. The two hyphens typed after
    // it become a dash at position 2, the first place of the second block.
    ASSERT_TRUE(extension_.insertUserInput(QStringLiteral("\n"), 1, 1));
    type(QStringLiteral("--"));
    ASSERT_EQ(text(), QStringLiteral("a\n") + kEmDash);
    // Position 2 is before the dash, so the character to delete is the line break at 1. The dash
    // moves up a line and must not be turned back into hyphens.
    EXPECT_TRUE(backspace(2));
    EXPECT_EQ(text(), QStringLiteral("a") + kEmDash);
}

TEST_F(TextDocumentExtensionTest, ASpaceEndsBoldAndItalic)
{
    setText(QStringLiteral("ab"));
    // The two positions may come in either order: 2 and 0 here, 0 and 2 for the italic below. Both
    // select the whole of "ab".
    extension_.toggleBold(2, 0);
    ASSERT_TRUE(isBoldAt(0) && isBoldAt(1));
    // The typed "c" lands at 2 next to bold text and takes over its weight. The space at 3 ends
    // that, so the "d" at 4 is normal although no one toggled anything.
    type(QStringLiteral("c d"));
    EXPECT_TRUE(isBoldAt(2));  // typing on keeps bold
    EXPECT_FALSE(isBoldAt(3));
    EXPECT_FALSE(isBoldAt(4));

    setText(QStringLiteral("ab"));
    extension_.toggleItalic(0, 2);
    ASSERT_TRUE(formatAt(1).fontItalic());
    // Here the space is the first thing typed: already at 2 it is not italic, and neither is the
    // "x" after it.
    type(QStringLiteral(" x"));
    EXPECT_FALSE(formatAt(2).fontItalic());
    EXPECT_FALSE(formatAt(3).fontItalic());
}

TEST_F(TextDocumentExtensionTest, EditorKeysEditAsTheirStandardKeysSay)
{
    const int ctrl = Qt::ControlModifier;
    const struct
    {
        const char* name;
        int key;
        int modifiers;
        // The text that comes with the key event. It can be a control character, as \x01 with
        // Ctrl+A or \x1b with Escape, and those must not get into the document.
        QString keyText;
        // Where cursor and anchor differ, the text between them is selected, whichever comes
        // first: the table has both 3 with 1 and 1 with 3.
        int cursor;
        int anchor;
        QString before;
        QString after;
        // True when the extension took the key, even if nothing changed, as with Backspace at the
        // start of the text. False leaves the key to others, and the text must then be as before.
        bool answer;
    } cases[] = {
        {"letter", Qt::Key_X, 0, QStringLiteral("x"), 1, 1, QStringLiteral("ab"), QStringLiteral("axb"), true},
        {"letter over a selection", Qt::Key_X, 0, QStringLiteral("x"), 3, 1, QStringLiteral("abcd"),
         QStringLiteral("axd"), true},
        {"shift+return", Qt::Key_Return, Qt::ShiftModifier, QStringLiteral("\r"), 1, 1, QStringLiteral("ab"),
         QStringLiteral("a\nb"), true},
        {"backspace", Qt::Key_Backspace, 0, QString(), 2, 2, QStringLiteral("abc"), QStringLiteral("ac"), true},
        {"backspace over a selection", Qt::Key_Backspace, 0, QString(), 1, 3, QStringLiteral("abcd"),
         QStringLiteral("ad"), true},
        {"backspace at the start", Qt::Key_Backspace, 0, QString(), 0, 0, QStringLiteral("ab"), QStringLiteral("ab"),
         true},
        {"delete", Qt::Key_Delete, 0, QString(), 0, 0, QStringLiteral("abc"), QStringLiteral("bc"), true},
        {"keypad delete", Qt::Key_Delete, Qt::KeypadModifier, QString(), 1, 1, QStringLiteral("abc"),
         QStringLiteral("ac"), true},
        {"delete with group switch", Qt::Key_Delete, Qt::GroupSwitchModifier, QString(), 1, 1, QStringLiteral("abc"),
         QStringLiteral("ac"), true},
        {"ctrl+delete", Qt::Key_Delete, ctrl, QString(), 0, 0, QStringLiteral("one two"), QStringLiteral("two"), true},
        {"ctrl+backspace", Qt::Key_Backspace, ctrl, QString(), 7, 7, QStringLiteral("one two"),
         QStringLiteral("one "), true},
        {"ctrl+a is no input", Qt::Key_A, ctrl, QStringLiteral("\x01"), 1, 1, QStringLiteral("ab"),
         QStringLiteral("ab"), false},
        {"ctrl+shift+letter is no input", Qt::Key_X, ctrl | Qt::ShiftModifier, QStringLiteral("X"), 1, 1,
         QStringLiteral("ab"), QStringLiteral("ab"), false},
        {"ctrl with a format character types it", Qt::Key_unknown, ctrl, QString(QChar(0x200D)), 1, 1,
         QStringLiteral("ab"), QStringLiteral("a") + QChar(0x200D) + QStringLiteral("b"), true},
        {"private use", Qt::Key_unknown, 0, QString(QChar(0xE000)), 0, 0, QStringLiteral("ab"),
         QString(QChar(0xE000)) + QStringLiteral("ab"), true},
        {"escape", Qt::Key_Escape, 0, QStringLiteral("\x1b"), 1, 1, QStringLiteral("ab"), QStringLiteral("ab"), false},
        {"arrow", Qt::Key_Left, 0, QString(), 1, 1, QStringLiteral("ab"), QStringLiteral("ab"), false},
    };
    // The word keys show where a word ends. Ctrl+Delete at 0 in "one two" takes the space after
    // the word as well and leaves "two", while Ctrl+Backspace at 7 takes just the word and leaves
    // "one ".
    for (const auto& c : cases) {
        setText(c.before);
        EXPECT_EQ(extension_.processEditorKeyEvent(c.key, c.modifiers, c.keyText, c.cursor, c.anchor), c.answer)
            << c.name;
        EXPECT_EQ(text(), c.after) << c.name;
    }

    // Delete to the end of the line, where the platform binds it.
    const QList<QKeySequence> bindings = QKeySequence::keyBindings(QKeySequence::DeleteEndOfLine);
    if (!bindings.isEmpty()) {
        // The first key of the binding is one int that holds both the key and its modifiers. The
        // mask separates them into the two arguments that processEditorKeyEvent expects.
        const int combined = bindings.first()[0];
        setText(QStringLiteral("one two\nthree"));
        // With the cursor at 4 and the anchor at 2, the deletion runs from 2 to the end of the
        // first line, past the cursor. The line break and the second line stay.
        EXPECT_TRUE(extension_.processEditorKeyEvent(combined & ~Qt::KeyboardModifierMask,
                                                     combined & Qt::KeyboardModifierMask, QString(), 4, 2));
        EXPECT_EQ(text(), QStringLiteral("on\nthree"));  // from the anchor, also with a selection
        setText(QStringLiteral("one\ntwo"));
        // With nothing selected the deletion starts at the cursor: the "e" at 2 goes, the line
        // break stays.
        EXPECT_TRUE(extension_.processEditorKeyEvent(combined & ~Qt::KeyboardModifierMask,
                                                     combined & Qt::KeyboardModifierMask, QString(), 2, 2));
        EXPECT_EQ(text(), QStringLiteral("on\ntwo"));
    }
}

TEST_F(TextDocumentExtensionTest, CompleteMentionMakesAnAtomicMentionLinkAndAPlainSpace)
{
    setText(QString());
    type(QStringLiteral("Hi @An"));
    // "Hi @An" has six characters, so 6 is the cursor behind the typed term. The "@" is looked for
    // backwards from there and found at 3; everything from it to the cursor gives way to "@Anna"
    // and a space.
    extension_.completeMention(6, Int64(5), QStringLiteral("Anna"));

    EXPECT_EQ(text(), QStringLiteral("Hi @Anna "));
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(isPlainAt(i)) << i;
    // The mention covers positions 3 to 7. Each one is checked, because a format that left out a
    // single character would make the mention come apart.
    for (int i = 3; i < 8; ++i) {
        const QTextCharFormat f = formatAt(i);
        EXPECT_TRUE(f.isAnchor()) << i;
        EXPECT_TRUE(f.boolProperty(TextDocumentExtension::MentionProperty)) << i;
        EXPECT_EQ(f.stringProperty(TextDocumentExtension::MentionTextProperty), QStringLiteral("@Anna"));
        // The composer keeps the URL out of the anchor.
        EXPECT_EQ(f.stringProperty(TextDocumentExtension::LinkUrlProperty), QStringLiteral("app://contact-details/5"));
        EXPECT_FALSE(f.hasProperty(QTextFormat::AnchorHref));
        EXPECT_EQ(f.foreground().color(), kLinkColor);
        EXPECT_EQ(f.underlineStyle(), QTextCharFormat::NoUnderline);
    }
    // The space stands outside the mention, so typing can go on behind it without touching the
    // link.
    EXPECT_TRUE(isPlainAt(8));

    // No "@" before the position: nothing happens.
    LogCapture warnings("default", QtWarningMsg);
    // LogCapture is already in place here, so it also catches the warning. That line is what tells
    // the refused call from one that had nothing to do.
    setText(QStringLiteral("Hi An"));
    extension_.completeMention(5, Int64(5), QStringLiteral("Anna"));
    EXPECT_EQ(text(), QStringLiteral("Hi An"));
    EXPECT_TRUE(warnings.lines().contains(QStringLiteral("Unable to find the @ char")));
}

TEST_F(TextDocumentExtensionTest, EditsBesideAMentionKeepOrDissolveItWhole)
{
    // The mention runs from 3 up to but not including 8, for the contact with the id 5. The "!" at
    // 8 follows it directly.
    const QList<TextEntity> mention = {TextEntity::mention(3, 8, 5)};  // "Hi @Anna!"
    const struct
    {
        const char* name;
        QString insert;  // empty: Backspace
        // An insertion puts its character at this position. Backspace removes the one before it,
        // so 8 takes the last letter of the name, and 3 takes the space in front of the mention.
        int position;
        QString after;
        // The rule behind the table: a mention keeps its format while none of its own characters
        // is deleted and no letter or digit comes to touch it. A comma, a space or a bracket
        // beside it does no harm.
        bool kept;
    } cases[] = {
        {"letter after it", QStringLiteral("x"), 8, QStringLiteral("Hi @Annax!"), false},
        {"digit after it", QStringLiteral("1"), 8, QStringLiteral("Hi @Anna1!"), false},
        {"comma after it", QStringLiteral(","), 8, QStringLiteral("Hi @Anna,!"), true},
        {"space after it", QStringLiteral(" "), 8, QStringLiteral("Hi @Anna !"), true},
        {"letter before it", QStringLiteral("x"), 3, QStringLiteral("Hi x@Anna!"), false},
        {"space before it", QStringLiteral(" "), 3, QStringLiteral("Hi  @Anna!"), true},
        {"bracket before it", QStringLiteral("("), 3, QStringLiteral("Hi (@Anna!"), true},
        {"deleting its last character", QString(), 8, QStringLiteral("Hi @Ann!"), false},
        {"deleting inside it", QString(), 5, QStringLiteral("Hi @nna!"), false},
        {"deleting the space before it", QString(), 3, QStringLiteral("Hi@Anna!"), false},
    };
    for (const auto& c : cases) {
        setText(QStringLiteral("Hi @Anna!"), mention);
        // Makes sure the mention is there from its first to its last character, or the cases where
        // it is to dissolve would pass without having shown anything.
        ASSERT_TRUE(isMentionAt(3) && isMentionAt(7));
        if (c.insert.isEmpty())
            EXPECT_TRUE(backspace(c.position)) << c.name;
        else
            EXPECT_TRUE(extension_.insertUserInput(c.insert, c.position, c.position)) << c.name;
        ASSERT_EQ(text(), c.after) << c.name;
        // The mention is whole or gone; what was typed is never part of it.
        if (c.kept) {
            // The edit may have moved the mention, so its start is looked up: it is still 3 after
            // "," was typed behind it and 4 after "(" was typed before it. "@Anna" is five
            // characters long.
            const int start = c.after.indexOf(QLatin1Char('@'));
            for (int i = start; i < start + 5; ++i)
                EXPECT_TRUE(isMentionAt(i)) << c.name << " at " << i;
            // The kept cases are all insertions, so position is where the typed character now
            // stands.
            EXPECT_TRUE(isPlainAt(c.position)) << c.name;
        } else {
            // Checked twice over: no entity is reported, and no character keeps a leftover of the
            // link format, its colour included.
            EXPECT_TRUE(entities().isEmpty()) << c.name;
            for (int i = 0; i < c.after.size(); ++i)
                EXPECT_TRUE(isPlainAt(i)) << c.name << " at " << i;
        }
    }
}

// Differs from the case above where a letter is typed before a mention in the middle of a line and
// dissolves it. At the start of a block the mention stays and merely moves from 4 to 5.
TEST_F(TextDocumentExtensionTest, AMentionThatStartsItsParagraphStaysWhenALetterIsTypedBeforeIt)
{
    setText(QStringLiteral("one\n@Bob"), {TextEntity::mention(4, 8, 7)});
    EXPECT_TRUE(extension_.insertUserInput(QStringLiteral("x"), 4, 4));
    EXPECT_EQ(text(), QStringLiteral("one\nx@Bob"));
    EXPECT_TRUE(isPlainAt(4));
    EXPECT_TRUE(isMentionAt(5));
}

TEST_F(TextDocumentExtensionTest, DeletingTheLetterBeforeAMentionKeepsItWhenASeparatorComesToPrecedeIt)
{
    // "Hi x@Anna": without the x the mention follows a space again.
    setText(QStringLiteral("Hi x@Anna"), {TextEntity::mention(4, 9, 5)});
    // Removes the "x" at 3, after which the space at 2 comes before the "@".
    EXPECT_TRUE(backspace(4));
    EXPECT_EQ(text(), QStringLiteral("Hi @Anna"));
    EXPECT_TRUE(isMentionAt(3));
    // "Hi ax@Anna": a letter still precedes it.
    setText(QStringLiteral("Hi ax@Anna"), {TextEntity::mention(5, 10, 5)});
    // Removes the "x" at 4, which leaves the "a" in front of the "@". The mention in the text
    // given was already preceded by a letter: setText puts it there as told, and the edit is what
    // dissolves it.
    EXPECT_TRUE(backspace(5));
    EXPECT_FALSE(isMentionAt(4));
}

TEST_F(TextDocumentExtensionTest, MentionTermIsAnAtSignAndALetterFirstWord)
{
    const struct
    {
        QString text;
        // The term ends at the cursor and not at the end of the word: in "Hi @An" with the cursor
        // at 5 it is "@A".
        int position;
        // Empty where there is no term. The "@" must not follow a letter, as in "a@An", the first
        // character after it must be a letter, which rules out "@1x", and neither a hyphen nor a
        // space may come between it and the cursor.
        QString term;
    } cases[] = {
        {QStringLiteral("@"), 1, QStringLiteral("@")},
        {QStringLiteral("Hi @"), 4, QStringLiteral("@")},
        {QStringLiteral("@An"), 3, QStringLiteral("@An")},
        {QStringLiteral("Hi @An"), 5, QStringLiteral("@A")},
        {QStringLiteral("(@An2"), 5, QStringLiteral("@An2")},
        {QStringLiteral("x\n@An"), 5, QStringLiteral("@An")},
        {QStringLiteral("@\u0410\u043d\u043d\u0430"), 5, QStringLiteral("@\u0410\u043d\u043d\u0430")},
        {QStringLiteral("a@An"), 4, QString()},
        {QStringLiteral("@1x"), 3, QString()},
        {QStringLiteral("@An-b"), 5, QString()},
        {QStringLiteral("@An b"), 5, QString()},
        {QStringLiteral("no at"), 5, QString()},
        {QString(), 0, QString()},
    };
    for (const auto& c : cases) {
        setText(c.text);
        EXPECT_EQ(extension_.getMentionTermAt(c.position), c.term) << c.text.toStdString() << " at " << c.position;
    }

    // Inside a link or a mention there is no term.
    setText(QStringLiteral("see @Bob"));
    // Makes "@Bob" at 4 to 8 a link. The same characters as plain text would give a term at 7, so
    // the empty answer comes from the link.
    extension_.replaceWithLink(4, 8, QStringLiteral("@Bob"), QStringLiteral("https://x.example"));
    EXPECT_EQ(extension_.getMentionTermAt(7), QString());
    setText(QStringLiteral("see @Bob"), {TextEntity::mention(4, 8, 3)});
    EXPECT_EQ(extension_.getMentionTermAt(6), QString());
}

TEST_F(TextDocumentExtensionTest, ToggleBoldUnboldsOnlyAFirstBlockThatIsBoldThroughout)
{
    // Bold throughout: normal.
    setText(QStringLiteral("abcd"), {TextEntity(TextEntity::Bold, 0, 4)});
    // The whole block is bold, so the selected "b" and "c" at 1 and 2 lose it, while the
    // characters outside the selection keep theirs.
    extension_.toggleBold(1, 3);
    EXPECT_TRUE(isBoldAt(0));
    EXPECT_FALSE(isBoldAt(1));
    EXPECT_FALSE(isBoldAt(2));
    EXPECT_TRUE(isBoldAt(3));

    // Mixed: all bold, whichever way the selection runs.
    setText(QStringLiteral("abcd"), {TextEntity(TextEntity::Bold, 0, 2)});
    // Half of the selection is bold already. That is not bold throughout, so the toggle makes the
    // rest bold too instead of taking bold away.
    extension_.toggleBold(0, 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(isBoldAt(i)) << i;

    // Only the first block decides.
    setText(QStringLiteral("ab\ncd"), {TextEntity(TextEntity::Bold, 0, 2)});
    // The first block, "ab", is bold throughout, so bold is taken off the whole selection. The
    // "cd" of the second block was never bold, and had it been asked, the toggle would have set
    // bold instead. The cursor is behind the anchor here.
    extension_.toggleBold(5, 0);
    EXPECT_FALSE(isBoldAt(0));
    EXPECT_FALSE(isBoldAt(4));

    // A mention is toggled as a whole.
    setText(QStringLiteral("Hi @Anna"), {TextEntity::mention(3, 8, 5)});
    // The selection from 4 to 6 lies inside the mention. It is widened to the mention's range from
    // 3 to 8, so that one mention never ends up in two formats.
    extension_.toggleBold(4, 6);
    for (int i = 3; i < 8; ++i)
        EXPECT_TRUE(isBoldAt(i)) << i;
    EXPECT_FALSE(isBoldAt(2));

    // Italic the same way.
    setText(QStringLiteral("abcd"), {TextEntity(TextEntity::Italic, 0, 4)});
    // Toggled twice: the text is italic throughout, so the first call makes it normal and the
    // second makes it italic again.
    extension_.toggleItalic(0, 4);
    EXPECT_FALSE(formatAt(0).fontItalic());
    extension_.toggleItalic(0, 4);
    EXPECT_TRUE(formatAt(3).fontItalic());
}

TEST_F(TextDocumentExtensionTest, LinksAreFoundUnderTheCursorButMentionsAreNot)
{
    // "go x.example now @Bob": link 3..12, mention 17..21.
    setText(QStringLiteral("go x.example now @Bob"),
            {TextEntity::textUrl(3, 12, QStringLiteral("https://x.example/a")), TextEntity::mention(17, 21, 2)});
    const QString url = QStringLiteral("https://x.example/a");
    // The positions here are cursor places between characters. A cursor behind the link's last
    // character, at 12, still counts as in the link, while one before its first character, at 3,
    // belongs to the text in front.
    EXPECT_EQ(extension_.getLinkUrlAt(5), url);
    EXPECT_EQ(extension_.getLinkUrlAt(12), url);  // right after its last character
    EXPECT_EQ(extension_.getLinkUrlAt(3), QString());  // right before it, after other text
    // A mention carries a URL in its format as well, but it is not offered as a link that could be
    // edited.
    EXPECT_EQ(extension_.getLinkUrlAt(19), QString());
    EXPECT_EQ(extension_.getLinkTextAt(5), QStringLiteral("x.example"));
    EXPECT_EQ(extension_.getLinkTextAt(19), QString());
    EXPECT_EQ(extension_.getLinkTextAt(1), QString());

    // With two positions the answer is for a selection, and it has to lie within a single
    // fragment. From 1 to 8 it covers both plain text and part of the link, so there is no answer.
    EXPECT_EQ(extension_.getLinkUrlAt(4, 8), url);
    EXPECT_EQ(extension_.getLinkUrlAt(3, 12), url);
    EXPECT_EQ(extension_.getLinkUrlAt(1, 8), QString());  // more than one fragment
    EXPECT_EQ(extension_.getLinkUrlAt(0, 2), QString());  // plain text

    // A link without a URL answers its text.
    setText(QStringLiteral("https://y.example"), {TextEntity(TextEntity::InlineUrl, 0, 17)});
    // The entity brings no URL of its own. Its range covers all 17 characters, which then serve as
    // the URL.
    EXPECT_EQ(extension_.getLinkUrlAt(4), QStringLiteral("https://y.example"));
}

TEST_F(TextDocumentExtensionTest, LinkEditingAddsASchemeOnlyToNewLinks)
{
    // replaceWithLink of a selection gets "http".
    setText(QStringLiteral("see this"));
    extension_.replaceWithLink(4, 8, QStringLiteral("site"), QStringLiteral("example.com"));
    EXPECT_EQ(text(), QStringLiteral("see site"));
    EXPECT_EQ(extension_.getLinkUrlAt(5), QStringLiteral("http://example.com"));
    EXPECT_EQ(formatAt(5).foreground().color(), kLinkColor);
    EXPECT_TRUE(isPlainAt(3));

    // Editing inside the link replaces text and URL, the URL as given.
    extension_.updateOrInsertLink(6, QStringLiteral("page"), QStringLiteral("example.org"));
    EXPECT_EQ(text(), QStringLiteral("see page"));
    EXPECT_EQ(extension_.getLinkUrlAt(6), QStringLiteral("example.org"));

    // In plain text: a new link and a plain space after it.
    setText(QStringLiteral("ab"));
    // There is no link at 1, so the text "L" is inserted between the two letters. The link is at
    // 1, the added space at 2 and the "b" moves to 3.
    extension_.updateOrInsertLink(1, QStringLiteral("L"), QStringLiteral("https://l.example"));
    EXPECT_EQ(text(), QStringLiteral("aL b"));
    EXPECT_EQ(extension_.getLinkUrlAt(1, 2), QStringLiteral("https://l.example"));
    EXPECT_TRUE(isPlainAt(2));

    // A mention edited this way becomes an ordinary link.
    setText(QStringLiteral("@Bob"), {TextEntity::mention(0, 4, 2)});
    // The cursor is inside the mention, so all four characters of "@Bob" give way to the new text
    // of three. Afterwards the URL can be read as that of a link, which it could not be for the
    // mention.
    extension_.updateOrInsertLink(2, QStringLiteral("Bob"), QStringLiteral("https://b.example"));
    EXPECT_EQ(text(), QStringLiteral("Bob"));
    EXPECT_FALSE(isMentionAt(0));
    EXPECT_EQ(extension_.getLinkUrlAt(1), QStringLiteral("https://b.example"));

    // A link over part of an old one dissolves the old one.
    setText(QStringLiteral("abcdef"), {TextEntity::textUrl(0, 6, QStringLiteral("https://old.example"))});
    // Only "cd" is replaced, yet "ab" and "ef" lose their link as well: the old link is not left
    // standing as two pieces around the new one.
    extension_.replaceWithLink(2, 4, QStringLiteral("CD"), QStringLiteral("https://new.example"));
    EXPECT_EQ(text(), QStringLiteral("abCDef"));
    EXPECT_TRUE(isPlainAt(0));
    EXPECT_TRUE(isPlainAt(5));
    EXPECT_EQ(extension_.getLinkUrlAt(3), QStringLiteral("https://new.example"));
}

TEST_F(TextDocumentExtensionTest, ANewLinkBesideAnOldOneLeavesTheOldOneIntact)
{
    // The cursor right before a link, after other text: the dialog offers a
    // new link, and the neighbour must keep its URL.
    setText(QStringLiteral("a old"), {TextEntity::textUrl(2, 5, QStringLiteral("https://old.example"))});
    // The new link is at 2 to 5, the space at 5, and the old link has moved to 6 to 9. Position 4
    // below is therefore inside the new one and 7 inside the old one.
    extension_.updateOrInsertLink(2, QStringLiteral("new"), QStringLiteral("https://new.example"));
    EXPECT_EQ(text(), QStringLiteral("a new old"));
    EXPECT_EQ(extension_.getLinkUrlAt(4), QStringLiteral("https://new.example"));
    EXPECT_EQ(extension_.getLinkUrlAt(7), QStringLiteral("https://old.example"));

    setText(QStringLiteral("oldnew"), {TextEntity::textUrl(0, 3, QStringLiteral("https://old.example"))});
    // The two links touch with no space between them. Position 3 also counts as the end of the old
    // link, and still the replacement must not draw that link in.
    extension_.replaceWithLink(3, 6, QStringLiteral("new"), QStringLiteral("https://new.example"));
    EXPECT_EQ(extension_.getLinkUrlAt(1), QStringLiteral("https://old.example"));
    EXPECT_EQ(extension_.getLinkUrlAt(4), QStringLiteral("https://new.example"));
}

TEST_F(TextDocumentExtensionTest, TheDocumentBecomesTextEntitiesAndBack)
{
    // "Hi Bob" with "Hi" bold and a mention on "Bob".
    setText(QStringLiteral("Hi Bob"), {TextEntity::mention(3, 6, 5)});
    // The mention covers "Bob" without an "@", so a mention is known by its format and not by how
    // its text begins.
    extension_.toggleBold(0, 2);
    const QList<TextEntity> hiBob = entities();
    // Asserted, since the checks below index the list.
    ASSERT_EQ(hiBob.size(), 2);
    EXPECT_EQ(hiBob[0].type(), TextEntity::Bold);
    EXPECT_EQ(hiBob[0].begin(), 0);
    EXPECT_EQ(hiBob[0].end(), 2);
    EXPECT_EQ(hiBob[1].type(), TextEntity::Mention);
    EXPECT_EQ(hiBob[1].begin(), 3);
    EXPECT_EQ(hiBob[1].end(), 6);
    EXPECT_EQ(hiBob[1].mentionContactId(), 5);
    const QByteArray hiBobData = extension_.getTextEntitiesData();
    // Clears text and formats, so that what is found after the next call can come only from the
    // data.
    setText(QString());
    ASSERT_TRUE(extension_.setTextWithEntities(QStringLiteral("Hi Bob"), hiBobData));
    EXPECT_EQ(extension_.getTextEntitiesData(), hiBobData);
    EXPECT_TRUE(isBoldAt(1) && isMentionAt(3) && isMentionAt(5));

    // The same from typing.
    setText(QString());
    type(QStringLiteral("Hi @B"));
    // "Hi @B" has five characters, and the term from 3 is replaced by "@Bob" and a space. The
    // mention then runs from 3 to 7, with the space outside it.
    extension_.completeMention(5, Int64(5), QStringLiteral("Bob"));
    ASSERT_EQ(text(), QStringLiteral("Hi @Bob "));
    extension_.toggleBold(0, 2);

    const QList<TextEntity> list = entities();
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].type(), TextEntity::Bold);
    EXPECT_EQ(list[0].begin(), 0);
    EXPECT_EQ(list[0].end(), 2);
    EXPECT_EQ(list[1].type(), TextEntity::Mention);
    EXPECT_EQ(list[1].begin(), 3);
    EXPECT_EQ(list[1].end(), 7);
    EXPECT_EQ(list[1].mentionContactId(), 5);

    // Fed back with the same text: the same document.
    const QByteArray data = extension_.getTextEntitiesData();
    const QString shown = text();
    setText(QStringLiteral("other"));
    // Some other text was set in between, so nothing of the earlier formats can be left over. The
    // bytes must come out the same, which keeps a text unchanged however often it is read and
    // written.
    ASSERT_TRUE(extension_.setTextWithEntities(shown, data));
    EXPECT_EQ(text(), shown);
    EXPECT_EQ(extension_.getTextEntitiesData(), data);
    EXPECT_TRUE(isMentionAt(3));
    EXPECT_EQ(formatAt(3).stringProperty(TextDocumentExtension::MentionTextProperty), QStringLiteral("@Bob"));
    // The item's cursor is placed behind the last character, ready for typing on: 8 for "Hi @Bob
    // ".
    EXPECT_EQ(item_->property("cursorPosition").toInt(), shown.size());

    // Links: with the URL as text an inline URL, else a text URL.
    setText(QStringLiteral("a https://x.example b"),
            {TextEntity(TextEntity::InlineUrl, 2, 19), TextEntity(TextEntity::Italic, 20, 21)});
    // The link's text "a" differs from its URL, so it is written out as a text URL that carries
    // the URL. In the inline one the two are equal.
    extension_.replaceWithLink(0, 1, QStringLiteral("a"), QStringLiteral("https://a.example"));
    const QList<TextEntity> links = entities();
    // The entities come out in the order of their place in the text, although the first link was
    // added last.
    ASSERT_EQ(links.size(), 3);
    EXPECT_EQ(links[0].type(), TextEntity::TextUrl);
    EXPECT_EQ(links[0].url(), QStringLiteral("https://a.example"));
    EXPECT_EQ(links[1].type(), TextEntity::InlineUrl);
    EXPECT_EQ(links[1].begin(), 2);
    EXPECT_EQ(links[1].end(), 19);
    EXPECT_EQ(links[2].type(), TextEntity::Italic);

    // Nothing to say: "{}".
    setText(QStringLiteral("plain"));
    EXPECT_EQ(extension_.getTextEntitiesData(), QByteArray("{}"));
}

TEST_F(TextDocumentExtensionTest, EntityLinksGetTheirUrls)
{
    const struct
    {
        TextEntity entity;
        // The telephone URL keeps just the plus and the digits of the text: "+1 (555) 123-45"
        // becomes "tel:+155512345". A mail address gets "mailto:" in front.
        QString text;
        QString url;
    } cases[] = {
        {TextEntity(TextEntity::PhoneNumber, 0, 15), QStringLiteral("+1 (555) 123-45"),
         QStringLiteral("tel:+155512345")},
        {TextEntity(TextEntity::Email, 0, 14), QStringLiteral("a@mail.example"), QStringLiteral("mailto:a@mail.example")},
        {TextEntity(TextEntity::InlineUrl, 0, 17), QStringLiteral("https://x.example"),
         QStringLiteral("https://x.example")},
        {TextEntity::textUrl(0, 4, QStringLiteral("https://t.example/p")), QStringLiteral("here"),
         QStringLiteral("https://t.example/p")},
    };
    // Both ways of use go through the same cases. The text is set again after each switch, so the
    // formats under test were made with that setting.
    for (const bool linksEnabled : {false, true}) {
        extension_.setLinksEnabled(linksEnabled);
        for (const auto& c : cases) {
            setText(c.text, {c.entity});
            const QTextCharFormat f = formatAt(0);
            EXPECT_TRUE(f.isAnchor()) << c.text.toStdString();
            // Clickable only where links are enabled.
            EXPECT_EQ(f.anchorHref(), linksEnabled ? c.url : QString()) << c.text.toStdString();
            // formatLinkUrl gives the URL in both ways of use, although it is kept in a different
            // place: in the anchor where links are enabled, and otherwise in LinkUrlProperty.
            EXPECT_EQ(TextDocumentExtension::formatLinkUrl(f), c.url) << c.text.toStdString();
            EXPECT_EQ(f.foreground().color(), kLinkColor);
        }
    }

    // The composer sends a phone link as a text URL with its tel: URL.
    extension_.setLinksEnabled(false);
    setText(QStringLiteral("+1 (555) 123-45"), {TextEntity(TextEntity::PhoneNumber, 0, 15)});
    const QList<TextEntity> list = entities();
    ASSERT_EQ(list.size(), 1);
    // What kind of link it was is not kept in the document. A link whose text and URL differ comes
    // out as a text URL, so the phone number does not return as one.
    EXPECT_EQ(list[0].type(), TextEntity::TextUrl);
    EXPECT_EQ(list[0].url(), QStringLiteral("tel:+155512345"));
}

TEST_F(TextDocumentExtensionTest, OnlySafeSchemesBecomeClickableInReceivedText)
{
    extension_.setLinksEnabled(true);
    const struct
    {
        QString url;
        bool clickable;
    } cases[] = {
        {QStringLiteral("javascript:alert(1)"), false},
        {QStringLiteral("JavaScript:alert(1)"), false},
        {QStringLiteral("file:///etc/passwd"), false},
        {QStringLiteral("data:text/html,x"), false},
        {QStringLiteral("no-scheme.example"), false},
        {QStringLiteral("https://x.example"), true},
        {QStringLiteral("HTTP://x.example"), true},
        {QStringLiteral("mailto:a@x.example"), true},
        {QStringLiteral("tel:+123456789"), true},
        {QStringLiteral("app://chat/5"), true},
        {QStringLiteral("zorvek://chat/5"), true},
    };
    for (const auto& c : cases) {
        // The bold entity covers the same range and follows the link, which shows that refusing a
        // URL drops that entity and not the ones after it.
        setText(QStringLiteral("click"), {TextEntity::textUrl(0, 5, c.url), TextEntity(TextEntity::Bold, 0, 5)});
        const QTextCharFormat f = formatAt(0);
        EXPECT_EQ(f.isAnchor(), c.clickable) << c.url.toStdString();
        EXPECT_EQ(f.anchorHref(), c.clickable ? c.url : QString()) << c.url.toStdString();
        // Where links are enabled the URL is kept in the anchor. The property must not be there in
        // either case, so a refused URL does not stay in the document unseen.
        EXPECT_FALSE(f.hasProperty(TextDocumentExtension::LinkUrlProperty));
        EXPECT_TRUE(isBoldAt(0));  // the rest of the entities still apply
    }
    // An inline URL is its own text.
    setText(QStringLiteral("javascript:alert(1)"), {TextEntity(TextEntity::InlineUrl, 0, 19)});
    // The 19 characters of the text are themselves the URL, and the same rule on schemes applies
    // to them.
    EXPECT_FALSE(formatAt(0).isAnchor());
}

TEST_F(TextDocumentExtensionTest, LinksReplaceTheFormatWhileBoldItalicAndHighlightMerge)
{
    const QString url = QStringLiteral("https://x.example");
    // Entities are applied in the order of the list. The link comes second and replaces the whole
    // format, so the bold set before it is lost.
    setText(QStringLiteral("abcde"), {TextEntity(TextEntity::Bold, 0, 5), TextEntity::textUrl(0, 5, url)});
    EXPECT_FALSE(isBoldAt(0));
    EXPECT_EQ(TextDocumentExtension::formatLinkUrl(formatAt(0)), url);

    // The other way round, bold and italic come after the link and are added to it. Position 1 is
    // then link, bold and italic at once, and position 4 link and italic.
    setText(QStringLiteral("abcde"), {TextEntity::textUrl(0, 5, url), TextEntity(TextEntity::Bold, 0, 3),
                                      TextEntity(TextEntity::Italic, 1, 5)});
    EXPECT_TRUE(isBoldAt(0) && isBoldAt(2) && !isBoldAt(3));
    EXPECT_TRUE(formatAt(1).fontItalic() && !formatAt(0).fontItalic());
    EXPECT_EQ(TextDocumentExtension::formatLinkUrl(formatAt(4)), url);

    // Highlight: coloured, not clickable; other unknown types do nothing.
    setText(QStringLiteral("find me"), {TextEntity("Highlight", 5, 7, QJsonObject()),
                                        TextEntity("Sparkle", 0, 4, QJsonObject()),
                                        TextEntity(TextEntity::Underline, 0, 7), TextEntity(TextEntity::Strike, 0, 7)});
    // The highlight covers "me" at 5 and 6. The other entities reach over "find " as well, so the
    // loop below would find any trace that they left.
    EXPECT_EQ(formatAt(5).foreground().color(), kHighlightColor);
    EXPECT_FALSE(formatAt(5).isAnchor());
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(formatAt(i), QTextCharFormat()) << i;
    EXPECT_FALSE(formatAt(6).fontUnderline());
}

TEST_F(TextDocumentExtensionTest, EntitiesThatDoNotFitTheTextAreSkipped)
{
    const QString text = QStringLiteral("hello world");
    const struct
    {
        const char* name;
        // The text has 11 characters, so an end of 12 is too far by just one. The cases from
        // "version 2" on are refused as a whole, the ones above for their single entity.
        QByteArray data;
    } cases[] = {
        {"negative start", R"({"version":1,"entities":[{"type":"Bold","begin":-1,"end":3}]})"},
        {"end past the text", R"({"version":1,"entities":[{"type":"Bold","begin":6,"end":12}]})"},
        {"reversed", R"({"version":1,"entities":[{"type":"Bold","begin":5,"end":2}]})"},
        {"empty", R"({"version":1,"entities":[{"type":"Bold","begin":4,"end":4}]})"},
        {"huge", R"({"version":1,"entities":[{"type":"Italic","begin":0,"end":2147483647}]})"},
        {"unknown type", R"({"version":1,"entities":[{"type":"Blink","begin":0,"end":5}]})"},
        {"version 2", R"({"version":2,"entities":[{"type":"Bold","begin":0,"end":5}]})"},
        {"not JSON", "{\"version\":1,\"entities\":[{"},
        {"not an object", "[1,2,3]"},
        {"empty data", ""},
    };
    for (const auto& c : cases) {
        // The answer is true in each case: data that cannot be used costs the formats, never the
        // text.
        ASSERT_TRUE(extension_.setTextWithEntities(text, c.data)) << c.name;
        EXPECT_EQ(this->text(), text) << c.name;
        for (int i = 0; i < text.size(); ++i)
            EXPECT_EQ(formatAt(i), QTextCharFormat()) << c.name << " at " << i;
        // Nothing of the skipped entities is written out again.
        EXPECT_EQ(extension_.getTextEntitiesData(), QByteArray("{}")) << c.name;
    }

    // What fits is applied beside what does not.
    ASSERT_TRUE(extension_.setTextWithEntities(
        text, R"({"version":1,"entities":[{"type":"Bold","begin":-3,"end":2},{"type":"Bold","begin":6,"end":11}]})"));
    // A range that starts before the text is skipped and not cut to size: from -3 to 2, the
    // characters at 0 and 1 would have been bold had it been cut.
    EXPECT_FALSE(isBoldAt(0));
    EXPECT_TRUE(isBoldAt(6) && isBoldAt(10));

    // A "\r\n" is one line break in the document: the end of the text moves.
    ASSERT_TRUE(extension_.setTextWithEntities(QStringLiteral("a\r\nb"),
                                               R"({"version":1,"entities":[{"type":"Bold","begin":2,"end":4}]})"));
    // The string given has four characters and the document three. The range from 2 to 4 fits the
    // string but ends one past the document, and it is the document that counts, so the "b" is not
    // bold.
    EXPECT_EQ(this->text(), QStringLiteral("a\nb"));
    EXPECT_FALSE(isBoldAt(2));
}

TEST_F(TextDocumentExtensionTest, RandomEntityDocumentsChangeNoTextAndNothingOutsideTheirRanges)
{
    // A fixed seed gives the same documents in every run, so a failure can be repeated.
    QRandomGenerator random(20261217);
    const QString text = QStringLiteral("Hi @Anna, see https://x.example or +1 (555) 123-45\nbye");
    const char* const types[] = {"Unknown", "InlineUrl", "TextUrl", "Email", "PhoneNumber", "Mention", "Bold",
                                 "Italic", "Underline", "Strike", "Highlight", "Other", ""};
    extension_.setLinksEnabled(true);
    for (int round = 0; round < 300; ++round) {
        QJsonArray array;
        const int count = int(random.bounded(12));
        for (int i = 0; i < count; ++i) {
            // Gives -10 up to 9 past the length of the text. Begin and end are drawn apart from
            // each other, so ranges come out reversed, empty or partly outside as well as fitting.
            const int begin = int(random.bounded(text.size() + 20)) - 10;
            const int end = int(random.bounded(text.size() + 20)) - 10;
            QJsonObject entity{{"type", types[random.bounded(int(std::size(types)))]}, {"begin", begin}, {"end", end}};
            if (random.bounded(3) == 0)
                entity.insert("url", random.bounded(2) ? "javascript:x()" : "https://r.example");
            if (random.bounded(3) == 0)
                entity.insert("mention", QJsonObject{{"contactId", random.bounded(2) ? "x" : "-9"}});
            // One entity in eight has its begin replaced by a string where a number is expected.
            if (random.bounded(8) == 0)
                entity.insert("begin", "3");
            array.append(entity);
        }
        QByteArray data = QJsonDocument(QJsonObject{{"version", 1}, {"entities", array}}).toJson();
        // One document in five has a single byte overwritten with any value. That can break the
        // JSON or just change a number, so what the entities are is no longer known from the loop
        // above.
        if (random.bounded(5) == 0)
            data[int(random.bounded(data.size()))] = char(random.bounded(256));
        // The ranges as the entity reader sees them, where they fit the text.
        QVector<bool> covered(text.size(), false);
        // Read back from the final bytes for that reason. The ranges are clipped to keep the index
        // within the vector, so this can mark characters of an entity that the extension skips;
        // such characters are merely not checked.
        for (const TextEntity& e : TextEntity::listFromJson(data)) {
            for (int p = std::max(e.begin(), 0); p < std::min(e.end(), int(text.size())); ++p)
                covered[p] = true;
        }

        ASSERT_TRUE(extension_.setTextWithEntities(text, data));
        ASSERT_EQ(this->text(), text) << data.toStdString();
        for (int p = 0; p < text.size(); ++p) {
            // The line break is left out because it belongs to no fragment, and formatAt() would
            // report a failure for it.
            if (!covered[p] && text.at(p) != QLatin1Char('\n')) {
                ASSERT_EQ(formatAt(p), QTextCharFormat()) << "at " << p << " " << data.toStdString();
            }
        }
        // What the extension writes out has to fit the text, whatever it was given.
        for (const TextEntity& e : entities()) {
            ASSERT_GE(e.begin(), 0);
            ASSERT_LE(e.end(), text.size());
        }
    }
}

TEST_F(TextDocumentExtensionTest, NoLogLineCarriesTextNamesOrUrls)
{
    // Turns on the debug output of the two categories, so that their lines are written and can be
    // searched. The rules apply to the whole process, which is why they are cleared again at the
    // end.
    QLoggingCategory::setFilterRules(QStringLiteral("app.textdocumentextension.debug=true\napp.linkService.debug=true"));
    LogCapture everything;
    setText(QString());
    type(QStringLiteral("Secret @Zed"));
    // "Secret @Zed" has 11 characters, so this is the cursor behind the typed name. The calls that
    // follow put a new secret into each operation that might log its arguments.
    extension_.completeMention(11, Int64(5), QStringLiteral("Zedekiah"));
    extension_.replaceWithLink(0, 6, QStringLiteral("Hidden"), QStringLiteral("https://private.example"));
    extension_.updateOrInsertLink(2, QStringLiteral("Covert"), QStringLiteral("https://covert.example"));
    extension_.getLinkUrlAt(0, 3);
    backspace(4);
    // An app URL whose path is not known, which makes the link service write its line about it.
    setText(QStringLiteral("Quiet"), {TextEntity::textUrl(0, 5, QStringLiteral("app://nowhere.example/1"))});
    extension_.getTextEntitiesData();
    QLoggingCategory::setFilterRules(QString());

    const QStringList lines = everything.lines();
    // These three checks give the search below its meaning. If nothing had been logged, no secret
    // would be found and the test would pass without having looked at anything.
    EXPECT_FALSE(lines.filter(QStringLiteral("destroyMentions(")).isEmpty());
    EXPECT_FALSE(lines.filter(QStringLiteral("parseAppUrl(): Unknown path:")).isEmpty());
    EXPECT_FALSE(lines.filter(QStringLiteral("replaceWithLinkInternal(")).isEmpty());
    // Parts of words are found too, and in any case: "Zed" also catches "Zedekiah", and "private"
    // the address it is part of.
    for (const char* secret : {"Secret", "Zed", "Hidden", "private", "Covert", "covert", "Quiet", "nowhere"})
        EXPECT_TRUE(lines.filter(QString::fromLatin1(secret), Qt::CaseInsensitive).isEmpty()) << secret;
}

TEST(TextDocumentExtensionUnboundTest, WithoutADocumentEveryOperationAnswersEmptyOrFalse)
{
    TextDocumentExtension extension;
    EXPECT_FALSE(extension.insertUserInput(QStringLiteral("a"), 0, 0));
    EXPECT_FALSE(extension.processEditorKeyEvent(Qt::Key_A, 0, QStringLiteral("a"), 0, 0));
    EXPECT_EQ(extension.getMentionTermAt(0), QString());
    EXPECT_EQ(extension.getLinkTextAt(0), QString());
    EXPECT_EQ(extension.getLinkUrlAt(0), QString());
    EXPECT_EQ(extension.getLinkUrlAt(0, 1), QString());
    // A null array means that there is no document. A document without entities gives "{}", so the
    // two can be told apart.
    EXPECT_TRUE(extension.getTextEntitiesData().isNull());
    // These calls have no result to check. The point is that they return and leave the extension
    // usable for the steps below.
    extension.toggleBold(0, 1);
    extension.toggleItalic(0, 1);
    extension.completeMention(1, Int64(1), QStringLiteral("A"));
    extension.replaceWithLink(0, 1, QStringLiteral("a"), QStringLiteral("b"));
    extension.updateOrInsertLink(0, QStringLiteral("a"), QStringLiteral("b"));
    extension.clearUndoRedoStacks();

    // An item without a document binds none.
    QQuickItem item;
    // A bare QQuickItem has no text document to offer. The target is kept all the same and only
    // the document stays null, so callers must check document() and not target().
    extension.setTarget(&item);
    EXPECT_EQ(extension.target(), &item);
    EXPECT_EQ(extension.document(), nullptr);
    EXPECT_FALSE(extension.setTextWithEntities(QStringLiteral("later"), QByteArray()));
}

TEST(QmlTextDocumentExtensionTest, TextGivenBeforeTheDocumentIsShownOnCompletion)
{
    QQmlEngine engine;
    const std::unique_ptr<QQuickItem> item = makeTextEdit(engine);
    ASSERT_TRUE(item);

    QmlTextDocumentExtension extension;
    EXPECT_FALSE(extension.isComponentComplete());
    // False says that the text is not shown yet. It is kept nevertheless, and the last call made
    // before completion is the one that counts.
    EXPECT_FALSE(extension.setTextWithEntities(QStringLiteral("first"), QByteArray()));
    // A later call overwrites what waits.
    EXPECT_FALSE(extension.setTextWithEntities(
        QStringLiteral("Hi Bob"), TextEntity::listToJson({TextEntity(TextEntity::Bold, 0, 2)})));
    extension.setTarget(item.get());
    ASSERT_TRUE(extension.document());
    // Having a document is not enough: the waiting text goes in only once the component is
    // complete.
    EXPECT_EQ(extension.document()->toPlainText(), QString());

    // Called by hand, as the QML engine would do for an object created from QML.
    extension.componentComplete();
    EXPECT_TRUE(extension.isComponentComplete());
    EXPECT_EQ(extension.document()->toPlainText(), QStringLiteral("Hi Bob"));
    // The entities waited together with the text and were applied with it.
    const QList<TextEntity> list = TextEntity::listFromJson(extension.getTextEntitiesData());
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0].type(), TextEntity::Bold);
    // Rendering entities never enters the undo history.
    EXPECT_FALSE(extension.document()->isUndoAvailable());
}

TEST(TextDocumentExtensionPropertiesTest, SettersSignalRealChangesOnlyAndTheTargetAlways)
{
    TextDocumentExtension extension;
    // The spies are connected before the first setter is called, so that the counts below take in
    // each signal.
    QSignalSpy target(&extension, &TextDocumentExtension::targetChanged);
    QSignalSpy width(&extension, &TextDocumentExtension::textWidthChanged);
    QSignalSpy link(&extension, &TextDocumentExtension::linkColorChanged);
    QSignalSpy links(&extension, &TextDocumentExtension::linksEnabledChanged);
    // Two calls with the value the target already has, and two signals: the target does not
    // compare, unlike the setters below.
    extension.setTarget(nullptr);
    extension.setTarget(nullptr);
    // -1 is the width from the start, so this is no change. Only the 120 after it counts, which
    // makes one signal. In the same way, links are off from the start, and only switching them on
    // is signalled.
    extension.setTextWidth(-1.0);
    extension.setTextWidth(120.0);
    extension.setLinkColor(Qt::red);
    extension.setLinkColor(Qt::red);
    extension.setLinksEnabled(false);
    extension.setLinksEnabled(true);
    EXPECT_EQ(target.count(), 2);
    EXPECT_EQ(width.count(), 1);
    EXPECT_EQ(link.count(), 1);
    EXPECT_EQ(links.count(), 1);

    QQmlEngine engine;
    const std::unique_ptr<QQuickItem> item = makeTextEdit(engine);
    ASSERT_TRUE(item);
    extension.setTarget(item.get());
    ASSERT_TRUE(extension.document());
    // The width was set while there was no document. It is remembered and applied when one is
    // bound, and from then on each new width reaches the document directly.
    EXPECT_EQ(extension.document()->textWidth(), 120.0);
    extension.setTextWidth(80.0);
    EXPECT_EQ(extension.document()->textWidth(), 80.0);
}

}  // namespace
