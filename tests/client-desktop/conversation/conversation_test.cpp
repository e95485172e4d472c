// The conversation of the real client against the loopback deployment, used
// as a person uses it: a chat that holds every kind of message (stored
// straight into the message storage while the program is stopped), its
// formatting, links, marks, quotes, selection and deletion, a chat of ten
// thousand messages opened at its first unread one that reaches its top and
// its end at once and holds a bounded window of rows, a
// message search result opened in its chat, chats far down the chat list
// opened by a click right after a wheel turn, and two running clients
// writing to each other.
#include "../shell/shellclient.h"
#include "conversationstorage.h"
#include "globalconstants.h"

#include "../qml/qmlgrab.h"
#include "core/storages/chatslocalstorage.h"
#include "core/storages/localcontactsstorage.h"
#include "core/storages/localmessagesstorage.h"
#include "peers/frontpeercontactbytes.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdlib>

#include <memory>

namespace {

const char kConversationPassword[] = "secret";

// The message storage's identifiers of the message kinds.
const char kPreviewType[] = "com.zorvek.textmessagewithpreview";
const char kImageType[] = "com.zorvek.imagemessage";
const char kVoiceType[] = "com.zorvek.voicemessage";
const char kContactType[] = "com.zorvek.contactmessage";
const char kRemovedType[] = "com.zorvek.removedmessage";
const char kMiniBubbleType[] = "com.zorvek.minibubble";
const char kMissedCallType[] = "com.zorvek.service.missedcall";
const char kScreenshotType[] = "com.zorvek.service.screenshot.taken";

// Stored statuses: the core's delivery state plus one (0 uploaded, 1
// delivered, 2 read, 3 uploading, 4 error); the content state plus one,
// shifted by a byte; the edit mark, shifted by two.
constexpr qint64 kStoredUploaded = 1;
constexpr qint64 kStoredDelivered = 2;
constexpr qint64 kStoredRead = 3;
constexpr qint64 kStoredUploading = 4;
constexpr qint64 contentStatus(int coreState) { return qint64(coreState + 1) << 8; }
constexpr qint64 kStoredEdited = qint64(2) << 16;

const QString kFormattedText = QStringLiteral("Look at this page https://example.org/docs before the call");

// A POSIX time zone in which local midnight comes the given seconds from now
// (its offset counts the time behind UTC, to the second), no more than half
// a day off UTC.
QByteArray zoneWithMidnightIn(qint64 seconds)
{
    constexpr qint64 kDay = 86400;
    const qint64 utcSecond = QDateTime::currentDateTimeUtc().time().msecsSinceStartOfDay() / 1000;
    qint64 ahead = (kDay - seconds - utcSecond) % kDay;
    if (ahead > kDay / 2)
        ahead -= kDay;
    else if (ahead <= -kDay / 2)
        ahead += kDay;
    const qint64 behind = std::abs(ahead);
    return QStringLiteral("ZRV%1%2:%3:%4")
        .arg(ahead > 0 ? QLatin1Char('-') : QLatin1Char('+'))
        .arg(behind / 3600)
        .arg(behind / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(behind % 60, 2, 10, QLatin1Char('0'))
        .toLatin1();
}

// A version 1 entity document.
QByteArray entities(const QList<std::tuple<const char*, int, int>>& spans)
{
    QStringList items;
    for (const auto& span : spans)
        items << QStringLiteral("{\"type\":\"%1\",\"begin\":%2,\"end\":%3}")
                     .arg(QLatin1String(std::get<0>(span)))
                     .arg(std::get<1>(span))
                     .arg(std::get<2>(span));
    return QStringLiteral("{\"entities\":[%1],\"version\":1}").arg(items.join(QLatin1Char(','))).toUtf8();
}

// Some visible item's name starts with the prefix.
bool shows(ShellClient& client, const QString& prefix, int timeoutMs = 20000)
{
    return QTest::qWaitFor(
        [&] {
            const QStringList names = client.items(prefix).mid(6).split(QLatin1Char(','), Qt::SkipEmptyParts);
            return std::any_of(names.begin(), names.end(), [&](const QString& n) { return n.startsWith(prefix); });
        },
        timeoutMs);
}

// The message id a text row shows, from the names of its bubble.
QString bubbleIdOf(ShellClient& client, const QString& text)
{
    const QStringList names = client.items(QStringLiteral("message")).mid(6).split(QLatin1Char(','));
    const int row = names.indexOf(QStringLiteral("message:") + text);
    for (int i = row + 1; row >= 0 && i < names.size() && !names.at(i).startsWith(QLatin1String("message:")); ++i) {
        if (names.at(i).startsWith(QLatin1String("messageBubble:")))
            return names.at(i).mid(14);
    }
    return QString();
}

// The names an assistive tool reads inside the item with the keys. No
// answer fails here: an empty list would pass every check that something is
// not read.
QStringList namesInsideFocus(ShellClient& client)
{
    const auto names = client.process().accessibleInside();
    EXPECT_TRUE(names) << "no answer";
    return names.value_or(QStringList());
}

// Turns the wheel over the list (dy per step; positive goes up) until the
// row is wholly in view.
bool scrollTo(ShellClient& client, const QString& name, int dy)
{
    const auto settled = [&] {
        return QTest::qWaitFor([&] { return client.prop(QStringLiteral("messageList"), QStringLiteral("moving")) == QLatin1String("false"); }, 5000)
               && client.prop(name, QStringLiteral("inView")) == QLatin1String("true");
    };
    for (int i = 0; i < 40; ++i) {
        if (client.prop(name, QStringLiteral("inView")) == QLatin1String("true") && settled())
            return true;
        if (!client.wheel(QStringLiteral("messageList"), dy))
            return false;
        QTest::qWait(50);
    }
    return settled();
}

// Alice's chat with bob, opened from the contacts panel, the editor ready.
void openChatWithBob(ShellClient& alice)
{
    ASSERT_TRUE(alice.click(QStringLiteral("sideContacts")));
    ASSERT_TRUE(alice.clickWhenVisible(QStringLiteral("contactRow:Bob")));
    ASSERT_TRUE(alice.waitProp(QStringLiteral("contactDetailsDialog"), QStringLiteral("opened"), QStringLiteral("true")));
    ASSERT_TRUE(alice.click(QStringLiteral("contactOpenChat")));
    ASSERT_TRUE(alice.clickWhenVisible(QStringLiteral("messageEditor"), 30000));
}

class ConversationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(aliceHome_.isValid());
        ASSERT_TRUE(bobHome_.isValid());
        const QList<QPair<const char*, const char*>> people{{"alice", "Alice"}, {"bob", "Bob"}};
        for (const auto& person : people) {
            auto& account = deployment_.addAccount(QLatin1String(person.first), QLatin1String(kConversationPassword));
            account.vCard = FrontPeerContactBytes::vCard(QLatin1String(person.second), QString(), QByteArray(),
                                                         {{1, QLatin1String(person.first)}});
        }
        deployment_.accounts()
            .find(LoopbackAccountDirectory::loginHashOf(QStringLiteral("alice")))
            ->contacts.append(LoopbackAccountDirectory::loginHashOf(QStringLiteral("bob")));
    }

    // Alice's chat with bob as her client makes it (her first text opens
    // it); the program is stopped afterwards, its profile kept.
    void makeTheChat()
    {
        ASSERT_TRUE(deployment_.start());
        {
            ShellClient bob(deployment_, bobHome_.path());
            ASSERT_TRUE(bob.signIn(QStringLiteral("bob")));
        }
        ShellClient alice(deployment_, aliceHome_.path());
        ASSERT_TRUE(alice.signIn(QStringLiteral("alice")));
        ASSERT_NO_FATAL_FAILURE(openChatWithBob(alice));
        alice.type(QStringLiteral("Hello"));
        alice.key(QStringLiteral("Return"));
        ASSERT_TRUE(alice.waitProp(QStringLiteral("messageHeader"), QStringLiteral("deliveryStatus"), QStringLiteral("1"), 30000));
    }

    // The chat, its members and their identities, from the message the
    // program stored; that message goes, here and on the service, so that
    // only fixed times remain.
    void openStorage()
    {
        storage_ = std::make_unique<ConversationStorage>(aliceHome_.path(),
                                                         QStringLiteral(ZORVEK_DEFAULT_CONTAINER_PASSWORD));
        ASSERT_TRUE(storage_->isOpen());
        const ConversationStorage::Row sent = storage_->newest();
        ASSERT_NE(sent.chatId, 0);
        chatId_ = sent.chatId;
        alice_ = sent.contactId;
        aliceHash_ = sent.senderHash;
        bob_ = storage_->otherMember(chatId_, alice_);
        ASSERT_NE(bob_, 0);
        bobHash_ = storage_->contactHash(bob_);
        if (bobHash_.isEmpty())
            bobHash_ = QByteArray(40, 'b');
        ASSERT_TRUE(storage_->exec(QStringLiteral("DELETE FROM MessageStatuses WHERE senderMessageId = ?"), {sent.senderMessageId}));
        ASSERT_TRUE(storage_->exec(QStringLiteral("DELETE FROM Messages WHERE id = ?"), {sent.id}));
        ASSERT_TRUE(storage_->exec(QStringLiteral("DELETE FROM MessagesText WHERE rowid = ?"), {sent.id}));
        // The chat's history would bring it back.
        deployment_.messageService()->removeStoredMessage(sent.senderMessageId);
    }

    ConversationStorage::Message fromBob(const QString& text, const QDateTime& at)
    {
        ConversationStorage::Message m;
        m.contactId = bob_;
        m.senderHash = bobHash_;
        m.kind = 0;
        m.text = text;
        m.dateTime = at;
        m.statuses = {kStoredRead};
        return m;
    }
    ConversationStorage::Message fromAlice(const QString& text, const QDateTime& at, QList<qint64> statuses)
    {
        ConversationStorage::Message m;
        m.contactId = alice_;
        m.senderHash = aliceHash_;
        m.kind = 1;
        m.text = text;
        m.dateTime = at;
        m.statuses = statuses;
        return m;
    }
    qint64 store(const ConversationStorage::Message& m)
    {
        const qint64 id = storage_->insert(chatId_, m, ++senderMessageId_);
        EXPECT_NE(id, 0) << qPrintable(storage_->error());
        return id;
    }

    // The chat filled with Bob's texts a minute apart from the start,
    // "Message <n>" but the needle at its place, and the client again on the
    // profile, the newest text in view.
    void openBobsTexts(int count, int needleAt, const QString& needle, const QDateTime& start,
                       std::unique_ptr<ShellClient>* client)
    {
        ASSERT_NO_FATAL_FAILURE(makeTheChat());
        ASSERT_NO_FATAL_FAILURE(openStorage());
        ASSERT_TRUE(storage_->begin());
        for (int i = 1; i <= count; ++i)
            store(fromBob(i == needleAt ? needle : QStringLiteral("Message %1").arg(i), start.addSecs(qint64(i) * 60)));
        ASSERT_TRUE(storage_->commit());
        *client = reopen();
        ASSERT_TRUE(*client);
        ASSERT_TRUE((*client)->waitProp(QStringLiteral("message:Message %1").arg(count), QStringLiteral("inView"),
                                        QStringLiteral("true"), 30000));
    }

    // The chats panel's search for messages holding the text; its first
    // result chosen.
    static void openFirstFound(ShellClient& client, const QString& text)
    {
        ASSERT_TRUE(client.click(QStringLiteral("chatSearch")));
        client.type(text);
        ASSERT_TRUE(client.clickWhenVisible(QStringLiteral("searchMessages")));
        ASSERT_TRUE(client.waitVisible(QStringLiteral("messageResults")));
        ASSERT_TRUE(client.clickWhenVisible(QStringLiteral("foundMessage_0"), 30000))
            << qPrintable(client.items(QStringLiteral("found")));
    }

    // "Message 1" to "Message <count>", two minutes apart from two weeks
    // ago, every third one alice's; bob's among the newest unread ones have
    // no status.
    void storeNumberedTexts(int count, int unread)
    {
        const QDateTime start(QDate::currentDate().addDays(-14), QTime(8, 0));
        for (int i = 1; i <= count; ++i) {
            const QString text = QStringLiteral("Message %1").arg(i);
            const QDateTime when = start.addSecs(qint64(i) * 120);
            if (i % 3 == 0) {
                store(fromAlice(text, when, {kStoredUploaded, kStoredRead}));
            } else {
                auto m = fromBob(text, when);
                if (i > count - unread)
                    m.statuses.clear();
                store(m);
            }
        }
    }

    // The client again on the filled profile, the chat open.
    std::unique_ptr<ShellClient> reopen()
    {
        storage_.reset();
        auto alice = std::make_unique<ShellClient>(deployment_, aliceHome_.path());
        EXPECT_TRUE(alice->reachesMainView());
        // The pictures stay as stored: nothing is fetched on its own.
        alice->set(QStringLiteral("autoDownloadImages"), QStringLiteral("false"));
        alice->set(QStringLiteral("autoDownloadFiles"), QStringLiteral("false"));
        EXPECT_TRUE(alice->clickWhenVisible(QStringLiteral("chatRow:Bob"), 30000))
            << qPrintable(alice->items(QStringLiteral("chatRow")));
        EXPECT_TRUE(alice->waitProp(QStringLiteral("workspaceTitle"), QStringLiteral("text"), QStringLiteral("Bob"), 30000));
        return alice;
    }

