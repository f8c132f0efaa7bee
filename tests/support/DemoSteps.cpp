/*
 * Takes the demo from its launcher to a song ready to start, and measures what was heard.
 * StartDemo yields the account that LogInToDemo types in; DownloadDemoSong then returns the row
 * that LineUpDemoSong clicks, so the steps run in that order. Each step sends mouse or key input
 * and waits for its effect in the window's pixels, the program's log or its database. A step that
 * fails leaves its reason in the failure string.
 */
#include "support/DemoSteps.h"

#include "support/AudioCapture.h"
#include "support/SqliteShell.h"
#include "support/TempFolder.h"
#include "support/Wait.h"

#include <cmath>
#include <filesystem>
#include <regex>

namespace
{
// The songs tab's panel in the operator window.
constexpr int32_t kPanelWidth = 400;
constexpr int32_t kSearchY = 295;
// Its rows' buttons, at the panel's right end, below the window's top bar.
constexpr int32_t kButtonColumn = 110;
constexpr int32_t kListTop = 40;
} // namespace

std::vector<std::string> TreeLauncher(const std::vector<std::string>& arguments)
{
    std::vector<std::string> command = {"/usr/bin/python3", CANTILUNE_SOURCE_DIR "/service/launcher.py", "--program",
                                        CANTILUNE_BINARY_DIR "/src/cantilune", "--catalogue", CANTILUNE_DEMO_DIR};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return command;
}

bool StartDemo(ProgramRun& run, const std::vector<std::string>& command, const std::string& printed,
               DemoAccount& account, std::string& failure, const std::vector<std::string>& variables)
{
    // The account is looked for in this file, so one left by an earlier run would be matched at
    // once.
    std::filesystem::remove(printed);
    // After -c, "sh" becomes $0 and the output path $1; the shift leaves just the command in "$@".
    // The redirection is opened after cd /, so the path has to be absolute. With exec the launcher
    // takes the shell's place, leaving no shell between it and the test.
    std::vector<std::string> shell = {"/bin/sh", "-c", "out=\"$1\"; shift; cd / && exec \"$@\" >\"$out\"", "sh",
                                      printed};
    shell.insert(shell.end(), command.begin(), command.end());
    std::vector<std::string> all = {"CANTILUNE_DEPLOYMENT=", "SSL_CERT_FILE=", "CANTILUNE_INTERNET_CONNECTED="};
    all.insert(all.end(), variables.begin(), variables.end());
    if (!run.StartCommand(shell, all))
    {
        failure = run.Failure() + "\nprinted: " + ReadWholeFile(printed);
        return false;
    }
    static const std::regex kAccount("e-mail: +(\\S+)\\n +password: +(\\S+)\\n +The demo's data: +(\\S+)");
    // The match holds iterators into the searched string, so text lives outside the lambda and
    // must stay unchanged until the account has been copied out.
    std::smatch found;
    std::string text;
    if (!WaitUntil(
            [&]
            {
                text = ReadWholeFile(printed);
                return std::regex_search(text, found, kAccount);
            },
            30000))
    {
        failure = "no account printed: " + text;
        return false;
    }
    account = {found[1].str(), found[2].str(), found[3].str()};
    return true;
}

std::string ReadDatabase(const std::string& database, const std::string& sql)
{
    // The dot command needs a line of its own before the SQL; its unit is milliseconds.
    return SqliteShell(database, ".timeout 10000\n" + sql);
}

