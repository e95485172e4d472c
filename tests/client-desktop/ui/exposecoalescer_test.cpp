// The main window's exposes on the test's X display: a repeated expose queued
// before a frame that already covers it draws nothing new and is dropped;
// every other one goes through.
#include "ui/exposecoalescer.h"

#include <gtest/gtest.h>

#include <QExposeEvent>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <qpa/qwindowsysteminterface.h>

#include <memory>

namespace {

// The exposes that reach the window, shown or not.
class ExposeCounter : public QObject
{
public:
    int shown = 0;
    int hidden = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Expose)
            ++(static_cast<QExposeEvent*>(event)->region().isEmpty() ? hidden : shown);
        return false;
    }
};

class ExposeCoalescerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window = std::make_unique<QQuickWindow>();
        window->setColor(QColor(0x12, 0x34, 0x56));
        window->resize(64, 48);
        // Installed first, so it sees what the coalescer lets through.
        window->installEventFilter(&counter);
        coalescer = new ExposeCoalescer(window.get());
    }

    // Shown and drawn, with nothing left queued.
    void showAndSettle()
    {
        QSignalSpy swapped(window.get(), &QQuickWindow::frameSwapped);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        ASSERT_TRUE(swapped.count() > 0 || swapped.wait(10000));
        settle();
    }

    void settle()
    {
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
            QTest::qWait(20);
        }
    }

    ExposeCounter counter;
    std::unique_ptr<QQuickWindow> window;
    ExposeCoalescer* coalescer = nullptr;
};

TEST_F(ExposeCoalescerTest, AShownWindowDrawsOnceForItsMapAndItsFirstExpose)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    showAndSettle();
    // X reports the new window by its map and by its expose: one frame.
    EXPECT_EQ(counter.shown, 1);
    EXPECT_EQ(coalescer->dropped(), 1);
    EXPECT_EQ(window->grabWindow().pixelColor(10, 10), QColor(0x12, 0x34, 0x56));
}

// What the window system queues after the window has settled: E an expose
// of the whole window, e one of nothing (hidden), R a resize, | the queue
// handled up to there and the frames drawn.
struct QueuedCase
{
    const char* steps;
    int reaching;
};

class ExposeCoalescerQueueTest : public ExposeCoalescerTest, public ::testing::WithParamInterface<QueuedCase>
{
};

TEST_P(ExposeCoalescerQueueTest, OnlyAnExposeQueuedWithAnEarlierOneAtTheSameSizeIsDropped)
{
    showAndSettle();
    counter.shown = 0;
    const QRect whole(QPoint(), window->size() * window->devicePixelRatio());
    QSize size = window->size();
    for (const char* step = GetParam().steps; *step; ++step) {
        switch (*step) {
        case 'E':
            QWindowSystemInterface::handleExposeEvent(window.get(), QRegion(whole));
            break;
        case 'e':
            QWindowSystemInterface::handleExposeEvent(window.get(), QRegion());
            break;
        case 'R':
            size += QSize(8, 6);
            QWindowSystemInterface::handleGeometryChange(window.get(), QRect(window->position(), size));
            break;
        case '|':
            settle();
            break;
        }
    }
    settle();
    EXPECT_EQ(counter.shown, GetParam().reaching) << GetParam().steps;
}

INSTANTIATE_TEST_SUITE_P(Steps, ExposeCoalescerQueueTest,
                         ::testing::Values(QueuedCase{"E", 1}, QueuedCase{"EE", 1}, QueuedCase{"EEE", 1},
                                           QueuedCase{"E|E", 2}, QueuedCase{"E|E|E", 3}, QueuedCase{"EeE", 2},
                                           QueuedCase{"ERE", 2}, QueuedCase{"EE|EE", 2}));

}  // namespace
