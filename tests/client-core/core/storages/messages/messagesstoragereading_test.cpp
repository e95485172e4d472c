/*
 * Tests how LocalMessagesStorage finds and returns stored messages: by page, date, id, status,
 * type and text. The base fixture supplies an initialized storage_ together with helpers to build
 * and add messages; a test stores a small set, sets statuses where needed and compares the ids
 * that come back. Most checks concern which messages a look-up leaves out and in which order the
 * rest arrive. The paging tests share a fixture with messages stored beforehand, and the last test
 * calls a static function without a database.
 */
#include "messagesstoragetestsupport.h"

namespace {

using MessagesStorageReadingTest = MessagesStorageTest;

// Keeps the order of the list, so a comparison checks sorting as well. Sender ids are chosen by
// the tests, which makes the expected lists readable without knowing database ids.
QList<qint64> senderIdsOf(const QList<MessagePtr>& messages)
{
    QList<qint64> ids;
    for (const MessagePtr& message : messages)
        ids << message->senderMessageId;
    return ids;
}

// Stores one common chat history before every paging test. The two extra messages are dated among
// the visible ones, so a query that failed to exclude them would return them in the middle of a
// page or window.
class MessagesStoragePagingTest : public MessagesStorageTest
{
protected:
    // Messages 1 to 10 one second apart, and two that no page shows.
    void SetUp() override
    {
        // The base class has to prepare storage_ before anything can be added.
        MessagesStorageTest::SetUp();
        for (qint64 i = 1; i <= 10; ++i)
            ASSERT_NE(add(textMessage(QStringLiteral("m%1").arg(i), i)), 0);
        NewMessageInfo created = textMessage(QStringLiteral("created"), 11);
        created.type = 3;
        // textMessage() dates a message by its sender id, which would be second 11. Moved to
        // second 6, it falls inside the window after second 5.
        created.dateTime = at(6);
        MessageContentInfo service;
        service.fileMimeType = "com.zorvek.service.singlechat.created";
        ASSERT_TRUE(storage_->addNewMessageWithContent(created, service, createdId_, nullptr, false));
        NewMessageInfo hidden = textMessage(QStringLiteral("hidden"), 12);
        // Second 4 puts it inside the window before second 5.
        hidden.dateTime = at(4);
        MessageContentInfo removed;
        removed.fileMimeType = "com.zorvek.removedmessagehidden";
        ASSERT_TRUE(storage_->addNewMessageWithContent(hidden, removed, hiddenId_, nullptr, false));
    }

