#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Runs contenders on the same work in turn, round after round (ours, theirs, ours, theirs ...),
// so that whatever the machine does meanwhile falls on all of them alike, and keeps each
// round's time per run. Figures are medians over the rounds.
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
