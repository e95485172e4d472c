// The message editor of the real client against the loopback deployment, used
// as a person uses it: formatting and links from the keyboard, editing the
// last own message, mentions, drafts across chat switches and restarts,
// files dropped and pasted with the core's limits, and voice messages.
#include "../shell/shellclient.h"

#include "../qml/qmlgrab.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QRegularExpression>

#include <cstdlib>
#include <functional>
#include <memory>

namespace {

const char kPassword[] = "secret";
// The core's limit of one attachment (200 MiB).
constexpr qint64 kMaxFileSize = 209715200;

class EditorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(aliceHome_.isValid());
        ASSERT_TRUE(bobHome_.isValid());
        addShellPeople(deployment_, QLatin1String(kPassword));
        for (const char* other : {"bob", "carol"})
            account("alice").contacts.append(LoopbackAccountDirectory::loginHashOf(QLatin1String(other)));
    }

    LoopbackAccountDirectory::Account& account(const char* login) { return shellAccount(deployment_, login); }

    std::unique_ptr<ShellClient> signedIn(const QTemporaryDir& home, const char* login)
    {
        auto client = std::make_unique<ShellClient>(deployment_, home.path());
        EXPECT_TRUE(client->signIn(QLatin1String(login)));
        return client;
    }

    // Bob once signed in (his keys published for alice), then alice.
    std::unique_ptr<ShellClient> aliceWithBobKnown()
    {
        EXPECT_TRUE(deployment_.start());
        signedIn(bobHome_, "bob");
        return signedIn(aliceHome_, "alice");
    }

    // The messages alice posted to the service that carry files, with the
    // deliveries of each to bob.
    QList<LoopbackMessageService::StoredMessage> postedWithFiles() const
    {
        QList<LoopbackMessageService::StoredMessage> found;
        for (const auto& message : deployment_.messageService()->storedMessages()) {
            if (!message.files.isEmpty())
                found << message;
        }
        return found;
    }
    bool deliveredToBob(qint64 messageId) const
    {
        const QByteArray bob = LoopbackAccountDirectory::loginHashOf(QStringLiteral("bob"));
        for (const auto& delivery : deployment_.deliveries()) {
            if (delivery.receiver == bob && delivery.messageId == messageId)
                return true;
        }
        return false;
    }

    // The file at that path among the test's files, its folders made, with
    // the bytes in it; empty when it could not be written.
    QString fileInFiles(const QString& relative, const QByteArray& bytes = "notes")
    {
        const QString path = QDir(files_.path()).filePath(relative);
        QFile out(path);
        const bool written = files_.isValid() && QDir().mkpath(QFileInfo(path).absolutePath())
                             && out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size();
        return written ? path : QString();
    }

    // The pictures show the clients' times of day.
    qmlgrab::ZoneScope zone_{qmlgrab::morningZone()};
    QTemporaryDir aliceHome_;
    QTemporaryDir bobHome_;
    QTemporaryDir files_;
    LoopbackDeployment deployment_;
};

// Opens the one-to-one chat with the contact from the contacts panel.
void openChat(ShellClient& client, const QString& name)
{
    ASSERT_TRUE(client.click(QStringLiteral("sideContacts")));
    ASSERT_TRUE(client.clickWhenVisible(QStringLiteral("contactRow:") + name))
        << qPrintable(client.items(QStringLiteral("contactRow")));
    ASSERT_TRUE(client.waitProp(QStringLiteral("contactDetailsDialog"), QStringLiteral("opened"), QStringLiteral("true")));
    ASSERT_TRUE(client.click(QStringLiteral("contactOpenChat")));
    ASSERT_TRUE(client.waitProp(QStringLiteral("workspaceTitle"), QStringLiteral("text"), name, 30000));
    ASSERT_TRUE(client.clickWhenVisible(QStringLiteral("messageEditor")));
}


// The editor's entities as (type, begin, end, url) rows.
QStringList entitiesOf(ShellClient& client)
{
    const QJsonObject root =
        QJsonDocument::fromJson(client.prop(QStringLiteral("messageEditor"), QStringLiteral("entitiesJson")).toUtf8())
            .object();
    QStringList rows;
    for (const QJsonValue& value : root.value(QStringLiteral("entities")).toArray()) {
        const QJsonObject entity = value.toObject();
        QString row = QStringLiteral("%1 %2-%3").arg(entity.value(QStringLiteral("type")).toString())
                          .arg(entity.value(QStringLiteral("begin")).toInt())
                          .arg(entity.value(QStringLiteral("end")).toInt());
        if (entity.contains(QStringLiteral("url")))
            row += QLatin1Char(' ') + entity.value(QStringLiteral("url")).toString();
        if (entity.contains(QStringLiteral("mention")))
            row += QStringLiteral(" mention");
        rows << row;
    }
    rows.sort();
    return rows;
}

void key(ShellClient& client, const QString& sequence, int times = 1)
{
    for (int i = 0; i < times; ++i)
        client.key(sequence);
}

// From the empty editor, Up opens the last own message for editing; its text
// is replaced by the given one and saved with Enter.
bool editLastOwnMessage(ShellClient& client, const QString& text)
{
    client.key(QStringLiteral("Up"));
    if (!client.waitVisible(QStringLiteral("editBar")))
        return false;
    client.key(QStringLiteral("Ctrl+A"));
    client.type(text);
    client.key(QStringLiteral("Return"));
    return client.waitGone(QStringLiteral("editBar"));
}

// Light and dark at the window's two sizes the editor is looked at in; each
// grabbed once `shown` holds (what the picture shows that comes late).
void expectPictures(ShellClient& client, const QString& name, bool pointerAway = true,
                    const std::function<bool()>& shown = {})
{
    const auto grabShown = [&](const QString& grabName) {
        EXPECT_TRUE(!shown || QTest::qWaitFor(shown, 30000)) << qPrintable(grabName);
        return client.grab(grabName);
    };
    // The pointer off the buttons: no tool tip in the pictures (a click
    // elsewhere closes the popups, though). The chats panel's header is
    // inert where its middle is; the workspace's title opens the details.
    if (pointerAway)
        client.click(QStringLiteral("chatsHeader"));
    EXPECT_TRUE(qmlgrab::matchesReference(grabShown(name), name + QStringLiteral("_light_1000")));
    client.set(QStringLiteral("theme"), QStringLiteral("dark"));
    EXPECT_TRUE(client.resize(800, 500));
    EXPECT_TRUE(qmlgrab::matchesReference(grabShown(name + QStringLiteral("_dark")), name + QStringLiteral("_dark_800")));
    client.set(QStringLiteral("theme"), QStringLiteral("light"));
    EXPECT_TRUE(client.resize(1000, 750));
}

// Texts sent during the test are today's, west or east of UTC alike (the
// morning zone keeps the day from turning while the test runs).
void expectDatedToday(ShellClient& client)
{
    const QString row = QStringLiteral("dateRowText");
    const bool today = client.waitProp(row, QStringLiteral("text"), QStringLiteral("Today"));
    EXPECT_TRUE(today) << "the date row reads " << qPrintable(client.prop(row, QStringLiteral("text")));
}

const QString kSent = QStringLiteral("Hello bold see site");

