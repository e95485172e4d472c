// The chats model over the chats storage of a database with 10,000 chats of
// five members and 5 KB avatars beside 1,000,000 messages, measured in one
// run: initialize plus getChatsList against plain reads of the same rows, and
// 1,000,000 look-ups (getChatName, getChatType, getGroupChatId) against a
// std::unordered_map of the same records. Goals: the start under 0.5 s, and
// the model's memory well inside the client's 150 MB.
//
// The scratch directory is the first argument that is not a benchmark flag,
// or $TMPDIR.
#include "core/controllers/statedispatcher.h"
#include "core/cryptocontainer/zorvek/qsqlitedriver.h"
#include "core/models/chatsmodel.h"
#include "core/storages/chatslocalstorage.h"
#include "support/fakechatsservicemessages.h"
#include "support/fakecontactidhashconverter.h"
#include "support/fakelocalsettingsstorage.h"
#include "support/fakeserviceinfoapi.h"
#include "support/recordinggroupchatserverapi.h"

#include "ratioreporter.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <memory>
#include <unordered_map>

namespace {

// Fills a scratch SQLite database once and measures the chats model over it, next to plain SQL
// reads and hash-map look-ups. The profile opens the connection, creates the tables the storage
// relies on, lets the storage initialize and then inserts the rows; a failure on the way leaves
// filled false. Each benchmark of the model makes its own ChatsModel over the shared storage and
// fakes, and shuts it down when done. main must set the scratch directory before the first
// benchmark runs, because the profile reads it while being built.
constexpr int kChats = 10000;
constexpr int kContacts = 1000;
constexpr int kMessages = 1000000;
constexpr int kLookups = 1000000;
constexpr qint64 kOwnId = 1;
constexpr qint64 kServerIdBase = 1000000;

QString g_scratch;

QByteArray contactHash(qint64 id) { return "hash-" + QByteArray::number(id); }

// Resident memory of the process in kB.
long residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        // A line such as "VmRSS:   12345 kB" loses its six-character label and the padding, and
        // the part before the next space, 12345, is the result. Without the file or the line the
        // function returns 0.
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return 0;
}

bool run(QSqlQuery& query, const QString& sql) { return query.exec(sql); }

