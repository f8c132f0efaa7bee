// What the programs that the built program starts receive from it: the browser that "Sign Up"
// opens gets its standard input, output and error and nothing else, whatever the program holds
// open at that moment (its log, its database, its connections, its X display), and everything
// the program holds is closed on exec, so no other way of starting a child could hand it on.
#include "support/ProgramRun.h"
#include "support/Programs.h"
#include "support/TempFolder.h"
#include "support/TestServers.h"
#include "support/Wait.h"
#include "support/WebServiceStandIn.h"
#include "ui/views/ThemeColours.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>

TEST(ChildDescriptorsProgramTest, TheBrowserGetsOnlyItsStandardStreams)
{
    TempFolder folder;
    // The stand-in browser writes down what it received, and what its parent, the program, holds
    // (each descriptor's flags and what it is).
    WriteScript(folder / "xdg-open", "ls -l /proc/self/fd > '" + folder / "child.tmp" +
                                         "'\n"
                                         "for f in /proc/$PPID/fdinfo/*; do n=${f##*/}; "
                                         "echo \"$n $(grep '^flags' $f | cut -f2) $(readlink /proc/$PPID/fd/$n)\"; "
                                         "done > '" + folder / "parent.tmp" + "' 2>/dev/null\n"
                                         "mv '" + folder / "parent.tmp" + "' '" + folder / "parent" + "'\n"
                                         "mv '" + folder / "child.tmp" + "' '" + folder / "child" + "'\n");
    WebServiceStandIn service;
    ASSERT_TRUE(service.Start(StandInAccountData()));
    ProgramRun run;
    WriteWholeFile(run.home / "deployment.conf", "WebHost=" + service.Host() + "\n");
    const char* path = std::getenv("PATH");
    // Silent rather than captured: SDL's disk driver writes its capture through a file that SDL
    // opens without closing it on exec.
    ASSERT_TRUE(run.Start({"CANTILUNE_DEPLOYMENT=" + run.home / "deployment.conf",
                           "SSL_CERT_FILE=" + TestCertificates::Get().authority, "CANTILUNE_INTERNET_CONNECTED=1",
                           "PATH=" + folder.Path() + ":" + (path != nullptr ? path : "/usr/bin:/bin"),
                           "SDL_AUDIODRIVER=dummy"}))
        << run.Failure();

    // "Sign Up" is the accent-coloured button of the welcome page.
    const XRect signUp = run.WaitForBlock(ScreenColour(ColourAccent), 200, 40);
    ASSERT_GT(signUp.width, 0) << "shot " << run.SaveShot("ChildDescriptors-welcome");
    run.ClickOperator(signUp.x + signUp.width / 2, signUp.y + signUp.height / 2);
    ASSERT_TRUE(WaitUntil([&] { return PathExists(folder / "child"); }, 60000)) << run.Log();

    const std::string listing = ReadWholeFile(folder / "child");
    EXPECT_EQ(ListedDescriptors(listing), (std::set<int>{0, 1, 2})) << listing;
    // Beyond its standard streams, each descriptor of the program is closed on exec.
    std::istringstream parent(ReadWholeFile(folder / "parent"));
    int32_t seen = 0;
    std::string line;
    while (std::getline(parent, line))
    {
        std::istringstream fields(line);
        int number = -1;
        std::string flags;
        fields >> number >> flags;
        if (number <= 2 || flags.empty())
            continue;
        ++seen;
        EXPECT_NE(std::strtoul(flags.c_str(), nullptr, 8) & 02000000, 0u) << line;
    }
    // The program's log, database and X display at least.
    EXPECT_GE(seen, 3);
    int status = run.End(SIGTERM);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}