    // Both themes at both sizes.
    void grabAll(ShellClient& alice, const QString& name)
    {
        EXPECT_TRUE(qmlgrab::matchesReference(alice.grab(name), name + QStringLiteral("_light_1000")));
        alice.set(QStringLiteral("theme"), QStringLiteral("dark"));
        EXPECT_TRUE(qmlgrab::matchesReference(alice.grab(name + QStringLiteral("_dark")), name + QStringLiteral("_dark_1000")));
        ASSERT_TRUE(alice.resize(800, 500));
        EXPECT_TRUE(qmlgrab::matchesReference(alice.grab(name + QStringLiteral("_dark800")), name + QStringLiteral("_dark_800")));
        alice.set(QStringLiteral("theme"), QStringLiteral("light"));
        EXPECT_TRUE(qmlgrab::matchesReference(alice.grab(name + QStringLiteral("_800")), name + QStringLiteral("_light_800")));
        ASSERT_TRUE(alice.resize(1000, 750));
    }

    // The days and times the pictures show, at any hour of the run: stored
    // times are this zone's, and a text sent now is in its morning, far from
    // a midnight that would turn the date rows.
    qmlgrab::ZoneScope zone_{qmlgrab::morningZone()};
    QTemporaryDir aliceHome_;
    QTemporaryDir bobHome_;
    LoopbackDeployment deployment_;
    std::unique_ptr<ConversationStorage> storage_;
    qint64 chatId_ = 0;
    qint64 alice_ = 0;
    qint64 bob_ = 0;
    QByteArray aliceHash_;
    QByteArray bobHash_;
    qint64 senderMessageId_ = 1000;
};

