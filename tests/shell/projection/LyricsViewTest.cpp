// The projection page: what each call of the arrangement player turns into (views, where they
// sit, how they fade, what the fade timer removes), its layout, its chords and key, and a page
// that is never drawn.
#include "shell/projection/LyricsView.h"

#include "core/Application.h"
#include "core/Globals.h"
#include "core/MessageLoop.h"
#include "data/Settings.h"
#include "model/schema/UpgradeDatabase.h"
#include "player/ArrangementPlayer.h"
#include "support/OnLoop.h"
#include "support/PictureFixtures.h"
#include "support/PinnedClock.h"
#include "support/TempFolder.h"
#include "support/TestDatabase.h"
#include "support/Wait.h"
#include "ui/display/HeadlessDisplay.h"
#include "ui/draw/FontDraw.h"
#include "ui/draw/RectSet.h"
#include "ui/draw/Surface.h"
#include "ui/draw/ViewDraw.h"
#include "ui/views/DisplayView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;

class LyricsViewTest : public DatabaseTest
{
protected:
    void SetUp() override
    {
        DatabaseTest::SetUp();
        ClsString failure;
        ASSERT_TRUE(UpgradeDatabase(failure)) << failure.CStr();
        oldResources_ = ResourceFolder;
        oldContent_ = ContentFolder;
        ResourceFolder = CANTILUNE_RESOURCE_DIR;
        // A picture on disk: nothing is fetched.
        ContentFolder = ClsString((folder / "content/").c_str());
        PngFixture picture;
        picture.width = 4;
        picture.height = 4;
        picture.colourType = 2;
        picture.samples.assign(4 * 4 * 3, 90);
        WriteWholeFile(folder / "content/visual/Hills.png", EncodePng(picture));
    }
    void TearDown() override
    {
        page = ClsPointer<ClsLyricsView>();
        ClsArrangementPlayer::FreeInstance();
        ClsSettings::Free();
        EXPECT_EQ(ClsBackgroundView::LoaderCount(), 0);
        ResourceFolder = oldResources_;
        ContentFolder = oldContent_;
        DatabaseTest::TearDown();
    }

    // A page of the projection's size, registered as the projection's.
    void MakePage(bool smooth = true)
    {
        page = ClsPointer<ClsLyricsView>(new ClsLyricsView);
        page->SetSelf(ClsPointer<ClsView>(page));
        page->SetPosition(0, 0, 0, 2, 1.2);
        page->SetSize(kWidth, kHeight, 0, 1.2);
        page->Register(smooth);
    }

    PinnedClock clock;
    ClsPointer<ClsLyricsView> page;

private:
    ClsString oldResources_;
    ClsString oldContent_;
};

// A child as "kind:text": B (background, with what it shows), L (lyric), N (next lyric),
// C (credits).
std::string Describe(const ClsLyricsView& page, ClsView* view)
{
    if (auto* background = dynamic_cast<ClsBackgroundViewEx*>(view))
    {
        switch (background->GetMode())
        {
        case ClsBackgroundView::kGradient:
            return "B:gradient";
        case ClsBackgroundView::kPicture:
            return "B:" + std::string(background->GetName().CStr());
        case ClsBackgroundView::kVideo:
            return "B:video " + std::string(background->GetName().CStr());
        default:
            return "B:nothing";
        }
    }
    if (auto* lyric = dynamic_cast<ClsLyricViewEx*>(view))
        return "L:" + std::string(lyric->text.CStr());
    if (auto* text = dynamic_cast<ClsNextLyricViewEx*>(view))
    {
        for (const ClsPointer<ClsNextLyricViewEx>& credits : page.creditsViews)
        {
            if (credits.Raw() == text)
                return "C:" + std::string(text->text.text.CStr());
        }
        return "N:" + std::string(text->text.text.CStr());
    }
    return "?";
}

std::vector<ClsView*> Children(const ClsLyricsView& page)
{
    std::vector<ClsView*> all;
    for (const ClsPointer<ClsView>& child : page.children)
    {
        if (!child.IsEmpty())
            all.push_back(child.Raw());
    }
    return all;
}

