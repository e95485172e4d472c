// The slots the loopback suites hand a connection's answers to: once they are
// gone nothing writes into what a test held, not even an answer that was
// being handed over on the connection's thread as they went.

#include "support/crossthreadslots.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace {

class CrossThreadSlotsSender : public QObject
{
    Q_OBJECT

signals:
    void said(const QString& text);
};

TEST(CrossThreadSlotsTest, GoingWaitsForACallUnderWayOnAnotherThreadAndLetsNoneThroughAfter)
{
    CrossThreadSlotsSender sender;
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool released = false;
    bool gone = false;
    QStringList written;
    auto listening = std::make_unique<CrossThreadSlots>();
    listening->connect(&sender, &CrossThreadSlotsSender::said, [&](const QString& text) {
        std::unique_lock<std::mutex> lock(mutex);
        entered = true;
        changed.notify_all();
        changed.wait(lock, [&] { return released; });
        written << text;
    });

    std::thread emitter([&] { emit sender.said(QStringLiteral("under way")); });
    {
        std::unique_lock<std::mutex> lock(mutex);
        EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return entered; }));
    }
    std::thread going([&] {
        listening.reset();
        std::lock_guard<std::mutex> lock(mutex);
        gone = true;
        changed.notify_all();
    });
    {
        std::unique_lock<std::mutex> lock(mutex);
        EXPECT_FALSE(changed.wait_for(lock, std::chrono::milliseconds(300), [&] { return gone; }))
            << "gone while a call was under way";
        released = true;
        changed.notify_all();
        EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return gone; }));
    }
    emitter.join();
    going.join();

    emit sender.said(QStringLiteral("after"));
    EXPECT_EQ(written, QStringList{QStringLiteral("under way")});
}

}  // namespace

#include "crossthreadslots_test.moc"