// Every kind of message the storage holds, each in its own delegate, in
// light and dark at both window sizes; the formatted text's link goes
// through the link service; the reply's quote goes to the message it
// answers; the marks of own messages; selection, copy and deletion.
TEST_F(ConversationTest, EveryKindOfMessageShowsInItsDelegate)
{
    ASSERT_NO_FATAL_FAILURE(makeTheChat());
    ASSERT_NO_FATAL_FAILURE(openStorage());
    const QDate today = QDate::currentDate();
    const auto at = [&](int daysAgo, int hour, int minute) { return QDateTime(today.addDays(-daysAgo), QTime(hour, minute)); };

    ASSERT_TRUE(storage_->begin());
    store(fromBob(QStringLiteral("Good morning! Are we still on for the review?"), at(1, 9, 0)));
    const qint64 answered = senderMessageId_;
    store(fromAlice(QStringLiteral("Yes at ten."), at(1, 9, 2), {kStoredUploaded, kStoredDelivered, kStoredRead}));

    store(fromBob(QStringLiteral("https://example.org/docs"), at(0, 8, 59)));
    auto formatted = fromBob(kFormattedText, at(0, 9, 0));
    const int page = kFormattedText.indexOf(QLatin1String("https"));
    const int callWord = kFormattedText.indexOf(QLatin1String("call"));
    formatted.entities = entities({{"Bold", 8, 12}, {"InlineUrl", page, page + 24}, {"Italic", callWord, callWord + 4}});
    store(formatted);
    const qint64 formattedSender = senderMessageId_;

    auto reply = fromAlice(QStringLiteral("Thanks - reading it now"), at(0, 9, 1), {kStoredUploaded, kStoredDelivered, kStoredEdited});
    reply.replyToSenderMessageId = formattedSender;
    reply.replyToSenderHash = bobHash_;
    store(reply);

    auto preview = fromBob(QStringLiteral("https://example.org"), at(0, 9, 3));
    preview.typeIdentifier = QLatin1String(kPreviewType);
    const qint64 previewId = store(preview);
    EXPECT_TRUE(storage_->exec(QStringLiteral("INSERT INTO MessagePreviews(messageId, url, normalizedUrl, title, "
                                              "description, valid) VALUES(?, ?, ?, ?, ?, 1)"),
                               {previewId, QStringLiteral("https://example.org"), QStringLiteral("https://example.org/"),
                                QStringLiteral("Example Domain"),
                                QStringLiteral("This domain is for use in illustrative examples.")}))
        << qPrintable(storage_->error());

    auto image = fromBob(QString(), at(0, 9, 4));
    image.typeIdentifier = QLatin1String(kImageType);
    image.fileName = QStringLiteral("photo.jpg");
    image.fileSize = 180000;
    image.statuses << contentStatus(1);
    const qint64 imageId = store(image);
    EXPECT_TRUE(storage_->exec(QStringLiteral("INSERT INTO MessageResizes(messageId, resizeNumber, width, height, format, "
                                              "path, downloadUrl, downloadSize, state) VALUES(?, 0, 800, 600, 0, '', ?, ?, 0)"),
                               {imageId, QStringLiteral("https://blocks.example/1"), 180000}))
        << qPrintable(storage_->error());

    auto file = fromBob(QString(), at(0, 9, 5));
    file.typeIdentifier = QStringLiteral("application/pdf");
    file.fileName = QStringLiteral("report.pdf");
    file.fileSize = 5 * 1024 * 1024;
    file.statuses << contentStatus(1);
    store(file);
    const qint64 fileSender = senderMessageId_;

    // Left uploading with nothing queued to send it: shown failed, with its Retry.
    auto voice = fromAlice(QString(), at(0, 9, 6), {kStoredUploading, contentStatus(0)});
    voice.typeIdentifier = QLatin1String(kVoiceType);
    voice.fileName = QStringLiteral("voice.ogg");
    voice.fileSize = 24000;
    store(voice);

    auto call = fromBob(QString(), at(0, 9, 7));
    call.typeIdentifier = QLatin1String(kMissedCallType);
    call.kind = 3;
    store(call);
    auto screenshot = fromBob(QString(), at(0, 9, 8));
    screenshot.typeIdentifier = QLatin1String(kScreenshotType);
    screenshot.kind = 3;
    store(screenshot);

    auto removed = fromBob(QString(), at(0, 9, 9));
    removed.typeIdentifier = QLatin1String(kRemovedType);
    store(removed);

    auto contact = fromBob(QString::fromLatin1(bobHash_), at(0, 9, 10));
    contact.typeIdentifier = QLatin1String(kContactType);
    store(contact);

    auto mini = fromBob(QStringLiteral("https://zorvek.example/c/team"), at(0, 9, 11));
    mini.typeIdentifier = QLatin1String(kMiniBubbleType);
    store(mini);

    auto forwarded = fromAlice(QStringLiteral("Forwarded from the team chat"), at(0, 9, 12), {kStoredUploaded});
    forwarded.attributes = 1;
    store(forwarded);
    auto aboutFile = fromAlice(QStringLiteral("Got the report"), at(0, 9, 12), {kStoredUploaded, kStoredRead});
    aboutFile.replyToSenderMessageId = fileSender;
    aboutFile.replyToSenderHash = bobHash_;
    store(aboutFile);
    auto oldReply = fromAlice(QStringLiteral("And the plan from yesterday?"), at(0, 9, 12), {kStoredUploaded, kStoredRead});
    oldReply.replyToSenderMessageId = answered;
    oldReply.replyToSenderHash = bobHash_;
    store(oldReply);
    store(fromAlice(QStringLiteral("This one did not go out"), at(0, 9, 13), {}));
    store(fromAlice(QStringLiteral("On its way"), at(0, 9, 14), {kStoredUploading}));
    ASSERT_TRUE(storage_->commit());

    auto alice = reopen();
    ASSERT_TRUE(alice);
    // Nothing unread: the newest message is at the bottom of the view.
    ASSERT_TRUE(alice->waitProp(QStringLiteral("message:On its way"), QStringLiteral("inView"), QStringLiteral("true"), 30000))
        << qPrintable(alice->items(QStringLiteral("message")));
    EXPECT_NE(alice->prop(QStringLiteral("jumpToEnd"), QStringLiteral("visible")), QStringLiteral("true"));

    // Own messages: the failed one offers a retry; the marks as stored.
    EXPECT_TRUE(shows(*alice, QStringLiteral("messageRetry:"))) << qPrintable(alice->items(QStringLiteral("message")));
    EXPECT_EQ(alice->prop(QStringLiteral("messageText:This one did not go out"), QStringLiteral("deliveryStatus")), QStringLiteral("5"));
    EXPECT_EQ(alice->prop(QStringLiteral("messageText:On its way"), QStringLiteral("deliveryStatus")), QStringLiteral("4"));
    EXPECT_EQ(alice->prop(QStringLiteral("messageText:Forwarded from the team chat"), QStringLiteral("deliveryStatus")), QStringLiteral("1"));
    for (const char* kind : {"voiceMessage:", "serviceMessage:", "callEntry", "deletedMessage:", "contactMessage:"})
        EXPECT_TRUE(shows(*alice, QLatin1String(kind))) << kind << qPrintable(alice->items(QString()));
    // The bubble tells the newest message's time as the chat's row does: in
    // the short format of the program's locale (the default one here, the
    // system's having no catalogue).
    const QString bubbleTime = alice->prop(QStringLiteral("message:On its way"), QStringLiteral("time"));
    EXPECT_EQ(bubbleTime, alice->prop(QStringLiteral("chatRow:Bob"), QStringLiteral("time")));
    EXPECT_EQ(bubbleTime, GlobalConstants::kDefaultLocale.toString(QTime(9, 14), QLocale::ShortFormat));
    grabAll(*alice, QStringLiteral("kinds_bottom"));

    // At the newest message the keys come to the list: it stays at its
    // end, with no way down offered.
    if (alice->prop(QStringLiteral("jumpToEnd"), QStringLiteral("visible")) == QLatin1String("true")) {
        ASSERT_TRUE(alice->click(QStringLiteral("jumpToEnd")));
    }
    ASSERT_TRUE(alice->waitProp(QStringLiteral("messageList"), QStringLiteral("atEnd"), QStringLiteral("true")));
    ASSERT_TRUE(shiftTabToTheMessages(*alice).endsWith(QStringLiteral("conversationRow")));
    EXPECT_EQ(alice->prop(QStringLiteral("messageList"), QStringLiteral("atEnd")), QStringLiteral("true"));
    EXPECT_NE(alice->prop(QStringLiteral("jumpToEnd"), QStringLiteral("visible")), QStringLiteral("true"));
    // Up to the highest text shown whole: the window made smaller keeps it
    // in view, not above the list's top.
    const QRect listPlace = alice->process().place(QStringLiteral("messageList"));
    QString highest;
    int highestY = listPlace.bottom();
    for (const QString& name : alice->items(QStringLiteral("message:")).mid(6).split(QLatin1Char(','))) {
        const QRect place = alice->process().place(name);
        // Clear of the list's top, with its row's margins.
        if (!place.isEmpty() && listPlace.contains(place) && place.y() > listPlace.y() + 24 && place.y() < highestY) {
            highest = name;
            highestY = place.y();
        }
    }
    ASSERT_FALSE(highest.isEmpty());
    for (int i = 0; i < 25 && alice->prop(highest, QStringLiteral("keyCurrent")) != QLatin1String("true"); ++i)
        alice->key(QStringLiteral("Up"));
    ASSERT_EQ(alice->prop(highest, QStringLiteral("keyCurrent")), QStringLiteral("true"));
    // An assistive tool reads a text once, by its row's name: the text
    // inside, which a click makes selectable, does not say it again.
    const QString words = highest.mid(8);
    const QString textRowName = alice->command(QStringLiteral("focusaccessible"), QStringLiteral("focusaccessible "));
    EXPECT_TRUE(textRowName.startsWith(QLatin1String("focusaccessible 34 "))) << qPrintable(textRowName);
    EXPECT_TRUE(textRowName.endsWith(QStringLiteral(": ") + words)) << qPrintable(textRowName);
    const QString inText = namesInsideFocus(*alice).join(QLatin1Char('\n'));
    EXPECT_FALSE(inText.contains(words)) << qPrintable(inText);
    ASSERT_TRUE(alice->resize(800, 500));
    EXPECT_TRUE(alice->waitProp(highest, QStringLiteral("inView"), QStringLiteral("true"), 5000)) << qPrintable(highest);
    EXPECT_EQ(alice->prop(highest, QStringLiteral("keyCurrent")), QStringLiteral("true"));
    ASSERT_TRUE(alice->resize(1000, 750));
    ASSERT_TRUE(alice->click(QStringLiteral("messageEditor")));

    // The middle of the chat, where a reply's quote leads: the file with the
    // picture above it and the call and the notice below.
    const QString aboutFileId = bubbleIdOf(*alice, QStringLiteral("Got the report"));
    ASSERT_FALSE(aboutFileId.isEmpty());
    const QList<std::tuple<int, int, const char*>> looks{{1000, 750, "light"}, {1000, 750, "dark"}, {800, 500, "dark"}, {800, 500, "light"}};
    for (const auto& look : looks) {
        ASSERT_TRUE(alice->resize(std::get<0>(look), std::get<1>(look)));
        alice->set(QStringLiteral("theme"), QLatin1String(std::get<2>(look)));
        if (alice->prop(QStringLiteral("jumpToEnd"), QStringLiteral("visible")) == QLatin1String("true")) {
            ASSERT_TRUE(alice->click(QStringLiteral("jumpToEnd")));
        }
        ASSERT_TRUE(scrollTo(*alice, QStringLiteral("message:Got the report"), 120));
        ASSERT_TRUE(alice->click(QStringLiteral("replyQuote:") + aboutFileId));
        ASSERT_TRUE(alice->waitProp(QStringLiteral("fileMessage:report.pdf"), QStringLiteral("highlighted"), QStringLiteral("true"), 10000));
        ASSERT_TRUE(alice->waitProp(QStringLiteral("fileMessage:report.pdf"), QStringLiteral("highlighted"), QStringLiteral("false"), 10000));
        const QString name = QStringLiteral("kinds_middle_%1_%2").arg(QLatin1String(std::get<2>(look))).arg(std::get<0>(look));
        EXPECT_TRUE(qmlgrab::matchesReference(alice->grab(name), name));
    }
    alice->set(QStringLiteral("theme"), QStringLiteral("light"));
    ASSERT_TRUE(alice->resize(1000, 750));
    if (alice->prop(QStringLiteral("jumpToEnd"), QStringLiteral("visible")) == QLatin1String("true")) {
        ASSERT_TRUE(alice->click(QStringLiteral("jumpToEnd")));
    }


    // Up the list to its top: the other kinds.
    for (int i = 0; i < 40 && alice->prop(QStringLiteral("messageList"), QStringLiteral("atYBeginning")) != QLatin1String("true"); ++i)
        ASSERT_TRUE(alice->wheel(QStringLiteral("messageList"), 240));
    ASSERT_TRUE(alice->waitProp(QStringLiteral("message:") + kFormattedText, QStringLiteral("inView"), QStringLiteral("true")));
    EXPECT_TRUE(alice->waitVisible(QStringLiteral("jumpToEnd")));
    EXPECT_TRUE(alice->waitVisible(QStringLiteral("fileMessage:report.pdf")));
    EXPECT_EQ(alice->prop(QStringLiteral("fileState:report.pdf"), QStringLiteral("text")), QStringLiteral("5.0 MB"));
    EXPECT_TRUE(shows(*alice, QStringLiteral("imageMessage:")));
    EXPECT_TRUE(shows(*alice, QStringLiteral("linkPreview:")));
    // The entities' own rendering: bold, italic and the link; the reply's
    // marks; the answer of yesterday read.
    const QString formattedName = QStringLiteral("messageText:") + kFormattedText;
    const QString rendered = alice->prop(formattedName, QStringLiteral("html"));
    EXPECT_TRUE(rendered.contains(QStringLiteral("<b>this</b>"))) << qPrintable(rendered);
    EXPECT_TRUE(rendered.contains(QStringLiteral("<i>call</i>"))) << qPrintable(rendered);
    EXPECT_TRUE(rendered.contains(QStringLiteral("href=\"https://example.org/docs\""))) << qPrintable(rendered);
    // Shown as formatted text: the reader sees the words, not the markup.
    EXPECT_EQ(alice->prop(formattedName, QStringLiteral("shownText")), kFormattedText);

    EXPECT_EQ(alice->prop(QStringLiteral("messageText:Thanks - reading it now"), QStringLiteral("deliveryStatus")), QStringLiteral("2"));
    EXPECT_TRUE(shows(*alice, QStringLiteral("editedMark:")));
    EXPECT_TRUE(shows(*alice, QStringLiteral("replyQuote:")));
    grabAll(*alice, QStringLiteral("kinds_top"));

    // A link in another's text goes through the link service, which hands
    // web links to the desktop.
    ASSERT_TRUE(scrollTo(*alice, QStringLiteral("message:https://example.org/docs"), 120));
    ASSERT_TRUE(alice->click(QStringLiteral("messageText:https://example.org/docs")));
    EXPECT_EQ(alice->waitForLine(QStringLiteral("openedurl ")), QStringLiteral("openedurl https://example.org/docs"));
    // The text took the keys with the click, and its message with them: the
    // menu key opens that message's menu, not the one of a message the keys
    // were on before.
    alice->key(QStringLiteral("Menu"));
    ASSERT_TRUE(alice->waitProp(QStringLiteral("messageMenu"), QStringLiteral("opened"), QStringLiteral("true")));
    EXPECT_EQ(alice->prop(QStringLiteral("messageMenu"), QStringLiteral("messageId")),
              bubbleIdOf(*alice, QStringLiteral("https://example.org/docs")));
    alice->key(QStringLiteral("Escape"));
    EXPECT_TRUE(alice->waitGone(QStringLiteral("messageMenu")));

    // The quote of a reply goes to the message it answers, a day earlier.
    // Back to the newest message by the button.
    ASSERT_TRUE(alice->clickWhenVisible(QStringLiteral("jumpToEnd")));
    EXPECT_TRUE(alice->waitProp(QStringLiteral("message:On its way"), QStringLiteral("inView"), QStringLiteral("true")));
    EXPECT_TRUE(alice->waitGone(QStringLiteral("jumpToEnd")));
    // The button goes with the click: what is typed next is written, not
    // lost on the button that is no longer there.
    EXPECT_EQ(alice->process().focus().toStdString(), "messageEditor");
    const QString oldReplyId = bubbleIdOf(*alice, QStringLiteral("And the plan from yesterday?"));
    ASSERT_FALSE(oldReplyId.isEmpty()) << qPrintable(alice->items(QStringLiteral("message")));
    const QString morning = QStringLiteral("message:Good morning! Are we still on for the review?");
    EXPECT_NE(alice->prop(morning, QStringLiteral("inView")), QStringLiteral("true"));
    ASSERT_TRUE(alice->click(QStringLiteral("replyQuote:") + oldReplyId));
    EXPECT_TRUE(alice->waitProp(morning, QStringLiteral("highlighted"), QStringLiteral("true"), 10000));
    EXPECT_EQ(alice->prop(morning, QStringLiteral("inView")), QStringLiteral("true"));

    // Selected from a message's menu, then one more by its check box: both
    // own, so they go for everyone.
    const QString thanksId = bubbleIdOf(*alice, QStringLiteral("Yes at ten."));
    ASSERT_TRUE(alice->rightClick(QStringLiteral("messageText:Yes at ten.")));
    ASSERT_TRUE(alice->waitProp(QStringLiteral("messageMenu"), QStringLiteral("opened"), QStringLiteral("true")));
    EXPECT_EQ(alice->prop(QStringLiteral("menuEdit"), QStringLiteral("visible")), QStringLiteral("true"));
    ASSERT_TRUE(alice->click(QStringLiteral("menuSelect")));
    ASSERT_TRUE(alice->waitVisible(QStringLiteral("selectionBar")));
    EXPECT_TRUE(alice->waitProp(QStringLiteral("selectionCount"), QStringLiteral("text"), QStringLiteral("1 selected")));
    const QString answerId = bubbleIdOf(*alice, QStringLiteral("Thanks - reading it now"));
    ASSERT_FALSE(answerId.isEmpty());
    ASSERT_TRUE(alice->click(QStringLiteral("messageCheck:") + answerId));
    EXPECT_TRUE(alice->waitProp(QStringLiteral("selectionCount"), QStringLiteral("text"), QStringLiteral("2 selected")));
    ASSERT_TRUE(alice->click(QStringLiteral("selectionDelete")));
    ASSERT_TRUE(alice->waitProp(QStringLiteral("deleteMessagesDialog"), QStringLiteral("opened"), QStringLiteral("true")));
    EXPECT_EQ(alice->prop(QStringLiteral("deleteMessagesDialog"), QStringLiteral("title")), QStringLiteral("Delete messages"));
    EXPECT_EQ(alice->prop(QStringLiteral("deleteMessagesDialog"), QStringLiteral("text")),
              QStringLiteral("The messages will be deleted for everyone in the chat."));
    EXPECT_EQ(alice->prop(QStringLiteral("confirmationConfirm"), QStringLiteral("text")), QStringLiteral("Delete for everyone"));
    ASSERT_TRUE(alice->click(QStringLiteral("confirmationConfirm")));
    EXPECT_TRUE(alice->waitGone(QStringLiteral("message:Yes at ten.")));
    EXPECT_TRUE(alice->waitGone(QStringLiteral("selectionBar")));
    EXPECT_FALSE(thanksId.isEmpty());

    // Forwarded from the menu to a chat of the list: the copy arrives at the
    // end of this chat, and the view, scrolled up, stays where it is.
    ASSERT_TRUE(scrollTo(*alice, QStringLiteral("message:") + kFormattedText, 120));
    const QString scrolledTo = alice->prop(QStringLiteral("messageList"), QStringLiteral("contentY"));
    ASSERT_TRUE(alice->rightClick(QStringLiteral("messageText:") + kFormattedText));
    ASSERT_TRUE(alice->waitProp(QStringLiteral("messageMenu"), QStringLiteral("opened"), QStringLiteral("true")));
    EXPECT_NE(alice->prop(QStringLiteral("menuEdit"), QStringLiteral("visible")), QStringLiteral("true"));
    ASSERT_TRUE(alice->click(QStringLiteral("menuForward")));
    ASSERT_TRUE(alice->waitProp(QStringLiteral("forwardDialog"), QStringLiteral("opened"), QStringLiteral("true")));
    ASSERT_TRUE(alice->waitVisible(QStringLiteral("forwardChat:Bob")));
    // The keys are the list's at once, and Up keeps them off the hidden row
    // of no chat.
    EXPECT_EQ(alice->command(QStringLiteral("focus"), QStringLiteral("focus")), QStringLiteral("focus forwardChat:Bob"));
    // The row they are on is shown: Enter picks it.
    EXPECT_EQ(alice->prop(QStringLiteral("forwardChat:Bob"), QStringLiteral("highlighted")), QStringLiteral("true"));
    alice->key(QStringLiteral("Up"));
    EXPECT_EQ(alice->command(QStringLiteral("focus"), QStringLiteral("focus")), QStringLiteral("focus forwardChat:Bob"));
    // Only chats are offered: no empty row for the list's place of no chat.
    EXPECT_NE(alice->prop(QStringLiteral("forwardChat:"), QStringLiteral("visible")), QStringLiteral("true"))
        << qPrintable(alice->items(QStringLiteral("forwardChat:")));
    const QByteArray bob = LoopbackAccountDirectory::loginHashOf(QStringLiteral("bob"));
    const auto deliveredToBob = [&] {
        const auto deliveries = deployment_.deliveries();
        return std::count_if(deliveries.begin(), deliveries.end(), [&](const auto& d) { return d.receiver == bob; });
    };
    const auto bobHad = deliveredToBob();
    // Return picks the chat: the copy goes to bob.
    alice->key(QStringLiteral("Return"));
    EXPECT_TRUE(alice->waitGone(QStringLiteral("forwardDialog")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return deliveredToBob() > bobHad; }, 30000));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            // "modelrows <n> <text>|<text>...": the texts of the rows.
            const QString line = alice->command(QStringLiteral("modelrows messageList content textOriginal"), QStringLiteral("modelrows "));
            return line.mid(line.indexOf(QLatin1Char(' '), 10) + 1).split(QLatin1Char('|')).count(kFormattedText) == 2;
        },
        20000));
    QTest::qWait(300);
    EXPECT_EQ(alice->prop(QStringLiteral("messageList"), QStringLiteral("contentY")), scrolledTo);
    EXPECT_EQ(alice->prop(QStringLiteral("message:") + kFormattedText, QStringLiteral("inView")), QStringLiteral("true"));

    // Shift+Tab from the editor comes to the list itself, past no control
    // of a message; once more, it leaves the list.
    const auto inAMessage = [](const QString& focus) {
        for (const char* control : {"voicePlay:", "messageRetry:", "callEntry", "fileSave:", "messageText:"}) {
            if (focus.startsWith(QLatin1String(control)))
                return true;
        }
        return false;
    };
    const QStringList passed = shiftTabToTheMessages(*alice);
    ASSERT_FALSE(passed.isEmpty());
    ASSERT_EQ(passed.last(), QStringLiteral("conversationRow")) << qPrintable(passed.join(QLatin1Char(',')));
    EXPECT_FALSE(std::any_of(passed.begin(), passed.end(), inAMessage)) << qPrintable(passed.join(QLatin1Char(',')));
    alice->key(QStringLiteral("Shift+Tab"));
    EXPECT_EQ(alice->prop(QStringLiteral("messageList"), QStringLiteral("activeFocus")), QStringLiteral("false"));
    EXPECT_FALSE(inAMessage(alice->process().focus())) << qPrintable(alice->process().focus());
    // Tab comes back to it, onto a message.
    alice->key(QStringLiteral("Tab"));
    EXPECT_EQ(alice->process().focus(), QStringLiteral("conversationRow"));

    // On to the voice message; Tab goes into its play button and Shift+Tab
    // back to the message. From its button, the menu key opens that
    // message's menu, not the newest one's.
    const QString voiceRow = alice->items(QStringLiteral("voiceMessage:")).mid(6).split(QLatin1Char(',')).first();
    ASSERT_TRUE(voiceRow.startsWith(QLatin1String("voiceMessage:"))) << qPrintable(voiceRow);
    const QString voiceId = voiceRow.mid(13);
    const auto stepTo = [&](const QString& row) {
        for (const char* key : {"Down", "Up"}) {
            for (int i = 0; i < 25 && alice->prop(row, QStringLiteral("keyCurrent")) != QLatin1String("true"); ++i)
                alice->key(QLatin1String(key));
        }
    };
    stepTo(voiceRow);
    ASSERT_EQ(alice->prop(voiceRow, QStringLiteral("keyCurrent")), QStringLiteral("true"));
    // Left uploading with nothing to send it, it reads failed, with its Retry.
    EXPECT_EQ(alice->prop(QStringLiteral("messageRetry:") + voiceId, QStringLiteral("visible")), QStringLiteral("true"));
    // An assistive tool reads the row with the keys by its name once: what
    // it finds inside (the play button) does not say it again.
    const QString rowName = alice->command(QStringLiteral("focusaccessible"), QStringLiteral("focusaccessible "));
    ASSERT_TRUE(rowName.startsWith(QLatin1String("focusaccessible 34 "))) << qPrintable(rowName);
    const QStringList inside = namesInsideFocus(*alice);
    EXPECT_TRUE(inside.contains(QStringLiteral("Play"))) << qPrintable(inside.join(QLatin1Char('|')));
    EXPECT_FALSE(inside.contains(rowName.mid(19))) << qPrintable(inside.join(QLatin1Char('|')));
    alice->key(QStringLiteral("Tab"));
    EXPECT_EQ(alice->process().focus(), QStringLiteral("voicePlay:") + voiceId);
    alice->key(QStringLiteral("Shift+Tab"));
    EXPECT_EQ(alice->process().focus(), QStringLiteral("conversationRow"));
    EXPECT_EQ(alice->prop(voiceRow, QStringLiteral("keyCurrent")), QStringLiteral("true"));
    alice->key(QStringLiteral("Tab"));
    ASSERT_EQ(alice->process().focus(), QStringLiteral("voicePlay:") + voiceId);
    alice->key(QStringLiteral("Menu"));
    ASSERT_TRUE(alice->waitProp(QStringLiteral("messageMenu"), QStringLiteral("opened"), QStringLiteral("true")));
    EXPECT_EQ(alice->prop(QStringLiteral("messageMenu"), QStringLiteral("messageId")), voiceId);
    alice->key(QStringLiteral("Escape"));
    EXPECT_TRUE(alice->waitGone(QStringLiteral("messageMenu")));
    // The keys come back from the menu, and from another program, to the
    // button that had them, not to its message: Shift+Tab goes from it to
    // the message.
    EXPECT_EQ(alice->process().focus(), QStringLiteral("voicePlay:") + voiceId);
    alice->process().send(QStringLiteral("deactivate"));
    ASSERT_EQ(alice->process().waitFor(QStringLiteral("deactivated")), QStringLiteral("deactivated"));
    alice->key(QStringLiteral("Shift+Tab"));
    EXPECT_EQ(alice->process().focus(), QStringLiteral("conversationRow"));
    EXPECT_EQ(alice->prop(voiceRow, QStringLiteral("keyCurrent")), QStringLiteral("true"));
    // With the keys in the list already, a click on another message's text
    // takes them there too.
    EXPECT_EQ(alice->prop(QStringLiteral("messageList"), QStringLiteral("activeFocus")), QStringLiteral("true"));
    const QString forwardedText = QStringLiteral("Forwarded from the team chat");
    // The wheel brings it into view and leaves the keys where they are.
    ASSERT_TRUE(scrollTo(*alice, QStringLiteral("message:") + forwardedText, -120));
    EXPECT_EQ(alice->prop(QStringLiteral("messageList"), QStringLiteral("activeFocus")), QStringLiteral("true"));
    ASSERT_TRUE(alice->click(QStringLiteral("messageText:") + forwardedText));
    // Clicked, the text holds the keys and tells its words itself.
    EXPECT_EQ(alice->process().focus(), QStringLiteral("messageText:") + forwardedText);
    EXPECT_EQ(alice->command(QStringLiteral("focusaccessible"), QStringLiteral("focusaccessible ")),
              QStringLiteral("focusaccessible 41 ") + forwardedText);
    alice->key(QStringLiteral("Menu"));
    ASSERT_TRUE(alice->waitProp(QStringLiteral("messageMenu"), QStringLiteral("opened"), QStringLiteral("true")));
    EXPECT_EQ(alice->prop(QStringLiteral("messageMenu"), QStringLiteral("messageId")), bubbleIdOf(*alice, forwardedText));
    alice->key(QStringLiteral("Escape"));
    EXPECT_TRUE(alice->waitGone(QStringLiteral("messageMenu")));

    // A call has no menu, but the arrows stop at it too: its entry is
    // reached by the keys only so.
    ASSERT_TRUE(shiftTabToTheMessages(*alice).endsWith(QStringLiteral("conversationRow")));
    stepTo(QStringLiteral("callEntry"));
    ASSERT_EQ(alice->prop(QStringLiteral("callEntry"), QStringLiteral("keyCurrent")), QStringLiteral("true"));
    // The row with the keys tells an assistive tool what it is (34: a list
    // item) and that Enter calls.
    const QString callName = alice->command(QStringLiteral("focusaccessible"), QStringLiteral("focusaccessible "));
    EXPECT_TRUE(callName.startsWith(QLatin1String("focusaccessible 34 "))) << qPrintable(callName);
    EXPECT_TRUE(callName.endsWith(QLatin1String(", call again"))) << qPrintable(callName);
    // Once: the entry inside does not say it again while the row has the
    // keys. Tab to the entry, it is the button (43) that calls.
    const QStringList inCall = namesInsideFocus(*alice);
    EXPECT_FALSE(inCall.contains(callName.mid(19))) << qPrintable(inCall.join(QLatin1Char('|')));
    alice->key(QStringLiteral("Tab"));
    EXPECT_EQ(alice->process().focus(), QStringLiteral("callEntry"));
    EXPECT_EQ(alice->command(QStringLiteral("focusaccessible"), QStringLiteral("focusaccessible ")),
              QStringLiteral("focusaccessible 43 ") + callName.mid(19));

    // Selecting: Enter selects and unselects as a click does, and on the
    // call it calls nobody.
    alice->key(QStringLiteral("Shift+Tab"));
    ASSERT_EQ(alice->process().focus(), QStringLiteral("conversationRow"));
    stepTo(voiceRow);
    alice->key(QStringLiteral("Menu"));
    ASSERT_TRUE(alice->waitProp(QStringLiteral("messageMenu"), QStringLiteral("opened"), QStringLiteral("true")));
    ASSERT_TRUE(alice->click(QStringLiteral("menuSelect")));
    ASSERT_TRUE(alice->waitProp(QStringLiteral("selectionCount"), QStringLiteral("text"), QStringLiteral("1 selected")));
    ASSERT_EQ(alice->process().focus(), QStringLiteral("conversationRow"));
    stepTo(QStringLiteral("callEntry"));
    ASSERT_EQ(alice->prop(QStringLiteral("callEntry"), QStringLiteral("keyCurrent")), QStringLiteral("true"));
    alice->key(QStringLiteral("Return"));
    // The next message below the call.
    alice->key(QStringLiteral("Down"));
    alice->key(QStringLiteral("Return"));
    EXPECT_TRUE(alice->waitProp(QStringLiteral("selectionCount"), QStringLiteral("text"), QStringLiteral("2 selected")));
    alice->key(QStringLiteral("Return"));
    EXPECT_TRUE(alice->waitProp(QStringLiteral("selectionCount"), QStringLiteral("text"), QStringLiteral("1 selected")));
    // A click on the call calls nobody either.
    EXPECT_TRUE(alice->click(QStringLiteral("callEntryArea")));
    EXPECT_EQ(alice->prop(QStringLiteral("selectionCount"), QStringLiteral("text")), QStringLiteral("1 selected"));
    const QString callWindow = alice->command(QStringLiteral("windowinfo callWindow"), QStringLiteral("windowinfo callWindow "));
    EXPECT_TRUE(callWindow.startsWith(QLatin1String("windowinfo callWindow visible=0"))) << qPrintable(callWindow);
    EXPECT_TRUE(deployment_.calls().isEmpty());

    // Esc leaves the selection, from the list as from the editor, and the
    // keys stay where they were.
    const QString keysAt = alice->process().focus();
    alice->key(QStringLiteral("Esc"));
    EXPECT_TRUE(alice->waitGone(QStringLiteral("selectionBar")));
    EXPECT_EQ(alice->process().focus(), keysAt);
    // The message below the call, which has a menu.
    alice->key(QStringLiteral("Down"));
    alice->key(QStringLiteral("Menu"));
    ASSERT_TRUE(alice->waitProp(QStringLiteral("messageMenu"), QStringLiteral("opened"), QStringLiteral("true")));
    ASSERT_TRUE(alice->click(QStringLiteral("menuSelect")));
    ASSERT_TRUE(alice->waitVisible(QStringLiteral("selectionBar")));
    ASSERT_TRUE(alice->click(QStringLiteral("messageEditor")));
    alice->key(QStringLiteral("Esc"));
    EXPECT_TRUE(alice->waitGone(QStringLiteral("selectionBar")));
    EXPECT_EQ(alice->process().focus(), QStringLiteral("messageEditor"));

    // A message's menu by the keys, from its text brought into view.
    const auto fromMenuOf = [&](const QString& text, const char* action) {
        const QString message = QStringLiteral("message:") + text;
        if (!scrollTo(*alice, message, -120) && !scrollTo(*alice, message, 120))
            return QStringLiteral("not in view");
        if (!alice->click(QStringLiteral("messageText:") + text))
            return QStringLiteral("no click");
        alice->key(QStringLiteral("Menu"));
        if (!alice->waitProp(QStringLiteral("messageMenu"), QStringLiteral("opened"), QStringLiteral("true")))
            return QStringLiteral("no menu");
        if (!alice->click(QLatin1String(action)) || !alice->waitGone(QStringLiteral("messageMenu")))
            return QStringLiteral("no ") + QLatin1String(action);
        return QString();
    };
    // With a reply or an edit begun, and messages selected, the editor's
    // Esc drops the reply or the edit first; the next one ends the selection.
    const struct
    {
        const char* action;
        const char* bar;
        QString text;
    } begun[] = {{"menuReply", "replyBar", QStringLiteral("Got the report")},
                 {"menuEdit", "editBar", QStringLiteral("And the plan from yesterday?")}};
    for (const auto& c : begun) {
        ASSERT_EQ(fromMenuOf(c.text, c.action), QString()) << c.action;
        ASSERT_TRUE(alice->waitVisible(QLatin1String(c.bar))) << c.action;
        ASSERT_EQ(fromMenuOf(c.text, "menuSelect"), QString()) << c.action;
        ASSERT_TRUE(alice->waitVisible(QStringLiteral("selectionBar"))) << c.action;
        ASSERT_TRUE(alice->click(QStringLiteral("messageEditor")));
        alice->key(QStringLiteral("Esc"));
        EXPECT_TRUE(alice->waitGone(QLatin1String(c.bar))) << c.action;
        EXPECT_EQ(alice->prop(QStringLiteral("selectionBar"), QStringLiteral("visible")), QStringLiteral("true")) << c.action;
        alice->key(QStringLiteral("Esc"));
        EXPECT_TRUE(alice->waitGone(QStringLiteral("selectionBar"))) << c.action;
    }
    // Ended from a button of the bar, which goes with it, the selection
    // leaves the keys on the messages, their ring showing, the message
    // with them read by its name.
    const struct
    {
        const char* button;
        const char* key;
    } ends[] = {{"selectionDelete", "Esc"}, {"selectionCancel", "Space"}, {"selectionCopy", "Space"}};
    for (const auto& c : ends) {
        ASSERT_EQ(fromMenuOf(QStringLiteral("Got the report"), "menuSelect"), QString()) << c.button;
        ASSERT_TRUE(alice->waitVisible(QStringLiteral("selectionBar"))) << c.button;
        for (int i = 0; i < 30 && alice->process().focus() != QLatin1String(c.button); ++i)
            alice->key(QStringLiteral("Tab"));
        ASSERT_EQ(alice->process().focus(), QLatin1String(c.button));
        alice->key(QLatin1String(c.key));
        EXPECT_TRUE(alice->waitGone(QStringLiteral("selectionBar"))) << c.button;
        EXPECT_EQ(alice->process().focus(), QStringLiteral("conversationRow")) << c.button;
        EXPECT_EQ(alice->prop(QStringLiteral("messageListFocusRing"), QStringLiteral("shown")), QStringLiteral("true")) << c.button;
        const QString told = alice->command(QStringLiteral("focusaccessible"), QStringLiteral("focusaccessible "));
        EXPECT_TRUE(told.startsWith(QLatin1String("focusaccessible 34 ")) && told.size() > 19) << c.button << ": " << qPrintable(told);
    }
    // Ended by what a button of the bar opened (the deletion confirmed, the
    // chat forwarded to), the selection leaves them there too: the button
    // the dialog hands them back to goes with the bar.
    const struct
    {
        const char* button;
        QString text;
        const char* dialog;
        const char* confirm;  // none: the forward dialog's first chat
    } throughDialogs[] = {
        {"selectionDelete", QStringLiteral("Got the report"), "deleteMessagesDialog", "confirmationConfirm"},
        {"selectionForward", QStringLiteral("On its way"), "forwardDialog", nullptr},
    };
    for (const auto& c : throughDialogs) {
        ASSERT_EQ(fromMenuOf(c.text, "menuSelect"), QString()) << c.button;
        ASSERT_TRUE(alice->waitVisible(QStringLiteral("selectionBar"))) << c.button;
        for (int i = 0; i < 30 && alice->process().focus() != QLatin1String(c.button); ++i)
            alice->key(QStringLiteral("Tab"));
        ASSERT_EQ(alice->process().focus(), QLatin1String(c.button));
        // The forward dialog's chats come from the core after it opens:
        // held there, they are not yet shown when the keys are pressed.
        if (!c.confirm) {
            ASSERT_EQ(alice->command(QStringLiteral("holdcore"), QStringLiteral("heldcore")), QStringLiteral("heldcore"));
        }
        alice->key(QStringLiteral("Space"));
        ASSERT_TRUE(alice->waitProp(QLatin1String(c.dialog), QStringLiteral("opened"), QStringLiteral("true"))) << c.button;
        const auto bobHad = deliveredToBob();
        if (c.confirm) {
            for (int i = 0; i < 10 && alice->process().focus() != QLatin1String(c.confirm); ++i)
                alice->key(QStringLiteral("Tab"));
            ASSERT_EQ(alice->process().focus(), QLatin1String(c.confirm));
        } else {
            // With no chat shown, a key picks none: the dialog stays, and the
            // messages go nowhere.
            for (const char* key : {"Space", "Return"}) {
                alice->key(QLatin1String(key));
                EXPECT_EQ(alice->prop(QLatin1String(c.dialog), QStringLiteral("opened")), QStringLiteral("true")) << key;
            }
            alice->command(QStringLiteral("releasecore"), QStringLiteral("releasedcore"));
            // What a person waits for: the chat shown, with the keys on it.
            ASSERT_TRUE(alice->waitVisible(QStringLiteral("forwardChat:Bob")));
            ASSERT_TRUE(alice->waitProp(QStringLiteral("forwardChat:Bob"), QStringLiteral("highlighted"), QStringLiteral("true")));
            EXPECT_EQ(alice->process().focus(), QStringLiteral("forwardChat:Bob"));
            EXPECT_EQ(deliveredToBob(), bobHad);
        }
        alice->key(QStringLiteral("Space"));
        EXPECT_TRUE(alice->waitGone(QLatin1String(c.dialog))) << c.button;
        EXPECT_TRUE(alice->waitGone(QStringLiteral("selectionBar"))) << c.button;
        if (c.confirm) {
            EXPECT_TRUE(alice->waitGone(QStringLiteral("message:") + c.text)) << c.button;
        } else {
            EXPECT_TRUE(QTest::qWaitFor([&] { return deliveredToBob() > bobHad; }, 30000)) << c.button;
        }
        EXPECT_TRUE(QTest::qWaitFor([&] { return alice->process().focus() == QLatin1String("conversationRow"); }, 5000))
            << c.button << ": " << qPrintable(alice->process().focus());
        EXPECT_EQ(alice->prop(QStringLiteral("messageListFocusRing"), QStringLiteral("shown")), QStringLiteral("true")) << c.button;
    }
}


