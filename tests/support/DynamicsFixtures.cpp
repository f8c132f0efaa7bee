/*
 * Extends the Evening Song with two sections that can be reached while it plays, and stores it
 * with two further arrangements. The small helpers build JSON for states, transitions and
 * arrangements. Store adds the first two kinds to the song in memory, hands the result to
 * LineUpSong::Store, then writes the new tracks and inserts the arrangements. The song goes in
 * before the arrangements because their entries name its sections by id.
 */
#include "support/DynamicsFixtures.h"

#include "core/Json.h"
#include "model/Arrangement.h"
#include "model/Song.h"
#include "support/AudioFiles.h"

#include <string>
#include <utility>
#include <vector>

namespace DynamicsSong
{
namespace
{
ClsJson Parse(const std::string& text)
{
    ClsJson json;
    ClsString error;
    ClsJsonParser().Parse(ClsString(text.c_str()), json, error);
    return json;
}

void Append(ClsJson& array, const ClsJson& element)
{
    // Size() is one past the last index, so the element asked for is a new one at the end.
    array.GetOrAddElement(array.Size()) = element;
}

// A state with one region and one page, both from offset 0. Names are pasted in unescaped, so they
// must hold no quotes or backslashes. The caller gives ids for region and page that differ between
// states.
std::string State(int64_t id, const char* name, int64_t region, const char* file, int64_t page)
{
    return "{\"id\":" + std::to_string(id) + ",\"idSong\":501,\"name\":\"" + name +
           "\",\"duration\":" + std::to_string(kStateSeconds) + ",\"levelAcoustic\":1.0,\"regions\":[{\"id\":" +
           std::to_string(region) + ",\"idState\":" + std::to_string(id) + ",\"type\":1,\"filename\":\"" + file +
           "\",\"offset\":0.0}],\"pages\":[{\"id\":" + std::to_string(page) + ",\"idState\":" + std::to_string(id) +
           ",\"idArrangementSection\":null,\"lyrics\":\"" + name + " page\",\"offset\":0.0}]}";
}

// Says that from one state, a wish for toSection leads to the given state.
ClsJson Transition(int64_t id, int64_t from, int64_t toSection, int64_t state)
{
    return Parse("{\"id\":" + std::to_string(id) + ",\"fromState\":" + std::to_string(from) +
                 ",\"toSection\":" + std::to_string(toSection) + ",\"state\":" + std::to_string(state) +
                 ",\"sequence\":0}");
}

// An arrangement of the song whose entries play the sections given, each with its own name.
ClsJson Arrangement(int64_t id, const char* name, int64_t firstEntry,
                    const std::vector<std::pair<int64_t, const char*>>& entries)
{
    std::string text = "{\"id\":" + std::to_string(id) + ",\"idSong\":501,\"idUser\":null,\"name\":\"" + name +
                       "\",\"background\":\"\",\"colourFrom\":0,\"colourTo\":0,\"capoPosition\":0,"
                       "\"pitchChange\":0,\"tempoChange\":0,\"sections\":[";
    for (size_t i = 0; i < entries.size(); ++i)
    {
        if (i > 0)
            text += ",";
        // Entry ids count up from firstEntry and sequences from 0, so Long's seven entries get
        // 1241 to 1247 and Dynamic's six get 1251 to 1256. A longer Long would run into Dynamic's
        // ids at its eleventh entry.
        text += "{\"id\":" + std::to_string(firstEntry + static_cast<int64_t>(i)) +
                ",\"idArrangement\":" + std::to_string(id) + ",\"idSection\":" + std::to_string(entries[i].first) +
                ",\"sequence\":" + std::to_string(i) + ",\"name\":\"" + entries[i].second +
                "\",\"playVocals\":true,\"overriddenPages\":[]}";
    }
    return Parse(text + "],\"unusedSections\":[]}");
}
} // namespace

bool Store(const std::string& contentFolder, std::string& failure)
{
    ClsJson song = EveningSong::Json();
    ClsJson& sections = song.GetOrAddMember(ClsString("sections"));
    Append(sections, Parse("{\"id\":605,\"idSong\":501,\"name\":\"Soft Chorus\",\"sequence\":4}"));
    Append(sections, Parse("{\"id\":606,\"idSong\":501,\"name\":\"Soft Break Down\",\"sequence\":5}"));
    ClsJson& states = song.GetOrAddMember(ClsString("states"));
    Append(states, Parse(State(kSoftChorusState, "Soft Chorus", 811, "soft_chorus_main.ogg", 911)));
    Append(states, Parse(State(kBreakDownState, "Soft Break Down", 812, "break_down_main.ogg", 912)));

    ClsJson& transitions = song.GetOrAddMember(ClsString("transitions"));
    // The id runs on through both loops. Six source states with two transitions each take 1101 to
    // 1112, then two states with three each take 1113 to 1118.
    int64_t id = 1101;
    // The two new states are sources as well, and their transitions to their own sections are what
    // lets them repeat. The End state is left out, so nothing follows it.
    for (int64_t from : {EveningSong::kStartState, EveningSong::kIntroState, EveningSong::kVerseState,
                         EveningSong::kChorusState, kSoftChorusState, kBreakDownState})
    {
        Append(transitions, Transition(id++, from, kSoftChorus, kSoftChorusState));
        Append(transitions, Transition(id++, from, kBreakDown, kBreakDownState));
    }
    for (int64_t from : {kSoftChorusState, kBreakDownState})
    {
        Append(transitions, Transition(id++, from, EveningSong::kVerse, EveningSong::kVerseState));
        Append(transitions, Transition(id++, from, EveningSong::kChorus, EveningSong::kChorusState));
        Append(transitions, Transition(id++, from, EveningSong::kEnd, EveningSong::kEndState));
    }

    // Passing the extended song makes this store it in place of the plain one. The reason for a
    // failure is already set by the call.
    if (!LineUpSong::Store(contentFolder, failure, &song))
        return false;
    const std::string folder = contentFolder + "audio/evening-song/";
    // 2.0 s at 44100 frames a second is 88200 frames, matching the duration written into both
    // states.
    const int64_t frames = static_cast<int64_t>(kStateSeconds * 44100);
    // Each track is a single steady tone of its own, 500 Hz or 350 Hz, so a recording shows which
    // section was playing.
    if (!WriteOggFile(folder + "soft_chorus_main.ogg", Tone(frames, 2, kSoftChorusTone, EveningSong::kToneLevel), 2) ||
        !WriteOggFile(folder + "break_down_main.ogg", Tone(frames, 2, kBreakDownTone, EveningSong::kToneLevel), 2))
    {
        failure = "the track files could not be written";
        return false;
    }
    using namespace EveningSong;
    // The same section may stand in several entries; the entry id tells them apart. An empty name
    // is stored as such, and just the Soft Chorus entry carries one of its own.
    const ClsJson arrangements[] = {
        Arrangement(kLong, "Long", kLongFirstEntry,
                    {{kIntro, ""}, {kVerse, ""}, {kChorus, ""}, {kVerse, ""}, {kChorus, ""}, {kVerse, ""}, {kEnd, ""}}),
        Arrangement(kDynamic, "Dynamic", kDynamicFirstEntry,
                    {{kIntro, ""},
                     {kVerse, ""},
                     {kChorus, ""},
                     {kSoftChorus, "Soft Chorus"},
                     {kBreakDown, ""},
                     {kEnd, ""}}),
    };
    for (const ClsJson& json : arrangements)
    {
        ClsArrangement arrangement;
        arrangement.FromJson(json);
        // The first failure ends the loop, with the song and any arrangement inserted before it
        // left in the database.
        if (!arrangement.Insert())
        {
            failure = std::string("arrangement: ") + arrangement.error.CStr();
            return false;
        }
    }
    return true;
}
} // namespace DynamicsSong
