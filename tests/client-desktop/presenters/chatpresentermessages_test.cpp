// The chat presenter's message selection, forwarding and deletion, attachment
// clicks, save-to, attachment lists and automatic download, and voice
// messages, against recording chat, container file and audio fakes.

#include "core/rtaudio/audioinputoutputwasapi.h"
#include "core/rtaudio/clockedaudiobackend.h"
#include "applicationsettings.h"
#include "models/imagemessageentry.h"
#include "presenters/chatpresenter.h"
#include "services/applinkservice.h"
#include "support/desktop/audiodevicepresence.h"
#include "support/desktop/chatpresentertestbed.h"
#include "support/desktop/fakeaudiodevicerepository.h"
#include "support/desktop/fakeimagesources.h"

#include <QCoreApplication>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using State = MessageContentStates::ContentState;
using APIResult = CoreApi::APIResult;
using Result = CoreApi::AudioRecorderAndPlayerResult;

// Messages get their times as offsets from this fixed instant, so their order in a test doesn't
// depend on when it runs.
const QDateTime kTime = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);

// Wraps each id as an Int64 variant, the element type in which the tests hand ids to the presenter
// and expect them back from selectedMessages(). Variants holding a plain qint64 would carry
// another type into the comparison.
QVariantList idList(std::initializer_list<qint64> ids)
{
    QVariantList list;
    for (const qint64 id : ids)
        list.append(QVariant::fromValue(Int64(id)));
    return list;
}

class ChatPresenterMessagesTest : public ChatPresenterTestBed
{
protected:
    // The presenter is made last, when the settings, the audio repository, the three lookups and
    // chat 42 are already in place for it to find.
    void SetUp() override
    {
        ChatPresenterTestBed::SetUp();
        QStandardPaths::setTestModeEnabled(true);
        // QSettings::setPath affects only QSettings objects made after the call, so it has to come
        // before ApplicationSettings is constructed.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir_.path());
        // The organization name belongs to the whole process. The earlier one is kept so that
        // TearDown can put it back for tests that run later.
        savedOrganization_ = QCoreApplication::organizationName();
        QCoreApplication::setOrganizationName(QStringLiteral("ZorvekChatPresenterTest"));
        settings_ = std::make_unique<ApplicationSettings>();
        audio_ = new FakeAudioDeviceRepository;
        // A fatal failure here ends SetUp. GoogleTest then skips the test body but still runs
        // TearDown, which therefore has to work with presenter_ still null.
        ASSERT_TRUE(ServiceRegistry::instance().add<IAudioDeviceRepository>(audio_));
        // The lookups hold functions that capture this fixture, so TearDown must clear them before
        // the fixture is destroyed, or a later lookup would reach a dead object.
        ContainerFileServiceLookup::set([this] { return &files_; });
        AppLinkServiceLookup::set([this] { return &links_; });
        ApplicationSettingsLookup::set([this] { return settings_.get(); });
        // The chat has to exist before the presenter is bound to it by setChatId() below. The
        // tests that rebind to chat 43 create it first in the same way.
        chat(42, Chat::GroupChat, true, {{kSelf, Chat::User}});
        presenter_ = std::make_unique<ChatPresenter>();
        presenter_->setChatId(42);
    }
    void TearDown() override
    {
        // The presenter goes first, while the lookups and the audio repository still answer,
        // because its destruction can itself send a stopPlay to the repository.
        presenter_.reset();
        // The clock is static and outlives the presenter. An empty function removes the fixed
        // second that a voice test may have set.
        ChatPresenter::setVoiceRecordClock({});
        ContainerFileServiceLookup::set({});
        AppLinkServiceLookup::set({});
        ApplicationSettingsLookup::set({});
        ServiceRegistry::instance().remove<IAudioDeviceRepository>();
        // The settings are destroyed only after their lookup is cleared, so that nothing can fetch
        // a pointer to the deleted object.
        settings_.reset();
        QCoreApplication::setOrganizationName(savedOrganization_);
        QStandardPaths::setTestModeEnabled(false);
        ChatPresenterTestBed::TearDown();
    }

    // A loaded attachment entry of the given kind, in the message cache.
    QSharedPointer<AttachmentMessageEntry> addAttachment(qint64 id, MessageEntry::Type type, const QString& path,
                                                         State state, qint64 size = 10,
                                                         const QDateTime& time = kTime)
    {
        // An image needs the subclass, because giveResizes() casts the entry to ImageMessageEntry.
        // Any other kind is told apart by the type passed to the constructor.
        AttachmentMessageEntry* entry =
            type == MessageEntry::Image ? new ImageMessageEntry(id) : new AttachmentMessageEntry(id, type);
        AttachmentData data;
        data.messageId = id;
        data.filePath = {APIResult::Ok, path};
        data.fileSize = {APIResult::Ok, size};
        // This 0 is only a placeholder: updateContentState() below sets the state the test asked
        // for, so that call has to stay after setAttachmentData().
        data.contentState = {APIResult::Ok, 0};
        data.progress = {APIResult::Ok, 0};
        data.thumbnail = {APIResult::Ok, QByteArray()};
        entry->setAttachmentData(data);
        entry->setDateTime({APIResult::Ok, time});
        entry->setLoadState(ILoadable::Loaded);
        entry->updateContentState(state);
        // The raw pointer gets its owner here. The cache and the caller then share the entry, so a
        // test may go on changing it after it was cached and the presenter sees the change.
        const QSharedPointer<AttachmentMessageEntry> shared(entry);
        messages_->cache.insert(id, shared);
        return shared;
    }
    // Two resizes, neither downloaded unless said.
    void giveResizes(const QSharedPointer<AttachmentMessageEntry>& entry, int lastState = 0)
    {
        ImageResize small;
        small.width = 100;
        small.height = 80;
        small.path = QStringLiteral("/.chats/42/small.jpg");
        // The copy takes over the state of the small resize, so lastState changes the large one
        // alone. The large resize is at index 1, the number the download tests expect.
        ImageResize large = small;
        large.width = 1000;
        large.height = 800;
        large.path = QStringLiteral("/.chats/42/large.jpg");
        large.state = lastState;
        // The cast gives null for an entry that is not an ImageMessageEntry, so this may only be
        // called with an entry added as MessageEntry::Image.
        entry.dynamicCast<ImageMessageEntry>()->setResizes({APIResult::Ok, {small, large}});
    }

