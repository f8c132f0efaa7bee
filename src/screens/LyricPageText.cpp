#include "screens/LyricPageText.h"

#include "core/Log.h"
#include "data/Database.h"
#include "data/Settings.h"
#include "model/Arrangement.h"
#include "model/ArrangementSection.h"
#include "model/Chords.h"
#include "model/Page.h"
#include "model/State.h"

#include <cmath>
#include <cstdio>
#include <vector>

namespace
{
constexpr const char* kPageBreak = "\n\n";

bool IsOwnArrangement(const ClsArrangementSection& entry)
{
    return entry.owner != nullptr && entry.owner->userOwned;
}

// The pieces between page breaks, left to right; the part after the last break is always a
// piece, so an empty text is one empty piece.
std::vector<ClsString> SplitPieces(const ClsString& text)
{
    std::vector<ClsString> pieces;
    const uint32_t length = text.Length();
    size_t start = 0;
    while (start <= length)
    {
        const int32_t hit = text.FindFrom(start, kPageBreak);
        if (hit < 0)
            break;
        pieces.push_back(text.Mid(start, static_cast<size_t>(hit) - start));
        start = static_cast<size_t>(hit) + 2;
    }
    pieces.push_back(start < length ? text.Mid(start) : ClsString(""));
    return pieces;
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

// One shown page: what the text showed of it (time line included) and the page itself.
struct ShownPage
{
    ClsString shown;
    ClsPointer<ClsPage> page;
};

// The pages the text is written from, each with its own piece of the shown text, in order; empty
// when the shown text does not split back into exactly those pieces (a page holding a blank
// line, or a bracket running from one page into the next).
std::vector<ShownPage> ShownPages(const ClsState& state, const ClsArrangementSection& entry)
{
    std::vector<ShownPage> pages;
    const bool own = IsOwnArrangement(entry);
    if (own)
    {
        for (auto* node = entry.overriddenPages.Head(); node != nullptr; node = node->next)
        {
            if (node->value->idState != state.id)
                continue;
            ClsString piece;
            AppendPage(piece, *node->value, node != entry.overriddenPages.Head());
            pages.push_back({piece, node->value});
        }
    }
    if (pages.empty())
    {
        for (const ClsPointer<ClsPage>& page : state.pages)
        {
            ClsString piece;
            AppendPage(piece, *page, !own);
            pages.push_back({piece, page});
        }
    }
    ClsString written = WriteLyricPageText(state, entry);
    std::vector<ClsString> shownPieces = SplitPieces(DisplayLyricPageText(written, entry));
    if (shownPieces.size() != pages.size())
        return {};
    for (size_t i = 0; i < pages.size(); ++i)
    {
        pages[i].shown = DisplayLyricPageText(pages[i].shown, entry);
        if (pages[i].shown != shownPieces[i])
            return {};
    }
    return pages;
}

struct Piece
{
    ClsString text;
    bool timed = false;
    double time = 0.0;
    int32_t lines = 0;
    bool keepsStored = false; // came back as shown: the page's stored lyrics stay
    ClsString stored;
};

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

ClsString ShownLyricPageText(const ClsState& state, const ClsArrangementSection& entry)
{
    return DisplayLyricPageText(WriteLyricPageText(state, entry), entry);
}

bool ParsePageTime(const ClsString& piece, ClsString& text, double& time)
{
    time = 0.0;
    const int32_t lineEnd = piece.Find("\n");
    if (lineEnd >= 0)
    {
        ClsString first = piece.Left(static_cast<size_t>(lineEnd));
        double value = 0.0;
        if (std::sscanf(first.CStr(), "(%lf", &value) == 1 && std::isfinite(value) && value >= 0.0)
        {
            text = piece.Mid(static_cast<size_t>(lineEnd) + 1);
            time = value;
            return true;
        }
    }
    text = piece;
    return false;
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
    std::vector<ClsString> tokenPieces = SplitPieces(LyricChordsToTokens(edited));
    std::vector<ClsString> rawPieces = SplitPieces(edited);
    std::vector<ShownPage> shown = ShownPages(state, entry);

    std::vector<Piece> pieces(tokenPieces.size());
    int32_t total = 0;
    for (size_t i = 0; i < pieces.size(); ++i)
    {
        Piece& piece = pieces[i];
        piece.timed = ParsePageTime(tokenPieces[i], piece.text, piece.time);
        piece.lines = CountTextLines(piece.text);
        total += piece.lines;
        // Untouched pieces keep what the view could not show (hidden chords above all).
        if (rawPieces.size() == tokenPieces.size() && i < shown.size() && rawPieces[i] == shown[i].shown)
        {
            piece.keepsStored = true;
            piece.stored = shown[i].page->lyrics;
        }
    }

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
    auto fill = [&](ClsPage& page)
    {
        const Piece& piece = pieces[index];
        page.lyrics = piece.keepsStored ? piece.stored : piece.text;
        page.offset = piece.timed ? piece.time : estimate(index, linesBefore);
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