    // Database ids of the two messages, needed because the paging look-ups do not return them.
    qint64 createdId_ = 0;
    qint64 hiddenId_ = 0;
};

// The position is the number of newest messages to skip, while the page itself runs from oldest to
// newest. Position 4 skips 10, 9, 8 and 7 and returns 3 to 6; position 8 has just 1 and 2 left.
TEST_F(MessagesStoragePagingTest, PagesCountBackFromTheNewestOldestFirst)
{
    struct Case
    {
        int position;
        QList<qint64> expected;
    };
    const Case cases[] = {{0, {7, 8, 9, 10}}, {4, {3, 4, 5, 6}}, {8, {1, 2}}, {12, {}}};
    for (const Case& c : cases) {
        QList<MessagePtr> page;
        // A position past the oldest message is no error: the call succeeds and the page is empty.
        ASSERT_TRUE(storage_->getChatMessagesPage(1, c.position, 4, page));
        EXPECT_EQ(senderIdsOf(page), c.expected) << c.position;
    }
}

// The sign of the count selects the direction. A count of 3 returns the three messages closest
// before the date and -3 the three closest after it, both oldest first, and message 5 itself is in
// neither.
TEST_F(MessagesStoragePagingTest, DateWindowsLeaveOutTheExactDate)
{
    QList<MessagePtr> before;
    ASSERT_TRUE(storage_->getChatMessagesByDateTime(1, at(5), 3, before));
    EXPECT_EQ(senderIdsOf(before), (QList<qint64>{2, 3, 4}));
    QList<MessagePtr> after;
    ASSERT_TRUE(storage_->getChatMessagesByDateTime(1, at(5), -3, after));
    EXPECT_EQ(senderIdsOf(after), (QList<qint64>{6, 7, 8}));
}

// Being left out of pages does not make a message unreadable: a caller that knows its id still
// gets the whole record.
TEST_F(MessagesStoragePagingTest, HiddenKindsAreFoundByIdOnly)
{
    auto created = makeMessageRecord();
    ASSERT_TRUE(storage_->getMessageById(createdId_, created));
    EXPECT_EQ(created->type, 3);
    EXPECT_EQ(created->content.fileMimeType, QByteArray("com.zorvek.service.singlechat.created"));
    auto hidden = makeMessageRecord();
    ASSERT_TRUE(storage_->getMessageById(hiddenId_, hidden));
    EXPECT_EQ(hidden->text, QStringLiteral("hidden"));
}

TEST_F(MessagesStorageReadingTest, RecordFieldsRoundTrip)
{
    NewMessageInfo info = textMessage(QStringLiteral("full"), 42);
    info.contactId = 2;
    info.type = 2;
    info.destructionDateTime = at(100);
    // SQLite integers are signed 64-bit, so values with the top bit set are stored as negative
    // numbers; this one has the bits of -1. They must come back as the same unsigned values.
    info.storageFileId = 0xffffffffffffffffULL;
    info.storageFileName = 0x8000000000000001ULL;
    info.encryptedFileSize = 12345;
    info.storageDevId = 7;
    info.senderDevHash = 0x9000000000000000ULL;
    info.storageAddr = QStringLiteral("10.0.0.1");
    info.attributes = 1;
    info.replyMessageId = 41;
    info.replyMessageSenderHash = "h0";
    info.serverMessageId = 900;
    info.pushedSilently = true;
    // Does not fit a signed 16-bit number, so a narrowing on the way would show.
    info.blocksCount = 65535;
    info.downloadUrl = QStringLiteral("https://files.example/1");
    MessageContentInfo content;
    content.contentFileName = QStringLiteral("/.chats/1/doc.pdf");
    // Larger than 4294967295, so a size cut to 32 bits would not survive.
    content.contentFileSize = 5000000000;
    content.fileMimeType = "com.zorvek.filemessage";
    qint64 id = 0;
    ASSERT_TRUE(storage_->addNewMessageWithContent(info, content, id, nullptr, false));

    auto m = makeMessageRecord();
    ASSERT_TRUE(storage_->getMessageById(id, m));
    EXPECT_EQ(m->id, id);
    EXPECT_EQ(m->chatId, 1);
    EXPECT_EQ(m->contactId, 2);
    EXPECT_EQ(m->type, 2);
    EXPECT_EQ(m->dateTime, at(42));
    EXPECT_EQ(m->destructionDateTime, at(100));
    EXPECT_EQ(m->storageFileId, 0xffffffffffffffffULL);
    EXPECT_EQ(m->storageFileName, 0x8000000000000001ULL);
    EXPECT_EQ(m->encryptedFileSize, 12345u);
    EXPECT_EQ(m->storageDevId, 7u);
    EXPECT_EQ(m->senderDevHash, 0x9000000000000000ULL);
    EXPECT_EQ(m->storageAddr, QStringLiteral("10.0.0.1"));
    EXPECT_EQ(m->attributes, 1u);
    EXPECT_EQ(m->replyMessageId, 41);
    EXPECT_EQ(m->replyMessageSenderHash, QByteArray("h0"));
    EXPECT_EQ(m->serverMessageId, 900);
    EXPECT_TRUE(m->pushed);
    EXPECT_TRUE(m->pushedSilently);
    EXPECT_EQ(m->blocksCount, 65535);
    EXPECT_EQ(m->content.contentFileName, QStringLiteral("/.chats/1/doc.pdf"));
    EXPECT_EQ(m->content.contentFileSize, 5000000000);
    // The selects never read the download URL; it has its own look-up.
    EXPECT_TRUE(m->downloadUrl.isEmpty());
    QString url = QStringLiteral("untouched");
    storage_->getMessageDownloadUrl(id, &url);
    EXPECT_EQ(url, QStringLiteral("https://files.example/1"));
    // Reset so that the next look-up, for an id that does not exist, can be seen to leave the
    // caller's string alone.
    url = QStringLiteral("untouched");
    storage_->getMessageDownloadUrl(id + 1, &url);
    EXPECT_EQ(url, QStringLiteral("untouched"));

    auto byServer = storage_->getMessageByServerMessageId(1, 900);
    ASSERT_TRUE(byServer);
    EXPECT_EQ(byServer->id, id);
    // Server message ids are looked up within one chat, so the same number in chat 2 finds
    // nothing.
    EXPECT_FALSE(storage_->getMessageByServerMessageId(2, 900));
    QList<qint64> byFile;
    EXPECT_TRUE(storage_->getMessageIdByContentFileName(QStringLiteral("/.chats/1/doc.pdf"), &byFile));
    EXPECT_EQ(byFile, QList<qint64>{id});
    // Finding no message for a path is reported as false and not as success with an empty list.
    EXPECT_FALSE(storage_->getMessageIdByContentFileName(QStringLiteral("/other"), &byFile));
}

TEST_F(MessagesStorageReadingTest, UnreadAndUnsentLookUps)
{
    const qint64 read = add(textMessage(QStringLiteral("read"), 1));
    const qint64 unread = add(textMessage(QStringLiteral("unread"), 2));
    NewMessageInfo mention = textMessage(QStringLiteral("@me"), 3);
    mention.mentioned = true;
    const qint64 mentionId = add(mention);
    // Type 1 with the sender "me" marks a message sent from here, which the unread look-ups have
    // to pass over.
    NewMessageInfo sent = textMessage(QStringLiteral("sent"), 4, "me");
    sent.type = 1;
    const qint64 sentId = add(sent);
    NewMessageInfo uploading = textMessage(QStringLiteral("uploading"), 5, "me");
    uploading.type = 1;
    const qint64 uploadingId = add(uploading);
    // Statuses are addressed by sender message id and sender hash, not by database id. Delivery 2
    // marks the first message as read, 0 the sent one as uploaded, and 3 leaves the last one
    // uploading.
    ASSERT_TRUE(storage_->setMessageStatus(1, "h1", at(10), 2));
    ASSERT_TRUE(storage_->setMessageStatus(4, "me", at(10), 0));
    ASSERT_TRUE(storage_->setMessageStatus(5, "me", at(10), 3));
    ASSERT_NE(read, 0);

    auto first = storage_->getFirstUnreadMessage(1);
    ASSERT_TRUE(first);
    // The first message is read and the second is not, so the second is the oldest unread one.
    EXPECT_EQ(first->id, unread);
    auto firstMention = storage_->getFirstUnreadMention(1);
    ASSERT_TRUE(firstMention);
    EXPECT_EQ(firstMention->id, mentionId);
    EXPECT_FALSE(storage_->getFirstUnreadMessage(2));

    QList<MessagePtr> unsent;
    ASSERT_TRUE(storage_->getMessagesWithoutStatuses(1, unsent));
    ASSERT_EQ(unsent.size(), 1);
    // The message with delivery 0 counts as sent, which leaves the uploading one.
    EXPECT_EQ(unsent[0]->id, uploadingId);
    EXPECT_NE(sentId, uploadingId);

    // The variable is both input and output: it goes in holding the id to start from and comes
    // back with the id of the message before it.
    qint64 previous = mentionId;
    ASSERT_TRUE(storage_->getPreviousMessageIdOfType(1, &previous));
    EXPECT_EQ(previous, unread);
    auto after = storage_->getFirstMessageAfterServerMessageId(1, -1);
    EXPECT_TRUE(after);
    // The timestamp is returned in milliseconds since the epoch.
    EXPECT_EQ(storage_->getLastMessageStatusTimestamp(), at(10).toMSecsSinceEpoch());
}

TEST_F(MessagesStorageReadingTest, UnsentAmongGivenMessagesAreTheChatWideOnesAmongThem)
{
    // Sent from here, with the delivery row each one has (none, uploading,
    // uploaded, delivered, read, error), one uploading with a content row
    // beside it, one dated before the others; a received message and one
    // of another chat.
    const auto own = [&](qint64 senderMessageId, qint64 seconds, qint64 chatId = 1) {
        NewMessageInfo info = textMessage(QStringLiteral("own %1").arg(senderMessageId), senderMessageId, "me");
        info.type = 1;
        info.chatId = chatId;
        // Replaces the date derived from the sender id, so that date order can differ from the
        // order of adding.
        info.dateTime = at(seconds);
        return add(info);
    };
    const qint64 uploading = own(1, 10);
    const qint64 uploaded = own(2, 20);
    const qint64 delivered = own(3, 30);
    const qint64 read = own(4, 40);
    const qint64 failed = own(5, 50);
    // Message 6 gets no status in the list below, which is the case of having no delivery row.
    const qint64 bare = own(6, 60);
    const qint64 withContent = own(7, 70);
    // Added after the others from this chat but dated before them, so sorting by id and sorting by
    // date give different results.
    const qint64 earliest = own(8, 5);
    const qint64 received = add(textMessage(QStringLiteral("received"), 9));
    const qint64 otherChat = own(10, 80, 2);
    // Pairs of sender message id and delivery: 3 is uploading, 0 uploaded, 1 delivered, 2 read and
    // 4 error.
    for (const auto& [senderMessageId, delivery] :
         {std::pair<qint64, qint8>{1, 3}, {2, 0}, {3, 1}, {4, 2}, {5, 4}, {7, 3}, {8, 3}, {10, 3}})
        ASSERT_TRUE(storage_->setMessageStatus(senderMessageId, "me", at(100), delivery));
    // Adds a second status row to message 7. It must not hide the fact that the delivery row still
    // says uploading.
    ASSERT_TRUE(storage_->addMessageStatus(7, "me", at(101), 2));

    const auto ids = [](const QList<MessagePtr>& messages) {
        QList<qint64> found;
        for (const MessagePtr& message : messages)
            found << message->id;
        return found;
    };
    QList<MessagePtr> chatWide;
    ASSERT_TRUE(storage_->getMessagesWithoutStatuses(1, chatWide));
    // Sorted by their seconds 5, 10, 60 and 70. The failed message is missing because an error
    // does not count as unsent here.
    ASSERT_EQ(ids(chatWide), (QList<qint64>{earliest, uploading, bare, withContent}));

    struct Case
    {
        QList<qint64> asked;
        QList<qint64> expected;
    };
    // The first case asks for everything, including an unknown id, a received message and one of
    // another chat, which are dropped silently. The second shows that results follow the date and
    // not the order asked. An empty request gives an empty result and does not mean the whole
    // chat.
    const Case cases[] = {
        {{uploading, uploaded, delivered, read, failed, bare, withContent, earliest, received, otherChat, 999999},
         {earliest, uploading, bare, withContent}},
        {{withContent, uploaded, uploading}, {uploading, withContent}},
        {{received, read, otherChat}, {}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        QList<MessagePtr> among;
        ASSERT_TRUE(storage_->getMessagesWithoutStatusesAmong(1, c.asked, among));
        EXPECT_EQ(ids(among), c.expected) << c.asked.size();
        QList<qint64> chatWideAmong;
        // Filters the chat-wide answer by the requested ids; both look-ups must apply the same
        // idea of unsent and the same order.
        for (const qint64 id : ids(chatWide)) {
            if (c.asked.contains(id))
                chatWideAmong << id;
        }
        EXPECT_EQ(ids(among), chatWideAmong) << c.asked.size();
    }
    // Records as any select reads them: the statuses come with them.
    QList<MessagePtr> one;
    ASSERT_TRUE(storage_->getMessagesWithoutStatusesAmong(1, {uploading}, one));
    ASSERT_EQ(one.size(), 1);
    EXPECT_EQ(one[0]->deliveryStatus, 3);
    EXPECT_EQ(one[0]->text, QStringLiteral("own 1"));
}

TEST_F(MessagesStorageReadingTest, LastStatusTimestampOfNoStatusesIsZero)
{
    EXPECT_EQ(storage_->getLastMessageStatusTimestamp(), 0);
}

// A word matches by its beginning, without regard to case or accents, and results come in the
// order the messages were added. Messages of type 3 and of the image type are left out although
// their text begins with "foo"; plain texts and the two text types are found.
TEST_F(MessagesStorageReadingTest, SearchMatchesWordPrefixesOfTextMessagesOnly)
{
    const qint64 foobar = add(textMessage(QStringLiteral("foobar"), 1));
    const qint64 upper = add(textMessage(QStringLiteral("FOO"), 2));
    const qint64 both = add(textMessage(QStringLiteral("a food and barley"), 3));
    const qint64 hello = add(textMessage(QStringLiteral("hello there world"), 4));
    const qint64 accent = add(textMessage(QStringLiteral("Café olé"), 5));
    NewMessageInfo service = textMessage(QStringLiteral("foo service"), 6);
    service.type = 3;
    ASSERT_NE(add(service), 0);
    NewMessageInfo file = textMessage(QStringLiteral("foo file"), 7);
    MessageContentInfo content;
    content.fileMimeType = "com.zorvek.imagemessage";
    qint64 fileId = 0;
    ASSERT_TRUE(storage_->addNewMessageWithContent(file, content, fileId, nullptr, false));
    NewMessageInfo typedText = textMessage(QStringLiteral("foo typed"), 8);
    MessageContentInfo textType;
    textType.fileMimeType = "com.zorvek.textmessage";
    qint64 typedId = 0;
    ASSERT_TRUE(storage_->addNewMessageWithContent(typedText, textType, typedId, nullptr, false));
    // A text whose link preview came later: its sender's edit gave it this type.
    NewMessageInfo linkedText = textMessage(QStringLiteral("foo linked https://example.org"), 9);
    MessageContentInfo linkedType;
    linkedType.fileMimeType = "com.zorvek.textmessagewithpreview";
    qint64 linkedId = 0;
    ASSERT_TRUE(storage_->addNewMessageWithContent(linkedText, linkedType, linkedId, nullptr, false));

    struct Case
    {
        QString text;
        QList<qint64> expected;
    };
    // With "foo,bar" both parts are prefixes, so "food" and "barley" match while "foobar" lacks a
    // word beginning with "bar". Before a space a word must match whole: "hello wor" finds "hello
    // there world", but "hel world" does not. OR and NOT are treated as ordinary words and not as
    // operators, and input without any word finds nothing.
    const QList<Case> cases = {
        {QStringLiteral("Foo"), {foobar, upper, both, typedId, linkedId}},
        {QStringLiteral("linked"), {linkedId}},
        {QStringLiteral("foo,bar"), {both}},
        {QStringLiteral("foo-bar"), {both}},
        {QStringLiteral("hello world"), {hello}},
        {QStringLiteral("hello wor"), {hello}},
        {QStringLiteral("hel world"), {}},
        {QStringLiteral("cafe"), {accent}},
        {QStringLiteral("fo"), {foobar, upper, both, typedId, linkedId}},
        {QStringLiteral("hello "), {hello}},
        {QStringLiteral("   "), {}},
        {QStringLiteral("a,OR"), {}},
        {QStringLiteral("NOT"), {}},
        {QStringLiteral("\u2013"), {}},
        {QStringLiteral("(\"*"), {}},
    };
    for (const Case& c : cases) {
        QList<qint64> ids;
        // Input without words still has to succeed, so a user typing punctuation sees no results
        // and no error.
        EXPECT_TRUE(storage_->searchChatMessages(1, c.text, 0, 100, &ids)) << c.text.toStdString();
        EXPECT_EQ(ids, c.expected) << c.text.toStdString();
    }
    QList<qint64> limited;
    // The search continues after the given id and stops at the limit: past foobar the next match
    // is upper.
    ASSERT_TRUE(storage_->searchChatMessages(1, QStringLiteral("foo"), foobar, 1, &limited));
    EXPECT_EQ(limited, QList<qint64>{upper});
}

TEST_F(MessagesStorageReadingTest, MissedCallsAndTypeLists)
{
    NewMessageInfo call = textMessage(QStringLiteral("call"), 1);
    call.type = 3;
    MessageContentInfo missed;
    // The content type is what makes this message a missed call; the type number 3 is shared with
    // other service messages.
    missed.fileMimeType = "com.zorvek.service.missedcall";
    qint64 callId = 0;
    ASSERT_TRUE(storage_->addNewMessageWithContent(call, missed, callId, nullptr, false));
    // A plain message in the same chat, which both look-ups below must leave out.
    ASSERT_NE(add(textMessage(QStringLiteral("text"), 2)), 0);
    QList<MessagePtr> calls;
    ASSERT_TRUE(storage_->getChatMissedCallMessages(1, calls));
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0]->id, callId);
    QList<qint64> ids;
    ASSERT_TRUE(storage_->getMessageIdsByMimeType(1, "com.zorvek.service.missedcall", 0, 10, &ids));
    EXPECT_EQ(ids, QList<qint64>{callId});
}

