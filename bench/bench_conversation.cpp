// A chat of 100,000 messages in the real client (its main with the test
// hook) against the loopback deployment: from the click on the chat to the
// newest message on the screen, and the times between frames while the
// wheel flicks through its newest 1,000 messages of every kind; beside the
// same flick through a ListView of 1,000 plain text rows in the bench's own
// window, measured in the same run. Needs an X display.
#include "benchenvironment.h"
#include "ratioreporter.h"

#ifdef ZORVEK_SHELL_PROGRAM
#include "benchshellchat.h"
#endif

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

namespace {

constexpr int kBenchFlickNotches = 300;

struct FrameFigures
{
    int frames = 0;
    double median = 0;
    double p99 = 0;
};
FrameFigures gPlainFrames;
FrameFigures gConversationFrames;

// The reference: 1,000 plain text rows, flicked by the same wheel notches.
void BM_PlainListViewFlick(benchmark::State& state)
{
    for (auto _ : state) {
        QQuickView view;
        view.resize(1000, 750);
        QQmlComponent component(view.engine());
        component.setData("import QtQuick 2.15\n"
                          "ListView { width: 1000; height: 750; model: 1000; spacing: 4\n"
                          "  delegate: Text { width: ListView.view.width; height: 48; text: \"Message \" + (index + 1);"
                          " font.pixelSize: 16 } }\n",
                          QUrl());
        auto* list = qobject_cast<QQuickItem*>(component.create());
        if (!list) {
            state.SkipWithError("no list");
            break;
        }
        list->setParentItem(view.contentItem());
        view.show();
        if (!QTest::qWaitForWindowExposed(&view))
            state.SkipWithError("no window");
        QMetaObject::invokeMethod(list, "positionViewAtEnd");
        QTest::qWait(200);
        QVector<double> intervals;
        QElapsedTimer clock;
        QObject::connect(&view, &QQuickWindow::frameSwapped, &view, [&] {
            if (clock.isValid())
                intervals.append(clock.nsecsElapsed() / 1e6);
            clock.start();
        });
        QElapsedTimer wheelClock;
        wheelClock.start();
        const QPointF at(500, 375);
        for (int i = 0; i < kBenchFlickNotches; ++i) {
            QWheelEvent event(at, view.mapToGlobal(at.toPoint()), QPoint(), QPoint(0, 120), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            event.setTimestamp(ulong(wheelClock.elapsed()) + 1);
            QCoreApplication::sendEvent(&view, &event);
            QTest::qWait(30);
        }
        std::sort(intervals.begin(), intervals.end());
        gPlainFrames.frames = intervals.size();
        gPlainFrames.median = intervals.isEmpty() ? 0 : intervals.at(intervals.size() / 2);
        gPlainFrames.p99 = intervals.isEmpty() ? 0 : intervals.at(std::min(intervals.size() - 1, int(intervals.size() * 0.99)));
        state.SetIterationTime(gPlainFrames.median / 1000.0);
        delete list;
    }
}
BENCHMARK(BM_PlainListViewFlick)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

#ifdef ZORVEK_SHELL_PROGRAM

// The messages of the chat: 100,000 unless the environment says otherwise.
int benchMessageTotal()
{
    const int asked = qEnvironmentVariableIntValue("BENCH_CONVERSATION_MESSAGES");
    return asked > 0 ? asked : 100000;
}

// One profile with the chat, made once.
struct BenchConversation : BenchShellChat
{
    bool ready = false;

    BenchConversation() { ready = error.isEmpty() && fill(); }

    // 99,000 texts, then 1,000 of every kind but the newest, a text; all
    // read. The program's own text is the oldest: the server numbered it 1,
    // and the others follow it in a chat whose history has no gaps, so that
    // no page of it needs the server.
    bool fill()
    {
        BenchShellStorage alice(*this);
        ConversationStorage& storage = alice.storage;
        if (!storage.isOpen()) {
            error = QStringLiteral("container not open");
            return false;
        }
        const ConversationStorage::Row& sent = alice.sent;
        const qint64 bob = alice.bob;
        const QByteArray& bobHash = alice.bobHash;
        const int total = benchMessageTotal();
        const QDateTime start = QDateTime::currentDateTime().addSecs(-qint64(total + 1) * 60);
        const char* const kinds[] = {"", "application/pdf", "com.zorvek.imagemessage", "com.zorvek.voicemessage",
                                     "com.zorvek.service.missedcall", "com.zorvek.service.screenshot.taken",
                                     "com.zorvek.removedmessage", "com.zorvek.textmessagewithpreview"};
        storage.begin();
        for (int i = 1; i <= total; ++i) {
            ConversationStorage::Message m;
            const bool own = i % 3 == 0;
            m.contactId = own ? sent.contactId : bob;
            m.senderHash = own ? sent.senderHash : bobHash;
            m.kind = own ? 1 : 0;
            m.text = QStringLiteral("Message %1").arg(i);
            m.dateTime = start.addSecs(qint64(i) * 60);
            m.statuses = {own ? 1 : 3, own ? 3 : 0};
            if (i > total - 1000 && i < total) {
                const char* kind = kinds[i % 8];
                m.typeIdentifier = QLatin1String(kind);
                if (i % 8 == 1 || i % 8 == 2 || i % 8 == 3) {
                    m.fileName = QStringLiteral("file%1.bin").arg(i);
                    m.fileSize = 100000 + i;
                    m.statuses << (qint64(2) << 8);
                }
                if (i % 8 == 4 || i % 8 == 5)
                    m.kind = 3;
                if (i % 8 == 0 && i % 16 == 0)
                    m.entities = "{\"entities\":[{\"type\":\"Bold\",\"begin\":0,\"end\":7}],\"version\":1}";
            }
            if (!storage.insert(sent.chatId, m, 1 + i)) {
                error = storage.error();
                return false;
            }
        }
        // All read: the chat opens at its newest message.
        return storage.exec(QStringLiteral("UPDATE Messages SET dateTime = ? WHERE id = ?"),
                            {start.toMSecsSinceEpoch(), sent.id})
               && storage.exec(QStringLiteral("UPDATE Chats SET lastReadServerMessageId = ? WHERE id = ?"),
                               {1 + total, sent.chatId})
               && storage.commit();
    }
};

BenchConversation& benchConversation()
{
    static BenchConversation conversation;
    return conversation;
}

// The main view with the chat's row, nothing downloaded of itself.
bool inMainViewWithoutDownloads(ShellClient& alice)
{
    if (!alice.reachesMainView() || !alice.waitVisible(QStringLiteral("chatRow:Bob"), 30000))
        return false;
    alice.set(QStringLiteral("autoDownloadImages"), QStringLiteral("false"));
    alice.set(QStringLiteral("autoDownloadFiles"), QStringLiteral("false"));
    return true;
}

QVector<double> gOpenMs;

// From the click on the chat to its newest message on the screen.
void BM_OpenChatOf100kMessages(benchmark::State& state)
{
    BenchConversation& c = benchConversation();
    if (!c.ready) {
        state.SkipWithError(qPrintable(c.error));
        return;
    }
    const QString newest = QStringLiteral("message:Message %1").arg(benchMessageTotal());
    for (auto _ : state) {
        ShellClient alice(c.deployment, c.aliceHome.path());
        if (!inMainViewWithoutDownloads(alice)) {
            state.SkipWithError("no main view");
            break;
        }
        QElapsedTimer timer;
        timer.start();
        alice.click(QStringLiteral("chatRow:Bob"));
        if (!alice.waitProp(newest, QStringLiteral("inView"), QStringLiteral("true"), 60000)) {
            std::fprintf(stderr, "shown: %s\n", qPrintable(alice.items(QStringLiteral("message:"))));
            state.SkipWithError("the newest message not shown");
            break;
        }
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
        gOpenMs << timer.nsecsElapsed() / 1e6;

        // The flick through the newest thousand, by the same notches.
        alice.command(QStringLiteral("frametimes start"), QStringLiteral("frametimes started"));
        for (int i = 0; i < kBenchFlickNotches / 30; ++i)
            alice.command(QStringLiteral("wheel messageList 3600"), QStringLiteral("wheeled "), 30000);
        const QStringList figures = alice.command(QStringLiteral("frametimes stop"), QStringLiteral("frametimes "))
                                        .split(QLatin1Char(' '));
        if (figures.size() == 4) {
            gConversationFrames.frames = figures.at(1).toInt();
            gConversationFrames.median = figures.at(2).toDouble();
            gConversationFrames.p99 = figures.at(3).toDouble();
        }
    }
}
BENCHMARK(BM_OpenChatOf100kMessages)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// The chat opened at its newest message; skips the benchmark when not.
bool openedAtTheNewest(ShellClient& alice, benchmark::State& state)
{
    if (!inMainViewWithoutDownloads(alice)) {
        state.SkipWithError("no main view");
        return false;
    }
    alice.click(QStringLiteral("chatRow:Bob"));
    const QString newest = QStringLiteral("message:Message %1").arg(benchMessageTotal());
    if (!alice.waitProp(newest, QStringLiteral("inView"), QStringLiteral("true"), 60000)) {
        state.SkipWithError("the newest message not shown");
        return false;
    }
    return true;
}

struct LongHistoryFigures
{
    QVector<double> ctrlHomeMs;
    QVector<double> dragToTopMs;
    QVector<double> ctrlEndMs;
    QVector<long> rssGrowthKb;
    QVector<int> rowsHeld;
    QVector<double> dragToMiddleMs;
    QVector<double> foundFarBackMs;
};
LongHistoryFigures gLongHistory;

long shellRssKb(ShellClient& client)
{
    return benchResidentKb(client.process().processId());
}

// Milliseconds until the item is in the list's view; -1 when it never is.
double msUntilInView(ShellClient& client, const QString& name, const std::function<void()>& act)
{
    QElapsedTimer timer;
    timer.start();
    act();
    if (!client.waitProp(name, QStringLiteral("inView"), QStringLiteral("true"), 60000))
        return -1;
    return timer.nsecsElapsed() / 1e6;
}

// Wheel turns through the list until the model is idle again, each turn
// about a screen.
void wheelThrough(ShellClient& client, int turns, int dy)
{
    for (int i = 0; i < turns; ++i) {
        client.command(QStringLiteral("wheel messageList %1").arg(dy), QStringLiteral("wheeled "), 30000);
        const bool idle = QTest::qWaitFor(
            [&] { return client.prop(QStringLiteral("chatMessageModel"), QStringLiteral("busy")) == QLatin1String("false"); },
            5000);
        Q_UNUSED(idle)
    }
}

// The top of the chat from its newest message by Ctrl+Home and by the
// scroll bar's thumb dragged up, back by Ctrl+End; the resident memory
// after the chat opened against after reading a few thousand messages at
// either end and jumping between them.
void BM_ReachTheOldestOf100kMessages(benchmark::State& state)
{
    BenchConversation& c = benchConversation();
    if (!c.ready) {
        state.SkipWithError(qPrintable(c.error));
        return;
    }
    const QString newest = QStringLiteral("message:Message %1").arg(benchMessageTotal());
    const QString oldest = QStringLiteral("message:Hello");
    for (auto _ : state) {
        ShellClient alice(c.deployment, c.aliceHome.path());
        if (!openedAtTheNewest(alice, state))
            break;
        const long rssOpened = shellRssKb(alice);
        bool focused = false;
        for (int i = 0; i < 30 && !focused; ++i) {
            alice.key(QStringLiteral("Tab"));
            focused = alice.prop(QStringLiteral("messageList"), QStringLiteral("activeFocus")) == QLatin1String("true");
        }
        if (!focused) {
            state.SkipWithError("the list takes no focus");
            break;
        }
        // Up from the newest for a while, as a reader does first.
        wheelThrough(alice, 15, 3600);
        const double home = msUntilInView(alice, oldest, [&] { alice.key(QStringLiteral("Ctrl+Home")); });
        wheelThrough(alice, 15, -3600);
        const double end = msUntilInView(alice, newest, [&] { alice.key(QStringLiteral("Ctrl+End")); });
        const double drag = msUntilInView(alice, oldest, [&] {
            alice.command(QStringLiteral("drag messageScrollBar 0 -5000"), QStringLiteral("dragged "));
        });
        wheelThrough(alice, 15, -3600);
        msUntilInView(alice, newest, [&] { alice.key(QStringLiteral("Ctrl+End")); });
        wheelThrough(alice, 15, 3600);
        const long rssAfter = shellRssKb(alice);
        // With ZORVEK_SHELL_TEST_CENSUS set: the rows' delegates alive,
        // and those the list kept after their row left the model.
        const QString census = alice.command(QStringLiteral("census 12 MessageDelegate"), QStringLiteral("census "));
        if (census != QLatin1String("census -"))
            std::fprintf(stderr, "live objects after reading back: %s\n", qPrintable(census));
        const QString rows = alice.command(QStringLiteral("modelrows messageList identificator"), QStringLiteral("modelrows "));
        if (home < 0 || end < 0 || drag < 0) {
            std::fprintf(stderr, "Ctrl+Home %.0f ms, Ctrl+End %.0f ms, drag %.0f ms; shown: %s\n", home, end, drag,
                         qPrintable(alice.items(QStringLiteral("message:"))));
            state.SkipWithError("an end of the chat was not reached");
            break;
        }
        gLongHistory.ctrlHomeMs << home;
        gLongHistory.ctrlEndMs << end;
        gLongHistory.dragToTopMs << drag;
        gLongHistory.rssGrowthKb << rssAfter - rssOpened;
        gLongHistory.rowsHeld << rows.count(QLatin1Char('|')) + 1;
        state.SetIterationTime(home / 1000.0);
    }
}
BENCHMARK(BM_ReachTheOldestOf100kMessages)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// The numbers of the messages whose rows the list has made ("Message N").
QList<int> madeMessageNumbers(ShellClient& client)
{
    QList<int> numbers;
    const QString line = client.items(QStringLiteral("message:Message "));
    for (const QString& name : line.mid(line.indexOf(QLatin1Char(' ')) + 1).split(QLatin1Char(','), Qt::SkipEmptyParts))
        numbers << name.mid(name.lastIndexOf(QLatin1Char(' ')) + 1).toInt();
    return numbers;
}

// From the newest message: the scroll bar's thumb dragged to the middle of
// the bar and let go, until the rows made are those of the middle of the
// chat; then a message found by the chat's search seven eighths of the
// chat back, from the click on the result until it is in view.
void BM_ReachAPlaceFarBackIn100kMessages(benchmark::State& state)
{
    BenchConversation& c = benchConversation();
    if (!c.ready) {
        state.SkipWithError(qPrintable(c.error));
        return;
    }
    const int total = benchMessageTotal();
    const int farBack = total / 8 + 345;
    const QString found = QStringLiteral("message:Message %1").arg(farBack);
    for (auto _ : state) {
        ShellClient alice(c.deployment, c.aliceHome.path());
        if (!openedAtTheNewest(alice, state))
            break;
        // The thumb stands for the whole chat once its count is known.
        if (!QTest::qWaitFor(
                [&] { return alice.prop(QStringLiteral("messageScrollBar"), QStringLiteral("size")).toDouble() < 0.01; },
                10000)) {
            state.SkipWithError("the scroll bar never spans the whole chat");
            break;
        }
        QElapsedTimer timer;
        timer.start();
        alice.command(QStringLiteral("drag messageScrollBar 0 4"), QStringLiteral("dragged "));
        const bool middle = QTest::qWaitFor(
            [&] {
                const QList<int> made = madeMessageNumbers(alice);
                if (made.isEmpty())
                    return false;
                const auto [low, high] = std::minmax_element(made.begin(), made.end());
                return *low > total * 2 / 5 && *high < total * 3 / 5;
            },
            60000);
        const double drag = timer.nsecsElapsed() / 1e6;

        alice.click(QStringLiteral("chatSearch"));
        alice.type(QString::number(farBack));
        bool listed = alice.clickWhenVisible(QStringLiteral("searchMessages"))
                      && alice.waitVisible(QStringLiteral("foundMessage_0"), 30000);
        double search = -1;
        if (listed)
            search = msUntilInView(alice, found, [&] { alice.click(QStringLiteral("foundMessage_0")); });
        if (!middle || search < 0) {
            std::fprintf(stderr, "middle %d, found %.0f ms; made: %s\n", int(middle), search,
                         qPrintable(alice.items(QStringLiteral("message:"))));
            state.SkipWithError("the place was not reached");
            break;
        }
        gLongHistory.dragToMiddleMs << drag;
        gLongHistory.foundFarBackMs << search;
        state.SetIterationTime(drag / 1000.0);
    }
}
BENCHMARK(BM_ReachAPlaceFarBackIn100kMessages)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

#endif

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("flick frame times, plain ListView of 1000 rows: %d frames, median %.2f ms, p99 %.2f ms\n",
                gPlainFrames.frames, gPlainFrames.median, gPlainFrames.p99);
    std::printf("flick frame times, conversation of every kind:   %d frames, median %.2f ms, p99 %.2f ms\n",
                gConversationFrames.frames, gConversationFrames.median, gConversationFrames.p99);
    if (gPlainFrames.median > 0 && gPlainFrames.p99 > 0)
        std::printf("ratio to the plain ListView: median %.2f, p99 %.2f\n", gConversationFrames.median / gPlainFrames.median,
                    gConversationFrames.p99 / gPlainFrames.p99);
    const auto& times = reporter.times();
    const auto open = times.find("BM_OpenChatOf100kMessages/iterations:3/manual_time");
    if (open != times.end())
        std::printf("open a chat of 100k messages to its newest message on the screen: %.1f ms\n", open->second);
#ifdef ZORVEK_SHELL_PROGRAM
    const auto range = [](const auto& values) {
        if (values.isEmpty())
            return QStringLiteral("-");
        const auto [low, high] = std::minmax_element(values.begin(), values.end());
        return QStringLiteral("%1-%2").arg(double(*low), 0, 'f', 0).arg(double(*high), 0, 'f', 0);
    };
    std::printf("open a chat of 100k messages to its newest message on the screen, each run: %s ms (goal: under 200 ms)\n",
                qPrintable(range(gOpenMs)));
    std::printf("oldest of 100k by Ctrl+Home: %s ms; by the scroll bar dragged up: %s ms; newest by Ctrl+End: %s ms "
                "(goal: under 2000 ms)\n",
                qPrintable(range(gLongHistory.ctrlHomeMs)), qPrintable(range(gLongHistory.dragToTopMs)),
                qPrintable(range(gLongHistory.ctrlEndMs)));
    std::printf("middle of 100k by the scroll bar dragged there: %s ms; a found message 7/8 of the chat back: %s ms "
                "(goal: under 2000 ms)\n",
                qPrintable(range(gLongHistory.dragToMiddleMs)), qPrintable(range(gLongHistory.foundFarBackMs)));
    std::printf("RSS growth after reading at both ends and jumping between them: %s kB (goal: under 102400 kB); "
                "rows held at the end: %s\n",
                qPrintable(range(gLongHistory.rssGrowthKb)), qPrintable(range(gLongHistory.rowsHeld)));
#endif
    return 0;
}
