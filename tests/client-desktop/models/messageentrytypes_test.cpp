/*
 * Checks the entry classes that MessageEntry::create() makes for service, call, deleted, captcha,
 * contact, text, preview and mini bubble messages. The ghosts come from small builders, and made()
 * casts the result to the class a test wants to look at. Service texts are put together when asked
 * for, from the sender's contact, so those tests run on a fixture that registers a contact
 * repository over a started fake core. In the tests, displayDescription() gives the plain form for
 * flags 0 and the rich form for flags 1, and content() returns the same data as a map.
 */
#include <gmock/gmock.h>

#include "models/messageentrytypes.h"
#include "models/servicemessageentry.h"
#include "repositories/contact.h"
#include "repositories/contactrepository.h"
#include "appinfo.h"
#include "int64.h"
#include "support/desktop/fakemessagerepository.h"
#include "support/desktop/repositorytestcore.h"
#include "support/logcapture.h"

#include <QScopedPointer>

using CoreApi::APIResult;

namespace {

// The default id 40 is what the service tests expect to find in the fake repository's loads and
// waiters.
MessageEntry::GhostDataType ghostOf(MessageEntry::Type type, qint64 id = 40)
{
    MessageEntry::GhostDataType ghost = MessageEntry::GhostDataType::absent(id);
    ghost.type = type;
    return ghost;
}

// The meaning of the text depends on the kind: a group or channel name for some, a contact id for
// 4, a duration in seconds for 14. The time is fixed in UTC so that the 14:05 in the expected
// texts does not depend on the machine's time zone.
MessageEntry::GhostDataType serviceGhost(int kind, const QString& text, qint64 senderId = 5)
{
    MessageEntry::GhostDataType ghost = ghostOf(MessageEntry::Service);
    ghost.serviceType = {APIResult::Ok, kind};
    ghost.text = {APIResult::Ok, text};
    ghost.textEntities = {APIResult::Ok, {}};
    ghost.senderId = {APIResult::Ok, senderId};
    ghost.dateTime = {APIResult::Ok, QDateTime(QDate(2026, 3, 4), QTime(14, 5, 30), Qt::UTC)};
    return ghost;
}

template <typename Entry = MessageEntry>
QSharedPointer<Entry> made(const MessageEntry::GhostDataType& ghost)
{
    // The shared pointer takes ownership of the new entry. The cast gives null when create() made
    // another class, which is why some tests assert the result before using it.
    return QSharedPointer<MessageEntry>(MessageEntry::create(ghost)).dynamicCast<Entry>();
}

// The registered repositories the service texts use: a fake message
// repository, and contacts over a started fake core.
class ServiceEntryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The contact repository is built on the core's service, so the core has to be started
        // first. The assertion ends the set-up at once if that fails.
        ASSERT_TRUE(core_.start());
        contacts_ = new ContactRepository(core_.service);
        ServiceRegistry::instance().add<ContactRepository>(contacts_);
        // Contact 5 is the default sender of serviceGhost(), which is why the expected texts begin
        // with Ann.
        loadedContact(5, QStringLiteral("Ann"));
    }
    // The registry is one instance shared by the whole process, so an entry left in it would still
    // be there for the tests that run later.
    void TearDown() override { ServiceRegistry::instance().remove<ContactRepository>(); }

    // A name counts in the texts once its contact is loaded, hence the setLoaded() after it.
    // Calling this again with the same id renames the contact.
    void loadedContact(qint64 id, const QString& name)
    {
        const QSharedPointer<Contact> contact = contacts_->getContactById(id);
        contact->setDisplayName(name);
        contact->setLoaded();
    }
    QString describe(int kind, const QString& text, int flags)
    {
        // A new entry for each call keeps any state of an earlier description out of the result.
        return made(serviceGhost(kind, text))->displayDescription(flags);
    }

    ScopedFakeMessageRepository messages_;
    RepositoryTestCore core_;
    ContactRepository* contacts_ = nullptr;
};

