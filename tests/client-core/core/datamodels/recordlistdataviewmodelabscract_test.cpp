#include "core/datamodels/recordlistdataviewmodelabscract.h"
#include "recordinglistener.h"

#include <gtest/gtest.h>

#include <QSet>

#include <atomic>
#include <memory>
#include <thread>

namespace {

class TestList : public RecordListDataViewModelAbscract
{
public:
    TestList()
        : RecordListDataViewModelAbscract(0)
    {
    }
    using RecordListDataViewModelAbscract::addRecords;
    using RecordListDataViewModelAbscract::compareSectionIds;
};

class RecordListTest : public ::testing::Test
{
protected:
    void SetUp() override { list_.setListener(listener_); }

    QStringList sectionIds() const
    {
        QStringList ids;
        for (qint64 i = 0; i < list_.sectionsCount(); ++i)
            ids.append(*list_.sectionIdAt(i));
        return ids;
    }

    TestList list_;
    std::shared_ptr<RecordingListener> listener_ = std::make_shared<RecordingListener>();
};

CoreApi::ListRecordIndexPath path(qint64 section, qint64 inSection, qint64 list, qint64 id)
{
    return {section, inSection, list, id};
}

}  // namespace

TEST_F(RecordListTest, EmptyListAnswersNothing)
{
    EXPECT_EQ(list_.recordsCount(), 0);
    EXPECT_EQ(list_.sectionsCount(), 0);
    EXPECT_FALSE(list_.recordIdAt(0));
    EXPECT_FALSE(list_.sectionIdAt(qint64(0)));
    EXPECT_FALSE(list_.sectionIdAt(qint32(0)));
    EXPECT_FALSE(list_.indexPathOfRecord(1));
    EXPECT_TRUE(list_.recordIds().isEmpty());
    EXPECT_EQ(list_.listType(), 0);
}

TEST_F(RecordListTest, SectionsSortIgnoringCaseAndKeepTheFirstId)
{
    list_.onRecordAdded(1, QStringLiteral("B"));
    list_.onRecordAdded(2, QStringLiteral("a"));
    list_.onRecordAdded(3, QStringLiteral("A"));
    EXPECT_EQ(sectionIds(), (QStringList{"a", "B"}));
    EXPECT_EQ(list_.recordIds(), (QList<qint64>{2, 3, 1}));
    EXPECT_EQ(listener_->take(), (QStringList{"inserted 0/0/0 #1", "inserted 0/0/0 #2", "inserted 0/1/1 #3"}));
    EXPECT_EQ(*list_.indexPathOfRecord(1), path(1, 0, 2, 1));
    EXPECT_EQ(*list_.indexPathOfRecord(3), path(0, 1, 1, 3));
}

TEST_F(RecordListTest, CompareSectionIdsCodes)
{
    EXPECT_EQ(list_.compareSectionIds(QStringLiteral("a"), QStringLiteral("A")), 0);
    EXPECT_EQ(list_.compareSectionIds(QStringLiteral("a"), QStringLiteral("B")), 1);
    EXPECT_EQ(list_.compareSectionIds(QStringLiteral("b"), QStringLiteral("A")), 2);
    EXPECT_EQ(list_.compareSectionIds(QString(), QStringLiteral("a")), 1);
}

TEST_F(RecordListTest, RecordIdAtAcrossSectionsAndPastTheEnd)
{
    list_.addRecords(QStringLiteral("x"), {10, 11});
    list_.addRecords(QStringLiteral("y"), {20, 21, 22});
    const struct { qint64 index; qint64 id; } rows[] = {{0, 10}, {1, 11}, {2, 20}, {3, 21}, {4, 22}};
    for (const auto& row : rows) {
        ASSERT_TRUE(list_.recordIdAt(row.index)) << row.index;
        EXPECT_EQ(*list_.recordIdAt(row.index), row.id) << row.index;
        EXPECT_EQ(list_.indexPathOfRecord(row.id)->listIndex, row.index);
    }
    EXPECT_FALSE(list_.recordIdAt(5));
    EXPECT_FALSE(list_.recordIdAt(-1));
    EXPECT_EQ(*list_.sectionIdAt(qint32(1)), QStringLiteral("y"));
    EXPECT_EQ(*list_.sectionIdAt(qint64(1)), QStringLiteral("y"));
    EXPECT_FALSE(list_.sectionIdAt(qint32(2)));
    EXPECT_FALSE(list_.sectionIdAt(qint64(-1)));
    EXPECT_TRUE(listener_->take().isEmpty());  // bulk insertion notifies nothing
}

