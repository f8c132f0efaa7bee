// Makes the demo catalogue's music and its description: a few short songs of our own, written
// here note by note and synthesised (bass, kick and hat, a pad, a plucked acoustic guitar and a
// sung-sounding melody), so that the demo plays something that sounds like music without
// shipping large recordings. Writes, under the folder given:
//   <directory>/<state>_{main,acoustic,vocal}.wav  one stem per state, 44,100 Hz stereo
//   <directory>/Preview.wav                       the song's full mix, for its MP3 preview
//   songs.json                                     the songs and their default arrangements,
//                                                  as the web service sends them
// service/make-demo.sh turns the WAV files into Ogg Vorbis and MP3.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace
{
constexpr int kRate = 44100;
constexpr double kPi = 3.14159265358979323846;

using Buffer = std::vector<float>;

// Equal temperament: every 12 notes double the frequency, counted from note 69 at 440 Hz, so 57
// gives 220 Hz and 43 about 98 Hz.
double NoteFrequency(int midi)
{
    return 440.0 * std::pow(2.0, (midi - 69) / 12.0);
}

// Mixes a sound into the buffer, adding to what is there. What would run past the end is dropped,
// so Render may pass notes longer than the time left. Sums are not limited here; WriteWav clamps
// them.
void Add(Buffer& out, size_t at, const Buffer& sound, float gain)
{
    for (size_t i = 0; i < sound.size() && at + i < out.size(); ++i)
        out[at + i] += sound[i] * gain;
}

// A plucked string (Karplus-Strong): the acoustic guitar.
Buffer Pluck(int midi, double seconds, std::mt19937& random)
{
    // The ring holds one cycle of the note, so its length sets the pitch: note 43 at about 98 Hz
    // gives 450 samples. The note must be low enough to leave at least one sample, because the
    // index wraps modulo this length.
    const size_t period = static_cast<size_t>(kRate / NoteFrequency(midi));
    std::vector<float> ring(period);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    for (float& v : ring)
        v = noise(random);
    Buffer out(static_cast<size_t>(seconds * kRate));
    size_t index = 0;
    float last = 0;
    for (size_t i = 0; i < out.size(); ++i)
    {
        const float v = ring[index];
        const float next = ring[(index + 1) % period];
        // Each sample is replaced by the mean of itself and its neighbour for the next time round.
        // The averaging wears the high partials away first, as on a real string, and the factor
        // 0.996 makes the whole note die out.
        ring[index] = 0.996f * 0.5f * (v + next);
        // The output is a second average, over this sample and the one before, which softens the
        // bright noise of the attack without altering the ring.
        out[i] = 0.5f * (v + last);
        last = v;
        index = (index + 1) % period;
    }
    return out;
}

// A soft tone with harmonics and an attack and release: bass, pad and voice are this with
// other settings.
Buffer Tone(int midi, double seconds, const std::vector<float>& harmonics, double attack, double release,
            double vibrato)
{
    Buffer out(static_cast<size_t>(seconds * kRate));
    const double frequency = NoteFrequency(midi);
    double phase = 0;
    for (size_t i = 0; i < out.size(); ++i)
    {
        const double t = double(i) / kRate;
        // The vibrato is a relative depth and sets in after a quarter of a second, so the start of
        // a note is steady. With 0.006 a 440 Hz note swings between about 437.4 and 442.6 Hz.
        const double bend = vibrato > 0 && t > 0.25 ? 1.0 + vibrato * std::sin(2 * kPi * 5.2 * t) : 1.0;
        // The phase is summed sample by sample because the frequency changes: computing it from t
        // and the current frequency would make it jump, which is heard as clicks.
        phase += 2 * kPi * frequency * bend / kRate;
        double v = 0;
        // The first entry is the fundamental, the next ones its whole multiples, so all partials
        // stay locked to the one phase.
        for (size_t h = 0; h < harmonics.size(); ++h)
            v += harmonics[h] * std::sin(phase * double(h + 1));
        // The level rises in a straight line: with an attack of 0.3 it is 0.5 after 0.15 seconds.
        // The release below multiplies this instead of replacing it, so a note too short for both
        // still fades towards zero.
        double envelope = std::min(1.0, t / attack);
        const double left = seconds - t;
        if (left < release)
            envelope *= left / release;
        out[i] = static_cast<float>(v * envelope);
    }
    return out;
}

Buffer Kick()
{
    Buffer out(kRate / 4);
    double phase = 0;
    for (size_t i = 0; i < out.size(); ++i)
    {
        const double t = double(i) / kRate;
        // The pitch falls from 140 Hz towards 50 Hz within the first tenths of a second, which
        // gives the thump. The phase is summed here for the same reason as in Tone.
        phase += 2 * kPi * (50.0 + 90.0 * std::exp(-t * 30.0)) / kRate;
        out[i] = static_cast<float>(std::sin(phase) * std::exp(-t * 12.0));
    }
    return out;
}

Buffer Hat(std::mt19937& random)
{
    // A twentieth of a second, 2,205 samples. The decay below has fallen to about 5 percent by
    // then, so the cut at the end is hardly heard.
    Buffer out(kRate / 20);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    float previous = 0;
    for (size_t i = 0; i < out.size(); ++i)
    {
        const float white = noise(random);
        // A first difference leaves the highs, where a hat lives.
        out[i] = (white - previous) * std::exp(-float(i) / kRate * 60.0f);
        previous = white;
    }
    return out;
}

// A chord: root (MIDI note) and the intervals above it.
struct Chord
{
    int root;
    bool minor;
    // A triad with the fifth last: 43 major gives 43, 47, 50. Render picks melody notes from it
    // modulo 3, so the number of notes must stay three unless that changes too.
    std::vector<int> Notes() const { return {root, root + (minor ? 3 : 4), root + 7}; }
};

// One section of a song as Render plays it and main describes it. The degrees repeat when there
// are fewer than bars, and must not be empty because they are indexed modulo their count.
struct StatePlan
{
    std::string name;     // the state's and its section's name
    std::string file;     // the start of its files' names
    int bars;
    std::vector<int> degrees; // one chord a bar, as scale degrees 1 to 6
    double drums;         // 0 for none
    // A factor on the guitar's level. The acoustic stem is written and listed whatever its value.
    double acoustic;
    // Without vocals the vocal stem stays silent, no file is written for it and its region is left
    // out of the JSON.
    bool vocals;
    std::vector<std::string> pages; // lyric pages, each for an equal part of the state
};

struct SongPlan
{
    std::string title;
    // Names the folder for the WAV files and also ends the song's product ID.
    std::string directory;
    // Only text for the JSON. The notes come from the tonic, so the two must be changed together.
    std::string key;      // "G", "D", "E"
    int tonic;            // MIDI note of the key's tonic, in the bass octave
    double tempo;
    std::string composer;
    std::string background; // the projection's picture or video (make-demo.sh makes them), or none
    std::vector<StatePlan> states;
};

// The chord on a degree of the major scale. Entry 0 of both tables is padding so that degrees
// index them directly, and the degree must not exceed 6. With tonic 43, degree 6 gives root 52,
// minor.
Chord DegreeChord(int tonic, int degree)
{
    static const int kSteps[] = {0, 0, 2, 4, 5, 7, 9};
    static const bool kMinor[] = {false, false, true, true, false, false, true};
    return Chord{tonic + kSteps[degree], kMinor[degree]};
}

// Three mono buffers of equal length that start together; main relies on this when it adds them
// sample by sample for the preview.
struct Stems
{
    Buffer main, acoustic, vocal;
};

// Plays a state bar by bar: pad, bass and drums go to the main stem, the guitar to the acoustic
// one, the melody to the vocal one. Strings and hats draw from the shared generator, so adding or
// reordering them changes the noise of everything rendered afterwards.
Stems Render(const SongPlan& song, const StatePlan& state, std::mt19937& random, bool ending)
{
    const double beat = 60.0 / song.tempo;
    const double bar = 4 * beat;
    // Only the ending gets extra time to ring out; other states are cut exactly at the last bar
    // line, so that the next can follow in time. At tempo 96 a bar is 2.5 seconds: four bars make
    // 10 seconds, an ending of two bars 7.5.
    const double tail = ending ? 2.5 : 0.0;
    const size_t length = static_cast<size_t>((state.bars * bar + tail) * kRate);
    Stems stems{Buffer(length), Buffer(length), Buffer(length)};
    const Buffer kick = Kick();
    const std::vector<float> bassHarmonics = {1.0f, 0.35f, 0.1f};
    const std::vector<float> padHarmonics = {0.6f, 0.3f, 0.2f, 0.12f, 0.08f};
    const std::vector<float> voiceHarmonics = {1.0f, 0.3f, 0.15f, 0.05f};
    for (int b = 0; b < state.bars; ++b)
    {
        const Chord chord = DegreeChord(song.tonic, state.degrees[size_t(b) % state.degrees.size()]);
        // Each bar's start is computed from its number and not by adding up rounded lengths, so
        // the rounding never grows beyond one sample.
        const size_t barStart = static_cast<size_t>(b * bar * kRate);
        const bool last = ending && b == state.bars - 1;
        // The pad holds the chord over the bar (the last one rings on).
        for (int note : chord.Notes())
            Add(stems.main, barStart, Tone(note + 24, last ? bar + tail : bar, padHarmonics, 0.3, 0.4, 0.0),
                0.04f);
        // The last bar of an ending is struck once, on its first beat, and left to ring through
        // the tail.
        for (int q = 0; q < (last ? 1 : 4); ++q)
        {
            const size_t at = barStart + static_cast<size_t>(q * beat * kRate);
            // The third beat takes the fifth of the chord, the others the root.
            const int bassNote = q == 2 ? chord.root + 7 : chord.root;
            Add(stems.main, at, Tone(bassNote, last ? bar + tail : beat * 0.9, bassHarmonics, 0.01, 0.08, 0.0),
                0.18f);
            if (state.drums > 0)
            {
                // The kick falls on the first and third beats, and a hat half a beat after every
                // beat. The one kick is reused, while each hat is made from fresh noise.
                if (q == 0 || q == 2)
                    Add(stems.main, at, kick, float(0.4 * state.drums));
                Add(stems.main, at + static_cast<size_t>(beat / 2 * kRate), Hat(random), float(0.12 * state.drums));
            }
            // The guitar strums each beat, a few milliseconds between strings.
            std::vector<int> strum = chord.Notes();
            // Two more strings double the root and the third an octave up, the third lowered for a
            // minor chord: 43 major becomes 43, 47, 50, 55, 59, and all are plucked 12 higher.
            strum.push_back(chord.root + 12);
            strum.push_back(chord.root + 16 - (chord.minor ? 1 : 0));
            // 220 samples are about 5 milliseconds, so the five strings spread over some 20. Each
            // note lasts one and a half beats and overlaps the next strum.
            for (size_t s = 0; s < strum.size(); ++s)
                Add(stems.acoustic, at + s * 220, Pluck(strum[s] + 12, last ? bar + tail : beat * 1.5, random),
                    float(0.16 * state.acoustic));
        }
        if (state.vocals)
        {
            // A simple line over chord tones: two half notes, the second a step higher or lower.
            const std::vector<int> notes = chord.Notes();
            // The starting note moves up the chord with the bar number: root, third, fifth, then
            // the root again, three octaves above the bass.
            const int first = notes[size_t(b) % 3] + 36;
            // The second note is the next chord tone. In odd bars it drops an octave when it is
            // the fifth, the only tone more than 6 above the root. In bar 1 of a verse in G the
            // chord is 50, 54, 57, so the line goes from 90 to 81 rather than up to 93.
            const int second = notes[size_t(b + 1) % 3] + 36 + (b % 2 == 0 ? 0 : -12 * (notes[size_t(b + 1) % 3] > notes[0] + 6));
            Add(stems.vocal, barStart, Tone(first, beat * 1.9, voiceHarmonics, 0.06, 0.2, 0.006), 0.3f);
            Add(stems.vocal, barStart + static_cast<size_t>(2 * beat * kRate),
                Tone(second, last ? beat * 2 + tail : beat * 1.9, voiceHarmonics, 0.06, 0.2, 0.006), 0.3f);
        }
    }
    return stems;
}

// Writes 16-bit stereo PCM. The length comes from the left channel, so the right must be at least
// as long. When the file cannot be opened the writes do nothing and the result is false.
bool WriteWav(const std::string& path, const Buffer& left, const Buffer& right)
{
    std::ofstream out(path, std::ios::binary);
    // The integers go out in memory order. WAV fields are little-endian, so this relies on a
    // little-endian machine.
    auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    // Four bytes a frame, two channels of two bytes each: one second takes 176,400 bytes.
    const uint32_t bytes = static_cast<uint32_t>(left.size() * 4);
    out.write("RIFF", 4);
    // The RIFF size counts everything after itself: 4 bytes for the form name, 24 for the format
    // chunk, 8 for the data chunk's header, then the samples.
    u32(36 + bytes);
    out.write("WAVEfmt ", 8);
    // The format chunk in its fixed order: its size, PCM, two channels, frames a second, bytes a
    // second, bytes a frame, bits a sample.
    u32(16);
    u16(1);
    u16(2);
    u32(kRate);
    u32(kRate * 4);
    u16(4);
    u16(16);
    out.write("data", 4);
    u32(bytes);
    for (size_t i = 0; i < left.size(); ++i)
    {
        for (float v : {left[i], right[i]})
        {
            // Mixed stems can exceed full scale, and converting a float outside the range of
            // int16_t is undefined, so the clamp must come before the cast.
            const float clipped = std::max(-1.0f, std::min(1.0f, v));
            // The detour through int16_t keeps the sign: -1.0 becomes -32000, whose bits are
            // written as 33536.
            u16(static_cast<uint16_t>(static_cast<int16_t>(clipped * 32000.0f)));
        }
    }
    return bool(out);
}

// Spreads a mono stem over two channels. Pan runs from -1 (left) to 1 (right) and raises one side
// as it lowers the other: -0.25 gives 1.25 on the left and 0.75 on the right.
bool WriteStem(const std::string& path, const Buffer& mono, float pan)
{
    Buffer left(mono.size()), right(mono.size());
    for (size_t i = 0; i < mono.size(); ++i)
    {
        left[i] = mono[i] * (1.0f - pan);
        right[i] = mono[i] * (1.0f + pan);
    }
    return WriteWav(path, left, right);
}

// Makes a JSON string. Quotes and backslashes get a backslash and a line break becomes the two
// characters \n; other control characters are copied as they are, so the texts must not contain
// them.
std::string Quoted(const std::string& text)
{
    std::string out = "\"";
    for (char c : text)
    {
        if (c == '"' || c == '\\')
            out += '\\';
        if (c == '\n')
        {
            out += "\\n";
            continue;
        }
        out += c;
    }
    return out + "\"";
}

// Chord names in lyrics are stored as tokens: '%' and the pitch class counted from A = 1.
std::string ChordToken(int midi, bool minor)
{
    static const char kDigits[] = "123456789ABC";
    // The remainder of a negative number is negative in C++, hence the second step. Note 43 is 14
    // below 57: -14 leaves -2, which becomes 10 and picks 'B', so G major is written [%B].
    const int fromA = ((midi - 57) % 12 + 12) % 12;
    return std::string("[%") + kDigits[fromA] + (minor ? "m" : "") + "]";
}

// Builds every song on the same seven states. Their order matters to main, which takes the first
// three for the preview, picks the arrangement's sections by index, and finds the ending by the
// name End.
std::vector<SongPlan> Songs()
{
    // Degrees: 1 I, 2 ii, 3 iii, 4 IV, 5 V, 6 vi. Lyrics carry {n} where bar n's chord falls.
    auto song = [](std::string title, std::string directory, std::string key, int tonic, double tempo,
                   std::vector<int> verse, std::vector<int> chorus, std::vector<std::string> verse1,
                   std::vector<std::string> verse2, std::vector<std::string> chorusLines)
    {
        SongPlan s{title, directory, key, tonic, tempo, "The Cantilune demo band", "", {}};
        // The Intro borrows the verse's first two chords and the Soft Break Down the chorus's. The
        // End goes from the verse's last chord to degree 1, so each song closes on its home chord.
        s.states = {
            {"Intro", "intro", 2, {verse[0], verse[1]}, 0.6, 1.0, false, {"{0} {1}"}},
            {"Verse 1", "verse1", 4, verse, 1.0, 1.0, true, verse1},
            {"Chorus", "chorus", 4, chorus, 1.0, 1.0, true, chorusLines},
            {"Verse 2", "verse2", 4, verse, 1.0, 1.0, true, verse2},
            {"Soft Chorus", "soft_chorus", 4, chorus, 0.0, 0.6, true, chorusLines},
            {"Soft Break Down", "break_down", 2, {chorus[0], chorus[1]}, 0.0, 0.5, false, {"{0} {1}"}},
            {"End", "end", 2, {verse[3], 1}, 0.6, 1.0, true, {"{0} {1}"}},
        };
        return s;
    };
    std::vector<SongPlan> songs = {
        song("Morning Over the Harbour", "demo-morning-harbour", "G", 43, 96, {1, 5, 6, 4}, {4, 1, 5, 6},
             {"{0}Light on the water, {1}boats in a row\n{2}Gulls in the rigging, {3}wind soft and slow"},
             {"{0}Nets on the jetty, {1}ropes coiled and dry\n{2}Bread in the oven, {3}sun climbing high"},
             {"{0}Sing, for the {1}morning is here\n{2}Sing, for the {3}harbour is clear"}),
        song("Lanterns in the Valley", "demo-lanterns-valley", "D", 38, 84, {1, 6, 4, 5}, {6, 4, 1, 5},
             {"{0}Down in the valley the {1}lanterns glow\n{2}One by one in the {3}evening slow"},
             {"{0}Over the river the {1}footbridge sways\n{2}Home through the fields at the {3}end of days"},
             {"{0}Carry the light, {1}carry it on\n{2}Into the night till the {3}dark is gone"}),
        song("Wide Open Road", "demo-wide-open-road", "E", 40, 112, {1, 4, 6, 5}, {4, 5, 6, 1},
             {"{0}Maps on the dashboard, {1}coffee in hand\n{2}Miles of the morning {3}over the land"},
             {"{0}Stars through the windscreen, {1}songs on the air\n{2}Nowhere to be and {3}no need to care"},
             {"{0}Wide open road, {1}take us along\n{2}Every mile is a {3}line of the song"}),
    };
    // Set by position in the list, so these indices must follow when songs are reordered.
    songs[0].background = "demo-harbour-dawn.png";
    songs[1].background = "demo-lantern-glow.webm";
    return songs;
}

// Replaces each {n} with the token of the chord sounding in bar n. In G with verse degrees 1, 5,
// 6, 4, "{1}boats" has root 50 and becomes "[%6]boats".
std::string PageText(const SongPlan& song, const StatePlan& state, const std::string& page)
{
    std::string text;
    for (size_t i = 0; i < page.size(); ++i)
    {
        // The length is tested first, so nothing is read past the end. A brace that does not open
        // a three-character marker is copied as text.
        if (page[i] == '{' && i + 2 < page.size() && page[i + 2] == '}')
        {
            const int bar = page[i + 1] - '0';
            // Wraps around the degrees exactly as Render does; the two must agree or the lyrics
            // would name chords that are not played.
            const Chord chord = DegreeChord(song.tonic, state.degrees[size_t(bar) % state.degrees.size()]);
            text += ChordToken(chord.root, chord.minor);
            i += 2;
            continue;
        }
        text += page[i];
    }
    return text;
}
} // namespace

