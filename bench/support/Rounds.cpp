/*
 * Times pieces of work in rounds, judges the medians against targets and reports each judged
 * figure as a row. RunComparison and RunSolo measure and then record, while the Report functions
 * take figures measured elsewhere; both routes end in Record, which prints the row, may append it
 * to the results file and updates two program-wide counters. BenchExitStatus reads those counters,
 * so it belongs after the last row. The Rounds class only collects and prints timings, and the
 * caller passes its medians to a Report function if they are to be judged.
 */
#include "support/Rounds.h"

#include "support/BenchTime.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
// Smaller requests are raised to this in BenchRounds, RunComparison and MeasureSolo. Rounds::Run
// takes its count as given.
constexpr int32_t kMinimumRounds = 5;

// The rows this program recorded, and how many of them did not meet their target.
int32_t rowsRecorded = 0;
// Counts every verdict other than "met", so "failed" and "no target" weigh as much as a miss.
int32_t rowsUnmet = 0;

// One timed run of the work, its preparation untimed; false when either failed.
bool Time(const ClsBenchWork& work, double& milliseconds)
{
    // A failed preparation returns before milliseconds is written, so the caller's variable keeps
    // its earlier value.
    if (work.prepare && !work.prepare())
        return false;
    // The steady clock never goes backwards, so a change of the system time cannot distort a
    // round.
    auto start = std::chrono::steady_clock::now();
    bool ok = work.run();
    milliseconds = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return ok;
}

// A row of the table and how it is judged.
struct Row
{
    // Rows are built by position from title to ratioTarget, so the order of these fields has to
    // match the initialisers further down.
    std::string title;
    // For amounts and counts, oursMs carries the figure in the row's unit, not in milliseconds.
    ClsBenchResult result;
    std::string peer;  // empty without a peer
    double target = 0; // the ratio's (ratioTarget) or our figure's, in unit
    bool ratioTarget = false;
    bool zeroTargetAllowed = false; // a count whose goal may be none at all
    std::string unit = "ms";
};

// The order of the tests matters: a failed measurement is never compared, and a missing target is
// named before any figure is looked at. A figure equal to its target is met. For a count with
// target 0, a count of 0 is met and a count of 1 is missed.
const char* Verdict(const Row& row)
{
    if (!row.result.ok)
        return "failed";
    if (row.target <= 0 && !row.zeroTargetAllowed)
        return "no target";
    if ((row.ratioTarget ? row.result.ratio : row.result.oursMs) <= row.target)
        return "met";
    // The peer's same figure against the same absolute target, said beside ours.
    if (!row.ratioTarget && !row.peer.empty() && row.result.peerMs > row.target)
        return "missed, peer too";
    return "missed";
}

