// The contacts controller over the real contacts model and the model tests'
// fakes of its neighbours; record data and the sorted view model arrive on a
// running UI interchange thread.
#include "client-core/core/models/contactsmodelfixture.h"
#include "core/components/safeqthread.h"
#include "core/controllers/uifacing/contactscontroller.h"
#include "core/utils/blockingqueuedcall.h"

#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <mutex>
#include <thread>

using CoreApi::AddContactByHashResult;
using CoreApi::ContactsController;
using CoreApi::UpdateAvatarResult;

namespace {

// Keeps what the UI interchange thread delivered, and on which thread.
struct ContactsControllerDeliveries : CoreApi::GetContactRecordListener,
                                      CoreApi::GetRecordListDataViewModelListener
{
    void onContactRecordData(const CoreApi::ContactRecordData& record,
                             const std::shared_ptr<CoreApi::CancellationToken>&) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        records.append(record);
        threads.append(QThread::currentThread());
    }
    void onRecordListDataViewModel(const std::shared_ptr<CoreApi::RecordListDataViewModel>& viewModel) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        viewModels.append(viewModel);
        threads.append(QThread::currentThread());
    }

    // What arrived so far, read under the lock the UI thread appends under.
    QList<CoreApi::ContactRecordData> recordsNow()
    {
        // Returning by value copies the list before the guard releases the mutex, so a test can
        // walk its snapshot while the UI thread goes on appending.
        std::lock_guard<std::mutex> lock(mutex);
        return records;
    }
    QList<std::shared_ptr<CoreApi::RecordListDataViewModel>> viewModelsNow()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return viewModels;
    }
    QList<QThread*> threadsNow()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return threads;
    }

private:
    std::mutex mutex;
    QList<CoreApi::ContactRecordData> records;
    QList<std::shared_ptr<CoreApi::RecordListDataViewModel>> viewModels;
    // Gets one entry per delivery of either kind, in order of arrival, so a test that uses both
    // listeners must expect its records and view models counted together here.
    QList<QThread*> threads;
};

}  // namespace

// The test thread plays the core thread and ui_ is a real second thread. Work posted to the core
// side waits until a test drains events, while deliveries run on their own. A test puts its stored
// contacts first, then calls startController, and calls settle before it checks what came through
// the UI thread.
class ContactsControllerTest : public ContactsModelFixture
{
protected:
    void SetUp() override
    {
        ContactsModelFixture::SetUp();
        ui_->start();
    }

    // The order matters: the controller is shut down and released while the UI thread still runs,
    // then the thread ends, and the model's own teardown comes last. The null check covers a test
    // that never started a controller. quit() merely asks the event loop to end, so wait() is
    // needed before the thread object may be destroyed.
    void TearDown() override
    {
        if (controller_ && controller_->isInitialized())
            controller_->deInitialize();
        controller_.reset();
        ui_->quit();
        ui_->wait();
        ContactsModelFixture::TearDown();
    }

    ContactsController& startController()
    {
        start();
        controller_ = std::make_shared<ContactsController>(nullptr, ui_, account_, model_);
        // EXPECT rather than ASSERT, because a fatal assertion needs a function that returns void
        // and this one returns a reference.
        EXPECT_TRUE(controller_->initialize());
        return *controller_;
    }

    // Runs a job on the UI thread and waits for it: everything posted there
    // before it has run. The wait is one the thread checker sees, so what
    // the UI thread did before counts as done for it too.
    void flushUi() { ASSERT_TRUE(invokeBlockingQueued(ui_->contextObject(), [] {})); }

    // The core thread is this one: its posted jobs, then the UI thread's.
    void settle()
    {
        // Two rounds cover a chain that crosses over and back: a core job posts to the UI thread,
        // its job there posts back, and that one posts to the UI thread again. A longer chain
        // would need another round.
        drainEvents();
        flushUi();
        drainEvents();
        flushUi();
    }

    using AddByHashAnswers = QList<QPair<AddContactByHashResult, qint64>>;
    // The list is captured by reference, so it must outlive the last call of the delegate. A
    // direct delegate runs inside the call that answers, which lets a test check an immediate
    // answer without draining events.
    static AddContactByHashResultDelegate recordInto(AddByHashAnswers& answers)
    {
        return AddContactByHashResultDelegate::direct(
            [&answers](AddContactByHashResult result, qint64 id) { answers.append({result, id}); });
    }

