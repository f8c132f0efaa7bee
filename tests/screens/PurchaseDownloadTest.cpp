// Downloads from the songs tab against the stand-ins of the web service and the object store:
// the row's bar while the files arrive, the cancel button, a finished song, a refused file.
#include "core/DeploymentSettings.h"
#include "core/Globals.h"
#include "model/Arrangement.h"
#include "online/DownloadManager.h"
#include "screens/LibraryFixtures.h"
#include "support/ModelFixtures.h"
#include "support/ObjectStoreStandIn.h"
#include "support/TempFolder.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace
{
constexpr char kCookie[] = "SESSION-library-5151";
constexpr char kBucket[] = "cantilune-content";
constexpr char kAccessKey[] = "AKIDLIBRARYONLY";
constexpr char kSecret[] = "library-secret-0c4e";
constexpr int kStems = 4;
constexpr char kTitle[] = "Morning Light (Great Is Your Faithfulness)";

// The files put in the store, the expected bytes and SongFile's paths all go through this name,
// "stem1.ogg" to "stem4.ogg", so the two ends of a download stay comparable by number.
std::string Stem(int n)
{
    return "stem" + std::to_string(n) + ".ogg";
}

// Length and filling both follow n: stem 1 is 20100 bytes of 'b', stem 4 is 20400 bytes of 'e'. A
// file cut short, or saved under another stem's name, therefore fails the comparison.
std::string StemBytes(int n)
{
    return std::string(20000 + n * 100, static_cast<char>('a' + n));
}

// What the song's row shows at each notice of the download manager, told after the screen (it
// registered first): "2/4 0.50->0.75".
class RowWatcher : public ClsDownloadManagerTarget
{
public:
    explicit RowWatcher(ClsPurchaseListView& screen) : screen_(screen) {}
    void OnDownloadProgress(ClsArrangement* arrangement, int32_t done, int32_t total) override
    {
        // Looked up afresh at each notice and by directory, because the table may have been
        // rebuilt since the last one; a missing row is recorded as text, so that it shows in the
        // failed comparison.
        ClsPointer<ClsPurchaseRowView>* row = screen_.rowsByDirectory.Lookup(arrangement->song->directory);
        char text[64];
        if (row == nullptr)
            std::snprintf(text, sizeof text, "%d/%d no row", done, total);
        else
        {
            // The value is where the bar stands and GetFinal where its animation is heading.
            // Divided by the row's scale both become shares of the whole.
            const ClsPurchaseRowView& shown = **row;
            std::snprintf(text, sizeof text, "%d/%d %.2f->%.2f", done, total, shown.progress.value / shown.scale,
                          shown.progress.GetFinal() / shown.scale);
        }
        Add(text);
    }
    void OnDownloadFinished(ClsArrangement*) override { Add("finished"); }
    void OnDownloadFailed(ClsArrangement*) override { Add("failed"); }

    std::vector<std::string> Events()
    {
        // The copy is made under the lock, so a test can compare it while further notices are
        // still being added.
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }
    bool Ended()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Only the newest notice is looked at: progress keeps the wait going, and either outcome
        // ends it, so a failed download does not run into the time limit.
        return !events_.empty() && (events_.back() == "finished" || events_.back() == "failed");
    }

private:
    void Add(const std::string& event)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back(event);
    }
    ClsPurchaseListView& screen_;
    std::mutex mutex_;
    std::vector<std::string> events_;
};

class PurchaseDownloadTest : public LibraryTest
{
protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        for (int n = 1; n <= kStems; ++n)
        {
            std::filesystem::create_directories(folder / "store/contentV2/audio/morning-light");
            WriteWholeFile(folder / ("store/contentV2/audio/morning-light/" + Stem(n)), StemBytes(n));
        }
        // The stems are in the folder before the store starts, and the store runs before the
        // account is set up with it.
        ASSERT_TRUE(store.Start(folder / "store", kBucket, kAccessKey, kSecret));
        ASSERT_TRUE(StartSignedInAccount(FixtureSong::JsonWithStems(kStems), kCookie, store, kBucket, kAccessKey, kSecret));
        // The flag must start at 0, or the 1 expected after a download would prove nothing.
        ASSERT_EQ(Rows("SELECT downloaded FROM Songs WHERE id = 1001;"), "0\n");
        MakeScreen();
        // Made after the screen, whose reference it keeps and whose reaction to a notice it reads.
        OnLoop([this] { watcher = new RowWatcher(*screen); });
        // Signing in and building the screen may leave prompts and requests behind; from here on a
        // test sees just its own.
        prompts.Clear();
        service.ClearRequests();
    }
    void TearDown() override
    {
        OnLoop(
            [this]
            {
                // The watcher goes first, on the loop, since it refers to the screen that the
                // base's TearDown still needs to find whole.
                delete watcher;
                watcher = nullptr;
            });
        ForgetObjectStore();
        store.Stop();
        LibraryTest::TearDown();
    }
    int32_t RightGlyph()
    {
        int32_t glyph = -1;
        OnLoop([&] { glyph = RowOf(kTitle)->RightGlyph(); });
        return glyph;
    }
    void ClickRight()
    {
        OnLoop(
            [&]
            {
                screen->UpdateWindow();
                // The button is held by its own pointer through the click, because its handler may
                // rebuild the table it sits in.
                ClsPointer<ClsIconView> button = RowOf(kTitle)->rightButton;
                Click(*stack, *button);
            });
    }
    std::string SongFile(int n) const { return folder / ("content/audio/morning-light/" + Stem(n)); }

    ObjectStoreStandIn store;
    RowWatcher* watcher = nullptr;
};
} // namespace

