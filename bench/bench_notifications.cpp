// From showNotification to the popup's first frame (a new view and engine
// each time), beside showing an already built popup view again, in the same
// run. Run it on an X display: scripts/with-xvfb.sh build/bench/bench_notifications
#include "support/desktop/fakeuiclient.h"
#include "ui/notificationsound.h"
#include "ui/notificationsystem.h"
#include "ui/uiservice_qml.h"

#include "ratioreporter.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QQmlEngine>
#include <QQuickView>
#include <QTimer>

#include <memory>

namespace {

// Times how long a notification popup takes to reach the screen, once through the notification
// system and once by showing a prebuilt view again. A single UI service, set up in main before the
// benchmarks run, supplies the notification system. Both benchmarks measure by hand from the
// request to the next swapped frame, and clean up after the time has been taken. A frame that does
// not come within the timeout ends the benchmark with an error.
const QUrl kMainQml(QStringLiteral("qrc:/uibench/application.qml"));
const QUrl kPopupQml(QStringLiteral("qrc:/qml/NotificationPopup.qml"));
constexpr int kFrameTimeoutMsecs = 20000;

// Reports itself as stopped and plays nothing, so audio has no part in the measured time.
class SilentSound : public NotificationSound
{
public:
    using NotificationSound::NotificationSound;
    bool isStopped() const override { return true; }
    void play() override {}
};

// The UI service the popups find through the client, started once.
struct Setting
{
    // The factory has to be in place before the service is built from the parts, and the client
    // has to know the service before it starts. The factory stores the system it makes in this
    // object, and the last line uses it, so it must have run by the time start() returns. It
    // captures this, so the object must not be moved or copied.
    Setting()
    {
        UiService_QML::Parts parts = UiService_QML::programParts();
        parts.mainQmlUrl = kMainQml;
        parts.makeNotificationSystem = [this](QObject* parent) {
            NotificationSystem::Options options;
            options.makeSound = [](QObject* soundParent) { return new SilentSound(soundParent); };
            system = new NotificationSystem(options, parent);
            return system;
        };
        service = std::make_unique<UiService_QML>(parts);
        client.setUiService(service.get());
        service->start();
        // Popups are not shown over an active main window.
        system->setApplicationWindow(nullptr);
    }

    FakeUiClient client;
    std::unique_ptr<UiService_QML> service;
    // Not owned: it is created with the parent that the factory is given.
    NotificationSystem* system = nullptr;
};

// Made by main, inside the application's lifetime.
Setting* theSetting = nullptr;

// Valid only after main has set theSetting, since the pointer is not checked.
Setting& setting()
{
    return *theSetting;
}

// Returns true at the next frame swap and false after 20 s. With a threaded render loop the signal
// comes from the render thread, so the queued connection brings it to the thread that runs this
// loop. Swaps from before the call are not seen, so call it right after asking for the frame.
bool waitForFrame(QQuickWindow* window)
{
    QEventLoop loop;
    QObject::connect(window, &QQuickWindow::frameSwapped, &loop, [&loop] { loop.exit(0); }, Qt::QueuedConnection);
    QTimer::singleShot(kFrameTimeoutMsecs, &loop, [&loop] { loop.exit(1); });
    return loop.exec() == 0;
}

void settle()
{
    // processEvents() alone does not carry out every pending deleteLater(), so the deferred
    // deletions are sent explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

void BM_ShownViewAgainFirstFrame(benchmark::State& state)
{
    setting();
    QQuickView view;
    view.setResizeMode(QQuickView::SizeViewToRootObject);
    view.setFlags(Qt::Popup | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    view.setColor(Qt::transparent);
    view.engine()->addImportPath(QStringLiteral("qrc:/qml/imports"));
    // Initial properties are applied when the root object is created, so they must be set before
    // setSource(). 600000 ms are ten minutes, far longer than the frame timeout.
    view.setInitialProperties({{QStringLiteral("chatId"), QVariant::fromValue(Int64(1))},
                               {QStringLiteral("messageId"), QVariant::fromValue(Int64(2))},
                               {QStringLiteral("ttlMsec"), 600000}});
    // Loaded once, before the loop, so the iterations do not pay for compiling the QML.
    view.setSource(kPopupQml);
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        view.show();
        const bool shown = waitForFrame(&view);
        // Manual time is given in seconds: 16,000,000 ns become 0.016. Hiding and settling come
        // afterwards and are not counted.
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
        view.hide();
        settle();
        if (!shown) {
            state.SkipWithError("no first frame");
            break;
        }
    }
}
BENCHMARK(BM_ShownViewAgainFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_ShowNotificationFirstFrame(benchmark::State& state)
{
    NotificationSystem* system = setting().system;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        system->showNotification(1, 2, 600000);
        // An empty list means that no popup was made. Testing it first keeps last() from being
        // called on an empty list and reports the case as a missing frame.
        const bool shown = !system->popups().isEmpty() && waitForFrame(system->popups().last());
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
        // Runs even when no frame came, so a popup is not left open for what follows.
        system->closeAllNotifications();
        settle();
        if (!shown) {
            state.SkipWithError("no first frame");
            break;
        }
    }
}
BENCHMARK(BM_ShowNotificationFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // No catalogues and no repositories here: the lines saying so would drown
    // the results.
    QLoggingCategory::setFilterRules(
        QStringLiteral("app.uiService.warning=false\napp.uiService.critical=false\n"
                       "app.NotificationPresenter.critical=false\napp.trayPresenter.critical=false"));
    benchmark::Initialize(&argc, argv);
    // Lives on main's stack after app, so it is destroyed while the application still exists.
    Setting shared;
    theSetting = &shared;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The names carry the MinTime and manual time settings of the registrations, so a change there
    // has to be repeated here.
    reporter.printRatio("BM_ShowNotificationFirstFrame/min_time:2.000/manual_time",
                        "BM_ShownViewAgainFirstFrame/min_time:2.000/manual_time");
    return 0;
}