// Alice writes "Hello bold see site" with "bold" in bold (Ctrl+B), "see" in
// italics (Ctrl+I) and "site" a link (Ctrl+K), sends it with Enter; Up in the empty editor opens it for
// editing with its formatting, Escape leaves the edit, a second edit is saved.
TEST_F(EditorTest, FormattedTextIsSentAndTheLastOwnMessageEdited)
{
    auto alice = aliceWithBobKnown();
    ASSERT_NO_FATAL_FAILURE(openChat(*alice, QStringLiteral("Bob")));

    alice->type(QStringLiteral("Hello bold"));
    key(*alice, QStringLiteral("Shift+Left"), 4);
    alice->key(QStringLiteral("Ctrl+B"));
    alice->key(QStringLiteral("End"));
    // The hook's lines lose their trailing blanks.
    alice->type(QStringLiteral(" see"));
    key(*alice, QStringLiteral("Shift+Left"), 3);
    alice->key(QStringLiteral("Ctrl+I"));
    alice->key(QStringLiteral("End"));
    alice->key(QStringLiteral("Space"));
    alice->key(QStringLiteral("Ctrl+K"));
    ASSERT_TRUE(alice->waitProp(QStringLiteral("linkText"), QStringLiteral("activeFocus"), QStringLiteral("true")));
    alice->type(QStringLiteral("site"));
    alice->key(QStringLiteral("Return"));
    alice->type(QStringLiteral("example.com"));
    alice->key(QStringLiteral("Return"));
    ASSERT_TRUE(alice->waitGone(QStringLiteral("linkText")));
    // Bold and italics end at a space; the link gets its scheme and a plain
    // space after.
    // (The hook's answers lose trailing blanks too: the length tells.)
    EXPECT_TRUE(alice->waitProp(QStringLiteral("messageEditor"), QStringLiteral("text"), kSent));
    EXPECT_EQ(alice->prop(QStringLiteral("messageEditor"), QStringLiteral("length")), QString::number(kSent.size() + 1));
    EXPECT_EQ(entitiesOf(*alice), (QStringList{QStringLiteral("Bold 6-10"), QStringLiteral("Italic 11-14"),
                                       QStringLiteral("TextUrl 15-19 http://example.com")}));

    // Shift+Enter breaks the line, Backspace takes the break back.
    alice->key(QStringLiteral("Shift+Return"));
    EXPECT_TRUE(alice->waitProp(QStringLiteral("messageEditor"), QStringLiteral("lineCount"), QStringLiteral("2")));
    EXPECT_EQ(alice->prop(QStringLiteral("messageEditor"), QStringLiteral("length")), QString::number(kSent.size() + 2));
    alice->key(QStringLiteral("Backspace"));
    alice->key(QStringLiteral("Return"));
    ASSERT_TRUE(showsText(*alice, kSent)) << qPrintable(alice->items(QStringLiteral("message")));
    EXPECT_TRUE(alice->waitProp(QStringLiteral("messageEditor"), QStringLiteral("text"), QString()));
    EXPECT_TRUE(alice->waitProp(QStringLiteral("messageHeader"), QStringLiteral("status"), QStringLiteral("1"), 30000));

    // Up: the sent message with its formatting, as stored.
    alice->key(QStringLiteral("Up"));
    ASSERT_TRUE(alice->waitVisible(QStringLiteral("editBar")));
    EXPECT_TRUE(alice->waitProp(QStringLiteral("editBarText"), QStringLiteral("text"), kSent));
    EXPECT_TRUE(alice->waitProp(QStringLiteral("messageEditor"), QStringLiteral("text"), kSent));
    EXPECT_EQ(entitiesOf(*alice), (QStringList{QStringLiteral("Bold 6-10"), QStringLiteral("Italic 11-14"),
                                       QStringLiteral("TextUrl 15-19 http://example.com")}));
    expectDatedToday(*alice);
    expectPictures(*alice, QStringLiteral("edit"));

    // Escape leaves the edit and its text.
    alice->key(QStringLiteral("Esc"));
    EXPECT_TRUE(alice->waitGone(QStringLiteral("editBar")));
    EXPECT_TRUE(alice->waitProp(QStringLiteral("messageEditor"), QStringLiteral("text"), QString()));

    ASSERT_TRUE(editLastOwnMessage(*alice, QStringLiteral("Hello edited")));
    EXPECT_TRUE(showsText(*alice, QStringLiteral("Hello edited"))) << qPrintable(alice->items(QStringLiteral("message")));
    EXPECT_TRUE(alice->waitProp(QStringLiteral("messageEditor"), QStringLiteral("text"), QString()));
}

// The service refuses Alice's edit of a text Bob has read. Her message shows
// the edited text "Not sent" with its Retry once the five tries the sender
// makes are over; a new text goes meanwhile. With the service taking edits
// again, the Retry sends the edit: Bob sees the text change in the one
// message he has, and the service got the text posted once. A restart
// before the Retry keeps it.
TEST_F(EditorTest, AnEditTheServiceRefusesShowsNotSentAndItsRetrySendsTheEditOnce)
{
    ASSERT_TRUE(deployment_.start());
    auto bob = signedIn(bobHome_, "bob");
    auto alice = signedIn(aliceHome_, "alice");
    ASSERT_TRUE(chatOpenedByAText(*alice, QStringLiteral("Bob"), *bob, QStringLiteral("Alice"), QStringLiteral("Meet at noon")));
    const QString first = QStringLiteral("messageText:Meet at noon");
    // Posted: uploaded, delivered or read, not on its way.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QString status = alice->prop(first, QStringLiteral("deliveryStatus"));
            return status == QLatin1String("1") || status == QLatin1String("2") || status == QLatin1String("3");
        },
        30000))
        << qPrintable(alice->prop(first, QStringLiteral("deliveryStatus")));

    deployment_.setEditsRefused(true);
    ASSERT_TRUE(alice->click(QStringLiteral("messageEditor")));
    ASSERT_TRUE(editLastOwnMessage(*alice, QStringLiteral("Meet at one")));
    ASSERT_TRUE(showsText(*alice, QStringLiteral("Meet at one"))) << qPrintable(alice->items(QStringLiteral("message")));
    alice->type(QStringLiteral("Bring the notes"));
    alice->key(QStringLiteral("Return"));

    QString retry;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            retry = alice->items(QStringLiteral("messageRetry:")).mid(6).split(QLatin1Char(','), Qt::SkipEmptyParts).value(0);
            return !retry.isEmpty() && alice->prop(retry, QStringLiteral("visible")) == QLatin1String("true");
        },
        60000))
        << "no Retry; refused " << deployment_.refusedEdits() << qPrintable(alice->items(QStringLiteral("message")));
    EXPECT_EQ(deployment_.refusedEdits(), 5);
    EXPECT_EQ(alice->prop(QStringLiteral("messageText:Meet at one"), QStringLiteral("deliveryStatus")), QStringLiteral("5"));
    EXPECT_TRUE(alice->waitVisible(QStringLiteral("editedMark:") + retry.mid(retry.indexOf(QLatin1Char(':')) + 1)));
    // Only the edited message is not sent; the new text reached Bob.
    EXPECT_EQ(alice->items(QStringLiteral("messageRetry:")).mid(6).split(QLatin1Char(','), Qt::SkipEmptyParts).size(), 1);
    EXPECT_TRUE(showsText(*bob, QStringLiteral("Bring the notes"))) << qPrintable(bob->items(QStringLiteral("message")));
    EXPECT_TRUE(showsText(*bob, QStringLiteral("Meet at noon")));

    // After a restart too.
    ASSERT_TRUE(alice->quit());
    alice = std::make_unique<ShellClient>(deployment_, aliceHome_.path());
    ASSERT_TRUE(alice->reachesMainView());
    ASSERT_TRUE(alice->clickWhenVisible(QStringLiteral("chatRow:Bob"), 30000)) << qPrintable(alice->items(QStringLiteral("chatRow")));
    ASSERT_TRUE(alice->waitVisible(retry, 30000)) << qPrintable(alice->items(QStringLiteral("message")));
    EXPECT_EQ(alice->prop(QStringLiteral("messageText:Meet at one"), QStringLiteral("deliveryStatus")), QStringLiteral("5"));

    deployment_.setEditsRefused(false);
    ASSERT_TRUE(alice->click(retry));
    EXPECT_TRUE(showsText(*bob, QStringLiteral("Meet at one"))) << qPrintable(bob->items(QStringLiteral("messageText:")));
    EXPECT_TRUE(alice->waitGone(retry, 30000));
    EXPECT_NE(alice->prop(QStringLiteral("messageText:Meet at one"), QStringLiteral("deliveryStatus")), QStringLiteral("5"));
    const QStringList bobsTexts = bob->items(QStringLiteral("messageText:")).mid(6).split(QLatin1Char(','), Qt::SkipEmptyParts);
    EXPECT_EQ(bobsTexts.filter(QStringLiteral("Meet at")), QStringList{QStringLiteral("messageText:Meet at one")});
    EXPECT_EQ(deployment_.refusedEdits(), 5);

    // Posted once each: the edit replaced the first text's content.
    const QRegularExpression editing(QStringLiteral("\"editMessageId\"\\s*:\\s*[1-9]"));
    int posts = 0;
    int edits = 0;
    for (const LoopbackMessageService::Request& request : deployment_.messageService()->requests()) {
        if (request.path == "/encrypted_chat_message_v2")
            ++(editing.match(QString::fromLatin1(request.body)).hasMatch() ? edits : posts);
    }
    EXPECT_EQ(posts, 2);
    EXPECT_EQ(edits, 6);
    EXPECT_EQ(deployment_.messageService()->storedMessages().size(), 2);
}

