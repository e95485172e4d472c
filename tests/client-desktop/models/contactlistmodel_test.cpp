// The contact list models over the real contact repository (fake core): the
// sorted full list, the moves and removals that follow contact changes, the
// search list's diff, the group call list, the filter proxy, the chat member
// list and its administrators, and a log free of display names.

#include "int64.h"
#include "models/chatadminlistfilterproxymodel.h"
#include "models/chatcontactlistmodel.h"
#include "models/contactlistmodel.h"
#include "models/contactlistmodelroles.h"
#include "models/contactsearchmodel.h"
#include "models/filteredcontactlistmodel.h"
#include "models/groupcallcontactmodel.h"
#include "support/desktop/contactmodeltestbed.h"
#include "support/logcapture.h"
#include "support/manualtimerclock.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QStringListModel>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using Roles = ContactListModelRoles;

// The using-declaration makes the loading method callable from the tests, so they can hand over a
// full list directly and check the returned bool, without going through a list read from the core.
class TestContactListModel : public ContactListModel
{
public:
    using ContactListModel::onFullContactListLoaded;
};

// Reads the ids through data() and ContactIdRole, the way a view does, so it works for any item
// model, the proxies included. rowIds below asks the contact model itself through contactIdAt and
// so checks the stored order without data().
QList<qint64> idsOf(const QAbstractItemModel& model)
{
    QList<qint64> ids;
    for (int row = 0; row < model.rowCount(); ++row)
        ids << model.data(model.index(row, 0), Roles::ContactIdRole).value<Int64>();
    return ids;
}

QList<qint64> rowIds(const AbstractContactListModel& model)
{
    QList<qint64> ids;
    for (int row = 0; row < model.rowCount(); ++row)
        ids << model.contactIdAt(model.index(row));
    return ids;
}

// Owns the test bed, the models and their testers. The models listen to the signals of the bed's
// repository, so each test drives them by emitting those signals, and teardown has to take things
// apart in a fixed order.
class ContactListModelTest : public ::testing::Test
{
protected:
    // A fatal failure here makes googletest skip the test body, so no test runs against a bed that
    // did not come up. TearDown still runs.
    void SetUp() override { ASSERT_TRUE(bed_.setUp()); }
    void TearDown() override
    {
        // The testers' fetchMore sent the models' list reads to the core: their
        // answers land before the models go, never while one is being deleted.
        bed_.test.drain();
        // The testers hold plain pointers to the models and are connected to their signals, so
        // they go first. The bed goes last because the models use its repository.
        testers_.clear();
        models_.clear();
        bed_.tearDown();
    }

    // A model under QAbstractItemModelTester, which stops the test on the
    // first broken model contract.
    template <typename Model>
    Model* watched(Model* model)
    {
        // The fixture takes ownership here, so callers keep only a plain pointer that is valid
        // until TearDown and must not delete it. The tester is attached before any rows are loaded
        // in the tests that fill the model afterwards, so the filling is checked too.
        models_.emplace_back(model);
        testers_.push_back(std::make_unique<QAbstractItemModelTester>(
            model, QAbstractItemModelTester::FailureReportingMode::Fatal));
        return model;
    }

    TestContactListModel* filledList(const QList<ContactMetaInformation>& items)
    {
        TestContactListModel* model = watched(new TestContactListModel);
        // EXPECT rather than ASSERT: the fatal macros return without a value and do not compile in
        // a function that returns a pointer.
        EXPECT_TRUE(model->onFullContactListLoaded(items));
        return model;
    }

    ContactModelTestBed bed_;
    std::vector<std::unique_ptr<QAbstractItemModel>> models_;
    std::vector<std::unique_ptr<QAbstractItemModelTester>> testers_;
};

// Names are compared without case and equal names fall back to the id. In the first case "Alice"
// (3) and "alice" (2) tie, so 2 comes before 3, and bob (5) follows. In the last case -7 comes
// before 7; compared as unsigned numbers it would be huge and come last.
TEST_F(ContactListModelTest, AFullListIsSortedByNameInAnyCaseThenById)
{
    const struct
    {
        const char* what;
        QList<ContactMetaInformation> items;
        QList<qint64> ids;
    } cases[] = {
        {"case-insensitive names, then ids", {{5, "bob"}, {3, "Alice"}, {2, "alice"}}, {2, 3, 5}},
        {"empty names first, by id", {{9, "b"}, {4, ""}, {1, ""}}, {1, 4, 9}},
        {"ids compare signed", {{7, "x"}, {-7, "x"}}, {-7, 7}},
    };
    for (const auto& c : cases) {
        // Each case needs a new model, because a model accepts a full list only once.
        TestContactListModel model;
        ASSERT_TRUE(model.onFullContactListLoaded(c.items)) << c.what;
        EXPECT_EQ(rowIds(model), c.ids) << c.what;
    }
}

