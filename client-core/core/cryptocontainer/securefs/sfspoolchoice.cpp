#include "sfspoolchoice.h"

#include <algorithm>

bool SfsPoolChoice::nextPooled()
{
    // Each way is timed once before either is preferred; the pool first.
    if (perBlock[1] == 0)
        return true;
    if (perBlock[0] == 0)
        return false;
    if (trialWindowsLeft > 0) {
        --trialWindowsLeft;
        return trialPooled;
    }
    const bool preferred = perBlock[1] <= perBlock[0];
    if (++windowsSinceTrial >= kBetweenTrials) {
        windowsSinceTrial = 0;
        trialWindowsLeft = kTrialWindows;
        trialPooled = !preferred;
        trialUntimed = true;
    }
    return preferred;
}

void SfsPoolChoice::record(bool pooled, int64_t nanoseconds, int blocks)
{
    if (blocks <= 0 || nanoseconds <= 0)
        return;
    const int64_t sample = nanoseconds / blocks;
    int64_t& figure = perBlock[pooled ? 1 : 0];
    const bool preferred = perBlock[0] != 0 && perBlock[1] != 0 && pooled == (perBlock[1] <= perBlock[0]);
    if (figure == 0) {
        figure = sample;
    } else if (preferred) {
        // Follows a change of the machine within a few windows; a window the
        // reader was taken off its core for moves it little.
        figure += (std::min(sample, 2 * figure) - figure) / 8;
    } else {
        // A trial's windows, the first replacing what the way took before;
        // each counts at most twice what the preferred way takes, so a
        // window the reader was taken off its core for cannot make a way
        // that was cheaper look dearer for long.
        const int64_t other = perBlock[pooled ? 0 : 1];
        const int64_t counted = std::min(sample, 2 * other);
        figure = trialUntimed ? counted : (figure + counted) / 2;
        trialUntimed = false;
    }
}