// The message ids of the list's rows as the program's model holds them (0
// for date and unread rows).
QList<qint64> listRowIds(ShellClient& client)
{
    const QString line = client.command(QStringLiteral("modelrows messageList identificator"), QStringLiteral("modelrows "));
    const int space = line.indexOf(QLatin1Char(' '), 10);
    QList<qint64> ids;
    if (space < 0)
        return ids;
    for (const QString& id : line.mid(space + 1).split(QLatin1Char('|')))
        ids << id.toLongLong();
    return ids;
}

// The message rows the list holds: one run of consecutive messages (they
// were stored one after another, the oldest first), never more than the
// window the conversation keeps.
QList<qint64> expectConsecutiveWindow(ShellClient& client)
{
    QList<qint64> ids;
    for (const qint64 id : listRowIds(client)) {
        if (id != 0)
            ids << id;
    }
    EXPECT_LE(ids.size(), 300);
    for (int i = 1; i < ids.size(); ++i) {
        EXPECT_EQ(ids.at(i), ids.at(i - 1) + 1) << "row " << i;
        if (ids.at(i) != ids.at(i - 1) + 1)
            break;
    }
    return ids;
}

// Ten thousand messages: the chat opens at the first unread one; going to
// the newest reads them and clears the chat's counter; dragged to the top
// page by page, the list holds every message once, in order.
TEST_F(ConversationTest, TenThousandMessagesOpenAtTheFirstUnreadAndReachEitherEndAtOnce)
{
    ASSERT_NO_FATAL_FAILURE(makeTheChat());
    ASSERT_NO_FATAL_FAILURE(openStorage());
    constexpr int kMessages = 10000;
    constexpr int kUnread = 40;
    ASSERT_TRUE(storage_->begin());
    storeNumberedTexts(kMessages, kUnread);
    int unread = 0;
    for (int i = kMessages - kUnread + 1; i <= kMessages; ++i)
        unread += i % 3 == 0 ? 0 : 1;
    // Read up to the last message before the unread ones (server ids run
    // with the stored messages).
    const qint64 lastRead = senderMessageId_ - kUnread;
    ASSERT_TRUE(storage_->exec(QStringLiteral("UPDATE Chats SET unreadMessagesCount = ?, lastReadServerMessageId = ? WHERE id = ?"),
                               {unread, lastRead, chatId_}));
    ASSERT_TRUE(storage_->commit());
    int firstUnread = kMessages - kUnread + 1;
    while (firstUnread % 3 == 0)
        ++firstUnread;

    auto alice = reopen();
    ASSERT_TRUE(alice);
    const QString first = QStringLiteral("message:Message %1").arg(firstUnread);
    EXPECT_TRUE(alice->waitProp(first, QStringLiteral("inView"), QStringLiteral("true"), 30000))
        << qPrintable(alice->items(QStringLiteral("message:")));
    EXPECT_TRUE(alice->waitVisible(QStringLiteral("unreadRow")));
    EXPECT_TRUE(alice->waitVisible(QStringLiteral("unreadCounter")));
    EXPECT_NE(alice->prop(QStringLiteral("message:Message %1").arg(kMessages), QStringLiteral("inView")), QStringLiteral("true"));
    EXPECT_TRUE(alice->waitVisible(QStringLiteral("jumpToEnd")));
    // The rows in view are read as they show, so the counter holds the
    // unread messages below them: fewer than at the start, never none.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const int count = alice->prop(QStringLiteral("jumpToEndUnread"), QStringLiteral("count")).toInt();
            return count > 0 && count <= unread;
        },
        20000))
        << qPrintable(alice->prop(QStringLiteral("jumpToEndUnread"), QStringLiteral("count")));

    // To the newest: read, the counter goes.
    ASSERT_TRUE(alice->click(QStringLiteral("jumpToEnd")));
    EXPECT_TRUE(alice->waitProp(QStringLiteral("message:Message %1").arg(kMessages), QStringLiteral("inView"), QStringLiteral("true")));
    EXPECT_TRUE(alice->waitGone(QStringLiteral("unreadCounter"), 30000));

    // Ctrl+Home in the list reaches the oldest message without the pages
    // between, and Ctrl+End the newest again.
    EXPECT_NE(alice->prop(QStringLiteral("messageListFocusRing"), QStringLiteral("visible")), QStringLiteral("true"));
    bool listFocused = false;
    for (int i = 0; i < 30 && !listFocused; ++i) {
        alice->key(QStringLiteral("Tab"));
        // The list is a focus scope: its current row holds the focus.
        listFocused = alice->prop(QStringLiteral("messageList"), QStringLiteral("activeFocus")) == QLatin1String("true");
    }
    ASSERT_TRUE(listFocused);
    // The keys' new place is seen: the list is outlined.
    EXPECT_TRUE(alice->waitProp(QStringLiteral("messageListFocusRing"), QStringLiteral("visible"), QStringLiteral("true")));
    alice->key(QStringLiteral("Ctrl+Home"));
    EXPECT_TRUE(alice->waitProp(QStringLiteral("message:Message 1"), QStringLiteral("inView"), QStringLiteral("true"), 30000));
    const QList<qint64> oldest = expectConsecutiveWindow(*alice);
    ASSERT_FALSE(oldest.isEmpty());
    // Read down a little first: a flick still running when the key comes
    // does not carry the newest rows away.
    for (int i = 0; i < 10; ++i) {
        alice->wheel(QStringLiteral("messageList"), -3600);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return alice->prop(QStringLiteral("chatMessageModel"), QStringLiteral("busy")) == QLatin1String("false"); },
            5000));
    }
    alice->key(QStringLiteral("Ctrl+End"));
    EXPECT_TRUE(alice->waitProp(QStringLiteral("message:Message %1").arg(kMessages), QStringLiteral("inView"),
                                QStringLiteral("true"), 30000));

    // The scroll bar's thumb dragged to the top is the top of the chat.
    alice->command(QStringLiteral("drag messageScrollBar 0 -5000"), QStringLiteral("dragged "));
    EXPECT_TRUE(alice->waitProp(QStringLiteral("message:Message 1"), QStringLiteral("inView"), QStringLiteral("true"), 30000));
    EXPECT_EQ(expectConsecutiveWindow(*alice).value(0), oldest.first());

    // Read down from there: pages come in order below, the rows above are
    // released, and what is held stays one run of messages.
    qint64 newestHeld = 0;
    for (int i = 0; i < 60; ++i) {
        alice->wheel(QStringLiteral("messageList"), -2400);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return alice->prop(QStringLiteral("chatMessageModel"), QStringLiteral("busy")) == QLatin1String("false"); },
            5000));
        const QList<qint64> ids = expectConsecutiveWindow(*alice);
        ASSERT_FALSE(ids.isEmpty());
        EXPECT_GE(ids.last(), newestHeld);
        newestHeld = ids.last();
    }
    EXPECT_GT(newestHeld, oldest.first() + 300) << "the rows never moved past the first window";
    EXPECT_GT(expectConsecutiveWindow(*alice).value(0), oldest.first()) << "the oldest rows were never released";
}