void DemoKeys(ProgramRun& run, const std::vector<std::string>& arguments)
{
    std::vector<std::string> command = {"xdotool"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    RunOnDisplay(run.server.Display(), command);
}

bool LogInToDemo(ProgramRun& run, const DemoAccount& account, std::string& failure)
{
    const std::string database = run.DataFolder() + "/client.db";
    auto shot = [&](const char* name) { return "shot " + run.SaveShot(name) + "\n" + run.Log(); };
    // A block without width means that the colour did not appear in time. The returns below use
    // the comma operator: the reason is assigned first, then false is returned.
    const XRect logIn = run.WaitForBlock(ScreenColour(210.0f, 0.0f, 1.0f), 200, 0);
    if (logIn.width <= 0)
        return failure = "no Log In button; " + shot("Demo-welcome"), false;
    run.ClickOperator(logIn.x + logIn.width / 2, logIn.y + logIn.height / 2);
    if (run.WaitForBlock(ScreenColour(210.0f, 0.1f, 0.3f), 350, 0).width <= 0)
        return failure = "no login form; " + shot("Demo-form"), false;
    // "--": a made password may begin with "-", which xdotool would take for an option.
    DemoKeys(run, {"type", "--delay", "20", "--", account.email});
    DemoKeys(run, {"key", "Tab"});
    DemoKeys(run, {"type", "--delay", "20", "--", account.password});
    DemoKeys(run, {"key", "Tab"});
    DemoKeys(run, {"key", "Return"});
    // The shell ends its output with a newline, so exactly one session reads as "1\n".
    if (!WaitUntil([&] { return ReadDatabase(database, "SELECT COUNT(*) FROM Sessions;") == "1\n"; }, 60000))
        return failure = "not signed in; " + shot("Demo-login"), false;
    return true;
}

int32_t DownloadDemoSong(ProgramRun& run, const std::string& search, const std::string& song, std::string& failure)
{
    const std::string database = run.DataFolder() + "/client.db";
    auto shot = [&](const char* name) { return "shot " + run.SaveShot(name) + "\n" + run.Log(); };
    const XColour green = ScreenColour(120.0f, 0.7f, 0.7f);
    const XColour download = ScreenColour(210.0f, 0.7f, 0.9f);
    // The rows the last look found (their tops), said with a failure beside the shot taken after it.
    std::vector<int32_t> rows;
    // Waits for exactly this many rows, not at least as many: the list has to shrink from three to
    // one after the search. Rows keeps the last look's result even when time runs out, for seen()
    // to report.
    auto looks = [&](const XColour& colour, size_t count, int32_t limitMs)
    {
        return WaitUntil(
            [&]
            {
                rows = SongsPanelRows(run, colour);
                return rows.size() == count;
            },
            limitMs);
    };
    auto seen = [&]
    {
        std::string text = " (the last look found " + std::to_string(rows.size()) + " at";
        for (int32_t y : rows)
            text += " " + std::to_string(y);
        return text + ")";
    };
    run.ClickOperator(47, 20);
    if (!looks(green, 3, 30000))
        return failure = "not three songs" + seen() + "; " + shot("Demo-songs"), -1;
    // The rows' buttons show in their column before the pane has come to rest.
    if (!run.WaitUntilStill())
        return failure = "the songs tab never came to rest; " + shot("Demo-songs"), -1;
    run.ClickOperator(kPanelWidth / 2, kSearchY);
    DemoKeys(run, {"type", "--delay", "60", search});
    if (!looks(green, 1, 20000))
        return failure = "not one song" + seen() + "; " + shot("Demo-search"), -1;
    // The row's download button may come a moment after its play button.
    if (!looks(download, 1, 20000))
        return failure = "no download button" + seen() + "; " + shot("Demo-download-button"), -1;
    // The rows now come from the download look. Ten pixels below the glyph's top lands on the
    // button, and the click's x is 400 - 14 - 20 = 366, inside the column that spans 290 to 400.
    const int32_t rowY = rows[0] + 10;
    run.ClickOperator(kPanelWidth - 14 - 20, rowY);
    // The song's id goes into the statement as it stands, so it must be a plain number. The
    // download gets two minutes.
    if (!WaitUntil([&] { return ReadDatabase(database, "SELECT downloaded FROM Songs WHERE id = " + song + ";") == "1\n"; },
                   120000))
        return failure = "not downloaded; " + shot("Demo-download"), -1;
    return rowY;
}

bool LineUpDemoSong(ProgramRun& run, int32_t rowY, const std::string& arrangement, std::string& failure)
{
    // At x = 100 the click falls well left of the button column, which starts at 290, so it
    // reaches the row itself and not one of its buttons.
    run.ClickOperator(kPanelWidth / 4, rowY);
    if (!run.WaitForLog("ClsPlayingView::AddArrangement(" + arrangement + ")"))
        return failure = "not lined up: " + run.Log(), false;
    if (!run.WaitForLog("ClsPlayingView buttons: Clear | Start"))
        return failure = "not ready to start; shot " + run.SaveShot("Demo-lined-up") + "\n" + run.Log(), false;
    return true;
}

std::vector<int32_t> SongsPanelRows(ProgramRun& run, const XColour& colour)
{
    // The button column alone: a look at the whole window (its six megabytes read, then every
    // pixel searched) took seconds on a loaded machine, so that a step waiting for the list to
    // change looked at it only a few times before its time ran out.
    const XRect window = run.OperatorRect();
    // Blocks found in this cut-out are measured from its own top, so column.y is added back below:
    // a block at 15 lies at 55 in the window.
    const XRect column{kPanelWidth - kButtonColumn, kListTop, kButtonColumn, window.height - kListTop};
    std::vector<XColour> pixels;
    std::vector<int32_t> rows;
    // An empty list also stands for a window that is too low or could not be read, so a waiting
    // caller simply looks again.
    if (column.height <= 0 || !run.session->WindowPixels(run.operatorWindow, column, pixels))
        return rows;
    for (const XRect& block : FindColourBlocks(pixels, column.width, colour, 2, 12))
    {
        const int32_t y = column.y + block.y;
        // One glyph may fall into several blocks, so tops within 30 pixels of the last kept one
        // count as the same row: 100, 104 and 160 give 100 and 160. This relies on blocks coming
        // from top to bottom.
        if (rows.empty() || y - rows.back() > 30)
            rows.push_back(y);
    }
    return rows;
}

bool HeardSound(const std::string& capturePath, double& seconds, double& loudness, std::string& failure,
                const std::string& log)
{
    DiskCapture whole(capturePath);
    ClsAudioDeviceReport report;
    const bool placed = !log.empty() && ReportFromLog(log, report);
    if (!(placed ? whole.Load(report) : whole.Load()))
        return failure = "no capture in " + capturePath, false;
    // Where the device ran dry (a loaded machine) it played silence of its own between the
    // program's frames: with the device's report, only what the program rendered is counted.
    DiskCapture capture;
    // With a device report, the stretches of each play are joined end to end, which leaves out the
    // silence between them. Without one the capture is measured as it is.
    if (placed)
        for (uint32_t play = 0; play < report.runStarts.Count(); ++play)
        {
            const DiskCapture played = whole.Played(play);
            capture.samples.insert(capture.samples.end(), played.samples.begin(), played.samples.end());
        }
    else
        capture = whole;
    int64_t first = -1, last = -1;
    double sum = 0;
    for (int64_t f = 0; f < capture.Frames(); ++f)
    {
        const float v = capture.At(f)[0];
        sum += double(v) * v;
        // Only the first channel is judged, and samples of 0.002 or less count as silence when the
        // ends are set.
        if (std::abs(v) > 0.002f)
        {
            first = first < 0 ? f : first;
            last = f;
        }
    }
    if (first < 0)
        return failure = "silent: " + std::to_string(capture.Frames()) + " frames", false;
    // The rate is taken as 44100: first sound at frame 44100 and last at 132300 give 2.0 seconds.
    seconds = double(last - first) / 44100.0;
    loudness = std::sqrt(sum / double(last - first + 1));
    // On success too the string is filled, here with the capture's length and any dry spells, so
    // callers must go by the return value and not by whether it is empty.
    failure = std::to_string(whole.Frames()) + " frames" +
              (placed && !report.drySpells.IsEmpty() ? "; the device ran dry: " + DescribeDropouts(report) : "");
    return true;
}

bool AnyProcessNaming(const std::string& text)
{
    // Entries of /proc whose names are all digits are processes. The caller is among them, so text
    // in its own command line counts as well.
    for (const auto& entry : std::filesystem::directory_iterator("/proc"))
    {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        // Arguments in cmdline are separated by zero bytes, not spaces, so the text has to lie
        // within a single argument to be found.
        if (ReadWholeFile(entry.path() / "cmdline").find(text) != std::string::npos)
            return true;
    }
    return false;
}
