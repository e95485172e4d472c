// The look's own cost: from a new engine to the first frame of the gallery
// (every control and component of the style), and 1,000 entries of the
// common list delegate, each beside as many of Qt's unstyled control
// templates in the same run. Run on an X display (scripts/with-xvfb.sh).
#include "benchframes.h"
#include "qmlscene.h"
#include "ratioreporter.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

namespace {

// A window of plain controls in about the numbers the gallery holds: Qt's
// control templates with a rectangle and a text each, without a style.
const char kPlainWindow[] = R"(
import QtQuick 2.15
import QtQuick.Window 2.15
import QtQuick.Templates 2.15 as T
Window {
    width: 1000; height: 750; visible: true
    Flow {
        anchors.fill: parent; anchors.margins: 24; spacing: 16
        Repeater { model: 3; T.TabButton { id: c; text: "Tab " + index; contentItem: Text { text: c.text } background: Rectangle { implicitWidth: 80; implicitHeight: 40 } } }
        Repeater { model: 12; T.Button { id: c; text: "Button " + index; contentItem: Text { text: c.text } background: Rectangle { implicitWidth: 80; implicitHeight: 36; radius: 8; color: c.down ? "#0287c0" : "#009fe3" } } }
        Repeater { model: 12; T.CheckBox { id: c; text: "Check " + index; indicator: Rectangle { implicitWidth: 20; implicitHeight: 20; border.width: 2 } contentItem: Text { leftPadding: 28; text: c.text } } }
        Repeater { model: 3; T.Switch { id: c; text: "Switch " + index; indicator: Rectangle { implicitWidth: 36; implicitHeight: 20; radius: 10 } contentItem: Text { leftPadding: 44; text: c.text } } }
        Repeater { model: 10; T.TextField { placeholderText: "Field " + index; background: Rectangle { implicitWidth: 200; implicitHeight: 40; border.width: 1 } } }
        Repeater { model: 3; T.Slider { id: c; value: 0.4; background: Rectangle { implicitWidth: 200; implicitHeight: 4 } handle: Rectangle { x: c.visualPosition * (c.width - 16); implicitWidth: 16; implicitHeight: 16; radius: 8 } } }
        Repeater { model: 8; T.ToolButton { id: c; text: "T" + index; contentItem: Text { text: c.text } background: Rectangle { implicitWidth: 36; implicitHeight: 36 } } }
        Repeater { model: 10; T.ItemDelegate { id: c; width: 280; text: "Entry " + index; contentItem: Text { text: c.text } background: Rectangle { implicitHeight: 64 } } }
        Repeater { model: 20; Text { text: "Label " + index } }
    }
}
)";

// The root is a Column without a window, so creating it builds the items but draws nothing. index
// % 5 gives unread counts from 0 to 4, so 200 of the 1,000 entries have none and the others have a
// count to show.
const char kStyledDelegates[] = R"(
import QtQuick 2.15
import com.desktop.common 1.0
Column {
    Repeater {
        model: 1000
        ListDelegate { width: 320; title: "Anna Schmidt " + index; subtitle: "See you tomorrow"; time: "12:40"; unreadCount: index % 5 }
    }
}
)";

// The same number of entries at the same width, each with one text and one rectangle, as the
// baseline for the styled list.
const char kPlainDelegates[] = R"(
import QtQuick 2.15
import QtQuick.Templates 2.15 as T
Column {
    Repeater {
        model: 1000
        T.ItemDelegate {
            id: c; width: 320; implicitHeight: 64; text: "Anna Schmidt " + index
            contentItem: Text { text: c.text }
            background: Rectangle { color: c.hovered ? "#eff3f6" : "transparent" }
        }
    }
}
)";

using benchtiming::waitForFrame;

// Takes the scene either from the url or, if data is not empty, from data. In the second case url
// only names the source and serves as the base for relative paths. The clock runs from the new
// engine on, so loading the QML, creating the objects and drawing the first frame are all
// included.
void firstFrame(benchmark::State& state, const QUrl& url, const QByteArray& data)
{
    for (auto _ : state) {
        QQmlEngine engine;
        qmlscene::prepareEngine(&engine);
        QQmlComponent component(&engine);
        if (data.isEmpty())
            component.loadUrl(url);
        else
            component.setData(data, url);
        std::unique_ptr<QObject> root(component.create());
        auto* window = qobject_cast<QQuickWindow*>(root.get());
        // Null if the QML did not compile, if creation failed, or if the root object is not a
        // window.
        if (!window) {
            state.SkipWithError(qPrintable(component.errorString()));
            return;
        }
        window->show();
        waitForFrame(window);
        // Taking down the window and handling the events this leaves behind are kept off the
        // clock, as they come after the first frame.
        state.PauseTiming();
        root.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}

void BM_GalleryFirstFrame(benchmark::State& state)
{
    // The empty data makes firstFrame load the gallery from its file.
    firstFrame(state, QUrl::fromLocalFile(QStringLiteral(ZORVEK_QML_GALLERY)), QByteArray());
}
BENCHMARK(BM_GalleryFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_PlainControlsFirstFrame(benchmark::State& state)
{
    firstFrame(state, QUrl(QStringLiteral("qrc:/bench/plain.qml")), kPlainWindow);
}
BENCHMARK(BM_PlainControlsFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(10);

// Instantiation only: the component is compiled once, outside the timing.
void instantiate(benchmark::State& state, const char* source)
{
    QQmlEngine engine;
    qmlscene::prepareEngine(&engine);
    QQmlComponent component(&engine);
    component.setData(source, QUrl(QStringLiteral("qrc:/bench/delegates.qml")));
    // A first creation outside the loop shows whether the source works at all, and takes one-time
    // costs such as loading types away from the first timed iteration.
    std::unique_ptr<QObject> warm(component.create());
    if (!warm) {
        state.SkipWithError(qPrintable(component.errorString()));
        return;
    }
    // Released before timing starts, so a second set of 1,000 entries is not alive during the
    // measurement.
    warm.reset();
    for (auto _ : state) {
        std::unique_ptr<QObject> items(component.create());
        // Keeps the compiler from treating the created object as unused.
        benchmark::DoNotOptimize(items.get());
        // Only creation is timed. Destroying the 1,000 entries and handling leftover events happen
        // while the clock is stopped, and each iteration starts without the entries of the one
        // before.
        state.PauseTiming();
        items.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}

void BM_ListDelegates1000(benchmark::State& state)
{
    instantiate(state, kStyledDelegates);
}
// The fixed count gives each benchmark ten creations and adds "/iterations:10" to its name, which
// main relies on.
BENCHMARK(BM_ListDelegates1000)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_PlainItemDelegates1000(benchmark::State& state)
{
    instantiate(state, kPlainDelegates);
}
BENCHMARK(BM_PlainItemDelegates1000)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // Comes after the application object and before the benchmarks create their first engine.
    qmlscene::prepareProcess();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Each ratio sets a styled benchmark against its plain counterpart from the same run. The
    // names must match the registered ones, including the iteration suffix.
    reporter.printRatio("BM_GalleryFirstFrame/iterations:10", "BM_PlainControlsFirstFrame/iterations:10");
    reporter.printRatio("BM_ListDelegates1000/iterations:10", "BM_PlainItemDelegates1000/iterations:10");
    return 0;
}