TEST_F(ContactListModelTest, ChangesBeforeTheFullListAreDroppedAndASecondFullListIsRefused)
{
    // The model has three answers to check here: a change before the full list is dropped with one
    // warning, the first full list is accepted, and a second one returns false and leaves the rows
    // alone.
    TestContactListModel* model = watched(new TestContactListModel);
    {
        // The inner scope ends this capture before the next one starts, so the warning counted
        // here cannot turn up among the lines compared further down.
        LogCapture warnings("com.zorvek.models.ContactListModel", QtWarningMsg);
        emit bed_.repository->contactAdded(bed_.contact(4, "dora"));
        EXPECT_EQ(model->rowCount(), 0);
        ASSERT_EQ(warnings.lines().size(), 1);
        EXPECT_TRUE(warnings.lines().first().contains("signal is ignored in uninitialized state"));
    }
    ASSERT_TRUE(model->onFullContactListLoaded({{5, "bob"}, {3, "Alice"}}));
    // Contact 4 is absent: the dropped signal is not kept and replayed once the list arrives.
    EXPECT_EQ(rowIds(*model), (QList<qint64>{3, 5}));

    LogCapture warnings("com.zorvek.models.ContactListModel", QtWarningMsg);
    QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
    // The refusal is reported twice, as a check message on stderr and as a warning in the log
    // category. The stderr capture has to surround just the refused call so that the text can be
    // examined afterwards.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(model->onFullContactListLoaded({{1, "aaron"}}));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Must be initialized with full contact list data only once"), std::string::npos) << err;
    EXPECT_EQ(warnings.lines(), QStringList{"onFullContactListLoaded signal is ignored in initialized state"});
    EXPECT_EQ(inserted.count(), 0);
    EXPECT_EQ(rowIds(*model), (QList<qint64>{3, 5}));
}

TEST_F(ContactListModelTest, AnEmptyFullListInitializesWithoutRows)
{
    TestContactListModel* model = watched(new TestContactListModel);
    QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
    // Being initialized is a state of its own and not the same as having rows. An empty list
    // announces no insertion, yet the same contactAdded that is dropped before loading now gives a
    // row.
    ASSERT_TRUE(model->onFullContactListLoaded({}));
    EXPECT_EQ(inserted.count(), 0);
    emit bed_.repository->contactAdded(bed_.contact(4, "dora"));
    EXPECT_EQ(rowIds(*model), QList<qint64>{4});
}

// The test changes the shared entity and then emits the repository signal itself; the expected
// rows follow from both. The steps build on each other, so the order in each expectation is the
// result of all steps before it.
TEST_F(ContactListModelTest, ChangedContactsMoveOrRefreshOrLeave)
{
    const QSharedPointer<Contact> alice = bed_.contact(1, "alice");
    const QSharedPointer<Contact> bob = bed_.contact(2, "bob");
    const QSharedPointer<Contact> carol = bed_.contact(3, "carol");
    TestContactListModel* model = filledList({{1, "alice"}, {2, "bob"}, {3, "carol"}});
    QSignalSpy moved(model, &QAbstractItemModel::rowsMoved);
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
    QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);

    // The first sorts last: one move from row 0 to the end.
    alice->setDisplayName("zelda");
    emit bed_.repository->contactDataChanged(alice);
    ASSERT_EQ(moved.count(), 1);
    EXPECT_EQ(moved.first().at(1).toInt(), 0);
    EXPECT_EQ(moved.first().at(2).toInt(), 0);
    // The arguments of rowsMoved are source parent, first row, last row, destination parent and
    // destination row. Qt counts the destination before the moved row is taken out, so a move to
    // the end of three rows says 3, although the contact ends up at row 2.
    EXPECT_EQ(moved.first().at(4).toInt(), 3);
    EXPECT_EQ(rowIds(*model), (QList<qint64>{2, 3, 1}));

    // A case change keeps the place: data changed, no move.
    moved.clear();
    bob->setDisplayName("Bob");
    emit bed_.repository->contactDataChanged(bob);
    EXPECT_EQ(moved.count(), 0);
    // Only a lower bound is set on the number of signals, and the last one is examined. After the
    // first move bob is at row 0.
    ASSERT_GE(changed.count(), 1);
    EXPECT_EQ(changed.last().at(0).value<QModelIndex>().row(), 0);
    EXPECT_EQ(rowIds(*model), (QList<qint64>{2, 3, 1}));

    // A second announcement of a listed contact adds no row.
    emit bed_.repository->contactAdded(carol);
    EXPECT_EQ(inserted.count(), 0);
    EXPECT_EQ(model->rowCount(), 3);

    // Out of the contact list: out of the model.
    carol->setInContactList(false);
    // A change signal can also mean a removal: the model looks at whether the contact still
    // belongs to the contact list, and carol's row goes although contactRemoved was never emitted
    // for her.
    emit bed_.repository->contactDataChanged(carol);
    EXPECT_EQ(rowIds(*model), (QList<qint64>{2, 1}));
    emit bed_.repository->contactRemoved(bob);
    EXPECT_EQ(rowIds(*model), QList<qint64>{1});
}