// Reply from the message's menu: the bar quotes the message in its
// formatting, also after a restart, Escape drops the reply, the answer goes
// out with the quote.
TEST_F(EditorTest, AReplyQuotesItsMessageAndEscapeDropsIt)
{
    auto alice = aliceWithBobKnown();
    ASSERT_NO_FATAL_FAILURE(openChat(*alice, QStringLiteral("Bob")));
    // In bold: the quote shows it as the message does.
    alice->type(QStringLiteral("Question"));
    for (int i = 0; i < 8; ++i)
        alice->key(QStringLiteral("Shift+Left"));
    alice->key(QStringLiteral("Ctrl+B"));
    alice->key(QStringLiteral("End"));
    alice->key(QStringLiteral("Return"));
    ASSERT_TRUE(showsText(*alice, QStringLiteral("Question"))) << qPrintable(alice->items(QStringLiteral("message")));
    // Not the chat's last message: the chat list does not read it first.
    alice->type(QStringLiteral("Anyone"));
    alice->key(QStringLiteral("Return"));
    ASSERT_TRUE(showsText(*alice, QStringLiteral("Anyone"))) << qPrintable(alice->items(QStringLiteral("message")));

    // The menu is the message list's; a build without it has nothing to
    // start a reply from.
    if (!alice->rightClick(QStringLiteral("messageText:Question")))
        GTEST_SKIP() << "no message menu in this build";
    // It opens where the message was clicked, over the own message's bubble
    // at the right (the menu and the bubble share the message's row).
    ASSERT_TRUE(alice->waitVisible(QStringLiteral("menuReply")));
    const QString bubble = alice->items(QStringLiteral("messageBubble:")).mid(6).split(QLatin1Char(',')).first();
    const double bubbleX = alice->prop(bubble, QStringLiteral("x")).toDouble();
    const double bubbleRight = bubbleX + alice->prop(bubble, QStringLiteral("width")).toDouble();
    const double menuX = alice->prop(QStringLiteral("messageMenu"), QStringLiteral("x")).toDouble();
    const double menuRight = menuX + alice->prop(QStringLiteral("messageMenu"), QStringLiteral("width")).toDouble();
    EXPECT_TRUE(bubbleRight > bubbleX && menuX < bubbleRight && menuRight > bubbleX)
        << "menu " << menuX << "-" << menuRight << ", bubble " << bubbleX << "-" << bubbleRight;
    ASSERT_TRUE(alice->clickWhenVisible(QStringLiteral("menuReply")));
    ASSERT_TRUE(alice->waitVisible(QStringLiteral("replyBar")));
    EXPECT_EQ(alice->prop(QStringLiteral("replyBarTitle"), QStringLiteral("text")), QStringLiteral("Reply to You"));
    const QString quoted = QStringLiteral("<b>Question</b>");
    EXPECT_TRUE(alice->waitProp(QStringLiteral("replyBarText"), QStringLiteral("text"), quoted));
    EXPECT_EQ(alice->prop(QStringLiteral("messageEditor"), QStringLiteral("activeFocus")), QStringLiteral("true"));
    // The quote is the draft's, read again whenever the chat announces its
    // draft, and it waits for its message's entry then; both texts show sent.
    const auto sent = [&](const QString& row) {
        return alice->prop(row, QStringLiteral("deliveryStatus")) == QLatin1String("1");
    };
    expectDatedToday(*alice);
    expectPictures(*alice, QStringLiteral("reply"), true, [&] {
        return alice->prop(QStringLiteral("replyBarText"), QStringLiteral("text")) == quoted
               && sent(QStringLiteral("messageText:Question")) && sent(QStringLiteral("messageText:Anyone"));
    });

    // The reply is the chat's draft: after a restart it is there, quote and
    // all.
    ASSERT_TRUE(alice->quit());
    alice = std::make_unique<ShellClient>(deployment_, aliceHome_.path());
    ASSERT_TRUE(alice->reachesMainView());
    ASSERT_TRUE(alice->clickWhenVisible(QStringLiteral("chatRow:Bob"), 30000)) << qPrintable(alice->items(QStringLiteral("chatRow")));
    ASSERT_TRUE(alice->waitVisible(QStringLiteral("replyBar")));
    EXPECT_TRUE(alice->waitProp(QStringLiteral("replyBarText"), QStringLiteral("text"), quoted))
        << qPrintable(alice->prop(QStringLiteral("replyBarText"), QStringLiteral("text")));
    ASSERT_TRUE(alice->click(QStringLiteral("messageEditor")));
    alice->key(QStringLiteral("Esc"));
    EXPECT_TRUE(alice->waitGone(QStringLiteral("replyBar")));

    // After the restart the page of rows can come after the draft.
    ASSERT_TRUE(alice->waitVisible(QStringLiteral("messageText:Question")));
    ASSERT_TRUE(alice->rightClick(QStringLiteral("messageText:Question")));
    ASSERT_TRUE(alice->clickWhenVisible(QStringLiteral("menuReply")));
    ASSERT_TRUE(alice->waitVisible(QStringLiteral("replyBar")));
    ASSERT_TRUE(alice->click(QStringLiteral("messageEditor")));
    alice->type(QStringLiteral("Answer"));
    alice->key(QStringLiteral("Return"));
    EXPECT_TRUE(alice->waitGone(QStringLiteral("replyBar")));
    EXPECT_TRUE(showsText(*alice, QStringLiteral("Answer")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !alice->items(QStringLiteral("replyQuote:")).mid(6).isEmpty(); }, 20000))
        << qPrintable(alice->items(QStringLiteral("reply")));

    // A picture pasted as the reply takes the reply with it: what is
    // written next answers nothing.
    ASSERT_TRUE(files_.isValid());
    const QString picture = files_.filePath(QStringLiteral("answer.png"));
    {
        QImage image(160, 100, QImage::Format_RGB32);
        image.fill(QColor(200, 80, 40));
        ASSERT_TRUE(image.save(picture));
    }
    ASSERT_TRUE(alice->rightClick(QStringLiteral("messageText:Question")));
    ASSERT_TRUE(alice->clickWhenVisible(QStringLiteral("menuReply")));
    ASSERT_TRUE(alice->waitVisible(QStringLiteral("replyBar")));
    alice->clipboardImage(picture);
    ASSERT_TRUE(alice->click(QStringLiteral("messageEditor")));
    alice->key(QStringLiteral("Ctrl+V"));
    ASSERT_TRUE(alice->waitVisible(QStringLiteral("attachmentPreview")));
    ASSERT_TRUE(alice->click(QStringLiteral("attachmentSend")));
    const QString image = QStringLiteral("imageMessage:");
    ASSERT_TRUE(QTest::qWaitFor([&] { return alice->items(image).contains(image); }, 30000)) << qPrintable(alice->items(image));
    EXPECT_TRUE(alice->waitGone(QStringLiteral("replyBar")));
    const QString imageId = alice->items(image).mid(6).split(QLatin1Char(',')).first().mid(image.size());
    EXPECT_TRUE(alice->waitVisible(QStringLiteral("replyQuote:") + imageId)) << qPrintable(alice->items(QStringLiteral("reply")));
}

