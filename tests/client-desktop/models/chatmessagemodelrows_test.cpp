/*
 * Checks what ChatMessageModel answers for each row and role, and which rows it reports through
 * dataChanged. A test puts entries into the fake repository's cache first and then answers a fetch
 * or emits a repository signal naming their ids, because the model looks the entries up by id.
 * ChatMessageRowsTest adds a contact repository and a fixed window of six rows, whose numbers its
 * tests use directly; the tests on ChatMessageModelTest open windows of their own. Answers go back
 * through the recorded requests of the fake, followed by settle() so that queued deliveries arrive
 * before the checks. The last test reads the same model through a QML Repeater.
 */
#include <gmock/gmock.h>

#include "chatmessagemodelfixture.h"

#include "models/imagemessageentry.h"
#include "models/messageentrytypes.h"
#include "repositories/contact.h"
#include "repositories/contactrepository.h"
#include "int64.h"
#include "support/desktop/repositorytestcore.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QSequentialIterable>
#include <QSignalSpy>

using CoreApi::APIResult;

namespace {

using namespace chatmessagemodeltest;

// A post with a comments thread, which no entry type of the program has.
class CommentedEntry : public TextMessageEntry
{
public:
    CommentedEntry(qint64 id, QString url)
        : TextMessageEntry(id)
        , url_(std::move(url))
    {
    }
    // Entries given the same url share one thread: comments fetched for one of them show on the
    // other as well.
    QString commentsReferenceUrl() const override { return url_; }

private:
    QString url_;
};

// The order counts, since the repaint test compares this whole list with the roles of the signal.
// ReplyMessageId is left out because it still answers 0 where these three answer nothing.
const QList<int> kReplyRoles{ChatMessageModel::ReplyText, ChatMessageModel::ReplySenderName,
                             ChatMessageModel::ReplyType};

// The rows: day 2 with 1 (from contact 5) and 2, day 3 with 3 replying to 1
// and 4 replying to 1 as well.
class ChatMessageRowsTest : public ChatMessageModelTest
{
protected:
    void SetUp() override
    {
        // The base class comes first: it registers the message repository and creates the model
        // that openWith() uses below.
        ChatMessageModelTest::SetUp();
        // The contact repository is built from the service of core_, so the core has to be started
        // before it. A failed ASSERT here also keeps the test body from running.
        ASSERT_TRUE(core_.start());
        contacts_ = new ContactRepository(core_.service);
        ServiceRegistry::instance().add<ContactRepository>(contacts_);

        MessageEntry::GhostDataType first = textGhost(1, timeOn(kDay1, 1));
        first.senderId = {APIResult::Ok, 5};
        // The markup is there to be escaped: tests expect this text back with &lt; and &gt;, both
        // as content and as a quote.
        first.text = {APIResult::Ok, QStringLiteral("<b>hi</b>")};
        first.direction = {APIResult::Ok, 0};
        addEntry(MessageEntry::create(first));
        MessageEntry::GhostDataType second = textGhost(2, timeOn(kDay1, 2));
        // Direction 1 makes message 2 editable, while message 1 with direction 0 reads as Incoming
        // and is not. Messages 3 and 4 get no direction.
        second.direction = {APIResult::Ok, 1};
        addEntry(MessageEntry::create(second));
        addMessage(3, timeOn(kDay2, 1), 1);
        addMessage(4, timeOn(kDay2, 2), 1);
        // Both flags are false, so the window is the whole chat, and with reference 0 no unread
        // sign appears.
        openWith({1, 2, 3, 4}, false, false);
        // The Date rows shift the numbers: messages 1 and 2 are rows 1 and 2, messages 3 and 4 are
        // rows 4 and 5. The tests below rely on this.
        ASSERT_EQ(rows(), QStringList({"D2", "1", "2", "D3", "3", "4"}));
    }
    void TearDown() override
    {
        // The model still exists at this point and goes in the base TearDown. core_ is a member,
        // so it outlives both steps.
        ServiceRegistry::instance().remove<ContactRepository>();
        ChatMessageModelTest::TearDown();
    }

