// The contact search presenter over the real contact repository (fake core):
// one search per burst of typing for the text current then, answers matched
// to searches by order, the status texts and the one-row result list, and a
// log without the searched text.

#include "int64.h"
#include "presenters/contactsearchpresenter.h"
#include "support/desktop/contactmodeltestbed.h"
#include "support/logcapture.h"
#include "support/manualtimerclock.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>

namespace {

using SearchResult = CoreApi::SearchContactResult;

// Drives the presenter with a clock moved by hand and with answers emitted straight from the
// repository, so a test decides the order of typing, delays and answers.
class ContactSearchPresenterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(bed_.setUp());
        presenter_ = std::make_unique<ContactSearchPresenter>(clock_.factory(), nullptr);
    }
    void TearDown() override
    {
        // The presenter goes before the bed whose repository it uses.
        presenter_.reset();
        bed_.tearDown();
    }

    // A step has three parts in a fixed order: the clock fires due timers, the event loop runs
    // what they queued, and the drain lets the bed work off what was passed on.
    void advance(qint64 ms)
    {
        clock_.advance(ms);
        QCoreApplication::processEvents();
        bed_.test.drain();
    }
    // Gathers both forms of the request from the whole test. Those of the first form come before
    // those of the second, so the order is that of sending only while one form is in use.
    QStringList searched()
    {
        QStringList texts;
        for (const FakeCallLog::Call& call : bed_.contacts().calls("requestContactSearch"))
            texts << call.arguments.first().toString();
        for (const FakeCallLog::Call& call : bed_.contacts().calls("requestContactSearchV2"))
            texts << call.arguments.first().toString();
        return texts;
    }
    // An answer carries an id and a result but not the searched text, so the presenter can match
    // it to a search by order alone.
    void answer(qint64 id, SearchResult result) { emit bed_.repository->contactSearchResult(id, result); }
    QList<qint64> rows() const
    {
        QAbstractItemModel* model = presenter_->searchResultModel();
        QList<qint64> ids;
        // Reads the ids through the model's role 556, as a view would, so the tests check what the
        // model offers and not the presenter's inner state.
        for (int row = 0; row < model->rowCount(); ++row)
            ids << model->data(model->index(row, 0), 556).value<Int64>();
        return ids;
    }

    ContactModelTestBed bed_;
    ManualTimerClock clock_;
    std::unique_ptr<ContactSearchPresenter> presenter_;
};

TEST_F(ContactSearchPresenterTest, TypingWithinTheDelayGivesOneSearchForTheWholeText)
{
    presenter_->setCredentials("a");
    advance(400);
    presenter_->setCredentials("ab");
    advance(400);
    presenter_->setCredentials("abc");
    // The texts are set at 0, 400 and 800 ms. At 1249 nothing has been sent; the next millisecond
    // makes 1250 from the first text and 450 from the last, and one search goes out with "abc".
    advance(449);
    EXPECT_TRUE(searched().isEmpty());
    advance(1);
    ASSERT_TRUE(waitUntil([&] { return !searched().isEmpty(); }));
    EXPECT_EQ(searched(), QStringList{"abc"});
    EXPECT_EQ(presenter_->searchResult(), "Contact search is being in progress");
}

TEST_F(ContactSearchPresenterTest, TheStatusTextsOfTheResults)
{
    // The numbers are cast to the enum, so the table fixes which value has which text; 5 stands
    // for a result with nothing to show.
    const std::pair<int, const char*> texts[] = {
        {0, "Contact has already been added to contact list"},
        {1, "Contact has been found"},
        {2, "Contact hasn't been found"},
        {3, "Contact search is being in progress"},
        {4, "An error occured"},
        {5, ""},
    };
    for (const auto& [value, text] : texts)
        EXPECT_EQ(ContactSearchPresenter::statusText(SearchResult(value)), QString::fromUtf8(text)) << value;
}

TEST_F(ContactSearchPresenterTest, OnlyTheAnswerToTheNewestSearchIsShown)
{
    QSignalSpy status(presenter_.get(), &ContactSearchPresenter::searchResultChanged);
    presenter_->setCredentials("ann");
    advance(1250);
    presenter_->setCredentials("anna");
    advance(1250);
    ASSERT_TRUE(waitUntil([&] { return searched().size() == 2; }));
    // Two searches are out, and the first answer belongs to the older one, "ann". It is used up
    // without being shown, and the presenter goes on searching until the second comes.
    answer(41, SearchResult::Found);
    EXPECT_TRUE(rows().isEmpty());
    EXPECT_EQ(presenter_->searchResult(), "Contact search is being in progress");
    EXPECT_TRUE(presenter_->searching());
    answer(42, SearchResult::Found);
    EXPECT_EQ(rows(), QList<qint64>{42});
    EXPECT_EQ(presenter_->searchResult(), "Contact has been found");
    EXPECT_FALSE(presenter_->searching());
    // Two searches and two answers change the status just twice: to being in progress and to
    // found. The second search and the hidden answer leave the text as it was.
    EXPECT_EQ(status.count(), 2);

    // An answer nobody waits for changes nothing.
    answer(43, SearchResult::Exist);
    EXPECT_EQ(rows(), QList<qint64>{42});

    presenter_->setCredentials("x");
    advance(1250);
    ASSERT_TRUE(waitUntil([&] { return searched().size() == 3; }));
    // A new search without a hit also has to remove row 42, left from the search before.
    answer(0, SearchResult::NotFound);
    EXPECT_TRUE(rows().isEmpty());
    EXPECT_EQ(presenter_->searchResult(), "Contact hasn't been found");
}

