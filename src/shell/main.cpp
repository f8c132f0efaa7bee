#include "core/DeploymentSettings.h"
#include "core/Globals.h"
#include "core/List.h"
#include "core/Log.h"
#include "core/String.h"
#include "platform/ChildProcess.h"
#include "platform/CrashDump.h"
#include "platform/Folders.h"
#include "platform/MainLoop.h"
#include "platform/NativeWindow.h"
#include "platform/Proxy.h"
#include "platform/Signals.h"
#include "shell/CoreControl.h"
#include "shell/Version.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>

namespace
{
const char kNoFolderMessage[] =
    "Cannot find a suitable directory to write content to.\n\nPlease contact support";

// Start-up failures come before any window of ours exists: they go to the standard error and,
// on a desktop, to a system dialog.
void ShowStartFailure(const char* message)
{
    std::fprintf(stderr, "%s\n", message);
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((x11 == nullptr || x11[0] == 0) && (wayland == nullptr || wayland[0] == 0))
        return;
    ClsList<ClsString> arguments;
    arguments.Append("--error");
    arguments.Append("--no-markup");
    arguments.Append(ClsString(ClsString("--text="), message));
    ClsString output;
    ClsString failure;
    int32_t exitCode = 0;
    bool notFound = false;
    RunProgram(ClsString("zenity"), arguments, output, exitCode, notFound, failure);
}
} // namespace

int main()
{
    ClsList<int32_t> failedSignals;
    InstallCrashHandlers(failedSignals);
    InstallQuitHandlers(failedSignals);

    // Multibyte text is UTF-8 everywhere; numbers keep the "C" decimal point that every
    // formatted and parsed number relies on.
    std::setlocale(LC_CTYPE, "C.UTF-8");

    ApplicationName = ProgramName();
    ClsFolderBases bases = ReadFolderBases();
    if (!FindContentFolder(bases, ApplicationName, ContentFolder) ||
        !FindDataFolder(bases, ApplicationName, DataFolder))
    {
        ShowStartFailure(kNoFolderMessage);
        return 1;
    }
    SetCrashDumpFile(ClsString(ContentFolder, ClsString(ApplicationName, ".dmp")));
    ClsString version;
    version.Format("%s %s", ProgramName(), ProgramVersion());
    SetCrashDumpVersion(version.CStr());
    ReadSystemProxy(ProxyHost, ProxyPort);

    OpenLogFile(ClsString(ContentFolder, ClsString(ApplicationName, ".log")), false);
    Log("%s\n", version.CStr());
    for (int32_t signalNumber : failedSignals)
        Log("Failed to set signal handler for %d\n", signalNumber);
    // Without its resources the program still runs, but draws no text.
    if (!FindResourceFolder(ResourceFolder))
        Log("Error: Resource folder %s not found\n", ResourceFolder.CStr());
    ClsDeploymentSettings::Get().Load(ResourceFolder);

    // Without a display there is nothing to show the program on.
    ClsString failure;
    if (!StartWindowSystem(failure))
    {
        Log("Error: no display: %s\n", failure.CStr());
        std::fprintf(stderr, "Cannot open a window: %s\n", failure.CStr());
        CloseLogFile();
        return 1;
    }
    int32_t exitStatus = 0;
    {
        ClsCoreControl application;
        application.GetLoop().Start();
        application.GetLoop().Send(&application, ClsApplication::MessageInit, 0);

        if (!application.OpenDisplays())
            RequestQuit();
        ClsWindowMainLoop mainLoop;
        mainLoop.Run(application);
        application.CloseDisplays();

        application.GetLoop().Send(&application, ClsApplication::MessageFree, 0);
        application.GetLoop().Stop();
        exitStatus = application.GetExitStatus();
    }
    StopWindowSystem();
    CloseLogFile();
    return exitStatus;
}