    std::shared_ptr<SafeQThread> ui_ = std::make_shared<SafeQThread>("UIInterchangeThread");
    std::shared_ptr<ContactsController> controller_;
    std::shared_ptr<ContactsControllerDeliveries> deliveries_ = std::make_shared<ContactsControllerDeliveries>();
};

// The cases sit on both sides of each limit: 58100 bytes for the small picture and 1049076 for the
// big one. The first case has both exactly at the limit and passes; the other two exceed one limit
// by a single byte and keep the other picture at 10 bytes, so the refusal can come from that one
// picture alone.
TEST_F(ContactsControllerTest, avatarsAreCheckedAgainstTheirLimitsAndBothUpdatesRun)
{
    putContact(2, QStringLiteral("Bob"), {{QStringLiteral("bob")}});
    ContactsController& controller = startController();
    struct Case
    {
        int small;
        int big;
        UpdateAvatarResult expected;
    };
    for (const Case& c : {Case{58100, 1049076, UpdateAvatarResult::Ok}, Case{58101, 10, UpdateAvatarResult::AvatarOversize},
                          Case{10, 1049077, UpdateAvatarResult::AvatarOversize}}) {
        // The call takes the big picture before the small one, the reverse of the order in Case.
        EXPECT_EQ(controller.updateContactAvatarV2(2, QByteArray(c.big, 'b'), QByteArray(c.small, 's')), c.expected)
            << c.small << " " << c.big;
    }
    // The small picture is what the row stores as photo. Its size is still that of the accepted
    // case, so neither refused update wrote its 58101 or 10 bytes.
    EXPECT_EQ(storage_->rows[2].photo.size(), 58100);
    // Unknown to both updates.
    EXPECT_EQ(controller.updateContactAvatarV2(42, {}, {}), UpdateAvatarResult::IdNotFound);
}

TEST_F(ContactsControllerTest, theSortedViewModelIsBuiltOnceAndFollowsTheContacts)
{
    putContact(2, QStringLiteral("bob"), {{QStringLiteral("bob")}});
    putContact(3, QStringLiteral("Ben"), {{QStringLiteral("ben")}});
    putContact(4, QString(), {});
    ContactsController& controller = startController();

    controller.requestSortedByNameContactsRecordsDataVM(deliveries_);
    // Asked again before the first request has been delivered, so the equality below also shows
    // that two waiting requests share one view model.
    controller.requestSortedByNameContactsRecordsDataVM(deliveries_);
    settle();
    const QList<std::shared_ptr<CoreApi::RecordListDataViewModel>> delivered = deliveries_->viewModelsNow();
    ASSERT_EQ(delivered.size(), 2);
    EXPECT_EQ(delivered.at(0), delivered.at(1));
    EXPECT_EQ(deliveries_->threadsNow(), (QList<QThread*>{ui_.get(), ui_.get()}));
    const std::shared_ptr<CoreApi::RecordListDataViewModel> viewModel = delivered.first();
    // The nameless contact under the null character first; one section for
    // B and b, its ids in reverse order of insertion.
    EXPECT_EQ(viewModel->sectionIdAt(qint64(0)), utility::optional<QString>(QString(QChar(0))));
    EXPECT_EQ(viewModel->recordIds().first(), 4);
    // Three contacts are put above; the fourth record comes from the fixture.
    EXPECT_EQ(viewModel->recordsCount(), 4);

    // Blocking takes the contact out of the view model that was already delivered, without a new
    // request.
    EXPECT_EQ(controller.updateContactBlocked(2, true), true);
    settle();
    EXPECT_FALSE(viewModel->indexPathOfRecord(2));
    qint64 id = 0;
    // The model returns 0 for success and hands the new id back through the reference. The contact
    // has no name yet; the name update that follows is what the listing depends on, as the
    // nameless contact below shows.
    EXPECT_EQ(model_->addNewContact({CoreApi::Credential{0, QStringLiteral("cid")}}, id), 0);
    EXPECT_EQ(controller.updateContactNameStrings(id, QStringLiteral("Cid"), QString()), true);
    settle();
    EXPECT_TRUE(viewModel->indexPathOfRecord(id));
    // A contact added later without any name is not listed.
    const qint64 nameless = controller.addNewContact({CoreApi::Credential{0, QString()}});
    // Without a valid id the check below would pass for the wrong reason, since an unknown record
    // has no index path either.
    ASSERT_GT(nameless, 0);
    settle();
    EXPECT_FALSE(viewModel->indexPathOfRecord(nameless));

    // A restart drops the cached view model, so the next request builds a new one.
    controller_->deInitialize();
    ASSERT_TRUE(controller_->initialize());
    controller.requestSortedByNameContactsRecordsDataVM(deliveries_);
    settle();
    const QList<std::shared_ptr<CoreApi::RecordListDataViewModel>> again = deliveries_->viewModelsNow();
    ASSERT_EQ(again.size(), 3);
    // The local viewModel still owns the old object, so the new one cannot have been given the
    // same address and the comparison is reliable.
    EXPECT_NE(again.last(), viewModel);
}

