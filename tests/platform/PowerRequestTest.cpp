#include "platform/PowerRequest.h"
#include "core/String.h"

#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cstdlib>
#include <thread>

// The screen saver is a setting of the window system, which belongs to the main thread: a
// request only records what is wanted and wakes the main thread's loop, which applies it.
TEST(PowerRequestTest, KeepsTheScreenSaverOffWhileARequestIsSet)
{
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_EnableScreenSaver();
    ClsPowerRequest* request = PowerCreateRequest("App is busy.");
    EXPECT_FALSE(IsPowerRequested());

    std::thread other(
        [&]
        {
            EXPECT_TRUE(PowerSetRequest(request));
            SDL_TLSCleanup();
        });
    other.join();
    EXPECT_TRUE(IsPowerRequested());
    EXPECT_EQ(SDL_IsScreenSaverEnabled(), SDL_TRUE) << "nothing changes off the main thread";
    bool woken = false;
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0)
        woken = woken || event.type >= SDL_USEREVENT;
    EXPECT_TRUE(woken);
    ApplyPowerRequests();
    EXPECT_EQ(SDL_IsScreenSaverEnabled(), SDL_FALSE);
    EXPECT_STREQ(SDL_GetHint(SDL_HINT_SCREENSAVER_INHIBIT_ACTIVITY_NAME), "App is busy.");

    // Setting twice counts once.
    EXPECT_TRUE(PowerSetRequest(request));
    EXPECT_TRUE(PowerClearRequest(request));
    EXPECT_FALSE(IsPowerRequested());
    ApplyPowerRequests();
    EXPECT_EQ(SDL_IsScreenSaverEnabled(), SDL_TRUE);
    EXPECT_FALSE(PowerSetRequest(nullptr));
    EXPECT_FALSE(PowerClearRequest(nullptr));
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

TEST(PowerRequestTest, WithoutTheWindowSystemNothingIsApplied)
{
    ClsPowerRequest* request = PowerCreateRequest("App is busy.");
    EXPECT_TRUE(PowerSetRequest(request));
    ApplyPowerRequests(); // no window system: nothing to do, nothing fails
    EXPECT_TRUE(IsPowerRequested());
    EXPECT_TRUE(PowerClearRequest(request));
}
