#pragma once

#include <QString>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

// A search typed key by key while its list changes between the keys.
struct SearchStep
{
    const char* what;
    // The key's text after the step's change, or nullptr: no key.
    const char* typed;
    std::function<void()> change;
};

// Each step's change, then its key given to type(); check() after each.
template <class Type, class Check>
void runSearchSteps(const std::vector<SearchStep>& steps, Type type, Check check)
{
    for (const SearchStep& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.change)
            step.change();
        if (step.typed)
            type(QLatin1String(step.typed));
        check();
    }
}
