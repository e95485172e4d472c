// The multimedia viewer, rendered on an X display (scripts/with-xvfb.sh):
// - opening it on a 4000 x 3000 JPEG to its first frame with the picture:
//   the bytes into the viewer's image provider, as the presenter hands them
//   over, and the viewer's picture view showing them, beside a plain QML
//   Image showing the same file, same run;
// - a 1080p 30 fps H.264 clip of 10 s played by the player into the
//   viewer's VideoOutput in real time: the share of frames presented later
//   than one frame period after they were due, and the wall and CPU time
//   beside decoding the same frames with the ffmpeg tool alone, same run.
//   Goal: under 1 % late.
#include "benchframes.h"
#include "benchplayback.h"
#include "imageviewerprovider.h"
#include "multimedia/multimediaplayer.h"
#include "qmlscene.h"
#include "ratioreporter.h"

#include <benchmark/benchmark.h>

#include <QAbstractVideoSurface>
#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QLoggingCategory>
#include <QPainter>
#include <QPointer>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QVideoSurfaceFormat>

#include <sys/resource.h>

#include <cstdio>
#include <memory>

namespace {

// Prepares one generated JPEG and one generated clip, then times how the viewer shows each of them
// against a plain reference. Main fills the picture and clip globals before it starts the
// benchmarks, because the benchmark functions only read them. The picture benchmarks share one
// routine that builds a window, sets an image source and waits for the frame that shows it. The
// video benchmark puts a counting surface between the player and the VideoOutput, so each frame is
// timed on its way through. Its results stay in globals, since main prints the summary after the
// benchmark functions have returned.
QTemporaryDir* benchDir = nullptr;
QByteArray pictureBytes;
QString picturePath;
QString clipPath;
QByteArray clipBytes;
// At 30 frames a second a frame lasts 1000 / 30 = 33.3 ms, cut to whole milliseconds here.
// LatenessSurface hands it to its frame counter as the limit for lateness.
constexpr qint64 kViewerFramePeriodMs = 33;
// These results start at zero and keep that value if the benchmark that fills them is filtered out
// or stops early, so whoever divides by them has to check first.
int viewerPresented = 0;
int viewerLate = 0;
double viewerCpu = 0;
double viewerWall = 0;
double toolCpu = 0;
double toolWall = 0;

using benchtiming::cpuSeconds;
using benchtiming::waitForFrame;

// %1 takes the directory of the viewer's QML files. The alias lets C++ reach the view through the
// root object's properties.
const char kViewerPictureScene[] = R"(
import QtQuick 2.15
import QtQuick.Window 2.15
import "file:%1" as Viewer
Window {
    width: 1000; height: 750; visible: true; color: "black"
    property alias view: view
    Viewer.ImageView { id: view; anchors.fill: parent }
}
)";

const char kPlainPictureScene[] = R"(
import QtQuick 2.15
import QtQuick.Window 2.15
Window {
    width: 1000; height: 750; visible: true; color: "black"
    property alias picture: picture
    Image { id: picture; anchors.fill: parent; asynchronous: true; fillMode: Image.PreserveAspectFit; smooth: true; mipmap: true }
}
)";

// surfaceSource is a context property, so it has to be set on the engine's root context before
// this scene is created.
const char kVideoScene[] = R"(
import QtQuick 2.15
import QtQuick.Window 2.15
import QtMultimedia 5.15
Window {
    width: 1000; height: 750; visible: true; color: "black"
    VideoOutput { anchors.fill: parent; source: surfaceSource; fillMode: VideoOutput.PreserveAspectFit }
}
)";

struct PictureScene
{
    // Declared before root, so it is destroyed after it: the QML objects must not outlive their
    // engine.
    QQmlEngine engine;
    std::unique_ptr<QObject> root;
    QQuickWindow* window = nullptr;
    // The engine takes ownership in addImageProvider, so this pointer is only borrowed and is
    // valid as long as the engine is.
    ImageViewerProvider* provider = new ImageViewerProvider;
    QString error;

    explicit PictureScene(bool viewer)
    {
        qmlscene::prepareEngine(&engine);
        engine.addImageProvider(QStringLiteral("ImageViewerProvider"), provider);
        QQmlComponent component(&engine);
        const QByteArray scene = viewer ? QString::fromLatin1(kViewerPictureScene)
                                              .arg(QStringLiteral(ZORVEK_VIEWER_QML_DIR))
                                              .toUtf8()
                                        : QByteArray(kPlainPictureScene);
        component.setData(scene, QUrl(QStringLiteral("qrc:/bench/picture.qml")));
        root.reset(component.create());
        window = qobject_cast<QQuickWindow*>(root.get());
        // The cast gives null both when creation failed and when the root is no window. Callers
        // test window and report error.
        if (!window)
            error = component.errorString();
    }
};

