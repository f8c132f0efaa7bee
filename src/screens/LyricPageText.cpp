#include "screens/LyricPageText.h"

#include "core/Log.h"
#include "core/Utf8.h"
#include "data/Database.h"
#include "data/Settings.h"
#include "model/Arrangement.h"
#include "model/ArrangementSection.h"
#include "model/Chords.h"
#include "model/Page.h"
#include "model/State.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <locale>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace
{
constexpr const char* kPageBreak = "\n\n";

bool IsOwnArrangement(const ClsArrangementSection& entry)
{
    return entry.owner != nullptr && entry.owner->userOwned;
}

// A line holding nothing but spaces, tabs or a carriage return looks empty to the operator.
bool IsBlankLine(const std::string& text, size_t begin, size_t end)
{
    for (size_t i = begin; i < end; ++i)
        if (text[i] != ' ' && text[i] != '\t' && text[i] != '\r')
            return false;
    return true;
}

// Where one piece of a text lies: from the start of its first line to the end of its last.
struct Span
{
    size_t begin;
    size_t end;
};

// The pieces of a text: its runs of lines that are not blank. Any number of blank lines part two
// pieces, and blank lines before the first piece or after the last part nothing.
std::vector<Span> PieceSpans(const std::string& text)
{
    std::vector<Span> spans;
    bool open = false;
    size_t lineStart = 0;
    for (;;)
    {
        size_t lineEnd = text.find('\n', lineStart);
        if (lineEnd == std::string::npos)
            lineEnd = text.size();
        if (IsBlankLine(text, lineStart, lineEnd))
        {
            open = false;
        }
        else if (open)
        {
            spans.back().end = lineEnd;
        }
        else
        {
            spans.push_back({lineStart, lineEnd});
            open = true;
        }
        if (lineEnd >= text.size())
            break;
        lineStart = lineEnd + 1;
    }
    return spans;
}

// A page's text without the blank lines around it, as the pieces of a text carry it.
std::string WithoutBlankEdges(const std::string& text)
{
    const std::vector<Span> spans = PieceSpans(text);
    return spans.empty() ? std::string() : text.substr(spans.front().begin, spans.back().end - spans.front().begin);
}

// The text as the lyric editor hands it back when nothing was typed: bytes that are not UTF-8
// come back as U+FFFD.
std::string AsEdited(const ClsString& text)
{
    return AsEditedText(text).CStr();
}

// Each bracketed part ("[" up to its "]") goes through the conversion.
template <class Convert> ClsString ConvertBracketed(const ClsString& text, Convert convert)
{
    ClsString out("");
    size_t position = 0;
    for (;;)
    {
        const int32_t open = text.FindFrom(position, "[");
        if (open < 0)
            break;
        const int32_t close = text.FindFrom(static_cast<size_t>(open), "]");
        if (close < 0)
            break;
        out.Append(text.Mid(position, static_cast<size_t>(open) - position));
        out.Append(convert(text.Mid(static_cast<size_t>(open), static_cast<size_t>(close - open))));
        position = static_cast<size_t>(close);
    }
    out.Append(text.Mid(position));
    return out;
}

void AppendPage(ClsString& text, const ClsPage& page, bool withTime)
{
    if (!text.IsEmpty())
        text.Append(kPageBreak);
    if (withTime)
    {
        ClsString line;
        line.Format("(%.1lf)\n", page.offset);
        text.Append(line);
    }
    text.Append(page.lyrics);
}

// One page as the form shows it: its piece of the shown text without the blank lines around it
// (time line included, spelled as the lyric editor gives it back), how many pieces that is when
// the page holds blank lines of its own, and the page itself.
struct ShownPage
{
    std::string core;
    size_t pieces = 0;
    ClsPointer<ClsPage> page;
};

// The pages the text is written from, in order, each with what the form shows of it.
std::vector<ShownPage> ShownPages(const ClsState& state, const ClsArrangementSection& entry)
{
    std::vector<ShownPage> pages;
    auto add = [&](const ClsPointer<ClsPage>& page, bool withTime)
    {
        ClsString piece;
        AppendPage(piece, *page, withTime);
        ShownPage shown;
        shown.core = WithoutBlankEdges(AsEdited(DisplayLyricPageText(piece, entry)));
        shown.pieces = PieceSpans(shown.core).size();
        shown.page = page;
        pages.push_back(shown);
    };
    const bool own = IsOwnArrangement(entry);
    if (own)
    {
        for (auto* node = entry.overriddenPages.Head(); node != nullptr; node = node->next)
            if (node->value->idState == state.id)
                add(node->value, node != entry.overriddenPages.Head());
    }
    if (pages.empty())
    {
        for (const ClsPointer<ClsPage>& page : state.pages)
            add(page, !own);
    }
    return pages;
}

struct Piece
{
    ClsString text;
    bool timed = false;
    double time = 0.0;
    int32_t lines = 0;
    // Came back as the form showed it: the page's stored lyrics and time stay, so that chords
    // hidden from view, bytes the editor cannot show and times finer than the form's are kept.
    ClsPointer<ClsPage> untouched;
};

Piece MakePiece(const std::string& typed)
{
    Piece piece;
    piece.timed = ParsePageTime(LyricChordsToTokens(ClsString(typed.c_str())), piece.text, piece.time);
    piece.lines = CountTextLines(piece.text);
    return piece;
}

// Whether the form writes every page but the first with its time line: always on a default
// arrangement, and on the user's own once it keeps pages of its own for the state. Only the
// song's pages shown on the user's own arrangement go without.
bool TimeLinesBeginPages(const ClsState& state, const ClsArrangementSection& entry)
{
    if (!IsOwnArrangement(entry))
        return true;
    for (auto* node = entry.overriddenPages.Head(); node != nullptr; node = node->next)
        if (node->value->idState == state.id)
            return true;
    return false;
}

bool OpensWithTimeLine(const std::string& text, const Span& span)
{
    const size_t lineEnd = std::min(text.find('\n', span.begin), span.end);
    ClsString rest;
    double time = 0.0;
    return ParsePageTime(ClsString(text.substr(span.begin, lineEnd - span.begin).c_str()), rest, time);
}

// The edited text's pages. Where the form writes time lines, a page begins only where a time
// line follows blank lines, so that a blank line the operator types inside a page keeps it one
// page; where it writes none, blank lines are all that part pages. A run of pieces that reads
// exactly as a shown page (one holding blank lines of its own spans several) and ends where a
// page may end is that page, untouched.
std::vector<Piece> ReadPieces(const std::string& typed, const std::vector<ShownPage>& shown,
                              bool timeLinesBeginPages)
{
    const std::vector<Span> spans = PieceSpans(typed);
    // opensPage[k]: a page may begin at piece k; the end of the text closes the last page.
    std::vector<bool> opensPage(spans.size() + 1, true);
    if (timeLinesBeginPages)
        for (size_t k = 1; k < spans.size(); ++k)
            opensPage[k] = OpensWithTimeLine(typed, spans[k]);
    std::vector<Piece> pieces;
    size_t nextShown = 0;
    for (size_t k = 0; k < spans.size();)
    {
        bool matched = false;
        for (size_t j = nextShown; j < shown.size() && !matched; ++j)
        {
            const size_t count = shown[j].pieces;
            if (count == 0 || k + count > spans.size() || !opensPage[k + count])
                continue;
            const std::string run = typed.substr(spans[k].begin, spans[k + count - 1].end - spans[k].begin);
            if (run != shown[j].core)
                continue;
            Piece piece = MakePiece(run);
            piece.untouched = shown[j].page;
            pieces.push_back(piece);
            k += count;
            nextShown = j + 1;
            matched = true;
        }
        if (!matched)
        {
            size_t end = k + 1;
            while (!opensPage[end])
                ++end;
            pieces.push_back(MakePiece(typed.substr(spans[k].begin, spans[end - 1].end - spans[k].begin)));
            k = end;
        }
    }
    if (pieces.empty())
        pieces.push_back(MakePiece(std::string()));
    return pieces;
}

struct Snapshot
{
    ClsPointer<ClsPage> page;
    ClsString lyrics;
    double offset;
};
} // namespace

