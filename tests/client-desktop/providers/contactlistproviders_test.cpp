// The contact list providers over the real contact repository (fake core):
// one full load, names normalised and missing names empty, the debounced
// filter query for the text current when the timer runs out, and answers for
// an older text dropped.

#include "providers/contactlistmetainfoprovider.h"
#include "providers/filteredcontactlistprovider.h"
#include "support/desktop/contactmodeltestbed.h"
#include "support/manualtimerclock.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

class ContactListProvidersTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(bed_.setUp()); }
    void TearDown() override { bed_.tearDown(); }

    // Moves the manual clock, then delivers the events this caused, then drains the test bed.
    // Answers may still be on their way afterwards, which is why the tests also use waitUntil.
    void advance(qint64 ms)
    {
        clock_.advance(ms);
        QCoreApplication::processEvents();
        bed_.test.drain();
    }

    ContactModelTestBed bed_;
    ManualTimerClock clock_;
};

TEST_F(ContactListProvidersTest, TheFullListIsFetchedOnceWithNormalisedNames)
{
    bed_.contacts().onGetContactsList = [] { return QList<qint64>{5, 6}; };
    bed_.contacts().onGetContactDisplayName = [](qlonglong id) {
        CoreApi::StringResult result;
        // Contact 6 gets an error code and still the same text, to show that the code decides and
        // not the value.
        if (id == 6)
            result.code = CoreApi::APIResult::InvalidId;
        result.value = QStringLiteral("  Ann \t Lee ");
        return result;
    };
    ContactListMetaInfoProvider provider;
    EXPECT_EQ(provider.objectName(), "ContactMetaInfoProvider");
    QSignalSpy loaded(&provider, &ContactListMetaInfoProvider::loaded);
    provider.load();
    // The second call comes while the first load is running and must join it, as the single
    // getContactsList call below confirms.
    provider.load();
    EXPECT_TRUE(provider.isLoading());
    ASSERT_TRUE(waitUntil([&] {
        bed_.test.drain();
        return loaded.count() == 1;
    }));
    EXPECT_EQ(bed_.contacts().callCount("getContactsList"), 1);
    EXPECT_TRUE(provider.isLoaded());
    const auto items = loaded.first().first().value<QList<ContactMetaInformation>>();
    ASSERT_EQ(items.size(), 2);
    // Outer blanks are dropped and the inner run with the tab becomes one space.
    EXPECT_EQ(items.at(0), (ContactMetaInformation{5, "Ann Lee"}));
    // A missing name is empty, whatever text came with it.
    EXPECT_EQ(items.at(1), (ContactMetaInformation{6, QString()}));

    // Loaded: nothing more is fetched, a late list is ignored.
    provider.load();
    provider.onMetaInfoLoaded({});
    bed_.test.drain();
    EXPECT_EQ(bed_.contacts().callCount("getContactsList"), 1);
    EXPECT_EQ(loaded.count(), 1);
}

TEST_F(ContactListProvidersTest, OneQueryPerBurstForTheTextCurrentThen)
{
    bed_.contacts().onGetContactsListFiltered = [](QString filter) {
        return filter == "ab" ? QList<qint64>{3, 1} : QList<qint64>{};
    };
    FilteredContactListProvider provider(clock_.factory(), nullptr);
    QSignalSpy loaded(&provider, &FilteredContactListProvider::loaded);
    provider.setFilterString("a");
    advance(300);
    provider.setFilterString("ab");
    // The change to "ab" at 300 ms restarts the 950 ms delay. At 1249 ms nothing has been asked,
    // and the next millisecond completes the delay. Without the restart, "a" would have been
    // queried at 950 ms.
    advance(949);
    EXPECT_EQ(bed_.contacts().callCount("getContactsListFiltered"), 0);
    advance(1);
    ASSERT_TRUE(waitUntil([&] { return loaded.count() == 1; }));
    // The ids keep the order of the answer; they are not sorted.
    EXPECT_EQ(loaded.first().first().value<QList<qint64>>(), (QList<qint64>{3, 1}));
    const QList<FakeCallLog::Call> asked = bed_.contacts().calls("getContactsListFiltered");
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked.first().arguments.first().toString(), "ab");
}

TEST_F(ContactListProvidersTest, AnEmptyOrUnchangedTextAsksNothingAndStaleAnswersAreDropped)
{
    FilteredContactListProvider provider(clock_.factory(), nullptr);
    QSignalSpy loaded(&provider, &FilteredContactListProvider::loaded);
    provider.setFilterString("a");
    // Clearing the text also cancels the delay started for "a"; 2000 ms would have been more than
    // enough for it to run out.
    provider.setFilterString(QString());
    EXPECT_FALSE(provider.hasFilter());
    advance(2000);
    EXPECT_EQ(bed_.contacts().callCount("getContactsListFiltered"), 0);

    provider.setFilterString("ab");
    advance(1000);
    // The same text again is no change, so it must not lead to another result.
    provider.setFilterString("ab");
    advance(250);
    EXPECT_TRUE(waitUntil([&] { return loaded.count() == 1; }));

    provider.setFilterString("abc");
    // Results are handed in directly here, so no timer takes part. The answer names the text it
    // was made for, and "ab" no longer matches the current "abc".
    provider.onFilterResult("ab", {7});
    EXPECT_EQ(loaded.count(), 1);
    provider.onFilterResult("abc", {7});
    EXPECT_EQ(loaded.count(), 2);
}

}  // namespace
