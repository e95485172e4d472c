/*
 * Drives calls through CallModel with fake call APIs and checks what each ending leaves behind: a
 * history record, notices to listeners, the missed-call count and a marker for dead calls. A test
 * rings or starts a call, may establish it, and ends it with a return code through die. The
 * fixture collects the model's three signals in lists, which are then compared with the database
 * and the settings. Time comes from one manual clock, so durations and ages are exact.
 */
#include "core/models/call_model.h"

#include "core/controllers/statedispatcher.h"
#include "support/callhistorydatabase.h"
#include "support/fakecallapis.h"
#include "support/logcapture.h"
#include "support/manualcallclock.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

using CoreApi::CalledPartyReturnCode;
using CoreApi::CallState;

constexpr ChatId kOutcomeChat = 42;
constexpr qint64 kStartMs = 1700000000000;
const QString kSection = QStringLiteral("CallModel");
const QString kMissedKey = QStringLiteral("TotalMissedCallsCountKey");

// One history notice as received. The result is kept as a plain number so that it can be compared
// directly with the table of outcomes and with the stored record.
struct HistoryItem {
    qlonglong id;
    bool incoming;
    qint32 result;
};

class CallModelOutcomesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The clock is set before the model exists and before any call begins, so every time in a
        // test counts from kStartMs.
        clock_.advanceTo(kStartMs);
        ASSERT_TRUE(db_.ok());
        ASSERT_TRUE(db_.addChat(kOutcomeChat));
        for (CoreComponent* c : std::initializer_list<CoreComponent*>{dispatcher_.get(), api_.get(), groupApi_.get()})
            ASSERT_TRUE(c->initialize());
        model_ = std::make_shared<CallModel>(nullptr, dispatcher_, api_, groupApi_, db_.calls, db_.settings, nullptr,
                                             nullptr, clock_.source());
        ASSERT_TRUE(model_->initialize());
        // The signals are recorded in arrival order. The lists are not emptied by the model, so a
        // test that runs several calls either clears them or expects the whole sequence.
        QObject::connect(model_.get(), &CallModelInterface::callbackNewCallHistoryItem,
                         [this](qlonglong id, bool incoming, CoreApi::CallResult result) {
                             items_.push_back({id, incoming, qint32(result)});
                         });
        QObject::connect(model_.get(), &CallModelInterface::callbackNewOutgoingCallHistoryItem,
                         [this](const CacheCallInfo& info) { outgoing_ << info; });
        QObject::connect(model_.get(), &CallModelInterface::callbackTotalMissedCallsCountChanged,
                         [this](int count) { counts_ << count; });
    }
    void TearDown() override { model_->deInitialize(); }

    // An incoming call has two halves: the API gets a context for it, and the model is told of the
    // call with the same id and peer. Both are needed before the returned context is made to die.
    std::shared_ptr<FakeCallContext> ring(CallId id)
    {
        const auto call = api_->ring(peer_, id);
        model_->cacheIncomingCall(kOutcomeChat, id, peer_);
        return call;
    }
    // The model creates the outgoing call itself, so its context is fetched as the newest one in
    // the fake API. An id of 0 means the call never gets a server id.
    std::shared_ptr<FakeCallContext> startOutgoing(CallId id)
    {
        model_->startNewVoiceCall(kOutcomeChat, peer_);
        const auto call = api_->contexts.last();
        if (id != 0)
            call->setServerCallId(id);
        return call;
    }
    static void establish(const std::shared_ptr<FakeCallContext>& call)
    {
        call->moveTo(CallState::Establishing);
        call->moveTo(CallState::Established);
    }
    // Reads the stored setting instead of asking the model, so it shows what was really saved. The
    // value is null when there is no entry.
    QVariant missedCount() { return db_.settings->getValue(kSection, kMissedKey); }

    // The clock is declared first because the fake APIs below call clock_.source() in their
    // initializers, and members are built in declaration order.
    ManualCallClock clock_;
    CallHistoryDatabase db_{[this] { return clock_.now(); }};
    const CallEndPoint peer_{QByteArray(32, '\x21')};
    std::shared_ptr<CoreApi::StateDispatcher> dispatcher_ = std::make_shared<CoreApi::StateDispatcher>(nullptr);
    std::shared_ptr<FakeCallApi> api_ = std::make_shared<FakeCallApi>(clock_.source());
    std::shared_ptr<FakeGroupCallApi> groupApi_ = std::make_shared<FakeGroupCallApi>(clock_.source());
    std::shared_ptr<CallModel> model_;
    std::vector<HistoryItem> items_;
    QList<CacheCallInfo> outgoing_;
    QList<int> counts_;
};

