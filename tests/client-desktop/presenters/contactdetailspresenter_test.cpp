// The contact details presenter and its list over the real contact repository
// (fake core) and recording contact and chat services: binding to a contact
// and readiness, the seven change signals, the derived texts, the requests
// that answer at once, avatars from files, sharing and the presenter list.

#include "presenters/contactdetailspresenter.h"
#include "presenters/contactdetailspresenterlist.h"
#include "services/servicelookup.h"
#include "support/desktop/contactmodeltestbed.h"
#include "support/desktop/recordingcontactservice.h"
#include "support/logcapture.h"

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using DetailsPresenter = ContactDetailsPresenter;

// The tests compare recorded signals with this list by equality, so its order counts as much as
// its names: it is the order in which the presenter emits the seven when it binds, unbinds or
// learns of loaded data.
const QStringList kSevenChanges{"contactIsBlockedChanged", "inContactListFlagChanged", "avatarUrlChanged",
                                "displayNameChanged",      "detailsInfoChanged",       "phoneChanged",
                                "credentialChanged"};

// The presenter's change signals by name, in the order they came.
QStringList* recordChanges(DetailsPresenter& presenter, QObject& context)
{
    // The context object owns the list and deletes it when destroyed, so the returned pointer must
    // not outlive it. The tests declare the context after the presenter: it goes first, and
    // nothing emitted during the presenter's destruction can reach the deleted list.
    auto* names = new QStringList;
    QObject::connect(&context, &QObject::destroyed, [names] { delete names; });
    // Builds one slot per signal. The name is held as a bare pointer, so it has to be a string
    // literal or something that lives as long.
    auto note = [names](const char* name) { return [names, name] { names->append(QLatin1String(name)); }; };
    QObject::connect(&presenter, &DetailsPresenter::readyChanged, &context, note("readyChanged"));
    QObject::connect(&presenter, &DetailsPresenter::contactIdChanged, &context, note("contactIdChanged"));
    QObject::connect(&presenter, &DetailsPresenter::contactIsBlockedChanged, &context, note("contactIsBlockedChanged"));
    QObject::connect(&presenter, &DetailsPresenter::inContactListFlagChanged, &context, note("inContactListFlagChanged"));
    QObject::connect(&presenter, &DetailsPresenter::avatarUrlChanged, &context, note("avatarUrlChanged"));
    QObject::connect(&presenter, &DetailsPresenter::displayNameChanged, &context, note("displayNameChanged"));
    QObject::connect(&presenter, &DetailsPresenter::detailsInfoChanged, &context, note("detailsInfoChanged"));
    QObject::connect(&presenter, &DetailsPresenter::phoneChanged, &context, note("phoneChanged"));
    QObject::connect(&presenter, &DetailsPresenter::credentialChanged, &context, note("credentialChanged"));
    return names;
}

// The CRC-32 of PNG chunks.
quint32 pngCrc(const QByteArray& bytes)
{
    // Starts from all ones and inverts at the end, as the PNG standard asks; either step left out
    // would give a checksum that readers reject.
    quint32 crc = 0xffffffffu;
    for (const char byte : bytes) {
        // Where char is signed, a byte of 0x80 or more would sign-extend and flip the upper 24
        // bits too; the cast keeps the XOR to the low byte.
        crc ^= static_cast<quint8>(byte);
        // Works from the low bit up without a branch: when the bit shifted out is 1, 0u - 1u is
        // all ones and the polynomial is mixed in; when it is 0, the mask is 0 and only the shift
        // remains.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return crc ^ 0xffffffffu;
}

// Puts recording services behind the static lookups for one test at a time. Requests stop in the
// recorders, and a test plays the service's answer by calling the recorded delegate and then
// settle().
class ContactDetailsPresenterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here makes the test body be skipped, so no test runs on a bed that is
        // half set up.
        ASSERT_TRUE(bed_.setUp());
        // The lookups hold lambdas that point into this fixture. They would dangle after the test,
        // which is why TearDown has to replace them with empty ones.
        ContactServiceLookup::set([this] { return &contacts_; });
        ChatServiceLookup::set([this] { return &chats_; });
    }
    void TearDown() override
    {
        // Cleared while the services and the bed still exist, so no later lookup can hand out a
        // member of a destroyed fixture.
        ContactServiceLookup::set({});
        ChatServiceLookup::set({});
        bed_.tearDown();
    }

    // Delegates post to the presenter's thread: let them run.
    static void settle() { QCoreApplication::sendPostedEvents(); }

    // A local image file of the given format and size.
    QUrl imageFile(const char* name, const char* format, QSize size)
    {
        // The format is passed to save() explicitly, so the content follows the argument and not
        // the suffix of the name. A failed save is reported, but the URL is still returned.
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        const QString path = dir_.filePath(QLatin1String(name));
        EXPECT_TRUE(image.save(path, format));
        return QUrl::fromLocalFile(path);
    }

    ContactModelTestBed bed_;
    RecordingContactService contacts_;
    SharingChatService chats_;
    QTemporaryDir dir_;
};