ClsString LyricChordsToNames(const ClsString& text)
{
    return ConvertBracketed(text, [](const ClsString& part) { return TokensToChords(part, 0, true); });
}

ClsString LyricChordsToTokens(const ClsString& text)
{
    return ConvertBracketed(text, [](const ClsString& part) { return ChordsToTokens(part); });
}

ClsString WriteLyricPageText(const ClsState& state, const ClsArrangementSection& entry)
{
    ClsString text("");
    const bool own = IsOwnArrangement(entry);
    if (own)
    {
        bool found = false;
        for (auto* node = entry.overriddenPages.Head(); node != nullptr; node = node->next)
        {
            if (node->value->idState != state.id)
                continue;
            AppendPage(text, *node->value, node != entry.overriddenPages.Head());
            found = true;
        }
        if (found)
            return text;
    }
    for (const ClsPointer<ClsPage>& page : state.pages)
        AppendPage(text, *page, !own);
    return text;
}

ClsString DisplayLyricPageText(const ClsString& text, const ClsArrangementSection& entry)
{
    int32_t showChords = 0;
    ClsSettings::Instance()->GetInt("showChordsInternal", showChords);
    if (showChords == 0 && IsOwnArrangement(entry))
    {
        ClsString plain = RemoveChords(text);
        plain.Trim(true);
        return plain;
    }
    return LyricChordsToNames(text);
}