TEST_F(ServiceEntryTest, TextsOfTheKinds)
{
    struct Case {
        int kind;
        QString text;
        QString plain;
    };
    // Pairs of kinds share a text: 9 and 28, 11 and 31, 16 and 29. For kind 14 the text is a
    // number of seconds: 3725 is 3600 + 120 + 5, shown as 01:02:05, while letters and negative
    // numbers count as zero.
    const Case cases[] = {
        {6, "", "Ann left the group"},
        {9, "", "Ann became the admin"},
        {28, "", "Ann became the admin"},
        {11, "", "Ann removed you"},
        {31, "", "Ann removed you"},
        {16, "", "Ann excluded from admins"},
        {29, "", "Ann excluded from admins"},
        {25, "", "Ann left the channel"},
        {7, "Team", "Ann changed the group name to \"Team\""},
        {22, "News", "Ann created the channel \"News\""},
        {14, "3725", "Conference call ended at 14:05 (duration 01:02:05)"},
        {14, "86400", "Conference call ended at 14:05 (duration )"},
        {14, "abc", "Conference call ended at 14:05 (duration 00:00:00)"},
        {14, "-30", "Conference call ended at 14:05 (duration 00:00:00)"},
        {15, "", "Unknown service message type"},
        {0, "", "Unknown service message type"},
        {18, "", "Unknown service message type"},
        {33, "", "Unknown service message type"},
        {17, "", "Yours contact joined " + AppInfo::applicationName()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(describe(c.kind, c.text, 0), c.plain) << c.kind << " " << c.text.toStdString();
    // The rich form puts the duration on a line of its own where the plain form has a blank.
    EXPECT_EQ(describe(14, "3725", 1), "Conference call ended at 14:05\n(duration 01:02:05)");
}

TEST_F(ServiceEntryTest, RichFormLinksContactsAndEscapesWhatOthersWrote)
{
    // The name itself looks like a link, which separates the anchor the entry adds from markup
    // that came with the name.
    loadedContact(5, QStringLiteral("<a href=\"https://x\">Bob</a>"));
    EXPECT_EQ(describe(6, "", 1),
              "<a href=\"app://contact-details/5\">&lt;a href=&quot;https://x&quot;&gt;Bob&lt;/a&gt;</a> left the group");
    // The plain form lacks the entry's own anchor but keeps the one in the name. Stripping tags
    // from an unescaped text would lose both.
    EXPECT_EQ(describe(6, "", 0), "<a href=\"https://x\">Bob</a> left the group");

    loadedContact(5, QStringLiteral("Ann"));
    // Group names follow the same rule as contact names: escaped in the rich form, as written in
    // the plain one.
    EXPECT_EQ(describe(3, "Team <img src=x>", 1),
              "<a href=\"app://contact-details/5\">Ann</a> created the group \"Team &lt;img src=x&gt;\"");
    EXPECT_EQ(describe(3, "Team <img src=x>", 0), "Ann created the group \"Team <img src=x>\"");
    EXPECT_EQ(made(serviceGhost(6, ""))->content().value("serviceMessage").toString(),
              "<a href=\"app://contact-details/5\">Ann</a> left the group");
}

TEST_F(ServiceEntryTest, MemberChangesNameTheContactOfTheirText)
{
    // Kind 4 reads its text as a contact id, so "6" becomes Cid and is also what targetContactId()
    // returns. This contact has to be loaded as well, or its name would be missing.
    loadedContact(6, QStringLiteral("Cid"));
    const auto added = made<ServiceMessageEntry>(serviceGhost(4, "6"));
    EXPECT_EQ(added->displayDescription(0), "Ann added Cid to the group");
    EXPECT_EQ(added->targetContactId(), 6);

    // The plain form's conversion folds the two blanks; the rich one keeps them.
    const auto letters = made<ServiceMessageEntry>(serviceGhost(4, "abc"));
    EXPECT_EQ(letters->displayDescription(1), "<a href=\"app://contact-details/5\">Ann</a> added  to the group");
    // A text that is not a number gives the target id 0 and leaves the place of the name empty.
    EXPECT_EQ(letters->targetContactId(), 0);
    const auto channel = made<ServiceMessageEntry>(serviceGhost(24, "abc"));
    EXPECT_EQ(channel->displayDescription(0), "Ann excluded from the channel");
}

TEST_F(ServiceEntryTest, AnUnloadedContactIsAskedForAndTheMessageWaits)
{
    // Contact 7 has not been loaded by the fixture, so its name is still empty and the text starts
    // with the blank that would follow it.
    const auto entry = made<ServiceMessageEntry>(serviceGhost(12, "", 7));
    EXPECT_EQ(entry->displayDescription(1), " joined the group");
    // Asking for the description is what registers the wait: contact 7, wanted by message 40. The
    // list has its own round brackets because the macro would otherwise split its arguments at the
    // commas inside the braces.
    EXPECT_EQ(messages_->contactWaiters, (QList<QPair<qint64, qint64>>{{7, 40}}));
    EXPECT_EQ(contacts_->getContactById(7)->loadState(), ILoadable::Loading);
}

TEST_F(ServiceEntryTest, NewDeviceDetailsLoadOnDemandAndAreEscaped)
{
    const auto entry = made<ServiceMessageEntry>(serviceGhost(21, ""));
    // The call is made for its side effect: while the details are missing, content() asks the
    // repository to load the message.
    entry->content();
    EXPECT_EQ(messages_->loads, QList<qint64>{40});
    entry->setServiceData(9, QStringLiteral("<b>Laptop</b>"), QStringLiteral("192.0.2.1"), QString());
    const QString rich = entry->displayDescription(1);
    // The device name is escaped in the rich form, where it stands among real tags, and left as it
    // is in the plain form below. Matching a part leaves the rest of the text open.
    EXPECT_THAT(rich.toStdString(), testing::HasSubstr("<br />Device: &lt;b&gt;Laptop&lt;/b&gt;.<br />IP address: 192.0.2.1."));
    EXPECT_THAT(entry->displayDescription(0).toStdString(), testing::HasSubstr("Device: <b>Laptop</b>."));
}

TEST(CallEntry, StatesAndTextsFromTheCoreResult)
{
    struct Case {
        int result;
        CallMessageEntry::State state;
        QString stateText;
    };
    // Results 0 and 1 share the state Unknown but have different state texts, so the text follows
    // the core's result and cannot be derived from the state. A result outside the table, such as
    // 9, gives an empty text.
    const Case cases[] = {
        {0, CallMessageEntry::State::Unknown, "Incoming"}, {1, CallMessageEntry::State::Unknown, "Outgoing"},
        {2, CallMessageEntry::State::Busy, "Busy"},        {3, CallMessageEntry::State::Canceled, "Canceled"},
        {4, CallMessageEntry::State::Declined, "Declined"}, {5, CallMessageEntry::State::Missed, "Missed"},
        {6, CallMessageEntry::State::Error, "Error"},      {9, CallMessageEntry::State::Unknown, ""},
    };
    for (const Case& c : cases) {
        MessageEntry::GhostDataType ghost = ghostOf(MessageEntry::Call);
        // The ghost already holds the call's details, so the entry is Loaded right after creation.
        // The duration passes through to content() unchanged.
        ghost.callPart = MessageEntry::CallPart{65000, c.result == 0, c.result};
        const auto entry = made<CallMessageEntry>(ghost);
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->state(), c.state) << c.result;
        EXPECT_EQ(entry->stateText(), c.stateText) << c.result;
        EXPECT_EQ(entry->loadState(), ILoadable::Loaded);
        const QVariantMap content = entry->content();
        EXPECT_EQ(content.value("text").toString(), c.result == 0 ? "Incoming call" : "Outgoing call");
        EXPECT_EQ(content.value("duration").toLongLong(), 65000);
        EXPECT_EQ(content.value("state").toInt(), int(c.state));
        EXPECT_EQ(content.value("stateText").toString(), c.stateText);
        EXPECT_EQ(content.value("isIncoming").toBool(), c.result == 0);
    }
}

TEST(CallEntry, AMissingCallPartWarnsAndStillLoads)
{
    // Capturing starts before the entry is made, because the warning comes out while create()
    // hands over the call data.
    LogCapture warnings("app.MessageEntry", QtWarningMsg);
    const auto entry = made<CallMessageEntry>(ghostOf(MessageEntry::Call, 44));
    EXPECT_EQ(warnings.lines(), QStringList{"CallMessageEntry::setCallData(): invalid optional for message 44"});
    // Missing details do not keep the entry from becoming Loaded; its description falls back to a
    // general text and its state to Unknown.
    EXPECT_EQ(entry->loadState(), ILoadable::Loaded);
    EXPECT_EQ(entry->displayDescription(0), "Call details");
    EXPECT_EQ(entry->state(), CallMessageEntry::State::Unknown);
}

TEST(SimpleEntries, DeletedCaptchaAndContact)
{
    const QVariantMap deleted = made(ghostOf(MessageEntry::Deleted))->content();
    EXPECT_EQ(deleted.size(), 3);
    for (const char* key : {"text", "textPreview", "textOriginal"})
        EXPECT_EQ(deleted.value(key).toString(), "This message was deleted") << key;

    // Registered after the deleted message has been checked, whose fixed text needs no repository.
    ScopedFakeMessageRepository repository;
    const auto captcha = made<CaptchaMessageEntry>(ghostOf(MessageEntry::Captcha, 45));
    const QVariantMap withoutImage = captcha->content();
    // Without an image the captcha asks for its message to be loaded and meanwhile shows the text
    // of an unsupported one.
    EXPECT_EQ(repository->loads, QList<qint64>{45});
    EXPECT_EQ(withoutImage.value("text").toString(), "Unsupported message type");
    EXPECT_EQ(withoutImage.value("textPreview").toString(), "Unsupported message type");
    // The return value tells whether the address changed: true for the first one, false for the
    // same again.
    EXPECT_TRUE(captcha->setImageUrl({APIResult::Ok, "https://captcha.example/1.png"}));
    EXPECT_FALSE(captcha->setImageUrl({APIResult::Ok, "https://captcha.example/1.png"}));
    EXPECT_EQ(captcha->content().value("imageUrl").toUrl(), QUrl("https://captcha.example/1.png"));
    EXPECT_EQ(captcha->displayDescription(0), "Captcha");
    // A failed result clears the address even though it carries a value, and clearing counts as a
    // change.
    EXPECT_TRUE(captcha->setImageUrl({APIResult::InvalidId, "https://captcha.example/2.png"}));
    EXPECT_TRUE(captcha->imageUrl().isEmpty());

    MessageEntry::GhostDataType shared = ghostOf(MessageEntry::Contact);
    shared.sharedContactId = {APIResult::Ok, 77};
    const auto contact = made(shared);
    EXPECT_EQ(contact->content().value("sharedContactId").value<Int64>().value, 77);
    EXPECT_EQ(contact->text(), "Contact");
    EXPECT_TRUE(contact->isForwardable());
}

TEST(TextEntries, DescriptionsByFlags)
{
    ScopedFakeMessageRepository repository;
    MessageEntry::GhostDataType ghost = ghostOf(MessageEntry::Text);
    ghost.text = {APIResult::Ok, "line one\nline two"};
    ghost.textEntities = {APIResult::Ok, {}};
    // An outgoing text that is not forwarded is editable. The cases at the end of the test break
    // one of these two conditions at a time.
    ghost.direction = {APIResult::Ok, 1};
    const auto entry = made<TextMessageEntry>(ghost);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->displayDescription(0), "line one line two");
    EXPECT_EQ(entry->displayDescription(2), "line one line two");
    EXPECT_EQ(entry->displayDescription(1), "line one<br>line two");
    EXPECT_EQ(entry->text(), "line one<br>line two");
    EXPECT_TRUE(entry->isEditable());
    const QVariantMap content = entry->content();
    // QVariantMap is sorted by key, so the list can be compared in alphabetical order, whatever
    // the order of insertion.
    EXPECT_EQ(content.keys(), (QStringList{"text", "textEntitiesData", "textOriginal", "textPreview"}));
    EXPECT_EQ(content.value("textOriginal").toString(), "line one\nline two");

    ghost.forwarded = {APIResult::Ok, true};
    EXPECT_FALSE(made(ghost)->isEditable());
    // Set back to false so that the incoming direction alone accounts for the refusal.
    ghost.forwarded = {APIResult::Ok, false};
    ghost.direction = {APIResult::Ok, 0};
    EXPECT_FALSE(made(ghost)->isEditable());
}