TEST_F(ContactDetailsPresenterTest, AnUnloadedContactBecomesReadyWithItsData)
{
    DetailsPresenter presenter;
    QObject context;
    QStringList* names = recordChanges(presenter, context);
    presenter.setContactId(5);
    EXPECT_FALSE(presenter.ready());
    // Without loaded data the id changes and the seven values are announced, but readyChanged is
    // missing because ready was false and stays so.
    EXPECT_EQ(*names, QStringList{"contactIdChanged"} + kSevenChanges);
    EXPECT_EQ(presenter.contactId(), 5);

    names->clear();
    // Setting the id already bound is no change, so not one signal is repeated.
    presenter.setContactId(5);
    EXPECT_TRUE(names->isEmpty());

    // The repository reports the contact loaded.
    const QSharedPointer<Contact> loaded = bed_.contact(5, "Vera");
    emit bed_.repository->contactDataChanged(loaded);
    EXPECT_TRUE(presenter.ready());
    // For data that arrives late, readyChanged comes last: whoever waits for ready finds the seven
    // values already announced.
    EXPECT_EQ(*names, kSevenChanges + QStringList{"readyChanged"});
    EXPECT_EQ(presenter.displayName(), "Vera");

    // Another contact's change is not ours.
    names->clear();
    emit bed_.repository->contactDataChanged(bed_.contact(6, "Other"));
    EXPECT_TRUE(names->isEmpty());

    names->clear();
    presenter.setContactId(0);
    EXPECT_FALSE(presenter.ready());
    // Id 0 unbinds. Ready drops before the id changes, so nobody sees a ready presenter with an
    // empty contact, and the seven follow because their values are now blank.
    EXPECT_EQ(*names, (QStringList{"readyChanged", "contactIdChanged"} + kSevenChanges));
    EXPECT_EQ(presenter.displayName(), QString());
    EXPECT_TRUE(presenter.detailsInfo().isEmpty());
}

TEST_F(ContactDetailsPresenterTest, ALoadedContactIsReadyAtOnce)
{
    // Created before the presenter binds, so the repository already knows the contact and no later
    // report is needed.
    bed_.contact(7, "Ida");
    DetailsPresenter presenter;
    QObject context;
    QStringList* names = recordChanges(presenter, context);
    presenter.setContactId(7);
    EXPECT_TRUE(presenter.ready());
    // Here readyChanged comes straight after the id and before the seven, unlike the late arrival
    // of data, where it closes the sequence.
    EXPECT_EQ(*names, (QStringList{"contactIdChanged", "readyChanged"} + kSevenChanges));
}

