// Loading the song library from a database file: 5,000 song summaries (with their facts and the
// lyrics of their pages) and 200 full songs (with facts, sections, states, regions, pages and
// transitions, linked for playing), beside the very statements the program runs, run by the
// `sqlite3` shell on the same file in the same run. Prints each time and the ratio of ours to
// the shell's net time (the shell's run less its start-up, measured with "SELECT 1").
#include "MillisecondReporter.h"
#include "support/AudioFiles.h"
#include "support/BenchAudio.h"

#include "core/String.h"
#include "data/Database.h"
#include "data/Settings.h"
#include "model/Chords.h"
#include "model/Song.h"
#include "model/SongSimple.h"
#include "model/schema/UpgradeDatabase.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{
constexpr int32_t kSongs = 5000;
constexpr int32_t kFullSongs = 200;
constexpr int32_t kSections = 8;
constexpr int32_t kStatesPerSong = 12;
constexpr int32_t kPagesPerState = 2;

std::string folder;
std::string databasePath;
// The statements each load runs, as the program prepared them, for the shell to run.
std::string summaryScript;
std::string fullSongScript;
std::string startUpScript;

const ClsString kFullSongsWhere("downloaded = 1");

const char* const kWords[] = {"grace", "light", "morning", "mercy",  "faithful", "song",   "heart",   "rise",
                              "glory", "hope",  "holy",    "river",  "mountain", "peace",  "shine",   "ever",
                              "love",  "king",  "name",    "praise", "strong",   "wonder", "endless", "day"};
const char* const kChords[] = {"G", "D/F#", "Em7", "Cmaj7", "Am", "Dsus4", "Bm", "C"};

uint32_t Next(uint32_t& seed)
{
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) & 0xffffff;
}

// Two lines of lyrics with a chord token before some of the words.
ClsString PageLyrics(uint32_t& seed)
{
    std::string text;
    for (int32_t line = 0; line < 2; ++line)
    {
        if (line > 0)
            text += "\n";
        for (int32_t word = 0; word < 7; ++word)
        {
            if (word % 3 == 0)
            {
                text += "[";
                text += ChordsToTokens(ClsString(kChords[Next(seed) % 8])).CStr();
                text += "]";
            }
            text += kWords[Next(seed) % 24];
            text += word < 6 ? " " : "";
        }
    }
    return ClsString(text.c_str());
}

ClsPointer<ClsSongFact> Fact(const char* name, const std::string& value, int32_t sequence)
{
    ClsPointer<ClsSongFact> fact(new ClsSongFact());
    fact->name = name;
    fact->value = value.c_str();
    fact->sequence = sequence;
    return fact;
}

