// The chat list of the main view with 10,000 chats: from a new scene to its
// first frame, and the frame times while it is flicked from top to bottom
// (median, 90th and 99th percentile, frames per move), each beside a
// ListView of 10,000 plain rectangles in the same run; and a reset of the
// chat list's model, as a search's new results come. Run on an X display
// (scripts/with-xvfb.sh), on the default backend.
#include "formatutils.h"
#include "benchframes.h"
#include "qmlscene.h"
#include "ratioreporter.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QQmlComponent>
#ifdef QT_QML_DEBUG
// Profiling builds: the QML debugging services for qmlprofiler.
#include <QQmlDebuggingEnabler>
#endif
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStandardItemModel>

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

namespace {

constexpr int kChats = 10000;

// The chat list model's roles and row layout (row 0 the placeholder), with
// what a busy account shows: previews, counters, muted chats, drafts.
class BenchChatList : public QStandardItemModel
{
    Q_OBJECT

public:
    BenchChatList()
    {
        setItemRoleNames({{Qt::UserRole + 1, "chatId"},
                          {Qt::UserRole + 2, "chatName"},
                          {Qt::UserRole + 3, "chatAvatarUrl"},
                          {Qt::UserRole + 4, "chatUnreadMentionCount"},
                          {Qt::UserRole + 5, "chatUnreadMessageCount"},
                          {Qt::UserRole + 6, "chatMuted"},
                          {Qt::UserRole + 7, "chatDraftPreview"},
                          {Qt::UserRole + 8, "chatActivities"},
                          {Qt::UserRole + 9, "chatLastMessage"}});
        const QDateTime now = QDateTime::currentDateTime();
        for (int i = 0; i <= kChats; ++i) {
            auto* item = new QStandardItem;
            item->setData(qint64(i), Qt::UserRole + 1);
            if (i > 0) {
                item->setData(QStringLiteral("Chat number %1").arg(i), Qt::UserRole + 2);
                item->setData(i % 13 == 0 ? 1 : 0, Qt::UserRole + 4);
                item->setData(i % 5, Qt::UserRole + 5);
                item->setData(i % 7 == 0, Qt::UserRole + 6);
                item->setData(i % 11 == 0 ? QStringLiteral("Unsent words") : QString(), Qt::UserRole + 7);
                item->setData(QVariantMap{{QStringLiteral("displayDescription"), QStringLiteral("See you tomorrow at ten")},
                                          {QStringLiteral("sender"), i % 3 == 0 ? QStringLiteral("Anna") : QString()},
                                          {QStringLiteral("dateTime"), now.addSecs(-60 * i)}},
                              Qt::UserRole + 9);
            }
            appendRow(item);
        }
    }

    // The same rows announced anew, as a search's new results are: the view
    // makes every row it shows again.
    void announceAnew()
    {
        beginResetModel();
        endResetModel();
    }
};

const char kChatListScene[] = R"(
import QtQuick 2.15
import QtQuick.Window 2.15
import "file:%1" as Panel
Window {
    width: 380; height: 750; visible: true
    property alias list: list
    Panel.ChatListView { id: list; anchors.fill: parent; model: chats }
}
)";

const char kPlainScene[] = R"(
import QtQuick 2.15
import QtQuick.Window 2.15
Window {
    width: 380; height: 750; visible: true
    property alias list: list
    ListView {
        id: list; anchors.fill: parent; model: 10001
        delegate: Rectangle { width: ListView.view.width; height: 64; color: index % 2 ? "#eff3f6" : "#ffffff" }
    }
}
)";

using benchtiming::waitForFrame;

QByteArray sceneOf(bool chatList)
{
    if (!chatList)
        return kPlainScene;
    // BENCH_CHAT_LIST_DIR: another tree's chats panel (the one before a
    // change), for runs alternated with this one's.
    const QString other = qEnvironmentVariable("BENCH_CHAT_LIST_DIR");
    const QString dir = !other.isEmpty() ? other : QFileInfo(QStringLiteral(ZORVEK_CHAT_LIST_VIEW)).absolutePath();
    return QString::fromLatin1(kChatListScene).arg(dir).toUtf8();
}

struct Scene
{
    QQmlEngine engine;
    BenchChatList chats;
    std::unique_ptr<QObject> root;
    QQuickWindow* window = nullptr;
    QString error;

    explicit Scene(bool chatList)
    {
        qmlscene::prepareEngine(&engine);
        engine.rootContext()->setContextProperty(QStringLiteral("chats"), &chats);
        QQmlComponent component(&engine);
        component.setData(sceneOf(chatList), QUrl(QStringLiteral("qrc:/bench/chatlist.qml")));
        root.reset(component.create());
        window = qobject_cast<QQuickWindow*>(root.get());
        if (!window)
            error = component.errorString();
    }
};

