#include "core/DeploymentSettings.h"
#include "core/Globals.h"
#include "core/Log.h"
#include "data/Database.h"
#include "data/Settings.h"
#include "model/schema/UpgradeDatabase.h"
#include "online/DataManager.h"
#include "model/Arrangement.h"
#include "model/Song.h"
#include "player/ArrangementPlayer.h"
#include "player/MultiPlayer.h"
#include "player/PreviewPlayer.h"
#include "shell/CoreControl.h"
#include "shell/PlayingView.h"
#include "support/OnlineFixtures.h"
#include "support/PlayerFixtures.h"
#include "support/SqliteShell.h"
#include "support/TempFolder.h"
#include "support/TestServers.h"
#include "support/WebServiceStandIn.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

// The program's application object in this process: start-up on prepared databases, the
// start-up error, the order of the shut-down.

namespace
{
bool NoKeysHeld()
{
    return false;
}
bool ResetKeysHeld()
{
    return true;
}

// What start-up left behind, read on the application thread.
struct Applied
{
    bool player = false;
    float mainGain = -1, acousticGain = -1, vocalsGain = -1, volume = -1, fadeTime = -1;
    bool shown = false, fullScreen = false;
    int32_t monitor = -1;
    double zoom = -1;
    bool built = false;
    // The projection page and the operator's preview.
    bool lyrics = false, chordsExternal = true, chordsInternal = true;
    double brightnessExternal = -1, brightnessInternal = -1;
    // The page and the logo are the projection's children, the logo on top and bare.
    bool pageAndLogo = false;
    bool registered = false;
};

class CoreControlTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(folder / "data");
        std::filesystem::create_directories(folder / "content");
        ApplicationName = "Cantilune";
        DataFolder = ClsString((folder / "data/").c_str());
        ContentFolder = ClsString((folder / "content/").c_str());
        OpenLogFile(ClsString((folder / "content/Cantilune.log").c_str()), false);
        ClsDeploymentSettings::Get().Set("SupportAddress", "help@example.org");
        ASSERT_TRUE(service.Start(StandInAccountData()));
        ClsDeploymentSettings::Get().Set("WebHost", service.Host().c_str());
        ClsCoreControl::SetResetKeysCheck(&NoKeysHeld);
    }

    void TearDown() override
    {
        ClsCoreControl::SetResetKeysCheck(nullptr);
        ClsDeploymentSettings::Get().Set("WebHost", "");
        service.Stop();
        CloseLogFile();
        DataFolder = ClsString();
        ContentFolder = ClsString();
    }

    std::string DbPath() const { return folder / "data/client.db"; }

    // A database at the current version with these settings rows ("key", "value").
    void MakeDatabase(const std::vector<std::pair<std::string, std::string>>& settings)
    {
        ASSERT_TRUE(ClsDatabase::Instance()->Open(ClsString(DbPath().c_str()), 30000));
        ClsString error;
        ASSERT_TRUE(UpgradeDatabase(error)) << error.CStr();
        ClsSettings::Free();
        ClsDatabase::Free();
        for (const auto& [key, value] : settings)
            SqliteShell(DbPath(), "INSERT OR REPLACE INTO Settings (key, value) VALUES ('" + key + "', '" + value + "');");
    }

    // Runs Init, reads what it applied, then Free.
    Applied Start(ClsCoreControl& control)
    {
        control.SetPrompts(&prompts);
        control.GetLoop().Start();
        EXPECT_TRUE(control.GetLoop().Send(&control, ClsApplication::MessageInit, 0));
        Applied applied;
        RunOnLoop(control.GetLoop(),
                  [&]
                  {
                      ClsMultiPlayer* player = ClsMultiPlayer::GetExisting();
                      applied.player = player != nullptr;
                      if (player != nullptr)
                      {
                          applied.mainGain = player->mainGain;
                          applied.acousticGain = player->acousticGain;
                          applied.vocalsGain = player->vocalsGain;
                          applied.volume = player->GetRequestedVolume();
                          applied.fadeTime = player->fadeTime;
                      }
                      ClsExternalView& external = control.GetExternalView();
                      applied.shown = external.shown != 0;
                      applied.fullScreen = external.fullScreen != 0;
                      applied.monitor = external.monitor;
                      applied.zoom = external.zoom;
                      applied.built = control.GetInternalView().IsBuilt();
                      applied.lyrics = external.page->showLyrics;
                      applied.chordsExternal = external.page->showChords;
                      applied.brightnessExternal = external.page->brightness;
                      applied.chordsInternal = control.GetInternalView().preview->showChords;
                      applied.brightnessInternal = control.GetInternalView().preview->brightness;
                      std::vector<ClsView*> children;
                      for (const ClsPointer<ClsView>& child : external.children)
                          if (!child.IsEmpty())
                              children.push_back(child.Raw());
                      applied.pageAndLogo = children.size() == 2 && children[0] == external.page.Raw() &&
                                            children[1] == external.logo.Raw() && !external.logo->background;
                      // Registered pages were sent the player's background at once.
                      applied.registered = external.page->backgrounds.Count() == 1 &&
                                           control.GetInternalView().preview->backgrounds.Count() == 1;
                  });
        return applied;
    }

    void Finish(ClsCoreControl& control)
    {
        control.GetLoop().Send(&control, ClsApplication::MessageFree, 0);
        control.GetLoop().Stop();
    }

    std::vector<std::string> SetAside() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder / "data"))
        {
            std::string name = entry.path().filename().string();
            if (name.rfind("client_", 0) == 0)
                names.push_back(name);
        }
        return names;
    }

    TempFolder folder;
    WebServiceStandIn service;
    RecordedPrompts prompts;
    ScopedEnvironment trust{"SSL_CERT_FILE", TestCertificates::Get().authority};
    ScopedEnvironment online{"CANTILUNE_INTERNET_CONNECTED", "1"};
    ScopedEnvironment audio{"SDL_AUDIODRIVER", "dummy"};
};
// Stores the fixture song with its arrangements, on the loop, and hands back its plain arrangement.
// The fixture's rows keep the web service's ids once the device has a client id: the registration
// may not have answered yet.
void StoreEveningSong(ClsPointer<ClsArrangement>& plain)
{
    if (ClsDatabase::Instance()->GetClientId() == 0)
        ClsDatabase::Instance()->SetClientId(11);
    ClsSong song;
    song.FromJson(EveningSong::Json());
    ASSERT_TRUE(song.Insert()) << song.error.CStr();
    const ClsJson arrangements = EveningSong::ArrangementsJson();
    for (uint32_t i = 0; i < arrangements.Size(); ++i)
    {
        ClsArrangement arrangement;
        arrangement.FromJson(arrangements.GetElement(i));
        ASSERT_TRUE(arrangement.Insert()) << arrangement.error.CStr();
    }
    ClsArrangementSet set;
    set.selectDefault = true;
    ASSERT_TRUE(set.Select(ClsString()));
    ASSERT_NE(set.Lookup(EveningSong::kPlain), nullptr);
    plain = *set.Lookup(EveningSong::kPlain);
}
} // namespace

