// The start-up's boxes in the operator window of the built program, as the operator meets them:
// a database that cannot be upgraded and a crash dump left from an earlier run bring the
// "Diagnostics" question above the "Error" question; each is answered with a click.
#include "online/ServiceVersion.h"
#include "support/ProgramRun.h"
#include "support/TempFolder.h"
#include "support/TestServers.h"
#include "support/Wait.h"
#include "ui/views/ThemeColours.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
// The answer buttons the operator window shows: the highlighted ones and the plain ones, top
// first.
struct Buttons
{
    std::vector<XRect> highlighted;
    std::vector<XRect> plain;
};

bool operator==(const Buttons& a, const Buttons& b)
{
    return a.highlighted == b.highlighted && a.plain == b.plain;
}

// The boxes are centred on the window, never inside the 400-wide panel beside the preview,
// where the welcome page's "Sign Up" has the accent colour too.
std::vector<XRect> OutsidePanel(const std::vector<XRect>& blocks)
{
    std::vector<XRect> outside;
    for (const XRect& block : blocks)
        if (block.x + block.width > 400)
            outside.push_back(block);
    return outside;
}

// The buttons once the window has stood still (a box that opens or closes has finished), or,
// when the preview beside the boxes goes on moving, once two looks 100 ms apart agree.
Buttons SeenButtons(ProgramRun& run)
{
    run.WaitUntilStill();
    Buttons seen;
    Buttons before;
    bool first = true;
    WaitUntil(
        [&]
        {
            std::vector<XColour> pixels;
            XRect area;
            if (!run.OperatorPixels(pixels, area))
                return false;
            // Answer buttons are 100 wide at least; a title's letters never make such a run, and
            // the pane button "Songs" (87 wide, the accent colour too) is narrower.
            seen.highlighted = OutsidePanel(FindColourBlocks(pixels, area.width, ScreenColour(ColourAccent), 95));
            seen.plain = OutsidePanel(FindColourBlocks(pixels, area.width, ScreenColour(0.0f, 0.0f, 0.7f), 95));
            const bool same = !first && seen == before;
            first = false;
            before = seen;
            if (!same)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            return same;
        },
        60000);
    return seen;
}

std::vector<std::string> FilesStartingWith(const std::string& folder, const std::string& prefix)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
    {
        std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) == 0)
            names.push_back(name);
    }
    return names;
}

void Click(ProgramRun& run, const XRect& button)
{
    run.ClickOperator(button.x + button.width / 2, button.y + button.height / 2);
}

constexpr char kMailAccount[] = "reports@example.org";
constexpr char kMailPassword[] = "mail secret 5c1e";
constexpr char kRecipient[] = "crashes@example.org";
const char kDump[] = "a crash dump of an earlier run\n\x01\x02 and its frames";

// A run whose last crash left its dump and whose diagnostics mail goes to the test's server.
void PrepareCrashedRun(ProgramRun& run, const SmtpTestServer& mail, std::vector<std::string>& variables)
{
    std::filesystem::create_directories(run.DataFolder());
    std::filesystem::create_directories(run.ContentFolder());
    WriteWholeFile(run.ContentFolder() + "/Cantilune.dmp", kDump);
    WriteWholeFile(run.home / "deployment.conf", "MailHost=" + mail.Host() + "\nMailAccount=" + kMailAccount +
                                                     "\nMailPassword=" + kMailPassword +
                                                     "\nDiagnosticsRecipient=" + kRecipient + "\n");
    variables = {"CANTILUNE_DEPLOYMENT=" + run.home / "deployment.conf",
                 "SSL_CERT_FILE=" + TestCertificates::Get().authority};
}

// A crashed run against a mail server that holds each mail's answer: "Yes" to the offer, and
// the report's mail waits at the server.
void AnswerYesToTheOfferWhileTheServerHoldsTheMail(ProgramRun& run, SmtpTestServer& mail)
{
    ASSERT_TRUE(mail.StartHeld(kMailAccount, kMailPassword));
    std::vector<std::string> variables;
    PrepareCrashedRun(run, mail, variables);
    ASSERT_TRUE(run.Start(variables)) << run.Failure();
    ASSERT_TRUE(run.WaitForLog("Question \"Diagnostics\"")) << run.Log();
    Buttons offer = SeenButtons(run);
    if (offer.highlighted.size() != 1 || offer.plain.size() != 1)
        ADD_FAILURE() << "shot " << run.SaveShot("CrashReport-offer");
    ASSERT_EQ(offer.highlighted.size(), 1u);
    Click(run, offer.highlighted[0]);
    ASSERT_TRUE(WaitUntil([&] { return mail.Held(); }, 60000)) << run.Log();
}