TEST_F(ContactsControllerTest, recordDataArrivesOnTheUiThreadUnlessDisposedFirst)
{
    putContact(2, QStringLiteral("Bob"), {{QStringLiteral("+7 900"), 1}}).company = QStringLiteral("Acme");
    putContact(3, QStringLiteral("Nobody"), {});
    ContactsController& controller = startController();

    controller.requestContactRecordData(2, deliveries_);
    // Disposed before any event is drained, so the request is withdrawn while its delivery is
    // still outstanding. The single record and single thread entry below belong to contact 2.
    controller.requestContactRecordData(3, deliveries_)->dispose();
    settle();
    const QList<CoreApi::ContactRecordData> first = deliveries_->recordsNow();
    ASSERT_EQ(first.size(), 1);
    const CoreApi::ContactRecordData& bob = first.first();
    EXPECT_EQ(bob.contactId, 2);
    EXPECT_EQ(bob.credentialType, 1);
    EXPECT_EQ(bob.credential, QStringLiteral("+7 900"));
    EXPECT_EQ(bob.name, utility::optional<QString>(QStringLiteral("Bob")));
    EXPECT_EQ(bob.company, QStringLiteral("Acme"));
    EXPECT_EQ(deliveries_->threadsNow(), (QList<QThread*>{ui_.get()}));

    // Without credentials the record still comes, with an empty credential
    // and one soft assertion.
    controller.requestContactRecordData(3, deliveries_);
    // The capture starts after the request and spans settle, because the assertion is raised while
    // the posted work runs. It takes the stderr of the whole process, so output from the UI thread
    // is included.
    testing::internal::CaptureStderr();
    settle();
    const QString err = QString::fromStdString(testing::internal::GetCapturedStderr());
    EXPECT_EQ(err.count(QStringLiteral("[DCHECK ")), 1) << err.toStdString();
    const QList<CoreApi::ContactRecordData> second = deliveries_->recordsNow();
    ASSERT_EQ(second.size(), 2);
    EXPECT_EQ(second.last().credentialType, 0);
    EXPECT_TRUE(second.last().credential.isEmpty());

    controller.requestContactRecordData(2, deliveries_);
    controller.requestContactRecordData(3, deliveries_);
    // Cancels both outstanding requests at once. The count stays at the two records delivered
    // earlier, and no assertion about contact 3 is looked for here.
    controller.cancelAllContactRecordRequests();
    settle();
    EXPECT_EQ(deliveries_->recordsNow().size(), 2);
}