struct ChatsProfile
{
    // The two early returns leave filled false and contacts null, so filled has to be checked
    // before a model is made.
    ChatsProfile() : dir(g_scratch + QStringLiteral("/chats-XXXXXX"))
    {
        // The connection takes ownership of the driver. Its name must match the one given to
        // removeDatabase in the destructor.
        db = QSqlDatabase::addDatabase(new zorvek::QSQLiteDriver, QStringLiteral("bench-chats"));
        db.setDatabaseName(dir.filePath(QStringLiteral("chats.db")));
        if (!db.open())
            return;
        QSqlQuery query(db);
        // SQLite keeps this setting per connection and ignores it inside a transaction, so it is
        // set before fill() begins one.
        run(query, QStringLiteral("PRAGMA foreign_keys=ON"));
        run(query, QStringLiteral("PRAGMA temp_store=MEMORY"));
        run(query, QStringLiteral(
                       "CREATE TABLE storageMigrationVersionsTable(key TEXT NOT NULL PRIMARY KEY, value INTEGER NOT NULL)"));
        run(query, QStringLiteral("CREATE TABLE Contacts(id INTEGER PRIMARY KEY)"));
        run(query, QStringLiteral("CREATE TABLE Messages(id INTEGER PRIMARY KEY, chatId INTEGER, dateTime INTEGER)"));
        // Lets the earliest and the newest message of a chat be read from the index. Without it,
        // each of the 10,000 MIN queries in the plain read would scan all 1,000,000 messages.
        run(query, QStringLiteral("CREATE INDEX MessagesChatIdDateTime ON Messages(chatId, dateTime)"));
        storage = std::make_shared<ChatsLocalStorage>(nullptr, db);
        // Chats and ChatUsers are not created above, yet fill() inserts into them, so the storage
        // has to be initialized first.
        if (!storage->initialize())
            return;
        fill();
        contacts = std::make_shared<FakeContactIdHashConverter>(kOwnId, contactHash(kOwnId));
        for (qint64 id = 2; id <= kContacts; ++id)
            contacts->addContact(id, contactHash(id));
        for (CoreComponent* component :
             std::initializer_list<CoreComponent*>{dispatcher.get(), api.get(), service.get(), contacts.get()})
            component->initialize();
    }
    ~ChatsProfile()
    {
        // The storage was built with this connection, so it goes first, and then the handle held
        // here is cleared; Qt warns when a connection is removed while copies of it are in use.
        // dir is declared first and so destroyed last, which removes the directory after the
        // database is closed.
        storage.reset();
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("bench-chats"));
    }

    void fill()
    {
        QSqlQuery query(db);
        // One transaction covers all 1,061,000 inserts; otherwise SQLite would commit each row on
        // its own.
        db.transaction();
        query.prepare(QStringLiteral("INSERT INTO Contacts(id) VALUES(?)"));
        // Contacts go in before the members that refer to them, as foreign keys are enforced on
        // this connection.
        for (qint64 id = 1; id <= kContacts; ++id) {
            query.addBindValue(id);
            query.exec();
        }
        const QByteArray avatar(5 * 1024, 'a');
        QSqlQuery chat(db);
        chat.prepare(QStringLiteral("INSERT INTO Chats(id, idOnServer, chatName, chatAvatar, type, properties) "
                                    "VALUES(?, ?, ?, ?, 1, 0)"));
        QSqlQuery member(db);
        member.prepare(QStringLiteral("INSERT INTO ChatUsers(chatId, contactId, role) VALUES(?, ?, ?)"));
        for (qint64 id = 1; id <= kChats; ++id) {
            chat.addBindValue(id);
            chat.addBindValue(kServerIdBase + id);
            chat.addBindValue(QStringLiteral("chat %1").arg(id));
            chat.addBindValue(avatar);
            chat.exec();
            for (qint64 m = 0; m < 5; ++m) {
                member.addBindValue(id);
                // Member 0 is the own contact; the other four are consecutive values modulo 999,
                // shifted to 2..1000, so no contact repeats within a chat. Chat 1 gets 7, 8, 9 and
                // 10; chat 249 wraps round and gets 999, 1000, 2 and 3.
                member.addBindValue(m == 0 ? kOwnId : 2 + (id * 4 + m) % (kContacts - 1));
                member.addBindValue(m == 0 ? 0 : 1);
                member.exec();
            }
        }
        QSqlQuery message(db);
        message.prepare(QStringLiteral("INSERT INTO Messages(chatId, dateTime) VALUES(?, ?)"));
        for (int i = 0; i < kMessages; ++i) {
            // Messages go round the chats, 100 to each: i = 0 belongs to chat 1, i = 9999 to chat
            // 10000 and i = 10000 to chat 1 again. As the time grows with i, the order by newest
            // message runs from chat 10000 down to chat 1.
            message.addBindValue(qint64(1 + i % kChats));
            message.addBindValue(qint64(1600000000000LL + i));
            message.exec();
        }
        db.commit();
        filled = true;
    }

    // Returns a new model that is not yet initialized; the caller does that, and so decides
    // whether the loading is timed.
    std::shared_ptr<ChatsModel> model()
    {
        return std::make_shared<ChatsModel>(nullptr, dispatcher, api, service, storage, contacts, settings,
                                            serviceInfo);
    }

    QTemporaryDir dir;
    QSqlDatabase db;
    bool filled = false;
    std::shared_ptr<CoreApi::StateDispatcher> dispatcher = std::make_shared<CoreApi::StateDispatcher>(nullptr);
    std::shared_ptr<RecordingGroupChatServerApi> api = std::make_shared<RecordingGroupChatServerApi>();
    std::shared_ptr<FakeChatsServiceMessages> service = std::make_shared<FakeChatsServiceMessages>();
    std::shared_ptr<ChatsLocalStorage> storage;
    std::shared_ptr<FakeContactIdHashConverter> contacts;
    std::shared_ptr<FakeLocalSettingsStorage> settings = std::make_shared<FakeLocalSettingsStorage>();
    std::shared_ptr<FakeServiceInfoApi> serviceInfo = std::make_shared<FakeServiceInfoApi>();
};

ChatsProfile& profile()
{
    static ChatsProfile p;
    return p;
}

void BM_ChatsModelInitializeAndList(benchmark::State& state)
{
    ChatsProfile& p = profile();
    if (!p.filled) {
        state.SkipWithError("no database");
        return;
    }
    long modelKb = 0;
    for (auto _ : state) {
        // Making the model and reading the memory baseline stay off the clock; initialize and
        // getChatsList are what is timed.
        state.PauseTiming();
        std::shared_ptr<ChatsModel> model = p.model();
        const long before = residentKb();
        state.ResumeTiming();
        model->initialize();
        QList<qint64> ids;
        model->getChatsList(ids);
        benchmark::DoNotOptimize(ids);
        state.PauseTiming();
        // The first start is the one that grows the heap.
        if (modelKb == 0)
            modelKb = residentKb() - before;
        if (ids.size() != kChats)
            state.SkipWithError("not every chat is listed");
        model->deInitialize();
        // The clock must be running again when the round ends, as the next one starts by pausing
        // it. The model and the list are destroyed after this line, so that counts towards the
        // time.
        state.ResumeTiming();
    }
    // Integer division rounds down to whole megabytes: 30,700 kB is shown as 29 MB.
    state.SetLabel("model RSS " + std::to_string(modelKb / 1024) + " MB of the client's 150 MB");
}