ClsString AsEditedText(const ClsString& text)
{
    std::vector<uint32_t> codePoints;
    Utf8DecodeStrict(text.CStr(), std::strlen(text.CStr()), codePoints);
    return Utf8StringOf(codePoints.data(), codePoints.size());
}

ClsString ShownLyricPageText(const ClsState& state, const ClsArrangementSection& entry)
{
    return DisplayLyricPageText(WriteLyricPageText(state, entry), entry);
}

bool ParsePageTime(const ClsString& piece, ClsString& text, double& time)
{
    time = 0.0;
    const std::string all = piece.CStr();
    const size_t lineEnd = std::min(all.find('\n'), all.size());
    // The first line as the form writes a time, "(16.2)": digits, maybe a point and digits, in
    // brackets, nothing else on the line but spaces, tabs or a carriage return.
    size_t i = 0;
    auto skipSpace = [&]
    {
        while (i < lineEnd && (all[i] == ' ' || all[i] == '\t' || all[i] == '\r'))
            ++i;
    };
    auto digits = [&]
    {
        const size_t from = i;
        while (i < lineEnd && all[i] >= '0' && all[i] <= '9')
            ++i;
        return i > from;
    };
    skipSpace();
    bool isTime = i < lineEnd && all[i] == '(';
    ++i;
    const size_t numberStart = i;
    isTime = isTime && digits();
    if (isTime && i < lineEnd && all[i] == '.')
    {
        ++i;
        isTime = digits();
    }
    const size_t numberEnd = i;
    isTime = isTime && i < lineEnd && all[i] == ')';
    ++i;
    skipSpace();
    isTime = isTime && i == lineEnd;
    if (!isTime)
    {
        text = piece;
        return false;
    }
    // The form's own number format whatever the locale's.
    std::istringstream number(all.substr(numberStart, numberEnd - numberStart));
    number.imbue(std::locale::classic());
    double value = 0.0;
    number >> value;
    time = std::isfinite(value) ? value : 0.0;
    text = lineEnd < all.size() ? ClsString(all.substr(lineEnd + 1).c_str()) : ClsString("");
    return std::isfinite(value);
}