    QTemporaryDir settingsDir_;
    QString savedOrganization_;
    std::unique_ptr<ApplicationSettings> settings_;
    // Handed to the service registry in SetUp and not deleted by the fixture. Once the repository
    // is removed from the registry this pointer must not be used, which is why the test that
    // removes it early also sets it to null.
    FakeAudioDeviceRepository* audio_ = nullptr;
    FakeContainerFileService files_;
    AppLinkService links_;
    // Declared last, so that it is destroyed before the fakes and settings above even if TearDown
    // did not reset it.
    std::unique_ptr<ChatPresenter> presenter_;
};

// Selection.

TEST_F(ChatPresenterMessagesTest, TheSelectionIsOrderedByTimeAndKeepsMessagesOfOneTime)
{
    // The messages are cached in an order that follows neither id nor time, and 2 and 4 share one
    // time, so a right order in the selection can't come from the order of insertion.
    addTextMessage(3, "third", kPeer, false, kTime.addSecs(3));
    addTextMessage(1, "first", kPeer, false, kTime.addSecs(1));
    addTextMessage(2, "second", kPeer, false, kTime.addSecs(2));
    addTextMessage(4, "also second", kPeer, false, kTime.addSecs(2));
    // With nothing selected, forwarding counts as possible, while the two attachment properties
    // are false.
    EXPECT_TRUE(presenter_->canForwardSelectedMessages());
    EXPECT_FALSE(presenter_->selectedMessagesHaveAttachment());
    EXPECT_FALSE(presenter_->canSaveSelectedMessageAttachments());

    SignalLog log(*presenter_);
    // Selected as 3, 1, 2 and expected as 1, 2, 3: the place of a message comes from its time, not
    // from when it was selected.
    for (const qint64 id : {3, 1, 2})
        presenter_->addSelectedMessage(id);
    EXPECT_EQ(presenter_->selectedMessages(), idList({1, 2, 3}));
    EXPECT_EQ(log.names().mid(0, 4),
              (QStringList{"selectedMessagesChanged", "selectedMessagesHaveAttachmentChanged",
                           "canForwardSelectedMessagesChanged", "canSaveSelectedMessageAttachmentsChanged"}));
    // Three additions with four signals each make twelve. The signals are sent for each addition,
    // even where the value of a property such as canForwardSelectedMessages stays the same.
    EXPECT_EQ(log.names().size(), 12);

    // Message 4 has the same time as 2. It must be placed next to it and before 3, not replace it,
    // as would happen if the selection were keyed by time alone.
    presenter_->addSelectedMessage(4);
    EXPECT_EQ(presenter_->selectedMessages(), idList({1, 2, 4, 3}));
    log.clear();
    // Selecting a message twice and selecting an unknown one both change nothing, so no signal may
    // be sent.
    presenter_->addSelectedMessage(2);
    presenter_->addSelectedMessage(99);  // not cached
    EXPECT_TRUE(log.names().isEmpty());

    // Removal goes by id: of the two messages with the same time, 4 has to stay.
    presenter_->removeSelectedMessage(2);
    EXPECT_EQ(presenter_->selectedMessages(), idList({1, 4, 3}));
    EXPECT_TRUE(presenter_->selectedMessagesContains(4));
    EXPECT_FALSE(presenter_->selectedMessagesContains(2));
    presenter_->clearSelectedMessages();
    EXPECT_TRUE(presenter_->selectedMessages().isEmpty());
}

TEST_F(ChatPresenterMessagesTest, SavingTheSelectionNeedsEveryAttachmentDownloaded)
{
    addTextMessage(1, "text", kPeer, false, kTime.addSecs(1));
    addAttachment(2, MessageEntry::Attachment, "/.chats/42/a.pdf", State::ContentAvailableForDownload, 10,
                  kTime.addSecs(2));
    addAttachment(3, MessageEntry::Attachment, "/.chats/42/b.pdf", State::ContentAvailable, 10, kTime.addSecs(3));
    presenter_->addSelectedMessage(1);
    presenter_->addSelectedMessage(3);
    // The text message in the selection neither prevents saving nor adds an entry to the list: of
    // 1 and 3, only the file of 3 is returned.
    EXPECT_TRUE(presenter_->selectedMessagesHaveAttachment());
    EXPECT_TRUE(presenter_->canSaveSelectedMessageAttachments());
    EXPECT_EQ(presenter_->getAttachmentFiles(0), QVariantList{QUrl("container:/.chats/42/b.pdf")});

    // One attachment that is still to be downloaded is enough to block saving for the whole
    // selection, although the file of 3 is there.
    presenter_->addSelectedMessage(2);
    EXPECT_FALSE(presenter_->canSaveSelectedMessageAttachments());
    QSignalSpy errors(presenter_.get(), &ChatPresenter::chatActionError);
    EXPECT_TRUE(presenter_->getAttachmentFiles(0).isEmpty());
    // The failure is reported once for the call, not once for each missing file, and it also
    // clears the selection, which the rest of the test relies on.
    ASSERT_EQ(errors.count(), 1);
    EXPECT_EQ(errors.at(0).at(0).toString(), "Unable to obtain the list of downloaded files.");
    EXPECT_TRUE(presenter_->selectedMessages().isEmpty());

    // Only text selected: nothing to save, and no error.
    presenter_->addSelectedMessage(1);
    // The argument names message 3, which has a file, yet the list is empty: a selection takes
    // precedence over the argument. Once the selection is cleared below, the same call returns the
    // file of message 3.
    EXPECT_TRUE(presenter_->getAttachmentFiles(3).isEmpty());
    EXPECT_EQ(errors.count(), 1);
    presenter_->clearSelectedMessages();
    EXPECT_EQ(presenter_->getAttachmentFiles(3), QVariantList{QUrl("container:/.chats/42/b.pdf")});
}