// Covers a move upwards and an insertion between existing rows. "bz" belongs after "bert" and
// before "cleo", so 4 goes from the last row to row 2. "Bb" then belongs between "anna" and
// "bert"; with case-sensitive order the capital B would have put it before "anna".
TEST_F(ContactListModelTest, AMoveUpAndAnInsertKeepTheSortedOrder)
{
    const QSharedPointer<Contact> dave = bed_.contact(4, "dave");
    TestContactListModel* model = filledList({{1, "anna"}, {2, "bert"}, {3, "cleo"}, {4, "dave"}});
    dave->setDisplayName("bz");
    emit bed_.repository->contactDataChanged(dave);
    EXPECT_EQ(rowIds(*model), (QList<qint64>{1, 2, 4, 3}));
    emit bed_.repository->contactAdded(bed_.contact(5, "Bb"));
    EXPECT_EQ(rowIds(*model), (QList<qint64>{1, 5, 2, 4, 3}));
}

TEST_F(ContactListModelTest, RowsResolveTheirEntityOnFirstUseAndRefreshOnChange)
{
    const QSharedPointer<Contact> ann = bed_.contact(1, "ann");
    ann->setCompanyName("Acme");
    // The credentials role is expected to give this user name.
    ann->setUserName("ann.user");
    // No tester here: it would read, and so resolve, every row.
    auto model = std::make_unique<TestContactListModel>();
    ASSERT_TRUE(model->onFullContactListLoaded({{1, "ann"}, {2, "ben"}}));
    QSignalSpy changed(model.get(), &QAbstractItemModel::dataChanged);
    const QModelIndex first = model->index(0);
    // Loading stores only the id and name passed in; the contact entity is not cached yet. The
    // first data() calls for row 0 change that for contact 1 alone, and contact 2, which nobody
    // reads, stays uncached.
    EXPECT_FALSE(model->hasCachedContact(1));
    EXPECT_EQ(model->data(first, Roles::NameRole).toString(), "ann");
    EXPECT_EQ(model->data(first, Roles::CompanyNameRole).toString(), "Acme");
    EXPECT_EQ(model->data(first, Roles::CredentialsRole).toString(), "ann.user");
    EXPECT_EQ(model->data(first, Roles::ContactIdRole).value<Int64>(), 1);
    // A plain contact list has no chat role to offer, so the variant is invalid. The chat member
    // list answers the same role with a value.
    EXPECT_FALSE(model->data(first, Roles::ChatContactRole).isValid());
    EXPECT_TRUE(model->hasCachedContact(1));
    EXPECT_FALSE(model->hasCachedContact(2));
    EXPECT_EQ(model->roleNames().value(Roles::CredentialsRole), "contactCredentials");
    EXPECT_EQ(model->roleNames().size(), 5);

    ann->setCompanyName("Beta");
    emit bed_.repository->contactDataChanged(ann);
    // Same name: the refused move's dataChanged and the refresh.
    EXPECT_EQ(changed.count(), 1);
    // The already cached row shows the new company, so caching must not freeze the values first
    // read.
    EXPECT_EQ(model->data(first, Roles::CompanyNameRole).toString(), "Beta");
}

// Removing all rows of an empty model must stay silent, since a removal announced without rows
// would break the model contract. With three rows there is a single signal for rows 0 to 2. The
// model stays initialized, so later additions are still accepted.
TEST_F(ContactListModelTest, RemoveAllRowsAnnouncesOneRemoval)
{
    TestContactListModel* model = filledList({});
    QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
    model->removeAllRows();
    EXPECT_EQ(removed.count(), 0);
    for (qint64 id = 1; id <= 3; ++id)
        emit bed_.repository->contactAdded(bed_.contact(id, QString("n%1").arg(id)));
    model->removeAllRows();
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(removed.first().at(1).toInt(), 0);
    EXPECT_EQ(removed.first().at(2).toInt(), 2);
    EXPECT_TRUE(model->isInitialized());
}

