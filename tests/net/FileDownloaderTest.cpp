/*
 * Drives ClsFileDownloader against a local HTTP server and checks the answers it gives to its
 * targets. AddRequest takes a target, a path on the host set as PreviewContentHost, and a file to
 * write, or an empty name to get the content in memory. Up to five requests run at once and the
 * rest queue; the sockets advance while they are polled, and each finished request ends in
 * OnDownloaded. The host setting is shared by the whole process, so the fixture sets it before
 * each test and clears it afterwards.
 */
#include "net/FileDownloader.h"
#include "core/DeploymentSettings.h"
#include "support/SocketPump.h"
#include "support/TempFolder.h"
#include "support/TestServers.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <vector>

namespace
{
// Records answers in the order they arrive, which need not be the order of the requests. The
// fixture's receiver outlives a downloader made inside a test body.
class Receiver : public ClsFileDownloaderTarget
{
public:
    std::vector<std::pair<bool, std::string>> results;
    void OnDownloaded(bool ok, const ClsString& result) override
    {
        // Copies by length because downloaded content can hold zero bytes; the test pattern itself
        // starts with one.
        results.emplace_back(ok, std::string(result.CStr(), result.Length()));
    }
};

// Yields the bytes that the server's "/len/" replies are compared with. The period of 251 does not
// divide usual block sizes, so a lost or repeated block shows: byte 1024 is 20, not 0.
std::string Pattern(size_t n)
{
    std::string bytes;
    for (size_t i = 0; i < n; ++i)
        bytes += static_cast<char>(i % 251);
    return bytes;
}

class FileDownloaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.Start());
        ClsDeploymentSettings::Get().Set("PreviewContentHost", server.Host().c_str());
    }
    // Also undoes the hosts that single tests set for themselves.
    void TearDown() override { ClsDeploymentSettings::Get().Set("PreviewContentHost", ""); }

    HttpTestServer server;
    TempFolder folder;
    Receiver receiver;
};
} // namespace

TEST_F(FileDownloaderTest, SixFilesOverFiveConnections)
{
    ClsFileDownloader downloader;
    for (int i = 0; i < 6; ++i)
    {
        // The "previews" folder does not exist yet in the fresh temporary folder, so the
        // downloader has to create it.
        std::string path = folder / ("previews/song" + std::to_string(i) + ".mp3");
        downloader.AddRequest(&receiver, "/len/5000", path.c_str());
    }
    // Five requests start as they are added and the sixth waits: 6 - 5 = 1.
    EXPECT_EQ(downloader.QueuedCount(), 1);
    ASSERT_TRUE(PumpSockets([&] { return receiver.results.size() == 6; }));
    for (int i = 0; i < 6; ++i)
    {
        std::string path = folder / ("previews/song" + std::to_string(i) + ".mp3");
        EXPECT_EQ(ReadWholeFile(path), Pattern(5000)) << path;
    }
    for (const auto& result : receiver.results)
        EXPECT_TRUE(result.first);
    // Six files over five connections means that the queued request reused one that had finished
    // its first file.
    EXPECT_EQ(server.ConnectionCount(), 5);
}

TEST_F(FileDownloaderTest, NotFoundLeavesTheFileAlone)
{
    std::string path = folder / "kept.mp3";
    WriteWholeFile(path, "old content");
    ClsFileDownloader downloader;
    downloader.AddRequest(&receiver, "/nothing-here", path.c_str());
    ASSERT_TRUE(PumpSockets([&] { return !receiver.results.empty(); }));
    // For a request with a file name the result is that path, on failure as well, so a target can
    // tell which request was answered.
    EXPECT_EQ(receiver.results[0], std::make_pair(false, path));
    EXPECT_EQ(ReadWholeFile(path), "old content");
}

TEST_F(FileDownloaderTest, ContentInMemory)
{
    ClsFileDownloader downloader;
    // With an empty file name the result carries the content itself instead of a path.
    downloader.AddRequest(&receiver, "/len/300", "");
    ASSERT_TRUE(PumpSockets([&] { return !receiver.results.empty(); }));
    EXPECT_TRUE(receiver.results[0].first);
    EXPECT_EQ(receiver.results[0].second.size(), 300u);
}

TEST_F(FileDownloaderTest, FailedWriteIsAFailure)
{
    // A folder in the way of the file: nothing can be written there.
    std::string path = folder / "blocked";
    mkdir(path.c_str(), 0700);
    ClsFileDownloader downloader;
    // The server does deliver these ten bytes, so the failure can come only from writing them.
    downloader.AddRequest(&receiver, "/len/10", path.c_str());
    ASSERT_TRUE(PumpSockets([&] { return !receiver.results.empty(); }));
    EXPECT_FALSE(receiver.results[0].first);
}

