// The contact service over the fake core: which avatar a size reads, the own
// contact id, the profile update and its publication, the name checks and
// the operations handed to the contacts controller.

#include "services/contactservice.h"

#include "services/coreservice.h"
#include "support/desktop/fakecore.h"
#include "support/logcapture.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>

using CoreApi::APIResult;
using CoreApi::ByteArrayResult;
using CoreApi::PublishContactResult;
using CoreApi::UpdateAvatarResult;

namespace {

// Processes events while it waits, which is what delivers queued answers and signals to the test.
// It returns as soon as the condition holds and gives up after ten seconds.
bool contactWait(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, 10000); }

// Builds the service over a core that has not been started, so a test can first check the
// behaviour without a core and then call startCore(). The handlers run on the core's thread and
// read atomics, which a test changes to steer the own id, the editing feature and the outcome of
// an update.
class ContactServiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const auto contacts = core_->contacts();
        contacts->onGetMyContactId = [this] { return myId_.load(); };
        contacts->onGetContactSmallAvatarV2 = [](qlonglong) { return ByteArrayResult{APIResult::Ok, "small"}; };
        contacts->onGetContactBigAvatarV2 = [](qlonglong) { return ByteArrayResult{APIResult::Ok, "big"}; };
        contacts->onUpdateContactNameStrings = [this](qlonglong, QString, QString) { return updateSucceeds_.load(); };
    }
    void startCore()
    {
        // The spy has to exist before start(), or the signal could be missed. The service is
        // started only once the core has reported that it is up.
        QSignalSpy started(coreService_.get(), &CoreService::coreStarted);
        coreService_->start();
        ASSERT_TRUE(contactWait([&] { return started.count() == 1; }));
        service_.start();
    }
    // Used before checking that something did not happen: it gives the core's thread a turn, then
    // delivers what has come back to this thread.
    void drain()
    {
        core_->onCoreThread([] {});
        QCoreApplication::processEvents();
    }
    // Reports an account and waits until the own id is known.
    void knowOwnId(qint64 id)
    {
        // Set before the account is reported, because the service asks the core for the id as a
        // consequence of that report.
        myId_ = id;
        service_.setAccountPresent(true);
        ASSERT_TRUE(contactWait([&] { return service_.selfContactId() == id; }));
    }
    bool updateProfile(const QVariantMap& profile)
    {
        // Three states in one int: -1 for no answer yet, 0 for false and 1 for true. A timeout
        // returns false too, but is recorded as a failure by the line that waits.
        int answer = -1;
        service_.updateSelfContactProfile(profile, ContactBoolDelegate(&receiver_, [&](bool ok) { answer = ok; }));
        EXPECT_TRUE(contactWait([&] { return answer != -1; }));
        return answer == 1;
    }

    // Declaration order matters from here on: the core service takes core_, and service_ takes the
    // core service and a function that reads canEditProfile_. Those must be built before service_
    // and destroyed after it.
    std::shared_ptr<FakeCore> core_ = std::make_shared<FakeCore>();
    std::shared_ptr<CoreService> coreService_ = std::make_shared<CoreService>(core_);
    std::atomic<bool> canEditProfile_{true};
    std::atomic<qint64> myId_{0};
    std::atomic<bool> updateSucceeds_{true};
    // Reports every feature other than CanEditProfile as on, so a test switches just that one.
    ContactService service_{coreService_, [this](ClientFeatures::Feature f) {
                                return f != ClientFeatures::CanEditProfile || canEditProfile_.load();
                            }};
    QObject receiver_;
};

