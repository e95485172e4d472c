#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

// Console output plus each run's real time and counters, so a program can
// print how a benchmark compares with its reference measured in the same run.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    RatioReporter()
        : ConsoleReporter(OO_None)
    {
    }

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            times_[run.benchmark_name()] = run.GetAdjustedRealTime();
            labels_[run.benchmark_name()] = run.report_label;
            counters_[run.benchmark_name()] = run.counters;
        }
    }

    // Real time per run name, and the label each run reported.
    const std::map<std::string, double>& times() const { return times_; }
    std::string label(const std::string& name) const
    {
        const auto found = labels_.find(name);
        return found == labels_.end() ? std::string() : found->second;
    }

    void printRatio(const char* name, const char* reference) const
    {
        const auto measured = times_.find(name);
        const auto base = times_.find(reference);
        if (measured != times_.end() && base != times_.end())
            printQuotient(std::string(name) + " / " + reference, measured->second, base->second);
    }

    // The same for a counter both runs reported (e.g. a percentile of their
    // frames).
    void printCounterRatio(const char* name, const char* reference, const char* counter) const
    {
        const double* measured = counterOf(name, counter);
        const double* base = counterOf(reference, counter);
        if (measured && base)
            printQuotient(std::string(name) + " / " + reference + ", " + counter, *measured, *base);
    }

private:
    const double* counterOf(const std::string& name, const std::string& counter) const
    {
        const auto run = counters_.find(name);
        if (run == counters_.end())
            return nullptr;
        const auto found = run->second.find(counter);
        return found == run->second.end() ? nullptr : &found->second.value;
    }

    static void printQuotient(const std::string& what, double measured, double base)
    {
        if (base > 0)
            std::printf("%s: %.2f\n", what.c_str(), measured / base);
    }

    std::map<std::string, double> times_;
    std::map<std::string, std::string> labels_;
    std::map<std::string, benchmark::UserCounters> counters_;
};