// The first list comes as a reset; later lists are turned into removals and insertions, so that a
// view keeps its state for the rows that stay.
TEST_F(ContactListModelTest, TheSearchListKeepsKeptRowsAndAnnouncesOnlyTheDifference)
{
    ContactSearchModel* model = watched(new ContactSearchModel);
    QSignalSpy reset(model, &QAbstractItemModel::modelReset);
    QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);

    model->setContacts({7, 8});
    EXPECT_EQ(reset.count(), 1);
    EXPECT_EQ(rowIds(*model), (QList<qint64>{7, 8}));

    // From {7, 8} to {8, 9}: 7 goes from row 0, which leaves 8 at row 0, and 9 is inserted at row
    // 1. The row number shows that removals are applied before insertions; before the removal, 9
    // would have belonged at row 2.
    model->setContacts({8, 9});
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(removed.first().at(1).toInt(), 0);
    EXPECT_EQ(removed.first().at(2).toInt(), 0);
    ASSERT_EQ(inserted.count(), 1);
    EXPECT_EQ(inserted.first().at(1).toInt(), 1);
    EXPECT_EQ(rowIds(*model), (QList<qint64>{8, 9}));

    removed.clear();
    model->setContacts({});
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(removed.first().at(1).toInt(), 0);
    EXPECT_EQ(removed.first().at(2).toInt(), 1);
    // Emptying the list is also done as a removal of rows 0 to 1, so the reset count is still the
    // one from the first fill.
    EXPECT_EQ(reset.count(), 1);

    // Runs in the middle and at the start go in one announcement each.
    model->setContacts({1, 2, 3, 4, 5, 6});
    removed.clear();
    // Going from 1 to 6 down to {3, 6} drops two separate runs, 1 with 2 and 4 with 5, hence two
    // signals and not four.
    model->setContacts({3, 6});
    EXPECT_EQ(removed.count(), 2);
    EXPECT_EQ(rowIds(*model), (QList<qint64>{3, 6}));
}

// Every id of `known` is found at its row, or nowhere when it has none.
void expectEachFoundAtItsRow(const AbstractContactListModel& model, const QList<qint64>& known, const char* what)
{
    // The rows are read afresh and serve as the reference. QList::indexOf gives -1 for an absent
    // id and the first position for a repeated one, so indexOfContact has to agree on both.
    const QList<qint64> rows = rowIds(model);
    testing::internal::CaptureStderr();
    for (const qint64 id : known)
        EXPECT_EQ(model.indexOfContact(id), rows.indexOf(id)) << what << ": contact " << id;
    const std::string err = testing::internal::GetCapturedStderr();
    // Looking up an id that is not listed is an ordinary question: it has to end in -1 without
    // tripping this check.
    EXPECT_EQ(err.find("Must find a listed contact"), std::string::npos) << what << ": " << err;
}

// Guards the look-up from contact id to row against going stale. Rows shift on inserts, moves and
// removals, so a remembered position can be wrong even for contacts that did not change
// themselves.
TEST_F(ContactListModelTest, EachContactIsFoundAtItsRowAfterEveryChange)
{
    const QSharedPointer<Contact> anna = bed_.contact(1, "anna");
    const QSharedPointer<Contact> bert = bed_.contact(2, "bert");
    const QSharedPointer<Contact> cleo = bed_.contact(3, "cleo");
    const QSharedPointer<Contact> dave = bed_.contact(4, "dave");
    TestContactListModel* model = filledList({{1, "anna"}, {2, "bert"}, {3, "cleo"}, {4, "dave"}});
    // bert, then c100 (id 199) ... c199 (id 100), then e.
    QList<qint64> many{2};
    for (qint64 id = 199; id >= 100; --id)
        many << id;
    many << 6;
    // a100, a101, a102 on top, then bert, c100 ... c196 without c149, e.
    QList<qint64> afterMoves{100, 101, 102, 2};
    for (qint64 id = 199; id > 102; --id) {
        if (id != 150)
            afterMoves << id;
    }
    afterMoves << 6;
    // Holds more ids than are ever listed at one time, 7 being never listed, so each step also
    // checks that absent contacts are reported as absent.
    QList<qint64> known{1, 2, 3, 4, 5, 6, 7};
    for (qint64 id = 100; id < 200; ++id)
        known << id;
    // One model through all the steps, each looked up after the one before.
    const struct
    {
        // The steps are not independent. Each starts from the rows the previous one left and from
        // whatever the look-ups after it have stored, so inserting or reordering steps changes the
        // expected rows of those that follow.
        const char* what;
        std::function<void()> step;
        QList<qint64> rows;
    } steps[] = {
        {"the full list", [] {}, {1, 2, 3, 4}},
        {"an insert shifts the rows below", [&] { emit bed_.repository->contactAdded(bed_.contact(5, "bz")); },
         {1, 2, 5, 3, 4}},
        {"the first moves to the end",
         [&] {
             // "dz" sorts after "dave", so anna goes to the last row and everything else moves up
             // by one.
             anna->setDisplayName("dz");
             emit bed_.repository->contactDataChanged(anna);
         },
         {2, 5, 3, 4, 1}},
        {"one moves up to the top",
         [&] {
             dave->setDisplayName("a");
             emit bed_.repository->contactDataChanged(dave);
         },
         {4, 2, 5, 3, 1}},
        {"a removal in the middle", [&] { emit bed_.repository->contactRemoved(bed_.contact(5, "bz")); }, {4, 2, 3, 1}},
        {"one leaves the contact list",
         [&] {
             cleo->setInContactList(false);
             emit bed_.repository->contactDataChanged(cleo);
         },
         {4, 2, 1}},
        {"all rows removed", [&] { model->removeAllRows(); }, {}},
        {"rows come again",
         [&] {
             // removeAllRows leaves the model initialized, so these additions are accepted. The
             // "e" contact is added first, yet bert ends up above it.
             emit bed_.repository->contactAdded(bed_.contact(6, "e"));
             emit bed_.repository->contactAdded(bert);
         },
         {2, 6}},
        {"a hundred come before the other ids are looked up",
         [&] {
             for (qint64 id = 100; id < 200; ++id)
                 emit bed_.repository->contactAdded(bed_.contact(id, QString("c%1").arg(299 - id)));
         },
         many},
        {"a few move far before the other ids are looked up",
         [&] {
             for (const qint64 id : {100, 101, 102}) {
                 // The contact handed back carries the new name, so emitting the change is enough
                 // to move the row. No look-up happens until the three moves and the removal are
                 // all done.
                 const QSharedPointer<Contact> contact = bed_.contact(id, QString("a%1").arg(id));
                 emit bed_.repository->contactDataChanged(contact);
             }
             emit bed_.repository->contactRemoved(bed_.contact(150, "c149"));
         },
         afterMoves},
    };
    for (const auto& s : steps) {
        s.step();
        EXPECT_EQ(rowIds(*model), s.rows) << s.what;
        expectEachFoundAtItsRow(*model, known, s.what);
    }
}