TEST_F(ContactDetailsPresenterTest, OnlyTheOwnContactShowsItsPhoneAndTheCredentialPrefersThePhone)
{
    contacts_.self = 1;
    // Contacts 1 and 2 get the same data, so a difference in what the presenter shows can come
    // only from contact 1 being the user's own.
    for (const qint64 id : {1, 2}) {
        const QSharedPointer<Contact> contact = bed_.contact(id, "N");
        contact->setPhone("+100");
        contact->setUserName("user");
        contact->setEmail("e@x.example");
        contact->setCompanyName("Co");
    }
    // With neither phone nor user name, this contact shows the last fallback of the credential,
    // the email.
    bed_.contact(3, "M")->setEmail("only@x.example");

    DetailsPresenter presenter;
    EXPECT_EQ(presenter.selfContactId(), 1);
    presenter.setContactId(2);
    QVariantMap details = presenter.detailsInfo();
    // For another's contact the details map leaves the phone blank, and its credential entry falls
    // to the user name. The credential() and phone() getters below make no such distinction and
    // still give +100.
    EXPECT_EQ(details.value("phoneNumber").toString(), QString());
    EXPECT_EQ(details.value("credential").toString(), "user");
    EXPECT_EQ(details.value("email").toString(), "e@x.example");
    EXPECT_EQ(details.value("username").toString(), "user");
    EXPECT_EQ(details.value("companyName").toString(), "Co");
    EXPECT_EQ(presenter.credential(), "+100");
    EXPECT_EQ(presenter.phone(), "+100");

    presenter.setContactId(1);
    EXPECT_EQ(presenter.detailsInfo().value("phoneNumber").toString(), "+100");
    presenter.setContactId(3);
    EXPECT_EQ(presenter.credential(), "only@x.example");

    QSignalSpy self(&presenter, &DetailsPresenter::selfContactIdChanged);
    emit contacts_.selfContactIdChanged(9);
    // The same id a second time is not a change: 1 to 9 signals once, 9 to 9 does not.
    emit contacts_.selfContactIdChanged(9);
    EXPECT_EQ(self.count(), 1);
    EXPECT_EQ(presenter.selfContactId(), 9);
}

TEST_F(ContactDetailsPresenterTest, PointlessRequestsAnswerFalseAtOnce)
{
    // The bed's contact starts in the contact list and not blocked; the refusals of the first add
    // and unblock below depend on that.
    const QSharedPointer<Contact> listed = bed_.contact(4, "In");
    DetailsPresenter presenter;
    presenter.setContactId(4);
    QSignalSpy added(&presenter, &DetailsPresenter::contactAddedResult);
    QSignalSpy removed(&presenter, &DetailsPresenter::contactRemovedResult);
    QSignalSpy blocked(&presenter, &DetailsPresenter::contactBlockedResult);
    QSignalSpy unblocked(&presenter, &DetailsPresenter::contactUnblockedResult);

    presenter.addContact();
    // The count is checked without settle(): a pointless request is answered inside the call, and
    // the empty recorder shows that the service was not asked.
    ASSERT_EQ(added.count(), 1);
    EXPECT_FALSE(added.first().first().toBool());
    EXPECT_TRUE(contacts_.adds.empty());

    presenter.unblockContact();
    ASSERT_EQ(unblocked.count(), 1);
    EXPECT_FALSE(unblocked.first().first().toBool());
    EXPECT_TRUE(contacts_.blocks.empty());

    presenter.removeContact();
    // A fatal check, because front() on an empty container would be undefined.
    ASSERT_EQ(contacts_.removes.size(), 1u);
    EXPECT_EQ(contacts_.removes.front().contactId, 4);
    // Plays the service's answer for contact 4. The result signal appears only after settle(),
    // since the delegate posts to the presenter's thread.
    contacts_.removes.front().delegate(4, true);
    settle();
    ASSERT_EQ(removed.count(), 1);
    EXPECT_TRUE(removed.first().first().toBool());

    // Out of the list and blocked.
    listed->setInContactList(false);
    // Changes the contact the repository shares and then announces it, which turns the conditions
    // round: removing is now the pointless request, and adding goes to the service.
    listed->setBlocked(true);
    emit bed_.repository->contactDataChanged(listed);
    presenter.deleteContact();
    // deleteContact() reports through the same signal as removeContact(), hence the second result
    // here; the recorder still holds just the first removal.
    ASSERT_EQ(removed.count(), 2);
    EXPECT_FALSE(removed.last().first().toBool());
    EXPECT_EQ(contacts_.removes.size(), 1u);

    presenter.addContact();
    ASSERT_EQ(contacts_.adds.size(), 1u);
    contacts_.adds.front().delegate(4, false);
    settle();
    ASSERT_EQ(added.count(), 2);
    // False again, but this time it is the service's own answer passed on, not a refusal by the
    // presenter.
    EXPECT_FALSE(added.last().first().toBool());

    // Blocking a blocked contact still asks.
    presenter.blockContact();
    presenter.unblockContact();
    // Blocking and unblocking go through one service request and differ in the flag, true to block
    // and false to unblock. The flag also decides which of the two result signals reports the
    // answer.
    ASSERT_EQ(contacts_.blocks.size(), 2u);
    EXPECT_TRUE(contacts_.blocks.at(0).flag);
    EXPECT_FALSE(contacts_.blocks.at(1).flag);
    contacts_.blocks.at(0).delegate(4, true);
    contacts_.blocks.at(1).delegate(4, false);
    settle();
    EXPECT_TRUE(blocked.last().first().toBool());
    EXPECT_FALSE(unblocked.last().first().toBool());
}

