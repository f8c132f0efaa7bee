/*
 * Sends the managers' texts through one shared pointer that starts at a fallback writing to the
 * log and standard error. ShowReply and ShowConnectionFailure both end in the virtual ShowMessage,
 * so overriding that one redirects their texts too.
 */
#include "online/OnlinePrompts.h"

#include "core/Log.h"

#include <cstdio>

namespace
{
ClsOnlinePrompts defaultPrompts;
// Never null, so Get can dereference it unchecked.
ClsOnlinePrompts* current = &defaultPrompts;
} // namespace

void ClsOnlinePrompts::ShowMessage(const ClsString& title, const ClsString& text, const ClsString& link)
{
    (void)link;
    Log("Message \"%s\": %s\n", title.CStr(), text.CStr());
    std::fprintf(stderr, "%s: %s\n", title.CStr(), text.CStr());
}

void ClsOnlinePrompts::AskQuestion(const ClsString& title, const ClsString& text, const ClsList<ClsString>& buttons,
                                   const std::function<void(int32_t)>& answer)
{
    Log("Question \"%s\": %s\n", title.CStr(), text.CStr());
    std::fprintf(stderr, "%s: %s\n", title.CStr(), text.CStr());
    // With three buttons the answer is 2; with no buttons or an empty callback nothing is called,
    // as invoking an empty std::function throws.
    if (!buttons.IsEmpty() && answer)
        answer(static_cast<int32_t>(buttons.Count()) - 1);
}

void ClsOnlinePrompts::ShowReply(const ClsString& title, const ClsString& text)
{
    ShowMessage(title, text, ClsString());
}

void ClsOnlinePrompts::ShowConnectionFailure(const ClsString& text)
{
    for (const ClsString& shown : shownFailures_)
    {
        if (shown == text)
        {
            Log("Error (shown already, not again until the service answers): %s\n", text.CStr());
            return;
        }
    }
    // Recorded before it is shown, so a ShowMessage override that comes back here with the same
    // text stops at the loop above.
    shownFailures_.Append(text);
    ShowMessage("Error", text, ClsString());
}

void ClsOnlinePrompts::ResetConnectionFailures()
{
    shownFailures_.Clear();
}

ClsOnlinePrompts& ClsOnlinePrompts::Get()
{
    return *current;
}

void ClsOnlinePrompts::Set(ClsOnlinePrompts* prompts)
{
    current = prompts != nullptr ? prompts : &defaultPrompts;
}
