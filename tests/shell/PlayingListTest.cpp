// The line-up list against a client.db holding generated songs, with the real arrangement
// player on SDL's disk driver: its rows and section headers, the items a playlist gives, the
// positions through rebuilds, and every row's status in each of the player's states. The
// positions are set directly, as the line-up's moves would set them.
#include "core/Application.h"
#include "core/Globals.h"
#include "data/Settings.h"
#include "model/Arrangement.h"
#include "player/ArrangementPlayer.h"
#include "player/MultiPlayer.h"
#include "shell/PlayingListView.h"
#include "shell/PlayingView.h"
#include "support/AudioCapture.h"
#include "support/LineUpFixtures.h"
#include "support/LineUpListTest.h"
#include "support/ModelFixtures.h"
#include "support/OnLoop.h"
#include "support/PlayerFixtures.h"
#include "support/Wait.h"
#include "ui/controls/IconView.h"
#include "ui/draw/Surface.h"
#include "ui/draw/ViewDraw.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using namespace EveningSong;

namespace
{
// Stands in for a lyric view: the lyrics the player sends.
class LyricRecorder : public ClsArrangementPlayerDisplayTarget
{
public:
    void OnLyric(const ClsString& lyric) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        lyrics.push_back(lyric.CStr());
    }
    std::vector<std::string> Lyrics()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return lyrics;
    }
    std::mutex mutex;
    std::vector<std::string> lyrics;
};

// The names of the status colours, from a row's background (its HSV target).
std::string ColourName(const ClsAnimatedColour& colour)
{
    auto near = [&](float s, float v)
    { return std::fabs(colour.saturation - s) < 0.01f && std::fabs(colour.brightness - v) < 0.01f; };
    if (near(0.7f, 0.8f))
        return "playing";
    if (near(0.1f, 0.4f))
        return "next";
    if (near(0.1f, 0.3f))
        return "preview";
    if (near(0.1f, 0.15f))
        return "row";
    return "other";
}

// Light grey (192) or dark grey (96), from a text colour.
std::string GreyName(const ClsAnimatedColour& colour)
{
    uint8_t rgb[3];
    ClsAnimatedColour copy = colour;
    copy.GetBytes(rgb);
    if (rgb[0] == 192 && rgb[1] == 192 && rgb[2] == 192)
        return "light";
    if (rgb[0] == 96 && rgb[1] == 96 && rgb[2] == 96)
        return "dark";
    return "other";
}

class PlayingListTest : public LineUpListTest
{
protected:
    void Attach() override { player->AddDisplayTarget(&recorder); }
    void Detach() override
    {
        player->RemoveDisplayTarget(&recorder);
        none_ = ClsPointer<ClsPlayingListRowView>();
    }

    // Plays the items into the line-up as the playlist editor does: the playing screen's copy,
    // the line-up emptied while the player does not play, then the copy appended.
    void PlayPlaylist(const std::vector<ClsPointer<ClsPlaylistItem>>& playlist)
    {
        ClsList<ClsPointer<ClsPlaylistItem>> items;
        for (const ClsPointer<ClsPlaylistItem>& item : playlist)
            items.Append(item);
        ClsPlayingView screen;
        ClsList<ClsPointer<ClsPlaylistItem>> copy = screen.LoadPlaylistItems(items);
        if (!player->IsPlaying())
            list->Clear();
        list->AddPlaylistItems(copy);
    }
    ClsPlayingListRowView& Row(int32_t s, int32_t r)
    {
        ClsPlayingListRowView* row = list->RowAt(s, r);
        EXPECT_NE(row, nullptr) << s << "," << r;
        if (row != nullptr)
            return *row;
        if (none_.IsEmpty())
            none_ = ClsPointer<ClsPlayingListRowView>(new ClsPlayingListRowView);
        return *none_;
    }
    ClsPlayingListHeaderView* Header(int32_t s)
    {
        return dynamic_cast<ClsPlayingListHeaderView*>(list->sections[static_cast<size_t>(s)].header.Raw());
    }
    std::vector<std::string> Titles()
    {
        std::vector<std::string> titles;
        for (size_t s = 0; s < list->sections.size(); ++s)
            for (size_t r = 0; r < list->sections[s].rows.size(); ++r)
                titles.push_back(std::to_string(s) + ":" + Row(int32_t(s), int32_t(r)).textLabel.text.CStr());
        return titles;
    }
    // Plays the line-up and waits until the player has entered the Intro's state.
    void PlayIntro()
    {
        OnLoop([&] { ASSERT_TRUE(player->Play()); });
        ASSERT_TRUE(WaitUntil(
            [&]
            {
                bool in = false;
                OnLoop([&] { in = !player->GetCurrentState().IsEmpty() &&
                                  player->GetCurrentState()->id == kIntroState; });
                return in;
            },
            20000));
    }