TEST_F(FileDownloaderTest, ServerThatHangsUpFailsOnceAndLaterRequestsStillWork)
{
    ClsFileDownloader downloader;
    std::string cut = folder / "cut.mp3";
    downloader.AddRequest(&receiver, "/drop", cut.c_str());
    downloader.AddRequest(&receiver, "/cut", cut.c_str());
    ASSERT_TRUE(PumpSockets([&] { return receiver.results.size() == 2; }));
    // Polls for at least 300 * 1 ms more, so that a second answer to either request would show up
    // in the count below.
    for (int i = 0; i < 300; ++i)
    {
        ClsSocket::Poll();
        usleep(1000);
    }
    ASSERT_EQ(receiver.results.size(), 2u);
    EXPECT_FALSE(receiver.results[0].first);
    EXPECT_FALSE(receiver.results[1].first);
    // Content that was cut short must not be left behind under the final name.
    EXPECT_FALSE(PathExists(cut));

    std::string good = folder / "good.mp3";
    // Uses the same downloader again, to show that failed connections do not keep their places
    // occupied.
    downloader.AddRequest(&receiver, "/len/20", good.c_str());
    ASSERT_TRUE(PumpSockets([&] { return receiver.results.size() == 3; }));
    EXPECT_TRUE(receiver.results[2].first);
    EXPECT_EQ(ReadWholeFile(good), Pattern(20));
}

TEST_F(FileDownloaderTest, ClearedRequestsAreNeverFetched)
{
    ClsFileDownloader downloader;
    for (int i = 0; i < 7; ++i)
        downloader.AddRequest(&receiver, "/slow/200", "");
    // Seven requests less the five running leave two in the queue.
    EXPECT_EQ(downloader.QueuedCount(), 2);
    downloader.ClearRequests();
    // Clearing drops just the queued requests. The five already running go on and still answer.
    ASSERT_TRUE(PumpSockets([&] { return receiver.results.size() == 5; }));
    for (int i = 0; i < 400; ++i)
    {
        ClsSocket::Poll();
        usleep(1000);
    }
    EXPECT_EQ(receiver.results.size(), 5u);
}

TEST_F(FileDownloaderTest, ClearingOneTargetsRequestsLeavesTheOthersQueued)
{
    ClsFileDownloader downloader;
    Receiver other;
    for (int i = 0; i < 6; ++i)
        downloader.AddRequest(&receiver, "/slow/200", "");
    for (int i = 0; i < 2; ++i)
        downloader.AddRequest(&other, "/len/10", "");
    // The receiver's first five requests run, its sixth waits, and both of the other target's wait
    // behind it: 1 + 2 = 3.
    EXPECT_EQ(downloader.QueuedCount(), 3);
    downloader.ClearRequests(&receiver);
    // Only the receiver's one queued request goes; its five running ones are untouched, which is
    // why five answers are expected below.
    EXPECT_EQ(downloader.QueuedCount(), 2);
    ASSERT_TRUE(PumpSockets([&] { return receiver.results.size() == 5 && other.results.size() == 2; }));
    for (int i = 0; i < 400; ++i)
    {
        ClsSocket::Poll();
        usleep(1000);
    }
    EXPECT_EQ(receiver.results.size(), 5u);
    EXPECT_TRUE(other.results[0].first);
    EXPECT_TRUE(other.results[1].first);
}

TEST_F(FileDownloaderTest, RefusedConnectionsStillAnswerEveryQueuedRequest)
{
    // Nothing listens on this port: every connection is refused, after the connect started.
    ClsDeploymentSettings::Get().Set("PreviewContentHost",
                                     ("127.0.0.1:" + std::to_string(FreeLoopbackPort())).c_str());
    ClsFileDownloader downloader;
    // Two more than can run at once, so each refused connection must also make way for the queue.
    // Otherwise the last two would never be answered.
    for (int i = 0; i < 7; ++i)
        downloader.AddRequest(&receiver, "/len/10", "");
    ASSERT_TRUE(PumpSockets([&] { return receiver.results.size() == 7; }))
        << receiver.results.size() << " of 7 answered";
    for (const auto& result : receiver.results)
        EXPECT_FALSE(result.first);
}

namespace
{
// Asks for the next file from inside the answer to a failed one, as a preview list does when
// it moves on to the next song.
class MovingOnReceiver : public Receiver
{
public:
    // Not owned. It must be set, like nextHost, before the first request is added, because the
    // answer uses both.
    ClsFileDownloader* downloader = nullptr;
    std::string nextHost;
    void OnDownloaded(bool ok, const ClsString& result) override
    {
        // Recording comes first, so the count is 1 during the first answer only. Without that
        // limit each answer would ask for another file without end.
        Receiver::OnDownloaded(ok, result);
        if (results.size() == 1)
        {
            // The host is switched before the request is added, so the new request goes to the
            // working server.
            ClsDeploymentSettings::Get().Set("PreviewContentHost", nextHost.c_str());
            downloader->AddRequest(this, "/len/10", "");
        }
    }
};
} // namespace

TEST_F(FileDownloaderTest, RequestAddedFromAFailedConnectsAnswerGoesOn)
{
    // A host with no name fails inside Connect itself, before any connection starts.
    ClsDeploymentSettings::Get().Set("PreviewContentHost", ":1");
    ClsFileDownloader downloader;
    MovingOnReceiver moving;
    moving.downloader = &downloader;
    moving.nextHost = server.Host();
    downloader.AddRequest(&moving, "/len/10", "");
    ASSERT_TRUE(PumpSockets([&] { return moving.results.size() == 2; }));
    // Further polling shows that neither request is answered a second time.
    for (int i = 0; i < 200; ++i)
    {
        ClsSocket::Poll();
        usleep(1000);
    }
    ASSERT_EQ(moving.results.size(), 2u);
    EXPECT_FALSE(moving.results[0].first);
    EXPECT_TRUE(moving.results[1].first);
    EXPECT_EQ(moving.results[1].second.size(), 10u);
}
