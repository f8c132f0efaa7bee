#pragma once

#include "support/TempFolder.h"
#include "support/XServer.h"

#include <memory>
#include <string>
#include <vector>

// A private Xvfb with the display probe (tests/support/probes) running on it, its log file and a
// client connection to look at and drive the server. The test target defines
// CANTILUNE_DISPLAY_PROBE as the probe's path.
class ProbeRun
{
public:
    explicit ProbeRun(const std::vector<std::string>& variables, const XvfbServer::Options& options = {})
        : server(options)
    {
        if (!server.IsRunning())
            return;
        log = folder / "probe.log";
        std::vector<std::string> all = variables;
        all.push_back("DISPLAY=" + server.Display());
        all.push_back("PROBE_LOG=" + log);
        program.Start({CANTILUNE_DISPLAY_PROBE}, all);
        session = std::make_unique<XSession>(server.Display());
    }
    bool WaitFor(const std::string& text, int32_t limitMs = 20000) { return WaitForFileText(log, text, limitMs); }
    std::string Log() { return ReadWholeFile(log); }

    TempFolder folder;
    XvfbServer server;
    std::string log;
    BackgroundProgram program;
    std::unique_ptr<XSession> session;
};