std::string Opacity(double value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// The children bottom first, each with its opacity now, after 375 ms and after 750 ms
// ("L:Amazing 0>0.5>1"); then, after the next tick, what is left.
struct Fade
{
    std::vector<std::string> children;
    std::vector<std::string> afterTick;
};

Fade WatchFade(PinnedClock& clock, ClsLyricsView& page)
{
    std::vector<ClsView*> views = Children(page);
    std::vector<std::string> seen;
    for (ClsView* view : views)
    {
        view->UpdateAnimations();
        seen.push_back(Describe(page, view) + " " + Opacity(view->opacity.value));
    }
    for (int32_t step = 0; step < 2; ++step)
    {
        clock.Advance(375);
        for (size_t i = 0; i < views.size(); ++i)
        {
            views[i]->UpdateAnimations();
            seen[i] += ">" + Opacity(views[i]->opacity.value);
        }
    }
    Fade fade;
    fade.children = seen;
    page.OnMessage(0, 0);
    for (ClsView* view : Children(page))
        fade.afterTick.push_back(Describe(page, view));
    return fade;
}

// Lets every fade end and the timer tidy up.
void Settle(PinnedClock& clock, ClsLyricsView& page)
{
    clock.Advance(1000);
    page.OnMessage(0, 0);
}

struct PageCase
{
    const char* name;
    int32_t smoothChanges; // -1: not stored
    // Calls made (and settled) before the ones watched.
    std::function<void(ClsLyricsView&)> before;
    std::function<void(ClsLyricsView&)> calls;
    std::vector<std::string> children;
    std::vector<std::string> afterTick;
};

const uint8_t kRed[3] = {200, 0, 0};
const uint8_t kBlue[3] = {0, 0, 200};

void Nothing(ClsLyricsView&)
{
}

TEST_F(LyricsViewTest, DisplayCallsBecomeViewsThatCrossFade)
{
    const std::vector<PageCase> cases = {
        {"a lyric", -1, Nothing, [](ClsLyricsView& p) { p.OnLyric("Morning light"); },
         {"B:gradient 1>1>1", "L:Morning light 0>0.5>1"},
         {"B:gradient", "L:Morning light"}},
        {"the next lyric replaces the old", -1, [](ClsLyricsView& p) { p.OnLyric("Morning light"); },
         [](ClsLyricsView& p) { p.OnLyric("Evening song"); },
         {"B:gradient 1>1>1", "L:Morning light 1>0.5>0", "L:Evening song 0>0.5>1"},
         {"B:gradient", "L:Evening song"}},
        {"the same lyric twice", -1, [](ClsLyricsView& p) { p.OnLyric("Morning light"); },
         [](ClsLyricsView& p) { p.OnLyric("Morning light"); },
         {"B:gradient 1>1>1", "L:Morning light 1>1>1"},
         {"B:gradient", "L:Morning light"}},
        {"an empty lyric", -1, [](ClsLyricsView& p) { p.OnLyric("Morning light"); },
         [](ClsLyricsView& p) { p.OnLyric(""); },
         {"B:gradient 1>1>1", "L:Morning light 1>0.5>0"},
         {"B:gradient"}},
        {"next lyric and credits", -1, Nothing,
         [](ClsLyricsView& p)
         {
             p.OnNextLyric("[%B]Evening song\nrises");
             p.OnCredits("Morning Light\nA. Writer");
         },
         {"B:gradient 1>1>1", "N:Evening song 0>0.5>1", "C:Morning Light\nA. Writer 0>0.5>1"},
         {"B:gradient", "N:Evening song", "C:Morning Light\nA. Writer"}},
        {"new credits replace the old", -1, [](ClsLyricsView& p) { p.OnCredits("Morning Light"); },
         [](ClsLyricsView& p) { p.OnCredits(""); },
         {"B:gradient 1>1>1", "C:Morning Light 1>0.5>0"},
         {"B:gradient"}},
        {"a picture background goes under the old one", -1, Nothing,
         [](ClsLyricsView& p) { p.OnBackground("Hills.png", kRed, kBlue); },
         {"B:Hills.png 1>1>1", "B:gradient 1>0.5>0"},
         {"B:Hills.png"}},
        {"an empty name is a gradient", -1, [](ClsLyricsView& p) { p.OnBackground("Hills.png", kRed, kBlue); },
         [](ClsLyricsView& p) { p.OnBackground("", kRed, kBlue); },
         {"B:gradient 1>1>1", "B:Hills.png 1>0.5>0"},
         {"B:gradient"}},
        {"smoothChanges 0 switches at once", 0, [](ClsLyricsView& p) { p.OnLyric("Morning light"); },
         [](ClsLyricsView& p) { p.OnLyric("Evening song"); },
         {"B:gradient 1>1>1", "L:Morning light 0>0>0", "L:Evening song 1>1>1"},
         {"B:gradient", "L:Evening song"}},
        {"smoothChanges 1 fades", 1, [](ClsLyricsView& p) { p.OnLyric("Morning light"); },
         [](ClsLyricsView& p) { p.OnLyric("Evening song"); },
         {"B:gradient 1>1>1", "L:Morning light 1>0.5>0", "L:Evening song 0>0.5>1"},
         {"B:gradient", "L:Evening song"}},
        {"smoothChanges 2 fades", 2, [](ClsLyricsView& p) { p.OnLyric("Morning light"); },
         [](ClsLyricsView& p) { p.OnLyric("Evening song"); },
         {"B:gradient 1>1>1", "L:Morning light 1>0.5>0", "L:Evening song 0>0.5>1"},
         {"B:gradient", "L:Evening song"}},
        {"smoothChanges 3 switches at once", 3, Nothing, [](ClsLyricsView& p) { p.OnLyric("Morning light"); },
         {"B:gradient 1>1>1", "L:Morning light 1>1>1"},
         {"B:gradient", "L:Morning light"}},
        {"lyrics hidden: new views stay at 0, credits shown stay", -1,
         [](ClsLyricsView& p)
         {
             p.OnCredits("Morning Light");
             p.SetShowLyrics(false);
         },
         [](ClsLyricsView& p)
         {
             p.OnLyric("Morning light");
             p.OnNextLyric("Evening song");
         },
         {"B:gradient 1>1>1", "C:Morning Light 1>1>1", "L:Morning light 0>0>0", "N:Evening song 0>0>0"},
         {"B:gradient", "C:Morning Light", "L:Morning light", "N:Evening song"}},
        {"lyrics shown again fade the newest views in", -1,
         [](ClsLyricsView& p)
         {
             p.SetShowLyrics(false);
             p.OnLyric("Morning light");
         },
         [](ClsLyricsView& p) { p.SetShowLyrics(true); },
         {"B:gradient 1>1>1", "L:Morning light 0>0.5>1"},
         {"B:gradient", "L:Morning light"}},
    };
    for (const PageCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        if (c.smoothChanges >= 0)
            ClsSettings::Instance()->SetInt("smoothChanges", c.smoothChanges);
        else
            ClsSettings::Instance()->Remove("smoothChanges");
        MakePage();
        c.before(*page);
        Settle(clock, *page);
        c.calls(*page);
        Fade fade = WatchFade(clock, *page);
        EXPECT_EQ(fade.children, c.children);
        EXPECT_EQ(fade.afterTick, c.afterTick);
        page = ClsPointer<ClsLyricsView>();
    }
}

TEST_F(LyricsViewTest, SmoothChangesGiveTheFadeTime)
{
    const std::vector<std::pair<int32_t, int32_t>> cases = {{-1, 750}, {0, 0}, {1, 750}, {2, 750}, {3, 0}, {-5, 0}};
    for (const auto& [stored, fade] : cases)
    {
        SCOPED_TRACE(stored);
        if (stored == -1)
            ClsSettings::Instance()->Remove("smoothChanges");
        else
            ClsSettings::Instance()->SetInt("smoothChanges", stored);
        MakePage(true);
        EXPECT_EQ(page->fadeTime, fade);
        // The operator copies never fade.
        MakePage(false);
        EXPECT_EQ(page->fadeTime, 0);
    }
}

TEST_F(LyricsViewTest, RegisteringShowsWhatThePlayerShowsAndTheCursorFollowsTheKind)
{
    ClsArrangementPlayer* player = ClsArrangementPlayer::GetInstance();
    MakePage(true);
    player->RefreshDisplays();
    int32_t kind = -1;
    EXPECT_TRUE(page->QueryCursor(10, 10, &kind));
    EXPECT_EQ(kind, 3);
    ASSERT_EQ(page->backgrounds.Count(), 1);
    EXPECT_EQ(page->backgrounds.Head()->value->GetMode(), ClsBackgroundView::kGradient);

    ClsPointer<ClsLyricsView> copy(new ClsLyricsView);
    copy->Register(false);
    EXPECT_TRUE(copy->QueryCursor(10, 10, &kind));
    EXPECT_EQ(kind, 0);
    // A page that goes leaves the player's listeners: the next change reaches only the others.
    copy = ClsPointer<ClsLyricsView>();
    player->ShowPreview(ClsPointer<ClsArrangement>(), ClsPointer<ClsArrangementSection>(), ClsPointer<ClsSection>());
    SUCCEED();
}

TEST_F(LyricsViewTest, LayoutFollowsThePageSize)
{
    MakePage();
    page->OnLyric("Morning light");
    page->OnNextLyric("Evening song");
    page->OnCredits("Morning Light");
    // margin h/40, indent w/5, small font w/40, strip int(w/40 x 1.5).
    EXPECT_EQ(page->margin, 27);
    EXPECT_EQ(page->indent, 384);
    EXPECT_EQ(page->smallFontSize, 48);
    EXPECT_EQ(page->stripHeight, 72);
    auto frame = [](const ClsView& v)
    { return std::vector<int32_t>{static_cast<int32_t>(v.x.GetFinal()), static_cast<int32_t>(v.y.GetFinal()), v.GetWidth(), v.GetHeight()}; };
    EXPECT_EQ(frame(*page->backgrounds.Tail()->value), (std::vector<int32_t>{0, 0, 1920, 1080}));
    EXPECT_EQ(frame(*page->lyricViews.Tail()->value), (std::vector<int32_t>{27, 27, 1866, 981}));
    EXPECT_EQ(frame(*page->nextLyricViews.Tail()->value), (std::vector<int32_t>{411, 981, 1482, 72}));
    EXPECT_EQ(frame(*page->creditsViews.Tail()->value), (std::vector<int32_t>{27, 765, 1536, 288}));
    EXPECT_EQ(page->nextLyricViews.Tail()->value->size, 48);

    // A resize during a fade lays every view out again, the fading one with its own page.
    page->OnLyric("Evening song");
    page->SetSize(1280, 720, 0, 1.2);
    ASSERT_EQ(page->lyricViews.Count(), 2);
    EXPECT_EQ(frame(*page->lyricViews.Head()->value), (std::vector<int32_t>{18, 18, 1244, 654}));
    EXPECT_EQ(page->lyricViews.Head()->value->layout.lines.Head()->value.text, "Morning light");
    EXPECT_EQ(page->lyricViews.Tail()->value->layout.lines.Head()->value.text, "Evening song");
    EXPECT_EQ(frame(*page->backgrounds.Tail()->value), (std::vector<int32_t>{0, 0, 1280, 720}));
    EXPECT_EQ(page->nextLyricViews.Tail()->value->size, 32);
    EXPECT_EQ(frame(*page->creditsViews.Tail()->value), (std::vector<int32_t>{18, 510, 1024, 192}));
}

TEST_F(LyricsViewTest, OneFontSizePerSongAndChordsSwitchRebuildsTheLyric)
{
    MakePage();
    ClsList<ClsString> pages;
    pages.Append("[%B]Morning light is [%6]breaking");
    pages.Append("The whole night long we have waited for the dawn to come\nand it came at last");
    page->OnSong(pages);
    const int32_t size = page->songFontSize;
    EXPECT_GT(size, 0);
    page->OnLyric("[%B]Morning light is [%6]breaking");
    EXPECT_EQ(page->lyricViews.Tail()->value->GetFontSize(), size);
    EXPECT_FALSE(page->lyricViews.Tail()->value->layout.showChords);

    page->SetShowChords(true);
    ASSERT_EQ(page->lyricViews.Count(), 2);
    EXPECT_TRUE(page->lyricViews.Head()->value->retiring);
    const ClsLyricViewEx& chords = *page->lyricViews.Tail()->value;
    EXPECT_TRUE(chords.layout.showChords);
    EXPECT_EQ(chords.text, "[%B]Morning light is [%6]breaking");
    // Chord rows take room: the song's size is measured again, and no larger.
    EXPECT_LE(page->songFontSize, size);
    EXPECT_EQ(chords.GetFontSize(), page->songFontSize);
    // Switching again with the same value changes nothing.
    page->SetShowChords(true);
    EXPECT_EQ(page->lyricViews.Count(), 2);

    // With no lyric showing, a switch makes no view of its own that would never go.
    page->OnLyric("");
    Settle(clock, *page);
    page->SetShowChords(false);
    Settle(clock, *page);
    EXPECT_EQ(page->lyricViews.Count(), 0);
}

TEST_F(LyricsViewTest, KeyShiftsChordsAndUnchangedValuesRedrawNothing)
{
    ClsPointer<ClsView> root(new ClsView);
    root->SetSelf(root);
    root->SetSize(kWidth, kHeight, 0, 1.2);
    MakePage();
    root->AddSubview(ClsPointer<ClsView>(page));
    page->OnKey("F", 0, 0);
    EXPECT_FALSE(page->sharps);
    page->OnLyric("[%B]Morning light");
    Settle(clock, *page);

    root->SetNeedsRedraw(false);
    page->SetNeedsRedraw(false);
    page->OnKey("G", 2, 2);
    const ClsLyricViewEx& view = *page->lyricViews.Tail()->value;
    EXPECT_EQ(view.layout.keyShift, 0);
    // G moved by pitch change and capo (4) is B, spelled with sharps.
    EXPECT_TRUE(view.layout.sharps);
    EXPECT_TRUE(page->sharps);
    EXPECT_EQ(page->pitchChange, 2);
    EXPECT_EQ(page->capoPosition, 2);
    EXPECT_TRUE(page->dirty != 0);

    root->SetNeedsRedraw(false);
    page->SetNeedsRedraw(false);
    page->OnKey("G", 2, 2);
    EXPECT_EQ(page->dirty, 0);
    EXPECT_EQ(root->dirty, 0);
    // Another key with the same shift and spelling changes nothing either.
    page->OnKey("E", 2, 2);
    EXPECT_EQ(page->dirty, 0);

    // F up a semitone is spelled from F's flats: Gb, a flat key.
    page->OnKey("F", 1, 0);
    EXPECT_EQ(page->lyricViews.Tail()->value->layout.keyShift, 1);
    EXPECT_FALSE(page->sharps);
    EXPECT_EQ(std::string(page->lyricViews.Tail()->value->layout.ChordName("%B").CStr()), "Ab");
}

TEST_F(LyricsViewTest, BrightnessReachesEveryBackground)
{
    MakePage();
    page->OnBackground("Hills.png", kRed, kBlue);
    page->SetBrightness(0.5);
    for (const ClsPointer<ClsBackgroundViewEx>& view : page->backgrounds)
        EXPECT_EQ(view->brightness, 0.5);
    page->OnBackground("", kRed, kBlue);
    EXPECT_EQ(page->backgrounds.Tail()->value->brightness, 0.5);
}

TEST_F(LyricsViewTest, APageNeverDrawnLetsItsOldViewsGoAndItsTimerStop)
{
    MakePage();
    for (int32_t i = 0; i < 100; ++i)
    {
        page->OnLyric(ClsString(std::to_string(i).c_str()));
        clock.Advance(100);
        page->OnMessage(0, 0);
    }
    EXPECT_TRUE(page->IsTicking());
    for (int32_t i = 0; i < 10; ++i)
    {
        clock.Advance(100);
        page->OnMessage(0, 0);
    }
    ASSERT_EQ(page->lyricViews.Count(), 1);
    EXPECT_EQ(page->lyricViews.Head()->value->text, "99");
    EXPECT_EQ(Children(*page).size(), 2u);
    EXPECT_FALSE(page->IsTicking());
}

// Every place the texts of the page's lyric and next-lyric views draw, in the page's coordinates.
std::vector<ClsRect> TextInks(ClsLyricsView& page)
{
    std::vector<ClsRect> inks;
    std::vector<ClsView*> views;
    for (const ClsPointer<ClsLyricViewEx>& view : page.lyricViews)
        views.push_back(view.Raw());
    for (const ClsPointer<ClsNextLyricViewEx>& view : page.nextLyricViews)
        views.push_back(view.Raw());
    for (ClsView* view : views)
    {
        ClsViewDraw node(view->opacity, view->x, view->y, view->width, view->height);
        view->Draw(node);
        for (ClsDraw* child : node.children)
        {
            auto* text = dynamic_cast<ClsFontDraw*>(child);
            if (text == nullptr)
                continue;
            ClsRectSet ink;
            EXPECT_TRUE(text->AddInk(1, ink));
            const int32_t x = static_cast<int32_t>(view->x.GetFinal());
            const int32_t y = static_cast<int32_t>(view->y.GetFinal());
            ink.Offset(x, y);
            // A view draws only inside itself.
            ink.Intersect(ClsRect(x, y, x + view->GetWidth(), y + view->GetHeight()));
            if (!ink.IsEmpty())
                inks.push_back(ink.Bounds());
        }
    }
    return inks;
}

// A page change cross-fades the texts over the background: drawn as the display draws (only
// where the builds and the passes before reported change, in parts), every frame equals the page
// drawn whole. While the fade goes on the passes draw only where the texts draw, not the page
// around them, and the builds of the fade's ticks find nothing more to draw.
TEST_F(LyricsViewTest, ACrossFadeIsDrawnOnlyWhereItsTextsDraw)
{
    constexpr int32_t w = 640;
    constexpr int32_t h = 360;
    MakePage();
    page->SetSize(w, h, 0, 1.2);
    page->SetShowChords(true);
    ClsList<ClsString> pages;
    pages.Append("[%B]Morning light is [%6]breaking\n[%8m]Darkness has [%4]fled");
    pages.Append("[%B]Every [%6]mercy [%8m]new\n[%4]Great is Your [%6]faithfulness");
    pages.Append("[%4]Sing, my [%B]soul");
    page->OnSong(pages);
    page->OnLyric(pages.Head()->value);
    page->OnNextLyric(pages.Head()->next->value);
    Settle(clock, *page);

    ClsSurface frame;
    ASSERT_TRUE(frame.Create(w, h, 1));
    std::unique_ptr<ClsViewDraw> tree;
    ClsRectSet moving;
    auto newTree = [] {
        return std::make_unique<ClsViewDraw>(ClsAnimatedValue(1), ClsAnimatedValue(0), ClsAnimatedValue(0),
                                             ClsAnimatedValue(w), ClsAnimatedValue(h));
    };
    auto pass = [&](const ClsRectSet& dirty)
    {
        ClsRectSet reported;
        int32_t delay = 0;
        for (const ClsRect& part : dirty)
            tree->DrawParts(frame, 255, part, reported, &delay);
        moving = reported;
    };
    auto build = [&]
    {
        tree = newTree();
        ClsRectSet changed;
        page->BuildDraw(*tree, changed);
        ClsRectSet dirty = changed;
        dirty.Union(moving);
        pass(dirty);
        return changed;
    };
    auto matchesWhole = [&]
    {
        std::unique_ptr<ClsViewDraw> whole = newTree();
        page->BuildDraw(*whole);
        ClsSurface fresh;
        if (!fresh.Create(w, h, 1))
            return false;
        ClsRect ignored;
        int32_t delay = 0;
        whole->Draw(fresh, 255, ClsRect(0, 0, w, h), ignored, &delay);
        return std::memcmp(frame.pixels, fresh.pixels, static_cast<size_t>(frame.size)) == 0;
    };
    EXPECT_EQ(build().Bounds(), ClsRect(0, 0, w, h));

    page->OnLyric(pages.Head()->next->value);
    page->OnNextLyric(pages.Tail()->value);
    build();
    EXPECT_TRUE(matchesWhole());
    const std::vector<ClsRect> inks = TextInks(*page);
    ASSERT_GE(inks.size(), 8u);
    const ClsLyricsView::Area lyric = page->LyricArea();
    for (int32_t at = 25; at <= 900; at += 25)
    {
        clock.Advance(25);
        if (at % 100 == 0)
        {
            page->OnMessage(0, 0);
            if (page->dirty != 0)
            {
                EXPECT_TRUE(build().IsEmpty()) << at << " ms on";
                EXPECT_TRUE(matchesWhole()) << at << " ms on";
                continue;
            }
        }
        pass(moving);
        ASSERT_TRUE(matchesWhole()) << at << " ms on";
        if (at >= 750)
            continue;
        // While the fade goes on: every text is covered, every part holds some text, and the parts
        // are far from the lyric area's whole.
        for (const ClsRect& ink : inks)
            EXPECT_TRUE(moving.Covers(ink)) << at << " ms on";
        for (const ClsRect& part : moving)
        {
            bool holdsText = false;
            for (const ClsRect& ink : inks)
            {
                ClsRect overlap = part;
                overlap.Intersect(ink);
                holdsText = holdsText || !overlap.IsEmpty();
            }
            EXPECT_TRUE(holdsText) << at << " ms on";
        }
        EXPECT_LT(moving.Area(), static_cast<int64_t>(lyric.width) * lyric.height * 6 / 10) << at << " ms on";
    }
    EXPECT_TRUE(moving.IsEmpty());
    EXPECT_EQ(page->lyricViews.Count(), 1);
}
} // namespace