// Typed over after its search went, a text waits for a search of its own: the
// answer to the older text that comes meanwhile is not the new text's.
TEST_F(ContactSearchPresenterTest, AnAnswerThatComesWhileANewerTextWaitsForItsSearchIsNotShown)
{
    presenter_->setCredentials("bo");
    advance(1250);
    ASSERT_TRUE(waitUntil([&] { return searched().size() == 1; }));
    presenter_->setCredentials("bob");
    // The clock has not moved since "bob" was set, so one search is out, the one for "bo", and
    // this answer is its own although the field already holds another text.
    answer(41, SearchResult::Found);
    EXPECT_TRUE(rows().isEmpty());
    EXPECT_EQ(presenter_->searchResult(), "Contact search is being in progress");
    EXPECT_TRUE(presenter_->searching());
    advance(1250);
    ASSERT_TRUE(waitUntil([&] { return searched().size() == 2; }));
    EXPECT_EQ(searched().last(), "bob");
    answer(42, SearchResult::Found);
    EXPECT_EQ(rows(), QList<qint64>{42});
    EXPECT_EQ(presenter_->searchResult(), "Contact has been found");
}

// An answer is shown only for the text it answers, whatever the typing delay
// is doing: typed over, cleared, and typed over with the delay already out and
// its search not yet run hide it; typed back, it is shown at once.
TEST_F(ContactSearchPresenterTest, AnAnswerIsShownOnlyWhileItsTextIsTheCurrentOne)
{
    struct Case
    {
        const char* name;
        std::function<void()> change;
        QList<qint64> rows;
        // Null means that the status is not checked for this case.
        const char* status;
    };
    const Case cases[] = {
        {"typed over", [&] { presenter_->setCredentials("bob"); }, {}, "Contact search is being in progress"},
        // The status is not shown for an empty field.
        {"cleared", [&] { presenter_->setCredentials(QString()); }, {}, nullptr},
        {"delay out, search queued",
         [&] {
             presenter_->setCredentials("bob");
             // Moves the clock alone, without the event loop that advance() would run: the delay
             // is over, but the search it queued has not started when the answer arrives.
             clock_.advance(1250);
         },
         {},
         "Contact search is being in progress"},
        {"typed back",
         [&] {
             presenter_->setCredentials("bob");
             // Back at "bo" before the answer comes, so the text searched for is the current one
             // again and row 41 is shown.
             presenter_->setCredentials("bo");
         },
         {41},
         "Contact has been found"},
    };
    for (const Case& c : cases) {
        // Every case starts with a new presenter, so no waiting search or row carries over. The
        // lambdas reach it through the fixture and act on the new one.
        presenter_ = std::make_unique<ContactSearchPresenter>(clock_.factory(), nullptr);
        // The bed's call log lives on across the cases, so each case counts its search from here.
        const int before = searched().size();
        presenter_->setCredentials("bo");
        advance(1250);
        ASSERT_TRUE(waitUntil([&] { return searched().size() == before + 1; })) << c.name;
        c.change();
        answer(41, SearchResult::Found);
        EXPECT_EQ(rows(), c.rows) << c.name;
        if (c.status) {
            EXPECT_EQ(presenter_->searchResult(), QString::fromUtf8(c.status)) << c.name;
        }
    }
}

TEST_F(ContactSearchPresenterTest, ARepeatAnsweredPendingConsumesItsSearch)
{
    presenter_->setCredentials("bob");
    advance(1250);
    // Setting the same text again still leads to a second search, so two answers are due.
    presenter_->setCredentials("bob");
    advance(1250);
    ASSERT_TRUE(waitUntil([&] { return searched().size() == 2; }));
    // The core answers the repeat at once, then the first search.
    answer(0, SearchResult::Pending);
    EXPECT_EQ(presenter_->searchResult(), "Contact search is being in progress");
    answer(7, SearchResult::Found);
    EXPECT_EQ(presenter_->searchResult(), "Contact has been found");
    EXPECT_EQ(rows(), QList<qint64>{7});
}

TEST_F(ContactSearchPresenterTest, APendingLastAnswerKeepsTheListEmptyAndClearingStopsTheTimer)
{
    presenter_->setCredentials("eve");
    advance(1250);
    ASSERT_TRUE(waitUntil([&] { return searched().size() == 1; }));
    answer(0, SearchResult::Pending);
    EXPECT_TRUE(rows().isEmpty());
    EXPECT_EQ(presenter_->searchResult(), "Contact search is being in progress");

    // Typing starts a delay and clearing the field has to cancel it. A forced search with an empty
    // field sends nothing either, so after 3000 ms the count is still the 1 from "eve".
    presenter_->setCredentials("ev");
    presenter_->setCredentials(QString());
    presenter_->forceSearch();
    advance(3000);
    EXPECT_EQ(searched().size(), 1);
    EXPECT_TRUE(rows().isEmpty());
    EXPECT_EQ(presenter_->credentials(), QString());
}

TEST_F(ContactSearchPresenterTest, TheLogHoldsNoSearchedText)
{
    // Starts before the first text is set, so the lines of typing, searching and answering are all
    // captured.
    LogCapture everything;
    presenter_->setCredentials("Qx7secret@example");
    advance(1250);
    ASSERT_TRUE(waitUntil([&] { return searched().size() == 1; }));
    answer(5, SearchResult::Found);
    // Keeps the marker Qx7, so one check covers both texts, and the run takes in an answer with a
    // hit as well as one with an error.
    presenter_->setCredentials("Qx7secret@example2");
    advance(1250);
    ASSERT_TRUE(waitUntil([&] { return searched().size() == 2; }));
    answer(0, SearchResult::UnknownError);
    EXPECT_EQ(presenter_->searchResult(), "An error occured");
    for (const QString& line : everything.lines())
        EXPECT_FALSE(line.contains("Qx7")) << line.toStdString();
}

}  // namespace