    LyricRecorder recorder;
    ClsPointer<ClsPlayingListRowView> none_;
};

// The arrangement's entry at an index.
ClsPointer<ClsArrangementSection> EntryAt(const ClsPointer<ClsArrangement>& arrangement, int32_t index)
{
    auto* node = arrangement->sections.Head();
    for (int32_t i = 0; i < index && node != nullptr; ++i)
        node = node->next;
    return node != nullptr ? node->value : ClsPointer<ClsArrangementSection>();
}

ClsPointer<ClsSection> SectionNamed(const ClsPointer<ClsArrangement>& arrangement, const char* name)
{
    for (const ClsPointer<ClsSection>& section : arrangement->song->sections)
        if (section->name == name)
            return section;
    return ClsPointer<ClsSection>();
}

// The row drawn alone into a surface over a ground of (9, 99, 199).
void Render(ClsView& view, ClsSurface& surface)
{
    ASSERT_TRUE(surface.Create(view.GetWidth(), view.GetHeight(), 1));
    for (int32_t i = 0; i < view.GetWidth() * view.GetHeight(); ++i)
    {
        uint8_t* p = surface.pixels + i * 4;
        p[0] = 9, p[1] = 99, p[2] = 199, p[3] = 255;
    }
    ClsViewDraw node(view.opacity, ClsAnimatedValue(0), ClsAnimatedValue(0), view.width, view.height);
    view.BuildDraw(node);
    ClsRect changed;
    int32_t delay = 0;
    node.Draw(surface, 255, ClsRect(0, 0, view.GetWidth(), view.GetHeight()), changed, &delay);
}

std::vector<int32_t> Pixel(const ClsSurface& surface, int32_t x, int32_t y)
{
    const uint8_t* p = surface.pixels + y * surface.stride + x * 4;
    return {p[0], p[1], p[2]};
}

// The rightmost column in the row's band [top, bottom) holding a pixel far brighter than the
// row's own dark background (text); -1 when none.
int32_t RightmostLight(const ClsSurface& surface, int32_t top, int32_t bottom)
{
    for (int32_t x = surface.right - 1; x >= 0; --x)
        for (int32_t y = top; y < bottom; ++y)
        {
            const std::vector<int32_t> rgb = Pixel(surface, x, y);
            if (std::max({rgb[0], rgb[1], rgb[2]}) > 120)
                return x;
        }
    return -1;
}
} // namespace

TEST_F(PlayingListTest, APlaylistOfASongAPauseAndAPictureGivesThreeSections)
{
    OnLoop(
        [&]
        {
            PlayPlaylist({LineUpSong::SongItem(kPlain, 0), LineUpSong::PauseItem(1),
                          LineUpSong::PictureItem(LineUpSong::kPicture, 0, 0, 2),
                          LineUpSong::PictureItem("", 0, 0x00000100, 3)});
            ASSERT_EQ(list->sections.size(), 4u);
            EXPECT_EQ(Titles(), (std::vector<std::string>{"0:Intro", "0:Verse", "0:Chorus", "0:End", "1:(Pause)",
                                                          "2: ", "3: "}));
            // Headers for all, with texts and the edit button only for the song.
            ClsPlayingListHeaderView* song = Header(0);
            ASSERT_NE(song, nullptr);
            EXPECT_STREQ(song->title.CStr(), "EVENING SONG");
            EXPECT_STREQ(song->subtitle.CStr(), "PLAIN");
            EXPECT_EQ(song->arrangement->id, kPlain);
            EXPECT_EQ(song->iconButton.GetParent().Raw(), song);
            for (int32_t s : {1, 2, 3})
            {
                ClsPlayingListHeaderView* empty = Header(s);
                ASSERT_NE(empty, nullptr);
                EXPECT_TRUE(empty->title.IsEmpty() && empty->subtitle.IsEmpty() && empty->arrangement.IsEmpty());
                EXPECT_TRUE(empty->iconButton.GetParent().IsEmpty());
            }
            // The pause, the picture's thumbnail and, for colourTo blue 1 alone, a gradient.
            EXPECT_TRUE(Row(1, 0).IsPauseRow());
            ClsString name;
            uint8_t from[3];
            uint8_t to[3];
            ASSERT_TRUE(Row(2, 0).GetBackground(name, from, to));
            EXPECT_STREQ(name.CStr(), LineUpSong::kPicture);
            EXPECT_EQ(Row(2, 0).thumbnail->GetMode(), ClsBackgroundView::kPicture);
            ASSERT_TRUE(Row(3, 0).GetBackground(name, from, to));
            EXPECT_TRUE(name.IsEmpty());
            EXPECT_EQ(to[2], 1);
            EXPECT_EQ(Row(3, 0).thumbnail->GetMode(), ClsBackgroundView::kGradient);
            EXPECT_FALSE(Row(0, 0).GetBackground(name, from, to));

            // Idle: the first row is lined up with the player.
            EXPECT_EQ(list->linedUp, ClsLineUpPosition(0, 0, 0));
            EXPECT_STREQ(Row(0, 0).GetStatus().CStr(), "Next");
            EXPECT_EQ(player->GetLinedUpRequest().arrangementSection->id, kPlainFirstEntry);

            // The icon button of the song's header reaches the list with its arrangement.
            EXPECT_TRUE(song->iconButton.OnClick(5, 5));
            ASSERT_FALSE(list->GetEditedArrangement().IsEmpty());
            EXPECT_EQ(list->GetEditedArrangement()->id, kPlain);
        });
}