// From the bytes handed over to the first frame that shows the picture.
void pictureFirstFrame(benchmark::State& state, bool viewer)
{
    for (auto _ : state) {
        // Building the engine, compiling the scene and showing the empty window stay off the
        // clock, so both variants start from a window that is already on the screen.
        state.PauseTiming();
        PictureScene scene(viewer);
        if (!scene.window) {
            state.SkipWithError(qPrintable(scene.error));
            return;
        }
        scene.window->show();
        waitForFrame(scene.window);
        // The viewer wraps its image, so the item to watch is the view's own picture property. The
        // plain scene exposes its Image directly. Both then answer to the same status and
        // implicitWidth checks.
        QQuickItem* picture = viewer ? scene.root->property("view").value<QQuickItem*>()->property("picture").value<QQuickItem*>()
                                     : scene.root->property("picture").value<QQuickItem*>();
        state.ResumeTiming();
        if (viewer) {
            // The bytes go in under the id 1 before the source is set, because setting the source
            // is what makes QML ask the provider for that id.
            scene.provider->insertImage(QStringLiteral("1"), pictureBytes);
            scene.root->property("view").value<QQuickItem*>()->setProperty(
                "source", QUrl(QStringLiteral("image://ImageViewerProvider/1")));
        } else {
            picture->setProperty("source", QUrl::fromLocalFile(picturePath));
        }
        // Image status 0 is Null and 2 is Loading. The loop keeps the event loop turning until the
        // status becomes Ready (1) or Error (3), so a failed load ends it too.
        while (picture->property("status").toInt() == 2 || picture->property("status").toInt() == 0)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        // Ready only says that the pixels are loaded. The picture is on the screen once a further
        // frame has been drawn.
        waitForFrame(scene.window);
        state.PauseTiming();
        // An implicit width of 4000 shows that the picture arrived at its full size. An image
        // scaled down while loading would be quicker and spoil the comparison.
        if (picture->property("status").toInt() != 1 || picture->property("implicitWidth").toInt() != 4000)
            state.SkipWithError("the picture did not load whole");
        state.ResumeTiming();
    }
}

void BM_ViewerPictureFirstFrame(benchmark::State& state) { pictureFirstFrame(state, true); }
void BM_PlainImageFirstFrame(benchmark::State& state) { pictureFirstFrame(state, false); }

// What VideoOutput is given as its source: it hands over its surface.
class SurfaceSource : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QAbstractVideoSurface* videoSurface READ videoSurface WRITE setVideoSurface)

public:
    QAbstractVideoSurface* videoSurface() const { return surface_; }
    // VideoOutput calls this through the property when it takes the object as its source, so the
    // surface is known once the scene has been created.
    void setVideoSurface(QAbstractVideoSurface* surface) { surface_ = surface; }

private:
    // A QPointer turns null when the surface is destroyed, so videoSurface() does not return a
    // dangling pointer.
    QPointer<QAbstractVideoSurface> surface_;
};

// Between the player and VideoOutput's surface: counts the frames that came
// later than a frame period after they were due.
class LatenessSurface : public QAbstractVideoSurface
{
public:
    explicit LatenessSurface(QAbstractVideoSurface* inner)
        : inner_(inner)
    {
    }
    QList<QVideoFrame::PixelFormat> supportedPixelFormats(QAbstractVideoBuffer::HandleType type) const override
    {
        // The player is offered just the formats VideoOutput's surface accepts, since frames are
        // passed on unconverted.
        return inner_->supportedPixelFormats(type);
    }
    bool start(const QVideoSurfaceFormat& format) override
    {
        // The inner surface goes first: if it refuses the format, the base class is not started
        // and this surface does not become active.
        return inner_->start(format) && QAbstractVideoSurface::start(format);
    }
    void stop() override
    {
        inner_->stop();
        QAbstractVideoSurface::stop();
    }
    bool present(const QVideoFrame& frame) override
    {
        // Counted before it is passed on, so the time VideoOutput spends on a frame is not added
        // to that frame's own lateness. A frame the inner surface rejects is counted as well.
        frames.presented(frame);
        return inner_->present(frame);
    }
    benchtiming::LateFrames frames{kViewerFramePeriodMs};

private:
    // Not owned. It belongs to the QML scene, which has to outlive this object.
    QAbstractVideoSurface* inner_;
};

