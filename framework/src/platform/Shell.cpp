/*
 * Opens a URL by starting a separate opener program with the URL as its one argument.
 */
#include "platform/Shell.h"

#include "core/List.h"
#include "core/String.h"
#include "platform/ChildProcess.h"

#include <mutex>

namespace
{
std::mutex programMutex;
ClsString openerProgram("xdg-open");
} // namespace

void SetOpenUrlProgram(const char* program)
{
    std::lock_guard<std::mutex> lock(programMutex);
    // Null brings back the default opener.
    openerProgram = program != nullptr ? program : "xdg-open";
}

bool OpenUrl(const ClsString& url)
{
    // A leading '-' would be read as one of the opener's options.
    if (url.IsEmpty() || url.CStr()[0] == '-')
        return false;
    ClsString program;
    {
        // Copied under the lock, so the start below runs without holding it.
        std::lock_guard<std::mutex> lock(programMutex);
        program = openerProgram;
    }
    ClsList<ClsString> arguments;
    arguments.Append(url);
    ClsString failure;
    return StartProgram(program, arguments, failure);
}
