#include "support/Rounds.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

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

namespace
{
double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}
} // namespace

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
