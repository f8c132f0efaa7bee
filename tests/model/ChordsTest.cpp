/*
 * Checks how chord names in song text become tokens that carry no spelling, how tokens turn back
 * into names, and how chords are stripped from lyrics. A token is '%' and one hexadecimal digit
 * counting semitones from A as 1 to G sharp as C; the rest of a chord, such as m7, stays as text.
 * Since a token does not record sharp or flat, TokensToChords takes that choice together with the
 * transposition. The tests share no state and can run in any order.
 */
#include "model/Chords.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// The returned std::string copies the characters while the temporary ClsString still exists;
// handing back its pointer instead would leave it dangling.
std::string Tokens(const char* text)
{
    return ChordsToTokens(ClsString(text)).CStr();
}

std::string Names(const char* text, int32_t semitones, bool sharps)
{
    return TokensToChords(ClsString(text), semitones, sharps).CStr();
}
} // namespace

TEST(ChordsTest, NamesBecomeTokens)
{
    struct Case
    {
        const char* text;
        const char* tokens;
    };
    // A sign with no letter before it gives 0, so the flat in C7b9 becomes %0 and the 9 stays as
    // text. Results wrap within the twelve notes: in "[#b]" the flat takes 0 down to -1, which
    // becomes 11, the digit B.
    const Case cases[] = {
        {"[Am7]", "[%1m7]"},
        {"[Bb/D]", "[%2/%6]"},
        {"[Ab]", "[%C]"},
        {"[G#]", "[%C]"},
        {"[Cb]", "[%3]"},
        {"[E#]", "[%9]"},
        {"Bb", "%2"},
        {"F#m", "%Am"},
        {"[C7b9]", "[%47%09]"},
        {"[Dsus4]", "[%6sus4]"},
        {"[Gmaj7/B]", "[%Bmaj7/%3]"},
        {"[Em]", "[%8m]"},
        {"[F#m7b5]", "[%Am7%05]"},
        {"[Db]", "[%5]"},
        {"[Gb]", "[%A]"},
        {"lyrics only", "lyrics only"},
        {"", ""},
        // Only the first two characters of a run count, however long the run.
        {"[ABCDEFGABCDEFG#b]", "[%1]"},
        // A flat sign after a lone sign lands one below G sharp.
        {"[#b]", "[%B]"},
        {"[bb]", "[%B]"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Tokens(c.text), c.tokens) << c.text;
}

TEST(ChordsTest, TokensBecomeNamesInEitherSpelling)
{
    struct Case
    {
        const char* tokens;
        int32_t semitones;
        const char* sharps;
        const char* flats;
    };
    // The shift is added to the digit and the sum wraps: B moved up by 2 is 13, which is 1, an A.
    // Digits 0 and C both name G sharp, so the lone flat of C7b9 comes back as G#9 or Ab9, not as
    // b9.
    const Case cases[] = {
        {"[%2]", 0, "[A#]", "[Bb]"},
        {"[%B]", 2, "[A]", "[A]"},
        {"[%1]", -1, "[G#]", "[Ab]"},
        {"[%1m7]", 12, "[Am7]", "[Am7]"},
        {"[%1m7]", -12, "[Am7]", "[Am7]"},
        {"[%1m7]", 36, "[Am7]", "[Am7]"},
        {"[%0]", 0, "[G#]", "[Ab]"},
        {"[%47%09]", 0, "[C7G#9]", "[C7Ab9]"},
        {"[%2/%6]", 3, "[C#/F]", "[Db/F]"},
        {"[%Bmaj7/%3]", -5, "[Dmaj7/F#]", "[Dmaj7/Gb]"},
        {"[%a]", 0, "[F#]", "[Gb]"}, // lower-case digits read too
        {"[%x]", 0, "[G#]", "[Ab]"}, // any other character counts as 0
        {"no tokens", 7, "no tokens", "no tokens"},
        {"[%C]%", 1, "[A]%", "[A]%"}, // a '%' at the very end has no digit and stays
        {"", 5, "", ""},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(Names(c.tokens, c.semitones, true), c.sharps) << c.tokens << " " << c.semitones;
        EXPECT_EQ(Names(c.tokens, c.semitones, false), c.flats) << c.tokens << " " << c.semitones;
    }
}

TEST(ChordsTest, EveryNoteComesBackAndTransposesAroundTheCircle)
{
    const char* const sharps[] = {"A", "A#", "B", "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#"};
    const char* const flats[] = {"A", "Bb", "B", "C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab"};
    for (int32_t i = 0; i < 12; ++i)
    {
        ClsString fromSharp = ChordsToTokens(ClsString(sharps[i]));
        ClsString fromFlat = ChordsToTokens(ClsString(flats[i]));
        EXPECT_EQ(fromSharp, fromFlat) << sharps[i];
        EXPECT_EQ(TokensToChords(fromSharp, 0, true), sharps[i]);
        EXPECT_EQ(TokensToChords(fromFlat, 0, false), flats[i]);
        for (int32_t shift = -25; shift <= 25; ++shift)
        {
            // In C++ the remainder takes the sign of the dividend, so 12 is added before the
            // second remainder. For A shifted by -25, -25 % 12 is -1, and -1 + 12 gives index 11,
            // G sharp.
            int32_t expected = ((i + shift) % 12 + 12) % 12;
            EXPECT_EQ(TokensToChords(fromSharp, shift, true), sharps[expected]) << sharps[i] << " " << shift;
            EXPECT_EQ(TokensToChords(fromSharp, shift, false), flats[expected]) << sharps[i] << " " << shift;
        }
    }
}

TEST(ChordsTest, ExtremeInputsStayBounded)
{
    // A user may type anything between brackets: a very long run, or a huge transposition.
    std::string run(100000, 'C');
    run += "#m";
    EXPECT_EQ(Tokens(run.c_str()), "%4m");
    std::string many;
    for (int i = 0; i < 20000; ++i)
        many += "[Bb/D]";
    std::string stored = Tokens(many.c_str());
    // Each six-character "[Bb/D]" grows to the seven characters of "[%2/%6]".
    EXPECT_EQ(stored.size(), 20000u * 7);
    EXPECT_EQ(Names(stored.c_str(), 0, false), many);
    // The shift has to be reduced before the digit is added, or 4 + INT32_MAX would overflow.
    // INT32_MAX leaves 7 and INT32_MIN leaves -8, so the chord moves to G and to E.
    EXPECT_EQ(Names("[%4]", INT32_MAX, true), Names("[%4]", INT32_MAX % 12, true));
    EXPECT_EQ(Names("[%4]", INT32_MIN, true), Names("[%4]", INT32_MIN % 12, true));
}

TEST(ChordsTest, KeysChooseSharpsOrFlats)
{
    struct Case
    {
        const char* key;
        bool sharps;
    };
    // A minor key can differ from the major key on the same letter: C takes sharps but Cm flats.
    // Other suffixes do not count as minor, so Gsus follows G, and an empty or unknown key falls
    // back to flats.
    const Case cases[] = {{"C", true},    {"D", true},   {"E", true},   {"G", true},   {"A", true},
                          {"B", true},    {"F", false},  {"Bb", false}, {"Eb", false}, {"Ab", false},
                          {"F#", true},   {"C#", true},  {"Am", true},  {"Bm", true},  {"Em", true},
                          {"Cm", false},  {"Dm", false}, {"Fm", false}, {"Gm", false}, {"F#m", true},
                          {"Bbm", false}, {"", false},   {"H", false},  {"Gsus", true}};
    for (const Case& c : cases)
        EXPECT_EQ(KeyUsesSharps(ClsString(c.key)), c.sharps) << c.key;
}

TEST(ChordsTest, RemovingChordsKeepsTheWords)
{
    struct Case
    {
        const char* text;
        const char* plain;
    };
    // Only the span from '[' to the next ']' goes; spaces around it stay, which leaves two in "a
    // b".
    const Case cases[] = {
        {"[%B]Amazing [%4]grace", "Amazing grace"},
        {"[%B]", ""},
        {"no chords here", "no chords here"},
        {"Hal[%4]le[%B]lujah", "Hallelujah"},
        {"a [%1] b", "a  b"},
        {"x [a [b] y", "x  y"},         // a '[' inside a chord changes nothing
        {"keep ] this", "keep ] this"}, // a lone ']' stays
        {"end [unclosed", "end [unclosed"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RemoveChords(ClsString(c.text)), c.plain) << c.text;
}
