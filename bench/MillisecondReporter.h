#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

// The console table as usual, keeping each benchmark's real time per iteration in milliseconds
// so that a benchmark program can print its own summary lines afterwards.
class MillisecondReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            milliseconds_[run.benchmark_name()] =
                run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e3;
        ConsoleReporter::ReportRuns(runs);
    }
    // 0 for a benchmark that did not run.
    double Milliseconds(const std::string& name) const
    {
        auto found = milliseconds_.find(name);
        return found == milliseconds_.end() ? 0 : found->second;
    }

private:
    std::map<std::string, double> milliseconds_;
};
