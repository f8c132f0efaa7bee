// The program as a desktop user gets it: installed with `cmake --install` under a prefix (into a
// DESTDIR, as a package build does) and started from there, far from the source tree and the
// build, with nothing telling it where its files are; the `cantilune` command that the menu's
// entry runs, which brings the demo service when no deployment names a web service; and the .deb
// that CPack makes of the same.
#include "support/DemoSteps.h"
#include "support/ProgramRun.h"
#include "support/TempFolder.h"
#include "support/TestServers.h"
#include "support/Wait.h"
#include "support/WebServiceStandIn.h"
#include "ui/views/ThemeColours.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>

namespace
{
// Runs a command to its end with the variables given; its exit status, its output in output.
int32_t RunToEnd(const std::vector<std::string>& command, std::string& output,
            const std::vector<std::string>& variables = {})
{
    // As long as the test itself may take: building and checking the package takes minutes.
    return RunOnDisplay(":0", command, &output, nullptr, variables, 1200000);
}

// This build installed under /usr into the stage, as a package build installs it; false with
// the installer's output in output when it failed.
bool InstallInto(const TempFolder& stage, std::string& output)
{
    return RunToEnd({CANTILUNE_CMAKE_COMMAND, "--install", CANTILUNE_BINARY_DIR, "--prefix", "/usr"}, output,
                    {"DESTDIR=" + stage.Path()}) == 0;
}

// The comma-separated entries of a Depends field, each without its version.
std::vector<std::string> PackageNames(const std::string& depends)
{
    std::vector<std::string> names;
    std::stringstream stream(depends);
    std::string entry;
    while (std::getline(stream, entry, ','))
    {
        const size_t start = entry.find_first_not_of(" \n");
        const size_t end = entry.find_first_of(" (\n", start);
        if (start != std::string::npos)
            names.push_back(entry.substr(start, end == std::string::npos ? std::string::npos : end - start));
    }
    return names;
}

bool Holds(const std::vector<std::string>& names, const std::string& name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

// The words of the desktop entry's Exec line.
std::vector<std::string> ExecWords(const std::string& entry)
{
    const std::string text = ReadWholeFile(entry);
    const size_t at = text.find("\nExec=");
    std::vector<std::string> words;
    if (at == std::string::npos)
        return words;
    std::stringstream line(text.substr(at + 6, text.find('\n', at + 6) - at - 6));
    std::string word;
    while (line >> word)
        words.push_back(word);
    return words;
}
} // namespace

TEST(InstalledProgramTest, StartsFromItsPrefixWithItsFontsAndCarriesADesktopEntryAndIcon)
{
    TempFolder stage;
    std::string output;
    ASSERT_TRUE(InstallInto(stage, output)) << output;
    const std::string prefix = stage / "usr";
    EXPECT_TRUE(PathExists(prefix + "/share/cantilune/nimbus_sans_l_regular.ttf"));
    EXPECT_TRUE(PathExists(prefix + "/share/icons/hicolor/scalable/apps/cantilune.svg"));
    EXPECT_TRUE(PathExists(prefix + "/share/man/man1/cantilune.1.gz"));
    // The deployment file is the administrator's, in /etc, not among the program's own files.
    EXPECT_TRUE(PathExists(stage / "etc/cantilune/deployment.conf"));
    EXPECT_FALSE(PathExists(prefix + "/share/cantilune/deployment.conf"));
    const std::string entry = prefix + "/share/applications/cantilune.desktop";
    EXPECT_EQ(RunToEnd({"desktop-file-validate", entry}, output), 0) << output;
    EXPECT_EQ(ExecWords(entry), (std::vector<std::string>{"cantilune", "--from-menu"}));
    EXPECT_NE(ReadWholeFile(entry).find("\nIcon=cantilune\n"), std::string::npos);
    // The program is installed without its debugging information and comment section.
    const std::string program = prefix + "/lib/cantilune/cantilune";
    ASSERT_EQ(RunToEnd({"readelf", "-S", "-W", program}, output), 0) << output;
    EXPECT_EQ(output.find(".debug_info"), std::string::npos);
    EXPECT_EQ(output.find(".comment"), std::string::npos);

    // Nothing points it at its files: it finds them from its own prefix.
    ProgramRun run;
    run.program = program;
    ASSERT_TRUE(run.Start({"CANTILUNE_RESOURCES=", "CANTILUNE_DEPLOYMENT="})) << run.Failure();
    EXPECT_TRUE(run.WaitForLog("ClsApplication::Init()")) << run.Log();
    // The welcome page shows its buttons only once their font has loaded; the label drawn in
    // "Log In" is the font at work.
    const XColour white = ScreenColour(210.0f, 0.0f, 1.0f);
    const XColour label = ScreenColour(ColourAccent.hue, 0.5f, 0.8f);
    bool drawn = WaitUntil(
        [&]
        {
            std::vector<XColour> pixels;
            XRect area;
            if (!run.WaitUntilStill() || !run.OperatorPixels(pixels, area))
                return false;
            for (const XRect& block : FindColourBlocks(pixels, area.width, white, 190))
            {
                int32_t labelled = 0;
                for (int32_t y = block.y; y < block.y + block.height; ++y)
                    for (int32_t x = block.x; x < block.x + block.width; ++x)
                    {
                        const XColour& c = pixels[size_t(y) * size_t(area.width) + size_t(x)];
                        labelled += std::abs(c.r - label.r) < 24 && std::abs(c.g - label.g) < 24 &&
                                    std::abs(c.b - label.b) < 24;
                    }
                if (labelled > 20)
                    return true;
            }
            return false;
        },
        60000);
    EXPECT_TRUE(drawn) << "shot " << run.SaveShot("Installed-welcome") << "\n" << run.Log();
    EXPECT_EQ(run.Log().find("Resource folder"), std::string::npos) << run.Log();
    EXPECT_NE(run.projectionWindow, 0u);
    const int32_t status = run.End(SIGTERM);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// Started as the desktop's menu starts it, with no deployment configured: the launcher brings up
// the installed demo service and shows its account; with that account the operator signs in,
// downloads a demo song, plays it and hears it.
TEST(InstalledProgramTest, TheMenuEntryStartsTheDemoWhoseSongIsHeard)
{
    TempFolder stage;
    std::string output;
    ASSERT_TRUE(InstallInto(stage, output)) << output;
    const std::string prefix = stage / "usr";
    const std::vector<std::string> command = ExecWords(prefix + "/share/applications/cantilune.desktop");
    ASSERT_FALSE(command.empty());

    ProgramRun run;
    const std::string printed = run.home / "printed.txt";
    const char* path = std::getenv("PATH");
    DemoAccount account;
    std::string failure;
    ASSERT_TRUE(StartDemo(run, command, printed, account, failure,
                          {"PATH=" + prefix + "/bin:" + (path != nullptr ? path : "/usr/bin:/bin")}))
        << failure;
    // The account shows in a box as well, since nobody reads what a menu's program prints; the
    // operator closes it.
    const std::vector<uint64_t> boxes = run.session->WaitForWindows("Starting Cantilune", 1, 30000);
    ASSERT_EQ(boxes.size(), 1u) << "shot " << run.SaveShot("Installed-account-box");
    run.session->SendClose(boxes[0]);
    EXPECT_TRUE(WaitUntil([&] { return run.session->WindowsNamed("Starting Cantilune").empty(); }, 20000));

    ASSERT_TRUE(LogInToDemo(run, account, failure)) << failure;
    // "Wide Open Road", its default arrangement, and the first words of its first verse.
    const int32_t rowY = DownloadDemoSong(run, "open road", "5201", failure);
    ASSERT_GE(rowY, 0) << failure;
    ASSERT_TRUE(LineUpDemoSong(run, rowY, "8201", failure)) << failure;
    const size_t before = run.Log().size();
    DemoKeys(run, {"key", "Return"});
    ASSERT_TRUE(run.WaitForLog("ClsPlayingView buttons: End Song | Playing")) << run.Log();
    ASSERT_TRUE(WaitUntil([&] { return run.Log().find("Maps on the dashboard", before) != std::string::npos; },
                          60000))
        << run.Log();
    // Escape lines up the song's End, and once more fades it out.
    const size_t ending = run.Log().size();
    DemoKeys(run, {"key", "Escape"});
    ASSERT_TRUE(WaitUntil([&] { return run.Log().find("ClsPlayingView buttons:", ending) != std::string::npos; },
                          30000));
    DemoKeys(run, {"key", "Escape"});
    ASSERT_TRUE(WaitUntil([&] { return run.Log().find("ClsPlayingView buttons: Clear | Start", ending) !=
                                       std::string::npos; },
                          120000))
        << run.Log();
    const int32_t status = run.End(SIGTERM);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(WaitUntil([&] { return !AnyProcessNaming(account.folder); }, 20000)) << "a demo process runs on";

    // The sound device heard music: seconds of it, not a murmur.
    double heard = 0, loudness = 0;
    ASSERT_TRUE(HeardSound(run.home / "capture.raw", heard, loudness, failure)) << failure;
    EXPECT_GE(heard, 3.0) << failure;
    EXPECT_GT(loudness, 0.02);
}

// A deployment that names a web service takes the demo's place: the installation's own file in
// /etc, and a file named by CANTILUNE_DEPLOYMENT before it.
TEST(InstalledProgramTest, ADeploymentInEtcOrTheEnvironmentTakesTheDemosPlace)
{
    TempFolder stage;
    std::string output;
    ASSERT_TRUE(InstallInto(stage, output)) << output;
    WebServiceStandIn installed;
    WebServiceStandIn given;
    ASSERT_TRUE(installed.Start(StandInAccountData()));
    ASSERT_TRUE(given.Start(StandInAccountData()));
    WriteWholeFile(stage / "etc/cantilune/deployment.conf", "WebHost=" + installed.Host() + "\n");
    WriteWholeFile(stage / "given.conf", "WebHost=" + given.Host() + "\n");

    struct Case
    {
        std::string deployment; // CANTILUNE_DEPLOYMENT
        WebServiceStandIn* reached;
        WebServiceStandIn* passed;
    };
    const Case cases[] = {{"", &installed, &given}, {stage / "given.conf", &given, &installed}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.deployment);
        installed.ClearRequests();
        given.ClearRequests();
        ProgramRun run;
        ASSERT_TRUE(run.StartCommand({stage / "usr/bin/cantilune"}, {"CANTILUNE_DEPLOYMENT=" + c.deployment,
                                                                    "SSL_CERT_FILE=" + TestCertificates::Get().authority,
                                                                    "CANTILUNE_INTERNET_CONNECTED=1"}))
            << run.Failure();
        // The program registers its device with the service the deployment names.
        EXPECT_TRUE(WaitUntil(
            [&]
            {
                const std::vector<std::string> lines = c.reached->Lines();
                return std::find(lines.begin(), lines.end(), "POST /clients/") != lines.end();
            },
            60000))
            << run.Log();
        EXPECT_TRUE(c.passed->Lines().empty());
        EXPECT_FALSE(PathExists(run.home / "data/cantilune-demo"));
        const int32_t status = run.End(SIGTERM);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
}

TEST(InstalledProgramTest, ThePackageDependsOnRuntimePackagesAndPassesLintian)
{
    TempFolder out;
    std::string output;
    ASSERT_EQ(RunToEnd({CANTILUNE_CPACK_COMMAND, "-G", "DEB", "--config", CANTILUNE_BINARY_DIR "/CPackConfig.cmake",
                   "-B", out.Path()},
                  output),
              0)
        << output;
    std::string deb;
    for (const auto& file : std::filesystem::directory_iterator(out.Path()))
        if (file.path().extension() == ".deb")
            deb = file.path().string();
    ASSERT_FALSE(deb.empty()) << output;

    std::string depends;
    ASSERT_EQ(RunToEnd({"dpkg-deb", "--field", deb, "Depends"}, depends), 0) << depends;
    const std::vector<std::string> names = PackageNames(depends);
    // The libraries it links, as Debian's runtime packages, and the programs it and its demo
    // start.
    for (const char* needed : {"libsdl2-2.0-0", "libvorbis0a", "libsqlite3-0", "libssl3", "libfreetype6",
                               "libvpx7", "librubberband2", "libx11-6", "xdg-utils", "zenity", "python3",
                               "openssl"})
        EXPECT_TRUE(Holds(names, needed)) << needed << " in " << depends;
    for (const std::string& name : names)
        EXPECT_EQ(name.find("-dev"), std::string::npos) << name << " in " << depends;

    std::string contents;
    ASSERT_EQ(RunToEnd({"dpkg-deb", "--contents", deb}, contents), 0);
    for (const char* path : {"./usr/bin/cantilune", "./usr/lib/cantilune/cantilune",
                             "./usr/share/cantilune/material_icons.ttf", "./usr/share/cantilune/demo/launcher.py",
                             "./usr/share/cantilune/demo/catalogue/songs.json", "./etc/cantilune/deployment.conf",
                             "./usr/share/man/man1/cantilune.1.gz", "./usr/share/applications/cantilune.desktop",
                             "./usr/share/doc/cantilune/copyright"})
        EXPECT_NE(contents.find(path), std::string::npos) << path << " in\n" << contents;
    // An administrator's deployment file stays over an upgrade.
    std::string conffiles;
    EXPECT_EQ(RunToEnd({"dpkg-deb", "--info", deb, "conffiles"}, conffiles), 0);
    EXPECT_EQ(conffiles, "/etc/cantilune/deployment.conf\n");

    // Clean to the pedantic level; what it cannot be is overridden in the package, with the
    // reason beside it. Hardening comes with the optimiser: a debug build is checked for the rest.
    std::vector<std::string> lintian = {"lintian", "--pedantic", "--fail-on", "error,warning,info,pedantic"};
    if (!CANTILUNE_OPTIMISED)
        lintian.insert(lintian.end(), {"--suppress-tags", "hardening-no-fortify-functions,hardening-no-bindnow"});
    lintian.push_back(deb);
    std::string report;
    EXPECT_EQ(RunToEnd(lintian, report), 0) << report;
    EXPECT_EQ(report, "");
}