// Each setting that start-up applies, stored as the program or the web service wrote it; values
// that cannot mean what the key says count as absent.
TEST_F(CoreControlTest, StartUpAppliesTheStoredSettingsOrTheirDefaults)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<std::string, std::string>> settings;
        Applied expected;
        bool warned;
    };
    Applied defaults;
    defaults.player = true;
    defaults.mainGain = defaults.acousticGain = defaults.vocalsGain = defaults.volume = 1.0f;
    defaults.fadeTime = 2.0f;
    defaults.shown = true;
    defaults.fullScreen = true;
    defaults.monitor = 1;
    defaults.zoom = 1.0;
    defaults.built = true;
    defaults.lyrics = true;
    defaults.chordsExternal = false;
    defaults.chordsInternal = false;
    defaults.brightnessExternal = 1.0;
    defaults.brightnessInternal = 1.0;
    defaults.pageAndLogo = true;
    defaults.registered = true;
    Applied changed = defaults;
    changed.mainGain = 0.0f;
    changed.acousticGain = 0.0f;
    changed.vocalsGain = 0.5f;
    changed.volume = 0.25f;
    changed.fadeTime = 4.5f;
    changed.shown = false;
    changed.fullScreen = false;
    changed.monitor = 2;
    changed.zoom = 0.9;
    changed.lyrics = false;
    changed.chordsExternal = true;
    changed.chordsInternal = true;
    changed.brightnessExternal = 0.5;
    changed.brightnessInternal = 0.25;
    const std::vector<Case> cases = {
        {"no settings", {}, defaults, false},
        {"each changed",
         {{"trackMain", "0"},
          {"trackAcoustic", "0"},
          {"trackVocals", "0.5"},
          {"mainVolume", "0.25"},
          {"fadeTime", "4.5"},
          {"showExternalAlways", "0"},
          {"monitorSelection", "2"},
          {"monitorFullScreen", "0"},
          {"zoom", "0.9"},
          {"showLyrics", "0"},
          {"showChordsExternal", "1"},
          {"showChordsInternal", "1"},
          {"brightnessExternal", "0.5"},
          {"brightnessInternal", "0.25"}},
         changed,
         false},
        {"a zoom below 0", {{"zoom", "-1"}}, defaults, true},
        {"a zoom above 1", {{"zoom", "1.5"}}, defaults, true},
        {"a brightness above 1", {{"brightnessExternal", "1.5"}, {"brightnessInternal", "-0.5"}}, defaults, true},
        {"out of range",
         {{"trackVocals", "1.5"},
          {"mainVolume", "-0.1"},
          {"fadeTime", "-1"},
          {"monitorSelection", "-3"},
          {"zoom", "0"}},
         defaults,
         true},
        {"not finite", {{"trackVocals", "nan"}, {"mainVolume", "inf"}, {"fadeTime", "1e999"}, {"zoom", "-inf"}}, defaults, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(DbPath());
        MakeDatabase(c.settings);
        service.ClearRequests();
        ClsCoreControl control;
        Applied applied = Start(control);
        EXPECT_EQ(applied.player, c.expected.player);
        EXPECT_FLOAT_EQ(applied.mainGain, c.expected.mainGain);
        EXPECT_FLOAT_EQ(applied.acousticGain, c.expected.acousticGain);
        EXPECT_FLOAT_EQ(applied.vocalsGain, c.expected.vocalsGain);
        EXPECT_FLOAT_EQ(applied.volume, c.expected.volume);
        EXPECT_FLOAT_EQ(applied.fadeTime, c.expected.fadeTime);
        EXPECT_EQ(applied.shown, c.expected.shown);
        EXPECT_EQ(applied.fullScreen, c.expected.fullScreen);
        EXPECT_EQ(applied.monitor, c.expected.monitor);
        EXPECT_DOUBLE_EQ(applied.zoom, c.expected.zoom);
        EXPECT_TRUE(applied.built);
        EXPECT_EQ(applied.lyrics, c.expected.lyrics);
        EXPECT_EQ(applied.chordsExternal, c.expected.chordsExternal);
        EXPECT_EQ(applied.chordsInternal, c.expected.chordsInternal);
        EXPECT_DOUBLE_EQ(applied.brightnessExternal, c.expected.brightnessExternal);
        EXPECT_DOUBLE_EQ(applied.brightnessInternal, c.expected.brightnessInternal);
        EXPECT_TRUE(applied.pageAndLogo);
        EXPECT_TRUE(applied.registered);
        EXPECT_TRUE(prompts.Questions().empty());
        // The device registers.
        EXPECT_TRUE(WaitUntil([&] { return !service.Lines().empty(); }, 20000));
        if (!service.Lines().empty())
        {
            EXPECT_EQ(service.Lines()[0], "POST /clients/");
        }
        Finish(control);
        std::string log = ReadWholeFile(folder / "content/Cantilune.log");
        EXPECT_EQ(log.find("Warning setting") != std::string::npos, c.warned) << log;
        OpenLogFile(ClsString((folder / "content/Cantilune.log").c_str()), false);
        prompts.Clear();
    }
}

