/*
 * Checks a list model that shows the image messages of one chat, running it over a fake message
 * repository. Setting a chat sends a request, and the ids in its answer become rows: messages in
 * the repository's cache are used directly, the others get placeholders that are fetched when they
 * are read. Further tests change the rows through the repository's signals, through the filter, or
 * by showing a single file given by name. The repository has to exist before the model, which
 * otherwise connects to nothing. Answers reach the model through the event loop, so events are
 * processed before the rows are checked.
 */
#include <gmock/gmock.h>

#include "int64.h"
#include "models/filelistmodel.h"
#include "models/imagemessageentry.h"
#include "support/desktop/fakemessagerepository.h"
#include "support/desktop/waituntil.h"
#include "support/logcapture.h"

#include <QSignalSpy>

using CoreApi::APIResult;

namespace {

// The paths in these tests contain this number as text, as in "/.chats/5/", so the two have to
// change together.
constexpr qint64 kListChatId = 5;

// Builds an entry from ghost data, overwriting the absent fields that the tests read with present
// ones. The sender is 900 plus the id, so message 11 comes from 911. The path always names chat 5,
// whatever chat id is given.
QSharedPointer<MessageEntry> listEntryOf(qint64 id, MessageEntry::Type type, qint64 chatId = kListChatId)
{
    MessageEntry::GhostDataType ghost = MessageEntry::GhostDataType::absent(id);
    ghost.type = type;
    ghost.chatId = {APIResult::Ok, chatId};
    ghost.senderId = {APIResult::Ok, 900 + id};
    // Only these two types carry a file. Text and Deleted entries are left without the attachment
    // part.
    if (type == MessageEntry::Image || type == MessageEntry::Attachment) {
        AttachmentData data;
        data.messageId = id;
        data.filePath = {APIResult::Ok, QStringLiteral("/.chats/5/file%1.png").arg(id)};
        data.fileSize = {APIResult::Ok, 100};
        data.contentState = {APIResult::Ok, 3};
        ghost.attachmentPart = data;
    }
    // The shared pointer takes over the entry that create() returns.
    return QSharedPointer<MessageEntry>(MessageEntry::create(ghost));
}

// Looks for a part of a line, so whatever the log puts before the message does not matter.
bool fileListLogHas(LogCapture& capture, const char* text)
{
    return !capture.lines().filter(QLatin1String(text)).isEmpty();
}

class FileListModelTest : public ::testing::Test
{
protected:
    // The model's answer delegates are posted to it.
    void answerImages(size_t request, qint64 chatId, const QList<qint64>& ids)
    {
        // Requests are picked by number, so a test can answer an older one after a newer one was
        // made. The check keeps a missing request from being read past the end.
        ASSERT_LT(request, messages_->attachmentRequests.size());
        messages_->attachmentRequests[request].delegate(chatId, 0, 0, ids);
        QCoreApplication::processEvents();
    }

    // A chat whose images 11 and 12 the repository holds.
    void listTwoImages()
    {
        // The cache is filled before the answer, so both rows are real entries and not
        // placeholders.
        messages_->cache.insert(11, listEntryOf(11, MessageEntry::Image));
        messages_->cache.insert(12, listEntryOf(12, MessageEntry::Image));
        model_->setChatId(kListChatId);
        answerImages(0, kListChatId, {11, 12});
        ASSERT_EQ(model_->count(), 2);
    }

