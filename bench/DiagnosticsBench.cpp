// "Send Application Diagnostics" of a 5,000-song database and a 10 MB trace log, to the test SMTP
// server (aiosmtpd, TLS from the first byte): the settings tab's own path on the application loop
// (the log copied, the database copied through SQLite's backup, its sessions emptied and
// vacuumed, each zipped and mailed from the worker thread) beside the same work done by the usual
// tools, in the same run: `sqlite3 .backup`, Python's zipfile with a MIME mail, and
// `curl --ssl-reqd smtps://` to the same server. The tools' own start-up (each process, its
// libraries and modules) is measured in each round by the same commands on an empty file (curl
// on an empty local file, which makes no connection) and taken off the peer's time. Prints both
// medians and the ratio, and the
// longest the application loop was held while ours ran (its mutex, taken by a handler or by the
// worker's post, or the tab's own two handlers; a frame is 16.7 ms). A thread pings the loop
// meanwhile, and while the peer runs too: the longest answer while ours sends is held to two
// frames beside the idle loop's while the peer sends, since on a loaded machine the answers also
// count the time the loop's thread waits for a processor, whatever holds it.
#include "support/BenchAudio.h"
#include "support/BenchLoop.h"
#include "support/Rounds.h"
#include "support/SongLibrary.h"
#include "support/TempFolder.h"
#include "support/ServiceBench.h"
#include "support/TestServers.h"

#include "core/DeploymentSettings.h"
#include "core/Globals.h"
#include "core/Log.h"
#include "data/Database.h"
#include "data/Settings.h"
#include "online/DataManager.h"
#include "online/ServiceVersion.h"
#include "screens/SettingsView.h"
#include "ui/controls/MessageView.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

namespace
{
constexpr char kLogin[] = "diagnostics@cantilune.test";
constexpr char kPassword[] = "bench-mail-password";
constexpr char kRecipient[] = "support@cantilune.test";
constexpr size_t kLogBytes = 10u * 1024u * 1024u;

std::unique_ptr<ClsBenchApplication> application;
std::string folder;
std::string logPath;
std::string databasePath;
std::string host;
std::string authority;
// The longest the loop was held while ours ran (its mutex taken, or the tab's own handlers), and
// the longest a ping waited for the loop's answer while ours ran and while the peer ran.
double longestHoldMs = 0;
double longestPingOursMs = 0;
double longestPingPeerMs = 0;

// A trace log of the program's own kind of lines.
bool WriteLog()
{
    FILE* file = std::fopen(logPath.c_str(), "we");
    if (file == nullptr)
        return false;
    size_t written = 0;
    for (uint32_t line = 0; written < kLogBytes; ++line)
    {
        written += static_cast<size_t>(std::fprintf(
            file, "  ClsArrangementPlayer::Tick() state %u frame %u lyric \"Verse line %u\" %u ms\n", line % 17,
            line * 2205u, line % 9, (line * 7919u) % 1000u));
    }
    return std::fclose(file) == 0;
}

double MillisecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// A thread that asks the application loop for an answer every 2 ms while it runs: the longest
// round trip (the loop's thread woken, the answer back) and the longest wait for the loop's
// mutex (held by a handler, or by a thread posting to the loop).
class LoopPinger
{
public:
    LoopPinger()
        : thread_(
              [this]
              {
                  while (!stop_.load())
                  {
                      ClsMessageLoop& loop = application->GetLoop();
                      auto start = std::chrono::steady_clock::now();
                      loop.Mutex().lock();
                      loop.Mutex().unlock();
                      longestWaitMs = std::max(longestWaitMs, MillisecondsSince(start));
                      start = std::chrono::steady_clock::now();
                      OnLoop([] {});
                      longestAnswerMs = std::max(longestAnswerMs, MillisecondsSince(start));
                      std::this_thread::sleep_for(std::chrono::milliseconds(2));
                  }
              })
    {
    }
    // Stops the pings; the figures may be read afterwards.
    void Stop()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    ~LoopPinger() { Stop(); }

