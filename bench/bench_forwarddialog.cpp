// The forward dialog every conversation holds, made closed as a conversation
// makes it when its chat is opened, on an account of 10,000 chats (the real
// chat repository on the fake core): the time from making it until the core
// has answered what it asked for and the answers are in, with the chats'
// reads it cost the core (getChatCreationDate per chat) as a counter; beside a
// plain closed dialog of a list, in the same run. Then the dialog opened:
// until its list holds every chat. The heap the closed dialog holds is a
// counter too (what every conversation kept). Goal: a chat opened within 100 ms whatever
// the number of chats, so nothing the closed dialog makes may read them.
// Run on an X display (scripts/with-xvfb.sh).
#include "qmlscene.h"
#include "ratioreporter.h"

#include "repositories/chatrepository.h"
#include "serviceregistry.h"
#include "support/desktop/contactmodeltestbed.h"
#include "ui/uiservice_qml.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <malloc.h>
#include <memory>

namespace {

constexpr int kForwardBenchChats = 10000;

const char kForwardScene[] = R"(
import QtQuick 2.15
import QtQuick.Window 2.15
import "file://%1/ChatList"
Window {
    width: 1000; height: 750; visible: true
    property alias dialog: forward
    ForwardDialog { id: forward }
}
)";

const char kPlainDialogScene[] = R"(
import QtQuick 2.15
import QtQuick.Window 2.15
import QtQuick.Controls 2.15
Window {
    width: 1000; height: 750; visible: true
    property alias dialog: plain
    Dialog {
        id: plain
        parent: Overlay.overlay
        width: 600; height: 480
        contentItem: ListView { model: 10; delegate: ItemDelegate { text: "Chat " + index } }
    }
}
)";

struct ForwardBed
{
    ContactModelTestBed contacts;
    ChatRepository* chats = nullptr;
    bool ready = false;

    ForwardBed()
    {
        if (!contacts.setUp() || !contacts.knowSelf(1))
            return;
        chats = new ChatRepository(contacts.test.service);
        if (!ServiceRegistry::instance().add<ChatRepository>(chats))
            return;
        QList<qint64> ids;
        for (qint64 id = 1; id <= kForwardBenchChats; ++id)
            ids << 1000 + id;
        contacts.test.core->chats()->onGetChatsList = [ids] { return ids; };
        ready = true;
    }
    ~ForwardBed()
    {
        ServiceRegistry::instance().remove<ChatRepository>();
        contacts.tearDown();
    }
    FakeChatsManager& core() { return *contacts.test.core->chats(); }
    // What was posted reaches the core, and its answers are in.
    void settle()
    {
        contacts.test.drain();
        contacts.test.drain();
    }
};

ForwardBed* g_forwardBed = nullptr;

struct ForwardScene
{
    QQmlEngine engine;
    std::unique_ptr<QObject> root;
    QString error;
    explicit ForwardScene(bool forward)
    {
        qmlscene::prepareEngine(&engine);
        QQmlComponent component(&engine);
        const QString scene = forward ? QString::fromLatin1(kForwardScene).arg(QStringLiteral(ZORVEK_QML_SOURCE_DIR))
                                      : QString::fromLatin1(kPlainDialogScene);
        component.setData(scene.toUtf8(), QUrl(QStringLiteral("qrc:/bench/forward.qml")));
        root.reset(component.create());
        if (!root)
            error = component.errorString();
    }
};

void made(benchmark::State& state, bool forward)
{
    int reads = 0;
    double heldKb = 0;
    for (auto _ : state) {
        g_forwardBed->core().clearCalls();
        const size_t before = mallinfo2().uordblks;
        ForwardScene scene(forward);
        if (!scene.root) {
            state.SkipWithError(qPrintable(scene.error));
            return;
        }
        QCoreApplication::processEvents();
        g_forwardBed->settle();
        state.PauseTiming();
        reads = g_forwardBed->core().callCount(QStringLiteral("getChatCreationDate"));
        // The fake core's record of the calls is not the dialog's.
        g_forwardBed->core().clearCalls();
        heldKb = (double(mallinfo2().uordblks) - double(before)) / 1024;
        scene.root.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["chat_reads"] = reads;
    state.counters["heap_kb"] = heldKb;
}

void BM_ForwardDialogMadeClosed(benchmark::State& state) { made(state, true); }
BENCHMARK(BM_ForwardDialogMadeClosed)->Unit(benchmark::kMillisecond)->Iterations(10);
void BM_PlainDialogMadeClosedReference(benchmark::State& state) { made(state, false); }
BENCHMARK(BM_PlainDialogMadeClosedReference)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_ForwardDialogOpenedToItsChats(benchmark::State& state)
{
    ForwardScene scene(true);
    if (!scene.root) {
        state.SkipWithError(qPrintable(scene.error));
        return;
    }
    g_forwardBed->settle();
    auto* dialog = scene.root->property("dialog").value<QObject*>();
    for (auto _ : state) {
        QMetaObject::invokeMethod(dialog, "openFor", Q_ARG(QVariant, QVariantList()));
        const bool listed = QTest::qWaitFor(
            [&] {
                g_forwardBed->settle();
                auto* list = dialog->property("chatListModel").value<QAbstractItemModel*>();
                return list && list->rowCount() > kForwardBenchChats;
            },
            60000);
        if (!listed) {
            state.SkipWithError("the chats were not listed");
            return;
        }
        state.PauseTiming();
        QMetaObject::invokeMethod(dialog, "close");
        if (!QTest::qWaitFor([&] { return !dialog->property("visible").toBool(); }, 5000)) {
            state.ResumeTiming();
            state.SkipWithError("the dialog did not close");
            return;
        }
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ForwardDialogOpenedToItsChats)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    UiService_QML::registerQmlTypes();
    qmlscene::prepareProcess();
    benchmark::Initialize(&argc, argv);
    ForwardBed bed;
    if (!bed.ready) {
        std::fprintf(stderr, "the chat repository did not start\n");
        return 1;
    }
    g_forwardBed = &bed;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("BM_ForwardDialogMadeClosed/iterations:10", "BM_PlainDialogMadeClosedReference/iterations:10");
    std::printf("goal: chat_reads 0 and BM_ForwardDialogMadeClosed near the plain dialog: its share of the 100 ms a chat opens in\n");
    return 0;
}