// "@" and a letter suggest the chat's members; Enter makes the mention.
TEST_F(EditorTest, AnAtSignSuggestsMentions)
{
    auto alice = aliceWithBobKnown();
    ASSERT_NO_FATAL_FAILURE(openChat(*alice, QStringLiteral("Bob")));
    alice->type(QStringLiteral("Hi @B"));
    ASSERT_TRUE(alice->waitVisible(QStringLiteral("mentionRow:Bob"), 20000))
        << qPrintable(alice->items(QStringLiteral("mention")));
    expectPictures(*alice, QStringLiteral("mentions"), false);
    alice->key(QStringLiteral("Return"));
    EXPECT_TRUE(alice->waitGone(QStringLiteral("mentionSuggestions")));
    EXPECT_TRUE(alice->waitProp(QStringLiteral("messageEditor"), QStringLiteral("text"), QStringLiteral("Hi @Bob")));
    EXPECT_EQ(alice->prop(QStringLiteral("messageEditor"), QStringLiteral("length")), QStringLiteral("8"));
    EXPECT_EQ(entitiesOf(*alice), QStringList{QStringLiteral("Mention 3-7 mention")});
    // A letter typed into the mention makes it text again.
    alice->key(QStringLiteral("Left"));
    alice->type(QStringLiteral("x"));
    EXPECT_TRUE(alice->waitProp(QStringLiteral("messageEditor"), QStringLiteral("text"), QStringLiteral("Hi @Bobx")));
    EXPECT_EQ(entitiesOf(*alice), QStringList());

    // With no suggestions open, Tab leaves the editor for the next control
    // and writes nothing; Shift+Tab comes back.
    const QString length = alice->prop(QStringLiteral("messageEditor"), QStringLiteral("length"));
    alice->key(QStringLiteral("Tab"));
    EXPECT_TRUE(alice->waitProp(QStringLiteral("messageEditor"), QStringLiteral("activeFocus"), QStringLiteral("false")));
    EXPECT_EQ(alice->process().focus(), QStringLiteral("messageSend"));
    alice->key(QStringLiteral("Shift+Tab"));
    EXPECT_TRUE(alice->waitProp(QStringLiteral("messageEditor"), QStringLiteral("activeFocus"), QStringLiteral("true")));
    EXPECT_EQ(alice->prop(QStringLiteral("messageEditor"), QStringLiteral("length")), length);
}

// What is written stays the chat's draft: after a visit to another chat and
// after the program was closed and started again.
TEST_F(EditorTest, TheDraftSurvivesSwitchingChatsAndARestart)
{
    auto alice = aliceWithBobKnown();
    ASSERT_NO_FATAL_FAILURE(openChat(*alice, QStringLiteral("Bob")));
    alice->type(QStringLiteral("Half a thought"));
    ASSERT_NO_FATAL_FAILURE(openChat(*alice, QStringLiteral("Carol")));
    EXPECT_TRUE(alice->waitProp(QStringLiteral("messageEditor"), QStringLiteral("text"), QString()));
    alice->type(QStringLiteral("For Carol"));
    ASSERT_TRUE(alice->clickWhenVisible(QStringLiteral("sideChats")));
    ASSERT_TRUE(alice->clickWhenVisible(QStringLiteral("chatRow:Bob")));
    ASSERT_TRUE(alice->waitProp(QStringLiteral("workspaceTitle"), QStringLiteral("text"), QStringLiteral("Bob")));
    EXPECT_TRUE(alice->waitProp(QStringLiteral("messageEditor"), QStringLiteral("text"), QStringLiteral("Half a thought")));

    ASSERT_TRUE(alice->quit());
    alice = std::make_unique<ShellClient>(deployment_, aliceHome_.path());
    ASSERT_TRUE(alice->reachesMainView());
    ASSERT_TRUE(alice->clickWhenVisible(QStringLiteral("chatRow:Carol"), 30000)) << qPrintable(alice->items(QStringLiteral("chatRow")));
    EXPECT_TRUE(alice->waitProp(QStringLiteral("messageEditor"), QStringLiteral("text"), QStringLiteral("For Carol")));
    ASSERT_TRUE(alice->clickWhenVisible(QStringLiteral("chatRow:Bob")));
    EXPECT_TRUE(alice->waitProp(QStringLiteral("messageEditor"), QStringLiteral("text"), QStringLiteral("Half a thought")));
}

// The hook's two rates of typing, each in a chat of its own: every key
// posted at once (all in one turn of the event loop), and key by key.
const struct
{
    const char* chat;
    const char* command;
    const char* answer;
} kTypingRates[] = {{"Bob", "typeposted ", "typedposted"}, {"Carol", "type ", "typed"}};

// A thousand characters typed faster than the core stores the drafts they
// make: all of them in one turn of the event loop (posted at once), and each
// in a turn of its own (the drafts queue up behind the core's writes). Every
// character stays in the editor and in the chat's draft.
TEST_F(EditorTest, NoTypedCharacterIsLostAtAnyRate)
{
    QString text;
    const QString letters = QStringLiteral("abcdefghij klmnopqrstuvwxyz 0123456789 ");
    for (int i = 0; text.size() < 999; ++i)
        text += letters.at(i % letters.size());
    text += QLatin1Char('.');
    ASSERT_EQ(text.size(), 1000);

    auto alice = aliceWithBobKnown();
    for (const auto& rate : kTypingRates) {
        SCOPED_TRACE(rate.command);
        const QString chat = QLatin1String(rate.chat);
        ASSERT_NO_FATAL_FAILURE(openChat(*alice, chat));
        EXPECT_FALSE(alice->command(QLatin1String(rate.command) + text, QLatin1String(rate.answer), 60000).isEmpty());
        EXPECT_TRUE(alice->waitProp(QStringLiteral("messageEditor"), QStringLiteral("length"), QStringLiteral("1000"), 30000))
            << qPrintable(alice->prop(QStringLiteral("messageEditor"), QStringLiteral("length")));
        EXPECT_EQ(alice->prop(QStringLiteral("messageEditor"), QStringLiteral("text")), text);
    }
    // The drafts the core stored: each chat's whole text when it is opened
    // again, after the echoes of every keystroke came back.
    for (const auto& rate : kTypingRates) {
        ASSERT_TRUE(alice->clickWhenVisible(QStringLiteral("sideChats")));
        const QString chat = QLatin1String(rate.chat);
        ASSERT_TRUE(alice->clickWhenVisible(QStringLiteral("chatRow:") + chat));
        ASSERT_TRUE(alice->waitProp(QStringLiteral("workspaceTitle"), QStringLiteral("text"), chat));
        EXPECT_TRUE(alice->waitProp(QStringLiteral("messageEditor"), QStringLiteral("text"), text, 30000)) << rate.chat;
    }
}