// The numbers of the messages whose rows the list has made ("Message N").
QList<int> shownMessageNumbers(ShellClient& client)
{
    QList<int> numbers;
    const QString line = client.items(QStringLiteral("message:Message "));
    for (const QString& name : line.mid(line.indexOf(QLatin1Char(' ')) + 1).split(QLatin1Char(','), Qt::SkipEmptyParts))
        numbers << name.mid(name.lastIndexOf(QLatin1Char(' ')) + 1).toInt();
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

// Read up by the wheel from the newest message, page after page: the rows
// the window lets go of leave no row of theirs behind in the list (before,
// the rows on top when a page came in during the wheel's flick stayed,
// drawn where they had stood), and the rows made stay about the view's.
// The conversation's notice (here a file not opened) and the call's at
// once, in the usual window and the smallest one, light and dark: the two
// stack above the editor, and neither covers the button to the newest
// message, which shows while the chat is scrolled up.
TEST_F(ConversationTest, TheChatsNoticeAndTheCallsStackAboveTheEditorClearOfTheJumpButton)
{
    // The pictures show the time of the file sent now: in the morning zone,
    // after the texts.
    ASSERT_NO_FATAL_FAILURE(makeTheChat());
    ASSERT_NO_FATAL_FAILURE(openStorage());
    const QDateTime start(QDate::currentDate(), QTime(7, 0));
    ASSERT_TRUE(storage_->begin());
    for (int i = 1; i <= 30; ++i)
        store(fromBob(QStringLiteral("Message %1").arg(i), start.addSecs(qint64(i) * 60)));
    ASSERT_TRUE(storage_->commit());
    QTemporaryDir files;
    ASSERT_TRUE(files.isValid());
    const QString script = files.filePath(QStringLiteral("tool.sh"));
    {
        QFile file(script);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write("#!/bin/sh\necho hello\n"), 21);
    }

    // No audio device: a call gets no further than its notice.
    qputenv("ZORVEK_SHELL_TEST_AUDIO_DEVICES", "none");
    auto alice = reopen();
    qunsetenv("ZORVEK_SHELL_TEST_AUDIO_DEVICES");
    ASSERT_TRUE(alice);
    ASSERT_TRUE(alice->waitProp(QStringLiteral("message:Message 30"), QStringLiteral("inView"), QStringLiteral("true"), 30000));
    // Both notices stay until the pictures are taken.
    const auto holdNotice = [&](const QString& name) {
        return alice->command(QStringLiteral("setprop %1 duration 3600000").arg(name), QStringLiteral("setprop "))
               == QStringLiteral("setprop ") + name;
    };
    ASSERT_TRUE(holdNotice(QStringLiteral("editorToasts")));

    // A script sent, then clicked: it is not run, and the chat says so.
    ASSERT_TRUE(alice->drop(QStringLiteral("chatDropArea"), {script}));
    ASSERT_TRUE(alice->waitVisible(QStringLiteral("attachmentFile:tool.sh")));
    ASSERT_TRUE(alice->click(QStringLiteral("attachmentSend")));
    ASSERT_TRUE(alice->clickWhenVisible(QStringLiteral("fileOpen:tool.sh"), 60000))
        << qPrintable(alice->items(QStringLiteral("file")));
    ASSERT_TRUE(alice->waitProp(QStringLiteral("conversationNotice"), QStringLiteral("text"),
                                QStringLiteral("tool.sh was not opened, as it could run a program. Save it to open it yourself."),
                                10000));
    ASSERT_TRUE(holdNotice(QStringLiteral("conversationNotice")));
    ASSERT_TRUE(alice->click(QStringLiteral("headerCall")));
    ASSERT_TRUE(alice->waitProp(QStringLiteral("currentToast"), QStringLiteral("text"),
                                QStringLiteral("Can't make call. No microphone or speaker found.")));

    // Up to the oldest message, where every run stops alike: the button
    // shows.
    const auto settled = [&] {
        return QTest::qWaitFor(
            [&] { return alice->prop(QStringLiteral("messageList"), QStringLiteral("moving")) == QLatin1String("false"); }, 5000);
    };
    for (int i = 0; i < 20 && !(alice->prop(QStringLiteral("messageList"), QStringLiteral("atYBeginning")) == QLatin1String("true")
                                && settled()); ++i)
        ASSERT_TRUE(alice->wheel(QStringLiteral("messageList"), 240));
    ASSERT_TRUE(alice->waitProp(QStringLiteral("message:Message 1"), QStringLiteral("inView"), QStringLiteral("true")));
    for (const QSize& size : {QSize(1000, 750), QSize(800, 500)}) {
        SCOPED_TRACE(size.width());
        ASSERT_TRUE(alice->resize(size.width(), size.height()));
        ASSERT_TRUE(settled());
        ASSERT_TRUE(alice->waitVisible(QStringLiteral("jumpToEnd")));
        // The pointer off the list: no row under it is marked in the pictures.
        ASSERT_TRUE(alice->click(QStringLiteral("chatsHeader")));
        const QRect pane = alice->process().place(QStringLiteral("messageEditorPane"));
        const QRect toast = alice->process().place(QStringLiteral("currentToast"));
        const QRect notice = alice->process().place(QStringLiteral("conversationNotice"));
        const QRect jump = alice->process().place(QStringLiteral("jumpToEnd"));
        ASSERT_FALSE(pane.isEmpty());
        ASSERT_FALSE(toast.isEmpty());
        ASSERT_FALSE(notice.isEmpty());
        ASSERT_FALSE(jump.isEmpty());
        const auto where = [](const QRect& r) {
            return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
        };
        EXPECT_LT(notice.bottom(), toast.top()) << where(notice) << " over " << where(toast);
        EXPECT_LT(toast.bottom(), pane.top()) << where(toast) << " over " << where(pane);
        EXPECT_FALSE(toast.intersects(jump)) << where(toast) << " / " << where(jump);
        EXPECT_FALSE(notice.intersects(jump)) << where(notice) << " / " << where(jump);
        for (const char* theme : {"light", "dark"}) {
            alice->set(QStringLiteral("theme"), QLatin1String(theme));
            const QString name = QStringLiteral("notices_%1_%2").arg(QLatin1String(theme)).arg(size.width());
            EXPECT_TRUE(qmlgrab::matchesReference(alice->grab(name), name));
        }
        alice->set(QStringLiteral("theme"), QStringLiteral("light"));
        // The popups typed into above the editor, the mention suggestions
        // and the link editor, show whole on top; the notices stack over
        // them, each still read whole, and give them back their place as
        // they close.
        const struct
        {
            const char* popup;
            const char* opened;
            const char* background;
            const char* picture;
        } popups[] = {{"mentionSuggestions", "mentionRow:Bob", "mentionSuggestionsBackground", "notices_mentions"},
                      {"linkEditor", "linkText", "linkEditorBackground", "notices_link"}};
        for (const auto& popup : popups) {
            SCOPED_TRACE(popup.picture);
            ASSERT_TRUE(alice->click(QStringLiteral("messageEditor")));
            if (QLatin1String(popup.popup) == QLatin1String("linkEditor")) {
                alice->key(QStringLiteral("Ctrl+K"));
                ASSERT_TRUE(alice->waitProp(QStringLiteral("linkEditor"), QStringLiteral("opened"), QStringLiteral("true")));
                alice->type(QStringLiteral("Docs"));
            } else {
                alice->type(QStringLiteral("@B"));
            }
            ASSERT_TRUE(alice->waitVisible(QLatin1String(popup.opened), 20000));
            ASSERT_TRUE(alice->waitProp(QLatin1String(popup.popup), QStringLiteral("opened"), QStringLiteral("true")));
            const QRect shown = alice->process().place(QLatin1String(popup.background));
            const QRect toastAbove = alice->process().place(QStringLiteral("currentToast"));
            const QRect noticeAbove = alice->process().place(QStringLiteral("conversationNotice"));
            const QRect list = alice->process().place(QStringLiteral("messageList"));
            ASSERT_FALSE(shown.isEmpty());
            EXPECT_LT(shown.bottom(), pane.top() + 1) << where(shown) << " over " << where(pane);
            EXPECT_LT(toastAbove.bottom(), shown.top()) << where(toastAbove) << " over " << where(shown);
            EXPECT_LT(noticeAbove.bottom(), toastAbove.top()) << where(noticeAbove) << " over " << where(toastAbove);
            EXPECT_GE(noticeAbove.top(), list.top()) << where(noticeAbove) << " in " << where(list);
            for (const char* theme : {"light", "dark"}) {
                alice->set(QStringLiteral("theme"), QLatin1String(theme));
                const QString name = QStringLiteral("%1_%2_%3").arg(QLatin1String(popup.picture), QLatin1String(theme)).arg(size.width());
                EXPECT_TRUE(qmlgrab::matchesReference(alice->grab(name), name));
            }
            alice->set(QStringLiteral("theme"), QStringLiteral("light"));
            alice->key(QStringLiteral("Esc"));
            ASSERT_TRUE(alice->waitProp(QLatin1String(popup.popup), QStringLiteral("opened"), QStringLiteral("false")));
            EXPECT_TRUE(QTest::qWaitFor([&] { return alice->process().place(QStringLiteral("currentToast")) == toast; }, 5000))
                << where(alice->process().place(QStringLiteral("currentToast"))) << " back at " << where(toast);
            alice->key(QStringLiteral("Ctrl+A"));
            alice->key(QStringLiteral("Backspace"));
        }
    }
}