int32_t CountTextLines(const ClsString& text)
{
    if (text.IsEmpty())
        return 0;
    int32_t lines = 1;
    for (const char* c = text.CStr(); *c != 0; ++c)
        lines += *c == '\n' ? 1 : 0;
    return lines;
}

bool ReadLyricPageText(const ClsString& edited, ClsState& state, ClsArrangementSection& entry, ClsString& failure)
{
    const bool own = IsOwnArrangement(entry);
    std::vector<Piece> pieces =
        ReadPieces(edited.CStr(), ShownPages(state, entry), TimeLinesBeginPages(state, entry));
    int32_t total = 0;
    for (const Piece& piece : pieces)
        total += piece.lines;

    // The state's own pages as they are before anything changes: the untimed pieces' times.
    std::vector<double> ownOffsets;
    for (const ClsPointer<ClsPage>& page : state.pages)
        ownOffsets.push_back(page->offset);
    const double firstOffset = ownOffsets.empty() ? 0.0 : ownOffsets.front();
    auto estimate = [&](size_t index, int32_t linesBefore)
    {
        if (pieces.size() == ownOffsets.size())
            return ownOffsets[index];
        if (total <= 0)
            return firstOffset;
        return static_cast<double>(linesBefore) * state.duration / static_cast<double>(total) + firstOffset;
    };

    ClsPageList& list = own ? entry.overriddenPages : state.pages;
    std::vector<Snapshot> before;
    for (const ClsPointer<ClsPage>& page : list)
        before.push_back({page, page->lyrics, page->offset});

    ClsDatabase* database = ClsDatabase::Instance();
    bool ok = database->BeginSavepoint();
    ClsPageList result;
    size_t index = 0;
    int32_t linesBefore = 0;
    // What the untouched pieces' pages hold, read before any page is refilled.
    std::vector<std::pair<ClsString, double>> kept;
    for (const Piece& piece : pieces)
        kept.emplace_back(piece.untouched.IsEmpty() ? ClsString("") : piece.untouched->lyrics,
                          piece.untouched.IsEmpty() ? 0.0 : piece.untouched->offset);
    auto fill = [&](ClsPage& page)
    {
        const Piece& piece = pieces[index];
        if (!piece.untouched.IsEmpty())
        {
            page.lyrics = kept[index].first;
            page.offset = kept[index].second;
        }
        else
        {
            page.lyrics = piece.text;
            page.offset = piece.timed ? piece.time : estimate(index, linesBefore);
        }
        linesBefore += piece.lines;
        ++index;
    };
    for (auto* node = list.Head(); ok && node != nullptr; node = node->next)
    {
        ClsPointer<ClsPage> page = node->value;
        if (page->idState != state.id)
        {
            result.Append(page);
            continue;
        }
        if (index < pieces.size())
        {
            fill(*page);
            ok = page->Update();
            result.Append(page);
        }
        else
        {
            ok = page->Delete();
        }
    }
    while (ok && index < pieces.size())
    {
        ClsPointer<ClsPage> page(new ClsPage());
        page->idState = state.id;
        page->idArrangementSection = own ? entry.id : 0;
        fill(*page);
        ok = page->Insert();
        result.Append(page);
    }
    ok = database->EndSavepoint(ok) && ok;
    if (!ok)
    {
        for (Snapshot& snapshot : before)
        {
            snapshot.page->lyrics = snapshot.lyrics;
            snapshot.page->offset = snapshot.offset;
        }
        failure = "Failed to update lyrics.";
        Log("Error: ReadLyricPageText state %lld entry %lld could not be stored\n", static_cast<long long>(state.id),
            static_cast<long long>(entry.id));
        return false;
    }
    list.Assign(result);
    if (entry.owner != nullptr)
        entry.owner->pageTexts.Clear();
    return true;
}