TEST_F(PlayingListTest, AnArrangementThatIsGoneOrHasNoEntriesAndAnEmptyListSetNothingAmiss)
{
    OnLoop(
        [&]
        {
            // Nothing to update on an empty line-up, and Clear changes nothing there.
            list->UpdateStatuses();
            EXPECT_TRUE(list->Clear());
            EXPECT_TRUE(list->sections.empty());
            PlayPlaylist({LineUpSong::SongItem(424242, 0), LineUpSong::SongItem(kRaised, 1)});
            EXPECT_EQ(Titles(), (std::vector<std::string>{"0:(Pause)", "1:Intro", "1:Verse", "1:Chorus", "1:End"}));
            EXPECT_STREQ(Header(1)->subtitle.CStr(), "RAISED");

            // An arrangement without entries: a header and no rows; the first row it would line
            // up does not exist, and positions there name nothing.
            PlayPlaylist({LineUpSong::SongItem(LineUpSong::kBare, 0), LineUpSong::PauseItem(1)});
            EXPECT_EQ(Titles(), (std::vector<std::string>{"1:(Pause)"}));
            ASSERT_EQ(list->sections.size(), 2u);
            EXPECT_STREQ(Header(0)->subtitle.CStr(), "BARE");
            EXPECT_EQ(list->linedUp, ClsLineUpPosition(0, 0, 0));
            EXPECT_EQ(list->RowAt(list->linedUp), nullptr);
            EXPECT_TRUE(player->GetLinedUpRequest().arrangement.IsEmpty());
            list->playing = ClsLineUpPosition(0, 0, 0);
            list->deferred = ClsLineUpPosition(-1, -1, 0);
            list->UpdateStatuses();
            EXPECT_STREQ(Row(1, 0).GetStatus().CStr(), "");
        });
}