TEST_F(CallModelOutcomesTest, EachWayACallEndsGivesItsOutcome)
{
    // An established call normally ends as 0 incoming or 1 outgoing, even when the code is
    // Rejected, but NetworkError still makes it 6. Busy gives 5 on an incoming call and 2 on an
    // outgoing one. Only unanswered incoming calls ending with NoAnswer or NoError raise the
    // missed count; the busy one has the same result 5 and does not.
    const struct {
        const char* name;
        bool incoming;
        bool established;
        CalledPartyReturnCode code;
        qint32 result;
        bool counted;
    } rows[] = {
        {"incoming unanswered", true, false, CalledPartyReturnCode::NoAnswer, 5, true},
        {"incoming ended by the caller", true, false, CalledPartyReturnCode::NoError, 5, true},
        {"incoming while busy", true, false, CalledPartyReturnCode::Busy, 5, false},
        {"incoming rejected", true, false, CalledPartyReturnCode::Rejected, 4, false},
        {"incoming failed", true, false, CalledPartyReturnCode::NetworkError, 6, false},
        {"incoming talked", true, true, CalledPartyReturnCode::NoError, 0, false},
        {"incoming talked, the peer rejected", true, true, CalledPartyReturnCode::Rejected, 0, false},
        {"incoming talked, network lost", true, true, CalledPartyReturnCode::NetworkError, 6, false},
        {"outgoing unanswered", false, false, CalledPartyReturnCode::NoAnswer, 3, false},
        {"outgoing given up", false, false, CalledPartyReturnCode::NoError, 3, false},
        {"outgoing busy", false, false, CalledPartyReturnCode::Busy, 2, false},
        {"outgoing rejected", false, false, CalledPartyReturnCode::Rejected, 4, false},
        {"outgoing talked", false, true, CalledPartyReturnCode::NoError, 1, false},
    };
    CallId serverId = 0xA000;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // All rows share one model and one database, so the lists are emptied for each row. The
        // missed count carries on from row to row and is therefore compared with its value before
        // the call.
        items_.clear();
        outgoing_.clear();
        counts_.clear();
        const QVariant countBefore = missedCount();
        // Each row gets its own server id, starting at 0xA001, so the records of different rows
        // cannot be confused.
        ++serverId;
        const auto call = row.incoming ? ring(serverId) : startOutgoing(serverId);
        if (row.established)
            establish(call);
        // The time passes after the call is established and before it ends. An established call
        // must last exactly 1500 ms; one that was never established has duration 0 although the
        // same time went by.
        clock_.advance(1500);
        call->die(row.code);

        ASSERT_EQ(items_.size(), 1u);
        EXPECT_EQ(items_[0].incoming, row.incoming);
        EXPECT_EQ(items_[0].result, row.result);
        const auto record = db_.calls->getCallRecordById(items_[0].id);
        ASSERT_TRUE(record);
        // A server id is stored as lower-case hex without a prefix, so 0xA001 becomes "a001".
        EXPECT_EQ(record->callId, QString::number(serverId, 16));
        EXPECT_EQ(record->chatId, kOutcomeChat);
        EXPECT_EQ(record->isIncoming, row.incoming);
        EXPECT_EQ(record->callResult, row.result);
        EXPECT_EQ(record->duration, row.established ? 1500 : 0);
        // The record is dated by the start of the call, 1500 ms before the present clock time, not
        // by its end.
        EXPECT_EQ(record->dateTime.toMSecsSinceEpoch(), clock_.now() - 1500);
        EXPECT_EQ(counts_.size(), row.counted ? 1 : 0);
        // A missing entry reads as 0 here, so the check also holds before the first missed call.
        EXPECT_EQ(missedCount().toLongLong(), countBefore.toLongLong() + (row.counted ? 1 : 0));
        if (row.counted) {
            EXPECT_EQ(counts_.first(), missedCount().toInt());
        }
        // The outgoing notice carries the record as written.
        ASSERT_EQ(outgoing_.size(), row.incoming ? 0 : 1);
        if (!row.incoming) {
            EXPECT_EQ(outgoing_.first().id, items_[0].id);
            EXPECT_EQ(outgoing_.first().callResult, row.result);
        }
    }
}

