// The built program on networks as churches have them: a name server that never answers, a web
// service that takes the connection and never says a word, no name service at all. The windows
// come up and answer clicks and keys while the registration's connection hangs; the connection
// fails at its time-out with the usual box; a failure of the start-up itself is shown in the
// operator window as a box like any other. While songs play, the failure waits for the stop, and
// the same failure is shown once.
#include "support/LineUpFixtures.h"
#include "support/PlayerFixtures.h"
#include "support/ProgramRun.h"
#include "support/ResolverSandbox.h"
#include "support/TempFolder.h"
#include "support/TestServers.h"
#include "support/Wait.h"
#include "ui/views/ThemeColours.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
constexpr char kFailure[] = "Connection to Cantilune server failed";

// A TCP server on 127.0.0.1 that accepts every connection and never reads or writes a byte.
class MuteServer
{
public:
    MuteServer()
    {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        listen(listener_, 8);
        thread_ = std::thread(
            [this]
            {
                while (!stop_)
                {
                    pollfd wait{listener_, POLLIN, 0};
                    if (poll(&wait, 1, 100) <= 0)
                        continue;
                    int peer = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                    if (peer >= 0)
                    {
                        peers_.push_back(peer);
                        ++accepted_;
                    }
                }
            });
    }
    ~MuteServer()
    {
        stop_ = true;
        thread_.join();
        for (int peer : peers_)
            close(peer);
        close(listener_);
    }
    int Port() const { return port_; }
    int Accepted() const { return accepted_.load(); }

private:
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> accepted_{0};
    std::vector<int> peers_;
    std::thread thread_;
};

// A service's songs on the device: the line-up's song, and a playlist of it sixteen times over,
// some three and a half minutes of songs back to back.
void MakeServiceLibrary(ProgramRun& run)
{
    ClsList<ClsPointer<ClsPlaylistItem>> items;
    for (int32_t i = 0; i < 16; ++i)
        items.Append(LineUpSong::SongItem(EveningSong::kPlain, i));
    std::string failure;
    ASSERT_TRUE(LineUpSong::StoreOnDevice(run.DataFolder(), run.ContentFolder(), items, failure)) << failure;
}

void Key(ProgramRun& run, const char* key)
{
    RunOnDisplay(run.server.Display(), {"xdotool", "key", key});
}

size_t Count(const std::string& text, const std::string& what)
{
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++count;
    return count;
}

class NetworkFailureProgramTest : public ::testing::Test
{
protected:
    // Starts the program with a new database (so that it registers at once) against the host.
    bool Launch(const std::string& webHost)
    {
        WriteWholeFile(run.home / "deployment.conf", "WebHost=" + webHost + "\n");
        return run.Start({"CANTILUNE_DEPLOYMENT=" + run.home / "deployment.conf",
                          "SSL_CERT_FILE=" + TestCertificates::Get().authority, "CANTILUNE_INTERNET_CONNECTED=1"});
    }
    // The message box's "OK": an accent-coloured button 100 by 40 in the middle of the window,
    // never in the panel beside the preview.
    XRect WaitForOk(int32_t limitMs)
    {
        XRect found;
        WaitUntil(
            [&]
            {
                for (const XRect& block : run.Blocks(ScreenColour(ColourAccent), 90))
                {
                    if (block.x > 400 && std::abs(block.width - 100) <= 10 && std::abs(block.height - 40) <= 10)
                    {
                        found = block;
                        return true;
                    }
                }
                return false;
            },
            limitMs);
        return found;
    }
    // While the registration's connection hangs: a click brings up the login form, and keys
    // typed into its address field show there.
    void ExpectAnsweredWhileHanging()
    {
        // "Log In" is the white button under the accent-coloured "Sign Up".
        const XRect logIn = run.WaitForBlock(ScreenColour(210.0f, 0.0f, 1.0f), 200, 40, 30000);
        ASSERT_GT(logIn.width, 0) << "shot " << run.SaveShot("NetworkFailure-welcome");
        run.ClickOperator(logIn.x + logIn.width / 2, logIn.y + logIn.height / 2);
        const XRect form = run.WaitForBlock(ScreenColour(210.0f, 0.1f, 0.3f), 350, 0, 30000);
        ASSERT_GT(form.width, 0) << "shot " << run.SaveShot("NetworkFailure-form");
        // The address field, looked at while the caret blinks in the password field below it.
        const XRect address{form.x + 20, form.y + 155, 310, 40};
        auto keys = [&](const std::vector<std::string>& arguments)
        {
            std::vector<std::string> command = {"xdotool"};
            command.insert(command.end(), arguments.begin(), arguments.end());
            RunOnDisplay(run.server.Display(), command);
        };
        auto look = [&]
        {
            std::vector<XColour> pixels;
            run.WaitUntilStill();
            run.session->WindowPixels(run.operatorWindow, address, pixels);
            return pixels;
        };
        keys({"key", "Tab"});
        const std::vector<XColour> before = look();
        run.ClickOperator(address.x + address.width / 2, address.y + address.height / 2);
        keys({"type", "--delay", "20", "ann"});
        keys({"key", "Tab"});
        EXPECT_TRUE(WaitUntil([&] { return look() != before; }, 30000))
            << "shot " << run.SaveShot("NetworkFailure-typed");
        EXPECT_EQ(run.Log().find(kFailure), std::string::npos) << "the connection failed before its time-out";
    }
    // The connection fails at its time-out (a minute) with the usual box, which "OK" closes.
    void ExpectFailureBox()
    {
        const XRect ok = WaitForOk(150000);
        ASSERT_GT(ok.width, 0) << "shot " << run.SaveShot("NetworkFailure-box") << "\n" << run.Log();
        EXPECT_NE(run.Log().find(kFailure), std::string::npos) << run.Log();
        run.ClickOperator(ok.x + ok.width / 2, ok.y + ok.height / 2);
        EXPECT_TRUE(WaitUntil([&] { return WaitForOk(0).width == 0; }, 30000))
            << "shot " << run.SaveShot("NetworkFailure-closed");
        int status = run.End(SIGTERM);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }

