// A small program with the program's two windows, for the window tests: it shows a known
// picture in each window, writes what reaches it (keys, text, commands, sizes, close queries) to
// a log file, and takes orders on its standard input ("monitor N", "shown 0|1",
// "fullscreen 0|1"). Settings come from the environment:
//   PROBE_LOG          the log file (lines are flushed as they are written)
//   PROBE_EXTERNAL     0: only the operator's window (default 1)
//   PROBE_CLIP_TEXT    what a cut or copy gives up (default none)
//   PROBE_REFUSE_CLOSE 1: the close query answers no
//   PROBE_SCENE        input: the operator's window shows the input scene (InputScene.h)
//                      instead of the picture; controls: the controls scene (ControlScene.h),
//                      which also takes the orders "push 0" and "message 0"; edit: two text
//                      fields (EditScene.h) with the orders "dump N", "span N" and "set N";
//                      table: a table of 5,000 rows (TableScene.h); reorder: a drag-to-reorder
//                      list (TableScene.h)
//   PROBE_SLOWER       N: animations run N times slower than the clock (default 1), so a
//                      test under load still sees a short animation's frames
//   CANTILUNE_MONITORS as for the program
#include "core/Application.h"
#include "core/Globals.h"
#include "platform/NativeWindow.h"
#include "platform/Signals.h"
#include "platform/TickCount.h"
#include "support/OnLoop.h"
#include "support/probes/ControlScene.h"
#include "support/probes/EditScene.h"
#include "support/probes/InputScene.h"
#include "support/probes/TableScene.h"
#include "ui/display/DisplayWindows.h"
#include "ui/display/KeyboardManager.h"
#include "ui/draw/SurfaceDraw.h"
#include "ui/draw/ViewDraw.h"
#include "ui/views/DisplayView.h"

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>

namespace
{
std::mutex logMutex;
FILE* logFile = nullptr;

void Note(const std::string& line)
{
    std::lock_guard<std::mutex> lock(logMutex);
    if (logFile == nullptr)
        return;
    std::fprintf(logFile, "%s\n", line.c_str());
    std::fflush(logFile);
}

const char* Setting(const char* name, const char* fallback)
{
    const char* value = std::getenv(name);
    return value != nullptr ? value : fallback;
}

int64_t slower = 1;

uint64_t SlowTicks()
{
    static const auto start = std::chrono::steady_clock::now();
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    return 1000000 + static_cast<uint64_t>(elapsed.count() / slower);
}

// The picture every probe window shows: each pixel's colour follows from its place, so a test
// knows what any pixel must be. Salt tells the windows apart.
void PatternPixel(int32_t x, int32_t y, int32_t salt, uint8_t* rgba)
{
    rgba[0] = static_cast<uint8_t>(x * 7 + y * 3 + salt);
    rgba[1] = static_cast<uint8_t>(x * 5 + salt * 3);
    rgba[2] = static_cast<uint8_t>(y * 11);
    rgba[3] = 255;
}

class ProbeRoot : public ClsDisplayView
{
public:
    ProbeRoot(const char* rootName, int32_t patternSalt) : name_(rootName), salt_(patternSalt) {}
    bool OnResize(int32_t w, int32_t h) override
    {
        Note(std::string("resize ") + name_ + " " + std::to_string(w) + "x" + std::to_string(h));
        picture_.Create(w, h, 1);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                PatternPixel(x, y, salt_, picture_.pixels + y * picture_.stride + x * 4);
        return true;
    }
    bool Draw(ClsViewDraw& node) override
    {
        node.AddDraw(new ClsSurfaceDraw(picture_, 0, 0, true));
        return true;
    }

private:
    const char* name_;
    int32_t salt_;
    ClsSurface picture_;
};

class ProbeTarget : public ClsKeyboardTarget
{
public:
    bool OnText(ClsString* text) override
    {
        Note(std::string("text ") + text->CStr());
        return true;
    }
    bool OnKey(int32_t code, bool shift, bool ctrl) override
    {
        Note("key " + std::to_string(code) + (shift ? " shift" : "") + (ctrl ? " ctrl" : ""));
        return true;
    }
    bool OnCommand(int32_t type, ClsString* text) override
    {
        std::string line = "command " + std::to_string(type);
        if (type == CommandPaste && text != nullptr)
            line += std::string(" ") + text->CStr();
        Note(line);
        if ((type == CommandCut || type == CommandCopy) && text != nullptr)
            *text = Setting("PROBE_CLIP_TEXT", "");
        return true;
    }
};

class ProbeApplication : public ClsApplication
{
public:
    ~ProbeApplication() override { loop_.Stop(); }
    bool CanClose() override
    {
        const bool refuse = std::string(Setting("PROBE_REFUSE_CLOSE", "0")) == "1";
        Note(refuse ? "close refused" : "close allowed");
        return !refuse;
    }
};
} // namespace

