// ClsString and ClsMap against std::string and std::unordered_map on the same data. After the
// usual table, prints each pair's ratio (ours / standard; below 1 means ours is faster).
#include "core/Map.h"
#include "core/String.h"

#include <benchmark/benchmark.h>
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace
{
std::vector<std::string> Words(size_t count)
{
    std::vector<std::string> words;
    uint32_t seed = 12345;
    for (size_t i = 0; i < count; ++i)
    {
        std::string word;
        size_t length = 4 + (seed >> 8) % 12;
        for (size_t j = 0; j < length; ++j)
        {
            seed = seed * 1103515245 + 12345;
            word.push_back(static_cast<char>('a' + (seed >> 16) % 26));
        }
        words.push_back(word);
    }
    return words;
}

const std::vector<std::string>& Data()
{
    static const std::vector<std::string> words = Words(5000);
    return words;
}

void OursAppend(benchmark::State& state)
{
    for (auto _ : state)
    {
        ClsString text;
        for (const auto& word : Data())
            text.Append(word.c_str());
        benchmark::DoNotOptimize(text.CStr());
    }
}

void StdAppend(benchmark::State& state)
{
    for (auto _ : state)
    {
        std::string text;
        for (const auto& word : Data())
            text.append(word);
        benchmark::DoNotOptimize(text.data());
    }
}

void OursFind(benchmark::State& state)
{
    ClsString text;
    for (const auto& word : Data())
        text.Append(word.c_str());
    for (auto _ : state)
        for (size_t i = 0; i < Data().size(); i += 50)
            benchmark::DoNotOptimize(text.Find(Data()[i].c_str()));
}

void StdFind(benchmark::State& state)
{
    std::string text;
    for (const auto& word : Data())
        text.append(word);
    for (auto _ : state)
        for (size_t i = 0; i < Data().size(); i += 50)
            benchmark::DoNotOptimize(text.find(Data()[i]));
}

std::string Shouted(const std::string& word)
{
    std::string upper(word);
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
    return upper;
}

void OursCompareIgnoreCase(benchmark::State& state)
{
    std::vector<ClsString> left, right;
    for (const auto& word : Data())
    {
        left.emplace_back(word.c_str());
        right.emplace_back(Shouted(word).c_str());
    }
    for (auto _ : state)
        for (size_t i = 0; i < left.size(); ++i)
            benchmark::DoNotOptimize(left[i].Compare(right[i], true));
}

void StdCompareIgnoreCase(benchmark::State& state)
{
    std::vector<std::string> left, right;
    for (const auto& word : Data())
    {
        left.push_back(word);
        right.push_back(Shouted(word));
    }
    for (auto _ : state)
        for (size_t i = 0; i < left.size(); ++i)
            benchmark::DoNotOptimize(strcasecmp(left[i].c_str(), right[i].c_str()));
}

void OursMapInsertLookup(benchmark::State& state)
{
    for (auto _ : state)
    {
        ClsMap<ClsString, int64_t> map(1009);
        int64_t i = 0;
        for (const auto& word : Data())
            map.Set(word.c_str(), i++);
        int64_t sum = 0;
        for (const auto& word : Data())
            sum += *map.Lookup(word.c_str());
        benchmark::DoNotOptimize(sum);
    }
}

void StdMapInsertLookup(benchmark::State& state)
{
    for (auto _ : state)
    {
        std::unordered_map<std::string, int64_t> map;
        int64_t i = 0;
        for (const auto& word : Data())
            map[word] = i++;
        int64_t sum = 0;
        for (const auto& word : Data())
            sum += map.find(word)->second;
        benchmark::DoNotOptimize(sum);
    }
}

void OursIdMap(benchmark::State& state)
{
    for (auto _ : state)
    {
        ClsMap<int64_t, int64_t> map(101);
        for (int64_t id = 1; id <= 5000; ++id)
            map.Set((int64_t(7) << 32) + id, id);
        int64_t sum = 0;
        for (int64_t id = 1; id <= 5000; ++id)
            sum += *map.Lookup((int64_t(7) << 32) + id);
        benchmark::DoNotOptimize(sum);
    }
}

void StdIdMap(benchmark::State& state)
{
    for (auto _ : state)
    {
        std::unordered_map<int64_t, int64_t> map;
        for (int64_t id = 1; id <= 5000; ++id)
            map[(int64_t(7) << 32) + id] = id;
        int64_t sum = 0;
        for (int64_t id = 1; id <= 5000; ++id)
            sum += map.find((int64_t(7) << 32) + id)->second;
        benchmark::DoNotOptimize(sum);
    }
}

// Collects each run's time per iteration while the console reporter prints as usual.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            times[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};
} // namespace

BENCHMARK(OursAppend);
BENCHMARK(StdAppend);
BENCHMARK(OursFind);
BENCHMARK(StdFind);
BENCHMARK(OursCompareIgnoreCase);
BENCHMARK(StdCompareIgnoreCase);
BENCHMARK(OursMapInsertLookup);
BENCHMARK(StdMapInsertLookup);
BENCHMARK(OursIdMap);
BENCHMARK(StdIdMap);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nratio ours/std (below 1: ours is faster)\n");
    for (const char* name : {"Append", "Find", "CompareIgnoreCase", "MapInsertLookup", "IdMap"})
    {
        auto ours = reporter.times.find(std::string("Ours") + name);
        auto standard = reporter.times.find(std::string("Std") + name);
        if (ours != reporter.times.end() && standard != reporter.times.end() && standard->second > 0)
            std::printf("  %-20s %6.2f\n", name, ours->second / standard->second);
    }
    benchmark::Shutdown();
    return 0;
}