// Tests the limit of 120 pixels from both sides, then the two ways to get an empty avatar: no
// core, and a read that fails.
TEST_F(ContactServiceTest, TheRequestedSizeChoosesTheAvatarAndWithoutACoreTheAnswerIsEmptyAtOnce)
{
    // Starts with a value that no answer has, so an empty answer can be told from none.
    QByteArray immediate = "unset";
    // A direct delegate runs inside the call; the result is checked right after it with no event
    // processing between.
    service_.requestContactBigAvatar(7, QSize(512, 512), ContactAvatarDelegate::direct([&](qint64 id, QByteArray a) {
                                         EXPECT_EQ(id, 7);
                                         immediate = a;
                                     }));
    EXPECT_EQ(immediate, QByteArray()) << "no manager: answered at once, empty";

    startCore();
    struct Case
    {
        QSize size;
        QByteArray avatar;
    };
    // 120x120 is still small, and one more pixel in either direction gives big.
    const Case cases[] = {{QSize(120, 120), "small"}, {QSize(1, 1), "small"}, {QSize(121, 120), "big"},
                          {QSize(120, 121), "big"},   {QSize(512, 512), "big"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size.width() << "x" << c.size.height());
        QByteArray avatar = "unset";
        service_.requestContactBigAvatar(7, c.size, ContactAvatarDelegate(&receiver_, [&](qint64, QByteArray a) {
                                             avatar = a;
                                         }));
        ASSERT_TRUE(contactWait([&] { return avatar != "unset"; }));
        EXPECT_EQ(avatar, c.avatar);
    }

    // The failing read carries a byte, so the empty answer shows that the status is looked at
    // before the data.
    core_->contacts()->onGetContactBigAvatarV2 = [](qlonglong) { return ByteArrayResult{APIResult::InvalidId, "x"}; };
    QByteArray avatar = "unset";
    service_.requestContactBigAvatar(8, QSize(200, 200),
                                     ContactAvatarDelegate(&receiver_, [&](qint64, QByteArray a) { avatar = a; }));
    ASSERT_TRUE(contactWait([&] { return avatar != "unset"; }));
    EXPECT_EQ(avatar, QByteArray()) << "a failed read answers empty";
}

// Follows the id through 0, 42, 42 again and back to 0. Two signals are expected in all: one for
// 42 and one for the return to 0.
TEST_F(ContactServiceTest, TheOwnIdIsAnnouncedOnlyWhenItChanges)
{
    startCore();
    QSignalSpy changed(&service_, &IContactService::selfContactIdChanged);
    service_.setAccountPresent(false);
    EXPECT_EQ(changed.count(), 0) << "no id stored: nothing to clear";

    // An account is present but the core answers 0, which equals the stored id and so is no
    // change.
    myId_ = 0;
    service_.setAccountPresent(true);
    drain();
    EXPECT_EQ(changed.count(), 0) << "the core does not know it yet";

    knowOwnId(42);
    // The same account is reported again and the core answers 42 once more; the count must stay at
    // one.
    service_.setAccountPresent(true);
    drain();
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toLongLong(), 42);

    service_.setAccountPresent(false);
    // Clearing does not ask the core, so the id and the signal are checked at once, without
    // waiting.
    EXPECT_EQ(service_.selfContactId(), 0);
    ASSERT_EQ(changed.count(), 2);
    EXPECT_EQ(changed.at(1).at(0).toLongLong(), 0);
}

// Takes away one condition at a time and checks that the caller is answered false. The call counts
// then show whether the core was reached at all.
TEST_F(ContactServiceTest, AProfileUpdateNeedsTheOwnIdAValidNameAndTheFeatureAndThenPublishes)
{
    startCore();
    const auto contacts = core_->contacts();
    EXPECT_FALSE(updateProfile({{"displayName", "Alice"}})) << "own id unknown";
    drain();
    EXPECT_EQ(contacts->callCount("updateContactNameStrings"), 0);

    knowOwnId(42);
    // Ten characters over the limit: the name is cut to 50 and the update still succeeds, so a
    // long name is no error.
    const QString sixty = QString(60, QLatin1Char('n'));
    EXPECT_TRUE(updateProfile({{"displayName", sixty}, {"companyName", "ACME"}, {"avatarUrl", "file:///a.png"}}));
    ASSERT_TRUE(contacts->waitForCalls("requestPublishMyContactV2"));
    const FakeCallLog::Call call = contacts->calls("updateContactNameStrings").first();
    // The map also held an avatarUrl, but only the own id, the shortened name and the company are
    // passed to this operation.
    EXPECT_EQ(call.arguments, (QVariantList{qlonglong(42), QString(50, QLatin1Char('n')), QString("ACME")}));
    EXPECT_EQ(call.thread, core_->coreThread());

    // The last name is six characters long but only one is not a blank, so the length is judged
    // without the surrounding blanks. Two letters are too few as well.
    for (const char* invalid : {"", "ab", "   a  "}) {
        SCOPED_TRACE(invalid);
        EXPECT_FALSE(updateProfile({{"displayName", QString::fromLatin1(invalid)}}));
    }
    canEditProfile_ = false;
    EXPECT_FALSE(updateProfile({{"displayName", "Alice"}})) << "the feature is off";
    int avatarResult = -1;
    // The avatar update depends on the same feature. With it off, the caller gets UnknownError and
    // the core is not called.
    service_.updateContactAvatar(42, "big", "small", UpdateAvatarDelegate(&receiver_, [&](UpdateAvatarResult r) {
                                     avatarResult = int(r);
                                 }));
    ASSERT_TRUE(contactWait([&] { return avatarResult != -1; }));
    EXPECT_EQ(avatarResult, int(UpdateAvatarResult::UnknownError));
    drain();
    // The single call is the one with the long name; the refused updates added none.
    EXPECT_EQ(contacts->callCount("updateContactNameStrings"), 1);
    EXPECT_EQ(contacts->callCount("updateContactAvatarV2"), 0);

    // A failed update is not published.
    canEditProfile_ = true;
    // From here the core is reached but reports a failure, unlike the refusals above, which stop
    // before it.
    updateSucceeds_ = false;
    LogCapture warnings("app.contactService", QtWarningMsg);
    EXPECT_FALSE(updateProfile({{"displayName", "Alice"}}));
    // Still the one publication that followed the successful update.
    EXPECT_EQ(contacts->callCount("requestPublishMyContactV2"), 1);
    EXPECT_TRUE(warnings.lines().join('\n').contains("Unable to update profile!"));
}