// Shows the scene and waits for its first frame; false (the run skipped)
// when it did not load.
bool shown(Scene& scene, benchmark::State& state)
{
    if (!scene.window) {
        state.SkipWithError(qPrintable(scene.error));
        return false;
    }
    scene.window->show();
    waitForFrame(scene.window);
    return true;
}

void firstFrame(benchmark::State& state, bool chatList)
{
    for (auto _ : state) {
        Scene scene(chatList);
        if (!shown(scene, state))
            return;
        state.PauseTiming();
        scene.root.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}

void BM_ChatListFirstFrame(benchmark::State& state) { firstFrame(state, true); }
BENCHMARK(BM_ChatListFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(5);
void BM_PlainListFirstFrame(benchmark::State& state) { firstFrame(state, false); }
BENCHMARK(BM_PlainListFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(5);

// From top to bottom half a screen at a time, a frame each; the time of one
// flick is the run's, its frames' median, 90th and 99th percentile counters,
// and the frames synchronised per move: a move that asks for a second frame
// (one with nothing new, which the render thread answers by sleeping out the
// rest of a vsync) holds the next move's frame back, and shows as more than 1.
void flick(benchmark::State& state, bool chatList)
{
    Scene scene(chatList);
    if (!shown(scene, state))
        return;
    auto* list = scene.root->property("list").value<QQuickItem*>();
    std::atomic<int> syncs{0};
    QObject receiver;
    QObject::connect(
        scene.window, &QQuickWindow::afterSynchronizing, &receiver, [&syncs] { ++syncs; }, Qt::DirectConnection);
    std::vector<double> frames;
    int movedSyncs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        list->setProperty("contentY", 0);
        waitForFrame(scene.window);
        state.ResumeTiming();
        const qreal end = list->property("contentHeight").toReal() - list->height();
        QElapsedTimer timer;
        for (qreal y = 0; y < end; y += list->height() / 2) {
            const int before = syncs;
            timer.start();
            list->setProperty("contentY", y);
            waitForFrame(scene.window);
            frames.push_back(double(timer.nsecsElapsed()) / 1e6);
            movedSyncs += syncs - before;
        }
    }
    std::sort(frames.begin(), frames.end());
    if (!frames.empty()) {
        const auto at = [&frames](size_t percent) { return frames[std::min(frames.size() - 1, frames.size() * percent / 100)]; };
        state.counters["median_ms"] = frames[frames.size() / 2];
        state.counters["p90_ms"] = at(90);
        state.counters["p99_ms"] = at(99);
        state.counters["frames"] = double(frames.size());
        state.counters["syncs_per_frame"] = double(movedSyncs) / double(frames.size());
    }
}

// A search's new results as the view takes them: the model reset and the
// rows it shows made anew, the time on the GUI thread; the frame that shows
// them follows (counter frame_ms).
void BM_ChatListReset(benchmark::State& state)
{
    Scene scene(true);
    if (!shown(scene, state))
        return;
    std::vector<double> frames;
    for (auto _ : state) {
        scene.chats.announceAnew();
        state.PauseTiming();
        QElapsedTimer timer;
        timer.start();
        waitForFrame(scene.window);
        frames.push_back(double(timer.nsecsElapsed()) / 1e6);
        state.ResumeTiming();
    }
    std::sort(frames.begin(), frames.end());
    if (!frames.empty())
        state.counters["frame_ms"] = frames[frames.size() / 2];
}
BENCHMARK(BM_ChatListReset)->Unit(benchmark::kMillisecond)->Iterations(100);

void BM_ChatListFlick(benchmark::State& state) { flick(state, true); }
BENCHMARK(BM_ChatListFlick)->Unit(benchmark::kMillisecond)->Iterations(2);
void BM_PlainListFlick(benchmark::State& state) { flick(state, false); }
BENCHMARK(BM_PlainListFlick)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    qmlscene::prepareProcess();
    qmlRegisterSingletonType<FormatUtils>("com.desktop.project", 1, 0, "FormatUtils",
                                          [](QQmlEngine*, QJSEngine*) -> QObject* { return new FormatUtils; });
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("BM_ChatListFirstFrame/iterations:5", "BM_PlainListFirstFrame/iterations:5");
    reporter.printRatio("BM_ChatListFlick/iterations:2", "BM_PlainListFlick/iterations:2");
    // The goal is set on the p99 frame.
    reporter.printCounterRatio("BM_ChatListFlick/iterations:2", "BM_PlainListFlick/iterations:2", "p99_ms");
    return 0;
}

#include "bench_mainviewlist.moc"
