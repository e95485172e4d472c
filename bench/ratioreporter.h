#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

// Console output plus each run's real time, so a program can print how a
// benchmark compares with its reference measured in the same run.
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
        if (measured != times_.end() && base != times_.end() && base->second > 0)
            std::printf("%s / %s: %.2f\n", name, reference, measured->second / base->second);
    }

private:
    std::map<std::string, double> times_;
    std::map<std::string, std::string> labels_;
};
