#include "core/DeploymentSettings.h"
#include "core/Globals.h"
#include "core/List.h"
#include "core/Log.h"
#include "core/String.h"
#include "platform/CrashDump.h"
#include "platform/Folders.h"
#include "platform/InstanceLock.h"
#include "platform/MainLoop.h"
#include "platform/NativeWindow.h"
#include "platform/Proxy.h"
#include "platform/Signals.h"
#include "shell/CoreControl.h"
#include "shell/ProgramMain.h"
#include "shell/Version.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>

namespace
{
// Runs the caller's work once on the application thread, between messages like any handler.
class StartedCall : public ClsMessageTarget
{
public:
    explicit StartedCall(const std::function<void()>& work) : work_(work) {}
    bool OnMessage(int32_t, int32_t) override
    {
        work_();
        return true;
    }

private:
    std::function<void()> work_;
};

constexpr int kAnotherCopyRuns = 255; // -1 as an exit status
const char kNoDataFolder[] = "Cannot find a suitable directory to write data to.\n\nPlease contact support";
const char kNoContentFolder[] = "Cannot find a suitable directory to write content to.\n\nPlease contact support";

// The one failure shown before the program has a window: the standard error, and the window
// system's own box, which waits for the user.
void ShowStartFailure(const char* message)
{
    std::fprintf(stderr, "%s\n", message);
    const char* x11 = std::getenv("DISPLAY");
    if (x11 == nullptr || x11[0] == 0)
        return;
    ShowSystemErrorBox("Error", message);
}
} // namespace

int RunProgram(const std::function<void()>& started)
{
    ClsList<int32_t> failedSignals;
    InstallCrashHandlers(failedSignals);
    InstallQuitHandlers(failedSignals);

    // Multibyte text is UTF-8 everywhere; numbers keep the "C" decimal point that every
    // formatted and parsed number relies on.
    std::setlocale(LC_CTYPE, "C.UTF-8");

    ApplicationName = ProgramName();
    // One copy per user: a second start ends at once, before it touches any folder, opens no
    // window and says why in one line for whoever started it from a terminal.
    ClsInstanceLock instanceLock;
    ClsInstanceLock::Result locked = instanceLock.Acquire(ApplicationName);
    if (locked == ClsInstanceLock::Result::HeldElsewhere)
    {
        std::fprintf(stderr, "%s is already running: use its window, or close it before starting it again.\n",
                     ApplicationName.CStr());
        return kAnotherCopyRuns;
    }

    ClsFolderBases bases = ReadFolderBases();
    if (!FindDataFolder(bases, ApplicationName, DataFolder))
    {
        ShowStartFailure(kNoDataFolder);
        return 1;
    }
    ClsString passedOver;
    if (!FindContentFolder(bases, ApplicationName, ContentFolder, &passedOver))
    {
        ShowStartFailure(kNoContentFolder);
        return 1;
    }
    // A content folder that cannot be written to (a read-only disk, another user's folder) is
    // passed over for the next; the operator must hear that their songs and pictures, and the
    // log, are not where they were.
    ClsString folderNotice;
    if (!passedOver.IsEmpty())
        folderNotice.Format("The folder %s cannot be written to.\n\nSongs, pictures and the log are kept in %s "
                            "instead.",
                            passedOver.CStr(), ContentFolder.CStr());
    SetCrashDumpFile(ClsString(ContentFolder, ClsString(ApplicationName, ".dmp")));
    ClsString version;
    version.Format("%s %s", ProgramName(), ProgramVersion());
    SetCrashDumpVersion(version.CStr());
    ReadSystemProxy(ProxyHost, ProxyPort);
    ProxyBypass = ReadProxyBypass();

    OpenLogFile(ClsString(ContentFolder, ClsString(ApplicationName, ".log")), false);
    Log("%s\n", version.CStr());
    for (int32_t signalNumber : failedSignals)
        Log("Failed to set signal handler for %d\n", signalNumber);
    // Without the lock file the program still runs; only a second copy is not kept out.
    if (locked == ClsInstanceLock::Result::Failed)
        Log("Warning %s\n", instanceLock.GetFailure().CStr());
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
        application.SetStartNotice(folderNotice);
        application.GetLoop().Start();
        application.GetLoop().Send(&application, ClsApplication::MessageInit, 0);

        const bool displaysOpen = application.OpenDisplays();
        if (!displaysOpen)
        {
            Log("Error: the windows could not be made\n");
            RequestQuitNow();
        }
        StartedCall call(started);
        if (displaysOpen && started)
            application.GetLoop().Post(&call, 0, 0, 0);
        ClsWindowMainLoop mainLoop;
        mainLoop.Run(application);

        // The singletons go on the application thread, which then stops; only then do the
        // windows close, their render threads first, so that nothing of the application
        // thread meets a window that is going.
        application.GetLoop().Send(&application, ClsApplication::MessageFree, 0);
        application.GetLoop().Stop();
        application.CloseDisplays();
        exitStatus = displaysOpen ? application.GetExitStatus() : 1;
    }
    StopWindowSystem();
    CloseLogFile();
    return exitStatus;
}