// A database that cannot be opened, one that cannot be upgraded and one from a newer program:
// the error question with its support line and one "Quit"; no sound output, no registration,
// the settings at their defaults; the file set aside, or left alone.
TEST_F(CoreControlTest, ADatabaseThatCannotBeUsedGivesTheErrorQuestion)
{
    struct Case
    {
        const char* name;
        std::string text;
        bool setAside;
    };
    const std::vector<Case> cases = {
        {"unopenable", "Failed to open database", false},
        {"un-upgradable", "Failed to upgrade regions from 0 to 1\n", true},
        {"newer", "The database is from a newer version of the program (version 70, this one uses 69)", true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(folder / "data");
        std::filesystem::create_directories(folder / "data");
        std::string name = c.name;
        if (name == "unopenable")
            std::filesystem::create_directories(DbPath());
        else if (name == "un-upgradable")
            SqliteShell(DbPath(), "CREATE TABLE Tracks (id INTEGER PRIMARY KEY);");
        else
            MakeDatabase({{"version", "70"}});
        service.ClearRequests();
        prompts.Clear();

        ClsCoreControl control;
        Applied applied = Start(control);
        EXPECT_FALSE(applied.player);
        EXPECT_TRUE(applied.shown);
        EXPECT_TRUE(applied.fullScreen);
        EXPECT_EQ(applied.monitor, 1);
        EXPECT_TRUE(applied.built);
        ASSERT_EQ(prompts.Questions().size(), 1u);
        EXPECT_EQ(prompts.Questions()[0],
                  "Error|" + c.text.substr(0, c.text.find_last_not_of('\n') + 1) +
                      "\n\nPlease contact Cantilune support at help@example.org|Quit");
        EXPECT_EQ(control.GetStartFailure(), ClsString(c.text.c_str()));
        Finish(control);
        // Given time to go out, no registration went.
        EXPECT_TRUE(service.Lines().empty());

        std::vector<std::string> aside = SetAside();
        if (c.setAside)
        {
            ASSERT_EQ(aside.size(), 1u);
            EXPECT_FALSE(PathExists(DbPath()));
            EXPECT_FALSE(PathExists(DbPath() + "-journal"));
        }
        else
        {
            EXPECT_TRUE(aside.empty());
            EXPECT_TRUE(std::filesystem::is_directory(DbPath()));
        }
    }
}

// Shift and Ctrl held at start: the database goes aside with its journal and the device
// registers anew with no id; a set-aside name already taken is never overwritten.
TEST_F(CoreControlTest, ResetKeysSetTheDatabaseAsideAndTheDeviceRegistersAnew)
{
    MakeDatabase({{"mainVolume", "0.5"}});
    SqliteShell(DbPath(), "INSERT INTO Clients (id, name, buildVersion, databaseVersion) VALUES (11, 'PC', 335, 69);");
    WriteWholeFile(DbPath() + "-journal", "");
    ClsCoreControl::SetResetKeysCheck(&ResetKeysHeld);
    ClsCoreControl control;
    Applied applied = Start(control);
    EXPECT_FLOAT_EQ(applied.volume, 1.0f); // the new database has no settings
    EXPECT_TRUE(WaitUntil([&] { return !service.Requests().empty(); }, 20000));
    std::vector<StandInRequest> requests = service.Requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests[0].Line(), "POST /clients/");
    EXPECT_NE(requests[0].body.find("\"id\":null"), std::string::npos) << requests[0].body;
    Finish(control);
    std::vector<std::string> aside = SetAside();
    ASSERT_EQ(aside.size(), 2u);
    std::sort(aside.begin(), aside.end());
    EXPECT_EQ(SqliteShell(folder / ("data/" + aside[0]), "SELECT value FROM Settings WHERE key = 'mainVolume';"),
              "0.5\n");
}