// The search list keeps the order it is given and may repeat an id, so here the look-up is tested
// against diffs instead of sorted changes. One model goes through the cases in order, each being a
// diff from the one before.
TEST_F(ContactListModelTest, TheSearchListsContactsAreFoundAtTheirFirstRow)
{
    ContactSearchModel* model = watched(new ContactSearchModel);
    // Several runs removed and rows inserted between two look-ups; a repeated
    // id is found at its first row.
    const struct
    {
        const char* what;
        QList<qint64> ids;
        QList<qint64> rows;
    } cases[] = {
        {"a first list, one id twice", {7, 8, 7, 9}, {7, 8, 7, 9}},
        {"the repeated id goes", {8, 9}, {8, 9}},
        {"runs out, rows in between", {1, 8, 2, 3, 9, 4}, {1, 8, 2, 3, 9, 4}},
        {"runs at the start and in the middle go", {3, 4}, {3, 4}},
        {"emptied", {}, {}},
        {"after a reset", {5, 6}, {5, 6}},
    };
    for (const auto& c : cases) {
        // From {1, 8, 2, 3, 9, 4} to {3, 4}, for example, the run 1, 8, 2 goes from the start and
        // 9 from the middle. Contact 3 moves from row 3 to row 0 and contact 4 from row 5 to row
        // 1.
        model->setContacts(c.ids);
        EXPECT_EQ(rowIds(*model), c.rows) << c.what;
        expectEachFoundAtItsRow(*model, {1, 2, 3, 4, 5, 6, 7, 8, 9}, c.what);
    }
}

// No names are given here: the order comes from the ids, whatever the order of adding.
// removeContact returns true for a listed participant.
TEST_F(ContactListModelTest, GroupCallParticipantsAreOrderedById)
{
    GroupCallContactModel* model = watched(new GroupCallContactModel);
    model->addContactById(30);
    model->addContactById(10);
    model->addContactById(20);
    EXPECT_EQ(rowIds(*model), (QList<qint64>{10, 20, 30}));
    EXPECT_EQ(model->indexOfContact(20), 1);
    EXPECT_TRUE(model->removeContact(20));
    EXPECT_EQ(rowIds(*model), (QList<qint64>{10, 30}));
}

// Puts the filter proxy over a loaded contact list and drives its delay with a manual clock. The
// names and companies are chosen so that "an" matches Anna by name and Bruno only by his company,
// Annex.
class FilteredContactListModelTest : public ContactListModelTest
{
protected:
    void SetUp() override
    {
        ContactListModelTest::SetUp();
        bed_.contact(1, "Anna")->setCompanyName("Zeta");
        bed_.contact(2, "Bruno")->setCompanyName("Annex");
        bed_.contact(3, "Carl");
        bed_.contact(4, "Dana");
        // Unwatched, the proxy too: a tester would resolve every row.
        source_ = new TestContactListModel;
        // models_ owns both models, so source_ and filtered_ are plain observers and dangle once
        // TearDown has run.
        models_.emplace_back(source_);
        ASSERT_TRUE(source_->onFullContactListLoaded({{1, "Anna"}, {2, "Bruno"}, {3, "Carl"}, {4, "Dana"}}));
        // The proxy gets its timers from the manual clock, so its waiting time passes only when a
        // test calls advance().
        filtered_ = new FilteredContactListModel(clock_.factory(), nullptr);
        models_.emplace_back(filtered_);
        filtered_->setSourceModel(source_);
    }

