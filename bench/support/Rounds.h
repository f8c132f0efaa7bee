#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Interleaved rounds: the contenders take turns on the same work (ours, theirs, ours, theirs
// ...), so that whatever the machine does meanwhile falls on all of them alike. Figures are
// medians over the rounds (MedianOf, support/BenchTime.h, the one median of the benchmarks), and
// a comparison is the ratio of the medians (ours / peer; below 1 means ours is faster).
//
// Results reported through RunComparison, RunSolo and the Report functions are rows of the
// table: printed as they come with their verdict, and appended to the file named by
// CANTILUNE_BENCH_RESULTS (when set), from which bench/run.sh prints one table at the end.
//
// Every row is judged on our figure against a target that ours can miss:
//   "met"               ours is within the target;
//   "missed"            ours is not;
//   "missed, peer too"  ours is not, and the peer's same figure from the same rounds is not
//                       either (an absolute target beside a peer): said beside our figure and
//                       ratio, and still a miss;
//   "failed"            the measurement failed;
//   "no target"         the row was given none (a target of 0): a fault of the benchmark.
// Any verdict but "met" fails bench/run.sh. A figure that only explains a judged row (a part of
// a whole, a peer's own figure) is printed with std::printf and is not a row.
//
// A benchmark adopts this by giving each row a target above 0 (ReportCount for a count whose
// goal may be none at all) and ending main with `return BenchExitStatus();`, so that the program
// alone also ends with a non-zero status when a row missed.

// Contenders of one round each, a run repeated a number of times per round.
class Rounds
{
public:
    // A contender: a name, the work of one run, and how many runs make one round's timing.
    void Add(const std::string& name, std::function<void()> run, int32_t runsPerRound);
    // Runs every contender once untimed (warming caches), then the rounds.
    void Run(int32_t rounds);
    // The median over the rounds of one run's time, in milliseconds; 0 for an unknown name.
    double MedianMs(const std::string& name) const;
    // Prints every contender's median and the spread of its rounds.
    void Print() const;

private:
    struct Contender
    {
        std::string name;
        std::function<void()> run;
        int32_t runsPerRound = 1;
        std::vector<double> perRunMs;
    };
    std::vector<Contender> contenders_;
};

// One side's work: false when it failed. prepare runs before each round of that side, untimed.
struct ClsBenchWork
{
    std::string name;
    std::function<bool()> run;
    std::function<bool()> prepare;
};

struct ClsBenchComparison
{
    std::string title;
    ClsBenchWork ours;
    ClsBenchWork peer;
    // Work of the peer's that is not the task itself (a program's start-up, measured on an
    // empty input): its median is taken off the peer's median.
    ClsBenchWork peerOverhead;
    // The ratio to stay at or below.
    double target = 0;
    int32_t rounds = 7;
};

struct ClsBenchResult
{
    bool ok = false;
    double oursMs = 0;
    double peerMs = 0;
    double overheadMs = 0;
    double ratio = 0;
};

// Rounds of at least five; one warm-up of each side comes first and is not counted.
ClsBenchResult RunComparison(const ClsBenchComparison& comparison);

// A measurement without a peer (the median of its rounds), with a target in milliseconds.
ClsBenchResult RunSolo(const std::string& title, const ClsBenchWork& work, double targetMs, int32_t rounds = 7);
// The same measurement printed only, not a row: a part of a whole that a row judges.
ClsBenchResult MeasureSolo(const std::string& title, const ClsBenchWork& work, int32_t rounds = 7);

// Records a comparison whose medians were measured elsewhere (with Rounds, or rounds of the
// benchmark's own), with its target ratio.
void ReportComparison(const std::string& title, double oursMs, const std::string& peer, double peerMs,
                      double target);

// Records a figure measured by a comparison (its median), with a target in milliseconds. A figure
// of 0 counts as a failed measurement unless zeroMeasured (a figure that can truly be nothing).
void ReportMilliseconds(const std::string& title, double milliseconds, double targetMs,
                        bool zeroMeasured = false);
// A figure in milliseconds with an absolute target (a largest gap, a worst pass) beside the
// peer's same figure from the same interleaved rounds: the row shows both and their ratio. The
// verdict is on ours against the target; where ours missed it and the peer missed it too in
// those rounds ("missed, peer too") the machine held up every program at the time, which the
// benchmark's ratio rows tell apart from ours, but the row is a miss all the same.
void ReportMillisecondsBeside(const std::string& title, double oursMs, const std::string& peer, double peerMs,
                              double targetMs);
// The same for a figure in another unit (such as "MB"), with a target in that unit.
void ReportAmount(const std::string& title, double amount, const std::string& unit, double target);
// A count of things that should be few or none (frames the output ran dry), at most atMost,
// which may be 0.
void ReportCount(const std::string& title, uint64_t count, const std::string& unit, uint64_t atMost);

// 0 when this program recorded at least one row and every row it recorded met its target, else
// 1: what a benchmark's main returns.
int BenchExitStatus();

// Rounds from the environment (CANTILUNE_BENCH_ROUNDS), at least five; fallback otherwise.
int32_t BenchRounds(int32_t fallback);
// Rounds from the command line: the last argument that is a number of at least five (options
// starting with "--" are not), else as BenchRounds.
int32_t BenchRounds(int argc, char** argv, int32_t fallback);