    // Declared before the model, so it is there when the model is built and is destroyed after it.
    ScopedFakeMessageRepository messages_;
    std::unique_ptr<FileListModel> model_ = std::make_unique<FileListModel>();
};

TEST_F(FileListModelTest, AChatAsksForItsImagesAndItsRowsAreTheRepositorysEntriesOrPlaceholders)
{
    // Only 11 is in the cache. The answer below also names 12, which therefore becomes a
    // placeholder.
    messages_->cache.insert(11, listEntryOf(11, MessageEntry::Image));
    QSignalSpy resets(model_.get(), &QAbstractItemModel::modelReset);
    QSignalSpy counts(model_.get(), &FileListModel::countChanged);

    model_->setChatId(kListChatId);
    ASSERT_EQ(messages_->attachmentRequests.size(), 1u);
    EXPECT_EQ(messages_->attachmentRequests[0].chatId, kListChatId);
    EXPECT_EQ(messages_->attachmentRequests[0].filter.text, QString());
    EXPECT_EQ(messages_->attachmentRequests[0].filter.mimeType, 4);

    answerImages(0, kListChatId, {11, 12});
    ASSERT_EQ(model_->count(), 2);
    EXPECT_EQ(model_->rowCount(), 2);
    EXPECT_EQ(model_->rowCount(model_->index(0)), 0);
    EXPECT_EQ(counts.count(), 1);
    // Setting the chat on an empty model and filling it make one reset together, not one each.
    EXPECT_EQ(resets.count(), 1);
    // The cached message is the row itself; the other is a placeholder.
    EXPECT_EQ(model_->entryAt(0).data(), messages_->cache.value(11).data());
    EXPECT_EQ(model_->data(model_->index(0), 258).value<Int64>(), 11);
    EXPECT_EQ(model_->data(model_->index(0), 259).value<Int64>(), 911);
    EXPECT_EQ(model_->data(model_->index(0), 262).toString(), QStringLiteral("/.chats/5/file11.png"));
    EXPECT_EQ(model_->data(model_->index(0), 261).toString(), QStringLiteral("file11.png"));
    // 257 and 263 lie on either side of the named roles 258 to 262 and give no value.
    EXPECT_FALSE(model_->data(model_->index(0), 257).isValid());
    EXPECT_FALSE(model_->data(model_->index(0), 263).isValid());
    EXPECT_FALSE(model_->data(model_->index(2), 258).isValid());
    EXPECT_EQ(model_->data(model_->index(1), 258).value<Int64>(), 12);
    // Reading the id of the placeholder, as just done, does not yet ask for the message.
    EXPECT_TRUE(messages_->messageRequests.isEmpty());

    // Reading the placeholder asks for its message, which then takes the row.
    QSignalSpy changed(model_.get(), &QAbstractItemModel::dataChanged);
    // Taking the entry itself is what sends the request. The placeholder already has the type
    // Image but is not loaded.
    const QSharedPointer<AttachmentMessageEntry> placeholder = model_->entryAt(1);
    ASSERT_TRUE(placeholder);
    EXPECT_EQ(placeholder->type(), MessageEntry::Image);
    EXPECT_FALSE(placeholder->isLoaded());
    ASSERT_EQ(messages_->messageRequests.size(), 1);
    EXPECT_EQ(messages_->messageRequests[0].first, 12);

    messages_->cache.insert(12, listEntryOf(12, MessageEntry::Image));
    messages_->messageRequests[0].second(12, messages_->cache.value(12));
    QCoreApplication::processEvents();
    EXPECT_EQ(model_->entryAt(1).data(), messages_->cache.value(12).data());
    // The loaded message replaces the placeholder in its row, so views see one changed row and no
    // insertion or removal.
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].toModelIndex().row(), 1);
    EXPECT_EQ(changed[0][1].toModelIndex().row(), 1);
    EXPECT_EQ(model_->count(), 2);

    const QHash<int, QByteArray> roles = model_->roleNames();
    EXPECT_EQ(roles, (QHash<int, QByteArray>{{258, "messageId"},
                                              {259, "senderId"},
                                              {260, "dateTime"},
                                              {261, "attachmentName"},
                                              {262, "attachmentUrl"}}));
}

TEST_F(FileListModelTest, AnAnswerForAChatLeftSinceIsDroppedAndTheSameChatDoesNothing)
{
    model_->setChatId(kListChatId);
    // Changes the chat while the request for the first one is still open, which leaves two
    // requests to answer.
    model_->setChatId(6);
    QSignalSpy chats(model_.get(), &FileListModel::chatIdChanged);
    model_->setChatId(6);
    EXPECT_EQ(chats.count(), 0);
    ASSERT_EQ(messages_->attachmentRequests.size(), 2u);
    // The answer names chat 5 while the model now shows chat 6, so its id must not appear there.
    answerImages(0, kListChatId, {11});
    EXPECT_EQ(model_->count(), 0);
    answerImages(1, 6, {21});
    EXPECT_EQ(model_->count(), 1);
}

