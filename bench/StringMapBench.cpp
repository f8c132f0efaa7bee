// ClsString and ClsMap against std::string and std::unordered_map on the same data, in
// interleaved rounds of a hundred repetitions each. Target: at most twice the standard library's
// time, the framework's text and maps keeping the shapes the program relies on (a counted text
// with its lower-case copy, chained maps that never rehash).
#include "support/Rounds.h"

#include "core/Map.h"
#include "core/String.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

namespace
{
// Each side's function repeats its work this many times per call. The titles in main spell the
// number out as "x100", so the two change together.
constexpr int32_t kPerRound = 100;

// Keeps a result alive, so that the work cannot be optimised away.
template <class T> void Keep(const T& value)
{
    // The empty asm emits no instruction but claims to read the value. The memory clobber also
    // makes the compiler assume that it reads whatever a passed pointer leads to, so the
    // characters behind CStr() or data() must really have been written.
    asm volatile("" : : "r,m"(value) : "memory");
}

// A linear congruential generator with a fixed seed, so every run measures the same words. Repeats
// are not filtered out: a map may end with fewer entries than there are words.
std::vector<std::string> Words(size_t count)
{
    std::vector<std::string> words;
    uint32_t seed = 12345;
    for (size_t i = 0; i < count; ++i)
    {
        std::string word;
        // Lengths run from 4 to 15. The first word has 4 letters: 12345 >> 8 is 48, and 48 % 12 is
        // 0.
        size_t length = 4 + (seed >> 8) % 12;
        for (size_t j = 0; j < length; ++j)
        {
            // The unsigned product wraps at 32 bits, which is well defined. The letter comes from
            // bit 16 upwards because the low bits of such a generator repeat after short periods.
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

std::string Shouted(const std::string& word)
{
    std::string upper(word);
    // The lambda takes an unsigned char because toupper is undefined for negative values other
    // than EOF.
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
    return upper;
}

// The material of the searches and comparisons, made once.
struct Material
{
    // Both long texts join the same words in the same order, and entry i on the left pairs with
    // its upper-case copy on the right. The pairs differ only in case, so a comparison has to go
    // through the whole word.
    ClsString ourText;
    std::string stdText;
    std::vector<ClsString> ourLeft, ourRight;
    std::vector<std::string> stdLeft, stdRight;
    Material()
    {
        for (const auto& word : Data())
        {
            ourText.Append(word.c_str());
            stdText.append(word);
            ourLeft.emplace_back(word.c_str());
            ourRight.emplace_back(Shouted(word).c_str());
            stdLeft.push_back(word);
            stdRight.push_back(Shouted(word));
        }
    }
};

const Material& Made()
{
    static const Material material;
    return material;
}

bool OursAppend()
{
    for (int32_t round = 0; round < kPerRound; ++round)
    {
        // A new text for each repetition keeps the growth from empty inside the measured time, as
        // on the other side.
        ClsString text;
        for (const auto& word : Data())
            text.AppendText(word.data(), word.size());
        Keep(text.CStr());
    }
    return true;
}

bool StdAppend()
{
    for (int32_t round = 0; round < kPerRound; ++round)
    {
        std::string text;
        for (const auto& word : Data())
            text.append(word);
        Keep(text.data());
    }
    return true;
}

bool OursFind()
{
    // Every 50th of the 5,000 words gives 100 searches. Each word is part of the text, so every
    // search succeeds, at the word's own place or at an earlier match.
    for (int32_t round = 0; round < kPerRound; ++round)
        for (size_t i = 0; i < Data().size(); i += 50)
            Keep(Made().ourText.Find(Data()[i].c_str()));
    return true;
}

bool StdFind()
{
    for (int32_t round = 0; round < kPerRound; ++round)
        for (size_t i = 0; i < Data().size(); i += 50)
            Keep(Made().stdText.find(Data()[i]));
    return true;
}

bool OursCompareIgnoreCase()
{
    const Material& m = Made();
    for (int32_t round = 0; round < kPerRound; ++round)
        for (size_t i = 0; i < m.ourLeft.size(); ++i)
            Keep(m.ourLeft[i].Compare(m.ourRight[i], true));
    return true;
}

bool StdCompareIgnoreCase()
{
    const Material& m = Made();
    for (int32_t round = 0; round < kPerRound; ++round)
        for (size_t i = 0; i < m.stdLeft.size(); ++i)
            Keep(strcasecmp(m.stdLeft[i].c_str(), m.stdRight[i].c_str()));
    return true;
}

bool OursMapInsertLookup()
{
    for (int32_t round = 0; round < kPerRound; ++round)
    {
        ClsMap<ClsString, int64_t> map(1009);
        // The words as our texts, made once as the peer's std::string words are.
        int64_t i = 0;
        for (const ClsString& word : Made().ourLeft)
            map.Set(word, i++);
        int64_t sum = 0;
        // The result is dereferenced unchecked, which relies on every word having been set in the
        // loop above.
        for (const ClsString& word : Made().ourLeft)
            sum += *map.Lookup(word);
        Keep(sum);
    }
    return true;
}

bool StdMapInsertLookup()
{
    for (int32_t round = 0; round < kPerRound; ++round)
    {
        // Nothing is reserved, so the rehashing as the map grows counts towards its time.
        std::unordered_map<std::string, int64_t> map;
        int64_t i = 0;
        for (const auto& word : Data())
            map[word] = i++;
        int64_t sum = 0;
        for (const auto& word : Data())
            sum += map.find(word)->second;
        Keep(sum);
    }
    return true;
}

bool OursIdMap()
{
    for (int32_t round = 0; round < kPerRound; ++round)
    {
        // With 5,000 ids in 101 buckets, a chain holds about 50 entries on average, against about
        // 5 for the words in 1009.
        ClsMap<int64_t, int64_t> map(101);
        // The keys start at 7 * 2^32 + 1, so they do not fit in 32 bits.
        for (int64_t id = 1; id <= 5000; ++id)
            map.Set((int64_t(7) << 32) + id, id);
        int64_t sum = 0;
        for (int64_t id = 1; id <= 5000; ++id)
            sum += *map.Lookup((int64_t(7) << 32) + id);
        Keep(sum);
    }
    return true;
}

bool StdIdMap()
{
    for (int32_t round = 0; round < kPerRound; ++round)
    {
        std::unordered_map<int64_t, int64_t> map;
        for (int64_t id = 1; id <= 5000; ++id)
            map[(int64_t(7) << 32) + id] = id;
        int64_t sum = 0;
        for (int64_t id = 1; id <= 5000; ++id)
            sum += map.find((int64_t(7) << 32) + id)->second;
        Keep(sum);
    }
    return true;
}

void Compare(const char* title, bool (*ours)(), bool (*theirs)())
{
    ClsBenchComparison comparison;
    comparison.title = title;
    // Neither side has anything to prepare between runs, hence the null third member.
    comparison.ours = {"ours", ours, nullptr};
    comparison.peer = {"std", theirs, nullptr};
    comparison.target = 2.0;
    comparison.rounds = BenchRounds(7);
    RunComparison(comparison);
}
} // namespace

int main()
{
    // Builds the words and the material now, so that the first comparison does not pay for them.
    Made();
    Compare("Text: 5,000 appends (x100) vs std::string", OursAppend, StdAppend);
    Compare("Text: 100 searches (x100) vs std::string", OursFind, StdFind);
    Compare("Text: 5,000 compares ignoring case (x100) vs strcasecmp", OursCompareIgnoreCase,
            StdCompareIgnoreCase);
    Compare("Map: 5,000 words in and out (x100) vs unordered_map", OursMapInsertLookup, StdMapInsertLookup);
    Compare("Map: 5,000 ids in 101 buckets (x100) vs unordered_map", OursIdMap, StdIdMap);
    return BenchExitStatus();
}