// Emoji typed from the keyboard, each a character beyond the basic plane,
// key by key and all keys at once: every one goes out whole, the text
// around them unchanged.
TEST_F(EditorTest, EmojiTypedFromTheKeyboardGoOutWhole)
{
    const QString text = QStringLiteral("Hi \U0001F44B and \U0001F600 \u00E9t\u00E9 \U0001F1E9\U0001F1EA!");
    auto alice = aliceWithBobKnown();
    for (const auto& rate : kTypingRates) {
        SCOPED_TRACE(rate.command);
        ASSERT_NO_FATAL_FAILURE(openChat(*alice, QLatin1String(rate.chat)));
        EXPECT_FALSE(alice->command(QLatin1String(rate.command) + text, QLatin1String(rate.answer)).isEmpty());
        EXPECT_TRUE(alice->waitProp(QStringLiteral("messageEditor"), QStringLiteral("text"), text))
            << qPrintable(alice->prop(QStringLiteral("messageEditor"), QStringLiteral("text")));
        alice->key(QStringLiteral("Return"));
        EXPECT_TRUE(showsText(*alice, text)) << qPrintable(alice->items(QStringLiteral("messageText:")));
    }
}

// A 5 MB file dropped onto the chat and a picture pasted from the clipboard
// reach bob; a file over the core's limit shows the limit and sends nothing.
TEST_F(EditorTest, DroppedAndPastedFilesAreSentWithinTheLimits)
{
    ASSERT_TRUE(files_.isValid());
    const QString fiveMb = files_.filePath(QStringLiteral("report.bin"));
    {
        QFile file(fiveMb);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        QByteArray block(1024 * 1024, '\0');
        for (int i = 0; i < block.size(); ++i)
            block[i] = char(i * 7);
        for (int i = 0; i < 5; ++i)
            file.write(block);
    }
    // Sparse: its size is what counts.
    const QString tooBig = files_.filePath(QStringLiteral("huge.bin"));
    {
        QFile file(tooBig);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(kMaxFileSize + 1));
    }
    const QString picture = files_.filePath(QStringLiteral("picture.png"));
    {
        QImage image(320, 200, QImage::Format_RGB32);
        image.fill(QColor(40, 120, 200));
        QPainter painter(&image);
        painter.fillRect(40, 40, 120, 80, QColor(250, 200, 40));
        painter.end();
        ASSERT_TRUE(image.save(picture));
    }

    auto alice = aliceWithBobKnown();
    ASSERT_NO_FATAL_FAILURE(openChat(*alice, QStringLiteral("Bob")));
    // Once the files or the long text are sent or canceled, what is typed
    // goes into the editor.
    const auto typedIntoTheEditor = [&] {
        const int before = alice->prop(QStringLiteral("messageEditor"), QStringLiteral("length")).toInt();
        alice->type(QStringLiteral("x"));
        const bool typed =
            alice->waitProp(QStringLiteral("messageEditor"), QStringLiteral("length"), QString::number(before + 1));
        alice->key(QStringLiteral("Backspace"));
        return typed && alice->waitProp(QStringLiteral("messageEditor"), QStringLiteral("length"), QString::number(before));
    };

    // Over the limit: the limit's text, Send off, nothing posted.
    ASSERT_TRUE(alice->drop(QStringLiteral("chatDropArea"), {tooBig}));
    ASSERT_TRUE(alice->waitVisible(QStringLiteral("attachmentProblem")));
    EXPECT_EQ(alice->prop(QStringLiteral("attachmentProblem"), QStringLiteral("text")),
              QStringLiteral("Files larger than 200.0 MB cannot be sent"));
    EXPECT_EQ(alice->prop(QStringLiteral("attachmentSend"), QStringLiteral("enabled")), QStringLiteral("false"));
    expectPictures(*alice, QStringLiteral("toobig"));
    ASSERT_TRUE(alice->click(QStringLiteral("attachmentCancel")));
    EXPECT_TRUE(alice->waitGone(QStringLiteral("attachmentProblem")));
    EXPECT_TRUE(typedIntoTheEditor());

    // The 5 MB file, dropped.
    ASSERT_TRUE(alice->drop(QStringLiteral("chatDropArea"), {fiveMb}));
    ASSERT_TRUE(alice->waitVisible(QStringLiteral("attachmentFile:report.bin")));
    ASSERT_TRUE(alice->click(QStringLiteral("attachmentSend")));
    EXPECT_TRUE(alice->waitGone(QStringLiteral("attachmentFile:report.bin")));
    EXPECT_TRUE(typedIntoTheEditor());
    ASSERT_TRUE(QTest::qWaitFor([&] { return postedWithFiles().size() == 1; }, 60000));
    const auto file = postedWithFiles().first();
    EXPECT_GE(file.files.first().size, 5 * 1024 * 1024);
    EXPECT_TRUE(QTest::qWaitFor([&] { return deliveredToBob(file.messageId); }, 30000));

    // The picture, pasted.
    alice->clipboardImage(picture);
    ASSERT_TRUE(alice->click(QStringLiteral("messageEditor")));
    alice->key(QStringLiteral("Ctrl+V"));
    ASSERT_TRUE(alice->waitVisible(QStringLiteral("attachmentPreview")));
    EXPECT_EQ(alice->prop(QStringLiteral("messageEditor"), QStringLiteral("text")), QString());
    // Enter in the empty editor sends it, as Send does.
    alice->key(QStringLiteral("Return"));
    EXPECT_TRUE(alice->waitGone(QStringLiteral("attachmentPreview")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return postedWithFiles().size() == 2; }, 60000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return deliveredToBob(postedWithFiles().last().messageId); }, 30000));

    // Files on the clipboard, over the limit: the same text.
    alice->clipboardFiles({tooBig});
    ASSERT_TRUE(alice->click(QStringLiteral("messageEditor")));
    alice->key(QStringLiteral("Ctrl+V"));
    ASSERT_TRUE(alice->waitVisible(QStringLiteral("attachmentProblem")));
    EXPECT_EQ(alice->prop(QStringLiteral("attachmentProblem"), QStringLiteral("text")),
              QStringLiteral("Files larger than 200.0 MB cannot be sent"));
    ASSERT_TRUE(alice->click(QStringLiteral("attachmentSend")));
    alice->key(QStringLiteral("Return"));
    ASSERT_TRUE(alice->click(QStringLiteral("attachmentCancel")));
    EXPECT_TRUE(alice->waitGone(QStringLiteral("attachmentProblem")));
    EXPECT_EQ(postedWithFiles().size(), 2);

    // A text over 4096 characters goes as a text file, when asked.
    const QString longText = files_.filePath(QStringLiteral("long.txt"));
    {
        QFile file(longText);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("word ").repeated(1000));
    }
    alice->clipboardText(longText);
    ASSERT_TRUE(alice->click(QStringLiteral("messageEditor")));
    alice->key(QStringLiteral("Ctrl+V"));
    ASSERT_TRUE(alice->waitProp(QStringLiteral("messageEditor"), QStringLiteral("length"), QStringLiteral("5000")));
    alice->key(QStringLiteral("Return"));
    ASSERT_TRUE(alice->waitVisible(QStringLiteral("longTextBar")));
    EXPECT_EQ(alice->prop(QStringLiteral("longTextInfo"), QStringLiteral("text")),
              QStringLiteral("The text is longer than 4096 characters. Send it as a text file?"));
    // The bar's buttons pressed from the keyboard: the keys come back to the
    // editor, and the text stays there when canceled.
    const auto pressedByKeys = [&](const QString& button) {
        for (int i = 0; i < 8 && alice->prop(button, QStringLiteral("activeFocus")) != QLatin1String("true"); ++i)
            alice->key(QStringLiteral("Shift+Tab"));
        if (alice->prop(button, QStringLiteral("activeFocus")) != QLatin1String("true"))
            return false;
        alice->key(QStringLiteral("Return"));
        return alice->waitGone(QStringLiteral("longTextBar"));
    };
    ASSERT_TRUE(pressedByKeys(QStringLiteral("longTextCancel")));
    EXPECT_EQ(alice->prop(QStringLiteral("messageEditor"), QStringLiteral("length")), QStringLiteral("5000"));
    EXPECT_TRUE(typedIntoTheEditor());
    alice->key(QStringLiteral("Return"));
    ASSERT_TRUE(alice->waitVisible(QStringLiteral("longTextBar")));
    ASSERT_TRUE(pressedByKeys(QStringLiteral("longTextSendAsFile")));
    EXPECT_TRUE(alice->waitProp(QStringLiteral("messageEditor"), QStringLiteral("length"), QStringLiteral("0")));
    EXPECT_TRUE(typedIntoTheEditor());
    ASSERT_TRUE(QTest::qWaitFor([&] { return postedWithFiles().size() == 3; }, 60000));
    EXPECT_GE(postedWithFiles().last().files.first().size, 5000);
    // Nothing went as a text.
    EXPECT_EQ(deployment_.messageService()->storedMessages().size(), 3);
}