TEST_F(RecordListTest, AddingAnExistingIdOnlyReportsAChange)
{
    list_.addRecords(QStringLiteral("x"), {10, 11});
    list_.onRecordAdded(11, QStringLiteral("z"));
    EXPECT_EQ(listener_->take(), QStringList{"changed 0/1/1 #11"});
    EXPECT_EQ(list_.recordsCount(), 2);
    EXPECT_EQ(list_.sectionsCount(), 1);

    // Bulk insertion skips present ids and repeats within the page.
    list_.addRecords(QStringLiteral("y"), {11, 12, 12});
    EXPECT_EQ(list_.recordIds(), (QList<qint64>{10, 11, 12}));
    list_.addRecords(QStringLiteral("w"), {10});
    EXPECT_EQ(list_.sectionsCount(), 2);  // no empty section left behind
}

TEST_F(RecordListTest, RemovingTheLastRecordOfASectionRemovesTheSection)
{
    list_.addRecords(QStringLiteral("x"), {10});
    list_.addRecords(QStringLiteral("y"), {20, 21});
    list_.onRecordRemoved(10);
    EXPECT_EQ(listener_->take(), QStringList{"deleted 0/0/0 #10"});
    EXPECT_EQ(sectionIds(), QStringList{"y"});
    EXPECT_EQ(*list_.indexPathOfRecord(21), path(0, 1, 1, 21));

    list_.removeRecord(21);
    EXPECT_EQ(listener_->take(), QStringList{"deleted 0/1/1 #21"});

    list_.onRecordRemoved(99);
    list_.onRecordChanged(99);
    EXPECT_TRUE(listener_->take().isEmpty());
    EXPECT_EQ(list_.recordIds(), QList<qint64>{20});
}

TEST_F(RecordListTest, WithoutAListenerChangesAreSilentAndALaterListenerHearsNothingOld)
{
    list_.setListener(nullptr);
    list_.onRecordAdded(1, QStringLiteral("a"));
    list_.onRecordAdded(2, QStringLiteral("a"));
    EXPECT_TRUE(listener_->take().isEmpty());
    list_.setListener(listener_);
    EXPECT_TRUE(listener_->take().isEmpty());
    list_.onRecordChanged(2);
    EXPECT_EQ(listener_->take(), QStringList{"changed 0/1/1 #2"});
}

TEST_F(RecordListTest, CloseEmptiesTheListAndDropsTheListener)
{
    list_.addRecords(QStringLiteral("a"), {1, 2});
    list_.close();
    EXPECT_EQ(list_.recordsCount(), 0);
    EXPECT_EQ(list_.sectionsCount(), 0);
    EXPECT_FALSE(list_.indexPathOfRecord(1));
    list_.onRecordAdded(3, QStringLiteral("a"));
    EXPECT_TRUE(listener_->take().isEmpty());
    EXPECT_EQ(listener_.use_count(), 1);
}

TEST_F(RecordListTest, ListenerMayReadTheListFromItsNotification)
{
    QStringList seen;
    listener_->onNotification = [&] {
        seen.append(QStringLiteral("%1 records, ids %2")
                        .arg(list_.recordsCount())
                        .arg(list_.recordIds().size()));
        if (auto p = list_.indexPathOfRecord(2))
            seen.append(RecordingListener::describe(*p));
    };
    list_.onRecordAdded(1, QStringLiteral("a"));
    list_.onRecordAdded(2, QStringLiteral("a"));
    list_.onRecordAdded(2, QStringLiteral("a"));
    list_.onRecordRemoved(1);
    EXPECT_EQ(seen, (QStringList{"1 records, ids 1", "2 records, ids 2", "0/1/1 #2", "2 records, ids 2",
                                 "0/1/1 #2", "1 records, ids 1", "0/0/0 #2"}));
}

TEST_F(RecordListTest, ReadersOnAnotherThreadSeeWholeStates)
{
    // The list changes on one thread while another reads it, as the GUI
    // thread reads a list the core changes.
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        while (!stop.load()) {
            const QList<qint64> ids = list_.recordIds();
            if (QSet<qint64>(ids.begin(), ids.end()).size() != ids.size())
                ++torn;
            for (int i = 0; i < ids.size(); i += 5)
                list_.indexPathOfRecord(ids.at(i));
            list_.sectionIdAt(qint64(0));
        }
    });
    for (int round = 0; round < 200; ++round) {
        for (qint64 id = 0; id < 20; ++id)
            list_.onRecordAdded(round * 100 + id, QString(QChar(static_cast<char16_t>(u'a' + id % 5))));
        for (qint64 id = 0; id < 20; id += 2)
            list_.onRecordRemoved(round * 100 + id);
    }
    stop = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(list_.recordsCount(), 200 * 10);
}
