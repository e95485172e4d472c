#include "core/datamodels/callsrecordviewmodel.h"
#include "recordinglistener.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

std::shared_ptr<CallsRecordViewModel> callsModel(CoreApi::CallSelectType type, const QList<qint64>& ids,
                                                 const std::shared_ptr<RecordingListener>& listener)
{
    auto model = std::make_shared<CallsRecordViewModel>(type, ids);
    model->setListener(listener);
    return model;
}

const auto kMissed = static_cast<CoreApi::CallResult>(5);
const auto kEnded = static_cast<CoreApi::CallResult>(0);

}  // namespace

TEST(CallsRecordViewModelTest, FirstPageKeepsItsOrderInOneUnnamedSection)
{
    auto listener = std::make_shared<RecordingListener>();
    auto model = callsModel(CoreApi::AllCalls, {30, 20, 10}, listener);
    EXPECT_EQ(model->listType(), 1);
    EXPECT_EQ(model->selectType(), CoreApi::AllCalls);
    EXPECT_EQ(model->recordIds(), (QList<qint64>{30, 20, 10}));
    EXPECT_EQ(model->sectionsCount(), 1);
    EXPECT_EQ(*model->sectionIdAt(qint64(0)), QString());
    EXPECT_EQ(*model->lastRecordId(), 10);
    EXPECT_TRUE(listener->take().isEmpty());
}

struct SelectCase
{
    CoreApi::CallSelectType type;
    bool isIncoming;
    CoreApi::CallResult result;
    bool added;
};

class CallsSelectTypeTest : public ::testing::TestWithParam<SelectCase>
{
};

TEST_P(CallsSelectTypeTest, NewCallJoinsOnlyTheListsItBelongsTo)
{
    const SelectCase& row = GetParam();
    auto listener = std::make_shared<RecordingListener>();
    auto model = callsModel(row.type, {1}, listener);
    model->onCallAdded(7, row.isIncoming, row.result);
    if (row.added) {
        EXPECT_EQ(listener->take(), QStringList{"inserted 0/0/0 #7"});
        EXPECT_EQ(model->recordIds(), (QList<qint64>{7, 1}));
    } else {
        EXPECT_TRUE(listener->take().isEmpty());
        EXPECT_EQ(model->recordIds(), QList<qint64>{1});
    }
}

INSTANTIATE_TEST_SUITE_P(
    Filters, CallsSelectTypeTest,
    ::testing::Values(SelectCase{CoreApi::AllCalls, false, kEnded, true},
                      SelectCase{CoreApi::AllCalls, true, kMissed, true},
                      SelectCase{CoreApi::IncomingCalls, true, kEnded, true},
                      SelectCase{CoreApi::IncomingCalls, false, kEnded, false},
                      SelectCase{CoreApi::OutgoingCalls, false, kEnded, true},
                      SelectCase{CoreApi::OutgoingCalls, true, kEnded, false},
                      SelectCase{CoreApi::MissedCalls, true, kMissed, true},
                      SelectCase{CoreApi::MissedCalls, true, kEnded, false},
                      SelectCase{static_cast<CoreApi::CallSelectType>(4), true, kMissed, false}));

TEST(CallsRecordViewModelTest, TwoNewCallsBothLandAtTheFront)
{
    auto listener = std::make_shared<RecordingListener>();
    auto model = callsModel(CoreApi::AllCalls, {5}, listener);
    model->onCallAdded(8, true, kEnded);
    model->onCallAdded(9, false, kEnded);
    EXPECT_EQ(listener->take(), (QStringList{"inserted 0/0/0 #8", "inserted 0/0/0 #9"}));
    EXPECT_EQ(model->indexPathOfRecord(9)->listIndex, 0);
    EXPECT_EQ(model->indexPathOfRecord(8)->listIndex, 1);
    EXPECT_EQ(*model->lastRecordId(), 5);
}

TEST(CallsRecordViewModelTest, PagesOfOlderCallsGoToTheEnd)
{
    auto listener = std::make_shared<RecordingListener>();
    auto model = callsModel(CoreApi::AllCalls, {30, 20}, listener);
    model->appendRecords({});
    EXPECT_TRUE(listener->take().isEmpty());

    model->appendRecords({15, 12});
    EXPECT_EQ(listener->take(), QStringList{"range 0/2/2 #15, 0/3/3 #12"});
    EXPECT_EQ(model->recordIds(), (QList<qint64>{30, 20, 15, 12}));
    EXPECT_EQ(*model->lastRecordId(), 12);
}

TEST(CallsRecordViewModelTest, PageWithAnIdAlreadyPresentDoesNotDuplicateItAndAsksForAReload)
{
    struct Case
    {
        const char* name;
        QList<qint64> page;
        QList<qint64> ids;
    };
    const Case cases[] = {
        {"present and repeated ids", {20, 10, 10, 5}, {30, 20, 10, 5}},
        {"only a present id", {30}, {30, 20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto listener = std::make_shared<RecordingListener>();
        auto model = callsModel(CoreApi::AllCalls, {30, 20}, listener);
        testing::internal::CaptureStderr();
        model->appendRecords(c.page);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("[DCHECK "), std::string::npos) << err;
        EXPECT_EQ(listener->take(), QStringList{"reload"});
        EXPECT_EQ(model->recordIds(), c.ids);
        EXPECT_EQ(model->recordsCount(), c.ids.size());
        EXPECT_EQ(model->indexPathOfRecord(20)->listIndex, 1);
    }
}

TEST(CallsRecordViewModelTest, LastRecordIdOfAnEmptyHistoryIsEmpty)
{
    auto listener = std::make_shared<RecordingListener>();
    auto model = callsModel(CoreApi::MissedCalls, {}, listener);
    EXPECT_FALSE(model->lastRecordId());
    model->appendRecords({4});
    EXPECT_EQ(*model->lastRecordId(), 4);
    model->onRecordRemoved(4);
    EXPECT_FALSE(model->lastRecordId());
    EXPECT_EQ(listener->take(), (QStringList{"range 0/0/0 #4", "deleted 0/0/0 #4"}));
}

TEST(CallsRecordViewModelTest, AllRecordsGoneDropsThemAndAsksForAReload)
{
    auto listener = std::make_shared<RecordingListener>();
    auto model = callsModel(CoreApi::AllCalls, {3, 2, 1}, listener);
    CoreApi::RecordListDataListener& asListener = *model;
    asListener.reloadList();
    EXPECT_EQ(listener->take(), QStringList{"reload"});
    EXPECT_EQ(model->recordsCount(), 0);
    EXPECT_FALSE(model->lastRecordId());
}