// Texts live in MessagesText under the message id. A message whose text row is gone is not
// returned by id or in a page, though its row in Messages was not deleted.
TEST_F(MessagesStorageReadingTest, AMessageWithoutTextRowIsInvisible)
{
    const qint64 id = add(textMessage(QStringLiteral("gone"), 1));
    ASSERT_TRUE(execSql(QStringLiteral("DELETE FROM MessagesText WHERE rowid = %1").arg(id)));
    EXPECT_FALSE(storage_->getMessageById(id, makeMessageRecord()));
    QList<MessagePtr> page;
    // The page call itself still succeeds, so a caller cannot tell this from an empty chat.
    ASSERT_TRUE(storage_->getChatMessagesPage(1, 0, 10, page));
    EXPECT_TRUE(page.isEmpty());
}

// Shows the rule behind the search cases above: a word followed by a space is matched whole, while
// one followed by other punctuation, or standing last, gets a star and matches as a prefix. The
// quotes keep words such as NOT from being read as operators.
TEST(MessagesSearchExpression, QuotesWordsAndMarksPrefixes)
{
    EXPECT_EQ(LocalMessagesStorage::searchExpression(QStringLiteral("foo,bar")), QStringLiteral("\"foo\"* AND \"bar\"*"));
    EXPECT_EQ(LocalMessagesStorage::searchExpression(QStringLiteral("hello world")),
              QStringLiteral("\"hello\" AND \"world\"*"));
    // Separators alone leave no words, and the expression is then empty.
    EXPECT_EQ(LocalMessagesStorage::searchExpression(QStringLiteral(" ,, - ")), QString());
}

}  // namespace