    // The order matters: moving the clock lets due timers fire, the event loop then runs what they
    // posted, and draining the bed lets answers from the core arrive. When it returns, the effects
    // of the elapsed time can be checked.
    void advance(qint64 ms)
    {
        clock_.advance(ms);
        QCoreApplication::processEvents();
        bed_.test.drain();
    }

    // Lives in the derived fixture and is destroyed after TearDown has deleted the models, so the
    // proxy never outlives the clock behind its timers.
    ManualTimerClock clock_;
    TestContactListModel* source_ = nullptr;
    FilteredContactListModel* filtered_ = nullptr;
};

TEST_F(FilteredContactListModelTest, WithoutAFilterOnlyTheIgnoredAreHidden)
{
    // The ids arrive as loosely typed variants. An Int64 and a plain int are both understood,
    // while text that is no number becomes 0 instead of being dropped; no contact here has that
    // id, so it hides nothing.
    filtered_->setIgnoredContactIds({QVariant::fromValue(Int64(2)), 4, QStringLiteral("x")});
    EXPECT_EQ(filtered_->ignoredContactIds(), (QVariantList{qlonglong(2), qlonglong(4), qlonglong(0)}));
    EXPECT_EQ(idsOf(*filtered_), (QList<qint64>{1, 3}));
}

TEST_F(FilteredContactListModelTest, BeforeTheAnswerShownRowsMatchByNameOrCompany)
{
    // Rows 0 to 2 have been shown; Dana never was.
    for (int row = 0; row < 3; ++row)
        source_->data(source_->index(row), Roles::NameRole);
    // Carl is ignored on purpose: he would match "a" below, and his absence shows that the ignored
    // ids also apply while a filter is set.
    filtered_->setIgnoredContactIds({3});
    filtered_->setFilterString("aN");
    EXPECT_EQ(idsOf(*filtered_), (QList<qint64>{1, 2}));
    filtered_->setFilterString("a");
    EXPECT_EQ(idsOf(*filtered_), (QList<qint64>{1, 2}));
    // Dana's name matches both filters, but her entity was never read. Filtering must neither show
    // her before the core answers nor resolve her just to compare the name, which would load the
    // whole list on each keystroke.
    EXPECT_FALSE(source_->hasCachedContact(4));
}

TEST_F(FilteredContactListModelTest, TheCoreAnswerShowsExactlyItsIdsWithoutTheIgnored)
{
    // For "da" the fake core returns 4, 3 and 9. Of these 3 is ignored and 9 is not in the source
    // list, so only 4 can be shown, even though Dana's row was never read.
    bed_.contacts().onGetContactsListFiltered = [](QString filter) {
        return filter == "da" ? QList<qint64>{4, 3, 9} : QList<qint64>{};
    };
    filtered_->setIgnoredContactIds({3});
    filtered_->setFilterString("d");
    // Typing again restarts the wait. The second text comes 300 ms after the first; had the first
    // timer kept running, the core would have been asked 650 ms into the next step. Instead
    // nothing is asked after 949 ms, and the call comes at 950.
    advance(300);
    filtered_->setFilterString("da");
    advance(949);
    EXPECT_EQ(bed_.contacts().callCount("getContactsListFiltered"), 0);
    advance(1);
    // The answer may take further turns of the event loop, so the test waits for the rows instead
    // of checking once.
    ASSERT_TRUE(waitUntil([&] { return idsOf(*filtered_) == QList<qint64>{4}; }));
    const QList<FakeCallLog::Call> asked = bed_.contacts().calls("getContactsListFiltered");
    // One call in total, with the last text: the abandoned "d" never reached the core.
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked.first().arguments.first().toString(), "da");
    EXPECT_EQ(filtered_->filterString(), "da");
}

