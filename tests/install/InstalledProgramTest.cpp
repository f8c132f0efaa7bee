// The program as a desktop user gets it: installed with `cmake --install` under a prefix (into a
// DESTDIR, as a package build does) and started from there, far from the source tree and the
// build, with nothing telling it where its files are; and the .deb that CPack makes of the same.
#include "support/ProgramRun.h"
#include "support/TempFolder.h"
#include "support/Wait.h"
#include "ui/views/ThemeColours.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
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
    return RunOnDisplay(":0", command, &output, nullptr, variables);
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
} // namespace

TEST(InstalledProgramTest, StartsFromItsPrefixWithItsFontsAndCarriesADesktopEntryAndIcon)
{
    TempFolder stage;
    std::string output;
    ASSERT_EQ(RunToEnd({CANTILUNE_CMAKE_COMMAND, "--install", CANTILUNE_BINARY_DIR, "--prefix", "/usr"}, output,
                  {"DESTDIR=" + stage.Path()}),
              0)
        << output;
    const std::string prefix = stage / "usr";
    EXPECT_TRUE(PathExists(prefix + "/share/cantilune/nimbus_sans_l_regular.ttf"));
    EXPECT_TRUE(PathExists(prefix + "/share/cantilune/deployment.conf"));
    EXPECT_TRUE(PathExists(prefix + "/share/icons/hicolor/scalable/apps/cantilune.svg"));
    const std::string entry = prefix + "/share/applications/cantilune.desktop";
    EXPECT_EQ(RunToEnd({"desktop-file-validate", entry}, output), 0) << output;
    EXPECT_NE(ReadWholeFile(entry).find("\nExec=cantilune\n"), std::string::npos);
    EXPECT_NE(ReadWholeFile(entry).find("\nIcon=cantilune\n"), std::string::npos);

    // Nothing points it at its files: it finds them from its own prefix.
    ProgramRun run;
    run.program = prefix + "/bin/cantilune";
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
    // The libraries it links, as Debian's runtime packages, and the programs it starts.
    for (const char* needed : {"libsdl2-2.0-0", "libvorbis0a", "libsqlite3-0", "libssl3", "libfreetype6",
                               "libvpx7", "librubberband2", "libx11-6", "xdg-utils", "zenity"})
        EXPECT_TRUE(Holds(names, needed)) << needed << " in " << depends;
    for (const std::string& name : names)
        EXPECT_EQ(name.find("-dev"), std::string::npos) << name << " in " << depends;

    std::string contents;
    ASSERT_EQ(RunToEnd({"dpkg-deb", "--contents", deb}, contents), 0);
    for (const char* path : {"./usr/bin/cantilune", "./usr/share/cantilune/material_icons.ttf",
                             "./usr/share/applications/cantilune.desktop", "./usr/share/doc/cantilune/copyright"})
        EXPECT_NE(contents.find(path), std::string::npos) << path << " in\n" << contents;

    std::string report;
    EXPECT_EQ(RunToEnd({"lintian", "--fail-on", "error", deb}, report), 0) << report;
}