// The editor's menu of the right button cuts, copies, pastes and selects
// all, each offered only when it can act.
TEST_F(EditorTest, TheEditorsMenuCutsCopiesPastesAndSelectsAll)
{
    auto alice = aliceWithBobKnown();
    ASSERT_NO_FATAL_FAILURE(openChat(*alice, QStringLiteral("Bob")));
    alice->type(QStringLiteral("Hello menu"));
    ASSERT_TRUE(alice->waitProp(QStringLiteral("messageEditor"), QStringLiteral("text"), QStringLiteral("Hello menu")));

    ASSERT_TRUE(alice->rightClick(QStringLiteral("messageEditor")));
    ASSERT_TRUE(alice->waitProp(QStringLiteral("textEditMenu"), QStringLiteral("opened"), QStringLiteral("true")));
    // Nothing selected: nothing to cut or copy.
    const struct {
        const char* item;
        const char* text;
        const char* enabled;
    } unselected[] = {{"textEditCut", "Cut", "false"},
                      {"textEditCopy", "Copy", "false"},
                      {"textEditPaste", "Paste", "true"},
                      {"textEditSelectAll", "Select all", "true"}};
    for (const auto& row : unselected) {
        EXPECT_EQ(alice->prop(QLatin1String(row.item), QStringLiteral("text")), QLatin1String(row.text));
        EXPECT_EQ(alice->prop(QLatin1String(row.item), QStringLiteral("enabled")), QLatin1String(row.enabled)) << row.item;
    }
    ASSERT_TRUE(alice->click(QStringLiteral("textEditSelectAll")));
    ASSERT_TRUE(alice->waitProp(QStringLiteral("textEditMenu"), QStringLiteral("opened"), QStringLiteral("false")));
    EXPECT_EQ(alice->prop(QStringLiteral("messageEditor"), QStringLiteral("selectedText")), QStringLiteral("Hello menu"));
    // The typing is back in the editor.
    EXPECT_TRUE(alice->waitProp(QStringLiteral("messageEditor"), QStringLiteral("activeFocus"), QStringLiteral("true")));

    ASSERT_TRUE(alice->rightClick(QStringLiteral("messageEditor")));
    ASSERT_TRUE(alice->waitProp(QStringLiteral("textEditMenu"), QStringLiteral("opened"), QStringLiteral("true")));
    EXPECT_EQ(alice->prop(QStringLiteral("textEditCut"), QStringLiteral("enabled")), QStringLiteral("true"));
    EXPECT_EQ(alice->prop(QStringLiteral("textEditSelectAll"), QStringLiteral("enabled")), QStringLiteral("false"));
    // The selection stays shown under the open menu.
    EXPECT_EQ(alice->prop(QStringLiteral("messageEditor"), QStringLiteral("selectedText")), QStringLiteral("Hello menu"));
    EXPECT_TRUE(qmlgrab::matchesReference(alice->grab(QStringLiteral("editmenu")), QStringLiteral("editmenu_light_1000")));
    alice->set(QStringLiteral("theme"), QStringLiteral("dark"));
    EXPECT_TRUE(qmlgrab::matchesReference(alice->grab(QStringLiteral("editmenu_dark")), QStringLiteral("editmenu_dark_1000")));
    alice->set(QStringLiteral("theme"), QStringLiteral("light"));
    ASSERT_TRUE(alice->click(QStringLiteral("textEditCut")));
    EXPECT_TRUE(alice->waitProp(QStringLiteral("messageEditor"), QStringLiteral("text"), QString()));

    ASSERT_TRUE(alice->rightClick(QStringLiteral("messageEditor")));
    ASSERT_TRUE(alice->waitProp(QStringLiteral("textEditMenu"), QStringLiteral("opened"), QStringLiteral("true")));
    ASSERT_TRUE(alice->click(QStringLiteral("textEditPaste")));
    EXPECT_TRUE(alice->waitProp(QStringLiteral("messageEditor"), QStringLiteral("text"), QStringLiteral("Hello menu")));
    // Copied back out of the editor, it pastes a second time.
    alice->key(QStringLiteral("Ctrl+A"));
    ASSERT_TRUE(alice->rightClick(QStringLiteral("messageEditor")));
    ASSERT_TRUE(alice->clickWhenVisible(QStringLiteral("textEditCopy")));
    alice->key(QStringLiteral("End"));
    ASSERT_TRUE(alice->rightClick(QStringLiteral("messageEditor")));
    ASSERT_TRUE(alice->clickWhenVisible(QStringLiteral("textEditPaste")));
    EXPECT_TRUE(alice->waitProp(QStringLiteral("messageEditor"), QStringLiteral("text"), QStringLiteral("Hello menuHello menu")));
}

// Emoji, a skin-tone sequence and flags come out in colour in the editor and
// in the sent bubble (the colour emoji face stands behind the design's font).
TEST_F(EditorTest, EmojiAndFlagsShowInColourInTheBubble)
{
    ASSERT_TRUE(files_.isValid());
    const QString text = QStringLiteral("Hi \U0001F44B\U0001F3FD \U0001F1E9\U0001F1EA \U0001F1EF\U0001F1F5 \U0001F600 \u2764\uFE0F");
    const QString path = files_.filePath(QStringLiteral("emoji.txt"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.toUtf8());
    }
    auto alice = aliceWithBobKnown();
    ASSERT_NO_FATAL_FAILURE(openChat(*alice, QStringLiteral("Bob")));
    alice->clipboardText(path);
    ASSERT_TRUE(alice->click(QStringLiteral("messageEditor")));
    alice->key(QStringLiteral("Ctrl+V"));
    ASSERT_TRUE(alice->waitProp(QStringLiteral("messageEditor"), QStringLiteral("text"), text));
    alice->key(QStringLiteral("Return"));
    ASSERT_TRUE(showsText(*alice, text)) << qPrintable(alice->items(QStringLiteral("messageText:")));
    expectDatedToday(*alice);
    // Its tick comes after the text.
    expectPictures(*alice, QStringLiteral("emoji"), true, [&] {
        return alice->prop(QStringLiteral("messageText:") + text, QStringLiteral("deliveryStatus")) == QLatin1String("1");
    });
}

