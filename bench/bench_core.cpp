// A cold core - construction, start and the open of its container by
// password, up to the chats controller's first chat list - beside the
// crypto container's own open of the same file in the same run. The
// difference is what the core adds to the container's key derivation; the
// goal is under 0.5 s, with the process's resident memory under 150 MB.
//
// The profile holds an account signed in once against the loopback
// deployment (so the start signs in again with its stored certificate) and
// BENCH_CORE_CHATS chats (10,000) of five members, BENCH_CORE_CONTACTS
// contacts (10,000) and BENCH_CORE_MESSAGES messages (1,000,000), written
// straight into the container's tables.
#include "core/controllers/uifacing/chatsgeneratedinterface.h"
#include "core/controllers/uifacing/containergeneratedinterface.h"
#include "core/core/core.h"
#include "core/cryptocontainer/cryptocontainer.h"
#include "core/controllers/state.h"
#include "core/controllers/statedispatcher.h"
#include "core/controllers/uifacing/accountsgeneratedinterface.h"
#include "core/utils/blockingqueuedcall.h"
#include "peers/loopbackdeployment.h"
#include "support/containermanagerasks.h"
#include "support/deploymentclient.h"
#include "support/testplatform.h"

#include "benchenvironment.h"
#include "ratioreporter.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QFile>
#include <QLoggingCategory>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

#include <malloc.h>

#include <atomic>
#include <cstdio>
#include <memory>