// Forwarding and deletion.

TEST_F(ChatPresenterMessagesTest, ForwardResultsShowTheirTexts)
{
    QSignalSpy notes(presenter_.get(), &ChatPresenter::messageForwardResultNotification);
    presenter_->forwardMessage(50, 7);
    presenter_->forwardMessages(51, idList({7, 8}));
    // An empty list must not reach the service, which is why only two forwards are counted below.
    presenter_->forwardMessages(52, {});
    ASSERT_EQ(chatService_.forwards.size(), 2u);
    EXPECT_EQ(chatService_.forwards[0].chatId, 50);
    // A single message is forwarded through the same service call as several, as a list of one.
    EXPECT_EQ(chatService_.forwards[0].ids, QList<qint64>{7});
    EXPECT_EQ(chatService_.forwards[1].ids, (QList<qint64>{7, 8}));

    // A null text marks the result that must stay silent. Two different failures share one text,
    // so the user is not told which of them happened.
    const std::pair<CoreApi::MessageForwardResult, const char*> table[] = {
        {CoreApi::MessageForwardResult::Forwarded, nullptr},
        {CoreApi::MessageForwardResult::ContentNotLoaded, "Message content not loaded"},
        {CoreApi::MessageForwardResult::MessageNotHeld, "Failed to forward message"},
        {CoreApi::MessageForwardResult::FileNotForwarded, "Failed to forward message"},
    };
    for (const auto& [result, text] : table) {
        // The recorded delegates are called again for each result, so the single and the multiple
        // forward are both checked against every row: four results for two forwards, eight answers
        // in all.
        for (auto& forward : chatService_.forwards) {
            notes.clear();
            forward.delegate(result);
            settle();
            if (!text) {
                EXPECT_EQ(notes.count(), 0);
            } else {
                ASSERT_EQ(notes.count(), 1);
                EXPECT_EQ(notes.at(0).at(0).toString(), QLatin1String(text));
            }
        }
    }
}

TEST_F(ChatPresenterMessagesTest, ForwardingToAContactOpensTheChatFirst)
{
    // With false as the third argument the id names a contact, not a chat. The forward has to wait
    // for the chat to be opened, since the chat id becomes known only from that answer.
    presenter_->forwardMessage(kPeer, 7, false);
    ASSERT_EQ(chatService_.opened.size(), 1u);
    EXPECT_EQ(chatService_.opened[0].first, kPeer);
    // The refusal carries the chat id 60 as well, yet nothing is forwarded: the result decides,
    // not the presence of an id.
    chatService_.opened[0].second(OpenChatResult::ServerRefused, 60);
    settle();
    EXPECT_TRUE(chatService_.forwards.empty());
    chatService_.opened[0].second(OpenChatResult::Opened, 60);
    settle();
    ASSERT_EQ(chatService_.forwards.size(), 1u);
    // The forward goes to 60, the chat id from the answer, and not to kPeer, the contact id it was
    // asked for.
    EXPECT_EQ(chatService_.forwards[0].chatId, 60);

    // The own private messages: a refused open is a failed forward.
    QSignalSpy notes(presenter_.get(), &ChatPresenter::messageForwardResultNotification);
    presenter_->forwardToPrivateMessages(idList({7}));
    ASSERT_EQ(chatService_.opened.size(), 2u);
    EXPECT_EQ(chatService_.opened[1].first, kSelf);
    chatService_.opened[1].second(OpenChatResult::StorageFailed, 0);
    settle();
    ASSERT_EQ(notes.count(), 1);
    EXPECT_EQ(notes.at(0).at(0).toString(), "Failed to forward message");
    // Without an own id there is no chat to open. The request ends at once with the failure
    // notice, so the number of opened chats stays at 2 and no settle() is needed before the second
    // notice is counted.
    contactService_.self = 0;
    presenter_->forwardToPrivateMessages(idList({7}));
    EXPECT_EQ(chatService_.opened.size(), 2u);
    EXPECT_EQ(notes.count(), 2);
}

TEST_F(ChatPresenterMessagesTest, DeletionErrorsAreShown)
{
    QSignalSpy errors(presenter_.get(), &ChatPresenter::chatActionError);
    presenter_->deleteMessage(5);
    // The text "x" is no id and turns into 0. It is passed on in its place and not dropped, so the
    // service receives the list 6, 0.
    presenter_->deleteMessages({QVariant::fromValue(Int64(6)), QVariant(QStringLiteral("x"))});
    ASSERT_EQ(chatService_.removals.size(), 2u);
    EXPECT_EQ(chatService_.removals[0].chatId, 42);
    EXPECT_EQ(chatService_.removals[0].ids, QList<qint64>{5});
    EXPECT_EQ(chatService_.removals[1].ids, (QList<qint64>{6, 0}));
    // Three answers but two errors: result 0 is silent, while 1 and 2 each have their own text.
    // The first delegate is used twice to give both a silent and a failing answer.
    chatService_.removals[0].delegate(CoreApi::RemoveChatMessagesResult(0), {});
    chatService_.removals[0].delegate(CoreApi::RemoveChatMessagesResult(1), {});
    chatService_.removals[1].delegate(CoreApi::RemoveChatMessagesResult(2), {});
    settle();
    ASSERT_EQ(errors.count(), 2);
    EXPECT_EQ(errors.at(0).at(0).toString(), "The chat does not exist.");
    EXPECT_EQ(errors.at(1).at(0).toString(), "Too many messages.");
}