TEST_F(ContactDetailsPresenterTest, PublishResultsAndNameUpdatesAreReported)
{
    DetailsPresenter presenter;
    QSignalSpy published(&presenter, &DetailsPresenter::contactPublished);
    // Each row lists the values the signal should carry. Pending is not final, so its list is
    // empty and nothing may be emitted for it.
    const struct
    {
        CoreApi::PublishContactResult result;
        QList<bool> emitted;
    } cases[] = {
        {CoreApi::PublishContactResult::Ok, {true}},
        {CoreApi::PublishContactResult::Pending, {}},
        {CoreApi::PublishContactResult::UnknownError, {false}},
        {CoreApi::PublishContactResult::NetworkError, {false}},
    };
    for (const auto& c : cases) {
        published.clear();
        emit contacts_.callbackPublishContactResult(c.result);
        QList<bool> emitted;
        for (const QList<QVariant>& args : published)
            emitted << args.first().toBool();
        // Comparing whole lists checks the number of signals and their values together: a doubled
        // true would fail as surely as a false.
        EXPECT_EQ(emitted, c.emitted) << int(c.result);
    }
    presenter.requestPublishMyContact();
    EXPECT_EQ(contacts_.publishes, 1);

    bed_.contact(3, "Old");
    presenter.setContactId(3);
    // The spies start after the binding, which emits displayNameChanged itself and would otherwise
    // spoil the count of 1.
    QSignalSpy nameChanged(&presenter, &DetailsPresenter::displayNameChanged);
    QSignalSpy nameError(&presenter, &DetailsPresenter::displayNameChangeError);
    presenter.updateContactNameStrings("New", "Firm");
    presenter.updateContactNameStrings("Bad", "");
    ASSERT_EQ(contacts_.names.size(), 2u);
    EXPECT_EQ(contacts_.names.front().displayName, "New");
    EXPECT_EQ(contacts_.names.front().companyName, "Firm");
    // Both requests are outstanding at once and each is answered through its own delegate: success
    // gives displayNameChanged, failure displayNameChangeError, and neither gives both.
    contacts_.names.at(0).delegate(true);
    contacts_.names.at(1).delegate(false);
    settle();
    EXPECT_EQ(nameChanged.count(), 1);
    EXPECT_EQ(nameError.count(), 1);
}