// For each song, renders and writes the stems, collects the JSON of its parts, then joins them
// into the song and its default arrangement. Returns 2 for wrong arguments and 1 when a file
// cannot be written.
int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    // A fixed seed makes repeated runs of the same build sound alike. One generator serves all
    // songs, so a change to one also alters the noise in those after it.
    std::mt19937 random(20240310);
    std::ostringstream songs, arrangements;
    const std::vector<SongPlan> catalogue = Songs();
    for (size_t n = 0; n < catalogue.size(); ++n)
    {
        const SongPlan& song = catalogue[n];
        const int64_t id = 5001 + int64_t(n) * 100; // song; its children count up from id * 10
        const std::string directory = folder + "/" + song.directory;
        std::filesystem::create_directories(directory);
        const double beat = 60.0 / song.tempo;
        std::ostringstream sections, states, transitions;
        Buffer previewLeft, previewRight;
        int64_t child = id * 10;
        std::vector<int64_t> sectionIds, stateIds;
        // Section and state IDs alternate: the first song's Intro gets 50010 and 50011, its End
        // 50022 and 50023. They are dealt out beforehand so that everything written later can
        // refer to them by index.
        for (size_t s = 0; s < song.states.size(); ++s)
        {
            sectionIds.push_back(child++);
            stateIds.push_back(child++);
        }
        for (size_t s = 0; s < song.states.size(); ++s)
        {
            const StatePlan& state = song.states[s];
            const bool ending = state.name == "End";
            const Stems stems = Render(song, state, random, ending);
            const std::string base = directory + "/" + state.file;
            // The first failure stops the run, before songs.json is written.
            if (!WriteStem(base + "_main.wav", stems.main, 0.0f) ||
                !WriteStem(base + "_acoustic.wav", stems.acoustic, -0.25f) ||
                (state.vocals && !WriteStem(base + "_vocal.wav", stems.vocal, 0.1f)))
            {
                std::fprintf(stderr, "cannot write %s\n", base.c_str());
                return 1;
            }
            // The preview plays the song's road through Intro, Verse 1 and Chorus.
            if (s < 3)
                for (size_t i = 0; i < stems.main.size(); ++i)
                {
                    // The sum of three stems is lowered to 0.7 to leave room before WriteWav
                    // clamps it. Both sides get the same value, so the stems' panning is not heard
                    // in the preview.
                    const float mixed = 0.7f * (stems.main[i] + stems.acoustic[i] + stems.vocal[i]);
                    previewLeft.push_back(mixed);
                    previewRight.push_back(mixed);
                }
            // The musical length, without the ending's tail: at tempo 96 the End is given as 5
            // seconds though its files last 7.5.
            const double duration = state.bars * 4 * beat;
            sections << (s ? "," : "") << "{\"id\":" << sectionIds[s] << ",\"idSong\":" << id
                     << ",\"name\":" << Quoted(state.name) << ",\"sequence\":" << s << "}";
            states << (s ? "," : "") << "{\"id\":" << stateIds[s] << ",\"idSong\":" << id
                   << ",\"name\":" << Quoted(state.name) << ",\"duration\":" << duration
                   << ",\"levelAcoustic\":1.0,\"regions\":[";
            // Counts the regions written and not the types, so the commas stay right when the
            // vocal is skipped.
            int region = 0;
            for (const auto& [type, stem] : {std::pair{1, "main"}, std::pair{2, "acoustic"}, std::pair{3, "vocal"}})
            {
                if (type == 3 && !state.vocals)
                    continue;
                states << (region++ ? "," : "") << "{\"id\":" << (id * 100 + int64_t(s) * 10 + type)
                       << ",\"idState\":" << stateIds[s] << ",\"type\":" << type << ",\"filename\":"
                       << Quoted(state.file + "_" + stem + ".ogg") << ",\"offset\":0.0}";
            }
            states << "],\"pages\":[";
            // Pages divide the duration evenly: two pages over 10 seconds start at 0 and 5. The
            // IDs leave room for five pages a state before they run into the next state's.
            for (size_t p = 0; p < state.pages.size(); ++p)
                states << (p ? "," : "") << "{\"id\":" << (id * 100 + 50 + int64_t(s) * 5 + int64_t(p))
                       << ",\"idState\":" << stateIds[s] << ",\"idArrangementSection\":null,\"lyrics\":"
                       << Quoted(PageText(song, state, state.pages[p]))
                       << ",\"offset\":" << duration * double(p) / double(state.pages.size()) << "}";
            states << "]}";
        }
        // Every state but the End leads to every section but the Intro: any order the operator
        // lines up plays, and the Soft and talk sections are one step from anywhere.
        int64_t transition = id * 100 + 200;
        bool firstTransition = true;
        // With seven states this makes 36 transitions, among them each state to itself, the Intro
        // excepted, so that a section can be repeated.
        for (size_t from = 0; from + 1 < song.states.size(); ++from)
            for (size_t to = 1; to < song.states.size(); ++to)
            {
                transitions << (firstTransition ? "" : ",") << "{\"id\":" << transition++
                            << ",\"fromState\":" << stateIds[from] << ",\"toSection\":" << sectionIds[to]
                            << ",\"state\":" << stateIds[to] << ",\"sequence\":0}";
                firstTransition = false;
            }
        songs << (n ? "," : "") << "{\"id\":" << id << ",\"cnlID\":" << (900 + n) << ",\"productID\":"
              << Quoted("song." + song.directory) << ",\"directory\":" << Quoted(song.directory)
              << ",\"title\":" << Quoted(song.title) << ",\"subtitle\":\"\",\"composer\":" << Quoted(song.composer)
              << ",\"version\":1,\"key\":" << Quoted(song.key) << ",\"facts\":[{\"id\":" << id * 10 + 90
              << ",\"idSong\":" << id << ",\"name\":\"Writer(s)\",\"value\":" << Quoted(song.composer)
              << ",\"sequence\":0},{\"id\":" << id * 10 + 91 << ",\"idSong\":" << id
              << ",\"name\":\"Description\",\"value\":\"A song made for the demo.\",\"sequence\":1}],"
              << "\"sections\":[" << sections.str() << "],\"states\":[" << states.str()
              << "],\"transitions\":[" << transitions.str() << "]}";
        // The default arrangement: Verse 1, Chorus, Verse 2, Chorus, End after the Intro, which
        // as the song's first state leads in by itself; the Soft Chorus and the Soft Break Down
        // wait among the sections it leaves out.
        const int64_t arrangement = id + 3000;
        // Indices into the song's states. The Chorus appears twice: each entry gets its own ID,
        // but both name the same section.
        const size_t order[] = {1, 2, 3, 2, 6};
        arrangements << (n ? "," : "") << "{\"id\":" << arrangement << ",\"idSong\":" << id
                     << ",\"idUser\":null,\"name\":" << Quoted(song.title)
                     << ",\"background\":" << Quoted(song.background) << ",\"colourFrom\":0,\"colourTo\":0,\"capoPosition\":0,"
                        "\"pitchChange\":0,\"tempoChange\":0,\"sections\":[";
        for (size_t e = 0; e < std::size(order); ++e)
            arrangements << (e ? "," : "") << "{\"id\":" << arrangement * 10 + int64_t(e)
                         << ",\"idArrangement\":" << arrangement << ",\"idSection\":" << sectionIds[order[e]]
                         << ",\"sequence\":" << e << ",\"name\":\"\",\"playVocals\":true,\"overriddenPages\":[]}";
        arrangements << "],\"unusedSections\":[";
        // The comma test works because index 0 comes first and only once. Together with the order
        // above, these indices must cover every section.
        for (size_t u : {size_t(0), size_t(4), size_t(5)})
            arrangements << (u == 0 ? "" : ",") << "{\"id\":" << sectionIds[u] << ",\"idSong\":" << id
                         << ",\"name\":" << Quoted(song.states[u].name) << ",\"sequence\":" << u << "}";
        arrangements << "]}";
        if (!WriteWav(directory + "/Preview.wav", previewLeft, previewRight))
            return 1;
    }
    // Written last, so a run that fails on the audio leaves an earlier songs.json untouched.
    std::ofstream out(folder + "/songs.json");
    out << "{\"songs\":[" << songs.str() << "],\"arrangements\":[" << arrangements.str() << "]}\n";
    return out ? 0 : 1;
}