// The fade timer on a real loop and the real clock: it ticks while something fades and stops
// by itself once the old views are gone.
TEST(LyricsViewTimerTest, TheTimerStopsOnceTheFadesHaveEnded)
{
    ClsString oldResources = ResourceFolder;
    ResourceFolder = CANTILUNE_RESOURCE_DIR;
    ClsMessageLoop loop;
    ASSERT_TRUE(loop.Start());
    ClsPointer<ClsLyricsView> page(new ClsLyricsView);
    page->SetSelf(ClsPointer<ClsView>(page));
    page->SetLoop(&loop);
    class Call : public ClsMessageTarget
    {
    public:
        explicit Call(std::function<void()> f) : f_(std::move(f)) {}
        bool OnMessage(int32_t, int32_t) override
        {
            f_();
            return true;
        }

    private:
        std::function<void()> f_;
    };
    Call start(
        [&]
        {
            page->SetSize(640, 360, 0, 1.2);
            page->fadeTime = 300;
            page->OnLyric("Morning light");
            page->OnLyric("Evening song");
        });
    loop.Send(&start, 0, 0);
    bool ticking = true;
    int32_t views = 0;
    Call look(
        [&]
        {
            ticking = page->IsTicking();
            views = page->lyricViews.Count();
        });
    EXPECT_TRUE(WaitUntil(
        [&]
        {
            loop.Send(&look, 0, 0);
            return !ticking;
        },
        10000));
    EXPECT_EQ(views, 1);
    Call end([&] { page = ClsPointer<ClsLyricsView>(); });
    loop.Send(&end, 0, 0);
    loop.Stop();
    ResourceFolder = oldResources;
}