namespace {

const QString kBenchCorePassword = QStringLiteral("bench password");
const QString kBenchCoreLogin = QStringLiteral("bencher");
const QString kBenchCoreAccountPassword = QStringLiteral("bencher's password");

class BenchCore : public Core
{
public:
    explicit BenchCore(std::shared_ptr<CoreApi::PlatformInterface> platform)
        : Core(std::move(platform), nullptr, QString())
    {
    }
    using Core::cryptoContainer;
    using Core::stateDispatcher;
};

bool benchCoreOnline(BenchCore& core)
{
    const auto state = std::dynamic_pointer_cast<CoreApi::State>(core.stateDispatcher()->currentState());
    return state && state->isOnlineState();
}

// The account's rows beside the signed-in account: chats of five members
// (the account and four contacts), contacts with one credential each, and
// messages spread over the chats, each from one of its members.
bool benchCoreFill(const QString& path)
{
    const int chats = benchSizeFromEnvironment("BENCH_CORE_CHATS", 10000);
    const int contacts = benchSizeFromEnvironment("BENCH_CORE_CONTACTS", 10000);
    const int messages = benchSizeFromEnvironment("BENCH_CORE_MESSAGES", 1000000);
    auto container = std::make_shared<CoreApi::CryptoContainer>(nullptr, nullptr, path);
    container->initialize();
    container->openContainer(path, kBenchCorePassword);
    if (!container->isOpen())
        return false;
    bool ok = true;
    {
        QSqlDatabase db = container->database();
        QSqlQuery query(db);
        ok = query.exec(QStringLiteral("SELECT MAX(id) FROM Contacts")) && query.next();
        const qint64 firstContact = query.value(0).toLongLong() + 1;
        query.finish();
        db.transaction();
        QSqlQuery contact(db);
        contact.prepare(QStringLiteral("INSERT INTO Contacts(id, name, photo) VALUES(?, ?, ?)"));
        QSqlQuery credential(db);
        credential.prepare(QStringLiteral("INSERT INTO ContactCredentials(hash, contactId, original, type, registered) "
                                          "VALUES(?, ?, ?, 0, 1)"));
        const QByteArray photo(2 * 1024, 'p');
        for (qint64 i = 0; ok && i < contacts; ++i) {
            const qint64 id = firstContact + i;
            contact.addBindValue(id);
            contact.addBindValue(QStringLiteral("contact %1").arg(id));
            contact.addBindValue(photo);
            credential.addBindValue(QStringLiteral("%1").arg(id, 40, 16, QLatin1Char('0')));
            credential.addBindValue(id);
            credential.addBindValue(QStringLiteral("contact%1").arg(id));
            ok = contact.exec() && credential.exec();
        }
        QSqlQuery chat(db);
        chat.prepare(QStringLiteral("INSERT INTO Chats(idOnServer, chatName, chatAvatar, type, properties) "
                                    "VALUES(?, ?, ?, 1, 0)"));
        QSqlQuery member(db);
        member.prepare(QStringLiteral("INSERT INTO ChatUsers(chatId, contactId, role) VALUES(?, ?, ?)"));
        const QByteArray avatar(5 * 1024, 'a');
        QList<qint64> chatIds;
        for (qint64 i = 0; ok && i < chats; ++i) {
            chat.addBindValue(5000000 + i);
            chat.addBindValue(QStringLiteral("chat %1").arg(i));
            chat.addBindValue(avatar);
            ok = chat.exec();
            const qint64 chatId = chat.lastInsertId().toLongLong();
            chatIds.append(chatId);
            for (qint64 m = 0; ok && m < 5; ++m) {
                member.addBindValue(chatId);
                member.addBindValue(m == 0 ? firstContact - 1 : firstContact + (i * 4 + m) % contacts);
                member.addBindValue(m == 0 ? 0 : 1);
                ok = member.exec();
            }
        }
        QSqlQuery message(db);
        message.prepare(QStringLiteral("INSERT INTO Messages(chatId, contactId, text, type, dateTime, senderMessageId, "
                                       "senderHash, serverMessageId) VALUES(?, ?, ?, 0, ?, ?, ?, ?)"));
        for (int i = 0; ok && i < messages && !chatIds.isEmpty(); ++i) {
            const int c = i % chatIds.size();
            const qint64 sender = firstContact + (qint64(c) * 4 + 1 + i % 4) % contacts;
            message.addBindValue(chatIds.at(c));
            message.addBindValue(sender);
            message.addBindValue(QStringLiteral("message %1 of a chat").arg(i));
            message.addBindValue(qint64(1700000000000LL + i));
            message.addBindValue(qint64(i + 1));
            message.addBindValue(QStringLiteral("%1").arg(sender, 40, 16, QLatin1Char('0')));
            message.addBindValue(qint64(i / chatIds.size() + 1));
            ok = message.exec();
        }
        ok = db.commit() && ok;
    }
    container->closeDB();
    container->deInitialize();
    return ok;
}

// Asked on the container manager's own thread, as the desktop asks it.
bool benchCoreOpen(Core& core)
{
    const auto result = askContainerOpen(core.containerManager(), kBenchCorePassword);
    return QTest::qWaitFor([&result] { return result->load() != -1; }, 60000) && result->load() == 0;
}

// The first chat list, asked on the chats controller's own thread as the
// desktop's calls arrive there.
bool benchCoreFirstChatList(Core& core)
{
    const std::shared_ptr<CoreApi::ChatsGeneratedInterface> chats = core.chatsManager();
    if (!chats)
        return false;
    QList<qint64> ids;
    return invokeBlockingQueued(chats.get(), [&chats, &ids] { ids = chats->getChatsList(); });
}

// Copies the files under one directory into another, keeping their places.
bool benchCoreCopyTree(const QString& from, const QString& to)
{
    QDirIterator it(from, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        const QString target = to + source.mid(from.size());
        QDir().mkpath(QFileInfo(target).path());
        QFile::remove(target);
        if (!QFile::copy(source, target))
            return false;
    }
    return true;
}

// A profile whose container exists and is closed, with the account signed
// in once and the bench's rows; made once for both benchmarks. With
// BENCH_CORE_PROFILE_CACHE naming a directory, a profile found there is
// used instead of a new one (its stored sign-in belongs to an earlier
// deployment, so the start's sign-in fails: for profiling only), and a new
// one is kept there.
std::shared_ptr<TestPlatform> benchCoreProfile()
{
    static std::shared_ptr<TestPlatform> made;
    static bool tried = false;
    if (tried)
        return made;
    tried = true;
    auto platform = std::make_shared<TestPlatform>();
    const QString cache = qEnvironmentVariable("BENCH_CORE_PROFILE_CACHE");
    if (!cache.isEmpty() && QFile::exists(cache + QStringLiteral("/container.bin"))) {
        if (!benchCoreCopyTree(cache, platform->dataRoot()))
            return nullptr;
        made = platform;
        return made;
    }
    auto core = std::make_shared<BenchCore>(platform);
    core->start();
    const auto created = askContainerCreation(core->containerManager(), kBenchCorePassword, 1024 * 1024);
    if (!QTest::qWaitFor([&created] { return created->load() != -1; }, 60000))
        return nullptr;
    // The manager's own open starts the account's components.
    const auto container = core->cryptoContainer();
    invokeBlockingQueued(container.get(), [container] { container->closeDB(); });
    if (!benchCoreOpen(*core))
        return nullptr;
    std::atomic<int> signedIn{-1};
    const auto accounts = core->accountsManager();
    QMetaObject::invokeMethod(accounts.get(), [accounts, &signedIn] {
        accounts->requestSignIn(kBenchCoreLogin, kBenchCoreAccountPassword,
                                SignInResultDelegate::direct([&signedIn](CoreApi::SignInResult r) { signedIn = int(r); }));
    });
    if (!QTest::qWaitFor([&] { return signedIn.load() != -1 && benchCoreOnline(*core); }, 60000)) {
        std::fprintf(stderr, "sign-in failed: %d\n", signedIn.load());
        return nullptr;
    }
    core->stop(CoreApi::OpResultDelegate());
    core.reset();
    if (!benchCoreFill(platform->dataRoot() + QStringLiteral("/container.bin")))
        return nullptr;
    if (!cache.isEmpty() && !benchCoreCopyTree(platform->dataRoot(), cache))
        return nullptr;
    made = platform;
    return made;
}

long benchCorePeakRssKb = 0;

void BM_ColdCoreStartAndOpen(benchmark::State& state)
{
    const std::shared_ptr<TestPlatform> platform = benchCoreProfile();
    if (!platform) {
        state.SkipWithError("no profile");
        return;
    }
    for (auto _ : state) {
        auto core = std::make_shared<BenchCore>(platform);
        core->start();
        if (!benchCoreOpen(*core) || !benchCoreFirstChatList(*core)) {
            state.SkipWithError("open failed");
            return;
        }
        state.PauseTiming();
        benchCorePeakRssKb = qMax(benchCorePeakRssKb, benchResidentKb());
        core->stop(CoreApi::OpResultDelegate());
        core.reset();
        // The next start is a cold one too: what this core freed goes back to
        // the system, as with a new process, instead of waiting in the
        // allocator's pools of threads that are gone and adding to the next
        // start's resident memory.
        if (!qEnvironmentVariableIsSet("BENCH_CORE_KEEP_FREED"))
            malloc_trim(0);
        state.ResumeTiming();
    }
    state.SetLabel("rss " + std::to_string(benchCorePeakRssKb / 1024) + " MB");
}

void BM_ContainerOpenAlone(benchmark::State& state)
{
    const std::shared_ptr<TestPlatform> platform = benchCoreProfile();
    if (!platform) {
        state.SkipWithError("no profile");
        return;
    }
    const QString path = platform->dataRoot() + QStringLiteral("/container.bin");
    for (auto _ : state) {
        auto container = std::make_shared<CoreApi::CryptoContainer>(nullptr, nullptr, path);
        container->initialize();
        container->openContainer(path, kBenchCorePassword);
        if (!container->isOpen()) {
            state.SkipWithError("open failed");
            return;
        }
        state.PauseTiming();
        container->closeDB();
        container->deInitialize();
        container.reset();
        state.ResumeTiming();
    }
}

}  // namespace

BENCHMARK(BM_ContainerOpenAlone)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ColdCoreStartAndOpen)->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\nc.*=false"));
    LoopbackDeployment deployment;
    if (!deployment.start()) {
        std::fprintf(stderr, "the loopback deployment did not start\n");
        return 1;
    }
    deploymentPointClientAt(deployment);
    deployment.addAccount(kBenchCoreLogin, kBenchCoreAccountPassword);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("BM_ColdCoreStartAndOpen/iterations:5", "BM_ContainerOpenAlone/iterations:5");
    const auto& times = reporter.times();
    const auto core = times.find("BM_ColdCoreStartAndOpen/iterations:5");
    const auto alone = times.find("BM_ContainerOpenAlone/iterations:5");
    if (core != times.end() && alone != times.end())
        std::printf("core beyond the container's open: %.1f ms (goal < 500 ms); peak RSS %ld MB (goal < 150 MB)\n",
                    core->second - alone->second, benchCorePeakRssKb / 1024);
    benchmark::Shutdown();
    return 0;
}