TEST_F(CallModelOutcomesTest, ABusyCallWithoutServerIdGetsARandomId)
{
    // Two calls are needed to show that the ids differ, not just that they have the right form.
    startOutgoing(0)->die(CalledPartyReturnCode::Busy);
    startOutgoing(0)->die(CalledPartyReturnCode::Busy);

    ASSERT_EQ(items_.size(), 2u);
    // The generated id is always sixteen upper-case digits, unlike ids taken from the server,
    // which are stored in lower case.
    const QRegularExpression sixteenUpperHex(QStringLiteral("^[0-9A-F]{16}$"));
    QStringList ids;
    for (const HistoryItem& item : items_) {
        const auto record = db_.calls->getCallRecordById(item.id);
        ASSERT_TRUE(record);
        EXPECT_TRUE(sixteenUpperHex.match(record->callId).hasMatch()) << record->callId.toStdString();
        EXPECT_EQ(record->callResult, 2);
        ids << record->callId;
    }
    EXPECT_NE(ids[0], ids[1]);
}

TEST_F(CallModelOutcomesTest, UnauthorizedAndIdlessCallsLeaveNoRecord)
{
    // Unauthorized suppresses everything in both directions: no record, no outgoing notice and no
    // change of the missed count, even though both calls have a server id.
    ring(0xB001)->die(CalledPartyReturnCode::Unauthorized);
    startOutgoing(0xB002)->die(CalledPartyReturnCode::Unauthorized);
    EXPECT_TRUE(items_.empty());
    EXPECT_TRUE(outgoing_.isEmpty());
    EXPECT_TRUE(counts_.isEmpty());

    // Without a server id the storage refuses the record; the outgoing
    // notice goes out all the same.
    startOutgoing(0)->die(CalledPartyReturnCode::NoAnswer);
    EXPECT_TRUE(items_.empty());
    ASSERT_EQ(outgoing_.size(), 1);
    EXPECT_TRUE(outgoing_.first().callId.isEmpty());
    // The storage itself is asked as well, so a record written without a notice would be noticed.
    EXPECT_TRUE(db_.calls->getCallIdsPage(0, 10).isEmpty());
}

TEST_F(CallModelOutcomesTest, TheMissedCountStartsOverAfterAnErase)
{
    ring(0xC001)->die(CalledPartyReturnCode::NoAnswer);
    ring(0xC002)->die(CalledPartyReturnCode::NoAnswer);
    EXPECT_EQ(counts_, (QList<int>{1, 2}));

    model_->eraseTotalMissedCount();
    // Erasing removes the entry instead of storing 0, so the value is null until the next missed
    // call.
    EXPECT_TRUE(missedCount().isNull());
    ring(0xC003)->die(CalledPartyReturnCode::NoAnswer);

    // The 0 is sent by the erase itself; the call after it then counts from 1, not from 3.
    EXPECT_EQ(counts_, (QList<int>{1, 2, 0, 1}));
    EXPECT_EQ(missedCount().toLongLong(), 1);
}

TEST_F(CallModelOutcomesTest, AMissedCountThatIsNoNumberIsResetToOne)
{
    // Puts text where the model expects a number. The next missed call must replace it with 1 and
    // log a warning, and the call after that counts on to 2 as usual.
    ASSERT_TRUE(db_.settings->setValue(kSection, kMissedKey, QStringLiteral("many")));
    LogCapture log("c.calls.md", QtWarningMsg);
    ring(0xD001)->die(CalledPartyReturnCode::NoAnswer);

    EXPECT_EQ(counts_, QList<int>{1});
    EXPECT_EQ(missedCount().toLongLong(), 1);
    EXPECT_TRUE(log.lines().join(QLatin1Char('\n')).contains(QStringLiteral("no number")));
    ring(0xD002)->die(CalledPartyReturnCode::NoAnswer);
    EXPECT_EQ(counts_, (QList<int>{1, 2}));
}