// Attachment clicks.

TEST_F(ChatPresenterMessagesTest, AClickActsOnTheContentState)
{
    QSignalSpy viewer(&links_, &AppLinkService::openMultimediaViewer);
    addAttachment(1, MessageEntry::Attachment, "/.chats/42/up.pdf", State::ContentUploading);
    addAttachment(2, MessageEntry::Attachment, "/.chats/42/doc.pdf", State::ContentAvailableForDownload);
    // This image has resizes, so the click is expected to download index 1, the large one, and not
    // the attachment itself, which is written as -1.
    giveResizes(addAttachment(3, MessageEntry::Image, "/.chats/42/pic.jpg", State::ContentAvailableForDownload));
    addAttachment(4, MessageEntry::Attachment, "/.chats/42/doc.pdf", State::ContentDownloading);
    addAttachment(5, MessageEntry::Attachment, "/.chats/42/clip.mp4", State::ContentAvailable);
    addAttachment(6, MessageEntry::Attachment, "/.chats/42/doc.pdf", State::ContentAvailable);
    addAttachment(7, MessageEntry::Attachment, "/.chats/42/doc.pdf", State::ContentExporting);
    addAttachment(8, MessageEntry::Attachment, "/.chats/42/doc.pdf", State::ContentCanceled);
    addAttachment(9, MessageEntry::Attachment, "/.chats/42/doc.pdf", State::ContentDownloadError);
    addAttachment(10, MessageEntry::Attachment, "/.chats/42/new.pdf", State::ContentAvailableForUpload);
    addTextMessage(11, "no attachment", kPeer);
    // An image without resizes yet downloads the attachment itself.
    addAttachment(12, MessageEntry::Image, "/.chats/42/pic2.jpg", State::ContentAvailableForDownload);

    LogCapture debug("default", QtDebugMsg);
    // Id 404 is in no cache: a click on an unknown message must be harmless. The ids in the
    // expectations below tell which click caused which call.
    for (const qint64 id : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 404})
        presenter_->handleAttachmentClicked(id);
    EXPECT_EQ(chatService_.stoppedUploads, QList<qint64>{1});
    EXPECT_EQ(chatService_.downloads, (QList<QPair<qint64, int>>{{2, -1}, {3, 1}, {12, -1}}));
    EXPECT_EQ(chatService_.stoppedDownloads, QList<qint64>{4});
    // Messages 5 and 6 are both available, and only the file differs: clip.mp4 goes to the
    // multimedia viewer, doc.pdf to the file service. The viewer signal carries the message id
    // first and the chat id second.
    ASSERT_EQ(viewer.count(), 1);
    EXPECT_EQ(qint64(viewer.at(0).at(0).value<Int64>()), 5);
    EXPECT_EQ(qint64(viewer.at(0).at(1).value<Int64>()), 42);
    ASSERT_EQ(files_.opened.size(), 1u);
    EXPECT_EQ(files_.opened[0].messageId, 6);
    EXPECT_EQ(files_.opened[0].chatId, 42);
    EXPECT_EQ(files_.opened[0].path, "/.chats/42/doc.pdf");
    // A click during an export cancels it. As with downloads, -1 stands for the attachment itself
    // and not for a resize.
    EXPECT_EQ(files_.canceled, (QList<QPair<qint64, int>>{{7, -1}}));
    // The count doesn't show which two clicks wrote the line, so a failure prints the whole log.
    EXPECT_EQ(debug.lines().filter("Not supported yet").size(), 2) << debug.lines().join('\n').toStdString();
}

