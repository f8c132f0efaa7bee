// ClsJson against RapidJSON and nlohmann-json on the document that dominates synchronisation:
// the web service's catalogue of 5,000 song summaries. Each library parses the same text into
// its own tree and writes its own tree back as compact text. After the usual table, prints the
// ratios (ours / theirs; below 1 means ours is faster).
#include "core/Json.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace
{
class Random
{
public:
    uint32_t Next()
    {
        seed_ = seed_ * 1103515245u + 12345u;
        return seed_ >> 8;
    }
    uint32_t Below(uint32_t count) { return Next() % count; }

private:
    uint32_t seed_ = 20240601u;
};

const char* const kWords[] = {
    "grace",   "glory",   "holy",    "light",  "praise", "worship", "forever", "king",    "mercy",   "love",
    "amazing", "faithful", "heart",  "sing",   "lift",   "name",    "hope",    "river",   "fire",    "strong",
    "you",     "are",     "the",     "my",     "our",    "we",      "will",    "and",     "in",      "of",
    "\\u00e9", "caf\xC3\xA9", "\xE2\x80\x99s", "r\xC3\xA9" "demption",
};

std::string Words(Random& random, uint32_t count, bool capital)
{
    std::string text;
    for (uint32_t i = 0; i < count; ++i)
    {
        if (i > 0)
            text += ' ';
        std::string word = kWords[random.Below(sizeof kWords / sizeof kWords[0])];
        if (capital && i == 0 && word[0] >= 'a' && word[0] <= 'z')
            word[0] = static_cast<char>(word[0] - 32);
        text += word;
    }
    return text;
}

// One lyric page: four to six lines separated by escaped line feeds, as the service sends them.
std::string Page(Random& random)
{
    std::string page;
    uint32_t lines = 4 + random.Below(3);
    for (uint32_t i = 0; i < lines; ++i)
    {
        if (i > 0)
            page += "\\n";
        page += Words(random, 5 + random.Below(5), true);
    }
    return page;
}

std::string Catalogue(uint32_t songs)
{
    static const char* const keys[] = {"C", "D", "E", "F", "G", "A", "Bb", "Eb"};
    static const char* const genres[] = {"Contemporary", "Hymn", "Gospel", "Acoustic"};
    Random random;
    std::string text = "[";
    for (uint32_t i = 0; i < songs; ++i)
    {
        if (i > 0)
            text += ',';
        std::string id = std::to_string(4294967296ull * 3 + 1000 + i);
        text += "{\"id\":" + id;
        text += ",\"cnlID\":" + std::to_string(100000 + random.Below(900000));
        text += ",\"productID\":\"song." + std::to_string(i) + "\"";
        text += ",\"directory\":\"S" + std::to_string(10000 + i) + "\"";
        text += ",\"title\":\"" + Words(random, 2 + random.Below(3), true) + "\"";
        text += ",\"subtitle\":\"" + (random.Below(3) == 0 ? Words(random, 3, true) : std::string()) + "\"";
        text += ",\"composer\":\"" + Words(random, 2, true) + " & " + Words(random, 2, true) + "\"";
        text += ",\"version\":" + std::to_string(1 + random.Below(9));
        text += ",\"key\":\"" + std::string(keys[random.Below(8)]) + "\"";
        text += ",\"lyrics\":[";
        uint32_t pages = 6 + random.Below(6);
        for (uint32_t p = 0; p < pages; ++p)
            text += (p > 0 ? ",\"" : "\"") + Page(random) + "\"";
        text += "],\"themes\":[";
        uint32_t themes = 1 + random.Below(4);
        for (uint32_t t = 0; t < themes; ++t)
            text += (t > 0 ? ",\"" : "\"") + Words(random, 1, true) + "\"";
        text += "],\"description\":\"" + Words(random, 12 + random.Below(12), true) + ".\"";
        text += ",\"ccli\":\"" + std::to_string(1000000 + random.Below(9000000)) + "\"";
        text += ",\"genre\":\"" + std::string(genres[random.Below(4)]) + "\"}";
    }
    text += "]";
    return text;
}

const std::string& Text()
{
    static const std::string text = Catalogue(5000);
    return text;
}

void SetBytes(benchmark::State& state)
{
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(Text().size()));
}

void OursParse(benchmark::State& state)
{
    ClsString text(Text().c_str());
    for (auto _ : state)
    {
        ClsJson value;
        ClsString error;
        ClsJsonParser parser;
        if (!parser.Parse(text, value, error))
            state.SkipWithError(error.CStr());
        benchmark::DoNotOptimize(value.Size());
    }
    SetBytes(state);
}

void RapidJsonParse(benchmark::State& state)
{
    for (auto _ : state)
    {
        rapidjson::Document document;
        document.Parse(Text().c_str(), Text().size());
        if (document.HasParseError())
            state.SkipWithError("rapidjson parse error");
        benchmark::DoNotOptimize(document.Size());
    }
    SetBytes(state);
}

void NlohmannParse(benchmark::State& state)
{
    for (auto _ : state)
    {
        nlohmann::json document = nlohmann::json::parse(Text());
        benchmark::DoNotOptimize(document.size());
    }
    SetBytes(state);
}

void OursWrite(benchmark::State& state)
{
    ClsJson value;
    ClsString error;
    ClsJsonParser parser;
    parser.Parse(Text().c_str(), value, error);
    for (auto _ : state)
    {
        ClsString out;
        ClsJsonWriter writer;
        writer.Write(value, out, false);
        benchmark::DoNotOptimize(out.CStr());
    }
    SetBytes(state);
}

void RapidJsonWrite(benchmark::State& state)
{
    rapidjson::Document document;
    document.Parse(Text().c_str(), Text().size());
    for (auto _ : state)
    {
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        document.Accept(writer);
        benchmark::DoNotOptimize(buffer.GetString());
    }
    SetBytes(state);
}

void NlohmannWrite(benchmark::State& state)
{
    nlohmann::json document = nlohmann::json::parse(Text());
    for (auto _ : state)
    {
        std::string out = document.dump();
        benchmark::DoNotOptimize(out.data());
    }
    SetBytes(state);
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

BENCHMARK(OursParse)->Unit(benchmark::kMillisecond);
BENCHMARK(RapidJsonParse)->Unit(benchmark::kMillisecond);
BENCHMARK(NlohmannParse)->Unit(benchmark::kMillisecond);
BENCHMARK(OursWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(RapidJsonWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(NlohmannWrite)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    std::printf("catalogue of 5000 song summaries: %zu bytes\n", Text().size());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nratio ours/theirs (below 1: ours is faster; parsing targets: RapidJSON below 2, "
                "nlohmann-json below 1)\n");
    for (const char* operation : {"Parse", "Write"})
    {
        for (const char* other : {"RapidJson", "Nlohmann"})
        {
            auto ours = reporter.times.find(std::string("Ours") + operation);
            auto theirs = reporter.times.find(std::string(other) + operation);
            if (ours != reporter.times.end() && theirs != reporter.times.end() && theirs->second > 0)
                std::printf("  %-6s vs %-10s %6.2f\n", operation, other, ours->second / theirs->second);
        }
    }
    benchmark::Shutdown();
    return 0;
}