TEST_F(CallModelOutcomesTest, DeadCallsAreMarkedOnlyWhileTheContainerIsOpen)
{
    // The container has not been reported open yet, so this death leaves no marker in the
    // settings.
    ring(0xE001)->die(CalledPartyReturnCode::NetworkError);
    EXPECT_FALSE(model_->checkWasDeclinedBefore(0xE001));
    EXPECT_TRUE(db_.settings->getValue(kSection, QStringLiteral("WasDied_e001")).isNull());

    dispatcher_->setContainerOpenState(true);
    ring(0xE0F2)->die(CalledPartyReturnCode::NetworkError);
    // The call died of a network error, yet the check answers true: it looks for the marker, not
    // for a rejection. The key is "WasDied_" followed by the id in lower-case hex.
    EXPECT_TRUE(model_->checkWasDeclinedBefore(0xE0F2));
    EXPECT_FALSE(db_.settings->getValue(kSection, QStringLiteral("WasDied_e0f2")).isNull());
    // A neighbouring id shows that the lookup matches the whole id.
    EXPECT_FALSE(model_->checkWasDeclinedBefore(0xE0F3));
    // A call the server never numbered leaves no marker.
    startOutgoing(0)->die(CalledPartyReturnCode::NetworkError);
    EXPECT_FALSE(model_->checkWasDeclinedBefore(0));
}

TEST_F(CallModelOutcomesTest, ComingOnlinePurgesMarkersOlderThanSixHours)
{
    constexpr qint64 hourMs = 3600 * 1000;
    dispatcher_->setContainerOpenState(true);
    // This marker will be 7 hours old at the purge, and the one made after the 6-hour step will be
    // 1 hour old, so the two lie on either side of the limit.
    ring(0x7001)->die(CalledPartyReturnCode::NoError);
    clock_.advance(6 * hourMs);
    ring(0x1001)->die(CalledPartyReturnCode::NoError);
    clock_.advance(hourMs);
    // Permanent entries of the section stay whatever their age.
    ASSERT_EQ(missedCount().toLongLong(), 2);

    // Going from offline to online triggers the purge. The missed count sits in the same settings
    // section and must not be swept away with the old marker.
    dispatcher_->setOnlineState(true);

    EXPECT_FALSE(model_->checkWasDeclinedBefore(0x7001));
    EXPECT_TRUE(model_->checkWasDeclinedBefore(0x1001));
    EXPECT_EQ(missedCount().toLongLong(), 2);

    // Only the change to online purges: a later snapshot while online does not.
    clock_.advance(6 * hourMs);
    // The remaining marker is now 7 hours old and would be purged if any state change did it.
    // Closing the container only sends another state while online stays true. The check below also
    // shows that a marker can still be read with the container closed; only writing needs it open.
    dispatcher_->setContainerOpenState(false);
    EXPECT_TRUE(model_->checkWasDeclinedBefore(0x1001));
}

TEST_F(CallModelOutcomesTest, UpdatingTheActiveCallsMessageChangesNothing)
{
    ring(0xF001)->die(CalledPartyReturnCode::NoAnswer);
    ASSERT_EQ(items_.size(), 1u);
    // The call has already ended, and the method still returns true while the stored message id
    // stays 0. Only updateCallMessageId, which takes the record id, writes the value.
    EXPECT_TRUE(model_->updateActiveCallMessageId(kOutcomeChat, 99));
    EXPECT_EQ(db_.calls->getCallRecordById(items_[0].id)->messageId, 0);
    EXPECT_TRUE(model_->updateCallMessageId(items_[0].id, 77));
    EXPECT_EQ(db_.calls->getCallRecordById(items_[0].id)->messageId, 77);
}

}  // namespace