// The Retry of a failed attachment asks the core to send it again when it is
// uploadable, or a forward that was found without its source (the core looks
// again: it may be there after all). Whether it can be sent is told by the
// core's answer to the press, also on the first press after the source went
// away. Anything else is not retried; with no content and not a forward, the
// press says why at once.
TEST_F(ChatPresenterMessagesTest, RetryAsksTheCoreAgainAndSaysWhyItCannotFromItsAnswer)
{
    const QString word = QStringLiteral("This can no longer be sent: its file is not on this computer.");
    // Each case gives the state before the press, whether the core must be asked, what it answers,
    // and whether the user must see the message. When retried is false the answer in sendable is
    // not used.
    struct Case
    {
        const char* name;
        MessageEntry::Type type;
        State before;
        bool forwarded;
        bool retried;
        bool sendable;  // the core's answer
        bool says;
    };
    const Case cases[] = {
        {"uploadable file, sent", MessageEntry::Attachment, State::ContentAvailableForUpload, false, true, true, false},
        {"uploadable forward, source gone since", MessageEntry::Image, State::ContentAvailableForUpload, true, true,
         false, true},
        {"forward called gone, source found", MessageEntry::Image, State::ContentAbsent, true, true, true, false},
        {"forward called gone, still gone", MessageEntry::Image, State::ContentAbsent, true, true, false, true},
        {"no content, not a forward", MessageEntry::Attachment, State::ContentAbsent, false, false, false, true},
        {"already uploading", MessageEntry::Attachment, State::ContentUploading, false, false, false, false},
        {"available", MessageEntry::Image, State::ContentAvailable, true, false, false, false},
    };
    qint64 id = 0;
    for (const Case& c : cases) {
        ++id;
        const auto entry = addAttachment(id, c.type, "/.chats/42/f.jpg", c.before);
        if (c.type == MessageEntry::Image)
            giveResizes(entry);
        // The ghost data starts with everything absent, and only the fields the case needs are
        // filled in. The forwarded flag is what separates the two kinds of ContentAbsent in the
        // table: a forward is asked about again, any other is refused at once.
        MessageEntry::GhostDataType ghost = MessageEntry::GhostDataType::absent(id);
        ghost.chatId = {APIResult::Ok, 42};
        ghost.forwarded = {APIResult::Ok, c.forwarded};
        ghost.dateTime = {APIResult::Ok, kTime};
        // The qualified name calls the version of MessageEntry itself, not one that a subclass of
        // it may declare.
        entry->MessageEntry::setGhostData(ghost);
        chatService_.retries.clear();
        QSignalSpy errors(presenter_.get(), &ChatPresenter::chatActionError);
        presenter_->retrySending(id);
        // This must be an ASSERT: with no retry recorded, front() below would read from an empty
        // container.
        ASSERT_EQ(chatService_.retries.size(), c.retried ? 1u : 0u) << c.name;
        if (c.retried) {
            EXPECT_EQ(chatService_.retries.front().first, id) << c.name;
            // Even a forward already marked ContentAbsent gives no error at the press itself,
            // since the core may still find its source.
            EXPECT_EQ(errors.count(), 0) << c.name << ": before the core's answer";
            chatService_.retries.front().second(id, c.sendable);
            settle();
        }
        ASSERT_EQ(errors.count(), c.says ? 1 : 0) << c.name;
        if (c.says) {
            EXPECT_EQ(errors.at(0).at(0).toString(), word) << c.name;
        }
    }
    // A Retry is never a plain upload or a stop, whose guards would refuse a
    // forward without content.
    EXPECT_TRUE(chatService_.uploads.isEmpty());
    EXPECT_TRUE(chatService_.stoppedUploads.isEmpty());

    // Answered once another chat is on the screen: not said there.
    chatService_.retries.clear();
    // The same setup as the case "forward called gone, still gone", which does show the error. The
    // change of chat before the answer is the one difference that makes it silent.
    const auto entry = addAttachment(99, MessageEntry::Image, "/.chats/42/g.jpg", State::ContentAbsent);
    MessageEntry::GhostDataType ghost = MessageEntry::GhostDataType::absent(99);
    ghost.chatId = {APIResult::Ok, 42};
    ghost.forwarded = {APIResult::Ok, true};
    entry->MessageEntry::setGhostData(ghost);
    QSignalSpy errors(presenter_.get(), &ChatPresenter::chatActionError);
    presenter_->retrySending(99);
    ASSERT_EQ(chatService_.retries.size(), 1u);
    chat(43, Chat::GroupChat, true, {{kSelf, Chat::User}});
    presenter_->setChatId(43);
    chatService_.retries.front().second(99, false);
    settle();
    EXPECT_EQ(errors.count(), 0);
}

TEST_F(ChatPresenterMessagesTest, AvailableAndFailedContentGoToTheServicesOpenWhichRefusesLaunchers)
{
    // The presenter does not judge the file by its name: the path with its double ending must
    // arrive at the file service unchanged. Content in the error state takes the same way.
    addAttachment(1, MessageEntry::Attachment, "/.chats/42/invoice.pdf.desktop", State::ContentAvailable);
    addAttachment(2, MessageEntry::Attachment, "/.chats/42/report.pdf", State::ContentError);
    for (const qint64 id : {1, 2})
        presenter_->handleAttachmentClicked(id);
    ASSERT_EQ(files_.opened.size(), 2u);
    EXPECT_EQ(files_.opened[0].path, "/.chats/42/invoice.pdf.desktop");
    EXPECT_EQ(files_.opened[1].messageId, 2);
}

TEST_F(ChatPresenterMessagesTest, SaveToExportsAnAvailableFileUnderTheChosenName)
{
    addAttachment(1, MessageEntry::Attachment, "/.chats/42/doc.pdf", State::ContentAvailable);
    addAttachment(2, MessageEntry::Attachment, "/.chats/42/doc.pdf", State::ContentDownloading);
    // Message 2 is still downloading, so this request must be dropped. It comes first, so that the
    // single record checked below can be seen to belong to message 1.
    presenter_->handleAttachmentSaveToClicked(2, QUrl::fromLocalFile("/tmp/out/x.pdf"));
    presenter_->handleAttachmentSaveToClicked(1, QUrl::fromLocalFile("/tmp/out/my copy.pdf"));
    ASSERT_EQ(files_.savedTo.size(), 1u);
    EXPECT_EQ(files_.savedTo[0].file.messageId, 1);
    EXPECT_EQ(files_.savedTo[0].file.path, "/.chats/42/doc.pdf");
    // The chosen URL is split into directory and file name, and the name replaces doc.pdf. The
    // source path stays that of the attachment in the container.
    EXPECT_EQ(files_.savedTo[0].directory, "/tmp/out");
    EXPECT_EQ(files_.savedTo[0].fileName, "my copy.pdf");
}

// Automatic download.

TEST_F(ChatPresenterMessagesTest, AutomaticDownloadFollowsTheLimitInMegabytes)
{
    struct Case
    {
        int limitMb;
        qint64 size;
        bool downloads;
    };
    // A limit of 3 MB is 3 * 1024 * 1024 = 3145728 bytes. A file of exactly that size is still
    // downloaded, one byte more is not. A limit of 0 does not mean unlimited: only an empty file
    // passes it.
    const Case cases[] = {{3, 3145728, true}, {3, 3145729, false}, {3, 0, true},
                          {0, 0, true},       {0, 1, false}};
    settings_->setAutoDownloadFiles(true);
    qint64 id = 100;
    for (const Case& c : cases) {
        ++id;
        settings_->setAutoDownloadFilesMb(c.limitMb);
        addAttachment(id, MessageEntry::Attachment, "/.chats/42/f.bin", State::ContentAvailableForDownload, c.size);
        chatService_.downloads.clear();
        // The signal that a message was displayed is the trigger, so the test sends it in place of
        // the view.
        emit presenter_->messageDisplayed(id);
        EXPECT_EQ(chatService_.downloads.size(), c.downloads ? 1 : 0) << c.limitMb << " MB, " << c.size << " bytes";
    }
    // Switched off, or not waiting for download: nothing.
    chatService_.downloads.clear();
    // The limit is still 0 from the last case and the size is 0, so the size would pass. Only the
    // state, already downloading, keeps this one from starting.
    addAttachment(200, MessageEntry::Attachment, "/.chats/42/f.bin", State::ContentDownloading, 0);
    emit presenter_->messageDisplayed(200);
    settings_->setAutoDownloadFiles(false);
    emit presenter_->messageDisplayed(101);
    EXPECT_TRUE(chatService_.downloads.isEmpty());
}