    // The songs play on, an arrow pressed every two seconds, Left and Right by turns, until the
    // log says `until` (one press at least after it did): each press reaches the line-up (no box
    // has taken it) and no box comes up.
    void PlayWithArrows(const std::string& until, int32_t limitMs)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
        const size_t boxes = Count(run.Log(), "ClsMessageView::Show(");
        for (bool left = true;; left = !left)
        {
            const bool came = run.Log().find(until) != std::string::npos;
            const std::string before = run.Log();
            const size_t moves = Count(before, "ClsPlayingListView::Move(");
            Key(run, left ? "Left" : "Right");
            ASSERT_TRUE(WaitUntil([&] { return Count(run.Log(), "ClsPlayingListView::Move(") > moves; }, 10000))
                << "an arrow did not reach the line-up\nshot " << run.SaveShot("NetworkFailure-arrow") << "\n"
                << run.Log().substr(before.size());
            ASSERT_EQ(Count(run.Log(), "ClsMessageView::Show("), boxes)
                << "a box came up while a song played\nshot " << run.SaveShot("NetworkFailure-song-box");
            if (came)
                return;
            ASSERT_LT(std::chrono::steady_clock::now(), end) << "no \"" << until << "\" in the log\n" << run.Log();
            std::this_thread::sleep_for(std::chrono::seconds(2));
        }
    }
    // Escape pressed as the operator ends the service: "End Song", then the fade, faster with
    // each press, until it fades at its fastest; the player then stops by itself and the buttons
    // read "Clear | Start". Each press waits until the playing screen has taken it, and none
    // follows the fastest fade: a press still on its way when the player stops is the box's,
    // whose OK Escape is, and the box the stop brings up would close before it was looked for.
    // (Presses sent every 700 ms piled up behind a slow frame on a loaded machine.)
    void StopWithEscape()
    {
        const size_t from = run.Log().size();
        auto since = [&](const std::string& what) { return Count(run.Log().substr(from), what); };
        auto stopped = [&] { return since("ClsPlayingView buttons: Clear | Start") > 0; };
        for (int32_t press = 0; press < 10 && !stopped() && since("ClsMultiPlayer::Fade(out)") < 3; ++press)
        {
            const size_t taken = since("ClsPlayingView::OnFadeButton()");
            Key(run, "Escape");
            ASSERT_TRUE(WaitUntil([&] { return since("ClsPlayingView::OnFadeButton()") > taken; }, 30000))
                << "the playing screen did not take Escape\n" << run.Log().substr(from);
            WaitUntil(stopped, 700);
        }
        ASSERT_TRUE(WaitUntil(stopped, 30000)) << run.Log().substr(from);
    }

    ProgramRun run;
};
} // namespace

TEST_F(NetworkFailureProgramTest, ANameServerThatNeverAnswersHoldsNoClickOrKey)
{
    ResolverSandbox sandbox("127.0.0.1 localhost\n");
    ASSERT_TRUE(sandbox.IsReady()) << sandbox.Failure();
    SilentNameServer nameServer(sandbox);
    ASSERT_TRUE(nameServer.IsRunning());
    run.launcher = sandbox.Wrap({});
    ASSERT_TRUE(Launch("service.cantilune.test:443")) << run.Failure();
    // The look-up has asked and waits (for minutes: far beyond the connection's time-out).
    ASSERT_TRUE(WaitUntil([&] { return nameServer.Questions() > 0; }, 60000));
    ExpectAnsweredWhileHanging();
    ExpectFailureBox();
}