    // Reading is not free of effects: a row whose entry is not cached sends a message request, and
    // a reply whose sender is not loaded registers a wait for the contact.
    QVariant cell(int row, int role) const { return model_->data(model_->index(row), role); }
    void loadContact(qint64 id, const QString& name)
    {
        // The name is set before the contact is marked loaded, so whoever reacts to the loading
        // already finds it.
        const QSharedPointer<Contact> contact = contacts_->getContactById(id);
        contact->setDisplayName(name);
        contact->setLoaded();
    }

    RepositoryTestCore core_;
    ContactRepository* contacts_ = nullptr;
};

TEST_F(ChatMessageRowsTest, RoleNamesAndWhatMarkerRowsAnswer)
{
    const QHash<int, QByteArray> names = model_->roleNames();
    // The position in this list is the role's number, so a role inserted in the middle of the enum
    // shifts every name after it and fails here.
    const QList<QByteArray> expected{"type", "identificator", "senderIdentificator", "date", "dateTime", "direction",
                                     "deliveryStatus", "commentsReferenceUrl", "commentsLoaded", "commentsCount",
                                     "commentatorsIds", "content", "replyMarkup", "edited", "editable", "forwarded",
                                     "forwardable", "imageSize", "replyMessageId", "replyText", "replySender",
                                     "replyType", "previousSenderIdentificator", "previousType"};
    ASSERT_EQ(names.size(), 24);
    for (int role = 0; role < 24; ++role)
        EXPECT_EQ(names.value(role), expected.at(role)) << role;

    for (int row = 0; row < model_->rowCount(); ++row) {
        // 24 and 25 lie just past the last role, 23; marker and message rows alike must answer
        // them with an invalid value.
        for (const int role : {24, 25, 300, -1})
            EXPECT_FALSE(cell(row, role).isValid()) << row << " " << role;
    }
    // Written as a number to pin the value itself, which QML delegates receive as a plain integer.
    EXPECT_EQ(cell(0, ChatMessageModel::Type), QVariant(15));
    EXPECT_EQ(cell(0, ChatMessageModel::Date).toDate(), kDay1);
    EXPECT_FALSE(cell(0, ChatMessageModel::SenderIdentificator).isValid());
    EXPECT_EQ(cell(0, ChatMessageModel::Identificator).value<Int64>().value, 0);
    EXPECT_EQ(model_->getDate(3), kDay2);
    EXPECT_EQ(model_->getDate(4), kDay2);
    EXPECT_TRUE(model_->getDate(40).isNull());
    EXPECT_EQ(model_->lastMessageIndex().row(), 5);
}

// Each row tells the sender and type of the row above it, and the row
// under a change of its neighbour says so: a page above, a page below, the
// window's release of far rows.
TEST_F(ChatMessageModelTest, EveryRowTellsTheRowAboveItAndHearsWhenItChanges)
{
    // Indexed by message id; slot 0 is filler because ids start at 1. Neighbours with equal and
    // with different senders both occur.
    const qint64 senders[] = {0, 5, 5, 6, 6, 5, 5, 6};
    for (qint64 id = 1; id <= 7; ++id) {
        MessageEntry::GhostDataType ghost = textGhost(id, timeOn(kDay1, int(id)));
        ghost.senderId = {CoreApi::APIResult::Ok, senders[id]};
        addEntry(MessageEntry::create(ghost));
    }
    QList<int> told;
    QObject::connect(model_.get(), &QAbstractItemModel::dataChanged, model_.get(),
                     [&](const QModelIndex& first, const QModelIndex& last, const QVector<int>& roles) {
                         // Only signals that name both roles count. A dataChanged with an empty
                         // role list, which in Qt means every role, is not recorded.
                         if (roles.contains(ChatMessageModel::PreviousSenderIdentificator)
                             && roles.contains(ChatMessageModel::PreviousType))
                             for (int row = first.row(); row <= last.row(); ++row)
                                 told << row;
                     });
    // Derives the expected answers from the row texts. In D2, 3, U, 4, 5 the row of U expects
    // sender 6 and Text from message 3, the row of 4 expects sender 0 and UnreadSign, and the top
    // row expects 0 for both.
    const auto expectRowsTellTheirNeighbours = [&](const QStringList& expected) {
        // A failed ASSERT leaves only this lambda; the test itself goes on with its next step.
        ASSERT_EQ(rows(), expected);
        for (int row = 0; row < model_->rowCount(); ++row) {
            const QModelIndex at = model_->index(row);
            const QString above = row == 0 ? QString() : expected.at(row - 1);
            const bool marker = above.startsWith(QLatin1Char('D')) || above == QLatin1String("U");
            const qint64 sender = above.isEmpty() || marker ? 0 : senders[above.toInt()];
            const int type = above.isEmpty()                  ? 0
                             : above.startsWith(QLatin1Char('D')) ? int(MessageEntry::Date)
                             : above == QLatin1String("U")        ? int(MessageEntry::UnreadSign)
                                                                  : int(MessageEntry::Text);
            EXPECT_EQ(model_->data(at, ChatMessageModel::PreviousSenderIdentificator).value<Int64>().value, sender) << row;
            EXPECT_EQ(model_->data(at, ChatMessageModel::PreviousType).toInt(), type) << row;
        }
    };
    // Reference 4 puts the unread sign above message 4, and the two true flags leave room for a
    // fetch at either end.
    openWith({3, 4, 5}, true, true, 4);
    expectRowsTellTheirNeighbours({"D2", "3", "U", "4", "5"});

    // A page above goes under the day's Date row: the old first message
    // now follows message 2 where it followed the Date row.
    told.clear();
    model_->fetchPrevious();
    answer({1, 2}, false, true);
    expectRowsTellTheirNeighbours({"D2", "1", "2", "3", "U", "4", "5"});
    // Message 3 has moved from row 1 to row 3, and the sender above it changed from 0 to 5.
    EXPECT_TRUE(told.contains(3)) << told.size();

    // A page below, and with a window of four the rows on top released:
    // the new top is the Date row, its first message follows it.
    model_->setWindowLimit(4);
    told.clear();
    model_->fetchNext();
    answer({6, 7}, true, false);
    // Messages 1, 2 and 3 went, which leaves the four allowed; the Date row and the unread sign do
    // not count toward the limit. Row 1 is now the sign, which had message 3 above it and now has
    // the Date row.
    expectRowsTellTheirNeighbours({"D2", "U", "4", "5", "6", "7"});
    EXPECT_TRUE(told.contains(1)) << told.size();
}

TEST_F(ChatMessageModelTest, TheUnreadRowAnswersItsTypeAndDate)
{
    addMessage(1, timeOn(kDay1, 1));
    openWith({1}, false, false, 1);
    ASSERT_EQ(rows(), QStringList({"D2", "U", "1"}));
    const QModelIndex unread = model_->index(1);
    EXPECT_EQ(model_->data(unread, ChatMessageModel::Type), QVariant(16));
    // The sign has no message of its own, yet it answers the day of the messages it stands among.
    EXPECT_EQ(model_->data(unread, ChatMessageModel::Date).toDate(), kDay1);
    EXPECT_FALSE(model_->data(unread, ChatMessageModel::Content).isValid());
}

TEST_F(ChatMessageRowsTest, MessageRowsAnswerFromTheirEntries)
{
    EXPECT_EQ(cell(1, ChatMessageModel::Type).toInt(), int(MessageEntry::Text));
    EXPECT_EQ(cell(1, ChatMessageModel::Identificator).value<Int64>().value, 1);
    EXPECT_EQ(cell(1, ChatMessageModel::SenderIdentificator).value<Int64>().value, 5);
    EXPECT_EQ(cell(1, ChatMessageModel::DateTime).toDateTime(), timeOn(kDay1, 1));
    EXPECT_EQ(cell(1, ChatMessageModel::Date).toDate(), kDay1);
    EXPECT_EQ(cell(1, ChatMessageModel::Direction).toInt(), int(MessageEntry::Incoming));
    EXPECT_FALSE(cell(1, ChatMessageModel::Editable).toBool());
    EXPECT_TRUE(cell(2, ChatMessageModel::Editable).toBool());
    EXPECT_EQ(cell(1, ChatMessageModel::Content).toMap().value("text").toString(), "&lt;b&gt;hi&lt;/b&gt;");
    EXPECT_EQ(cell(1, ChatMessageModel::ImageSize).toSize(), QSize());
    // Message 2 is the answer although 3 and 4 are newer, because it alone was given direction 1.
    EXPECT_EQ(model_->getLastEditableMessage().value, 2);
    EXPECT_EQ(model_->getMessageReplyText(1), "&lt;b&gt;hi&lt;/b&gt;");
    EXPECT_TRUE(model_->getMessageReplyText(99).isEmpty());

    EXPECT_TRUE(model_->getMessageData(99).isEmpty());
    // The argument is a message id and not a row: row 3 is a Date row, while id 3 is the message
    // at row 4.
    const QVariantMap data = model_->getMessageData(3);
    // The map is smaller than the 24 role names, so this number has to be revisited apart from
    // that one when a role is added.
    EXPECT_EQ(data.size(), 22);
    EXPECT_EQ(data.value("identificator").value<Int64>().value, 3);

    // No chat: nothing at all.
    ChatMessageModel empty;
    EXPECT_FALSE(empty.data(empty.index(0), ChatMessageModel::Identificator).isValid());
}

TEST_F(ChatMessageRowsTest, AnImageRowHandsOverItsSize)
{
    // Starting from a text ghost supplies the chat and the time; only the type and the resizes
    // differ.
    MessageEntry::GhostDataType ghost = textGhost(5, timeOn(kDay2, 3));
    ghost.type = MessageEntry::Image;
    ghost.imageResizes = {APIResult::Ok, {CoreApi::MessageImageResize{640, 480, 0, "/r.jpg", 2, 10, 10}}};
    addEntry(MessageEntry::create(ghost));
    emit repository_->messageAdded(42, 5);
    // The image falls on the day already shown last, so no Date row is added and it takes row 6,
    // right after the six opened rows.
    ASSERT_EQ(model_->getMessageIndex(5), 6);
    EXPECT_EQ(cell(6, ChatMessageModel::ImageSize).toSize(), QSize(640, 480));
    EXPECT_EQ(cell(6, ChatMessageModel::Type).toInt(), int(MessageEntry::Image));
}

TEST_F(ChatMessageRowsTest, ReplyRoles)
{
    // The replied-to message's sender is not loaded yet.
    EXPECT_EQ(cell(4, ChatMessageModel::ReplyMessageId).value<Int64>().value, 1);
    EXPECT_EQ(cell(4, ChatMessageModel::ReplyText).toString(), "&lt;b&gt;hi&lt;/b&gt;");
    EXPECT_EQ(cell(4, ChatMessageModel::ReplyType).toInt(), int(MessageEntry::Text));
    // A sender not loaded yet gives a valid but null string, unlike a row that replies to nothing,
    // whose value is invalid.
    const QVariant sender = cell(4, ChatMessageModel::ReplySenderName);
    EXPECT_TRUE(sender.isValid());
    EXPECT_TRUE(sender.toString().isNull());
    // Contact 5 is awaited for message 3, the one at row 4. The extra parentheses keep the commas
    // of the type from splitting the macro's arguments.
    EXPECT_EQ(repository_->contactWaiters, (QList<QPair<qint64, qint64>>{{5, 3}}));

    loadContact(5, QStringLiteral("Ann"));
    QSignalSpy changed(model_.get(), &QAbstractItemModel::dataChanged);
    // Emitted by hand in place of the repository's notice that the awaited contact has come.
    emit repository_->messageChanged(3);
    ASSERT_GE(changed.count(), 1);
    EXPECT_EQ(changed.first().at(0).toModelIndex().row(), 4);
    EXPECT_EQ(cell(4, ChatMessageModel::ReplySenderName).toString(), "Ann");

    // A message that replies to nothing, and one whose replied-to message is
    // not cached: the plain 64-bit 0 and nothing else.
    for (const int row : {1, 5}) {
        // Message 1 is both the entry of row 1 and the one row 5 replies to, so it may leave the
        // cache only after row 1 was checked.
        if (row == 5)
            repository_->cache.remove(1);
        const QVariant id = cell(row, ChatMessageModel::ReplyMessageId);
        // The type is checked too, because a real reply id comes as Int64 and the zero as a bare
        // integer.
        EXPECT_EQ(id.userType(), int(QMetaType::LongLong)) << row;
        EXPECT_EQ(id.toLongLong(), 0) << row;
        for (const int role : kReplyRoles)
            EXPECT_FALSE(cell(row, role).isValid()) << row << " " << role;
    }
}

// The quote renders as styled text: a text arrives rendered by its
// entities, every other kind (a file's name above all) escaped, so that the
// markup in a name someone else chose shows as its characters.
TEST_F(ChatMessageRowsTest, AQuotedFileNameIsEscapedAsATextIsRendered)
{
    // (No slash: a file name holds none.)
    const QString name = QStringLiteral("<b>plan<font color=\"red\">&amp;.pdf");
    MessageEntry::GhostDataType file = MessageEntry::GhostDataType::absent(5);
    file.type = MessageEntry::Attachment;
    file.chatId = {APIResult::Ok, 42};
    file.dateTime = {APIResult::Ok, timeOn(kDay2, 3)};
    AttachmentData data;
    // Only the part after the last slash is quoted; the folder must not show up in the expected
    // text.
    data.filePath = {APIResult::Ok, QStringLiteral("/.chats/42/") + name};
    file.attachmentPart = data;
    addEntry(MessageEntry::create(file));
    addMessage(6, timeOn(kDay2, 4), 5);
    emit repository_->messageAdded(42, 5);
    emit repository_->messageAdded(42, 6);
    ASSERT_EQ(model_->getMessageIndex(6), 7);
    EXPECT_EQ(cell(7, ChatMessageModel::ReplyType).toInt(), int(MessageEntry::Attachment));
    // The &amp; in the name is itself escaped and becomes &amp;amp;, so the reader sees the
    // characters the file name really has.
    EXPECT_EQ(cell(7, ChatMessageModel::ReplyText).toString(),
              "&lt;b&gt;plan&lt;font color=&quot;red&quot;&gt;&amp;amp;.pdf");
    // The text's own rendering is kept: escaped once, not twice.
    EXPECT_EQ(cell(4, ChatMessageModel::ReplyText).toString(), "&lt;b&gt;hi&lt;/b&gt;");
}

TEST_F(ChatMessageRowsTest, ARepliedToMessageRepaintsItsRepliesWithTheReplyRoles)
{
    QSignalSpy changed(model_.get(), &QAbstractItemModel::dataChanged);
    emit repository_->messageChanged(1);
    // One signal for the changed row and one for each of its two replies. The first has no role
    // list, which tells views to reread the whole row.
    ASSERT_EQ(changed.count(), 3);
    EXPECT_EQ(changed.at(0).at(0).toModelIndex().row(), 1);
    EXPECT_TRUE(changed.at(0).at(2).value<QVector<int>>().isEmpty());
    QList<int> replyingRows;
    // Starts at 1 to skip the message's own signal; the order of the replies is left open.
    for (int i = 1; i < 3; ++i) {
        replyingRows << changed.at(i).at(0).toModelIndex().row();
        EXPECT_EQ(changed.at(i).at(2).value<QVector<int>>().toList(), kReplyRoles);
    }
    EXPECT_THAT(replyingRows, testing::UnorderedElementsAre(4, 5));

    // Once the replies are gone nothing replies any more.
    emit repository_->messagesRemoved(42, {3, 4});
    // Cleared after the removal, so that signals caused by the removal itself do not enter the
    // count.
    changed.clear();
    emit repository_->messageChanged(1);
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(ChatMessageRowsTest, CommentsAreAskedOncePerMessageAndShared)
{
    const QString url = QStringLiteral("https://example.org/post/7");
    // Built directly because this type exists only in the test. The id goes into the constructor
    // since addEntry() uses it as the cache key, and addEntry() then takes ownership.
    auto* firstPost = new CommentedEntry(5, url);
    firstPost->setGhostData(textGhost(5, timeOn(kDay2, 3)));
    addEntry(firstPost);
    auto* secondPost = new CommentedEntry(6, url);
    secondPost->setGhostData(textGhost(6, timeOn(kDay2, 4)));
    addEntry(secondPost);
    emit repository_->messageAdded(42, 5);
    emit repository_->messageAdded(42, 6);
    ASSERT_EQ(rows(), QStringList({"D2", "1", "2", "D3", "3", "4", "5", "6"}));

    EXPECT_EQ(cell(6, ChatMessageModel::CommentsReferenceUrl).toString(), url);
    EXPECT_FALSE(cell(6, ChatMessageModel::CommentsLoaded).toBool());
    EXPECT_EQ(cell(6, ChatMessageModel::CommentsCount).toInt(), 0);
    const QVariant none = cell(6, ChatMessageModel::CommentatorsIds);
    // Before anything is loaded the role already answers a typed, empty list, so a delegate can
    // iterate it without a special case.
    EXPECT_EQ(QByteArray(none.typeName()), "Int64List");
    ASSERT_TRUE(none.canConvert<QVariantList>());
    EXPECT_EQ(none.value<QSequentialIterable>().size(), 0);

    model_->updateMessageCommentsInfo(5);
    model_->updateMessageCommentsInfo(6);
    model_->updateMessageCommentsInfo(5);
    model_->updateMessageCommentsInfo(1);
    // Four calls make two requests: the second call for 5 is not repeated, and message 1 has no
    // comments url.
    ASSERT_EQ(repository_->commentsRequests.size(), 2);
    EXPECT_EQ(repository_->commentsRequests.first().first, url);

    QSignalSpy changed(model_.get(), &QAbstractItemModel::dataChanged);
    // Only the first request is answered; the second stays open to the end of the test.
    repository_->commentsRequests.first().second(url, CommentsInfo{3, {5, 8}});
    settle();
    ASSERT_EQ(changed.count(), 2);
    QList<int> repainted;
    for (const QList<QVariant>& signal : changed) {
        repainted << signal.at(0).toModelIndex().row();
        EXPECT_EQ(signal.at(2).value<QVector<int>>().toList(),
                  QList<int>({ChatMessageModel::CommentsLoaded, ChatMessageModel::CommentsCount,
                              ChatMessageModel::CommentatorsIds}));
    }
    EXPECT_THAT(repainted, testing::UnorderedElementsAre(6, 7));
    // Row 7 is message 6, whose own request was never answered: it shows the result delivered for
    // message 5 because the url is the same.
    EXPECT_TRUE(cell(7, ChatMessageModel::CommentsLoaded).toBool());
    EXPECT_EQ(cell(7, ChatMessageModel::CommentsCount).toInt(), 3);
    const QVariantList commentators = cell(7, ChatMessageModel::CommentatorsIds).toList();
    ASSERT_EQ(commentators.size(), 2);
    EXPECT_EQ(commentators.at(1).value<Int64>().value, 8);
    // An ordinary message shows no comments.
    EXPECT_TRUE(cell(1, ChatMessageModel::CommentsReferenceUrl).toString().isEmpty());
}

TEST_F(ChatMessageRowsTest, ARowWhoseEntryLeftTheCacheAsksForItOnce)
{
    // take() empties the cache slot but keeps the entry alive here, so the same object can be
    // handed back later.
    const QSharedPointer<MessageEntry> entry = repository_->cache.take(2);
    // The id is kept in the row itself and survives the loss of the entry; type and content do
    // not.
    EXPECT_EQ(cell(2, ChatMessageModel::Identificator).value<Int64>().value, 2);
    EXPECT_FALSE(cell(2, ChatMessageModel::Type).isValid());
    EXPECT_FALSE(cell(2, ChatMessageModel::Content).isValid());
    // Several reads of the row, yet one request: a second read must not ask again while the first
    // is pending.
    ASSERT_EQ(repository_->messageRequests.size(), 1);
    EXPECT_EQ(repository_->messageRequests.first().first, 2);

    QSignalSpy changed(model_.get(), &QAbstractItemModel::dataChanged);
    // The entry returns to the cache before the request is answered, since the repainted row reads
    // it from there.
    repository_->cache.insert(2, entry);
    repository_->messageRequests.first().second(2, entry);
    settle();
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.first().at(0).toModelIndex().row(), 2);
    EXPECT_EQ(cell(2, ChatMessageModel::Type).toInt(), int(MessageEntry::Text));

    // A message that is gone is not asked for again and again.
    repository_->cache.remove(1);
    // The value is of no interest; the read is what triggers the request.
    cell(1, ChatMessageModel::Type);
    ASSERT_EQ(repository_->messageRequests.size(), 2);
    // An empty pointer means the message does not exist, and the read after it must not raise the
    // count of requests.
    repository_->messageRequests.last().second(1, {});
    settle();
    cell(1, ChatMessageModel::Type);
    EXPECT_EQ(repository_->messageRequests.size(), 2);
}

TEST_F(ChatMessageRowsTest, UpdateMessageRefreshesThroughTheRepository)
{
    model_->updateMessage(3);
    EXPECT_EQ(repository_->miniBubbleUpdates, QList<qint64>{3});
}

TEST_F(ChatMessageRowsTest, QmlDelegatesReadTheRolesByName)
{
    // Loaded before the delegates exist, so the name is there on their first read and no repaint
    // is needed.
    loadContact(5, QStringLiteral("Ann"));
    QQmlEngine engine;
    // The context does not take ownership of the model. The engine is local to the test and is
    // gone before TearDown destroys the model.
    engine.rootContext()->setContextProperty(QStringLiteral("messages"), model_.get());
    QQmlComponent component(&engine);
    // The delegate's properties have names other than the roles, so that type or content on the
    // right side means the role. They are var so that a missing value stays undefined.
    component.setData(R"(
        import QtQuick 2.15
        Item {
            property alias repeater: repeater
            Repeater {
                id: repeater
                model: messages
                delegate: Item {
                    property var rowType: type
                    property var rowContent: content
                    property var rowReplySender: replySender
                }
            }
        })",
                      QUrl());
    // Declared after the engine and the component, so the created items are destroyed before both.
    std::unique_ptr<QObject> root(component.create());
    ASSERT_TRUE(root) << component.errorString().toStdString();
    auto* repeater = root->property("repeater").value<QQuickItem*>();
    ASSERT_TRUE(repeater);
    ASSERT_EQ(repeater->property("count").toInt(), 6);
    const auto item = [&](int row) {
        QQuickItem* delegate = nullptr;
        // itemAt is called by name because the Repeater's C++ class is not public; the pointer
        // stays null when there is no such item.
        QMetaObject::invokeMethod(repeater, "itemAt", Q_RETURN_ARG(QQuickItem*, delegate), Q_ARG(int, row));
        return delegate;
    };
    EXPECT_EQ(item(0)->property("rowType").toInt(), 15);
    EXPECT_EQ(item(3)->property("rowType").toInt(), 15);
    EXPECT_EQ(item(1)->property("rowType").toInt(), int(MessageEntry::Text));
    EXPECT_EQ(item(1)->property("rowContent").toMap().value("text").toString(), "&lt;b&gt;hi&lt;/b&gt;");
    EXPECT_EQ(item(4)->property("rowReplySender").toString(), "Ann");
    // Row 1 replies to nothing, and its undefined value in QML comes back as an invalid QVariant.
    EXPECT_FALSE(item(1)->property("rowReplySender").isValid());
}

}  // namespace