TEST_F(ContactsControllerTest, addingByHashTakesOnlyItsOwnSearchesAnswer)
{
    putContact(2, QStringLiteral("Bob"), {{QStringLiteral("bob")}});
    ContactsController& controller = startController();
    goOnline();
    AddByHashAnswers answers;
    // Makes a fresh delegate for each search; all of them append to the one list, so its order is
    // the order of the answers.
    const auto delegate = [&answers]() { return recordInto(answers); };

    controller.addContactByHash(hashOf("zed"), delegate());
    // A second search for the same hash is answered Pending at once.
    controller.addContactByHash(hashOf("zed"), delegate());
    // No events have been drained yet, so the single answer was given inside the second call. The
    // first caller is still waiting, and -1 stands in for the id where there is no contact.
    ASSERT_EQ(answers.size(), 1);
    EXPECT_EQ(answers.first(), qMakePair(AddContactByHashResult::Pending, qint64(-1)));

    controller.addContactByHash(hashOf("amy"), delegate());
    // The search for amy ends first: it does not answer zed's caller.
    emit api_->callbackGetUserVCardResult(hashOf("amy"), ContactsServerApiInterface::NotFound, {});
    drainEvents();
    ASSERT_EQ(answers.size(), 2);
    EXPECT_EQ(answers.last(), qMakePair(AddContactByHashResult::NotFound, qint64(-1)));
    emit api_->callbackGetUserVCardResult(hashOf("zed"), ContactsServerApiInterface::NotFound, {});
    drainEvents();
    // Three and not four: the second search for zed had its answer with Pending and hears nothing
    // when the first one ends.
    ASSERT_EQ(answers.size(), 3);
    EXPECT_EQ(answers.last(), qMakePair(AddContactByHashResult::NotFound, qint64(-1)));

    // A contact already in the list is still looked up on the server. Its card carries the hash
    // that was searched for, and the answer is Exist with the stored id 2.
    controller.addContactByHash(hashOf("bob"), delegate());
    ContactsServerApiInterface::VCard card;
    card.name = QStringLiteral("Bob");
    card.credentials.append({QStringLiteral("bob"), hashOf("bob"), 0});
    emit api_->callbackGetUserVCardResult(hashOf("bob"), ContactsServerApiInterface::Success, card);
    drainEvents();
    ASSERT_EQ(answers.size(), 4);
    EXPECT_EQ(answers.last(), qMakePair(AddContactByHashResult::Exist, qint64(2)));
}

TEST_F(ContactsControllerTest, compoundAddsRemovalAndBlocking)
{
    putContact(2, QStringLiteral("Bob"), {{QStringLiteral("bob")}}).hidden = true;
    putContact(3, QStringLiteral("Ann"), {{QStringLiteral("ann")}});
    ContactsController& controller = startController();
    QSignalSpy added(&controller, &ContactsController::callbackContactAdded);
    QSignalSpy removed(&controller, &ContactsController::callbackContactRemoved);
    QSignalSpy changed(&controller, &ContactsController::callbackContactChanged);

    // The own first credential adds nothing.
    EXPECT_EQ(controller.addRegisteredContactFullData({0, QStringLiteral("me")}, QString(), QString(), {}), kMyId);
    // The two contacts put above and the fixture's own row; the call added none.
    EXPECT_EQ(storage_->rows.size(), 3);

    // A hidden contact counts as not in the list, so there is nothing to remove. Adding its
    // credential afterwards returns the old id 2 and unhides the row instead of creating another,
    // yet it is still announced as an addition.
    EXPECT_FALSE(controller.removeContact(2));
    EXPECT_EQ(controller.addNewContact({CoreApi::Credential{0, QStringLiteral("bob")}}), 2);
    EXPECT_FALSE(storage_->rows[2].hidden);
    EXPECT_EQ(controller.inContactsList(2).code, CoreApi::APIResult::Ok);
    EXPECT_EQ(controller.inContactsList(2).value, true);
    EXPECT_EQ(added.count(), 1);
    EXPECT_TRUE(removed.isEmpty());

    EXPECT_TRUE(controller.updateContactBlocked(3, true));
    EXPECT_TRUE(storage_->rows[3].hidden);
    // One change in all: unhiding Bob was announced as an addition alone, and blocking Ann as a
    // change of the Blocked field although it also hid her row.
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.first(), (QVariantList{qint64(3), QVariant::fromValue(CoreApi::ContactChangedField::Blocked)}));

    EXPECT_TRUE(controller.removeContact(2));
    // The count covers Ann too, so hiding her by blocking was not reported as a removal.
    EXPECT_EQ(removed.count(), 1);
    EXPECT_EQ(controller.inContactsList(2).value, false);
    EXPECT_EQ(controller.getSupportContactId().value, -1);
}

