#include "core/cryptocontainer/securefs/sfsworkerstart.h"

#include <gtest/gtest.h>

#include <sched.h>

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

}  // namespace