TEST_F(ContactDetailsPresenterTest, BadAvatarFilesSendNothing)
{
    DetailsPresenter presenter;
    presenter.setContactId(1);
    QSignalSpy uploaded(&presenter, &DetailsPresenter::contactAvatarUploaded);
    // The suffix says PNG while the content is plain text, so a check of the name alone would let
    // it through.
    QFile text(dir_.filePath("notes.png"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not an image at all");
    text.close();
    // Declares 20000 x 20000 pixels in a few bytes: the PNG header's width and
    // height, with the header's checksum made anew.
    const QUrl huge = imageFile("huge.png", "PNG", QSize(4, 4));
    {
        // The inner scope closes the file, so the changed bytes are on disk before the reader
        // opens it below.
        QFile file(huge.toLocalFile());
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        QByteArray bytes = file.readAll();
        // Big-endian 0x00004e20: 0x4e is 78, and 78 * 256 + 32 = 20000.
        const char side[4] = {0, 0, 0x4e, 0x20};
        // The PNG signature takes 8 bytes, then the chunk's length and type 4 each, so the width
        // starts at 16 and the height at 20.
        bytes.replace(16, 4, QByteArray(side, 4));
        bytes.replace(20, 4, QByteArray(side, 4));
        // A chunk's checksum covers its type and data but not its length: 4 + 13 = 17 bytes from
        // offset 12. It is stored right behind them, at 12 + 17 = 29, highest byte first.
        const quint32 crc = pngCrc(bytes.mid(12, 17));
        const char crcBytes[4] = {char(crc >> 24), char(crc >> 16), char(crc >> 8), char(crc)};
        bytes.replace(29, 4, QByteArray(crcBytes, 4));
        // readAll() left the position at the end, where a write would append. The replacements
        // keep the length, so writing from 0 overwrites the file exactly.
        file.seek(0);
        file.write(bytes);
    }
    // Shows that the reader accepts the changed header. With a wrong checksum the file would be
    // merely unreadable, and the case would not test the size.
    ASSERT_EQ(QImageReader(huge.toLocalFile()).size(), QSize(20000, 20000));

    // A remote URL, a missing file, a file that is no image and an image too large: each must end
    // in one false result before the call returns.
    const QUrl cases[] = {QUrl("https://x.example/a.png"), QUrl::fromLocalFile(dir_.filePath("missing.png")),
                          QUrl::fromLocalFile(text.fileName()), huge};
    for (const QUrl& url : cases) {
        uploaded.clear();
        presenter.updateContactAvatar(url);
        ASSERT_EQ(uploaded.count(), 1) << url.toString().toStdString();
        EXPECT_FALSE(uploaded.first().first().toBool());
    }
    EXPECT_TRUE(contacts_.avatars.empty());
}

TEST_F(ContactDetailsPresenterTest, AnImageIsSentAsTwoSquarePngsAndTheResultReported)
{
    DetailsPresenter presenter;
    presenter.setContactId(1);
    QSignalSpy uploaded(&presenter, &DetailsPresenter::contactAvatarUploaded);
    QSignalSpy deleted(&presenter, &DetailsPresenter::contactAvatarDeleted);
    // Wider than high and not a PNG, so both the squaring and the conversion have work to do.
    presenter.updateContactAvatar(imageFile("photo.jpg", "JPG", QSize(1000, 600)));
    ASSERT_EQ(contacts_.avatars.size(), 1u);
    const auto& sent = contacts_.avatars.front();
    EXPECT_EQ(sent.contactId, 1);
    const QImage big = QImage::fromData(sent.big, "PNG");
    const QImage small = QImage::fromData(sent.small, "PNG");
    EXPECT_EQ(big.size(), QSize(512, 512));
    EXPECT_EQ(small.size(), QSize(120, 120));

    // Has to exist before the delegate runs, since the refusal is logged by name as well as
    // reported as false.
    LogCapture warnings("default", QtWarningMsg);
    contacts_.avatars.front().delegate(CoreApi::UpdateAvatarResult::AvatarOversize);
    settle();
    ASSERT_EQ(uploaded.count(), 1);
    EXPECT_FALSE(uploaded.first().first().toBool());
    EXPECT_EQ(warnings.lines(), QStringList{"requestUpdateContactAvatar result: AvatarOversize"});

    // Deleting is an avatar update with both images empty, so it lands in the same recorder: one
    // upload and two deletions make 3.
    presenter.deleteContactAvatar();
    presenter.deleteContactAvatar();
    ASSERT_EQ(contacts_.avatars.size(), 3u);
    EXPECT_TRUE(contacts_.avatars.at(1).big.isEmpty());
    EXPECT_TRUE(contacts_.avatars.at(1).small.isEmpty());
    contacts_.avatars.at(1).delegate(CoreApi::UpdateAvatarResult::Ok);
    contacts_.avatars.at(2).delegate(CoreApi::UpdateAvatarResult::UnknownError);
    settle();
    // Only the Ok answer is reported as a deletion; the failed one adds no signal.
    EXPECT_EQ(deleted.count(), 1);
}

TEST_F(ContactDetailsPresenterTest, SharingToAContactOpensItsChatFirst)
{
    DetailsPresenter presenter;
    // With false, 7 is a contact whose chat must be opened before contact 9 can be shared into it.
    presenter.shareContact(7, 9, false);
    EXPECT_TRUE(chats_.shared.isEmpty());
    ASSERT_EQ(chats_.opened.size(), 1u);
    EXPECT_EQ(chats_.opened.front().first, 7);
    chats_.opened.front().second(OpenChatResult::ServerRefused, 0);
    settle();
    EXPECT_TRUE(chats_.shared.isEmpty());
    // The same delegate is answered again, now with chat 70. The share goes to the id from the
    // answer, 70, and not to contact 7.
    chats_.opened.front().second(OpenChatResult::Opened, 70);
    settle();
    EXPECT_EQ(chats_.shared, (QList<QPair<qint64, qint64>>{{70, 9}}));

    // With true, 7 is already a chat id: the share goes out within the call and no further chat is
    // opened.
    presenter.shareContact(7, 9, true);
    EXPECT_EQ(chats_.shared.last(), (QPair<qint64, qint64>{7, 9}));
    EXPECT_EQ(chats_.opened.size(), 1u);

    // The presenter was built while the service was there, so the error below shows that the
    // service is looked up anew for a share.
    ChatServiceLookup::set({});
    LogCapture critical("app.contactDetailsPresenter", QtCriticalMsg);
    presenter.shareContact(7, 9, true);
    EXPECT_EQ(critical.lines(), QStringList{"ContactDetailsPresenter shareContact Chat service is not available!"});
}

TEST_F(ContactDetailsPresenterTest, WithoutTheRepositoryNothingIsBound)
{
    // Taken down before the presenter is built, so it finds no repository either at construction
    // or when binding.
    bed_.tearDown();
    LogCapture critical("app.contactDetailsPresenter", QtCriticalMsg);
    DetailsPresenter presenter;
    presenter.setContactId(3);
    EXPECT_FALSE(presenter.ready());
    EXPECT_EQ(presenter.displayName(), QString());
    ASSERT_EQ(critical.lines().size(), 2);
    EXPECT_TRUE(critical.lines().at(1).endsWith("Unable to access contacts repository"));
    // Set up again because the fixture's TearDown takes the bed down once more.
    ASSERT_TRUE(bed_.setUp());
}

TEST_F(ContactDetailsPresenterTest, TheListKeepsOnePresenterPerContact)
{
    ContactDetailsPresenterList list;
    list.addPresenterFor(4);
    // The repeat and the id 0 add nothing, which the count of 2 below confirms once contact 5 has
    // joined.
    list.addPresenterFor(4);
    list.addPresenterFor(0);
    ContactDetailsPresenter* four = list.getPresenterFor(4);
    ASSERT_NE(four, nullptr);
    EXPECT_EQ(four->contactId(), 4);
    // An existing presenter is returned as it is, an unknown id gets a new one, and 0 gives null
    // because it names no contact.
    EXPECT_EQ(list.ensurePresenterForId(4), four);
    EXPECT_EQ(list.ensurePresenterForId(0), nullptr);
    ContactDetailsPresenter* five = list.ensurePresenterForId(5);
    ASSERT_NE(five, nullptr);
    EXPECT_NE(five, four);

    // A QQmlListProperty holds plain function pointers, so each call passes the property itself as
    // its first argument.
    QQmlListProperty<ContactDetailsPresenter> data = list.data();
    EXPECT_EQ(data.count(&data), 2);
    // A duplicate and an unbound presenter are not taken.
    ContactDetailsPresenter duplicate;
    duplicate.setContactId(5);
    ContactDetailsPresenter unbound;
    data.append(&data, &duplicate);
    data.append(&data, &unbound);
    data.append(&data, nullptr);
    EXPECT_EQ(data.count(&data), 2);
    EXPECT_EQ(data.at(&data, 1), five);

    // Clearing destroys the list's presenters within the call, as the count shows without any
    // events being run. The pointers four and five must not be used after it.
    QSignalSpy gone(four, &QObject::destroyed);
    data.clear(&data);
    EXPECT_EQ(gone.count(), 1);
    EXPECT_EQ(data.count(&data), 0);
    EXPECT_EQ(list.getPresenterFor(4), nullptr);
}

}  // namespace