TEST_F(ConversationTest, RowsReadPastByTheWheelLeaveNothingBehind)
{
    ASSERT_NO_FATAL_FAILURE(makeTheChat());
    ASSERT_NO_FATAL_FAILURE(openStorage());
    constexpr int kMessages = 4000;
    ASSERT_TRUE(storage_->begin());
    storeNumberedTexts(kMessages, 0);
    ASSERT_TRUE(storage_->commit());

    // The client counts its live objects.
    qputenv("ZORVEK_SHELL_TEST_CENSUS", "1");
    auto alice = reopen();
    qunsetenv("ZORVEK_SHELL_TEST_CENSUS");
    ASSERT_TRUE(alice);
    ASSERT_TRUE(alice->waitProp(QStringLiteral("message:Message %1").arg(kMessages), QStringLiteral("inView"),
                                QStringLiteral("true"), 30000));
    for (int i = 0; i < 8; ++i) {
        alice->wheel(QStringLiteral("messageList"), 3600);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return alice->prop(QStringLiteral("chatMessageModel"), QStringLiteral("busy")) == QLatin1String("false"); },
            5000));
    }
    const QList<qint64> held = expectConsecutiveWindow(*alice);
    ASSERT_FALSE(held.isEmpty());
    EXPECT_LT(held.last(), held.first() + 400) << "the window was not kept";
    EXPECT_LT(shownMessageNumbers(*alice).value(0, kMessages), kMessages - 600) << "the wheel read no pages";
    EXPECT_GT(held.first(), 1) << "the wheel reached the oldest message";

    const QString census = alice->command(QStringLiteral("census 0 MessageDelegate"), QStringLiteral("census "));
    const QRegularExpression counts(QStringLiteral("MessageDelegate:placed=(\\d+),loose=(\\d+),gone=(\\d+)"));
    const QRegularExpressionMatch match = counts.match(census);
    ASSERT_TRUE(match.hasMatch()) << qPrintable(census);
    EXPECT_EQ(match.captured(3).toInt(), 0) << qPrintable(census);
    // The view and the list's cache buffer above and below it.
    EXPECT_LE(match.captured(1).toInt(), 80) << qPrintable(census);
}

// The scroll bar's thumb stands for the whole chat, not for the rows
// loaded: dragged to its middle it shows the messages half way through,
// and dragged down again the newest.
// Chats far down the chat list, brought into view by the wheel and clicked
// as a person picks the chat that came under the pointer: each one opens, at
// its newest message, however soon after the turn the click comes.
class ChatsBelowTheFold : public ConversationTest, public ::testing::WithParamInterface<int>
{
protected:
    // Chats with "Friend <n>" (n = 1 the oldest), three texts each, every
    // one read; the newest reads "Friend <n> newest".
    void storeFriendsChats(int chats)
    {
        QSqlDatabase db = storage_->database();
        LocalContactsStorage contacts(nullptr, db);
        ChatsLocalStorage chatsStorage(nullptr, db);
        LocalMessagesStorage messages(nullptr, db, storage_->container(), nullptr);
        ASSERT_TRUE(contacts.initialize() && chatsStorage.initialize() && messages.initialize());
        messages.beginBatchTransaction();
        const QDateTime start = QDateTime::currentDateTime().addDays(-1);
        for (int n = 1; n <= chats; ++n) {
            CoreApi::Credential credential;
            credential.type = 0;
            credential.original = QStringLiteral("friend.%1").arg(n);
            qint64 contact = 0;
            qint64 chat = 0;
            ASSERT_TRUE(contacts.addNewContact(credential, QStringLiteral("Friend %1").arg(n), QString(), {}, contact));
            ASSERT_TRUE(chatsStorage.addNewSingleChat(contact, chat));
            const QByteArray hash = LocalContactsStorage::credentialHash(credential.original);
            for (int k = 1; k <= 3; ++k) {
                NewMessageInfo m;
                m.chatId = chat;
                m.contactId = contact;
                m.senderHash = hash;
                m.text = k == 3 ? QStringLiteral("Friend %1 newest").arg(n) : QStringLiteral("Friend %1 text %2").arg(n).arg(k);
                m.dateTime = start.addSecs(qint64(n) * 600 + k * 60);
                // Server numbers without gaps: the pages come from the storage.
                m.senderMessageId = 5000 + k;
                m.serverMessageId = 5000 + k;
                qint64 id = 0;
                ASSERT_TRUE(messages.addNewMessage(m, id, false));
                ASSERT_TRUE(messages.setMessageStatus(m.senderMessageId, hash, m.dateTime, 2));
            }
            ASSERT_TRUE(chatsStorage.setChatLastReadServerMessageId(chat, 5003));
        }
        messages.endBatchTransaction();
    }
};

TEST_P(ChatsBelowTheFold, AChatClickedRightAfterAWheelTurnOpensAtItsNewestMessage)
{
    const int clickAfterMs = GetParam();
    ASSERT_NO_FATAL_FAILURE(makeTheChat());
    ASSERT_NO_FATAL_FAILURE(openStorage());
    constexpr int kChats = 40;
    ASSERT_NO_FATAL_FAILURE(storeFriendsChats(kChats));
    storage_.reset();
    // Bob's chat, emptied, is at the bottom of the list: no chat is open.
    auto alice = std::make_unique<ShellClient>(deployment_, aliceHome_.path());
    ASSERT_TRUE(alice->reachesMainView());
    ASSERT_TRUE(alice->waitVisible(QStringLiteral("chatRow:Friend %1").arg(kChats), 30000));
    const QString list = QStringLiteral("chatList");
    const auto number = [&](const QString& item, const char* property) {
        return alice->prop(item, QLatin1String(property)).toDouble();
    };
    // Newest on top: the friends' chats run down from Friend 40; one notch
    // at a time, each click on the chat then in the middle of the view.
    for (int turn = 0; turn < 6; ++turn) {
        double shownFrom = 0;
        int chosen = 0;
        // The rows take their names as their chats load, and a loaded machine
        // lays them out later: the one in the middle is waited for.
        QElapsedTimer laidOut;
        laidOut.start();
        for (;;) {
            shownFrom = number(list, "contentY");
            const double middle = shownFrom + number(list, "height") / 2;
            for (int n = kChats; n >= 1 && chosen == 0; --n) {
                const QString row = QStringLiteral("chatRow:Friend %1").arg(n);
                const double y = number(row, "y");
                if (alice->prop(row, QStringLiteral("visible")) == QLatin1String("true") && y <= middle
                    && y + number(row, "height") > middle)
                    chosen = n;
            }
            if (chosen != 0 || laidOut.elapsed() > 10000)
                break;
            QTest::qWait(50);
        }
        ASSERT_NE(chosen, 0) << "no chat in the middle of the list at " << shownFrom;
        const QString row = QStringLiteral("chatRow:Friend %1").arg(chosen);
        ASSERT_TRUE(alice->wheel(list, -120));
        if (clickAfterMs > 0)
            QTest::qWait(clickAfterMs);
        ASSERT_TRUE(alice->click(row));
        EXPECT_TRUE(alice->waitProp(QStringLiteral("workspaceTitle"), QStringLiteral("text"),
                                    QStringLiteral("Friend %1").arg(chosen), 10000))
            << "turn " << turn << ": the click on " << qPrintable(row) << " left "
            << qPrintable(alice->prop(QStringLiteral("workspaceTitle"), QStringLiteral("text")));
        EXPECT_TRUE(alice->waitProp(QStringLiteral("message:Friend %1 newest").arg(chosen), QStringLiteral("inView"),
                                    QStringLiteral("true"), 10000))
            << qPrintable(alice->items(QStringLiteral("message:")));
    }
}