// Judges the row, prints its verdict, and appends it to the results file as a line of the final
// table: title, ours, peer name, peer, ratio, target, verdict; tab-separated.
void Record(const Row& row)
{
    const ClsBenchResult& result = row.result;
    const char* verdict = Verdict(row);
    // Counted before the results file is considered, so the exit status does not depend on whether
    // that file can be written.
    ++rowsRecorded;
    if (std::strcmp(verdict, "met") != 0)
        ++rowsUnmet;
    // Whole targets are shown without decimals, 20 as "<= 20 ms" and 2.5 as "<= 2.5 ms". The
    // rounding affects only the text, since the verdict used the full value.
    char goal[48];
    if (row.target <= 0 && !row.zeroTargetAllowed)
        std::snprintf(goal, sizeof goal, "-");
    else if (row.ratioTarget)
        std::snprintf(goal, sizeof goal, "<= %.2f", row.target);
    else
        std::snprintf(goal, sizeof goal,
                      row.target == static_cast<double>(static_cast<int64_t>(row.target)) ? "<= %.0f %s"
                                                                                          : "<= %.1f %s",
                      row.target, row.unit.c_str());
    // A ratio row prints just its ratio here; its separate figures go to the results file. Long
    // names are cut to the buffer by snprintf.
    char figure[96] = "";
    if (!result.ok)
        std::snprintf(figure, sizeof figure, "-");
    else if (row.ratioTarget)
        std::snprintf(figure, sizeof figure, "ratio %.2f", result.ratio);
    else if (!row.peer.empty())
        std::snprintf(figure, sizeof figure, "%.2f %s, %s %.2f %s, ratio %.2f", result.oursMs,
                      row.unit.c_str(), row.peer.c_str(), result.peerMs, row.unit.c_str(), result.ratio);
    else
        std::snprintf(figure, sizeof figure, row.zeroTargetAllowed ? "%.0f %s" : "%.2f %s", result.oursMs,
                      row.unit.c_str());
    std::printf("%-52s %s: %s (target %s)\n", row.title.c_str(), figure, verdict, goal);
    // Flushed at once, so rows already judged are visible even if a later measurement ends the
    // program.
    std::fflush(stdout);

    const char* path = std::getenv("CANTILUNE_BENCH_RESULTS");
    if (path == nullptr || *path == 0)
        return;
    // Append mode lets several benchmark programs add to one file, and "e" closes the handle in
    // programs started from this one. If opening fails, the printed row stands alone.
    FILE* file = std::fopen(path, "ae");
    if (file == nullptr)
        return;
    char ours[32], theirs[32], ratio[32];
    std::snprintf(ours, sizeof ours, row.zeroTargetAllowed ? "%.0f" : "%.2f", result.oursMs);
    // The overhead is taken off here so that the column agrees with the ratio: ours 10, peer 30
    // and overhead 10 give 20.00 and a ratio of 0.50.
    std::snprintf(theirs, sizeof theirs, "%.2f", result.peerMs - result.overheadMs);
    std::snprintf(ratio, sizeof ratio, "%.2f", result.ratio);
    const bool withPeer = !row.peer.empty() && result.ok;
    std::fprintf(file, "%s\t%s\t%s\t%s\t%s\t%s\t%s\n", row.title.c_str(), result.ok ? ours : "-",
                 row.peer.empty() ? "-" : row.peer.c_str(), withPeer ? theirs : "-", withPeer ? ratio : "-",
                 goal, verdict);
    std::fclose(file);
}

// A row of ours beside the peer's same figure, with their ratio.
void RecordBeside(const std::string& title, double oursMs, const std::string& peer, double peerMs, double target,
                  bool ratioTarget)
{
    Row row{title, {}, peer, target, ratioTarget};
    // A figure of 0 or less on either side marks the row failed, which also keeps the division
    // below from a zero peer. Rounds::MedianMs returns 0 for an unknown name, so a mistyped
    // contender ends up here.
    row.result.ok = oursMs > 0 && peerMs > 0;
    row.result.oursMs = oursMs;
    row.result.peerMs = peerMs;
    row.result.ratio = row.result.ok ? oursMs / peerMs : 0;
    Record(row);
}
} // namespace

void ReportComparison(const std::string& title, double oursMs, const std::string& peer, double peerMs,
                      double target)
{
    RecordBeside(title, oursMs, peer, peerMs, target, true);
}

void ReportMilliseconds(const std::string& title, double milliseconds, double targetMs, bool zeroMeasured)
{
    Row row{title, {}, "", targetMs, false};
    // zeroMeasured admits exactly 0; a negative figure fails either way.
    row.result.ok = milliseconds > 0 || (zeroMeasured && milliseconds == 0);
    row.result.oursMs = milliseconds;
    Record(row);
}

void ReportMillisecondsBeside(const std::string& title, double oursMs, const std::string& peer, double peerMs,
                              double targetMs)
{
    // The ratio is shown but not judged. With a target of 16, ours at 20 and the peer at 25 give
    // "missed, peer too" and a ratio of 0.80.
    RecordBeside(title, oursMs, peer, peerMs, targetMs, false);
}

void ReportAmount(const std::string& title, double amount, const std::string& unit, double target)
{
    Row row{title, {}, "", target, false};
    row.unit = unit;
    row.result.ok = amount > 0;
    row.result.oursMs = amount;
    Record(row);
}

void ReportCount(const std::string& title, uint64_t count, const std::string& unit, uint64_t atMost)
{
    Row row{title, {}, "", static_cast<double>(atMost), false};
    row.unit = unit;
    // Besides allowing a goal of 0, this makes Record print the count without decimals.
    row.zeroTargetAllowed = true;
    row.result.ok = true;
    row.result.oursMs = static_cast<double>(count);
    Record(row);
}