int main()
{
    logFile = std::fopen(Setting("PROBE_LOG", "/dev/null"), "ae");
    slower = std::max<int64_t>(1, std::atoll(Setting("PROBE_SLOWER", "1")));
    if (slower > 1)
        SetTickCountSource(SlowTicks);
    // The fonts of the build's resources.
    ResourceFolder = CANTILUNE_RESOURCE_DIR;
    // As the program: typed text is UTF-8.
    std::setlocale(LC_CTYPE, "C.UTF-8");
    ClsList<int32_t> failedSignals;
    InstallQuitHandlers(failedSignals);
    ClsString failure;
    if (!StartWindowSystem(failure))
    {
        std::fprintf(stderr, "no display: %s\n", failure.CStr());
        return 1;
    }
    const bool withExternal = std::string(Setting("PROBE_EXTERNAL", "1")) != "0";
    int32_t status = 0;
    {
        ProbeApplication application;
        application.GetLoop().Start();
        ProbeRoot pictureRoot("internal", 0);
        InputScene::ClsInputRoot inputRoot(Note);
        const std::string scene = Setting("PROBE_SCENE", "");
        // The controls scene starts timers of the application loop: it is made on that thread.
        std::unique_ptr<ControlScene::ClsControlRoot> controlRoot;
        if (scene == "controls")
            RunOnLoop(application.GetLoop(), [&] { controlRoot = std::make_unique<ControlScene::ClsControlRoot>(Note); });
        std::unique_ptr<EditScene::ClsEditRoot> editRoot;
        if (scene == "edit")
            RunOnLoop(application.GetLoop(), [&] { editRoot = std::make_unique<EditScene::ClsEditRoot>(Note); });
        std::unique_ptr<TableScene::ClsTableRoot> tableRoot;
        if (scene == "table")
            RunOnLoop(application.GetLoop(), [&] { tableRoot = std::make_unique<TableScene::ClsTableRoot>(Note); });
        std::unique_ptr<TableScene::ClsReorderRoot> reorderRoot;
        if (scene == "reorder")
            RunOnLoop(application.GetLoop(), [&] { reorderRoot = std::make_unique<TableScene::ClsReorderRoot>(Note); });
        ClsDisplayView& internalRoot = scene == "input"         ? static_cast<ClsDisplayView&>(inputRoot)
                                       : controlRoot != nullptr ? static_cast<ClsDisplayView&>(*controlRoot)
                                       : editRoot != nullptr    ? static_cast<ClsDisplayView&>(*editRoot)
                                       : tableRoot != nullptr   ? static_cast<ClsDisplayView&>(*tableRoot)
                                       : reorderRoot != nullptr ? static_cast<ClsDisplayView&>(*reorderRoot)
                                                                : pictureRoot;
        ProbeRoot externalRoot("external", 101);
        ProbeTarget target;
        RunOnLoop(application.GetLoop(), [&] { ClsKeyboardManager::GetInstance()->AddTarget(&target); });
        ClsDisplayWindows internalDisplay;
        ClsDisplayWindows externalDisplay;
        internalDisplay.Init(ClsPointer<ClsDisplayView>(&internalRoot, false), false, "Probe", 107);
        if (withExternal)
            externalDisplay.Init(ClsPointer<ClsDisplayView>(&externalRoot, false), true, "Probe", 107);
        Note("ready");

        // Orders on the standard input change the projection root's settings on the
        // application thread, as the program's settings screens would.
        std::thread orders(
            [&]
            {
                std::string line;
                while (std::getline(std::cin, line))
                {
                    int32_t value = 0;
                    char word[32] = {0};
                    if (std::sscanf(line.c_str(), "%31s %d", word, &value) != 2)
                        continue;
                    const std::string order = word;
                    RunOnLoop(application.GetLoop(),
                              [&]
                              {
                                  if (order == "monitor")
                                      externalRoot.SetMonitor(value);
                                  else if (order == "shown")
                                      externalRoot.SetShown(value != 0);
                                  else if (order == "fullscreen")
                                      externalRoot.SetFullScreen(value != 0);
                                  else if (controlRoot != nullptr)
                                      controlRoot->Order(order);
                                  else if (editRoot != nullptr)
                                      editRoot->Order(order, value);
                              });
                    Note("done " + line);
                }
            });
        orders.detach();

        ClsWindowMainLoop loop;
        loop.Run(application);
        Note("loop ended");
        internalDisplay.Close();
        externalDisplay.Close();
        RunOnLoop(application.GetLoop(), [&] { ClsKeyboardManager::GetInstance()->RemoveTarget(&target); });
        RunOnLoop(application.GetLoop(), [&] { controlRoot.reset(); });
        RunOnLoop(application.GetLoop(), [&] { editRoot.reset(); });
        RunOnLoop(application.GetLoop(), [&] { tableRoot.reset(); });
        RunOnLoop(application.GetLoop(), [&] { reorderRoot.reset(); });
        application.GetLoop().Send(&application, ClsApplication::MessageFree, 0);
        application.GetLoop().Stop();
    }
    StopWindowSystem();
    Note("ended");
    std::fclose(logFile);
    // The order reader may still wait on the standard input.
    std::_Exit(status);
}