TEST_F(PurchaseDownloadTest, TheBarFollowsTheFilesAndTheFinishedSongShowsItsInformationButton)
{
    EXPECT_EQ(RightGlyph(), ClsPurchaseRowView::kDownloadGlyph);
    ClickRight();
    EXPECT_EQ(RightGlyph(), ClsPurchaseRowView::kCancelGlyph) << "queued: the row offers to cancel";
    ASSERT_TRUE(WaitUntil([&] { return watcher->Ended(); }, 30000));
    // The watcher can be seen to have ended while the loop is still busy with that notice; an
    // empty turn waits for it to finish.
    OnLoop([] {});
    // A notice sets the bar at done/4 and sends it towards (done + 1)/4, so 1/4 reads 0.25->0.50.
    // The fourth file is told by "finished", not by a 4/4.
    const std::vector<std::string> expected = {"1/4 0.25->0.50", "2/4 0.50->0.75", "3/4 0.75->1.00", "finished"};
    EXPECT_EQ(watcher->Events(), expected);
    EXPECT_EQ(RightGlyph(), ClsPurchaseRowView::kInfoGlyph);
    OnLoop([&] { EXPECT_TRUE(RowOf(kTitle)->selectable); });
    for (int n = 1; n <= kStems; ++n)
        EXPECT_EQ(ReadWholeFile(SongFile(n)), StemBytes(n)) << n;
    EXPECT_EQ(Rows("SELECT downloaded FROM Songs WHERE id = 1001;"), "1\n");
    EXPECT_TRUE(prompts.Messages().empty());
}

TEST_F(PurchaseDownloadTest, ARefusedFileLeavesTheDownloadButton)
{
    // The third of four stems is refused, so the failure comes in the middle of a song.
    store.SetFaults(R"([{"key": "contentV2/audio/morning-light/stem3.ogg", "status": 404}])");
    ClickRight();
    ASSERT_TRUE(WaitUntil([&] { return watcher->Ended(); }, 30000));
    OnLoop([] {});
    EXPECT_EQ(watcher->Events().back(), "failed");
    EXPECT_EQ(RightGlyph(), ClsPurchaseRowView::kDownloadGlyph);
    EXPECT_EQ(Rows("SELECT downloaded FROM Songs WHERE id = 1001;"), "0\n");
    // One message for the song, however many of its files had been asked for.
    EXPECT_EQ(prompts.Messages().size(), 1u);
}

TEST_F(PurchaseDownloadTest, CancelWithdrawsTheSong)
{
    // The session check answers late, so that the cancel comes while the song is under way.
    service.SetFaults(R"([{"method": "GET", "path": "/sessions/", "delay": 1500, "times": 1}])");
    ClickRight();
    EXPECT_EQ(RightGlyph(), ClsPurchaseRowView::kCancelGlyph);
    // The same button is pressed twice: its glyph, checked just before, now stands for cancelling.
    ClickRight();
    EXPECT_EQ(RightGlyph(), ClsPurchaseRowView::kDownloadGlyph);
    OnLoop([] { EXPECT_FALSE(ClsDownloadManager::Instance()->IsQueued("morning-light")); });
    // The late answer starts nothing: no arrangement is asked for, no file fetched.
    ASSERT_TRUE(WaitUntil(
        [&]
        {
            // Waits until the delayed reply has really gone out; otherwise the checks below could
            // pass merely because nothing had happened yet.
            for (const std::string& answered : service.Answered())
                if (answered.find("GET /sessions/") != std::string::npos)
                    return true;
            return false;
        },
        10000));
    OnLoop([] {});
    for (const std::string& line : service.Lines())
        EXPECT_EQ(line.find("/arrangements/"), std::string::npos) << line;
    EXPECT_TRUE(store.Keys().empty());
    EXPECT_EQ(Rows("SELECT downloaded FROM Songs WHERE id = 1001;"), "0\n");
}