TEST_F(FileListModelTest, TheFilterKeepsImagesAndStoresValuesOutsideItsRangeAsInvalid)
{
    listTwoImages();
    LogCapture warnings("app.fileListModel", QtWarningMsg);
    QSignalSpy filters(model_.get(), &FileListModel::filterChanged);

    // The filter already has this value, so there is no signal and the rows stay.
    model_->setFilter(1);
    EXPECT_EQ(filters.count(), 0);
    EXPECT_EQ(model_->count(), 2);

    model_->setFilter(2);
    EXPECT_EQ(filters.count(), 1);
    EXPECT_EQ(model_->filter(), FileListModel::File);
    // The File filter is accepted but lists nothing: the rows go, no new request is made, and a
    // warning says so.
    EXPECT_EQ(model_->count(), 0);
    EXPECT_EQ(messages_->attachmentRequests.size(), 1u);
    EXPECT_TRUE(fileListLogHas(warnings, "Filter type not implemented!"));

    struct Case
    {
        int value;
        int stored;
    };
    // 4 is stored as it is, while 5, 9 and -1 fall outside the range and are stored as 0. Each
    // round first returns to 1, so no case depends on the one before.
    for (const Case& c : {Case{9, 0}, Case{-1, 0}, Case{5, 0}, Case{4, 4}, Case{0, 0}}) {
        model_->setFilter(1);
        model_->setFilter(c.value);
        EXPECT_EQ(model_->filter(), c.stored) << c.value;
    }
    EXPECT_TRUE(fileListLogHas(warnings, "Invalid filter type!"));
}

