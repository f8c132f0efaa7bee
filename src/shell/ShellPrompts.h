#pragma once

#include "online/OnlinePrompts.h"

#include <functional>
#include <vector>

// The operator window's boxes behind the prompts that the online managers and the application
// object use: a message goes to the program's one message box, a question to a question box of
// its own whose first button is the highlighted one. Both show over the operator window's root
// view. A failure or question that arises while there is none yet (start-up, before the
// operator window's views are built) is held, and shown in its order by ShowHeld once the views
// exist. Application thread only.
class ClsShellPrompts : public ClsOnlinePrompts
{
public:
    void ShowMessage(const ClsString& title, const ClsString& text, const ClsString& link) override;
    void AskQuestion(const ClsString& title, const ClsString& text, const ClsList<ClsString>& buttons,
                     const std::function<void(int32_t)>& answer) override;
    // Shows what was held, oldest first; nothing when there is still no root view.
    void ShowHeld();

private:
    std::vector<std::function<void()>> held_;
};