// The threads of this process, by id.
std::vector<std::string> ThreadIds()
{
    std::vector<std::string> ids;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ids.push_back(entry.path().filename().string());
    std::sort(ids.begin(), ids.end());
    return ids;
}

// A page change after the fades have settled wakes the timer's thread: a thread made for each
// change would hold the page up until the new thread first ran, which on a busy machine can be
// hundreds of milliseconds after the page fell due. The next fade still ticks and still ends.
TEST(LyricsViewTimerTest, APageAfterTheFadesEndedMakesNoThreadAndStillFades)
{
    ClsString oldResources = ResourceFolder;
    ResourceFolder = CANTILUNE_RESOURCE_DIR;
    ClsMessageLoop loop;
    ASSERT_TRUE(loop.Start());
    ClsPointer<ClsLyricsView> page(new ClsLyricsView);
    page->SetSelf(ClsPointer<ClsView>(page));
    page->SetLoop(&loop);
    RunOnLoop(loop,
           [&]
           {
               page->SetSize(640, 360, 0, 1.2);
               page->fadeTime = 300;
           });
    bool ticking = true;
    int32_t views = 0;
    ClsString shown;
    auto settled = [&]
    {
        RunOnLoop(loop,
               [&]
               {
                   ticking = page->IsTicking();
                   views = page->lyricViews.Count();
                   shown = views > 0 ? page->lyricViews.Tail()->value->text : ClsString();
               });
        return !ticking && views == 1;
    };
    RunOnLoop(loop, [&] { page->OnLyric("Morning light"); });
    ASSERT_TRUE(WaitUntil(settled, 10000));
    const std::vector<std::string> before = ThreadIds();

    RunOnLoop(loop, [&] { page->OnLyric("Evening song"); });
    RunOnLoop(loop, [&] { ticking = page->IsTicking(); });
    EXPECT_TRUE(ticking);
    const std::vector<std::string> during = ThreadIds();
    // The old page's view goes only on a tick of the timer once its fade has ended.
    ASSERT_TRUE(WaitUntil(settled, 10000));
    EXPECT_EQ(std::string(shown.CStr()), "Evening song");
    for (const std::string& id : during)
        EXPECT_TRUE(std::binary_search(before.begin(), before.end(), id)) << "thread " << id << " is new";
    RunOnLoop(loop, [&] { page = ClsPointer<ClsLyricsView>(); });
    loop.Stop();
    ResourceFolder = oldResources;
}