TEST_F(PlayingListTest, ExtraSectionsShowOnlyWhileTheSettingIsOnAndPositionsNeverLandOnAnotherRow)
{
    OnLoop(
        [&]
        {
            PlayPlaylist({LineUpSong::SongItem(LineUpSong::kShort, 0)});
            EXPECT_EQ(Titles(), (std::vector<std::string>{"0:Intro", "0:Chorus"}));
            ClsSettings::Instance()->SetInt("alwaysShowExtraSections", 0);
            list->Rebuild();
            EXPECT_EQ(Titles(), (std::vector<std::string>{"0:Intro", "0:Chorus"}));
            ClsSettings::Instance()->SetInt("alwaysShowExtraSections", 1);
            list->Rebuild();
            ASSERT_EQ(Titles(), (std::vector<std::string>{"0:Intro", "0:Chorus", "0:Verse", "0:End"}));
            for (int32_t r : {2, 3})
            {
                auto* icon = dynamic_cast<ClsIconView*>(Row(0, r).leftView.Raw());
                ASSERT_NE(icon, nullptr);
                EXPECT_STREQ(icon->iconLabel.text.CStr(), GlyphText(0xE147).CStr());
                EXPECT_EQ(icon->GetWidth(), 25);
                EXPECT_FALSE(icon->showBacking);
                EXPECT_TRUE(Row(0, r).arrangementSection.IsEmpty());
            }
            EXPECT_TRUE(Row(0, 0).leftView.IsEmpty());

            // Positions on the End extra row and on the Chorus; extras off, an item appended:
            // the Chorus keeps its row, the End's row is gone and its position names none.
            list->linedUp = ClsLineUpPosition(0, 3, 0);
            list->deferred = ClsLineUpPosition(0, 1, 0);
            list->preview = ClsLineUpPosition(0, 2, 0);
            ClsSettings::Instance()->SetInt("alwaysShowExtraSections", 0);
            ClsLineUpItem pause;
            list->AppendItem(list->items.Tail(), pause);
            list->Rebuild();
            EXPECT_EQ(Titles(), (std::vector<std::string>{"0:Intro", "0:Chorus", "1:(Pause)"}));
            EXPECT_FALSE(list->linedUp.IsSet());
            EXPECT_FALSE(list->preview.IsSet());
            EXPECT_EQ(list->deferred, ClsLineUpPosition(0, 1, 0));
            for (int32_t r : {0, 1})
                EXPECT_STREQ(Row(0, r).GetStatus().CStr(), r == 1 ? "Lined Up" : "");
            EXPECT_STREQ(Row(1, 0).GetStatus().CStr(), "");
            // Unset and out-of-range positions name no row.
            EXPECT_EQ(list->RowAt(ClsLineUpPosition()), nullptr);
            EXPECT_EQ(list->RowAt(0, 2), nullptr);
            EXPECT_EQ(list->RowAt(5, 0), nullptr);
        });
}

TEST_F(PlayingListTest, AppendingWhilePlayingKeepsThePositionsAndThePlayer)
{
    OnLoop([&] { PlayPlaylist({LineUpSong::SongItem(kPlain, 0)}); });
    PlayIntro();
    OnLoop(
        [&]
        {
            list->playing = ClsLineUpPosition(0, 0, 0);
            list->linedUp = ClsLineUpPosition(0, 1, 0);
            ASSERT_TRUE(player->LineUp(Row(0, 1).arrangement, Row(0, 1).arrangementSection, Row(0, 1).section));
            list->UpdateStatuses();
            PlayPlaylist({LineUpSong::PauseItem(0), LineUpSong::SongItem(kRaised, 1)});
            EXPECT_TRUE(player->IsPlaying());
            EXPECT_EQ(Titles().size(), 4u + 1u + 4u);
            EXPECT_EQ(list->playing, ClsLineUpPosition(0, 0, 0));
            EXPECT_EQ(list->linedUp, ClsLineUpPosition(0, 1, 0));
            EXPECT_EQ(player->GetLinedUpRequest().arrangementSection.Raw(), Row(0, 1).arrangementSection.Raw());
            EXPECT_STREQ(Row(0, 0).GetStatus().CStr(), "Playing");
            EXPECT_STREQ(Row(0, 1).GetStatus().CStr(), "Next");
        });
}

// What a row shows and how it stands: texts, status, colours, separator, place, veil and bar.
std::string Describe(const ClsPlayingListRowView& row)
{
    auto bytes = [](const ClsAnimatedColour& colour)
    {
        uint8_t rgb[3];
        colour.GetBytes(rgb);
        return std::to_string(rgb[0]) + "," + std::to_string(rgb[1]) + "," + std::to_string(rgb[2]) +
               (colour.red.IsRunning() || colour.green.IsRunning() || colour.blue.IsRunning() ? " fading"
                                                                                              : "");
    };
    auto value = [](const ClsAnimatedValue& v) {
        return std::to_string(v.value) + "->" + std::to_string(v.GetFinal()) +
               (v.IsRunning() ? " running" : "");
    };
    return std::string(row.textLabel.text.CStr()) + " | " + row.detailLabel.text.CStr() + " | " +
           row.GetStatus().CStr() + " | selectable " + std::to_string(row.selectable) + " separator " +
           std::to_string(row.separator) + " | " + std::to_string(row.textFont.GetPixelSize()) + " px | at " +
           value(row.y) + " size " + value(row.width) + " x " + value(row.height) + " | background " +
           bytes(row.backgroundColour) + " text " + bytes(row.textColour) + " detail " +
           bytes(row.detailColour) + " | veil " + value(row.highlight) + " hovered " +
           std::to_string(row.hovered) + " | bar " + value(row.progress) + " of " + std::to_string(row.scale);
}

