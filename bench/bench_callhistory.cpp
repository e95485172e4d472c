// Opening the call list: the call controller's first page of 50 over 10,000
// call records, from the request on the core thread until the listener holds
// the view model on the UI interchange thread, beside the calls storage's
// page query alone on the same database. Goal: at most 2x the query, and
// under 20 ms.
#include "core/components/corethread.h"
#include "core/components/corethreadpool.h"
#include "core/controllers/callcontroller/callcontroller.h"
#include "core/controllers/callcontroller/threadprioritycontrol.h"
#include "core/controllers/statedispatcher.h"
#include "core/models/call_model.h"
#include "support/callhistorydatabase.h"
#include "support/fakecallapis.h"
#include "support/fakechatinfo.h"
#include "support/fakechatsmodel.h"
#include "support/fakecontactsmodel.h"
#include "support/fakenetworkmanager.h"
#include "support/fakeusermessagesmodel.h"

#include "ratioreporter.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QSqlQuery>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace {

constexpr int kCallHistoryBenchRecords = 10000;
// Both benchmarks pass this same page size, so the ratio between them compares requests for
// equally long pages.
constexpr int kCallHistoryBenchPage = 50;
// Record i belongs to chat 1 + i % 20, which gives each chat 10,000 / 20 = 500 calls.
constexpr int kCallHistoryBenchChats = 20;

// Hands the view model from the delivering thread to the benchmark thread. It has one slot, so a
// new request may be made only after wait() has returned; a second delivery before that would
// replace the first.
struct CallHistoryBenchListener : CoreApi::GetRecordListDataViewModelListener
{
    void onRecordListDataViewModel(const std::shared_ptr<CoreApi::RecordListDataViewModel>& viewModel) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Set under the mutex, so wait() cannot find the slot empty and then miss the notification
        // before it goes to sleep.
        delivered = viewModel;
        condition.notify_all();
    }
    qint64 wait()
    {
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate covers a delivery that came before wait() was entered, as well as spurious
        // wake-ups.
        condition.wait(lock, [this]() { return bool(delivered); });
        const qint64 count = delivered->recordsCount();
        // Emptying the slot makes the next wait() block until a new delivery; otherwise it would
        // return at once with the previous page. The count is read first because this drops the
        // listener's reference.
        delivered.reset();
        return count;
    }
    std::mutex mutex;
    std::condition_variable condition;
    std::shared_ptr<CoreApi::RecordListDataViewModel> delivered;
};

class CallHistoryBenchPriority : public ThreadPriorityControl
{
public:
    // Does nothing, so the controller's requests through this object leave thread priorities as
    // they are.
    void setPriority(QThread::Priority) override {}
};

// One database of 10,000 calls for both benchmarks.
CallHistoryDatabase& callHistoryBenchDatabase()
{
    // The initializer runs once, on the first call, which both benchmarks make before their timed
    // loop. The object is never deleted, so its destructor does not run during static destruction,
    // after main's QCoreApplication is gone.
    static CallHistoryDatabase* db = [] {
        auto* made = new CallHistoryDatabase;
        for (int chat = 1; chat <= kCallHistoryBenchChats; ++chat)
            made->addChat(chat);
        // One explicit transaction around the filling, so that inserts on this connection are
        // committed together at the end and not one by one.
        QSqlQuery(made->database()).exec(QStringLiteral("BEGIN"));
        for (int i = 0; i < kCallHistoryBenchRecords; ++i) {
            CoreApi::CallRecordEntity record;
            record.chatId = 1 + i % kCallHistoryBenchChats;
            // Calls lie one minute apart and rise with i, so no two share a time and date order
            // equals insertion order. The 10,000 records span a little under seven days.
            record.dateTime = QDateTime::fromMSecsSinceEpoch(1700000000000 + qint64(i) * 60000);
            // The fields cycle with different periods to mix the records: record 8 gets duration
            // 2000, is incoming and has call result 1.
            record.duration = (i % 3) * 1000;
            record.isIncoming = i % 2 == 0;
            record.callResult = i % 7;
            // The hexadecimal ids are unique and equally long: record 0 gets "100000", record 9999
            // gets "10270f".
            record.callId = QString::number(0x100000 + i, 16);
            made->calls->addCallRecord(record);
        }
        QSqlQuery(made->database()).exec(QStringLiteral("COMMIT"));
        return made;
    }();
    return *db;
}