// Free in order; from Free on, a tick or an input still queued is not delivered, so nothing
// makes the sound output or opens the database again.
TEST_F(CoreControlTest, FreeGoesInOrderAndNothingQueuedAfterItRuns)
{
    MakeDatabase({});
    ClsCoreControl control;
    Start(control);
    RunOnLoop(control.GetLoop(), [] { ClsPreviewPlayer::GetInstance(); });

    class Tick : public ClsMessageTarget
    {
    public:
        bool OnMessage(int32_t, int32_t) override
        {
            ran = true;
            ClsMultiPlayer::GetInstance();
            ClsSettings::Instance();
            return true;
        }
        bool ran = false;
    } tick;
    bool afterFree = false;
    RunOnLoop(control.GetLoop(),
              [&]
              {
                  control.GetLoop().Post(&control, ClsApplication::MessageFree, 0, 0);
                  afterFree = control.GetLoop().Post(&tick, 0, 0, 0);
              });
    EXPECT_TRUE(afterFree); // queued before Free ran
    EXPECT_TRUE(WaitUntil([&] { return control.GetLoop().IsClosed(); }, 20000));
    EXPECT_FALSE(control.GetLoop().Post(&tick, 0, 0, 0));
    control.GetLoop().Stop();
    EXPECT_FALSE(tick.ran);
    EXPECT_EQ(ClsMultiPlayer::GetExisting(), nullptr);
    EXPECT_FALSE(ClsDataManager::Exists());

    std::string log = ReadWholeFile(folder / "content/Cantilune.log");
    const std::vector<std::string> order = {"ClsCoreControl::Free()", "ClsPreviewPlayer::Free()",
                                            "ClsMultiPlayer::~ClsMultiPlayer()", "ClsDataManager::~ClsDataManager()"};
    size_t at = 0;
    for (const std::string& line : order)
    {
        size_t found = log.find(line, at);
        EXPECT_NE(found, std::string::npos) << line << "\n" << log;
        if (found != std::string::npos)
            at = found;
    }
}