std::vector<std::string> DescribeRows(const ClsPlayingListView& list)
{
    std::vector<std::string> rows;
    for (size_t s = 0; s < list.sections.size(); ++s)
        for (size_t r = 0; r < list.sections[s].rows.size(); ++r)
            rows.push_back(std::to_string(s) + ":" + std::to_string(r) + " " +
                           Describe(*list.RowAt(static_cast<int32_t>(s), static_cast<int32_t>(r))));
    return rows;
}

// A rebuild takes rows of the build before again where it can: what it shows must be what a
// line-up built afresh from the same items shows, whatever the rows went through (a veil under
// the pointer, a bar that ran, a status) and whatever changed in the arrangement meanwhile (an
// entry renamed and new lyrics, as the temporary editor does to the line-up's own arrangement).
TEST_F(PlayingListTest, ARebuiltLineUpShowsWhatALineUpBuiltAfreshShows)
{
    OnLoop(
        [&]
        {
            // The short song's extra sections go with the setting: its Chorus row becomes its last.
            ClsSettings::Instance()->SetInt("alwaysShowExtraSections", 1);
            PlayPlaylist({LineUpSong::SongItem(kPlain, 0), LineUpSong::PauseItem(1),
                          LineUpSong::SongItem(kPlain, 2), LineUpSong::SongItem(kRaised, 3),
                          LineUpSong::SongItem(LineUpSong::kShort, 4)});
            ASSERT_EQ(list->GetRowCount(4), 4);
            list->linedUp = ClsLineUpPosition(0, 1, 0);
            list->deferred = ClsLineUpPosition(2, 2, 0);
            list->preview = ClsLineUpPosition(3, 0, 0);
            list->UpdateStatuses();
            // The row under the pointer, a bar left running, another status.
            ClsPlayingListRowView& hovered = Row(0, 2);
            hovered.hovered = 1;
            hovered.OnHoverEnter();
            ASSERT_GT(hovered.highlight.GetFinal(), 0);
            Row(2, 0).SetProgress(0.5, 1.0, 3000);
            list->preview = ClsLineUpPosition(3, 1, 0);
            list->UpdateStatuses();
            const ClsPlayingListRowView* untouched = list->RowAt(3, 3);

            ClsPointer<ClsArrangement> plain = list->items.Head()->value.arrangement;
            ClsPointer<ClsArrangementSection> verseEntry = EntryAt(plain, 1);
            ASSERT_FALSE(verseEntry.IsEmpty());
            verseEntry->name = "Second Verse";
            ClsPointer<ClsState>* verseState = plain->song->states.Lookup(kVerseState);
            ASSERT_NE(verseState, nullptr);
            (*verseState)->pages.Head()->value->lyrics = "[%B]New first line\nsecond";
            ClsSettings::Instance()->SetInt("alwaysShowExtraSections", 0);
            list->Rebuild();
            ASSERT_EQ(list->GetRowCount(4), 2);

            ClsPointer<ClsPlayingListView> fresh(new ClsPlayingListView);
            fresh->SetSelf(ClsPointer<ClsView>(fresh));
            fresh->Init();
            fresh->SetSize(list->GetWidth(), list->GetHeight(), 0, 1.2);
            for (const ClsLineUpItem& item : list->items)
                fresh->AppendItem(fresh->items.Tail(), item);
            fresh->linedUp = list->linedUp;
            fresh->deferred = list->deferred;
            fresh->preview = list->preview;
            fresh->Rebuild();

            const std::vector<std::string> rebuilt = DescribeRows(*list);
            EXPECT_EQ(rebuilt, DescribeRows(*fresh));
            ASSERT_GE(rebuilt.size(), 10u);
            EXPECT_NE(rebuilt[1].find("Second Verse | New first line"), std::string::npos) << rebuilt[1];
            EXPECT_EQ(Row(0, 2).highlight.GetFinal(), 0);
            EXPECT_EQ(Row(0, 2).hovered, 0);
            EXPECT_STREQ(Row(3, 1).GetStatus().CStr(), "Preview");
            // The row nothing happened to is the one taken again.
            EXPECT_EQ(list->RowAt(3, 3), untouched);
        });
}