// At once, and a moment later.
INSTANTIATE_TEST_SUITE_P(ClickedAfter, ChatsBelowTheFold, ::testing::Values(0, 100),
                         [](const ::testing::TestParamInfo<int>& info) { return QStringLiteral("%1ms").arg(info.param).toStdString(); });

TEST_F(ConversationTest, TheScrollBarDraggedToItsMiddleShowsTheMiddleOfTheChat)
{
    ASSERT_NO_FATAL_FAILURE(makeTheChat());
    ASSERT_NO_FATAL_FAILURE(openStorage());
    constexpr int kMessages = 10000;
    ASSERT_TRUE(storage_->begin());
    storeNumberedTexts(kMessages, 0);
    ASSERT_TRUE(storage_->exec(QStringLiteral("UPDATE Chats SET lastReadServerMessageId = ? WHERE id = ?"),
                               {senderMessageId_, chatId_}));
    ASSERT_TRUE(storage_->commit());
    auto alice = reopen();
    ASSERT_TRUE(alice);
    const QString newest = QStringLiteral("message:Message %1").arg(kMessages);
    ASSERT_TRUE(alice->waitProp(newest, QStringLiteral("inView"), QStringLiteral("true"), 30000));
    // Once the chat's count is known, the thumb spans a screen of 10,000
    // messages at the bottom of the bar.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return alice->prop(QStringLiteral("messageScrollBar"), QStringLiteral("size")).toDouble() < 0.01; },
        10000))
        << qPrintable(alice->prop(QStringLiteral("messageScrollBar"), QStringLiteral("size")));
    EXPECT_GT(alice->prop(QStringLiteral("messageScrollBar"), QStringLiteral("position")).toDouble(), 0.98);

    // Pressed in the middle of the bar, moved a few pixels and let go.
    alice->command(QStringLiteral("drag messageScrollBar 0 4"), QStringLiteral("dragged "));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const QList<int> shown = shownMessageNumbers(*alice);
            return !shown.isEmpty() && shown.first() > kMessages * 2 / 5 && shown.last() < kMessages * 3 / 5;
        },
        30000))
        << qPrintable(alice->items(QStringLiteral("message:")));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return alice->prop(QStringLiteral("chatMessageModel"), QStringLiteral("busy")) == QLatin1String("false"); },
        5000));
    const QList<qint64> held = expectConsecutiveWindow(*alice);
    EXPECT_GE(held.size(), 50);
    const QList<int> shown = shownMessageNumbers(*alice);
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_GT(shown.first(), 4500) << qPrintable(alice->items(QStringLiteral("message:")));
    EXPECT_LT(shown.last(), 5500) << qPrintable(alice->items(QStringLiteral("message:")));
    EXPECT_NE(alice->prop(newest, QStringLiteral("inView")), QStringLiteral("true"));
    // The thumb stays where it was let go.
    const double position = alice->prop(QStringLiteral("messageScrollBar"), QStringLiteral("position")).toDouble();
    EXPECT_GT(position, 0.45);
    EXPECT_LT(position, 0.55);

    // Read on a little: the pages come gapless on either side.
    for (int i = 0; i < 10; ++i) {
        alice->wheel(QStringLiteral("messageList"), i < 5 ? 2400 : -4800);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return alice->prop(QStringLiteral("chatMessageModel"), QStringLiteral("busy")) == QLatin1String("false"); },
            5000));
        ASSERT_FALSE(expectConsecutiveWindow(*alice).isEmpty());
    }

    // Down to the bottom of the bar: the newest message.
    alice->command(QStringLiteral("drag messageScrollBar 0 5000"), QStringLiteral("dragged "));
    EXPECT_TRUE(alice->waitProp(newest, QStringLiteral("inView"), QStringLiteral("true"), 30000));
    expectConsecutiveWindow(*alice);
}

// A search for a message's text in the open chat: the result opens the chat
// scrolled to that message, far above the newest one.
TEST_F(ConversationTest, AMessageSearchResultOpensTheChatAtThatMessage)
{
    constexpr int kMessages = 400;
    const QString needle = QStringLiteral("The budget figures are in the shared folder");
    std::unique_ptr<ShellClient> alice;
    ASSERT_NO_FATAL_FAILURE(openBobsTexts(kMessages, 37, needle, QDateTime(QDate::currentDate().addDays(-3), QTime(8, 0)), &alice));
    const QString found = QStringLiteral("message:") + needle;
    EXPECT_NE(alice->prop(found, QStringLiteral("inView")), QStringLiteral("true"));

    ASSERT_NO_FATAL_FAILURE(openFirstFound(*alice, QStringLiteral("budget")));
    EXPECT_TRUE(alice->waitProp(found, QStringLiteral("inView"), QStringLiteral("true"), 20000))
        << qPrintable(alice->items(QStringLiteral("message:")));
    EXPECT_TRUE(alice->waitProp(found, QStringLiteral("highlighted"), QStringLiteral("true"), 10000));
    // The keys follow a click on a result, wherever they were, as they
    // stay there after Enter.
    ASSERT_TRUE(alice->click(QStringLiteral("messageEditor")));
    ASSERT_EQ(alice->process().focus(), QStringLiteral("messageEditor"));
    ASSERT_TRUE(alice->click(QStringLiteral("foundMessage_0")));
    EXPECT_EQ(alice->process().focus(), QStringLiteral("foundMessage_0"));
    EXPECT_EQ(alice->prop(QStringLiteral("messageResults"), QStringLiteral("currentIndex")), QStringLiteral("0"));
    EXPECT_EQ(alice->prop(QStringLiteral("workspaceTitle"), QStringLiteral("text")), QStringLiteral("Bob"));
    EXPECT_NE(alice->prop(QStringLiteral("message:Message %1").arg(kMessages), QStringLiteral("inView")), QStringLiteral("true"));
}

// A result in a chat a little longer than its view, next to its newest
// message: the chat shows it whole, marked, not under the way down.
TEST_F(ConversationTest, AMessageSearchResultNearTheNewestIsShownWholeAndMarked)
{
    constexpr int kMessages = 30;
    const QString needle = QStringLiteral("The plan was edited last night");
    std::unique_ptr<ShellClient> alice;
    ASSERT_NO_FATAL_FAILURE(openBobsTexts(kMessages, 28, needle, QDateTime(QDate::currentDate().addDays(-1), QTime(8, 0)), &alice));
    // Scrolled up, so that the way down shows.
    ASSERT_TRUE(scrollTo(*alice, QStringLiteral("message:Message 1"), 240));
    const QString found = QStringLiteral("message:") + needle;
    ASSERT_NO_FATAL_FAILURE(openFirstFound(*alice, QStringLiteral("edited")));
    EXPECT_TRUE(alice->waitProp(found, QStringLiteral("highlighted"), QStringLiteral("true"), 10000));
    EXPECT_NE(alice->prop(QStringLiteral("message:Message 1"), QStringLiteral("highlighted")), QStringLiteral("true"));
    EXPECT_TRUE(alice->waitProp(found, QStringLiteral("inView"), QStringLiteral("true"), 20000))
        << qPrintable(alice->items(QStringLiteral("message:")));
    EXPECT_TRUE(qmlgrab::matchesReference(alice->grab(QStringLiteral("found_near_end")),
                                          QStringLiteral("conversation_found_near_end")));
}