void BM_ViewerVideoOnTime(benchmark::State& state)
{
    for (auto _ : state) {
        QQmlEngine engine;
        qmlscene::prepareEngine(&engine);
        // Declared before root, so the scene that refers to it is destroyed first.
        SurfaceSource source;
        engine.rootContext()->setContextProperty(QStringLiteral("surfaceSource"), &source);
        QQmlComponent component(&engine);
        component.setData(kVideoScene, QUrl(QStringLiteral("qrc:/bench/video.qml")));
        std::unique_ptr<QObject> root(component.create());
        auto* window = qobject_cast<QQuickWindow*>(root.get());
        // Without a surface from VideoOutput there is nothing to play into, so this counts as a
        // failure just as a missing window does.
        if (!window || !source.videoSurface()) {
            state.SkipWithError(qPrintable(component.errorString()));
            return;
        }
        // The window's start-up is over before playback begins, so it cannot make the first frames
        // late.
        waitForFrame(window);
        // The order of these declarations matters: the player is destroyed before the surface it
        // presents to, and the surface before the scene that holds the inner one.
        LatenessSurface surface(source.videoSurface());
        MultimediaPlayer player;
        player.setVideoSurface(&surface);
        QElapsedTimer wall;
        wall.start();
        // Blocks until the clip has been played and gives the CPU seconds used. The wall time is
        // taken around the same call.
        viewerCpu = benchtiming::playToEnd(player, clipBytes);
        viewerWall = wall.elapsed() / 1000.0;
        viewerPresented = surface.frames.count();
        viewerLate = surface.frames.late();
        if (player.state() == MultimediaPlayer::Error)
            state.SkipWithError("the player failed");
    }
    state.counters["presented"] = viewerPresented;
    state.counters["late"] = viewerLate;
    // With 300 frames presented and 3 of them late this is 1.0. No frames at all count as 100 %
    // late, which avoids dividing by zero and keeps an empty run from looking perfect.
    state.counters["late_percent"] = viewerPresented ? 100.0 * viewerLate / viewerPresented : 100.0;
    state.counters["cpu_s"] = viewerCpu;
}

void BM_FfmpegDecodeReference(benchmark::State& state)
{
    for (auto _ : state) {
        QElapsedTimer wall;
        wall.start();
        // Reads the clip from its file, while the player gets the same clip as bytes in memory.
        if (!benchtiming::decodeWithFfmpeg(clipPath, &toolCpu))
            state.SkipWithError("ffmpeg failed");
        toolWall = wall.elapsed() / 1000.0;
    }
    state.counters["cpu_s"] = toolCpu;
}

// A photograph's worth of detail, so that the JPEG is not trivially small.
QByteArray makePicture()
{
    QImage image(4000, 3000, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 4000, 3000);
    gradient.setColorAt(0, QColor(30, 90, 200));
    gradient.setColorAt(1, QColor(240, 190, 40));
    // A new QImage holds undefined pixels. The gradient covers all of them before the ellipses are
    // drawn.
    painter.fillRect(image.rect(), gradient);
    // The fixed seed gives the same sequence of colours, places and sizes in every run, so results
    // can be compared between runs.
    QRandomGenerator random(4000);
    for (int i = 0; i < 4000; ++i) {
        painter.setPen(QColor::fromRgb(random.generate()));
        // Centres lie inside the picture and radii run from 0 to 79, so ellipses near the edge are
        // clipped.
        painter.drawEllipse(QPoint(random.bounded(4000), random.bounded(3000)), random.bounded(80), random.bounded(80));
    }
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 90);
    return bytes;
}

}  // namespace

// The fixed iteration count and UseRealTime become part of the benchmark's name, which main
// repeats in printRatio. Change them in both places.
BENCHMARK(BM_ViewerPictureFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_PlainImageFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_ViewerVideoOnTime)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_FfmpegDecodeReference)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("app.*=false"));
    qmlscene::prepareProcess();
    QTemporaryDir dir;
    benchDir = &dir;
    pictureBytes = makePicture();
    picturePath = dir.filePath(QStringLiteral("picture.jpg"));
    QFile picture(picturePath);
    if (!picture.open(QIODevice::WriteOnly) || picture.write(pictureBytes) != pictureBytes.size())
        return 1;
    // Closing writes out what is still buffered, so the plain Image finds the whole file.
    picture.close();
    clipPath = dir.filePath(QStringLiteral("clip1080.mp4"));
    clipBytes = benchtiming::makeClip1080(clipPath);
    if (clipBytes.isEmpty()) {
        std::fprintf(stderr, "ffmpeg could not make the clip (package ffmpeg)\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("BM_ViewerPictureFirstFrame/iterations:5/real_time", "BM_PlainImageFirstFrame/iterations:5/real_time");
    std::printf("Late frames in the viewer: %d of %d (%.2f %%, goal under 1 %%)\n", viewerLate, viewerPresented,
                viewerPresented ? 100.0 * viewerLate / viewerPresented : 100.0);
    // Both values are still zero if the ffmpeg benchmark did not run. The line is then left out,
    // as the ratio would divide by zero.
    if (toolCpu > 0 && toolWall > 0)
        std::printf("Viewer playback / ffmpeg decoding alone: wall %.2f s / %.2f s, CPU %.2f s / %.2f s = %.2f\n",
                    viewerWall, toolWall, viewerCpu, toolCpu, viewerCpu / toolCpu);
    benchmark::Shutdown();
    return 0;
}

#include "bench_multimediaviewer.moc"
