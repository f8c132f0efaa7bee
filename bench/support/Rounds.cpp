#include "support/Rounds.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
constexpr int32_t kMinimumRounds = 5;

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// One timed run of the work, its preparation untimed; false when either failed.
bool Time(const ClsBenchWork& work, double& milliseconds)
{
    if (work.prepare && !work.prepare())
        return false;
    auto start = std::chrono::steady_clock::now();
    bool ok = work.run();
    milliseconds = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return ok;
}

// A line of the final table: title, ours, peer name, peer, ratio, target, verdict; tab-separated.
// An absolute target (ratioTarget false) beside a peer's figure: "both missed" where the peer's
// figure misses it too.
void Record(const std::string& title, const ClsBenchResult& result, const std::string& peer, double target,
            bool ratioTarget, const std::string& unit = "ms")
{
    const char* path = std::getenv("CANTILUNE_BENCH_RESULTS");
    if (path == nullptr || *path == 0)
        return;
    FILE* file = std::fopen(path, "a");
    if (file == nullptr)
        return;
    char ours[32], theirs[32], ratio[32], goal[32];
    std::snprintf(ours, sizeof ours, "%.2f", result.oursMs);
    std::snprintf(theirs, sizeof theirs, "%.2f", result.peerMs - result.overheadMs);
    std::snprintf(ratio, sizeof ratio, "%.2f", result.ratio);
    if (ratioTarget)
        std::snprintf(goal, sizeof goal, "<= %.2f", target);
    else
        std::snprintf(goal, sizeof goal,
                      target == static_cast<double>(static_cast<int64_t>(target)) ? "<= %.0f %s"
                                                                                  : "<= %.1f %s",
                      target, unit.c_str());
    const char* verdict = "-";
    if (!result.ok)
        verdict = "failed";
    else if (target > 0)
    {
        if ((ratioTarget ? result.ratio : result.oursMs) <= target)
            verdict = "met";
        else
            verdict = !ratioTarget && !peer.empty() && result.peerMs > target ? "both missed" : "missed";
    }
    std::fprintf(file, "%s\t%s\t%s\t%s\t%s\t%s\t%s\n", title.c_str(), result.ok ? ours : "-",
                 peer.empty() ? "-" : peer.c_str(), peer.empty() || !result.ok ? "-" : theirs,
                 peer.empty() || !result.ok ? "-" : ratio, target > 0 ? goal : "-", verdict);
    std::fclose(file);
}
} // namespace

void ReportComparison(const std::string& title, double oursMs, const std::string& peer, double peerMs,
                      double target)
{
    ClsBenchResult result;
    result.ok = oursMs > 0 && peerMs > 0;
    result.oursMs = oursMs;
    result.peerMs = peerMs;
    result.ratio = result.ok ? oursMs / peerMs : 0;
    Record(title, result, peer, target, true);
}

void ReportMilliseconds(const std::string& title, double milliseconds, double targetMs, bool zeroMeasured)
{
    ClsBenchResult result;
    result.ok = milliseconds > 0 || (zeroMeasured && milliseconds == 0);
    result.oursMs = milliseconds;
    std::printf("%-52s %.2f ms\n", title.c_str(), milliseconds);
    Record(title, result, "", targetMs, false);
}

void ReportMillisecondsBeside(const std::string& title, double oursMs, const std::string& peer, double peerMs,
                              double targetMs)
{
    ClsBenchResult result;
    result.ok = oursMs > 0 && peerMs > 0;
    result.oursMs = oursMs;
    result.peerMs = peerMs;
    result.ratio = result.ok ? oursMs / peerMs : 0;
    std::printf("%-52s %.2f ms | %s %.2f ms | ratio %.2f\n", title.c_str(), oursMs, peer.c_str(), peerMs,
                result.ratio);
    Record(title, result, peer, targetMs, false);
}

void ReportAmount(const std::string& title, double amount, const std::string& unit, double target)
{
    ClsBenchResult result;
    result.ok = amount > 0;
    result.oursMs = amount;
    std::printf("%-52s %.1f %s\n", title.c_str(), amount, unit.c_str());
    Record(title, result, "", target, false, unit);
}

int32_t BenchRounds(int32_t fallback)
{
    const char* text = std::getenv("CANTILUNE_BENCH_ROUNDS");
    int32_t rounds = text != nullptr ? std::atoi(text) : fallback;
    return rounds < kMinimumRounds ? kMinimumRounds : rounds;
}