TEST_F(ContactServiceTest, PublishResultsAreLoggedAndPassedOn)
{
    startCore();
    // startCore() has already started the service. A second start must not connect it twice: three
    // signals and two warnings are expected below, not six and four.
    service_.start();
    QSignalSpy published(&service_, &IContactService::callbackPublishContactResult);
    LogCapture warnings("app.contactService", QtWarningMsg);
    const auto contacts = core_->contacts();
    core_->onCoreThread([&] {
        emit contacts->callbackPublishContactResult(PublishContactResult::Ok);
        emit contacts->callbackPublishContactResult(PublishContactResult::Pending);
        // A value the enum has no name for; it must still be passed on, and its warning shows it
        // as invalid.
        emit contacts->callbackPublishContactResult(PublishContactResult(7));
    });
    ASSERT_TRUE(contactWait([&] { return published.count() == 3; }));
    EXPECT_EQ(published.at(1).at(0).value<PublishContactResult>(), PublishContactResult::Pending);
    const QStringList lines = warnings.lines();
    // Ok is passed on without a warning, so only Pending and the unnamed value leave a line.
    ASSERT_EQ(lines.size(), 2) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.at(0).contains("Pending"));
    EXPECT_TRUE(lines.at(1).contains("::CoreApi::PublishContactResult(<Invalid>)"));
}