// Closing is refused, with a message, while the arrangement player plays the fixture song; once
// it has stopped the program may close.
TEST_F(CoreControlTest, ClosingIsRefusedWhilePlaying)
{
    MakeDatabase({});
    ASSERT_TRUE(EveningSong::WriteTrackFiles(folder / "content/"));
    ClsCoreControl control;
    Start(control);
    bool answer = true;
    // Nothing plays yet.
    RunOnLoop(control.GetLoop(), [&] { answer = control.CanClose(); });
    EXPECT_TRUE(answer);
    RunOnLoop(control.GetLoop(),
              [&]
              {
                  ClsPointer<ClsArrangement> plain;
                  ASSERT_NO_FATAL_FAILURE(StoreEveningSong(plain));
                  // Lined up and started on the playing screen, as the operator does.
                  ClsPlayingView* screen = ClsPlayingView::Get();
                  ASSERT_NE(screen, nullptr);
                  ASSERT_TRUE(screen->AddArrangement(plain));
                  ASSERT_TRUE(screen->OnPlayButton(ClsPointer<ClsView>()));
                  ClsArrangementPlayer* player = ClsArrangementPlayer::GetInstance();
                  ASSERT_TRUE(player->IsPlaying());
                  answer = control.CanClose();
              });
    EXPECT_FALSE(answer);
    ASSERT_EQ(prompts.Messages().size(), 1u);
    EXPECT_EQ(prompts.Messages()[0], "Cantilune|Please stop playback before closing.|");
    RunOnLoop(control.GetLoop(),
              [&]
              {
                  ClsArrangementPlayer::GetInstance()->Stop(true);
                  answer = control.CanClose();
              });
    EXPECT_TRUE(answer);
    EXPECT_EQ(prompts.Messages().size(), 1u);
    Finish(control);
}

