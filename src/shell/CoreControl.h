#pragma once

#include "core/Application.h"
#include "core/String.h"

// The program's application object. Its start-up and shut-down steps grow here as the
// program's subsystems arrive.
class ClsCoreControl : public ClsApplication
{
public:
    ~ClsCoreControl() override;

    bool CanClose() override;
    bool Init() override;
    bool Free() override;

    // The name under which a database file that cannot be used is set aside, from the current
    // UTC date and time: "client_%Y_%m_%d_%H_%M_%S.db".
    static ClsString SetAsideName();

private:
    // Opens "client.db" in the data folder and brings it to the current schema; a file that
    // cannot be upgraded is closed and set aside, and the program quits. False on failure.
    bool OpenDatabase();
    // Makes the multiplayer, and with it the sound output, with the track gains, main volume
    // and fade time of the settings.
    void SetUpAudio();
    // Tells the user. The program has no window yet: the text goes to the standard error.
    void ShowMessage(const ClsString& text);
};