int32_t BenchRounds(int argc, char** argv, int32_t fallback)
{
    int32_t rounds = BenchRounds(fallback);
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--", 2) != 0 && std::atoi(argv[i]) >= kMinimumRounds)
            rounds = std::atoi(argv[i]);
    return rounds;
}

ClsBenchResult RunComparison(const ClsBenchComparison& comparison)
{
    ClsBenchResult result;
    int32_t rounds = comparison.rounds < kMinimumRounds ? kMinimumRounds : comparison.rounds;
    std::vector<double> ours, peer, overhead;
    double milliseconds = 0;
    bool ok = Time(comparison.ours, milliseconds) && Time(comparison.peer, milliseconds);
    bool withOverhead = static_cast<bool>(comparison.peerOverhead.run);
    if (ok && withOverhead)
        ok = Time(comparison.peerOverhead, milliseconds);
    for (int32_t round = 0; ok && round < rounds; ++round)
    {
        ok = Time(comparison.ours, milliseconds);
        ours.push_back(milliseconds);
        ok = ok && Time(comparison.peer, milliseconds);
        peer.push_back(milliseconds);
        if (ok && withOverhead)
        {
            ok = Time(comparison.peerOverhead, milliseconds);
            overhead.push_back(milliseconds);
        }
    }
    result.ok = ok;
    result.oursMs = Median(ours);
    result.peerMs = Median(peer);
    result.overheadMs = Median(overhead);
    double net = result.peerMs - result.overheadMs;
    result.ratio = ok && net > 0 ? result.oursMs / net : 0;
    if (!ok)
        std::printf("%-52s failed\n", comparison.title.c_str());
    else if (withOverhead)
        std::printf("%-52s %s %.2f ms, %s %.2f ms less %.2f ms, ratio %.2f over %d rounds\n",
                    comparison.title.c_str(), comparison.ours.name.c_str(), result.oursMs,
                    comparison.peer.name.c_str(), result.peerMs, result.overheadMs, result.ratio, rounds);
    else
        std::printf("%-52s %s %.2f ms, %s %.2f ms, ratio %.2f over %d rounds\n", comparison.title.c_str(),
                    comparison.ours.name.c_str(), result.oursMs, comparison.peer.name.c_str(), result.peerMs,
                    result.ratio, rounds);
    std::fflush(stdout);
    Record(comparison.title, result, comparison.peer.name, comparison.target, true);
    return result;
}

ClsBenchResult RunSolo(const std::string& title, const ClsBenchWork& work, double targetMs, int32_t rounds)
{
    ClsBenchResult result;
    if (rounds < kMinimumRounds)
        rounds = kMinimumRounds;
    std::vector<double> times;
    double milliseconds = 0;
    bool ok = Time(work, milliseconds);
    for (int32_t round = 0; ok && round < rounds; ++round)
    {
        ok = Time(work, milliseconds);
        times.push_back(milliseconds);
    }
    result.ok = ok;
    result.oursMs = Median(times);
    if (ok)
        std::printf("%-52s %s %.2f ms over %d rounds\n", title.c_str(), work.name.c_str(), result.oursMs, rounds);
    else
        std::printf("%-52s failed\n", title.c_str());
    std::fflush(stdout);
    Record(title, result, "", targetMs, false);
    return result;
}


void Rounds::Add(const std::string& name, std::function<void()> run, int32_t runsPerRound)
{
    contenders_.push_back({name, std::move(run), runsPerRound < 1 ? 1 : runsPerRound, {}});
}

void Rounds::Run(int32_t rounds)
{
    for (Contender& c : contenders_)
        c.run();
    for (int32_t round = 0; round < rounds; ++round)
    {
        for (Contender& c : contenders_)
        {
            auto start = std::chrono::steady_clock::now();
            for (int32_t i = 0; i < c.runsPerRound; ++i)
                c.run();
            std::chrono::duration<double, std::milli> spent = std::chrono::steady_clock::now() - start;
            c.perRunMs.push_back(spent.count() / c.runsPerRound);
        }
    }
}

double Rounds::MedianMs(const std::string& name) const
{
    for (const Contender& c : contenders_)
        if (c.name == name)
            return Median(c.perRunMs);
    return 0;
}

void Rounds::Print() const
{
    for (const Contender& c : contenders_)
    {
        if (c.perRunMs.empty())
            continue;
        auto [low, high] = std::minmax_element(c.perRunMs.begin(), c.perRunMs.end());
        std::printf("  %-34s median %9.3f ms  (rounds %zu, %.3f to %.3f)\n", c.name.c_str(), Median(c.perRunMs),
                    c.perRunMs.size(), *low, *high);
    }
}