// The song lined up to start has its pages prepared before the start, at the key it will play in,
// while nothing of it shows: the start's first page then needs no glyph of its own.
TEST_F(LyricsViewTest, ASongLinedUpHasItsPagesPreparedBeforeItStarts)
{
    constexpr int32_t w = 640;
    constexpr int32_t h = 360;
    ClsList<ClsString> pages;
    pages.Append("[%B]Morning light is [%6]breaking\n[%8m]Darkness has [%4]fled");
    pages.Append("[%4]Sing, my [%B]soul");

    ClsApplication application;
    ASSERT_TRUE(application.GetLoop().Start());
    ClsHeadlessDisplay display;
    auto onApp = [&](const std::function<void()>& work) { RunOnLoop(application.GetLoop(), work); };
    ClsPointer<ClsDisplayView> root;
    onApp(
        [&]
        {
            root = ClsPointer<ClsDisplayView>(new ClsDisplayView);
            display.SetView(root);
            MakePage();
            page->SetSize(w, h, 0, 1.2);
            root->AddSubview(ClsPointer<ClsView>(page));
            page->SetShowChords(true);
        });
    display.StoreSize(w, h);
    display.PostShown(true);
    ASSERT_TRUE(display.WaitForPresents(1, 20000));
    const int32_t before = display.PreparedTextCount();

    onApp([&] { page->OnSongLinedUp(pages, "G", 2, 0); });
    ASSERT_TRUE(WaitUntil(
        [&] { return display.PreparedTextCount() > before && display.PreparedTextsWaiting() == 0; }));
    onApp(
        [&]
        {
            EXPECT_TRUE(page->pages.IsEmpty());
            EXPECT_EQ(page->songFontSize, 0);
            EXPECT_TRUE(page->lyricViews.IsEmpty());
        });

    onApp(
        [&]
        {
            root->RemoveSubview(ClsPointer<ClsView>(page));
            page = ClsPointer<ClsLyricsView>();
            ClsArrangementPlayer::FreeInstance();
        });
    display.CloseDisplay();
    onApp([&] { root = ClsPointer<ClsDisplayView>(); });
    application.GetLoop().Stop();
}