TEST_F(NetworkFailureProgramTest, AWebServiceThatNeverAnswersHoldsNoClickOrKey)
{
    MuteServer mute;
    ASSERT_TRUE(Launch("127.0.0.1:" + std::to_string(mute.Port()))) << run.Failure();
    ASSERT_TRUE(WaitUntil([&] { return mute.Accepted() > 0; }, 60000));
    ExpectAnsweredWhileHanging();
    ExpectFailureBox();
}

// Without any name service the registration fails at once, as the program starts: the failure
// is shown in the operator window all the same.
TEST_F(NetworkFailureProgramTest, AConnectionFailureAtStartIsShownInTheOperatorWindow)
{
    ResolverSandbox sandbox("127.0.0.1 localhost\n", false);
    ASSERT_TRUE(sandbox.IsReady()) << sandbox.Failure();
    run.launcher = sandbox.Wrap({});
    ASSERT_TRUE(Launch("offline.cantilune.test:443")) << run.Failure();
    ExpectFailureBox();
}

// Songs back to back on a LAN whose name server never answers: each time the service is asked for
// (at start, after each stop) the look-up fails at the connection's time-out, a minute on. The
// failure that comes while songs play waits for the stop, so no box takes the operator's arrows
// in the middle of a song; the same failure after the next stop is not shown again.
TEST_F(NetworkFailureProgramTest, AFailureWhileSongsPlayWaitsForTheStopAndIsShownOnce)
{
    ResolverSandbox sandbox("127.0.0.1 localhost\n");
    ASSERT_TRUE(sandbox.IsReady()) << sandbox.Failure();
    SilentNameServer nameServer(sandbox);
    ASSERT_TRUE(nameServer.IsRunning());
    run.launcher = sandbox.Wrap({});
    ASSERT_NO_FATAL_FAILURE(MakeServiceLibrary(run));
    WriteWholeFile(run.home / "deployment.conf", "WebHost=service.cantilune.test:443\n");
    const std::string song = std::to_string(EveningSong::kPlain);
    ASSERT_TRUE(run.StartHooked("line-up", {"CANTILUNE_DEPLOYMENT=" + run.home / "deployment.conf",
                                            "SSL_CERT_FILE=" + TestCertificates::Get().authority,
                                            "CANTILUNE_INTERNET_CONNECTED=1", "CANTILUNE_HOOK_ARRANGEMENT=" + song}))
        << run.Failure();
    ASSERT_TRUE(run.WaitForLog("hook: the arrangement " + song + " is lined up")) << run.Log();
    // Keys go to the window under the pointer.
    run.MoveOperator(200, 300);
    Key(run, "Return");
    ASSERT_TRUE(run.WaitForLog("hook: the playlist is appended")) << run.Log();

    // The start-up's requests fail while the songs play: the box waits.
    const std::string held = "Message \"Error\" held while a song plays: " + std::string(kFailure);
    ASSERT_NO_FATAL_FAILURE(PlayWithArrows(held, 150000));
    EXPECT_EQ(WaitForOk(0).width, 0) << "shot " << run.SaveShot("NetworkFailure-held");

    // Once the songs have stopped, it shows.
    const size_t beforeStop = run.Log().size();
    ASSERT_NO_FATAL_FAILURE(StopWithEscape());
    const XRect ok = WaitForOk(30000);
    ASSERT_GT(ok.width, 0) << "shot " << run.SaveShot("NetworkFailure-after-stop") << "\n" << run.Log();
    const std::string shown = "ClsMessageView::Show(\"" + std::string(kFailure) + "\")";
    EXPECT_NE(run.Log().find(shown, beforeStop), std::string::npos);
    Key(run, "Return");
    ASSERT_TRUE(WaitUntil([&] { return WaitForOk(0).width == 0; }, 30000))
        << "shot " << run.SaveShot("NetworkFailure-closed");

    // The stop asked for a synchronisation (a few seconds on); its look-up waits as the first did.
    ASSERT_TRUE(WaitUntil([&]
                          { return run.Log().find("::Connect(service.cantilune.test", beforeStop) != std::string::npos; },
                          30000))
        << run.Log().substr(beforeStop);
    const size_t beforeStart = run.Log().size();
    Key(run, "Return");
    ASSERT_TRUE(WaitUntil([&] { return run.Log().find(" | Playing, ", beforeStart) != std::string::npos; }, 30000))
        << run.Log().substr(beforeStart);
    // It fails as the songs play; the operator has been told already.
    ASSERT_NO_FATAL_FAILURE(
        PlayWithArrows("Error (shown already, not again until the service answers): " + std::string(kFailure), 150000));
    ASSERT_NO_FATAL_FAILURE(StopWithEscape());
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_EQ(WaitForOk(0).width, 0) << "shot " << run.SaveShot("NetworkFailure-second-stop");
    EXPECT_EQ(Count(run.Log(), shown), 1u) << run.Log();
    int status = run.End(SIGTERM);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}
