#include "core/cryptocontainer/securefs/sfspoolchoice.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

namespace {

// What a block costs the reader at window `window`, with the pool or alone.
using BlockCost = std::function<int64_t(int window, bool pooled)>;

// A reader going through `windows` windows of 16 blocks in sequence, timing
// each window that was filled the same way as the ones around it, as the
// layer does. Returns the way each window was filled.
std::vector<bool> readWindows(SfsPoolChoice& choice, int windows, const BlockCost& cost)
{
    std::vector<bool> pooled;
    for (int w = 0; w < windows; ++w) {
        pooled.push_back(choice.nextPooled());
        const int timed = w - 1;
        if (timed >= 1 && pooled[timed - 1] == pooled[timed] && pooled[timed] == pooled[w])
            choice.record(pooled[timed], 16 * cost(timed, pooled[timed]), 16);
    }
    return pooled;
}

int pooledAmong(const std::vector<bool>& pooled, int from, int to)
{
    int count = 0;
    for (int w = from; w < to; ++w)
        count += pooled[w] ? 1 : 0;
    return count;
}

SfsPoolChoice freshChoice()
{
    SfsPoolChoice choice;
    std::memset(&choice, 0, sizeof choice);
    return choice;
}

struct CostCase
{
    const char* name;
    int64_t pooledCost;
    int64_t aloneCost;
    bool poolPreferred;
};

TEST(SfsPoolChoiceTest, TakesTheCheaperWayAndStillTriesTheOther)
{
    const CostCase cases[] = {
        {"the pool shares the reader's cache", 2300, 3700, true},
        {"the pool sits on a far core", 5900, 3700, false},
        {"the pool a little dearer", 3800, 3700, false},
    };
    for (const CostCase& c : cases) {
        SCOPED_TRACE(c.name);
        SfsPoolChoice choice = freshChoice();
        const std::vector<bool> pooled =
            readWindows(choice, 1600, [&](int, bool viaPool) { return viaPool ? c.pooledCost : c.aloneCost; });
        // After both ways were timed, the other way takes only its trials.
        const int settled = pooledAmong(pooled, 100, 1600);
        const int expectedMost = 1500 * SfsPoolChoice::kBetweenTrials
                                 / (SfsPoolChoice::kBetweenTrials + SfsPoolChoice::kTrialWindows);
        EXPECT_GE(c.poolPreferred ? settled : 1500 - settled, expectedMost - 1);
        // ... and it takes them: no run of one way is much longer than the
        // time between trials.
        int run = 0;
        int longest = 0;
        for (int w = 100; w < 1600; ++w) {
            run = pooled[w] == pooled[w - 1] ? run + 1 : 1;
            longest = std::max(longest, run);
        }
        EXPECT_LE(longest, SfsPoolChoice::kBetweenTrials + 1);
    }
}

TEST(SfsPoolChoiceTest, FollowsTheMachineWhenTheCheaperWayChanges)
{
    // The host moves the pool's core far away at window 400 and back at 1000.
    SfsPoolChoice choice = freshChoice();
    const auto far = [](int window) { return window >= 400 && window < 1000; };
    const std::vector<bool> pooled = readWindows(choice, 1600, [&](int window, bool viaPool) -> int64_t {
        if (!viaPool)
            return 3700;
        return far(window) ? 6500 : 3000;
    });
    const int period = SfsPoolChoice::kBetweenTrials + SfsPoolChoice::kTrialWindows;
    // Within a few windows of each change, and for the rest of it, the
    // cheaper way is taken apart from its trials.
    EXPECT_GE(pooledAmong(pooled, 100, 400), 300 - 2 * SfsPoolChoice::kTrialWindows * 300 / period);
    EXPECT_LE(pooledAmong(pooled, 420, 1000), 2 * SfsPoolChoice::kTrialWindows * 580 / period);
    EXPECT_GE(pooledAmong(pooled, 1000 + period, 1600), (600 - period) * SfsPoolChoice::kBetweenTrials / period - 1);
}

TEST(SfsPoolChoiceTest, AWindowTheReaderWasTakenOffItsCoreForChangesNothing)
{
    SfsPoolChoice choice = freshChoice();
    // Every 50th window is forty times as long, whichever way it went.
    const std::vector<bool> pooled = readWindows(choice, 1600, [](int window, bool viaPool) -> int64_t {
        const int64_t cost = viaPool ? 2300 : 3700;
        return window % 50 == 0 ? 40 * cost : cost;
    });
    const int period = SfsPoolChoice::kBetweenTrials + SfsPoolChoice::kTrialWindows;
    EXPECT_GE(pooledAmong(pooled, 100, 1600), 1500 * SfsPoolChoice::kBetweenTrials / period - 1);
}

}  // namespace