// The projection follows the song that plays: the logo fades out when it starts and back in when
// it stops, the page shows each lyric page as the player reaches it, with chords ("showChordsExternal")
// moved by the arrangement's key change, and the operator's copy shows the same pages.
TEST_F(CoreControlTest, TheProjectionFollowsTheSongThatPlays)
{
    MakeDatabase({{"showChordsExternal", "1"}});
    ASSERT_TRUE(EveningSong::WriteTrackFiles(folder / "content/"));
    ClsCoreControl control;
    Start(control);
    struct Seen
    {
        double logoFinal = -1;
        bool logoFading = false;
        std::string lyric;
        std::string previewLyric;
        bool chords = false;
        int32_t keyShift = -99;
    };
    auto look = [&]
    {
        Seen seen;
        RunOnLoop(control.GetLoop(),
                  [&]
                  {
                      ClsExternalView& external = control.GetExternalView();
                      seen.logoFinal = external.logo->opacity.GetFinal();
                      seen.logoFading = external.logo->opacity.IsRunning();
                      const ClsLyricsView& page = *external.page;
                      if (!page.lyricViews.IsEmpty() && !page.lyricViews.Tail()->value->retiring)
                      {
                          const ClsLyricViewEx& view = *page.lyricViews.Tail()->value;
                          seen.lyric = view.text.CStr();
                          seen.chords = view.layout.showChords;
                          seen.keyShift = view.layout.keyShift;
                      }
                      const ClsLyricsView& copy = *control.GetInternalView().preview;
                      if (!copy.lyricViews.IsEmpty() && !copy.lyricViews.Tail()->value->retiring)
                          seen.previewLyric = copy.lyricViews.Tail()->value->text.CStr();
                  });
        return seen;
    };
    Seen before = look();
    EXPECT_EQ(before.logoFinal, 1.0);
    EXPECT_EQ(before.lyric, "");

    ClsPointer<ClsArrangement> plain;
    RunOnLoop(control.GetLoop(),
              [&]
              {
                  ASSERT_NO_FATAL_FAILURE(StoreEveningSong(plain));
                  plain->pitchChange = 2;
              });
    ASSERT_FALSE(plain.IsEmpty());
    auto play = [&]
    {
        RunOnLoop(control.GetLoop(),
                  [&]
                  {
                      ClsPointer<ClsArrangementSection> entry = plain->sections.Head()->value;
                      ClsArrangementPlayer* player = ClsArrangementPlayer::GetInstance();
                      // The player alone here: the playing screen's line-up does not take part.
                      player->SetController(nullptr);
                      ASSERT_TRUE(player->LineUp(plain, entry, entry->section));
                      ASSERT_TRUE(player->Play());
                      // The verse follows, as the line-up would ask for it.
                      ClsPointer<ClsArrangementSection> verse = plain->sections.Head()->next->value;
                      ASSERT_TRUE(player->LineUp(plain, verse, verse->section));
                  });
    };
    // The pages come on the song's own clock, and a loaded machine may look only after a page has
    // gone: every page seen carries chords and the key change; the order of the pages, on the
    // projection and on the operator's copy ("smooth 0"), is read from the log.
    const auto logPath = folder / "content/Cantilune.log";
    int32_t looks = 0;
    auto lookAtPage = [&]
    {
        const Seen seen = look();
        if (seen.lyric.empty())
            return false;
        ++looks;
        EXPECT_TRUE(seen.chords) << seen.lyric;
        EXPECT_EQ(seen.keyShift, 2) << seen.lyric;
        EXPECT_FALSE(seen.previewLyric.empty());
        return true;
    };
    // The Intro's page is due for half a second of song only: a loaded machine may hold the loop
    // past all of it before the player's tick comes, which then rightly hands over the page due
    // by then. The song is played again when the Intro's page was not handed over, at most twice.
    std::string played;
    for (int32_t attempt = 0; attempt < 3; ++attempt)
    {
        if (attempt > 0)
            RunOnLoop(control.GetLoop(), [&] { ClsArrangementPlayer::GetInstance()->Stop(true); });
        const size_t logFrom = ReadWholeFile(logPath).size();
        ASSERT_NO_FATAL_FAILURE(play());
        if (attempt == 0)
        {
            // The logo goes over a second as the song starts.
            Seen playing = look();
            EXPECT_EQ(playing.logoFinal, 0.0);
            EXPECT_TRUE(playing.logoFading);
        }
        EXPECT_TRUE(WaitUntil(
            [&]
            {
                lookAtPage();
                return ReadWholeFile(logPath).find("ClsLyricsView::OnLyric(Verse line one) smooth 1", logFrom) !=
                       std::string::npos;
            },
            20000));
        played = ReadWholeFile(logPath).substr(logFrom);
        if (played.find("ClsLyricsView::OnLyric(Intro page) smooth 1") != std::string::npos)
            break;
    }
    // Nothing seen yet: the page after the verse.
    if (looks == 0)
    {
        EXPECT_TRUE(WaitUntil(lookAtPage, 20000));
    }
    {
        const size_t intro = played.find("ClsLyricsView::OnLyric(Intro page) smooth 1");
        const size_t introCopy = played.find("ClsLyricsView::OnLyric(Intro page) smooth 0");
        const size_t verse = played.find("ClsLyricsView::OnLyric(Verse line one) smooth 1");
        const size_t verseCopy = played.find("ClsLyricsView::OnLyric(Verse line one) smooth 0");
        EXPECT_NE(intro, std::string::npos) << played;
        EXPECT_NE(introCopy, std::string::npos) << played;
        EXPECT_NE(verseCopy, std::string::npos) << played;
        EXPECT_LT(intro, verse) << played;
        EXPECT_LT(introCopy, verseCopy) << played;
    }

    RunOnLoop(control.GetLoop(), [&] { ClsArrangementPlayer::GetInstance()->Stop(true); });
    Seen stopped = look();
    EXPECT_EQ(stopped.logoFinal, 1.0);
    EXPECT_EQ(stopped.lyric, "");
    Finish(control);
    // Each page reached the projection with the moment and the song time, for measuring.
    const std::string log = ReadWholeFile(folder / "content/Cantilune.log");
    EXPECT_NE(log.find("ClsLyricsView::OnLyric(Verse line one) smooth 1 tick "), std::string::npos) << log;
}