TEST_F(PlayingListTest, ClearDuringAPreviewBlanksTheDisplays)
{
    OnLoop(
        [&]
        {
            PlayPlaylist({LineUpSong::SongItem(kPlain, 0)});
            list->preview = ClsLineUpPosition(0, 1, 0);
            ASSERT_TRUE(player->ShowPreview(Row(0, 1).arrangement, Row(0, 1).arrangementSection, Row(0, 1).section));
        });
    ASSERT_FALSE(recorder.Lyrics().empty());
    EXPECT_EQ(recorder.Lyrics().back(), "Verse line one");
    OnLoop(
        [&]
        {
            EXPECT_TRUE(list->Clear());
            EXPECT_TRUE(list->sections.empty());
            EXPECT_FALSE(list->preview.IsSet());
            EXPECT_FALSE(list->linedUp.IsSet());
            EXPECT_TRUE(player->GetArrangement().IsEmpty());
        });
    EXPECT_EQ(recorder.Lyrics().back(), "");
}

TEST_F(PlayingListTest, RowsShowTheirTitlesFirstLinesThumbnailsAndStatuses)
{
    OnLoop(
        [&]
        {
            ClsArrangementSet set;
            set.selectDefault = true;
            ASSERT_TRUE(set.Select(ClsString()));
            ClsPointer<ClsArrangement> plain = *set.Lookup(kPlain);
            ClsPointer<ClsPage> verse = (*plain->song->states.Lookup(kVerseState))->pages.Head()->value;
            ClsPointer<ClsArrangementSection> verseEntry = EntryAt(plain, 1);
            ClsPointer<ClsSection> verseSection = SectionNamed(plain, "Verse");

            // (entry name, Verse lyrics) -> title, section row's detail, extra row's detail.
            struct Case
            {
                const char* entryName;
                const char* lyrics;
                const char* title;
                const char* detail;
                const char* extraDetail;
            };
            const Case cases[] = {
                {"", "Verse line one", "Verse", "Verse line one", "Verse line one"},
                {"Second Verse", "  Verse line one\t", "Second Verse", "Verse line one", "Verse line one"},
                {"", "[%B]Leading [%4]chord\nnext line", "Verse", "Leading chord", "Leading chord"},
                {"", "\nSecond line", "Verse", "", ""},
                {"", "Line one\r\nLine two", "Verse", "Line one", "Line one\r"},
            };
            for (const Case& c : cases)
            {
                SCOPED_TRACE(c.lyrics);
                verseEntry->name = c.entryName;
                verse->lyrics = c.lyrics;
                ClsPointer<ClsPlayingListRowView> row(new ClsPlayingListRowView(plain, verseEntry));
                ClsPointer<ClsPlayingListRowView> extra(new ClsPlayingListRowView(plain, verseSection));
                row->SetWidth(400);
                extra->SetWidth(400);
                EXPECT_STREQ(row->textLabel.text.CStr(), c.title);
                EXPECT_STREQ(row->detailLabel.text.CStr(), c.detail);
                EXPECT_STREQ(extra->textLabel.text.CStr(), "Verse");
                EXPECT_STREQ(extra->detailLabel.text.CStr(), c.extraDetail);
                // An empty first line leaves the title at 18 px; a detail line makes it 17.
                EXPECT_EQ(row->textFont.GetPixelSize(), c.detail[0] == 0 ? 18 : 17);
                EXPECT_EQ(row->section.Raw(), verseSection.Raw());
                EXPECT_TRUE(extra->arrangementSection.IsEmpty());
                // The detail line is drawn under the title, in the row's left half.
                ClsSurface drawn;
                Render(*row, drawn);
                const int32_t lit = RightmostLight(drawn, 36, 48);
                EXPECT_EQ(lit >= 14, c.detail[0] != 0) << lit;
            }

            // Background rows: a video by its name, a red-to-blue gradient without one.
            const uint8_t none[3] = {0, 0, 0};
            ClsPointer<ClsPlayingListRowView> video(new ClsPlayingListRowView("clips/waves.webm", none, none));
            EXPECT_EQ(video->thumbnail->GetMode(), ClsBackgroundView::kVideo);
            EXPECT_TRUE(video->IsBackgroundRow());
            const uint8_t red[3] = {255, 0, 0};
            const uint8_t blue[3] = {0, 0, 255};
            ClsPointer<ClsPlayingListRowView> gradient(new ClsPlayingListRowView("", red, blue));
            gradient->SetWidth(400);
            EXPECT_EQ(gradient->GetHeight(), ClsPlayingListRowView::kThumbnailHeight);
            EXPECT_EQ(static_cast<int32_t>(gradient->thumbnail->x.GetFinal()), 20);
            EXPECT_EQ(gradient->thumbnail->GetWidth(), 100);
            EXPECT_STREQ(gradient->textLabel.text.CStr(), " ");
            ClsSurface drawn;
            Render(*gradient, drawn);
            const std::vector<int32_t> top = Pixel(drawn, 70, 1);
            const std::vector<int32_t> bottom = Pixel(drawn, 70, 62);
            EXPECT_GT(top[0], 220);
            EXPECT_LT(top[2], 35);
            EXPECT_LT(bottom[0], 35);
            EXPECT_GT(bottom[2], 220);
            // Left of the thumbnail the row's own background shows.
            EXPECT_LT(Pixel(drawn, 10, 30)[0], 60);

            // A status ends 30 px before the right edge, however long it is.
            for (const char* status : {"Next", "Keep Repeating"})
            {
                ClsPointer<ClsPlayingListRowView> pause(new ClsPlayingListRowView());
                pause->SetWidth(400);
                pause->SetStatus(status);
                ClsSurface statusDrawn;
                Render(*pause, statusDrawn);
                const int32_t right = RightmostLight(statusDrawn, 15, 40);
                EXPECT_LE(right, 400 - 30) << status;
                EXPECT_GE(right, 400 - 30 - 4) << status;
                EXPECT_LE(pause->statusText.width, 400 - 30 - 100);
            }
        });
}