TEST_F(ContactsControllerTest, importsRunOneAtATimeAndAnswerOnceAlsoFromAnotherThread)
{
    ContactsController& controller = startController();
    QList<QPair<bool, qint64>> answers;
    const auto delegate = [&answers]() {
        return ImportContactsFromAddressbookDelegate::direct(
            [&answers](bool ok, qint64 count) { answers.append({ok, count}); });
    };
    const QString book = QStringLiteral("p1,ann,,Ann");
    std::thread other([&]() { controller.sendImportContactsFromAddressbook(1, book, delegate()); });
    other.join();
    // The call from the other thread has returned, but the import itself is posted to the core
    // thread, which has not drained its events yet.
    EXPECT_TRUE(api_->calls.named(QStringLiteral("importContactsFromAddressbook")).isEmpty());
    drainEvents();
    // The second round runs work that the first one posted.
    drainEvents();
    const QList<QVariantList> requests = api_->calls.named(QStringLiteral("importContactsFromAddressbook"));
    ASSERT_EQ(requests.size(), 1);
    // The request's first argument is the session id, which the server's answer must carry to be
    // matched with this import.
    const qint64 session = requests.first().at(0).toLongLong();

    // The second waits for the first's answer.
    controller.sendImportContactsFromAddressbook(1, QStringLiteral("p2,ben,,Ben"), delegate());
    drainEvents();
    drainEvents();
    EXPECT_EQ(api_->calls.count(QStringLiteral("importContactsFromAddressbook")), 1);
    emit api_->callbackImportContactsFromAddressbookResult(session, ContactsServerApiInterface::Success, 0, 0, 0);
    drainEvents();
    drainEvents();
    EXPECT_EQ(api_->calls.count(QStringLiteral("importContactsFromAddressbook")), 2);
    ASSERT_EQ(answers.size(), 1);
    EXPECT_EQ(answers.first(), qMakePair(true, qint64(0)));
    const qint64 second = api_->calls.named(QStringLiteral("importContactsFromAddressbook")).last().at(0).toLongLong();
    // A rejected import answers false with a count of 0; the 3 in the server's result is not
    // passed on.
    emit api_->callbackImportContactsFromAddressbookResult(second, ContactsServerApiInterface::Rejected, 0, 0, 3);
    drainEvents();
    ASSERT_EQ(answers.size(), 2);
    EXPECT_EQ(answers.last(), qMakePair(false, qint64(0)));
}

TEST_F(ContactsControllerTest, aFoundHiddenContactIsListedAndAFullDataAddMarksItsEntryImported)
{
    putContact(2, QStringLiteral("Bob"), {{QStringLiteral("bob")}}).hidden = true;
    _ContactsSyncEntry entry;
    entry.platformId = QStringLiteral("p1");
    entry.credential = QStringLiteral("dan");
    // Added before the controller starts, so the entry is already stored when the full data add
    // looks for it.
    storage_->syncEntries.append(entry);
    ContactsController& controller = startController();
    goOnline();
    AddByHashAnswers answers;
    controller.addContactByHash(hashOf("bob"), recordInto(answers));
    ContactsServerApiInterface::VCard card;
    card.name = QStringLiteral("Bob");
    card.credentials.append({QStringLiteral("bob"), hashOf("bob"), 0});
    emit api_->callbackGetUserVCardResult(hashOf("bob"), ContactsServerApiInterface::Success, card);
    drainEvents();
    ASSERT_EQ(answers.size(), 1);
    // The same search on a visible contact answers Exist. Here the contact was hidden, so being
    // listed again counts as Added, under its old id.
    EXPECT_EQ(answers.first(), qMakePair(AddContactByHashResult::Added, qint64(2)));

    const qint64 dan =
        controller.addRegisteredContactFullDataV2({0, QStringLiteral("dan")}, QStringLiteral("Dan"), QString(), {}, {});
    EXPECT_GT(dan, 1);
    // The add names no platform id, so the credential "dan" is what ties it to this entry.
    EXPECT_EQ(storage_->syncEntries.first().status, 2);
}