// A picture the import refuses (wider than the decoder's cap) says so in its
// strip instead of waiting there with an empty bar, and the strip can be
// taken away; nothing is posted.
TEST_F(EditorTest, ARefusedPictureSaysWhyAndItsStripCanBeRemoved)
{
    ASSERT_TRUE(files_.isValid());
    const QString wide = files_.filePath(QStringLiteral("panorama.png"));
    {
        QImage image(8200, 8, QImage::Format_RGB32);
        image.fill(QColor(40, 120, 200));
        ASSERT_TRUE(image.save(wide));
    }
    auto alice = aliceWithBobKnown();
    ASSERT_NO_FATAL_FAILURE(openChat(*alice, QStringLiteral("Bob")));
    ASSERT_TRUE(alice->drop(QStringLiteral("chatDropArea"), {wide}));
    ASSERT_TRUE(alice->waitVisible(QStringLiteral("attachmentFile:panorama.png")));
    ASSERT_TRUE(alice->click(QStringLiteral("attachmentSend")));
    ASSERT_TRUE(alice->waitVisible(QStringLiteral("attachmentImportError"), 30000));
    EXPECT_EQ(alice->prop(QStringLiteral("attachmentImportError"), QStringLiteral("text")),
              QStringLiteral("Not sent: the picture is damaged or too large"));
    expectPictures(*alice, QStringLiteral("refused"));
    // The reason is read whole in the narrow window too, beside a short name.
    EXPECT_TRUE(alice->resize(800, 500));
    EXPECT_EQ(alice->prop(QStringLiteral("attachmentImportError"), QStringLiteral("truncated")), QStringLiteral("false"));
    EXPECT_TRUE(alice->resize(1000, 750));
    ASSERT_TRUE(alice->click(QStringLiteral("attachmentImportRemove")));
    EXPECT_TRUE(alice->waitGone(QStringLiteral("attachmentImport")));
    EXPECT_TRUE(postedWithFiles().isEmpty());
}

// A recording of the test tone, sent, reaches bob; cancelled ones send
// nothing.
TEST_F(EditorTest, AVoiceMessageIsRecordedAndSent)
{
    qputenv("ZORVEK_SHELL_TEST_TONE", "440");
    auto alice = aliceWithBobKnown();
    qunsetenv("ZORVEK_SHELL_TEST_TONE");
    ASSERT_NO_FATAL_FAILURE(openChat(*alice, QStringLiteral("Bob")));

    // Two clicks on the microphone start a recording and no more, though
    // Send comes up where the second lands: a double click (Qt's, which
    // left the keys on Send before) and two clicks half a second apart
    // (which sent a blank message before).
    const auto recordsOnSecondClick = [&](int gapMs) {
        SCOPED_TRACE(gapMs);
        ASSERT_TRUE(alice->xDoubleClick(QStringLiteral("voiceRecordButton"), gapMs));
        ASSERT_TRUE(alice->waitVisible(QStringLiteral("voiceRecorder")));
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return alice->prop(QStringLiteral("voiceRecordTime"), QStringLiteral("text")).endsWith(QLatin1String(":01")); },
            20000))
            << qPrintable(alice->prop(QStringLiteral("voiceRecordTime"), QStringLiteral("text")));
        EXPECT_TRUE(postedWithFiles().isEmpty());
    };
    ASSERT_NO_FATAL_FAILURE(recordsOnSecondClick(150));

    // Escape cancels as the button does; the editor has the keys again.
    // (The pointer off the buttons first: an open tool tip takes the first
    // Escape.)
    ASSERT_TRUE(alice->click(QStringLiteral("chatsHeader")));
    EXPECT_TRUE(alice->waitProp(QStringLiteral("voiceRecorder"), QStringLiteral("activeFocus"), QStringLiteral("true")));
    alice->key(QStringLiteral("Esc"));
    EXPECT_TRUE(alice->waitGone(QStringLiteral("voiceRecorder")));
    EXPECT_TRUE(alice->waitProp(QStringLiteral("messageEditor"), QStringLiteral("activeFocus"), QStringLiteral("true")));
    ASSERT_NO_FATAL_FAILURE(recordsOnSecondClick(450));
    ASSERT_TRUE(alice->click(QStringLiteral("voiceRecordCancel")));
    EXPECT_TRUE(alice->waitGone(QStringLiteral("voiceRecorder")));

    ASSERT_TRUE(alice->click(QStringLiteral("voiceRecordButton")));
    ASSERT_TRUE(alice->waitVisible(QStringLiteral("voiceRecorder")));
    // Two seconds of tone.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QString time = alice->prop(QStringLiteral("voiceRecordTime"), QStringLiteral("text"));
            return time.endsWith(QLatin1String(":02")) || time.endsWith(QLatin1String(":03"));
        },
        20000))
        << qPrintable(alice->prop(QStringLiteral("voiceRecordTime"), QStringLiteral("text")));
    expectPictures(*alice, QStringLiteral("recorder"));
    ASSERT_TRUE(alice->click(QStringLiteral("voiceRecordSend")));
    EXPECT_TRUE(alice->waitGone(QStringLiteral("voiceRecorder")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return postedWithFiles().size() == 1; }, 60000));
    const auto voice = postedWithFiles().first();
    // Two seconds of silence come to about 1.3 kB sealed, of the tone to
    // about 8 kB.
    EXPECT_GT(voice.files.first().size, 4000);
    EXPECT_TRUE(QTest::qWaitFor([&] { return deliveredToBob(voice.messageId); }, 30000));
}

// The attachment chooser opens in the documents folder, or in the home
// folder where there is none (never where the program was started), and then
// where the last file was chosen during the run.
TEST_F(EditorTest, TheFileChooserOpensInTheDocumentsOrHomeFolderThenWhereAFileWasChosen)
{
    ASSERT_TRUE(files_.isValid());
    const QString userHome = QDir(files_.path()).filePath(QStringLiteral("user"));
    const QString documents = QDir(userHome).filePath(QStringLiteral("Documents"));
    ASSERT_TRUE(QDir().mkpath(documents));
    const QString file = fileInFiles(QStringLiteral("elsewhere/notes.txt"));
    ASSERT_FALSE(file.isEmpty());
    const QString elsewhere = QFileInfo(file).absolutePath();
    ASSERT_TRUE(deployment_.start());
    signedIn(bobHome_, "bob");
    // The program's home is the user's folder; it starts in another.
    const auto withHome = [&](const std::function<std::unique_ptr<ShellClient>()>& make) {
        const QByteArray savedHome = qgetenv("HOME");
        qputenv("HOME", QFile::encodeName(userHome));
        auto client = make();
        qputenv("HOME", savedHome);
        return client;
    };
    auto alice = withHome([&] { return signedIn(aliceHome_, "alice"); });
    ASSERT_NO_FATAL_FAILURE(openChat(*alice, QStringLiteral("Bob")));
    ASSERT_TRUE(alice->click(QStringLiteral("attachButton")));
    QString shown = alice->chooserFolder();
    EXPECT_EQ(shown, documents) << qPrintable(shown);
    ASSERT_TRUE(alice->choose({file}));
    ASSERT_TRUE(alice->waitVisible(QStringLiteral("attachmentFile:notes.txt")));
    ASSERT_TRUE(alice->click(QStringLiteral("attachmentCancel")));
    ASSERT_TRUE(alice->click(QStringLiteral("attachButton")));
    shown = alice->chooserFolder();
    EXPECT_EQ(shown, elsewhere) << qPrintable(shown);
    ASSERT_TRUE(alice->choose({file}));
    ASSERT_TRUE(alice->quit());

    // The next run starts afresh; without a documents folder it opens at home.
    ASSERT_TRUE(QDir(documents).removeRecursively());
    alice = withHome([&] { return std::make_unique<ShellClient>(deployment_, aliceHome_.path()); });
    ASSERT_TRUE(alice->reachesMainView());
    ASSERT_TRUE(alice->clickWhenVisible(QStringLiteral("chatRow:Bob"), 30000));
    ASSERT_TRUE(alice->clickWhenVisible(QStringLiteral("messageEditor")));
    ASSERT_TRUE(alice->click(QStringLiteral("attachButton")));
    shown = alice->chooserFolder();
    EXPECT_EQ(shown, userHome) << qPrintable(shown);
}