// A song as the web service would deliver it: facts always; sections, states with three
// regions and two pages each, and a path from every state into every next section for the
// full ones. Ids are the server's own (positive, per table).
bool StoreSong(int32_t number, bool full, uint32_t& seed)
{
    ClsSong song;
    song.id = number;
    song.cnlID = 10000 + number;
    song.productID = ClsString(("song." + std::to_string(number)).c_str());
    song.directory = ClsString(("song-" + std::to_string(number)).c_str());
    song.title = ClsString(
        (std::string(kWords[number % 24]) + " " + kWords[(number / 24) % 24] + " " + std::to_string(number))
            .c_str());
    song.subtitle = "";
    song.composer = "A. Writer";
    song.version = 1 + number % 4;
    song.downloaded = full;
    song.key = kChords[number % 8];
    song.facts.Append(Fact("Writer(s)", "A. Writer, B. Writer", 0));
    song.facts.Append(Fact("Publishing", "Quiet Harbour Music", 1));
    song.facts.Append(Fact("CCLI", std::to_string(7000000 + number), 2));
    song.facts.Append(Fact("Theme", std::string(kWords[number % 24]) + ", " + kWords[(number + 5) % 24], 3));
    song.facts.Append(Fact("Genre", number % 2 ? "Contemporary" : "Hymn", 4));
    song.facts.Append(Fact("Description", "A song of " + std::string(kWords[(number + 9) % 24]) + ".", 5));
    if (full)
    {
        const int64_t sectionBase = static_cast<int64_t>(number) * 100;
        const int64_t stateBase = static_cast<int64_t>(number) * 100;
        for (int32_t i = 0; i < kSections; ++i)
        {
            ClsPointer<ClsSection> section(new ClsSection());
            section->id = sectionBase + i;
            section->name = i == kSections - 1 ? "End" : ClsString(("Part " + std::to_string(i)).c_str());
            section->sequence = i;
            song.sections.Append(section);
        }
        for (int32_t i = 0; i < kStatesPerSong; ++i)
        {
            ClsPointer<ClsState> state(new ClsState());
            state->id = stateBase + i;
            state->name = ClsString(("State " + std::to_string(i)).c_str());
            state->duration = 20.0 + i;
            for (int32_t type = 1; type <= 3; ++type)
            {
                ClsPointer<ClsRegion> region(new ClsRegion());
                region->id = (stateBase + i) * 10 + type;
                region->type = type;
                region->filename =
                    ClsString(("state" + std::to_string(i) + "_" + std::to_string(type) + ".ogg").c_str());
                state->regions.Add(region);
            }
            for (int32_t p = 0; p < kPagesPerState; ++p)
            {
                ClsPointer<ClsPage> page(new ClsPage());
                page->id = (stateBase + i) * 10 + p;
                page->lyrics = PageLyrics(seed);
                page->offset = p * 10.0;
                state->pages.Append(page);
            }
            song.states.Add(state);
        }
        // State i leads into section (i + 1) % kSections through one or two states.
        int64_t transitionId = static_cast<int64_t>(number) * 100;
        for (int32_t i = 0; i < kStatesPerSong; ++i)
        {
            int32_t target = (i + 1) % kSections;
            int32_t steps = i % 3 == 0 ? 2 : 1;
            for (int32_t step = 0; step < steps; ++step)
            {
                ClsPointer<ClsTransition> transition(new ClsTransition());
                transition->id = ++transitionId;
                transition->fromState = stateBase + i;
                transition->toSection = sectionBase + target;
                transition->state = stateBase + (i + 1 + step) % kStatesPerSong;
                transition->sequence = step;
                song.transitions.Add(transition);
            }
        }
    }
    return song.Insert();
}

bool MakeDatabase()
{
    folder = MakeTempFolder("cantilune-modelbench");
    if (folder.empty())
        return false;
    databasePath = folder + "/client.db";
    ClsDatabase* database = ClsDatabase::Instance();
    if (!database->Open(ClsString(databasePath.c_str()), 30000))
        return false;
    // This device's own range lies apart from the ids the songs bring from the web service.
    database->SetClientId(7);
    ClsString error;
    if (!UpgradeDatabase(error))
    {
        std::fprintf(stderr, "the schema could not be made: %s\n", error.CStr());
        return false;
    }
    bool ok = database->BeginTransaction();
    uint32_t seed = 7;
    for (int32_t number = 1; ok && number <= kSongs; ++number)
    {
        ok = StoreSong(number, number % (kSongs / kFullSongs) == 0, seed);
        if (!ok)
            std::fprintf(stderr, "song %d could not be stored\n", number);
    }
    ok = ok && database->EndTransaction();
    ClsSettings::Free();
    ClsDatabase::Free();
    return ok;
}

int TraceStatement(unsigned type, void* context, void*, void* text)
{
    if (type == SQLITE_TRACE_STMT && std::strncmp(static_cast<const char*>(text), "--", 2) != 0)
    {
        std::string& script = *static_cast<std::string*>(context);
        script += static_cast<const char*>(text);
        script += ";\n";
    }
    return 0;
}

// Runs a load once with the statements traced into a script file for the shell.
template <class Load> bool RecordScript(const char* name, std::string& path, Load load)
{
    ClsDatabase* database = ClsDatabase::Instance();
    if (!database->Open(ClsString(databasePath.c_str()), 30000))
        return false;
    std::string script;
    sqlite3_trace_v2(database->GetConnection(), SQLITE_TRACE_STMT, TraceStatement, &script);
    bool ok = load();
    sqlite3_trace_v2(database->GetConnection(), 0, nullptr, nullptr);
    ClsDatabase::Free();
    path = folder + "/" + name + ".sql";
    FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr)
        return false;
    std::fputs(script.c_str(), file);
    std::fclose(file);
    return ok && !script.empty();
}