TEST_F(ChatPresenterMessagesTest, AutomaticImageDownloadTakesTheLargestResize)
{
    giveResizes(addAttachment(1, MessageEntry::Image, "/.chats/42/p.jpg", State::ContentAvailableForDownload));
    // The large resize of message 2 already has state 1, downloaded, so nothing is left to fetch,
    // although its small resize is not there.
    giveResizes(addAttachment(2, MessageEntry::Image, "/.chats/42/q.jpg", State::ContentAvailableForDownload), 1);
    addAttachment(3, MessageEntry::Voice, "/.chats/42/v.ogg", State::ContentAvailableForDownload);
    settings_->setAutoDownloadImages(false);
    emit presenter_->messageDisplayed(1);
    EXPECT_TRUE(chatService_.downloads.isEmpty());
    settings_->setAutoDownloadImages(true);
    settings_->setAutoDownloadFiles(true);
    for (const qint64 id : {1, 2, 3})
        emit presenter_->messageDisplayed(id);
    // With both switches on, only message 1 is downloaded, and as resize 1 alone. The voice
    // message is left out even though downloading files is allowed.
    EXPECT_EQ(chatService_.downloads, (QList<QPair<qint64, int>>{{1, 1}}));
}

// Voice messages.

class ChatPresenterVoiceTest : public ChatPresenterMessagesTest
{
protected:
    // Each test records in seconds of its own: names of one second differ.
    void useSecond(qint64 second)
    {
        // The second becomes part of the file name, so a fixed value lets a test state the whole
        // path in advance.
        ChatPresenter::setVoiceRecordClock([second] { return second; });
    }
    // Both helpers answer for the latest recording, so a test must have started one before, or
    // last() would be called on an empty list. A result of 0 is success.
    void started(int result = 0) { emit audio_->recordStarted(audio_->recordings.last(), Result(result)); }
    void stopped(int result = 0) { emit audio_->recordStopped(audio_->recordings.last(), Result(result)); }
};

TEST_F(ChatPresenterVoiceTest, ARecordingIsSentToTheChatOnAStopAnswer)
{
    useSecond(1000);
    QSignalSpy startedSpy(presenter_.get(), &ChatPresenter::voiceRecordStarted);
    QSignalSpy finished(presenter_.get(), &ChatPresenter::voiceRecordFinished);
    presenter_->startVoiceRecord();
    // The second start arrives while the first is still waiting for its answer and must not create
    // another recording.
    presenter_->startVoiceRecord();
    EXPECT_EQ(audio_->recordings, QStringList{"/.chats/42/voice_message_1000.ogg"});
    EXPECT_EQ(presenter_->voiceRecordState(), ChatPresenter::Starting);
    // Until the device has confirmed the start, finishing and cancelling have no effect, so the
    // repository receives no call.
    presenter_->finishVoiceRecord();
    presenter_->cancelVoiceRecord();
    EXPECT_TRUE(audio_->calls.isEmpty());

    started();
    EXPECT_EQ(startedSpy.count(), 1);
    EXPECT_EQ(presenter_->voiceRecordState(), ChatPresenter::Recording);
    presenter_->finishVoiceRecord();
    // Finishing only asks the device to stop. The message is sent when recordStopped arrives,
    // since the file is not complete before.
    EXPECT_EQ(audio_->calls, QStringList{"stopRecord"});
    // Another presenter's file is not ours.
    emit audio_->recordStopped("/.chats/9/voice_message_1000.ogg", Result::Ok);
    EXPECT_TRUE(chatService_.voices.empty());
    stopped();
    ASSERT_EQ(chatService_.voices.size(), 1u);
    EXPECT_EQ(chatService_.voices[0].chatId, 42);
    EXPECT_EQ(chatService_.voices[0].path, "/.chats/42/voice_message_1000.ogg");
    EXPECT_EQ(chatService_.voices[0].text, QString());
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(presenter_->voiceRecordState(), ChatPresenter::Idle);
}

TEST_F(ChatPresenterVoiceTest, ABusyStartReturnsToIdleAndTwoRecordingsOfOneSecondDiffer)
{
    useSecond(2000);
    QSignalSpy canceled(presenter_.get(), &ChatPresenter::voiceRecordCanceled);
    presenter_->startVoiceRecord();
    // A failed start takes the same way out as a cancel: back to Idle, with voiceRecordCanceled to
    // tell the view.
    started(1);
    EXPECT_EQ(presenter_->voiceRecordState(), ChatPresenter::Idle);
    EXPECT_EQ(canceled.count(), 1);
    presenter_->startVoiceRecord();
    ASSERT_EQ(audio_->recordings.size(), 2);
    // The clock still gives second 2000, so the name can't be made unique by time alone. The
    // second one must differ from the first and still keep the usual beginning and ending.
    EXPECT_NE(audio_->recordings[0], audio_->recordings[1]);
    EXPECT_TRUE(audio_->recordings[1].startsWith("/.chats/42/voice_message_2000"));
    EXPECT_TRUE(audio_->recordings[1].endsWith(".ogg"));
}