// Views bind to the count: each change of the rows is told, a row that
// came and went included, and a filter that keeps the rows tells nothing.
TEST_F(FilteredContactListModelTest, TheCountIsToldAtEveryChangeOfTheRows)
{
    for (int row = 0; row < 3; ++row)
        source_->data(source_->index(row), Roles::NameRole);
    QSignalSpy told(filtered_, &FilteredContactListModel::countChanged);
    // Read by name through the meta-object system, as a binding would. With no filter and nothing
    // ignored, all four contacts count.
    EXPECT_EQ(filtered_->property("count").toInt(), 4);
    const struct {
        std::function<void()> change;
        int count;
    } steps[] = {
        {[&] { filtered_->setFilterString("carl"); }, 1},
        {[&] { filtered_->setIgnoredContactIds({3}); }, 0},
        {[&] { filtered_->setIgnoredContactIds({}); }, 1},
        {[&] { filtered_->setIgnoredContactIds({3}); }, 0},
        {[&] { filtered_->setIgnoredContactIds({3, 1}); }, 0},
        {[&] { filtered_->setFilterString(QString()); }, 2},
    };
    // Carries the previous count from step to step. A signal is expected exactly when the count
    // differs: ignoring 1 on top of 3 keeps it at 0 and must be silent, while dropping the filter
    // with 1 and 3 ignored leaves Bruno and Dana, 2 rows.
    int before = 4;
    for (const auto& step : steps) {
        told.clear();
        step.change();
        EXPECT_EQ(filtered_->property("count").toInt(), step.count);
        EXPECT_EQ(filtered_->rowCount(), step.count);
        EXPECT_EQ(told.isEmpty(), step.count == before) << before << " to " << step.count;
        before = step.count;
    }
}

TEST_F(FilteredContactListModelTest, AnotherSourceThanTheContactListIsRefused)
{
    // This model lives on the stack. The proxy has to keep its old source; otherwise it would be
    // left pointing at an object that is gone when the test ends.
    ChatContactListModel members;
    testing::internal::CaptureStderr();
    filtered_->setSourceModel(&members);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[DCHECK "), std::string::npos) << err;
    EXPECT_EQ(filtered_->sourceModel(), source_);
    // Null is a permitted source, unlike the wrong model above: the proxy is simply empty.
    filtered_->setSourceModel(nullptr);
    EXPECT_EQ(filtered_->rowCount(), 0);
}

// Adds an own identity to the bed, contact 20, which the member list needs in order to flag the
// user's own row.
class ChatMemberListTest : public ContactListModelTest
{
protected:
    void SetUp() override
    {
        ContactListModelTest::SetUp();
        ASSERT_TRUE(bed_.knowSelf(20));
    }

    static ChatMember member(qint64 id, Chat::ContactRole role, const QString& text = {})
    {
        ChatMember m;
        m.contactId = id;
        m.role = role;
        m.text = text;
        return m;
    }
};

TEST_F(ChatMemberListTest, RowsFollowTheMemberListAndFlagTheOwnRow)
{
    bed_.contact(30, "Anna");
    bed_.contact(10, "Bert");
    ChatContactListModel* model = watched(new ChatContactListModel);
    // Ids and names both disagree with this order in places, so the check below shows that the
    // member list is kept as given and not sorted like the contact list.
    model->setChatMembers({member(30, Chat::User), member(10, Chat::Admin, "boss"), member(20, Chat::User)});
    EXPECT_EQ(idsOf(*model), (QList<qint64>{30, 10, 20}));
    EXPECT_EQ(model->data(model->index(1), Roles::NameRole).toString(), "Bert");
    EXPECT_EQ(model->data(model->index(1), Roles::ChatContactRole).toInt(), int(Chat::Admin));
    EXPECT_EQ(model->data(model->index(1), Roles::CommentRole).toString(), "boss");
    QList<int> flags;
    for (int row = 0; row < 3; ++row)
        flags << model->data(model->index(row), Roles::ContactFlagsRole).toInt();
    // Only the third row, contact 20, is the own one and carries flag 1.
    EXPECT_EQ(flags, (QList<int>{0, 0, 1}));
    EXPECT_FALSE(model->roleNames().contains(Roles::CredentialsRole));
    EXPECT_EQ(model->roleNames().value(Roles::ContactFlagsRole), "contactFlags");
}

TEST_F(ChatMemberListTest, ARoleChangeClearsTheCommentAndNamesItsRole)
{
    ChatContactListModel* model = watched(new ChatContactListModel);
    model->setChatMembers({member(5, Chat::User, "note"), member(6, Chat::User)});
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
    // Setting the role a member already has is no change: no signal, and the comment survives.
    model->setChatContactRole(5, Chat::User);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(model->chatMembers().first().text, "note");
    model->setChatContactRole(5, Chat::Admin);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.first().at(0).value<QModelIndex>().row(), 0);
    // The signal lists only the chat role, so a view refreshes just that. The comment is cleared
    // in the same step, which the member data read next shows.
    EXPECT_EQ(changed.first().at(2).value<QVector<int>>(), QVector<int>{Roles::ChatContactRole});
    EXPECT_EQ(model->chatMembers().first().text, QString());

    testing::internal::CaptureStderr();
    // Contact 99 is no member. Asking to change its role trips a check, and the message on stderr
    // is what the test looks for.
    model->setChatContactRole(99, Chat::Admin);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Must present in model"), std::string::npos) << err;
}