// A file's whole path typed into the chooser's name field, the dialog left
// in the folder it opened in: the next chooser opens in that file's folder
// all the same, after a file taken for sending as after one saved.
TEST_F(EditorTest, AChooserOpensInTheFolderOfAFileGivenByItsTypedPath)
{
    const QString file = fileInFiles(QStringLiteral("elsewhere/notes.txt"));
    ASSERT_FALSE(file.isEmpty());
    const QString elsewhere = QFileInfo(file).absolutePath();
    const QString keep = QDir(files_.path()).filePath(QStringLiteral("keep"));
    ASSERT_TRUE(QDir().mkpath(keep));
    auto alice = aliceWithBobKnown();
    ASSERT_NO_FATAL_FAILURE(openChat(*alice, QStringLiteral("Bob")));
    ASSERT_TRUE(alice->click(QStringLiteral("attachButton")));
    const QString first = alice->chooserFolder();
    ASSERT_FALSE(first.isEmpty());
    ASSERT_NE(first, elsewhere);
    ASSERT_TRUE(alice->chooseTyped(file));
    ASSERT_TRUE(alice->waitVisible(QStringLiteral("attachmentFile:notes.txt")));
    ASSERT_TRUE(alice->click(QStringLiteral("attachmentSend")));
    ASSERT_TRUE(alice->waitVisible(QStringLiteral("fileSave:notes.txt"), 30000))
        << qPrintable(alice->items(QStringLiteral("file")));

    // Saved: the chooser offers the name where the sent file lay, and a
    // path typed into another folder is where the next one opens.
    ASSERT_TRUE(alice->click(QStringLiteral("fileSave:notes.txt")));
    QString shown = alice->chooserFolder();
    EXPECT_EQ(shown, elsewhere) << qPrintable(shown);
    const QString saved = QDir(keep).filePath(QStringLiteral("copy.txt"));
    ASSERT_TRUE(alice->chooseTyped(saved));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo(saved).size() == 5; }, 30000));
    ASSERT_TRUE(alice->click(QStringLiteral("attachButton")));
    shown = alice->chooserFolder();
    EXPECT_EQ(shown, keep) << qPrintable(shown);
    ASSERT_TRUE(alice->chooseTyped(file));
    ASSERT_TRUE(alice->waitVisible(QStringLiteral("attachmentFile:notes.txt")));
    ASSERT_TRUE(alice->click(QStringLiteral("attachmentCancel")));
}

// A path typed whole into a chooser's name field opens the dialog's list of
// the names it matches; Enter takes the file, and the list goes with the
// dialog. Left on the screen on its own, it held the mouse: the next click
// anywhere only closed it.
TEST_F(EditorTest, AChooserClosedByEnterOnATypedPathTakesItsListOfNamesAlong)
{
    const QString file = fileInFiles(QStringLiteral("elsewhere/notes.txt"));
    // The saved name begins an older file's name, which the list offers.
    const QString older = fileInFiles(QStringLiteral("keep/copy.txt.bak"));
    ASSERT_FALSE(file.isEmpty());
    ASSERT_FALSE(older.isEmpty());
    const QString saved = older.chopped(4);
    auto alice = aliceWithBobKnown();
    ASSERT_NO_FATAL_FAILURE(openChat(*alice, QStringLiteral("Bob")));
    const struct {
        const char* chooser;
        QString opener;
        QString typed;
        std::function<bool()> chosen;
        // What the file's bubble reads once the chooser's work is done.
        QString bubbleState;
        // One click of the X server's pointer after it, and what it shows.
        QString next;
        QString shown;
    } rounds[] = {
        {"the files to send", QStringLiteral("attachButton"), file,
         [&] { return alice->waitVisible(QStringLiteral("attachmentFile:notes.txt")); }, QString(),
         QStringLiteral("attachmentSend"), QStringLiteral("fileSave:notes.txt")},
        // Written whole, it is no longer "Saving…": its size again.
        {"where a received file is saved", QStringLiteral("fileSave:notes.txt"), saved,
         [&] { return QTest::qWaitFor([&] { return QFileInfo(saved).size() == 5; }, 30000); }, QStringLiteral("5 B"),
         QStringLiteral("attachButton"), QString()},
    };
    for (const auto& round : rounds) {
        SCOPED_TRACE(round.chooser);
        ASSERT_TRUE(alice->click(round.opener));
        ASSERT_FALSE(alice->chooserFolder().isEmpty());
        ASSERT_TRUE(alice->chooseTyped(round.typed));
        ASSERT_TRUE(round.chosen());
        if (!round.bubbleState.isEmpty()) {
            EXPECT_TRUE(alice->waitProp(QStringLiteral("fileState:notes.txt"), QStringLiteral("text"), round.bubbleState, 10000))
                << qPrintable(alice->prop(QStringLiteral("fileState:notes.txt"), QStringLiteral("text")));
            EXPECT_TRUE(alice->waitVisible(QStringLiteral("fileSave:notes.txt"), 10000));
        }
        EXPECT_EQ(alice->openWindows().join(QLatin1Char(' ')).toStdString(), "mainWindow");
        ASSERT_TRUE(alice->xClick(round.next));
        if (!round.shown.isEmpty())
            EXPECT_TRUE(alice->waitVisible(round.shown, 30000)) << qPrintable(alice->items(QStringLiteral("file")));
        else
            EXPECT_FALSE(alice->chooserFolder().isEmpty());
    }
}

// With the X server's own pointer and keyboard, as a person uses them: the
// chooser opened from the paper clip, the file taken with its Open button or
// a double click; then the window has the keyboard again (Enter sends) and
// one click on Send sends.
TEST_F(EditorTest, AfterTheChooserClosedTheWindowTakesKeysAndOneClickOnSend)
{
    const QString file = fileInFiles(QStringLiteral("minutes.txt"), "minutes");
    ASSERT_FALSE(file.isEmpty());
    auto alice = aliceWithBobKnown();
    ASSERT_NO_FATAL_FAILURE(openChat(*alice, QStringLiteral("Bob")));
    const struct {
        ShellClient::Pick pick;
        const char* how;
        bool byEnter;
    } rounds[] = {{ShellClient::Pick::OpenButton, "the Open button, then Enter", true},
                  {ShellClient::Pick::DoubleClick, "a double click, then Send", false}};
    int sent = 0;
    for (const auto& round : rounds) {
        SCOPED_TRACE(round.how);
        ASSERT_TRUE(alice->xClick(QStringLiteral("attachButton")));
        ASSERT_FALSE(alice->chooserFolder().isEmpty());
        ASSERT_TRUE(alice->xChoose(file, round.pick));
        ASSERT_TRUE(alice->waitVisible(QStringLiteral("attachmentFile:minutes.txt")));
        // The typing is the editor's again (not only for a moment).
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return alice->command(QStringLiteral("focus"), QStringLiteral("focus ")) == QLatin1String("focus messageEditor"); },
            5000))
            << qPrintable(alice->command(QStringLiteral("focus"), QStringLiteral("focus ")));
        if (round.byEnter)
            ASSERT_TRUE(alice->xKey(QStringLiteral("Return")));
        else
            ASSERT_TRUE(alice->xClick(QStringLiteral("attachmentSend")));
        ++sent;
        EXPECT_TRUE(alice->waitGone(QStringLiteral("attachmentFile:minutes.txt")));
        EXPECT_TRUE(QTest::qWaitFor([&] { return postedWithFiles().size() == sent; }, 30000));
        // What was not sent goes before the next round.
        if (alice->prop(QStringLiteral("attachmentCancel"), QStringLiteral("visible")) == QLatin1String("true"))
            alice->click(QStringLiteral("attachmentCancel"));
    }
    EXPECT_EQ(alice->command(QStringLiteral("windowinfo mainWindow"), QStringLiteral("windowinfo ")).section(QLatin1Char(' '), -1),
              QStringLiteral("active=1"));
}

}  // namespace