// The same rows read with plain statements: the chats, their members, the
// earliest message of each and the order by newest message.
void BM_PlainReadChats(benchmark::State& state)
{
    ChatsProfile& p = profile();
    for (auto _ : state) {
        QSqlQuery chats(p.db);
        chats.exec(QStringLiteral("SELECT * FROM Chats"));
        qint64 sum = 0;
        QSqlQuery first(p.db);
        first.prepare(QStringLiteral("SELECT MIN(dateTime) FROM Messages WHERE chatId=?"));
        while (chats.next()) {
            // SELECT * gives the columns in the table's own order, so positions 0 and 3 depend on
            // the schema the storage creates.
            sum += chats.value(0).toLongLong() + chats.value(3).toByteArray().size();
            // A second query object is needed here because chats is still being stepped through.
            // Binding starts again at the first placeholder after each exec.
            first.addBindValue(chats.value(0));
            first.exec();
            // MIN without GROUP BY yields one row even for a chat without messages; its NULL then
            // adds 0.
            if (first.next())
                sum += first.value(0).toLongLong();
        }
        QSqlQuery members(p.db);
        members.exec(QStringLiteral("SELECT chatId, contactId, role, description FROM ChatUsers"));
        while (members.next())
            sum += members.value(1).toLongLong();
        QSqlQuery order(p.db);
        order.exec(QStringLiteral("SELECT chatId FROM Messages GROUP BY chatId ORDER BY MAX(dateTime) DESC"));
        while (order.next())
            sum += order.value(0).toLongLong();
        benchmark::DoNotOptimize(sum);
    }
}

void BM_ChatsModelLookups(benchmark::State& state)
{
    ChatsProfile& p = profile();
    std::shared_ptr<ChatsModel> model = p.model();
    model->initialize();
    ChatInfoInterface& info = *model;
    for (auto _ : state) {
        qint64 sum = 0;
        QString name;
        int type = 0;
        CoreApi::ChatProperties properties;
        for (int i = 0; i < kLookups; ++i) {
            // Ids run from 1 to 10,000 and start over, so each chat is visited 100 times a round.
            // Each step makes three calls, and the server id is the one fill() stored for the same
            // chat.
            const qint64 id = 1 + i % kChats;
            model->getChatName(id, name);
            model->getChatType(id, type, properties);
            sum += name.size() + type + info.getGroupChatId(kServerIdBase + id);
        }
        benchmark::DoNotOptimize(sum);
    }
    model->deInitialize();
}

struct ChatsBenchRecord
{
    QString name;
    int type = 0;
};

void BM_UnorderedMapLookups(benchmark::State& state)
{
    std::unordered_map<qint64, ChatsBenchRecord> byId;
    std::unordered_map<qint64, qint64> byServerId;
    for (qint64 id = 1; id <= kChats; ++id) {
        byId.emplace(id, ChatsBenchRecord{QStringLiteral("chat %1").arg(id), 1});
        byServerId.emplace(kServerIdBase + id, id);
    }
    for (auto _ : state) {
        qint64 sum = 0;
        for (int i = 0; i < kLookups; ++i) {
            const qint64 id = 1 + i % kChats;
            const auto found = byId.find(id);
            // id stays within the range inserted above, so neither find can return end(). Copying
            // the QString shares its text and does not duplicate the characters.
            QString name = found->second.name;
            const auto server = byServerId.find(kServerIdBase + id);
            // For chat 1 this adds 6 for the length of "chat 1", 1 for the type and 1 for the id
            // found, 8 in all.
            sum += name.size() + found->second.type + server->second;
        }
        benchmark::DoNotOptimize(sum);
    }
}

}  // namespace

BENCHMARK(BM_ChatsModelInitializeAndList)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_PlainReadChats)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ChatsModelLookups)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_UnorderedMapLookups)->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("c.*.debug=false"));
    benchmark::Initialize(&argc, argv);
    // Initialize has removed the benchmark flags it knows from argv, so argv[1] is now the first
    // other argument.
    g_scratch = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("BM_ChatsModelInitializeAndList/iterations:5", "BM_PlainReadChats/iterations:5");
    reporter.printRatio("BM_ChatsModelLookups/iterations:5", "BM_UnorderedMapLookups/iterations:5");
    const auto start = reporter.times().find("BM_ChatsModelInitializeAndList/iterations:5");
    if (start != reporter.times().end())
        std::printf("initialize plus getChatsList of %d chats: %.1f ms (goal: under 500 ms)\n", kChats,
                    start->second);
    benchmark::Shutdown();
    return 0;
}