TEST_F(ChatMemberListTest, AddedMembersAppearWhereAnnouncedAndRemovalsTakeTheirRow)
{
    ChatContactListModel* model = watched(new ChatContactListModel);
    model->setChatMembers({member(50, Chat::User), member(40, Chat::User), member(60, Chat::User)});
    QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
    // An empty name would sort first in the base: the row is still the last.
    model->addChatMember(bed_.contact(1, QString()), Chat::PendingUser, "invited");
    ASSERT_EQ(inserted.count(), 1);
    EXPECT_EQ(inserted.first().at(1).toInt(), 3);
    EXPECT_EQ(model->data(model->index(3), Roles::ContactIdRole).value<Int64>(), 1);
    EXPECT_EQ(model->data(model->index(3), Roles::CommentRole).toString(), "invited");

    // A listed member is updated in place.
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
    model->addChatMember(bed_.contact(40, "Olga"), Chat::Admin, QString());
    EXPECT_EQ(inserted.count(), 1);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(model->data(model->index(1), Roles::ChatContactRole).toInt(), int(Chat::Admin));

    model->removeChatMember(bed_.contact(40, "Olga"));
    EXPECT_EQ(idsOf(*model), (QList<qint64>{50, 60, 1}));
    // The stored member list has to shrink together with the rows: four members minus one.
    EXPECT_EQ(model->chatMembers().size(), 3);
}

TEST_F(ChatMemberListTest, ASecondFillNeedsAClear)
{
    ChatContactListModel* model = watched(new ChatContactListModel);
    model->setChatMembers({member(1, Chat::User)});
    // The refused call writes to stderr. The text is captured to keep the test output quiet and is
    // not checked; what counts is that the first member is still the only row.
    testing::internal::CaptureStderr();
    model->setChatMembers({member(2, Chat::User), member(3, Chat::User)});
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(idsOf(*model), QList<qint64>{1});

    QSignalSpy reset(model, &QAbstractItemModel::modelReset);
    // Unlike removeAllRows on the contact list, clear() also takes back the initialized state, and
    // that is what lets the next fill through.
    model->clear();
    EXPECT_EQ(reset.count(), 1);
    EXPECT_FALSE(model->isInitialized());
    model->setChatMembers({member(2, Chat::User), member(3, Chat::User)});
    EXPECT_EQ(idsOf(*model), (QList<qint64>{2, 3}));
}

TEST_F(ChatMemberListTest, TheAdminProxyKeepsTheAdministrators)
{
    ChatContactListModel* model = watched(new ChatContactListModel);
    model->setChatMembers({member(1, Chat::User), member(2, Chat::Admin), member(3, Chat::PendingUser),
                           member(4, Chat::Admin)});
    ChatAdminListFilterProxyModel* admins = watched(new ChatAdminListFilterProxyModel);
    admins->setSourceModel(model);
    ASSERT_EQ(admins->rowCount(), 2);
    // The proxy rows are mapped back to the source: the administrators sit at source rows 1 and 3
    // and keep their relative order. The plain and the pending user are left out.
    EXPECT_EQ(admins->mapToSource(admins->index(0, 0)).row(), 1);
    EXPECT_EQ(admins->mapToSource(admins->index(1, 0)).row(), 3);
}

TEST_F(ContactListModelTest, TheLogCarriesNoDisplayName)
{
    const QString marker = QStringLiteral("Qx7marker");
    // Created before any contact or model, so that everything logged from here on is captured. The
    // marker is part of each name used below, which turns the check for names into a plain text
    // search.
    LogCapture everything;
    const QSharedPointer<Contact> first = bed_.contact(1, marker + "a");
    TestContactListModel* model = watched(new TestContactListModel);
    // From here the test walks through the paths likely to log: a change before loading, a second
    // full list, an addition, a move, and a move and a removal of the unlisted contact 77.
    emit bed_.repository->contactAdded(bed_.contact(9, marker + "early"));
    model->onFullContactListLoaded({{1, marker + "a"}, {2, marker + "b"}});
    model->onFullContactListLoaded({{3, marker + "c"}});
    emit bed_.repository->contactAdded(bed_.contact(4, marker + "d"));
    first->setDisplayName(marker + "z");
    emit bed_.repository->contactDataChanged(first);
    model->moveContact({77, marker + "missing"});
    model->removeContact(77);
    ChatContactListModel members;
    members.addChatMember(bed_.contact(5, marker + "e"), Chat::User, QString());
    // Without this, a capture that recorded nothing would pass the loop below without checking a
    // single line.
    ASSERT_FALSE(everything.lines().isEmpty());
    for (const QString& line : everything.lines())
        EXPECT_FALSE(line.contains(marker)) << line.toStdString();
}

}  // namespace