// A crash dump left by an earlier run is offered above the start-up error; "No" sets it aside
// under its dated name, a "Yes" whose mail fails asks again and its "Yes" keeps the dump.
TEST_F(CoreControlTest, ALeftoverCrashDumpIsOfferedAboveTheError)
{
    SqliteShell(DbPath(), "CREATE TABLE Tracks (id INTEGER PRIMARY KEY);");
    WriteWholeFile(folder / "content/Cantilune.dmp", "dump");
    // No mail server: sending fails at once.
    ClsDeploymentSettings::Get().Set("MailHost", "");
    ClsCoreControl control;
    Start(control);
    std::vector<std::string> questions = prompts.Questions();
    ASSERT_EQ(questions.size(), 2u);
    EXPECT_EQ(questions[0].rfind("Error|", 0), 0u);
    EXPECT_EQ(questions[1], "Diagnostics|Cantilune quit unexpectedly.\n\nDo you want to send information back to "
                            "Cantilune to help fix this issue?\n\n(This contains no user information.)|Yes,No");

    RunOnLoop(control.GetLoop(), [&] { prompts.Answer(1, 0); });
    // The mail goes on a worker thread; its failure comes back as a question.
    ASSERT_TRUE(WaitUntil([&] { return prompts.Questions().size() == 3u; }, 20000));
    questions = prompts.Questions();
    ASSERT_EQ(questions.size(), 3u);
    EXPECT_EQ(questions[2], "Diagnostics|Cantilune failed to send information to Cantilune.\n\nDo you want to "
                            "retry again next time?|Yes,No");
    RunOnLoop(control.GetLoop(), [&] { prompts.Answer(2, 0); });
    EXPECT_EQ(ReadWholeFile(folder / "content/Cantilune.dmp"), "dump");

    // The next start (with a new database: the old one was set aside) asks again; "No" sets
    // the dump aside.
    Finish(control);
    prompts.Clear();
    ClsCoreControl next;
    Start(next);
    ASSERT_EQ(prompts.Questions().size(), 1u);
    EXPECT_EQ(prompts.Questions()[0].rfind("Diagnostics|", 0), 0u);
    RunOnLoop(next.GetLoop(), [&] { prompts.Answer(0, 1); });
    EXPECT_FALSE(PathExists(folder / "content/Cantilune.dmp"));
    std::vector<std::string> aside;
    for (const auto& entry : std::filesystem::directory_iterator(folder / "content"))
    {
        std::string name = entry.path().filename().string();
        if (name.rfind("cantilune-(", 0) == 0)
            aside.push_back(name);
    }
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(aside[0].size(), std::string("cantilune-(2024-01-02-03-04-05).dmp").size());
    EXPECT_EQ(ReadWholeFile(folder / ("content/" + aside[0])), "dump");
    Finish(next);
}