TEST_F(FileListModelTest, ANewImageOfTheChatAppendsARowAndADeletedOneLeaves)
{
    listTwoImages();
    QSignalSpy inserted(model_.get(), &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(model_.get(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy counts(model_.get(), &FileListModel::countChanged);

    // The signal carries only ids, so the entry has to be in the cache before it is sent.
    messages_->cache.insert(13, listEntryOf(13, MessageEntry::Image));
    emit messages_->messageAdded(kListChatId, 13);
    ASSERT_EQ(model_->count(), 3);
    ASSERT_EQ(inserted.count(), 1);
    EXPECT_EQ(inserted[0][1].toInt(), 2);
    EXPECT_EQ(model_->entryAt(2)->id(), 13);
    // Announced again: still one row.
    emit messages_->messageAdded(kListChatId, 13);
    // A text message of this chat and an image of chat 6 both have to be passed over, which is why
    // the count stays at 3 and was announced only once.
    messages_->cache.insert(14, listEntryOf(14, MessageEntry::Text));
    emit messages_->messageAdded(kListChatId, 14);
    messages_->cache.insert(15, listEntryOf(15, MessageEntry::Image, 6));
    emit messages_->messageAdded(6, 15);
    EXPECT_EQ(model_->count(), 3);
    EXPECT_EQ(counts.count(), 1);

    // A deletion comes as a change: the cached entry is replaced by one of type Deleted, and
    // messageChanged makes the model drop the row.
    messages_->cache.insert(11, listEntryOf(11, MessageEntry::Deleted));
    emit messages_->messageChanged(11);
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(removed[0][1].toInt(), 0);
    EXPECT_EQ(removed[0][2].toInt(), 0);
    EXPECT_EQ(model_->count(), 2);
    EXPECT_EQ(counts.count(), 2);
    EXPECT_EQ(model_->indexOfMessage(11), -1);
    // Message 12 moved up from row 1 when row 0 went, and the lookup has to follow.
    EXPECT_EQ(model_->indexOfMessage(12), 0);
}

TEST_F(FileListModelTest, OneFileByNameIsMadeInTheChatsDirectoryWithoutReloadingTheChat)
{
    QSignalSpy chats(model_.get(), &FileListModel::chatIdChanged);
    QSignalSpy resets(model_.get(), &QAbstractItemModel::modelReset);

    // The entry is made from the chat, the id and the name alone, so it is loaded at once and
    // needs no request.
    model_->setMultimedia(kListChatId, 77, QStringLiteral("pic.png"));
    ASSERT_EQ(model_->count(), 1);
    const QSharedPointer<AttachmentMessageEntry> image = model_->entryAt(0);
    ASSERT_TRUE(image.dynamicCast<ImageMessageEntry>());
    EXPECT_EQ(image->id(), 77);
    EXPECT_EQ(image->filePath(), QStringLiteral("/.chats/5/pic.png"));
    EXPECT_TRUE(image->isLoaded());
    EXPECT_EQ(image->contentState(), MessageEntry::ContentAvailable);
    EXPECT_EQ(model_->chatId(), kListChatId);
    // The chat id is taken over without its signal.
    EXPECT_EQ(chats.count(), 0);
    EXPECT_TRUE(messages_->attachmentRequests.empty());
    EXPECT_EQ(resets.count(), 1);

    // A second call replaces the file instead of adding one. The ending decides the class:
    // "pic.png" gave an image entry and "doc.pdf" gives a plain attachment.
    model_->setMultimedia(kListChatId, 78, QStringLiteral("doc.pdf"));
    ASSERT_EQ(model_->count(), 1);
    const QSharedPointer<AttachmentMessageEntry> file = model_->entryAt(0);
    EXPECT_EQ(file->type(), MessageEntry::Attachment);
    EXPECT_FALSE(file.dynamicCast<ImageMessageEntry>());
    EXPECT_EQ(file->filePath(), QStringLiteral("/.chats/5/doc.pdf"));
    EXPECT_EQ(model_->data(model_->index(0), 261).toString(), QStringLiteral("doc.pdf"));
}

TEST_F(FileListModelTest, ANameThatLeavesTheChatsDirectoryGivesNoFile)
{
    LogCapture critical("app.fileListModel", QtCriticalMsg);
    // Names with a parent step, with either kind of slash, made of dots only, or with a null
    // character inside. The last is joined from parts because the null stands in the middle of the
    // text.
    for (const QString& name : {QStringLiteral("../x.png"), QStringLiteral("a/b.png"), QStringLiteral(".."),
                                QStringLiteral("."), QStringLiteral("a\\b.png"),
                                QStringLiteral("x.png") + QChar(0) + QStringLiteral("y")}) {
        // A good file is shown first, so a count of 0 afterwards proves that the refused name
        // emptied the list. Clearing the log then makes each name produce its own message.
        model_->setMultimedia(kListChatId, 77, QStringLiteral("pic.png"));
        ASSERT_EQ(model_->count(), 1);
        critical.clear();
        model_->setMultimedia(kListChatId, 77, name);
        EXPECT_EQ(model_->count(), 0) << name.toStdString();
        EXPECT_TRUE(fileListLogHas(critical, "Message not found!")) << name.toStdString();
    }
}

TEST_F(FileListModelTest, WithoutANameTheCachedAttachmentIsShownAndAnyOtherMessageIsNotFound)
{
    messages_->cache.insert(30, listEntryOf(30, MessageEntry::Attachment));
    messages_->cache.insert(31, listEntryOf(31, MessageEntry::Image));
    model_->setMultimedia(kListChatId, 30, QString());
    ASSERT_EQ(model_->count(), 1);
    EXPECT_EQ(model_->entryAt(0).data(), messages_->cache.value(30).data());

    LogCapture critical("app.fileListModel", QtCriticalMsg);
    // 31 is cached but is an image, and 32 is not cached at all. Without a name only an entry of
    // type Attachment is taken, so both are reported as not found, and the row of 30 is gone after
    // the first.
    for (const qint64 id : {qint64(31), qint64(32)}) {
        model_->setMultimedia(kListChatId, id, QString());
        EXPECT_EQ(model_->count(), 0) << id;
    }
    EXPECT_EQ(critical.lines().filter(QStringLiteral("Message not found!")).size(), 2);
}

TEST(FileListModelWithoutRepositoryTest, NothingIsConnectedAndTheWarningNamesTheRepository)
{
    // Starts before the model is built, so that nothing logged during construction is missed.
    LogCapture warnings("app.fileListModel", QtWarningMsg);
    FileListModel model;
    model.setChatId(kListChatId);
    model.setMultimedia(kListChatId, 77, QStringLiteral("pic.png"));
    EXPECT_EQ(model.count(), 0);
    const QStringList lines = warnings.lines();
    // Three calls could complain but only two lines are logged: setChatId adds no warning of its
    // own.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].endsWith(QLatin1String("makeConnections Message repository is not available!")));
    EXPECT_TRUE(lines[1].endsWith(QLatin1String("setMultimedia Message repository is not available!")));
}

}  // namespace