int BenchExitStatus()
{
    // A program that recorded nothing returns 1, so stopping before the first row does not pass
    // for success.
    return rowsRecorded > 0 && rowsUnmet == 0 ? 0 : 1;
}

int32_t BenchRounds(int32_t fallback)
{
    const char* text = std::getenv("CANTILUNE_BENCH_ROUNDS");
    // atoi gives 0 for text that is not a number, so such a setting ends at the minimum of five
    // and not at the fallback.
    int32_t rounds = text != nullptr ? std::atoi(text) : fallback;
    return rounds < kMinimumRounds ? kMinimumRounds : rounds;
}

int32_t BenchRounds(int argc, char** argv, int32_t fallback)
{
    int32_t rounds = BenchRounds(fallback);
    // A number below five is ignored here, not raised: "3" leaves the earlier value, while "9 12"
    // ends at 12.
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
    // Warm-up runs whose times are overwritten and never stored. A failure here skips the loop,
    // and the comparison is still recorded, as failed.
    bool ok = Time(comparison.ours, milliseconds) && Time(comparison.peer, milliseconds);
    bool withOverhead = static_cast<bool>(comparison.peerOverhead.run);
    if (ok && withOverhead)
        ok = Time(comparison.peerOverhead, milliseconds);
    for (int32_t round = 0; ok && round < rounds; ++round)
    {
        ok = Time(comparison.ours, milliseconds);
        // After a failure this may store a partial or leftover time. That does not affect the
        // verdict, because ok is false and the row counts as failed.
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
    result.oursMs = MedianOf(ours);
    result.peerMs = MedianOf(peer);
    result.overheadMs = MedianOf(overhead);
    // With ours at 12, the peer at 30 and an overhead of 6, the net is 24 and the ratio 0.50.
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
    Record({comparison.title, result, comparison.peer.name, comparison.target, true});
    return result;
}

ClsBenchResult RunSolo(const std::string& title, const ClsBenchWork& work, double targetMs, int32_t rounds)
{
    const ClsBenchResult result = MeasureSolo(title, work, rounds);
    Record({title, result, "", targetMs, false});
    return result;
}

ClsBenchResult MeasureSolo(const std::string& title, const ClsBenchWork& work, int32_t rounds)
{
    ClsBenchResult result;
    if (rounds < kMinimumRounds)
        rounds = kMinimumRounds;
    std::vector<double> times;
    double milliseconds = 0;
    // The first run only warms up: its time is dropped, but its failure ends the measurement.
    bool ok = Time(work, milliseconds);
    for (int32_t round = 0; ok && round < rounds; ++round)
    {
        ok = Time(work, milliseconds);
        times.push_back(milliseconds);
    }
    result.ok = ok;
    result.oursMs = MedianOf(times);
    if (ok)
        std::printf("%-52s %s %.2f ms over %d rounds\n", title.c_str(), work.name.c_str(), result.oursMs, rounds);
    else
        std::printf("%-52s failed\n", title.c_str());
    std::fflush(stdout);
    return result;
}


void Rounds::Add(const std::string& name, std::function<void()> run, int32_t runsPerRound)
{
    // At least one run per round, because Run divides the round's time by this number.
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
            // Stores the average of one run: 100 runs in 50 ms are kept as 0.5 ms. Calling Run
            // again adds to the earlier rounds.
            c.perRunMs.push_back(spent.count() / c.runsPerRound);
        }
    }
}

double Rounds::MedianMs(const std::string& name) const
{
    // The first contender with the name wins, so names should be unique.
    for (const Contender& c : contenders_)
        if (c.name == name)
            return MedianOf(c.perRunMs);
    return 0;
}

void Rounds::Print() const
{
    for (const Contender& c : contenders_)
    {
        // Without rounds there is no smallest or largest element to dereference below.
        if (c.perRunMs.empty())
            continue;
        auto [low, high] = std::minmax_element(c.perRunMs.begin(), c.perRunMs.end());
        std::printf("  %-34s median %9.3f ms  (rounds %zu, %.3f to %.3f)\n", c.name.c_str(),
                    MedianOf(c.perRunMs), c.perRunMs.size(), *low, *high);
    }
}