TEST_F(ChatPresenterVoiceTest, ACancelEndsWithoutSendingWhicheverAnswerComes)
{
    QSignalSpy canceled(presenter_.get(), &ChatPresenter::voiceRecordCanceled);
    useSecond(3000);
    presenter_->startVoiceRecord();
    started();
    presenter_->cancelVoiceRecord();
    EXPECT_EQ(audio_->calls, QStringList{"cancelRecord"});
    EXPECT_EQ(presenter_->voiceRecordState(), ChatPresenter::Canceling);
    // The device answers the cancel with an ordinary stop. In the Canceling state this must end
    // the recording without sending it, where the same signal after finishVoiceRecord() would send
    // it.
    stopped();
    EXPECT_EQ(presenter_->voiceRecordState(), ChatPresenter::Idle);
    EXPECT_EQ(canceled.count(), 1);

    useSecond(3001);
    presenter_->startVoiceRecord();
    started();
    presenter_->cancelVoiceRecord();
    LogCapture warnings("app.ChatPresenter", QtWarningMsg);
    emit audio_->recordCanceled(audio_->recordings.last(), Result::Ok);
    // The regular answer to a cancel is an expected event and must not be logged as a warning.
    EXPECT_TRUE(warnings.lines().isEmpty()) << warnings.lines().join('\n').toStdString();
    EXPECT_EQ(canceled.count(), 2);
    EXPECT_TRUE(chatService_.voices.empty());
}

TEST_F(ChatPresenterVoiceTest, RebindingDuringARecordingSendsNothingToTheNewChat)
{
    chat(43, Chat::GroupChat, true, {{kSelf, Chat::User}});
    useSecond(4000);
    presenter_->startVoiceRecord();
    started();
    // Changing the chat cancels the running recording by itself. The stop that arrives afterwards
    // must be sent neither to the old chat nor to the new one.
    presenter_->setChatId(43);
    EXPECT_EQ(audio_->calls, QStringList{"cancelRecord"});
    stopped();
    EXPECT_TRUE(chatService_.voices.empty());
    EXPECT_EQ(presenter_->voiceRecordState(), ChatPresenter::Idle);

    // Rebound while starting: the recording that then begins is dropped.
    useSecond(4001);
    presenter_->startVoiceRecord();
    presenter_->setChatId(42);
    started();
    // The list holds both halves of the test: the first cancel from the rebinding above, the
    // second for the recording that was confirmed only after its chat had been left.
    EXPECT_EQ(audio_->calls, (QStringList{"cancelRecord", "cancelRecord"}));
    emit audio_->recordCanceled(audio_->recordings.last(), Result::Ok);
    EXPECT_EQ(presenter_->voiceRecordState(), ChatPresenter::Idle);
    EXPECT_TRUE(chatService_.voices.empty());
}

TEST_F(ChatPresenterVoiceTest, PlaybackPassesTheDecodedPathAndThePositionAsAFloat)
{
    presenter_->playVoiceMessage(5, QUrl("container:/.chats/42/voice%20one.ogg"));
    presenter_->pauseVoiceMessage(5, QUrl("container:/.chats/42/voice%20one.ogg"));
    presenter_->resumeVoiceMessage(5, QUrl("container:/.chats/42/voice%20one.ogg"));
    presenter_->seekVoiceMessage(50);
    presenter_->stopVoiceMessage();
    ASSERT_EQ(audio_->plays.size(), 3);
    EXPECT_EQ(audio_->plays[0].operation, "startPlay");
    EXPECT_EQ(audio_->plays[0].chatId, 42);
    EXPECT_EQ(audio_->plays[0].messageId, 5);
    // The scheme is stripped and %20 becomes a space, since the device needs a path and not a URL.
    EXPECT_EQ(audio_->plays[0].path, "/.chats/42/voice one.ogg");
    EXPECT_EQ(audio_->plays[1].operation, "pausePlay");
    EXPECT_EQ(audio_->plays[2].operation, "resumePlay");
    // The position is handed on unscaled: 50 arrives as 50.0.
    EXPECT_EQ(audio_->seeks, QList<float>{50.0f});
    EXPECT_EQ(audio_->calls, QStringList{"stopPlay"});
}