void BM_CallControllerOpenCallList(benchmark::State& state)
{
    CallHistoryDatabase& db = callHistoryBenchDatabase();
    const CallTimeSource time = CallTimeSource::system();
    auto dispatcher = std::make_shared<CoreApi::StateDispatcher>(nullptr);
    auto api = std::make_shared<FakeCallApi>(time);
    auto groupApi = std::make_shared<FakeGroupCallApi>(time);
    auto chats = std::make_shared<FakeChatsModel>();
    auto messages = std::make_shared<FakeUserMessagesModel>();
    auto contacts = std::make_shared<FakeContactsModel>();
    auto network = std::make_shared<FakeNetworkManager>();
    // The fakes are initialized before the model and the controller that receive them. The list
    // names its element type because the pointers have different types, from which none could be
    // deduced.
    for (CoreComponent* component : std::initializer_list<CoreComponent*>{
             dispatcher.get(), api.get(), groupApi.get(), chats.get(), messages.get(), contacts.get(), network.get()})
        component->initialize();
    auto model = std::make_shared<CallModel>(nullptr, dispatcher, api, groupApi, db.calls, db.settings, nullptr,
                                             nullptr, time);
    model->initialize();
    // Declared before the controller, which is given one of its threads, so the pool is destroyed
    // after this function's reference to the controller.
    CoreThreadPool pool;
    auto controller = std::make_shared<CoreApi::CallController>(
        nullptr, nullptr, nullptr, pool.getThread(CoreThreadPool::UIInterchangeThread), dispatcher, model, chats,
        messages, contacts, contacts, std::make_shared<FakeChatInfo>(), network,
        std::make_shared<CallHistoryBenchPriority>(), time);
    controller->initialize();
    auto listener = std::make_shared<CallHistoryBenchListener>();
    qint64 records = 0;
    for (auto _ : state) {
        // One iteration is the request plus the blocking wait, so the time runs until the listener
        // holds the page and not just until the request call returns.
        controller->requestCallsDataVM(CoreApi::AllCalls, kCallHistoryBenchPage, listener);
        records = listener->wait();
    }
    state.SetLabel(std::to_string(records) + " records");
    // The controller is shut down before the model it was built on, while the pool still exists.
    controller->deInitialize();
    model->deInitialize();
}

void BM_CallsStoragePageQuery(benchmark::State& state)
{
    CallHistoryDatabase& db = callHistoryBenchDatabase();
    qint64 records = 0;
    for (auto _ : state) {
        // Runs directly on the benchmark thread and yields only ids, so neither a thread change
        // nor the building of a view model is in the reference.
        const QList<qint64> ids = db.calls->getCallIdsPage(CoreApi::AllCalls, kCallHistoryBenchPage);
        records = ids.size();
        benchmark::DoNotOptimize(ids);
    }
    state.SetLabel(std::to_string(records) + " records");
}

}  // namespace

// MinTime(1.0) becomes part of the reported name as "/min_time:1.000". The strings main() looks up
// must be changed along with it.
BENCHMARK(BM_CallControllerOpenCallList)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_CallsStoragePageQuery)->Unit(benchmark::kMillisecond)->MinTime(1.0);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Silences debug output of the categories starting with "c.", which would otherwise be written
    // during the timed loops.
    QLoggingCategory::setFilterRules(QStringLiteral("c.*.debug=false"));
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("BM_CallControllerOpenCallList/min_time:1.000", "BM_CallsStoragePageQuery/min_time:1.000");
    // The entry is absent when the benchmark did not run, for example because a command-line
    // filter left it out; the summary line is then skipped.
    const auto opened = reporter.times().find("BM_CallControllerOpenCallList/min_time:1.000");
    if (opened != reporter.times().end())
        std::printf("call list of %d of %d records opened in %.3f ms (goal: at most 2x the page query, under 20 ms)\n",
                    kCallHistoryBenchPage, kCallHistoryBenchRecords, opened->second);
    benchmark::Shutdown();
    return 0;
}