// Two running clients: alice writes with bold and a link, bob sees it
// formatted and opens the link through the link service; alice's message is
// sent, then read once bob opens the chat; bob's reply quotes it and the
// quote takes alice back to it, where she stays while bob writes more; her
// edit and her deletion for everyone reach bob.
TEST_F(ConversationTest, TwoClientsWriteReplyEditAndDelete)
{
    ASSERT_TRUE(deployment_.start());
    ShellClient bob(deployment_, bobHome_.path());
    ASSERT_TRUE(bob.signIn(QStringLiteral("bob")));
    ShellClient alice(deployment_, aliceHome_.path());
    ASSERT_TRUE(alice.signIn(QStringLiteral("alice")));
    // Alice's view low enough that a few messages push the first one out.
    ASSERT_TRUE(alice.resize(800, 500));
    ASSERT_NO_FATAL_FAILURE(openChatWithBob(alice));

    // "Bold" in bold (Ctrl+B), then a link made with Ctrl+K.
    alice.type(QStringLiteral("Bold"));
    for (int i = 0; i < 4; ++i)
        alice.key(QStringLiteral("Shift+Left"));
    alice.key(QStringLiteral("Ctrl+B"));
    alice.key(QStringLiteral("End"));
    alice.key(QStringLiteral("Space"));
    alice.key(QStringLiteral("Ctrl+K"));
    ASSERT_TRUE(alice.waitProp(QStringLiteral("linkText"), QStringLiteral("activeFocus"), QStringLiteral("true")));
    alice.type(QStringLiteral("read the whole documentation first"));
    alice.key(QStringLiteral("Return"));
    alice.type(QStringLiteral("example.com/docs"));
    alice.key(QStringLiteral("Return"));
    ASSERT_TRUE(alice.waitGone(QStringLiteral("linkText")));
    const QString sent = QStringLiteral("Bold read the whole documentation first");
    ASSERT_TRUE(alice.waitProp(QStringLiteral("messageEditor"), QStringLiteral("text"), sent));
    alice.key(QStringLiteral("Return"));
    ASSERT_TRUE(showsText(alice, sent)) << qPrintable(alice.items(QStringLiteral("message")));
    const QString sentText = QStringLiteral("messageText:") + sent;
    // Taken by the service: sent. (The service reports no delivery of a
    // message to another's device: the next mark is the read one, from bob's
    // read pointer.)
    EXPECT_TRUE(alice.waitProp(sentText, QStringLiteral("deliveryStatus"), QStringLiteral("1"), 30000))
        << qPrintable(alice.prop(sentText, QStringLiteral("deliveryStatus")));

    // Bob's as low: the lines to come do not fit below the first.
    ASSERT_TRUE(bob.resize(800, 500));
    ASSERT_TRUE(bob.clickWhenVisible(QStringLiteral("chatRow:Alice"), 30000)) << qPrintable(bob.items(QStringLiteral("chatRow")));
    ASSERT_TRUE(showsText(bob, sent)) << qPrintable(bob.items(QStringLiteral("message")));
    const QString rendered = bob.prop(sentText, QStringLiteral("html"));
    EXPECT_TRUE(rendered.contains(QStringLiteral("<b>Bold</b>"))) << qPrintable(rendered);
    EXPECT_TRUE(rendered.contains(QStringLiteral("href=\"http://example.com/docs\""))) << qPrintable(rendered);
    EXPECT_EQ(bob.prop(sentText, QStringLiteral("shownText")), sent);
    // Its words are not its address: the pointer on it tells where it
    // leads, and a click asks first; turned down, nothing opens.
    bob.command(QStringLiteral("hover ") + QString::fromLatin1(QUrl::toPercentEncoding(sentText)), QStringLiteral("hovered "));
    EXPECT_TRUE(bob.waitProp(QStringLiteral("toolTipText"), QStringLiteral("text"), QStringLiteral("http://example.com/docs")));
    ASSERT_TRUE(bob.click(sentText));
    ASSERT_TRUE(bob.waitProp(QStringLiteral("openLinkDialog"), QStringLiteral("opened"), QStringLiteral("true")));
    EXPECT_EQ(bob.prop(QStringLiteral("openLinkDialog"), QStringLiteral("title")), QStringLiteral("Open this link?"));
    EXPECT_EQ(bob.prop(QStringLiteral("openLinkDialog"), QStringLiteral("text")), QStringLiteral("http://example.com/docs"));
    ASSERT_TRUE(bob.click(QStringLiteral("confirmationCancel")));
    EXPECT_TRUE(bob.waitGone(QStringLiteral("openLinkDialog")));
    ASSERT_TRUE(bob.click(sentText));
    ASSERT_TRUE(bob.waitProp(QStringLiteral("openLinkDialog"), QStringLiteral("opened"), QStringLiteral("true")));
    const QStringList before = bob.process().lines();
    EXPECT_FALSE(std::any_of(before.begin(), before.end(), [](const QString& l) { return l.startsWith(QLatin1String("openedurl ")); }));
    ASSERT_TRUE(bob.click(QStringLiteral("confirmationConfirm")));
    EXPECT_EQ(bob.waitForLine(QStringLiteral("openedurl ")), QStringLiteral("openedurl http://example.com/docs"));
    EXPECT_TRUE(alice.waitProp(sentText, QStringLiteral("deliveryStatus"), QStringLiteral("3"), 30000))
        << qPrintable(alice.prop(sentText, QStringLiteral("deliveryStatus")));

    // A few more lines from alice, then bob answers the first one. His chat
    // opened at its unread message and showed it whole, down to its end:
    // the new lines come into his view as they arrive.
    for (int i = 1; i <= 8; ++i) {
        alice.type(QStringLiteral("Line %1").arg(i));
        alice.key(QStringLiteral("Return"));
    }
    ASSERT_TRUE(showsText(bob, QStringLiteral("Line 8"))) << qPrintable(bob.items(QStringLiteral("message")));
    EXPECT_TRUE(bob.waitProp(QStringLiteral("message:Line 8"), QStringLiteral("inView"), QStringLiteral("true")));
    EXPECT_TRUE(bob.waitGone(QStringLiteral("jumpToEnd")));
    // By keyboard alone: Tab from the editor round to the list, which
    // takes the newest message in view and leaves the view where it is; up
    // from there to the first message, its menu, Reply.
    ASSERT_TRUE(bob.click(QStringLiteral("messageEditor")));
    // (The pointer off the place of the menu, whose items it would
    // highlight.)
    ASSERT_TRUE(bob.click(QStringLiteral("chatsHeader")));
    for (int i = 0; i < 20 && bob.process().focus() != QLatin1String("conversationRow"); ++i)
        bob.key(QStringLiteral("Tab"));
    ASSERT_EQ(bob.process().focus(), QStringLiteral("conversationRow"));
    const QString rowsLine = bob.command(QStringLiteral("modelrows messageList content textOriginal"), QStringLiteral("modelrows "));
    const QStringList rowTexts = rowsLine.mid(rowsLine.indexOf(QLatin1Char(' '), 10) + 1).split(QLatin1Char('|'));
    const int sentRow = rowTexts.indexOf(sent);
    ASSERT_GE(sentRow, 0) << qPrintable(rowsLine);
    const auto currentRow = [&] { return bob.prop(QStringLiteral("messageList"), QStringLiteral("currentIndex")).toInt(); };
    EXPECT_EQ(currentRow(), rowTexts.indexOf(QStringLiteral("Line 8")));
    EXPECT_EQ(bob.prop(QStringLiteral("message:Line 8"), QStringLiteral("inView")), QStringLiteral("true"));
    EXPECT_TRUE(bob.waitVisible(QStringLiteral("messageFocusRing")));
    for (int i = 0; i < rowTexts.size() && currentRow() > sentRow; ++i)
        bob.key(QStringLiteral("Up"));
    ASSERT_EQ(currentRow(), sentRow);
    EXPECT_TRUE(bob.waitProp(QStringLiteral("message:") + sent, QStringLiteral("inView"), QStringLiteral("true")));
    // Shift+F10 opens the menu as well; Escape gives the keys back to the
    // list, on the same message.
    bob.key(QStringLiteral("Shift+F10"));
    ASSERT_TRUE(bob.waitProp(QStringLiteral("messageMenu"), QStringLiteral("opened"), QStringLiteral("true")));
    bob.key(QStringLiteral("Escape"));
    EXPECT_TRUE(bob.waitGone(QStringLiteral("messageMenu")));
    EXPECT_TRUE(bob.waitVisible(QStringLiteral("messageFocusRing")));
    EXPECT_EQ(currentRow(), sentRow);
    bob.key(QStringLiteral("Menu"));
    ASSERT_TRUE(bob.waitProp(QStringLiteral("messageMenu"), QStringLiteral("opened"), QStringLiteral("true")));
    bob.key(QStringLiteral("Down"));
    EXPECT_EQ(bob.process().focus(), QStringLiteral("menuReply"));
    bob.key(QStringLiteral("Return"));
    ASSERT_TRUE(bob.waitVisible(QStringLiteral("replyBar")));
    // (The quote comes rendered: the bold word and the link in markup.)
    EXPECT_TRUE(bob.prop(QStringLiteral("replyBarText"), QStringLiteral("text")).contains(QStringLiteral("documentation first")))
        << qPrintable(bob.prop(QStringLiteral("replyBarText"), QStringLiteral("text")));
    EXPECT_EQ(bob.process().focus(), QStringLiteral("messageEditor"));
    bob.type(QStringLiteral("Will do"));
    bob.key(QStringLiteral("Return"));
    ASSERT_TRUE(showsText(alice, QStringLiteral("Will do"))) << qPrintable(alice.items(QStringLiteral("message")));
    ASSERT_TRUE(alice.waitProp(QStringLiteral("message:Will do"), QStringLiteral("inView"), QStringLiteral("true")));
    const QString replyId = bubbleIdOf(alice, QStringLiteral("Will do"));
    ASSERT_FALSE(replyId.isEmpty()) << qPrintable(alice.items(QStringLiteral("message")));
    EXPECT_NE(alice.prop(QStringLiteral("message:") + sent, QStringLiteral("inView")), QStringLiteral("true"));
    ASSERT_TRUE(alice.clickWhenVisible(QStringLiteral("replyQuote:") + replyId));
    EXPECT_TRUE(alice.waitProp(QStringLiteral("message:") + sent, QStringLiteral("highlighted"), QStringLiteral("true"), 10000));
    EXPECT_EQ(alice.prop(QStringLiteral("message:") + sent, QStringLiteral("inView")), QStringLiteral("true"));

    // Alice is scrolled up: what bob writes now joins the list below her
    // view, which stays where it is.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return alice.prop(QStringLiteral("messageList"), QStringLiteral("moving")) == QLatin1String("false"); }, 5000));
    const QString scrolledTo = alice.prop(QStringLiteral("messageList"), QStringLiteral("contentY"));
    bob.type(QStringLiteral("One more thing"));
    bob.key(QStringLiteral("Return"));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const QString line = alice.command(QStringLiteral("modelrows messageList content textOriginal"), QStringLiteral("modelrows "));
            return line.mid(line.indexOf(QLatin1Char(' '), 10) + 1).split(QLatin1Char('|')).contains(QStringLiteral("One more thing"));
        },
        30000));
    QTest::qWait(300);
    EXPECT_EQ(alice.prop(QStringLiteral("messageList"), QStringLiteral("contentY")), scrolledTo);
    EXPECT_EQ(alice.prop(QStringLiteral("message:") + sent, QStringLiteral("inView")), QStringLiteral("true"));
    EXPECT_NE(alice.prop(QStringLiteral("message:One more thing"), QStringLiteral("inView")), QStringLiteral("true"));
    EXPECT_TRUE(alice.waitVisible(QStringLiteral("jumpToEnd")));

    // Edited from the menu, then deleted for everyone: bob sees both.
    ASSERT_TRUE(alice.rightClick(sentText));
    ASSERT_TRUE(alice.clickWhenVisible(QStringLiteral("menuEdit")));
    ASSERT_TRUE(alice.waitVisible(QStringLiteral("editBar")));
    EXPECT_TRUE(alice.waitProp(QStringLiteral("editBarText"), QStringLiteral("text"), sent));
    alice.key(QStringLiteral("Ctrl+A"));
    alice.type(QStringLiteral("Read the docs first"));
    alice.key(QStringLiteral("Return"));
    EXPECT_TRUE(alice.waitGone(QStringLiteral("editBar")));
    ASSERT_TRUE(showsText(alice, QStringLiteral("Read the docs first"))) << qPrintable(alice.items(QStringLiteral("message")));
    EXPECT_TRUE(alice.waitGone(QStringLiteral("message:") + sent));
    const QString editedId = bubbleIdOf(alice, QStringLiteral("Read the docs first"));
    EXPECT_TRUE(alice.waitVisible(QStringLiteral("editedMark:") + editedId)) << qPrintable(alice.items(QStringLiteral("edited")));
    EXPECT_TRUE(showsText(bob, QStringLiteral("Read the docs first"))) << qPrintable(bob.items(QStringLiteral("message")));
    EXPECT_TRUE(bob.waitGone(QStringLiteral("message:") + sent));
    const QString bobEditedId = bubbleIdOf(bob, QStringLiteral("Read the docs first"));
    EXPECT_TRUE(bob.waitVisible(QStringLiteral("editedMark:") + bobEditedId)) << qPrintable(bob.items(QStringLiteral("edited")));

    ASSERT_TRUE(scrollTo(alice, QStringLiteral("message:Read the docs first"), 120));
    ASSERT_TRUE(alice.rightClick(QStringLiteral("messageText:Read the docs first")));
    ASSERT_TRUE(alice.waitProp(QStringLiteral("messageMenu"), QStringLiteral("opened"), QStringLiteral("true")));
    EXPECT_EQ(alice.prop(QStringLiteral("menuDelete"), QStringLiteral("text")), QStringLiteral("Delete for everyone"));
    ASSERT_TRUE(alice.click(QStringLiteral("menuDelete")));
    ASSERT_TRUE(alice.waitProp(QStringLiteral("deleteMessagesDialog"), QStringLiteral("opened"), QStringLiteral("true")));
    // One message: the dialog speaks of one.
    EXPECT_EQ(alice.prop(QStringLiteral("deleteMessagesDialog"), QStringLiteral("title")), QStringLiteral("Delete message"));
    EXPECT_EQ(alice.prop(QStringLiteral("deleteMessagesDialog"), QStringLiteral("text")),
              QStringLiteral("The message will be deleted for everyone in the chat."));
    EXPECT_EQ(alice.prop(QStringLiteral("confirmationConfirm"), QStringLiteral("text")), QStringLiteral("Delete for everyone"));
    ASSERT_TRUE(alice.click(QStringLiteral("confirmationConfirm")));
    EXPECT_TRUE(alice.waitGone(QStringLiteral("message:Read the docs first")));
    EXPECT_TRUE(bob.waitGone(QStringLiteral("message:Read the docs first"), 30000));
    EXPECT_TRUE(shows(bob, QStringLiteral("deletedMessage:"))) << qPrintable(bob.items(QStringLiteral("message")));
    // The reply stays, its quote without the text it quoted.
    EXPECT_TRUE(showsText(alice, QStringLiteral("Will do")));
}

}  // namespace

// The client started while its server does not let it in (no login nonce
// comes): the chat opened at once shows the messages stored for it, though
// its first unread one is not among them.
TEST_F(ConversationTest, AChatOpenedBeforeTheConnectionIsUpShowsItsStoredMessages)
{
    ASSERT_NO_FATAL_FAILURE(makeTheChat());
    ASSERT_NO_FATAL_FAILURE(openStorage());
    const QDateTime start(QDate::currentDate(), QTime(9, 0));
    ASSERT_TRUE(storage_->begin());
    store(fromBob(QStringLiteral("Are you there?"), start));
    auto call = fromBob(QString(), start.addSecs(60));
    call.typeIdentifier = QLatin1String(kMissedCallType);
    call.kind = 3;
    store(call);
    auto removed = fromBob(QString(), start.addSecs(120));
    removed.typeIdentifier = QLatin1String(kRemovedType);
    store(removed);
    store(fromAlice(QStringLiteral("Back in five"), start.addSecs(180), {kStoredUploaded, kStoredRead}));
    ASSERT_TRUE(storage_->commit());

    deployment_.logins()->setSendNonce(false);
    auto alice = reopen();
    ASSERT_TRUE(alice);
    ASSERT_TRUE(alice->waitProp(QStringLiteral("message:Back in five"), QStringLiteral("inView"), QStringLiteral("true"), 20000))
        << qPrintable(alice->items(QStringLiteral("message")));
    EXPECT_TRUE(alice->waitVisible(QStringLiteral("message:Are you there?")))
        << qPrintable(alice->items(QStringLiteral("message")));
    for (const char* kind : {"callEntry", "deletedMessage:"})
        EXPECT_TRUE(shows(*alice, QLatin1String(kind))) << kind << qPrintable(alice->items(QString()));
}

// A chat left open while the user's midnight passes: its day row follows the
// clock from "Today" to "Yesterday" on the interface's time updater (every
// 30 seconds), with no new message to repaint it.
TEST_F(ConversationTest, TheDayRowOfAChatLeftOpenOverMidnightTurnsToYesterday)
{
    ASSERT_NO_FATAL_FAILURE(makeTheChat());
    // Time for the client to start and open the chat before midnight.
    constexpr qint64 kToMidnightSecs = 45;
    qmlgrab::ZoneScope::set(zoneWithMidnightIn(kToMidnightSecs));
    const QDateTime midnight = QDateTime::currentDateTimeUtc().addSecs(kToMidnightSecs);
    ASSERT_EQ(QDateTime::currentDateTime().date().addDays(1), midnight.toLocalTime().date());

    auto alice = reopen();
    ASSERT_TRUE(alice);
    const QString row = QStringLiteral("dateRowText");
    ASSERT_TRUE(alice->waitProp(row, QStringLiteral("text"), QStringLiteral("Today")))
        << "the date row reads " << qPrintable(alice->prop(row, QStringLiteral("text")));
    ASSERT_LT(QDateTime::currentDateTimeUtc(), midnight) << "the chat opened only after midnight";
    ASSERT_TRUE(showsText(*alice, QStringLiteral("Hello")));

    // The chat's row in the list turns on the same tick: the client's day
    // has turned.
    const int untilATickAfterMidnight = int(QDateTime::currentDateTimeUtc().msecsTo(midnight)) + 40000;
    ASSERT_TRUE(alice->waitProp(QStringLiteral("chatTime"), QStringLiteral("text"), QStringLiteral("Yesterday"),
                                untilATickAfterMidnight))
        << "the chat's row reads " << qPrintable(alice->prop(QStringLiteral("chatTime"), QStringLiteral("text")));
    EXPECT_TRUE(alice->waitProp(row, QStringLiteral("text"), QStringLiteral("Yesterday"), 5000))
        << "the date row reads " << qPrintable(alice->prop(row, QStringLiteral("text")));
    EXPECT_TRUE(showsText(*alice, QStringLiteral("Hello")));
}
