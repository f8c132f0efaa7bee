#pragma once

#include "core/List.h"
#include "core/String.h"

#include <cstdint>
#include <functional>

// How the online managers speak to the operator: the message box and the question box of the
// operator window. The windows plug their boxes in with Set; until then a message goes to the
// log and the standard error, and a question is logged and answered with its last button (the
// one that changes least: "No", or the only one).
//
// Texts are shown literally, never used as a format: they may hold what the web service sent.
class ClsOnlinePrompts
{
public:
    virtual ~ClsOnlinePrompts() = default;

    // A message box: title, text and, when not empty, the address a click on it opens.
    virtual void ShowMessage(const ClsString& title, const ClsString& text, const ClsString& link);
    // A question box with buttons; answer gets the index of the button chosen, on the
    // application thread, once.
    virtual void AskQuestion(const ClsString& title, const ClsString& text, const ClsList<ClsString>& buttons,
                             const std::function<void(int32_t)>& answer);

    // The prompts in use (application thread only).
    static ClsOnlinePrompts& Get();
    // Null puts the default back. The caller keeps ownership and unplugs before it goes.
    static void Set(ClsOnlinePrompts* prompts);
};