    double longestWaitMs = 0;
    double longestAnswerMs = 0;

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The settings tab, with the time its handler of the worker's answer holds the loop (joining the
// worker, showing the box) taken.
class TimedSettingsView : public ClsSettingsView
{
public:
    bool OnMessage(int32_t type, int32_t data) override
    {
        const auto start = std::chrono::steady_clock::now();
        const bool answer = ClsSettingsView::OnMessage(type, data);
        answerMs = MillisecondsSince(start);
        return answer;
    }
    double answerMs = 0; // on the loop
};

ClsPointer<TimedSettingsView> tab;

// Ours: the tab's diagnostics from the application loop, while a thread pings the loop.
bool RunOurs()
{
    LoopPinger pinger;
    double hold = 0;
    OnLoop(
        [&]
        {
            const auto start = std::chrono::steady_clock::now();
            tab->OnSendDiagnosticsConfirmed(ClsPointer<ClsView>());
            hold = MillisecondsSince(start);
        });
    bool sending = true;
    while (sending)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        OnLoop([&] { sending = tab->IsSendingDiagnostics(); });
    }
    pinger.Stop();
    bool sent = false;
    OnLoop(
        [&]
        {
            hold = std::max(hold, tab->answerMs);
            sent = ClsMessageView::Instance()->title.text == "Success";
            ClsMessageView::Instance()->title.SetText("");
        });
    longestHoldMs = std::max({longestHoldMs, hold, pinger.longestWaitMs});
    longestPingOursMs = std::max(longestPingOursMs, pinger.longestAnswerMs);
    return sent;
}

bool Curl(const std::string& mail)
{
    return RunCommand({"curl", "--silent", "--show-error", "--cacert", authority, "--ssl-reqd", "--login-options", "AUTH=LOGIN", "smtps://" + host,
                       "--mail-from", kLogin,
                       "--mail-rcpt", kRecipient, "--user", std::string(kLogin) + ":" + kPassword, "--upload-file",
                       mail});
}

// The same commands without work: the script on an empty file, the shell backing up an empty
// database, curl reading an empty local file.
bool RunPeerStartUp()
{
    const std::string script = std::string(CANTILUNE_SOURCE_DIR) + "/bench/support/diagnostics_peer.py";
    const std::string empty = folder + "/empty";
    const std::string copy = folder + "/empty-copy.db";
    std::remove(copy.c_str());
    auto curl = [&] { return RunCommand({"curl", "--silent", "--show-error", "--cacert", authority, "--output",
                                         folder + "/empty-download", "file://" + empty}); };
    return RunCommand({"/usr/bin/python3", script, empty, folder + "/empty.eml", kLogin, kRecipient, "Empty"}) &&
           curl() && RunCommand({"sqlite3", empty, ".backup '" + copy + "'"}) &&
           RunCommand({"/usr/bin/python3", script, empty, folder + "/empty.eml", kLogin, kRecipient, "Empty"}) &&
           curl();
}

// The peer: the same files, copied, zipped, mailed as MIME with the usual tools. The loop, idle
// meanwhile, is pinged as in ours: what the machine's load alone costs its answers.
bool RunPeer()
{
    LoopPinger pinger;
    const std::string copy = folder + "/peer.db";
    std::remove(copy.c_str());
    const std::string script = std::string(CANTILUNE_SOURCE_DIR) + "/bench/support/diagnostics_peer.py";
    const std::string version = ApplicationVersion;
    const bool ok = RunCommand({"/usr/bin/python3", script, logPath, folder + "/log.eml", kLogin, kRecipient,
                                "Application Diagnostics " + version}) &&
                    Curl(folder + "/log.eml") && RunCommand({"sqlite3", databasePath, ".backup '" + copy + "'"}) &&
                    RunCommand({"/usr/bin/python3", script, copy, folder + "/db.eml", kLogin, kRecipient,
                                "Application Database " + version}) &&
                    Curl(folder + "/db.eml");
    pinger.Stop();
    longestPingPeerMs = std::max(longestPingPeerMs, pinger.longestAnswerMs);
    return ok;
}
} // namespace

int main()
{
    if (!PrepareServiceBench("diagnosticsbench", false, folder))
        return 1;
    authority = TestCertificates::Get().authority;
    logPath = folder + "/Cantilune.log";
    databasePath = folder + "/client.db";
    ClsSongLibraryShape shape;
    shape.defaultArrangements = true;
    SmtpTestServer server;
    WriteWholeFile(folder + "/empty", "");
    if (!WriteLog() || !MakeSongLibrary(databasePath, shape) || !server.Start(kLogin, kPassword))
    {
        std::fprintf(stderr, "could not prepare the log, the database or the mail server\n");
        RemoveFolder(folder);
        return 1;
    }
    host = server.Host();
    ClsDeploymentSettings& deployment = ClsDeploymentSettings::Get();
    deployment.Set("MailHost", host.c_str());
    deployment.Set("MailAccount", kLogin);
    deployment.Set("MailPassword", kPassword);
    deployment.Set("DiagnosticsRecipient", kRecipient);
    ResourceFolder = CANTILUNE_RESOURCE_DIR;

    OpenLogFile(ClsString(logPath.c_str()), true);
    application = std::make_unique<ClsBenchApplication>();
    application->Start();
    bool ready = false;
    OnLoop(
        [&]
        {
            ready = ClsDatabase::Instance()->Open(ClsString(databasePath.c_str()), 30000);
            tab = ClsPointer<TimedSettingsView>(new TimedSettingsView);
            tab->SetSelf(ClsPointer<ClsView>(tab));
            ready = ready && tab->Setup();
        });
    std::printf("database %lld bytes, log %lld bytes\n",
                static_cast<long long>(std::filesystem::file_size(databasePath)),
                static_cast<long long>(std::filesystem::file_size(logPath)));

    if (ready)
    {
        ClsBenchComparison comparison;
        comparison.title = "diagnostics: 10 MB log and 5,000-song database mailed";
        comparison.ours = {"ours (settings tab, worker thread)", RunOurs, nullptr};
        comparison.peer = {"sqlite3 .backup, python zipfile, curl smtps", RunPeer, nullptr};
        comparison.peerOverhead = {"the same tools' start-up", RunPeerStartUp, nullptr};
        comparison.target = 1.5;
        comparison.rounds = BenchRounds(5);
        RunComparison(comparison);
        ReportMilliseconds("diagnostics: longest application-loop stall while sending", longestHoldMs, 16.7);
        // What the operator's input meets meanwhile, within two frames, beside the idle loop's
        // answers while the peer sends (a machine that holds every program up shows in both).
        ReportMillisecondsBeside("diagnostics: longest ping answer while ours sends", longestPingOursMs,
                                 "loop idle while the peer sends", longestPingPeerMs, 33.3);
        std::printf("mails received: %zu\n", server.Mails().size());
    }
    else
    {
        std::fprintf(stderr, "could not open the database or build the tab\n");
    }

    OnLoop(
        []
        {
            tab = ClsPointer<TimedSettingsView>();
            ClsMessageView::Free();
            ClsDataManager::Free();
            ClsSettings::Free();
            ClsDatabase::Free();
        });
    application->Finish();
    application.reset();
    CloseLogFile();
    server.Stop();
    RemoveFolder(folder);
    return ready ? BenchExitStatus() : 1;
}
