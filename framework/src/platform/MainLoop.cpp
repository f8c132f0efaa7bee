/*
 * Runs the main thread when there are no windows: it sleeps until a quit request comes, then has
 * the application thread answer CanClose through a message, and returns once that is granted or
 * the quit is forced.
 */
#include "platform/MainLoop.h"

#include "core/Application.h"
#include "core/Log.h"
#include "platform/Signals.h"

#include <chrono>
#include <thread>

namespace
{
// Carries the close query to the application thread.
class ClsCloseQuery : public ClsMessageTarget
{
public:
    explicit ClsCloseQuery(ClsApplication& application) : application_(application) {}
    bool OnMessage(int32_t, int32_t) override
    {
        answer = application_.CanClose();
        return answer;
    }
    bool answer = false;

private:
    ClsApplication& application_;
};
} // namespace

bool AskApplicationCanClose(ClsApplication& application)
{
    ClsCloseQuery query(application);
    if (!application.GetLoop().Send(&query, 0, 0))
        return true; // no application thread is left to refuse
    return query.answer;
}

void ClsHeadlessMainLoop::Run(ClsApplication& application)
{
    for (;;)
    {
        if (!TakeQuitRequest(-1))
        {
            // Without this pause the loop would spin when the wait fails at once.
            std::this_thread::sleep_for(std::chrono::milliseconds(100)); // no request pipe
            continue;
        }
        // Forced is tested first, so a forced quit ends the loop without asking the application.
        if (IsQuitForced() || AskApplicationCanClose(application))
            return;
        Log("Quit refused by the application\n");
    }
}
