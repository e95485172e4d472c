#include "core/cryptocontainer/securefs/sfsdecryptpool.h"
#include "core/cryptocontainer/securefs/sfsworkerstart.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

namespace {

// The usable cores seen by a thread held to the first `count` of the cores it
// may run on now; the caller's own affinity is left as it was.
unsigned usableCoresWhenHeldTo(int count)
{
    unsigned seen = 0;
    std::thread([&] {
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        ASSERT_EQ(sched_getaffinity(0, sizeof(allowed), &allowed), 0);
        cpu_set_t held;
        CPU_ZERO(&held);
        int taken = 0;
        for (int cpu = 0; cpu < CPU_SETSIZE && taken < count; ++cpu) {
            if (CPU_ISSET(cpu, &allowed)) {
                CPU_SET(cpu, &held);
                ++taken;
            }
        }
        ASSERT_EQ(taken, count);
        ASSERT_EQ(sched_setaffinity(0, sizeof(held), &held), 0);
        seen = sfsUsableCores();
    }).join();
    return seen;
}

TEST(SfsWorkerStartTest, CountsTheCoresTheProcessMayRunOnNotTheMachines)
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    ASSERT_EQ(sched_getaffinity(0, sizeof(allowed), &allowed), 0);
    const int available = CPU_COUNT(&allowed);
    EXPECT_EQ(sfsUsableCores(), unsigned(available));
    std::vector<int> counts = {1};
    if (available >= 2)
        counts.push_back(2);
    for (const int count : counts)
        EXPECT_EQ(usableCoresWhenHeldTo(count), unsigned(count)) << "held to " << count;
}

// Holds the calling thread to the first `count` of the cores it may run on,
// starts the decrypt pool and ends the process with the number of threads
// that start made. Run in a process of its own, where no earlier read has
// started the pool yet.
[[noreturn]] void exitWithThePoolsThreadsWhenHeldTo(int count)
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    cpu_set_t held;
    CPU_ZERO(&held);
    int taken = 0;
    if (sched_getaffinity(0, sizeof(allowed), &allowed) == 0) {
        for (int cpu = 0; cpu < CPU_SETSIZE && taken < count; ++cpu) {
            if (CPU_ISSET(cpu, &allowed)) {
                CPU_SET(cpu, &held);
                ++taken;
            }
        }
    }
    if (taken != count || sched_setaffinity(0, sizeof(held), &held) != 0)
        _exit(100);
    const auto threads = [] { return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size()); };
    // ThreadSanitizer starts a helper thread of its own beside a process's
    // first thread: one started and ended here first keeps it out of the count.
    pid_t first = 0;
    std::thread([&first] { first = pid_t(syscall(SYS_gettid)); }).join();
    // Its entry may outlast the join a moment, and would be counted as one of
    // the pool's threads missing.
    const QString entry = QStringLiteral("/proc/self/task/%1").arg(first);
    for (int wait = 0; wait < 1000 && QFileInfo::exists(entry); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const int before = threads();
    const bool made = SfsDecryptPool::instance() != nullptr;
    // The pool's threads wait for work as long as the process runs: none
    // has ended by now.
    const int started = threads() - before;
    _exit(made == (started > 0) ? started : 101);
}

// The pool starts three threads, but no more than the cores beside the one
// the reader uses, and none where the process may use a single core.
TEST(SfsWorkerStartTest, TheDecryptPoolStartsAThreadForEachCoreBesideTheReadersUpToThree)
{
    // A process of its own for each case: the pool is made once per process.
    // The style holds for this test only: gtest puts its flags back after each.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    ASSERT_EQ(sched_getaffinity(0, sizeof(allowed), &allowed), 0);
    const int available = CPU_COUNT(&allowed);
    const std::vector<std::pair<int, int>> cases = {{1, 0}, {2, 1}, {3, 2}, {4, 3}, {6, 3}};
    for (const auto& [cores, threads] : cases) {
        if (cores > available)
            continue;
        EXPECT_EXIT(exitWithThePoolsThreadsWhenHeldTo(cores), ::testing::ExitedWithCode(threads), "")
            << "held to " << cores << " cores";
    }
}

}  // namespace
