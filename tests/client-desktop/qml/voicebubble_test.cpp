// A voice message's bubble in a conversation as wide as the window gives
// it: its position and duration stay inside the bubble, beside the play
// button and under the wave, in English and in Russian, whose words for
// minutes and seconds are longer.
#include "appcatalogue.h"
#include "qmlgrab.h"
#include "qmlscene.h"

#include "audiowave.h"
#include "donutprogressbar.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLocale>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>

#include <limits>
#include <memory>

namespace {

struct BubbleCase
{
    const char* what;
    bool russian;
    int conversationWidth;
    qint64 duration;
    int playState;  // Playing 0, Stopped 1, Paused 2
    double progress;
    bool own;
    // The time fits on one line and the bubble keeps the height it has
    // when stopped: it does not jump as the position ticks.
    bool steady;
};

QRectF sceneRect(QQuickItem* item)
{
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

TEST(VoiceBubbleTest, ItsTimeStaysInsideTheBubbleAtAnyLength)
{
    qmlscene::prepareProcess();
    qmlRegisterType<AudioWave>("com.desktop.project", 1, 0, "AudioWave");
    qmlRegisterType<DonutProgressBar>("com.desktop.project", 1, 0, "DonutProgressBar");
    // The longest the voice file's duration tag gives: over 596 hours.
    const qint64 longest = std::numeric_limits<qint32>::max();
    const BubbleCase cases[] = {
        {"a short one, stopped", false, 620, 2000, 1, 0, false, true},
        {"the longest, paused halfway", false, 620, longest, 2, 0.5, false, false},
        {"twelve minutes, paused, in Russian", true, 620, 750000, 2, 0.88, false, true},
        {"an hour, playing, own, in Russian", true, 620, 3725000, 0, 0.5, true, true},
        // Positions wider than the duration: one more digit, and longer
        // plural endings ("22 секунды" against "5 секунд").
        {"12:05 at 11:22, playing, in Russian", true, 620, 725000, 0, 682.0 / 725, false, true},
        {"5:00 at 4:33, playing, in Russian", true, 620, 300000, 0, 273.0 / 300, false, true},
        {"12:05 at 11:22, paused, own, in Russian, in a narrow window", true, 420, 725000, 2, 682.0 / 725, true, true},
        {"5:00 at 4:33, playing, in Russian, in a narrow window", true, 420, 300000, 0, 273.0 / 300, false, true},
        {"5:00 at 4:33, playing, in a narrow window", false, 420, 300000, 0, 273.0 / 300, false, true},
        // The conversation of a window of 800 by 500: the bubble can grow
        // no further, the time wraps.
        {"an hour, paused, in Russian, in a narrow window", true, 420, 3725000, 2, 0.5, false, false},
        {"the longest, paused, in Russian, in a narrow window", true, 420, longest, 2, 0.5, false, false},
    };
    // The program's own Russian catalogue, compiled from its source.
    QTemporaryDir compiled;
    ASSERT_TRUE(compiled.isValid());
    const QString catalogue = compiledAppCatalogue(compiled, QStringLiteral("ru_RU"));
    ASSERT_FALSE(catalogue.isEmpty());
    QTranslator russian;
    ASSERT_TRUE(russian.load(catalogue));
    for (const BubbleCase& c : cases) {
        if (c.russian)
            QCoreApplication::installTranslator(&russian);
        const struct Restore
        {
            ~Restore() { QCoreApplication::removeTranslator(translator); }
            QTranslator* translator;
        } restore{&russian};
        QQuickView view;
        qmlscene::prepareEngine(view.engine());
        QQmlComponent component(view.engine());
        component.setData(QByteArrayLiteral("import QtQuick 2.15\nimport \"qrc:/qml/ChatList\"\n"
                                            "Item { property alias voice: voice\n"
                                            "VoiceMessageDelegate { id: voice; width: parent.width; messageId: 1;"
                                            " time: \"10:15 AM\"; voiceUrl: \"container:/v.ogg\"; contentState: 4;"
                                            " levels: [10, 40, 80, 120, 60, 30] } }"),
                          QUrl(QStringLiteral("qrc:/voicebubble.qml")));
        QObject* root = component.create();
        ASSERT_TRUE(root) << qPrintable(component.errorString());
        view.setContent(QUrl(QStringLiteral("qrc:/voicebubble.qml")), &component, root);
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        auto* voice = root->property("voice").value<QObject*>();
        ASSERT_TRUE(voice);
        voice->setProperty("own", c.own);
        voice->setProperty("duration", c.duration);
        voice->setProperty("playState", c.playState);
        voice->setProperty("playbackProgress", c.progress);
        view.resize(c.conversationWidth, 200);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        QQuickItem* top = view.rootObject();
        QQuickItem* bubble = qmlgrab::itemNamed(top, QStringLiteral("messageBubble:1"));
        QQuickItem* time = qmlgrab::itemNamed(top, QStringLiteral("voiceTime:1"));
        QQuickItem* wave = qmlgrab::itemNamed(top, QStringLiteral("voiceWave:1"));
        ASSERT_TRUE(bubble && time && wave) << c.what;
        ASSERT_TRUE(QTest::qWaitFor([&] { return time->width() > 0 && bubble->height() > 0; }, 5000)) << c.what;
        const QRectF box = sceneRect(bubble);
        const QRectF shown = sceneRect(time);
        // The text within its own box (wrapped where it must), the box
        // within the bubble.
        EXPECT_LE(time->property("contentWidth").toDouble(), time->width() + 0.5) << c.what;
        EXPECT_LE(shown.right(), box.right()) << c.what << " " << qPrintable(time->property("text").toString());
        EXPECT_LE(sceneRect(wave).right(), box.right()) << c.what;
        EXPECT_LE(box.right(), c.conversationWidth) << c.what;
        EXPECT_LE(shown.bottom(), box.bottom()) << c.what;
        EXPECT_GE(box.left(), 0) << c.what;
        if (!c.steady)
            continue;
        const QString shownTime = time->property("text").toString();
        EXPECT_EQ(time->property("lineCount").toInt(), 1) << c.what << " " << qPrintable(shownTime);
        const qreal height = bubble->height();
        voice->setProperty("playState", 1);
        // A frame lays the bubble out again.
        view.grabWindow();
        EXPECT_EQ(time->property("lineCount").toInt(), 1) << c.what << " stopped";
        EXPECT_EQ(bubble->height(), height) << c.what << " " << qPrintable(shownTime);
    }
}

}  // namespace
