// ClsJson against RapidJSON and nlohmann-json on the document that dominates synchronisation:
// the web service's catalogue of 5,000 song summaries. Each library parses the same text into
// its own tree (and frees it), and writes its own tree back as compact text, in interleaved
// rounds of ten documents each.
#include "support/Rounds.h"

#include "core/Json.h"

#include <nlohmann/json.hpp>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace
{
// Generates one JSON text from a seeded number stream, then hands pairs of parse or write
// functions to a comparison runner. Random feeds Words, Page and Catalogue, and Text keeps their
// result for the whole run. The parse functions read that shared text, while the write functions
// read trees that Parsed builds from it once. Each timed function returns false when a result has
// the wrong size or is empty. main fills the shared statics before the first Compare, so that
// their cost stays out of the rounds.
class Random
{
public:
    uint32_t Next()
    {
        // Unsigned arithmetic wraps at 32 bits, which serves as the generator's modulus.
        seed_ = seed_ * 1103515245u + 12345u;
        // The low bits of such a generator repeat after short cycles, so they are dropped; results
        // stay below 16,777,216.
        return seed_ >> 8;
    }
    // The count must not be zero, and must stay within Next's 24 bits for every value to be
    // reachable; the largest used here is 9,000,000.
    uint32_t Below(uint32_t count) { return Next() % count; }

private:
    uint32_t seed_ = 20240601u;
};

// The first entry of the last row is a six-character JSON escape for the parser to decode, while
// the others there are raw UTF-8. The last literal is split because the hex escape would otherwise
// take in the letters "de" as further digits.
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
        // Only a plain ASCII letter is raised, so "grace" becomes "Grace", while a word starting
        // with a backslash or a UTF-8 byte stays intact.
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
        // The first id is 12884902888, too large for 32 bits, so the parsers have to handle wider
        // integers.
        std::string id = std::to_string(4294967296ull * 3 + 1000 + i);
        text += "{\"id\":" + id;
        text += ",\"cnlID\":" + std::to_string(100000 + random.Below(900000));
        text += ",\"productID\":\"song." + std::to_string(i) + "\"";
        text += ",\"directory\":\"S" + std::to_string(10000 + i) + "\"";
        text += ",\"title\":\"" + Words(random, 2 + random.Below(3), true) + "\"";
        // About two subtitles in three are empty strings.
        text += ",\"subtitle\":\"" + (random.Below(3) == 0 ? Words(random, 3, true) : std::string()) + "\"";
        text += ",\"composer\":\"" + Words(random, 2, true) + " & " + Words(random, 2, true) + "\"";
        text += ",\"version\":" + std::to_string(1 + random.Below(9));
        // The bounds 8 here and 4 for the genre must match the lengths of the two arrays above.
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
    // Built on the first call and then shared. The parse functions check for this same 5000, so
    // the numbers must change together.
    static const std::string text = Catalogue(5000);
    return text;
}

// Documents per round: one parse takes a few milliseconds.
constexpr int32_t kPerRound = 10;

// The same text as our string, made once as the peers' is: the parse alone is timed.
const ClsString& OurText()
{
    static const ClsString text(Text().c_str());
    return text;
}

bool OursParse()
{
    const ClsString& text = OurText();
    for (int32_t i = 0; i < kPerRound; ++i)
    {
        // Declared inside the loop so that freeing each tree is part of the timed work.
        ClsJson value;
        ClsString error;
        ClsJsonParser parser;
        if (!parser.Parse(text, value, error) || value.Size() != 5000)
            return false;
    }
    return true;
}

bool RapidJsonParse()
{
    for (int32_t i = 0; i < kPerRound; ++i)
    {
        rapidjson::Document document;
        document.Parse(Text().c_str(), Text().size());
        // The error test comes first because Size may only be asked of an array, which a failed
        // parse does not leave.
        if (document.HasParseError() || document.Size() != 5000)
            return false;
    }
    return true;
}

bool NlohmannParse()
{
    for (int32_t i = 0; i < kPerRound; ++i)
    {
        // Malformed text raises an exception here instead of returning an error, so only the count
        // is left to check.
        nlohmann::json document = nlohmann::json::parse(Text());
        if (document.size() != 5000)
            return false;
    }
    return true;
}

// The trees the writers write, parsed once.
struct Trees
{
    ClsJson ours;
    rapidjson::Document rapid;
    nlohmann::json nlohmann;
    Trees()
    {
        ClsString error;
        ClsJsonParser parser;
        parser.Parse(Text().c_str(), ours, error);
        rapid.Parse(Text().c_str(), Text().size());
        nlohmann = nlohmann::json::parse(Text());
    }
};

Trees& Parsed()
{
    // One static set handed out by reference, as a RapidJSON document cannot be copied.
    static Trees trees;
    return trees;
}

bool OursWrite()
{
    for (int32_t i = 0; i < kPerRound; ++i)
    {
        // A fresh string for each document, so no pass reuses the buffer of the one before; the
        // peers do the same.
        ClsString out;
        ClsJsonWriter writer;
        if (!writer.Write(Parsed().ours, out, false) || out.IsEmpty())
            return false;
    }
    return true;
}

bool RapidJsonWrite()
{
    for (int32_t i = 0; i < kPerRound; ++i)
    {
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        // Accept walks the tree and sends each value to the writer as an event, which appends it
        // to the buffer.
        Parsed().rapid.Accept(writer);
        if (buffer.GetSize() == 0)
            return false;
    }
    return true;
}

bool NlohmannWrite()
{
    for (int32_t i = 0; i < kPerRound; ++i)
    {
        // Without an indent argument dump writes no line breaks or padding, matching RapidJSON's
        // plain Writer.
        std::string out = Parsed().nlohmann.dump();
        if (out.empty())
            return false;
    }
    return true;
}

void Compare(const char* title, ClsBenchWork ours, ClsBenchWork peer, double target)
{
    ClsBenchComparison comparison;
    comparison.title = title;
    comparison.ours = std::move(ours);
    comparison.peer = std::move(peer);
    comparison.target = target;
    comparison.rounds = BenchRounds(9);
    RunComparison(comparison);
}
} // namespace

int main()
{
    std::printf("catalogue of 5000 song summaries: %zu bytes, %d documents a round\n", Text().size(), kPerRound);
    // Both calls are made for their side effect: the first use of a static would otherwise fall
    // inside a timed round.
    Parsed();
    OurText();
    // Within 1.5 times the fastest of the usual libraries, and faster than the most used one.
    Compare("JSON parse of 5,000 songs vs RapidJSON", {"ClsJson", OursParse, nullptr},
            {"RapidJSON", RapidJsonParse, nullptr}, 1.5);
    // ClsJson is run again for this peer, so that each ratio comes from rounds the two sides
    // shared.
    Compare("JSON parse of 5,000 songs vs nlohmann-json", {"ClsJson", OursParse, nullptr},
            {"nlohmann", NlohmannParse, nullptr}, 1.0);
    Compare("JSON write of 5,000 songs vs RapidJSON", {"ClsJson", OursWrite, nullptr},
            {"RapidJSON", RapidJsonWrite, nullptr}, 1.5);
    Compare("JSON write of 5,000 songs vs nlohmann-json", {"ClsJson", OursWrite, nullptr},
            {"nlohmann", NlohmannWrite, nullptr}, 1.0);
    return BenchExitStatus();
}
