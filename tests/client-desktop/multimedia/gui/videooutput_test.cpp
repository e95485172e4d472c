/*
 * Plays a generated clip through a real QML VideoOutput and compares the window with the picture
 * ffmpeg extracts at the same instant. PlayerSource joins the two sides: the item writes its
 * surface into the player, and the player then presents frames on it. Time comes from a variable
 * the test advances, so the picture on screen at the pause does not depend on the speed of the
 * machine.
 */
#include "../mediatestsupport.h"
#include "playersource.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include "support/desktop/waituntil.h"

namespace {

const char kScene[] = R"(
import QtQuick 2.15
import QtMultimedia 5.15
Rectangle {
    width: 320; height: 240
    color: "black"
    VideoOutput {
        objectName: "video"
        anchors.fill: parent
        fillMode: VideoOutput.Stretch
        source: playerSource
    }
}
)";

// Mean absolute difference per colour byte, from 0 for equal pictures to 255. The grab is scaled
// to the expected size because a window on a high-density screen can be larger. Rows are fetched
// with constScanLine since QImage may pad them, while the ffmpeg bytes are packed at width * 3.
double meanError(const QImage& shown, const QByteArray& rgb, const QSize& size)
{
    const QImage image = shown.convertToFormat(QImage::Format_RGB888).scaled(size);
    double sum = 0;
    for (int y = 0; y < size.height(); ++y) {
        const uchar* line = image.constScanLine(y);
        const auto* expected = reinterpret_cast<const uchar*>(rgb.constData()) + y * size.width() * 3;
        for (int x = 0; x < size.width() * 3; ++x)
            sum += std::abs(int(line[x]) - int(expected[x]));
    }
    return sum / (size.width() * size.height() * 3);
}

TEST(VideoOutputScene, ShowsThePlayersPictureAtOneSecond)
{
    TestMedia& media = TestMedia::instance();
    const QString clip = media.make("scene.mp4", {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=2", "-c:v",
                                                  "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
    ASSERT_FALSE(clip.isEmpty());
    const QString still = media.make("scene-1s.raw", {"-ss", "1", "-i", clip, "-frames:v", "1", "-f", "rawvideo",
                                                      "-pix_fmt", "rgb24"});
    const QByteArray expected = TestMedia::read(still);
    // Three bytes per pixel, 230400 in total; a shorter file would make meanError read past its
    // end.
    ASSERT_EQ(expected.size(), 320 * 240 * 3);

    // The clock, the player and the source are declared before the view, so the view and its scene
    // are destroyed while these still exist.
    qint64 clock = 0;
    MultimediaPlayer player;
    player.setClock([&] { return clock; });
    PlayerSource source(&player);

    QQuickView view;
    // The scene reads playerSource when it is created, so the property has to be in the context
    // before component.create().
    view.engine()->rootContext()->setContextProperty(QStringLiteral("playerSource"), &source);
    QQmlComponent component(view.engine());
    component.setData(kScene, QUrl(QStringLiteral("qrc:/multimediatest/scene.qml")));
    auto* root = qobject_cast<QQuickItem*>(component.create());
    ASSERT_NE(root, nullptr) << component.errorString().toStdString();
    view.setContent(QUrl(), &component, root);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // Nothing in the test sets a surface; a non-null one proves that the VideoOutput wrote it
    // through PlayerSource.
    ASSERT_NE(player.videoSurface(), nullptr);

    player.setMultimedia(TestMedia::read(clip));
    ASSERT_TRUE(waitUntil([&] { return player.state() == MultimediaPlayer::Ready; }, 30000));
    player.play();
    // The clock moves 2 ms per turn of the loop: the picture due at 1 s is
    // the one on screen when the player is paused there.
    ASSERT_TRUE(waitUntil([&] {
        clock += 2;
        return player.position() >= 1000;
    }, 30000));
    player.pause();
    // Steps of 2 ms from 0 meet 1000 exactly, so pausing must not move the position.
    EXPECT_EQ(player.position(), 1000);

    // Starts at the worst possible mean, then grabs again until rendering has caught up. The limit
    // of 6 leaves room for small differences in colour conversion and scaling.
    double error = 255;
    EXPECT_TRUE(waitUntil([&] {
        error = meanError(view.grabWindow(), expected, QSize(320, 240));
        return error < 6;
    }, 10000)) << "mean error " << error;
}

} // namespace