// Goes through the operations first without a core, then with one. Each handler's result is chosen
// so that the text built from the answer shows which operation it came from.
TEST_F(ContactServiceTest, OperationsReachTheControllerAndAnswerTheCaller)
{
    // -1 stands for a limit that cannot be read, as there is no manager to ask yet.
    EXPECT_EQ(service_.maxSmallAvatarBytes(), -1);
    EXPECT_EQ(service_.maxBigAvatarBytes(), -1);
    // Counts answers that must not come: without a core these requests are dropped and their
    // delegates are not called, unlike the avatar request, which is answered empty.
    int dropped = 0;
    service_.requestContactList(ContactListDelegate(&receiver_, [&](QList<qint64>) { ++dropped; }));
    service_.requestAddFoundContact(1, ContactResultDelegate(&receiver_, [&](qint64, bool) { ++dropped; }));
    service_.requestContactSearch("bob");
    drain();
    EXPECT_EQ(dropped, 0);
    EXPECT_TRUE(core_->contacts()->calls().isEmpty()) << "nothing without a core";

    startCore();
    const auto contacts = core_->contacts();
    contacts->onGetSmallAvatarMaxSize = [] { return qint64(58100); };
    contacts->onGetBigAvatarMaxSize = [] { return qint64(1049076); };
    contacts->onGetContactsList = [] { return QList<qint64>{3, 4}; };
    // Contact 4 gets a name together with an error status, which the answer "name 4 name4" below
    // depends on.
    contacts->onGetContactDisplayName = [](qlonglong id) {
        return CoreApi::StringResult{id == 3 ? APIResult::Ok : APIResult::InvalidId, QString("name%1").arg(id)};
    };
    contacts->onAddFoundContact = [](qlonglong) { return true; };
    // Answers false while the others succeed, so "remove 7 0" shows that the core's result is
    // passed on and not a fixed success.
    contacts->onRemoveContact = [](qlonglong) { return false; };
    contacts->onUpdateContactBlocked = [](qlonglong, bool value) { return value; };
    contacts->onGetSupportContactId = [] { return CoreApi::Int64Result{APIResult::Ok, 99}; };
    // Hands the list to the delegate and also returns it; the caller must still be answered once,
    // as the eight answers below require.
    contacts->onGetBlockedContactsList = [](BlockedContactsListDelegate d) {
        d(QList<qint64>{5});
        return QList<qint64>{5};
    };
    // The limit is the return value although it is read on the core's thread, so the caller waits
    // for that thread.
    EXPECT_EQ(service_.maxSmallAvatarBytes(), 58100);
    EXPECT_EQ(service_.maxBigAvatarBytes(), 1049076);
    // Read on the manager's own thread, as every operation of a manager is.
    ASSERT_EQ(contacts->callCount("getSmallAvatarMaxSize"), 1);
    ASSERT_EQ(contacts->callCount("getBigAvatarMaxSize"), 1);
    EXPECT_EQ(contacts->calls("getSmallAvatarMaxSize").first().thread, core_->coreThread());
    EXPECT_EQ(contacts->calls("getBigAvatarMaxSize").first().thread, core_->coreThread());
    // The small size is the same 120 that separates small from big in the avatar requests.
    EXPECT_EQ(service_.smallAvatarSize(), QSize(120, 120));
    EXPECT_EQ(service_.bigAvatarSize(), QSize(512, 512));

    QStringList answers;
    // Makes a delegate that records its label, the contact id and the flag as 1 or 0, such as "add
    // 6 1". The label is captured by value because the parameter is gone when the delegate runs.
    auto pair = [&](const char* what) {
        return ContactResultDelegate(&receiver_, [&answers, what](qint64 id, bool ok) {
            answers << QString("%1 %2 %3").arg(what).arg(id).arg(ok);
        });
    };
    service_.requestContactList(ContactListDelegate(&receiver_, [&](QList<qint64> ids) {
        answers << QString("list %1").arg(ids.size());
    }));
    service_.requestBlockedContactList(BlockedContactsListDelegate(&receiver_, [&](QList<qint64> ids) {
        answers << QString("blocked %1").arg(ids.value(0));
    }));
    service_.requestContactDisplayName(4, ContactDisplayNameDelegate(&receiver_, [&](qint64 id, QString name) {
        answers << QString("name %1 %2").arg(id).arg(name);
    }));
    service_.requestContactDisplayNames(
        {3}, ContactDisplayNamesDelegate(&receiver_, [&](QList<QPair<QString, qint64>> names) {
            answers << QString("names %1 %2").arg(names.value(0).first).arg(names.value(0).second);
        }));
    service_.requestAddFoundContact(6, pair("add"));
    service_.requestRemoveContact(7, pair("remove"));
    service_.requestUpdateContactBlocked(8, true, pair("block"));
    // No id is passed in; the 99 in the answer is the one the core reports.
    service_.requestSupportContactId(pair("support"));
    service_.requestContactSearch("bob");
    // Nine requests but eight answers: the search has no delegate, so its arrival is awaited
    // separately below.
    ASSERT_TRUE(contactWait([&] { return answers.size() == 8; }));
    // The list is compared in order, so the answers must arrive in the order of the requests.
    EXPECT_EQ(answers, (QStringList{"list 2", "blocked 5", "name 4 name4", "names name3 3", "add 6 1", "remove 7 0",
                                    "block 8 1", "support 99 1"}))
        << "a display name is used whatever its status";
    ASSERT_TRUE(contacts->waitForCalls("requestContactSearch"));
    EXPECT_EQ(contacts->calls("requestContactSearch").first().arguments, QVariantList{QString("bob")});
    EXPECT_EQ(contacts->calls("updateContactBlocked").first().arguments, (QVariantList{qlonglong(8), true}));
    for (const FakeCallLog::Call& call : contacts->calls()) {
        // The two size reads are left out because their thread has already been checked above.
        if (!call.name.endsWith("AvatarMaxSize")) {
            EXPECT_EQ(call.thread, core_->coreThread()) << call.name.toStdString();
        }
    }
}

}  // namespace