size_t Count(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// The program's wait status: it exited with 0 after its last log line.
void ExpectOrderlyExit(ProgramRun& run, int32_t status)
{
    ASSERT_TRUE(WIFEXITED(status)) << status << "\n" << run.Log();
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::string log = run.Log();
    size_t lastLine = log.rfind('\n', log.size() - 2);
    EXPECT_EQ(log.compare(lastLine + 1, 18, "Closing LogFile : "), 0) << log;
}

void ExpectOrderlyEnd(ProgramRun& run)
{
    ExpectOrderlyExit(run, run.End(SIGTERM));
}

// A database that cannot be upgraded and a crash dump from an earlier run: the start-up asks
// about the dump above the error.
void PrepareDumpAndBrokenDatabase(ProgramRun& run)
{
    std::filesystem::create_directories(run.DataFolder());
    std::filesystem::create_directories(run.ContentFolder());
    sqlite3* connection = nullptr;
    ASSERT_EQ(sqlite3_open((run.DataFolder() + "/client.db").c_str(), &connection), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(connection, "CREATE TABLE Tracks (id INTEGER PRIMARY KEY)", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(connection);
    WriteWholeFile(run.ContentFolder() + "/Cantilune.dmp", "a crash dump of an earlier run");
}
} // namespace

TEST(StartUpBoxesTest, ADumpLeftBehindIsAskedAboutAboveTheErrorAndQuitEndsTheProgram)
{
    ProgramRun run;
    PrepareDumpAndBrokenDatabase(run);

    ASSERT_TRUE(run.Start()) << run.Failure();
    ASSERT_TRUE(run.WaitForLog("Question \"Diagnostics\"")) << run.Log();
    std::string log = run.Log();
    EXPECT_NE(log.find("Question \"Error\": Failed to upgrade regions from 0 to 1\n\nPlease contact Cantilune "
                       "support at "),
              std::string::npos)
        << log;
    EXPECT_LT(log.find("Question \"Error\""), log.find("Question \"Diagnostics\"")) << log;

    // The "Diagnostics" box lies over the "Error" box: its "Yes" and "No" show, "Quit" does not.
    Buttons first = SeenButtons(run);
    if (first.highlighted.size() != 1 || first.plain.size() != 1)
    {
        ADD_FAILURE() << "shot " << run.SaveShot("StartUpBoxes-Diagnostics");
        for (const XRect& r : first.highlighted)
            ADD_FAILURE() << r.x << "," << r.y << " " << r.width << "x" << r.height;
    }
    ASSERT_EQ(first.highlighted.size(), 1u);
    ASSERT_EQ(first.plain.size(), 1u);
    const XRect yes = first.highlighted[0];
    const XRect no = first.plain[0];
    EXPECT_EQ(yes.width, 100);
    EXPECT_EQ(yes.y, no.y);
    EXPECT_EQ(no.x, yes.x + yes.width + 10);
    // Centred in the operator window, which is inset 100 on the primary monitor.
    XRect window = run.OperatorRect();
    EXPECT_TRUE(window == (XRect{100, 100, 1720, 880}));
    EXPECT_NEAR((yes.x + no.x + no.width) / 2, window.width / 2, 2);

    // "No" sets the dump aside under its dated name; the "Error" question stays.
    Click(run, no);
    ASSERT_TRUE(WaitUntil([&] { return !PathExists(run.ContentFolder() + "/Cantilune.dmp"); }, 20000));
    std::vector<std::string> aside = FilesStartingWith(run.ContentFolder(), "cantilune-(");
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(aside[0].size(), std::string("cantilune-(2024-01-02-03-04-05).dmp").size()) << aside[0];
    EXPECT_EQ(ReadWholeFile(run.ContentFolder() + "/" + aside[0]), "a crash dump of an earlier run");

    Buttons second = SeenButtons(run);
    if (second.highlighted.size() != 1 || !second.plain.empty())
        ADD_FAILURE() << "shot " << run.SaveShot("StartUpBoxes-Error");
    ASSERT_EQ(second.highlighted.size(), 1u);
    EXPECT_TRUE(second.plain.empty());
    int status = 0;
    EXPECT_NE(waitpid(run.Pid(), &status, WNOHANG), run.Pid()); // it waits for the operator

    // "Quit" ends the program in order.
    Click(run, second.highlighted[0]);
    status = run.WaitForEnd();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    log = run.Log();
    EXPECT_NE(log.find("ClsInternalView::Quit()"), std::string::npos) << log;
    size_t lastLine = log.rfind('\n', log.size() - 2);
    EXPECT_EQ(log.compare(lastLine + 1, 18, "Closing LogFile : "), 0) << log;
    EXPECT_FALSE(PathExists(run.ContentFolder() + "/Cantilune.dmp"));
    // The database was set aside; the next start makes a new one.
    EXPECT_FALSE(PathExists(run.DataFolder() + "/client.db"));
    EXPECT_EQ(FilesStartingWith(run.DataFolder(), "client_").size(), 1u);
}

// The same two boxes answered from the keyboard, the top one first: other keys do nothing,
// Escape answers "No" to the dump (its last answer) and leaves the "Error" box, whose Enter
// presses its highlighted "Quit".
TEST(StartUpBoxesTest, TheStackedBoxesTakeTheKeysTopFirst)
{
    ProgramRun run;
    PrepareDumpAndBrokenDatabase(run);
    ASSERT_TRUE(run.Start()) << run.Failure();
    ASSERT_TRUE(run.WaitForLog("Question \"Diagnostics\"")) << run.Log();
    Buttons first = SeenButtons(run);
    ASSERT_EQ(first.highlighted.size(), 1u) << "shot " << run.SaveShot("StartUpKeys-Diagnostics");
    ASSERT_EQ(first.plain.size(), 1u);

    for (const char* key : {"Down", "Up", "Tab", "a", "BackSpace"})
        RunOnDisplay(run.server.Display(), {"xdotool", "key", key});
    EXPECT_TRUE(SeenButtons(run) == first) << "shot " << run.SaveShot("StartUpKeys-other-keys");
    EXPECT_TRUE(PathExists(run.ContentFolder() + "/Cantilune.dmp"));

    RunOnDisplay(run.server.Display(), {"xdotool", "key", "Escape"});
    ASSERT_TRUE(WaitUntil([&] { return !PathExists(run.ContentFolder() + "/Cantilune.dmp"); }, 20000));
    EXPECT_EQ(FilesStartingWith(run.ContentFolder(), "cantilune-(").size(), 1u);
    Buttons second = SeenButtons(run);
    ASSERT_EQ(second.highlighted.size(), 1u) << "shot " << run.SaveShot("StartUpKeys-Error");
    EXPECT_TRUE(second.plain.empty());
    int status = 0;
    EXPECT_NE(waitpid(run.Pid(), &status, WNOHANG), run.Pid());

    RunOnDisplay(run.server.Display(), {"xdotool", "key", "Return"});
    ExpectOrderlyExit(run, run.WaitForEnd());
    EXPECT_NE(run.Log().find("ClsInternalView::Quit()"), std::string::npos) << run.Log();
}

// "Yes" mails the dump, zipped, to the diagnostics recipient. The mail server takes its time:
// meanwhile the window answers the pointer (the preview brings up "Hide") and the dump stays;
// once the server has accepted the mail the dump is set aside under its dated name and no
// further question comes.
TEST(StartUpBoxesTest, YesMailsTheZippedDumpWhileTheWindowGoesOnThenSetsItAside)
{
    SmtpTestServer mail;
    ProgramRun run;
    AnswerYesToTheOfferWhileTheServerHoldsTheMail(run, mail);
    if (HasFatalFailure())
        return;
    // The mail waits for the server's answer; the window goes on.
    const XRect hideArea{400, 0, 100, 45};
    const XColour accent = ScreenColour(ColourAccent);
    // Moves of the pointer over the preview still bring up "Hide".
    EXPECT_TRUE(run.WaitForBlockAfterMoves(800, 400, accent, hideArea))
        << "shot " << run.SaveShot("CrashReport-hide");
    EXPECT_TRUE(mail.Mails().empty());
    EXPECT_EQ(ReadWholeFile(run.ContentFolder() + "/Cantilune.dmp"), kDump);

    mail.Release();
    ASSERT_TRUE(WaitUntil([&] { return !PathExists(run.ContentFolder() + "/Cantilune.dmp"); }, 60000)) << run.Log();
    ASSERT_EQ(mail.Mails().size(), 1u);
    EXPECT_EQ(mail.Mails()[0], std::string("1 ") + kMailAccount + " " + kRecipient);
    EXPECT_NE(mail.MailContent(1).find(std::string("Subject: Crash Report ") + ApplicationVersion + "\r\n"),
              std::string::npos)
        << mail.MailContent(1);
    TempFolder unpacked;
    WriteWholeFile(unpacked / "received.zip", mail.Attachment(1, "Cantilune.dmp.zip"));
    ASSERT_TRUE(RunCommand({"unzip", "-q", unpacked / "received.zip", "-d", unpacked / "out"}));
    EXPECT_EQ(ReadWholeFile(unpacked / "out/Cantilune.dmp"), kDump);
    // Set aside under its dated name, the zip gone.
    std::vector<std::string> aside = FilesStartingWith(run.ContentFolder(), "cantilune-(");
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(aside[0].size(), std::string("cantilune-(2024-01-02-03-04-05).dmp").size()) << aside[0];
    EXPECT_EQ(ReadWholeFile(run.ContentFolder() + "/" + aside[0]), kDump);
    EXPECT_FALSE(PathExists(run.ContentFolder() + "/Cantilune.dmp.zip"));
    run.WaitUntilStill();
    EXPECT_EQ(Count(run.Log(), "Question \"Diagnostics\""), 1u) << run.Log();
    ExpectOrderlyEnd(run);
    // The password never reaches the log.
    EXPECT_EQ(run.Log().find(kMailPassword), std::string::npos);
}

// The program told to end while the report is on its way: the shut-down, inside the application
// loop's handler, waits for the mail, and the mail's thread does not wait for the loop in turn.
// Once the server has taken the mail the program ends in order, and the dump that went is set
// aside, so that the next start does not offer it again.
TEST(StartUpBoxesTest, EndedWhileTheReportIsOnItsWayTheProgramWaitsForTheMailThenEndsInOrder)
{
    SmtpTestServer mail;
    ProgramRun run;
    AnswerYesToTheOfferWhileTheServerHoldsTheMail(run, mail);
    if (HasFatalFailure())
        return;

    kill(run.Pid(), SIGTERM);
    ASSERT_TRUE(run.WaitForLog("ClsInternalView::Free() waits for the crash report")) << run.Log();
    EXPECT_EQ(ReadWholeFile(run.ContentFolder() + "/Cantilune.dmp"), kDump);
    mail.Release();
    ExpectOrderlyExit(run, run.WaitForEnd(30000));
    ASSERT_EQ(mail.Mails().size(), 1u);
    EXPECT_NE(mail.MailContent(1).find(std::string("Subject: Crash Report ") + ApplicationVersion + "\r\n"),
              std::string::npos);
    EXPECT_FALSE(PathExists(run.ContentFolder() + "/Cantilune.dmp"));
    std::vector<std::string> aside = FilesStartingWith(run.ContentFolder(), "cantilune-(");
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(ReadWholeFile(run.ContentFolder() + "/" + aside[0]), kDump);
}

// A mail the server refuses asks whether to retry next time. "Yes" keeps the dump, and the
// next start offers it again; there "No" sets it aside.
TEST(StartUpBoxesTest, ARefusedMailAsksToRetryNextTimeAndYesKeepsTheDumpForTheNextStart)
{
    SmtpTestServer mail;
    ASSERT_TRUE(mail.Start(kMailAccount, kMailPassword, {kRecipient}));
    ProgramRun run;
    std::vector<std::string> variables;
    PrepareCrashedRun(run, mail, variables);
    ASSERT_TRUE(run.Start(variables)) << run.Failure();
    ASSERT_TRUE(run.WaitForLog("Question \"Diagnostics\"")) << run.Log();
    Buttons offer = SeenButtons(run);
    ASSERT_EQ(offer.highlighted.size(), 1u) << "shot " << run.SaveShot("CrashRetry-offer");
    Click(run, offer.highlighted[0]);

    ASSERT_TRUE(run.WaitForLog("Question \"Diagnostics\": Cantilune failed to send information to Cantilune.\n\n"
                               "Do you want to retry again next time?"))
        << run.Log();
    EXPECT_TRUE(mail.Mails().empty());
    Buttons retry = SeenButtons(run);
    if (retry.highlighted.size() != 1 || retry.plain.size() != 1)
        ADD_FAILURE() << "shot " << run.SaveShot("CrashRetry-question");
    ASSERT_EQ(retry.highlighted.size(), 1u);
    ASSERT_EQ(retry.plain.size(), 1u);
    Click(run, retry.highlighted[0]);
    // The box closes; the dump stays, nothing is set aside.
    EXPECT_TRUE(WaitUntil(
        [&]
        {
            Buttons seen = SeenButtons(run);
            return seen.highlighted.empty() && seen.plain.empty();
        },
        20000))
        << "shot " << run.SaveShot("CrashRetry-closed");
    EXPECT_EQ(ReadWholeFile(run.ContentFolder() + "/Cantilune.dmp"), kDump);
    EXPECT_TRUE(FilesStartingWith(run.ContentFolder(), "cantilune-(").empty());
    ExpectOrderlyEnd(run);

    // The next start offers the dump again; "No" sets it aside.
    ASSERT_TRUE(run.Start(variables)) << run.Failure();
    ASSERT_TRUE(WaitUntil([&] { return Count(run.Log(), "Question \"Diagnostics\"") == 1; }, 60000)) << run.Log();
    Buttons again = SeenButtons(run);
    ASSERT_EQ(again.plain.size(), 1u) << "shot " << run.SaveShot("CrashRetry-again");
    Click(run, again.plain[0]);
    ASSERT_TRUE(WaitUntil([&] { return !PathExists(run.ContentFolder() + "/Cantilune.dmp"); }, 20000));
    std::vector<std::string> aside = FilesStartingWith(run.ContentFolder(), "cantilune-(");
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(ReadWholeFile(run.ContentFolder() + "/" + aside[0]), kDump);
    EXPECT_TRUE(mail.Mails().empty());
    ExpectOrderlyEnd(run);
}

namespace
{
// Makes a folder read-only for the program for as long as it lives: a read-only file system
// mounted on it when the test runs as root (whom no mode bit stops), else its mode bits.
class ReadOnlyFolder
{
public:
    explicit ReadOnlyFolder(const std::string& path) : path_(path)
    {
        std::filesystem::create_directories(path_);
        if (geteuid() == 0)
            mounted_ = mount("cantilune-read-only", path_.c_str(), "tmpfs", MS_RDONLY | MS_NOSUID | MS_NODEV,
                             "size=64k") == 0;
        else
            chmod(path_.c_str(), 0555);
    }
    ~ReadOnlyFolder()
    {
        if (mounted_)
            umount2(path_.c_str(), MNT_DETACH);
        else
            chmod(path_.c_str(), 0755);
    }
    bool Ready() const { return access(path_.c_str(), W_OK) != 0; }

private:
    std::string path_;
    bool mounted_ = false;
};
} // namespace

// The content folder cannot be written to: the program starts with its content (and its log)
// in the data folder, and its first box says which folder it could not use and where things are.
TEST(StartUpBoxesTest, AReadOnlyContentFolderIsSaidAndTheLogGoesToTheDataFolder)
{
    ProgramRun run;
    ReadOnlyFolder readOnly(run.ContentFolder());
    ASSERT_TRUE(readOnly.Ready());
    ASSERT_TRUE(run.Start({"CANTILUNE_INTERNET_CONNECTED=0"})) << run.Failure();
    const std::string log = run.DataFolder() + "/Cantilune.log";
    const std::string box = "ClsMessageView::Show(\"The folder " + run.ContentFolder() +
                            "/ cannot be written to.\n\nSongs, pictures and the log are kept in " + run.DataFolder() +
                            "/ instead.\")";
    EXPECT_TRUE(WaitUntil([&] { return ReadWholeFile(log).find(box) != std::string::npos; }, 60000))
        << ReadWholeFile(log);
    Buttons seen = SeenButtons(run);
    if (seen.highlighted.size() != 1)
        ADD_FAILURE() << "shot " << run.SaveShot("StartUpBoxes-ReadOnlyContent");
    EXPECT_EQ(seen.highlighted.size(), 1u);
    EXPECT_FALSE(PathExists(run.ContentFolder() + "/Cantilune.log"));
    const int32_t status = run.End(SIGTERM);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::string text = ReadWholeFile(log);
    EXPECT_NE(text.find("Closing LogFile : "), std::string::npos) << text;
}
