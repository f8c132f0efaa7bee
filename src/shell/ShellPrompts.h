#pragma once

#include "online/OnlinePrompts.h"

#include <functional>
#include <vector>

// The operator window's boxes behind the prompts that the online managers and the application
// object use: a message goes to the program's one message box, a question to a question box of
// its own whose first button is the highlighted one. Both show over the operator window's root
// view. A failure or question that arises while there is none yet (start-up, before the
// operator window's views are built) is held, and shown in its order by ShowHeld once the views
// exist.
//
// A box owns the keyboard: one that came up in the middle of a song would take the operator's
// next arrow or Escape. So what the managers raise while a song plays (the hold check answers
// true) is held too, and shown once the song has stopped or ended (ShowHeld again). A reply to
// what the operator has just done is never held back. Application thread only.
class ClsShellPrompts : public ClsOnlinePrompts
{
public:
    void ShowMessage(const ClsString& title, const ClsString& text, const ClsString& link) override;
    void AskQuestion(const ClsString& title, const ClsString& text, const ClsList<ClsString>& buttons,
                     const std::function<void(int32_t)>& answer) override;
    void ShowReply(const ClsString& title, const ClsString& text) override;
    // Whether boxes wait now (a song plays); none: they never wait for that.
    void SetHoldCheck(std::function<bool()> check) { holdCheck_ = std::move(check); }
    // Shows what was held, oldest first; nothing while there is still no root view or the hold
    // check still holds.
    void ShowHeld();

private:
    // Whether a box raised now must wait, and why (for the log).
    bool MustWait(const char*& why) const;
    void Hold(const char* kind, const char* why, const ClsString& title, const ClsString& text,
              std::function<void()> show);

    std::function<bool()> holdCheck_;
    std::vector<std::function<void()>> held_;
};