// The projection's page has its display's render thread render the glyphs of every page of the
// song once it knows the song: the pages shown then give the pixels of the same pages drawn at
// once, and a page changed afterwards (another key, a text that was not in the song) shows as it
// is now, not as it was prepared.
TEST_F(LyricsViewTest, TheSongsPagesArePreparedAheadAndShowAsDrawnAtOnce)
{
    constexpr int32_t w = 640;
    constexpr int32_t h = 360;
    ClsSettings::Instance()->SetInt("smoothChanges", 0);
    ClsList<ClsString> pages;
    pages.Append("[%B]Morning light is [%6]breaking\n[%8m]Darkness has [%4]fled");
    pages.Append("[%B]Every [%6]mercy [%8m]new\n[%4]Great is Your [%6]faithfulness");
    pages.Append("[%4]Sing, my [%B]soul");

    ClsApplication application;
    ASSERT_TRUE(application.GetLoop().Start());
    ClsHeadlessDisplay display;
    auto onApp = [&](const std::function<void()>& work) { RunOnLoop(application.GetLoop(), work); };
    ClsPointer<ClsDisplayView> root;
    // The same page outside any display, drawn whole at once into a surface of its own.
    ClsPointer<ClsLyricsView> alone;
    onApp(
        [&]
        {
            root = ClsPointer<ClsDisplayView>(new ClsDisplayView);
            display.SetView(root);
            MakePage();
            page->SetSize(w, h, 0, 1.2);
            root->AddSubview(ClsPointer<ClsView>(page));
            alone = ClsPointer<ClsLyricsView>(new ClsLyricsView);
            alone->SetSelf(ClsPointer<ClsView>(alone));
            alone->SetPosition(0, 0, 0, 2, 1.2);
            alone->SetSize(w, h, 0, 1.2);
            for (ClsLyricsView* each : {page.Raw(), alone.Raw()})
            {
                each->OnBackground("", kRed, kBlue);
                each->SetShowChords(true);
                each->OnSong(pages);
            }
        });
    display.StoreSize(w, h);
    display.PostShown(true);
    ASSERT_TRUE(display.WaitForPresents(1, 20000));
    // Every page has a text at least, and the last of them are prepared.
    ASSERT_TRUE(
        WaitUntil([&] { return display.PreparedTextCount() >= 3 && display.PreparedTextsWaiting() == 0; }));
    const int32_t prepared = display.PreparedTextCount();

    auto drawnAlone = [&]
    {
        ClsSurface fresh;
        onApp(
            [&]
            {
                ClsViewDraw whole(ClsAnimatedValue(1), ClsAnimatedValue(0), ClsAnimatedValue(0),
                                  ClsAnimatedValue(w), ClsAnimatedValue(h));
                alone->BuildDraw(whole);
                ASSERT_TRUE(fresh.Create(w, h, 1));
                ClsRect ignored;
                int32_t delay = 0;
                whole.Draw(fresh, 255, ClsRect(0, 0, w, h), ignored, &delay);
            });
        return fresh;
    };
    auto shows = [&](const ClsSurface& expected)
    {
        for (int32_t y = 0; y < h; ++y)
        {
            for (int32_t x = 0; x < w; ++x)
            {
                uint8_t rgba[4];
                const uint8_t* want = expected.pixels + static_cast<ptrdiff_t>(y) * expected.stride + x * 4;
                if (!display.GetScreenPixel(x, y, rgba) || std::memcmp(rgba, want, 3) != 0)
                    return false;
            }
        }
        return true;
    };
    struct Step
    {
        const char* name;
        std::function<void(ClsLyricsView&)> change;
    };
    const std::vector<Step> steps = {
        {"the song's second page", [&](ClsLyricsView& each) { each.OnLyric(pages.Head()->next->value); }},
        {"its last page", [&](ClsLyricsView& each) { each.OnLyric(pages.Tail()->value); }},
        {"another key", [&](ClsLyricsView& each) { each.OnKey("G", 3, 0); }},
        {"a text not in the song",
         [&](ClsLyricsView& each) { each.OnLyric("[%2]Quietly [%5]waiting\nZeal"); }},
    };
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.name);
        onApp(
            [&]
            {
                step.change(*page);
                step.change(*alone);
            });
        const ClsSurface expected = drawnAlone();
        ASSERT_NE(expected.pixels, nullptr);
        EXPECT_TRUE(WaitUntil([&] { return shows(expected); }));
    }
    // Another key asked for the pages again, with the chords it names.
    EXPECT_GT(display.PreparedTextCount(), prepared);

    onApp(
        [&]
        {
            root->RemoveSubview(ClsPointer<ClsView>(page));
            page = ClsPointer<ClsLyricsView>();
            alone = ClsPointer<ClsLyricsView>();
            ClsArrangementPlayer::FreeInstance();
        });
    display.CloseDisplay();
    onApp([&] { root = ClsPointer<ClsDisplayView>(); });
    application.GetLoop().Stop();
}