TEST_F(PlayingListTest, EveryRowsStatusInEachOfThePlayersStates)
{
    OnLoop(
        [&]
        {
            PlayPlaylist({LineUpSong::SongItem(kPlain, 0), LineUpSong::PauseItem(1),
                          LineUpSong::PictureItem(LineUpSong::kPicture, 0, 0, 2), LineUpSong::SongItem(kRaised, 3)});
        });
    // (row) -> status, background colour, selectable, title grey, detail grey.
    struct Expect
    {
        int32_t s;
        int32_t r;
        const char* status;
        const char* colour;
        bool selectable;
        const char* title;
    };
    auto check = [&](const char* what, const std::function<void()>& set, const std::vector<Expect>& expected)
    {
        SCOPED_TRACE(what);
        OnLoop(
            [&]
            {
                set();
                list->UpdateStatuses();
                for (const Expect& e : expected)
                {
                    SCOPED_TRACE(std::to_string(e.s) + "," + std::to_string(e.r));
                    ClsPlayingListRowView& row = Row(e.s, e.r);
                    EXPECT_STREQ(row.GetStatus().CStr(), e.status);
                    EXPECT_EQ(ColourName(row.backgroundColour), e.colour);
                    EXPECT_EQ(row.selectable, e.selectable);
                    EXPECT_EQ(GreyName(row.textColour), e.title);
                    // The playing row's first line is light grey; a row that can be lined up
                    // shows it in the playing colour, one that cannot in dark grey.
                    const std::string status = e.status;
                    const bool playingRow = status == "Playing" || status == "Play & Repeat" ||
                                            status == "Keep Repeating" || status == "Pausing" ||
                                            status == "Showing";
                    const std::string detail = ColourName(row.detailColour) == "playing"
                                                   ? std::string("playing")
                                                   : GreyName(row.detailColour);
                    EXPECT_EQ(detail, playingRow ? "light" : (e.selectable ? "playing" : "dark"));
                    if (!playingRow)
                    {
                        EXPECT_EQ(row.progress.value, 0);
                        EXPECT_FALSE(row.progress.IsRunning());
                    }
                    else
                    {
                        EXPECT_GE(row.progress.value, 0);
                        EXPECT_LE(row.progress.GetFinal(), row.scale);
                    }
                }
            });
    };
    auto positions = [&](ClsLineUpPosition playing, ClsLineUpPosition linedUp, ClsLineUpPosition deferred,
                         ClsLineUpPosition preview, bool repeat)
    {
        return [=, this]
        {
            list->playing = playing;
            list->linedUp = linedUp;
            list->deferred = deferred;
            list->preview = preview;
            list->repeat = repeat;
        };
    };
    const ClsLineUpPosition none;

    // Idle: everything can be lined up; the first row is next.
    check("idle", positions(none, {0, 0, 0}, none, none, false),
          {{0, 0, "Next", "next", true, "light"},
           {0, 1, "", "row", true, "light"},
           {1, 0, "", "row", true, "light"},
           {2, 0, "", "row", true, "light"},
           {3, 0, "", "row", true, "light"}});
    check("preview and lined up", positions(none, {0, 0, 0}, {0, 3, 0}, {0, 2, 0}, false),
          {{0, 2, "Preview", "preview", true, "light"}, {0, 3, "Lined Up", "next", true, "light"}});
    check("a deferred row at another level", positions(none, {0, 0, 0}, {0, 3, 2}, none, false),
          {{0, 3, "", "row", true, "light"}});

    PlayIntro();
    // Playing the Intro: the Intro cannot follow itself, other items wait for the "End".
    check("playing", positions({0, 0, 0}, {0, 1, 0}, none, none, false),
          {{0, 0, "Playing", "playing", false, "dark"},
           {0, 1, "Next", "next", true, "light"},
           {0, 3, "", "row", true, "light"},
           {1, 0, "", "row", false, "dark"},
           {2, 0, "", "row", false, "dark"},
           {3, 0, "", "row", false, "dark"}});
    OnLoop(
        [&]
        {
            // The bar starts where the state stands and runs to full at the change-over: between
            // what the song's position gives just before and just after the statuses are set.
            ClsPlayingListRowView& row = Row(0, 0);
            const double before = static_cast<double>(player->GetPosition());
            list->UpdateStatuses();
            const double after = static_cast<double>(player->GetPosition());
            const double t0 = static_cast<double>(player->GetStateStartTime());
            const double t1 = static_cast<double>(player->GetChangeOverTime());
            ASSERT_GT(t1, t0);
            const double shown = row.progress.value / row.scale;
            EXPECT_GE(shown, std::clamp((before - t0) / (t1 - t0), 0.0, 1.0) - 0.01);
            EXPECT_LE(shown, std::clamp((after - t0) / (t1 - t0), 0.0, 1.0) + 0.01);
            ASSERT_TRUE(row.progress.IsRunning());
            EXPECT_DOUBLE_EQ(row.progress.GetFinal(), row.scale);
            const ClsValueTransition& run = row.progress.transitions.Head()->value;
            const double runs = static_cast<double>(run.end - run.start);
            EXPECT_GE(runs, t1 - after - 5);
            EXPECT_LE(runs, t1 - before + 5);
        });
    check("play and repeat", positions({0, 0, 0}, {0, 0, 0}, none, none, false),
          {{0, 0, "Play & Repeat", "playing", false, "dark"}, {0, 1, "", "row", true, "light"}});
    check("keep repeating", positions({0, 0, 0}, {0, 0, 0}, none, none, true),
          {{0, 0, "Keep Repeating", "playing", false, "dark"}});
    // Talk plays: no row plays, the row it returns to is next.
    check("talk playing", positions({0, 1, 1}, {0, 1, 1}, none, none, false),
          {{0, 0, "", "row", false, "dark"}, {0, 1, "Next", "next", true, "light"}});
    // Talk asked for, not playing yet: the lined-up row shows no "Next".
    check("talk asked for", positions({0, 0, 0}, {0, 1, 1}, none, none, false),
          {{0, 0, "Playing", "playing", false, "dark"}, {0, 1, "", "row", true, "light"}});

    // Once the song plays its "End", the other items can be lined up.
    OnLoop([&] { ASSERT_TRUE(player->LineUp(Row(0, 3).arrangement, Row(0, 3).arrangementSection, Row(0, 3).section)); });
    ASSERT_TRUE(WaitUntil(
        [&]
        {
            bool atEnd = false;
            OnLoop([&] { atEnd = !player->GetCurrentState().IsEmpty() && player->GetCurrentState()->id == kEndState; });
            return atEnd;
        },
        20000));
    check("end", positions({0, 3, 0}, {1, 0, 0}, none, none, false),
          {{0, 3, "Playing", "playing", true, "light"},
           {1, 0, "Next", "next", true, "light"},
           {2, 0, "", "row", true, "light"},
           {3, 0, "", "row", true, "light"}});

    // Paused at a pause or a picture.
    OnLoop([&] { ASSERT_TRUE(player->EnterPause()); });
    check("pausing", positions({1, 0, 0}, {2, 0, 0}, none, none, false),
          {{1, 0, "Pausing", "playing", true, "light"}, {2, 0, "Next", "next", true, "light"}});
    check("showing", positions({2, 0, 0}, {3, 0, 0}, none, none, false),
          {{2, 0, "Showing", "playing", true, "light"}, {3, 0, "Next", "next", true, "light"}});
}
