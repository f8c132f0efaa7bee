// "Send Application Diagnostics" of a 5,000-song database and a 10 MB trace log, to the test SMTP
// server (aiosmtpd, TLS from the first byte): the settings tab's own path on the application loop
// (the log copied, the database copied through SQLite's backup, its sessions emptied and
// vacuumed, each zipped and mailed from the worker thread) beside the same work done by the usual
// tools, in the same run: `sqlite3 .backup`, Python's zipfile with a MIME mail, and
// `curl --ssl-reqd smtps://` to the same server. Prints both medians and the ratio, and the
// longest the application loop took to answer a ping while ours ran (a frame is 16.7 ms).
#include "support/BenchAudio.h"
#include "support/Rounds.h"
#include "support/SongLibrary.h"
#include "support/TempFolder.h"
#include "support/TestServers.h"

#include "core/Application.h"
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
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace
{
constexpr char kLogin[] = "diagnostics@cantilune.test";
constexpr char kPassword[] = "bench-mail-password";
constexpr char kRecipient[] = "support@cantilune.test";
constexpr size_t kLogBytes = 10u * 1024u * 1024u;

class BenchApplication : public ClsApplication
{
public:
    ~BenchApplication() override { loop_.Stop(); }
};

class LoopCall : public ClsMessageTarget
{
public:
    explicit LoopCall(std::function<void()> function) : function_(std::move(function)) {}
    bool OnMessage(int32_t, int32_t) override
    {
        if (function_)
            function_();
        return true;
    }

private:
    std::function<void()> function_;
};

std::unique_ptr<BenchApplication> application;
ClsPointer<ClsSettingsView> tab;
std::string folder;
std::string logPath;
std::string databasePath;
std::string host;
std::string authority;
double longestStallMs = 0;

void OnLoop(std::function<void()> function)
{
    LoopCall call(std::move(function));
    application->GetLoop().Send(&call, 0, 0);
}

// A trace log of the program's own kind of lines.
bool WriteLog()
{
    FILE* file = std::fopen(logPath.c_str(), "w");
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

// Ours: the tab's diagnostics from the application loop, while a ping measures how long the loop
// takes to answer.
bool RunOurs()
{
    OnLoop([] { tab->OnSendDiagnosticsConfirmed(ClsPointer<ClsView>()); });
    std::atomic<bool> sending{true};
    double longest = 0;
    while (sending.load())
    {
        const auto start = std::chrono::steady_clock::now();
        OnLoop([&] { sending = tab->IsSendingDiagnostics(); });
        const double took = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        longest = std::max(longest, took);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    longestStallMs = std::max(longestStallMs, longest);
    bool sent = false;
    OnLoop(
        [&]
        {
            sent = ClsMessageView::Instance()->title.text == "Success";
            ClsMessageView::Instance()->title.SetText("");
        });
    return sent;
}

bool Curl(const std::string& mail)
{
    return RunCommand({"curl", "--silent", "--show-error", "--cacert", authority, "--ssl-reqd", "--login-options", "AUTH=LOGIN", "smtps://" + host,
                       "--mail-from", kLogin,
                       "--mail-rcpt", kRecipient, "--user", std::string(kLogin) + ":" + kPassword, "--upload-file",
                       mail});
}

// The peer: the same files, copied, zipped, mailed as MIME with the usual tools.
bool RunPeer()
{
    const std::string copy = folder + "/peer.db";
    std::remove(copy.c_str());
    const std::string script = std::string(CANTILUNE_SOURCE_DIR) + "/bench/support/diagnostics_peer.py";
    const std::string version = kServiceVersionText;
    return RunCommand({"/usr/bin/python3", script, logPath, folder + "/log.eml", kLogin, kRecipient,
                       "Application Diagnostics " + version}) &&
           Curl(folder + "/log.eml") && RunCommand({"sqlite3", databasePath, ".backup '" + copy + "'"}) &&
           RunCommand({"/usr/bin/python3", script, copy, folder + "/db.eml", kLogin, kRecipient,
                       "Application Database " + version}) &&
           Curl(folder + "/db.eml");
}
} // namespace

int main()
{
    const TestCertificates& certificates = TestCertificates::Get();
    if (!certificates.ok)
    {
        std::fprintf(stderr, "could not make the test certificates\n");
        return 1;
    }
    setenv("SSL_CERT_FILE", certificates.authority.c_str(), 1);
    authority = certificates.authority;
    setenv("CANTILUNE_INTERNET_CONNECTED", "0", 1);
    char made[] = "/tmp/cantilune-diagnosticsbench-XXXXXX";
    if (mkdtemp(made) == nullptr)
        return 1;
    folder = made;
    logPath = folder + "/Cantilune.log";
    databasePath = folder + "/client.db";
    ClsSongLibraryShape shape;
    shape.defaultArrangements = true;
    SmtpTestServer server;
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
    application = std::make_unique<BenchApplication>();
    application->GetLoop().Start();
    application->GetLoop().Send(application.get(), ClsApplication::MessageInit, 0);
    bool ready = false;
    OnLoop(
        [&]
        {
            ready = ClsDatabase::Instance()->Open(ClsString(databasePath.c_str()), 30000);
            tab = ClsPointer<ClsSettingsView>(new ClsSettingsView);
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
        comparison.target = 1.5;
        comparison.rounds = BenchRounds(5);
        RunComparison(comparison);
        ReportMilliseconds("diagnostics: longest application-loop answer while sending", longestStallMs, 16.7);
        std::printf("mails received: %zu\n", server.Mails().size());
    }
    else
    {
        std::fprintf(stderr, "could not open the database or build the tab\n");
    }

    OnLoop(
        []
        {
            tab = ClsPointer<ClsSettingsView>();
            ClsMessageView::Free();
            ClsDataManager::Free();
            ClsSettings::Free();
            ClsDatabase::Free();
        });
    application->GetLoop().Send(application.get(), ClsApplication::MessageFree, 0);
    application.reset();
    CloseLogFile();
    server.Stop();
    RemoveFolder(folder);
    return ready ? 0 : 1;
}