bool LoadSummaries(size_t& count)
{
    ClsSongSimpleSet set;
    bool ok = set.Select(ClsString());
    count = set.Count();
    return ok;
}

bool LoadFullSongs(size_t& count)
{
    ClsSongSet set;
    bool ok = set.Select(kFullSongsWhere);
    count = set.Count();
    return ok;
}

// Each iteration opens the file afresh, as the shell does, so neither side starts with
// SQLite's page cache filled; the open itself is not timed (the shell's start-up is taken off).
template <bool (*Load)(size_t&)> void Ours(benchmark::State& state)
{
    size_t count = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        ClsDatabase::Free();
        if (!ClsDatabase::Instance()->Open(ClsString(databasePath.c_str()), 30000))
        {
            state.SkipWithError("the database could not be opened");
            return;
        }
        state.ResumeTiming();
        if (!Load(count))
        {
            state.SkipWithError("the load failed");
            return;
        }
    }
    ClsDatabase::Free();
    state.counters["songs"] = static_cast<double>(count);
}

void Shell(benchmark::State& state, const std::string* script)
{
    for (auto _ : state)
    {
        if (RunProgram({"sqlite3", "-batch", "-readonly", databasePath, ".read " + *script}) != 0)
        {
            state.SkipWithError("sqlite3 failed (package sqlite3)");
            return;
        }
    }
}

void SongSummaries(benchmark::State& state)
{
    Ours<LoadSummaries>(state);
}
void FullSongs(benchmark::State& state)
{
    Ours<LoadFullSongs>(state);
}
void Sqlite3Summaries(benchmark::State& state)
{
    Shell(state, &summaryScript);
}
void Sqlite3FullSongs(benchmark::State& state)
{
    Shell(state, &fullSongScript);
}
void Sqlite3StartUp(benchmark::State& state)
{
    Shell(state, &startUpScript);
}

void PrintSummary(const MillisecondReporter& reporter)
{
    // Benchmarks timed by the clock on the wall carry that in their names.
    auto milliseconds = [&](const std::string& name) { return reporter.Milliseconds(name + "/real_time"); };
    double startUp = milliseconds("Sqlite3StartUp");
    std::printf(
        "\n%d song summaries and %d full songs (%d states, %d regions, %d pages each); the shell's net "
        "time is its run less its start-up of %.2f ms.\n",
        kSongs, kFullSongs, kStatesPerSong, kStatesPerSong * 3, kStatesPerSong * kPagesPerState, startUp);
    std::printf("%-16s %10s %14s %14s %10s\n", "load", "ours (ms)", "sqlite3 (ms)", "net (ms)", "ratio");
    const char* const loads[][2] = {{"SongSummaries", "Sqlite3Summaries"}, {"FullSongs", "Sqlite3FullSongs"}};
    for (const auto& load : loads)
    {
        double ours = milliseconds(load[0]);
        double shell = milliseconds(load[1]);
        double net = shell - startUp;
        if (ours <= 0.0 || net <= 0.0)
            continue;
        std::printf("%-16s %10.2f %14.2f %14.2f %10.2f\n", load[0], ours, shell, net, ours / net);
    }
    std::printf("Target: ratio at most 1.50.\n");
}
} // namespace

BENCHMARK(SongSummaries)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Sqlite3Summaries)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(FullSongs)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Sqlite3FullSongs)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Sqlite3StartUp)->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    size_t count = 0;
    bool ok = MakeDatabase() &&
              RecordScript("summaries", summaryScript, [&] { return LoadSummaries(count); }) &&
              RecordScript("fullsongs", fullSongScript, [&] { return LoadFullSongs(count); });
    if (ok)
    {
        startUpScript = folder + "/startup.sql";
        FILE* file = std::fopen(startUpScript.c_str(), "w");
        ok = file != nullptr && std::fputs("SELECT 1;\n", file) >= 0;
        if (file != nullptr)
            std::fclose(file);
    }
    if (!ok)
    {
        std::fprintf(stderr, "could not build the database file\n");
        RemoveFolder(folder);
        return 1;
    }
    MillisecondReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::fflush(stdout);
    PrintSummary(reporter);
    RemoveFolder(folder);
    benchmark::Shutdown();
    return 0;
}