// A conversation that goes away (another chat opened) stops the voice
// message it played or paused, which would otherwise have no control left;
// one whose playback ended or was taken over by another stops nothing.
TEST_F(ChatPresenterVoiceTest, AConversationGoingAwayStopsTheVoiceMessageItLeftPlaying)
{
    const QUrl url("container:/.chats/42/voice.ogg");
    const QString path = QStringLiteral("/.chats/42/voice.ogg");
    struct Case
    {
        const char* what;
        // The steps receive the presenter as a parameter because each case runs on a new one. The
        // lambdas hold url and path by reference, which is sound as long as the table is used
        // inside this test only.
        std::function<void(ChatPresenter&, FakeAudioDeviceRepository&)> steps;
        int stops;
    };
    const QList<Case> cases{
        {"nothing played", [](ChatPresenter&, FakeAudioDeviceRepository&) {}, 0},
        {"playing",
         [&](ChatPresenter& p, FakeAudioDeviceRepository& a) {
             p.playVoiceMessage(5, url);
             emit a.playStarted(42, 5, path, Result::Ok);
         },
         1},
        {"paused",
         [&](ChatPresenter& p, FakeAudioDeviceRepository& a) {
             p.playVoiceMessage(5, url);
             emit a.playStarted(42, 5, path, Result::Ok);
             p.pauseVoiceMessage(5, url);
             emit a.playPaused(42, 5, path, Result::Ok);
         },
         1},
        {"resumed",
         [&](ChatPresenter& p, FakeAudioDeviceRepository&) { p.resumeVoiceMessage(5, url); }, 1},
        {"played to its end",
         [&](ChatPresenter& p, FakeAudioDeviceRepository& a) {
             p.playVoiceMessage(5, url);
             emit a.playStarted(42, 5, path, Result::Ok);
             emit a.playStopped(42, 5, path, Result::Ok);
         },
         0},
        {"another conversation's message took over",
         [&](ChatPresenter& p, FakeAudioDeviceRepository& a) {
             p.playVoiceMessage(5, url);
             emit a.playStarted(42, 5, path, Result::Ok);
             // The stop of its own message ends this presenter's claim. The start that follows is
             // for chat 43, and a stopPlay from here would silence a message that belongs to
             // another conversation.
             emit a.playStopped(42, 5, path, Result::Interrupted);
             emit a.playStarted(43, 9, QStringLiteral("/.chats/43/voice.ogg"), Result::Ok);
         },
         0},
        {"refused",
         [&](ChatPresenter& p, FakeAudioDeviceRepository& a) {
             p.playVoiceMessage(5, url);
             // A refused start leaves nothing playing, so the request alone must not lead to a
             // stop when the presenter goes away.
             emit a.playStarted(42, 5, path, Result::Busy);
         },
         0},
    };
    for (const Case& c : cases) {
        auto presenter = std::make_unique<ChatPresenter>();
        presenter->setChatId(42);
        c.steps(*presenter, *audio_);
        // Cleared right before the presenter is destroyed, so that only calls made by its
        // destruction are counted.
        audio_->calls.clear();
        presenter.reset();
        EXPECT_EQ(audio_->calls.count(QStringLiteral("stopPlay")), c.stops) << c.what;
    }
}

TEST_F(ChatPresenterVoiceTest, WithoutAnAudioDeviceRepositoryNothingStarts)
{
    // The repository is taken away after the presenter was built and bound, so the presenter must
    // notice its absence at the moment of the start.
    ServiceRegistry::instance().remove<IAudioDeviceRepository>();
    audio_ = nullptr;
    LogCapture warnings("app.ChatPresenter", QtWarningMsg);
    presenter_->startVoiceRecord();
    EXPECT_EQ(presenter_->voiceRecordState(), ChatPresenter::Idle);
    EXPECT_EQ(warnings.lines(), QStringList{"ChatPresenter startVoiceRecord Audio device repository is unavailable"});
}

// Without a microphone a recording would count up over silence: nothing
// starts, and the notice says why.
TEST_F(ChatPresenterVoiceTest, WithoutAMicrophoneNoRecordingStartsAndTheNoticeSaysWhy)
{
    // The first flag stands for the microphone, the second for the speaker. Here there is a
    // speaker only.
    CoreApi::AudioInputOutputWasapi::setBackendForTesting(std::make_shared<TestAudioDevicePresence>(false, true));
    QSignalSpy unavailable(presenter_.get(), &ChatPresenter::voiceRecordUnavailable);
    presenter_->startVoiceRecord();
    // The backend is shared by the whole process. It is replaced before the first ASSERT, because
    // a failing ASSERT leaves the test and would otherwise keep the missing microphone in force
    // for the tests after it.
    CoreApi::AudioInputOutputWasapi::setBackendForTesting(std::make_shared<CoreApi::SilentAudioBackend>());
    ASSERT_EQ(unavailable.count(), 1);
    EXPECT_EQ(unavailable.at(0).at(0).toString(), QStringLiteral("Can't record a voice message. No microphone found."));
    EXPECT_EQ(presenter_->voiceRecordState(), ChatPresenter::Idle);
    // The check comes before the repository is involved: not even a start request may be recorded.
    EXPECT_TRUE(audio_->requests.isEmpty());

    // With one, it starts.
    presenter_->startVoiceRecord();
    EXPECT_EQ(audio_->requests, QStringList{"startRecord"});
}

// Without a speaker a voice message would seem to play over silence: it is
// neither started nor resumed, and the notice says why.
TEST_F(ChatPresenterVoiceTest, WithoutASpeakerNoVoiceMessagePlaysAndTheNoticeSaysWhy)
{
    CoreApi::AudioInputOutputWasapi::setBackendForTesting(std::make_shared<TestAudioDevicePresence>(true, false));
    QSignalSpy unavailable(presenter_.get(), &ChatPresenter::voicePlayUnavailable);
    LogCapture warnings("app.ChatPresenter", QtWarningMsg);
    presenter_->playVoiceMessage(5, QUrl("container:/.chats/42/voice.ogg"));
    presenter_->resumeVoiceMessage(5, QUrl("container:/.chats/42/voice.ogg"));
    // Replaced before the assertions for the same reason as in the microphone test. The last part
    // of this test also depends on it, since playing must work again.
    CoreApi::AudioInputOutputWasapi::setBackendForTesting(std::make_shared<CoreApi::SilentAudioBackend>());
    ASSERT_EQ(unavailable.count(), 2);
    EXPECT_EQ(unavailable.at(0).at(0).toString(), QStringLiteral("Can't play the voice message. No speaker found."));
    // Each refused call leaves its own warning with the name of the method, so the log tells a
    // failed start from a failed resume, which the notice to the user does not.
    EXPECT_EQ(warnings.lines(),
              (QStringList{"ChatPresenter playVoiceMessage Can't play the voice message. No speaker found.",
                           "ChatPresenter resumeVoiceMessage Can't play the voice message. No speaker found."}));
    EXPECT_TRUE(audio_->plays.isEmpty());

    // With one, it plays.
    presenter_->playVoiceMessage(5, QUrl("container:/.chats/42/voice.ogg"));
    ASSERT_EQ(audio_->plays.size(), 1);
    EXPECT_EQ(audio_->plays[0].operation, "startPlay");
}

}  // namespace