TEST(TextEntries, PreviewAndMiniBubble)
{
    ScopedFakeMessageRepository repository;
    MessageEntry::GhostDataType ghost = ghostOf(MessageEntry::TextWithPreview, 46);
    ghost.text = {APIResult::Ok, "see https://a.example"};
    ghost.preview.code = APIResult::Ok;
    ghost.preview.value.url = "https://a.example";
    ghost.preview.value.normalizedUrl = "https://a.example/";
    ghost.preview.value.title = "A page";
    ghost.preview.value.scaledImage = "png";
    ghost.preview.value.imageWidth = 64;
    ghost.preview.value.description = "About A";
    const auto preview = made<TextWithPreviewMessageEntry>(ghost);
    EXPECT_EQ(preview->displayDescription(0), "A page");
    EXPECT_EQ(preview->thumbnailData(), "png");
    const QVariantMap content = preview->content();
    EXPECT_EQ(content.value("title").toString(), "A page");
    EXPECT_EQ(content.value("imageWidth").toInt(), 64);
    EXPECT_EQ(content.value("descriptionText").toString(), "About A");
    // The address names the image provider and the message id, 46, and not the picture's bytes,
    // which thumbnailData() returns.
    EXPECT_EQ(content.value("thumbnailUrl").toUrl(), QUrl("image://provider/thumbnail?id=46"));
    EXPECT_EQ(content.value("textOriginal").toString(), "see https://a.example");

    LogCapture warnings("app.MessageEntry", QtWarningMsg);
    // An Ok result with empty preview data is reported with one warning and leaves no thumbnail
    // address.
    preview->setPreviewData({APIResult::Ok, {}});
    EXPECT_EQ(warnings.lines().size(), 1);
    EXPECT_TRUE(preview->thumbnailUrl().isEmpty());
    // The value still has a title, but behind an error code it is not taken, so the stored preview
    // ends up empty.
    preview->setPreviewData({APIResult::InvalidId, ghost.preview.value});
    EXPECT_TRUE(preview->previewData().title.isEmpty());

    MessageEntry::GhostDataType link = ghostOf(MessageEntry::MiniBubble);
    link.text = {APIResult::Ok, "https://zorvek.example/c/abc"};
    link.direction = {APIResult::Ok, 1};
    const auto bubble = made<MiniBubbleMessageEntry>(link);
    // The chat's name and picture are not part of the ghost and are set after creation.
    bubble->setChatDisplayName("Club");
    bubble->setAvatarData("jpg");
    // The message is outgoing, as the editable text was, so the refusal comes from the type.
    EXPECT_FALSE(bubble->isEditable());
    EXPECT_EQ(bubble->thumbnailData(), "jpg");
    const QVariantMap bubbleContent = bubble->content();
    EXPECT_EQ(bubbleContent.value("shortUrl").toString(), "https://zorvek.example/c/abc");
    EXPECT_EQ(bubbleContent.value("chatDisplayName").toString(), "Club");
    // The key is present although no description was set.
    EXPECT_TRUE(bubbleContent.contains("chatDescription"));
}

}  // namespace
