#include "online/OnlinePrompts.h"

#include "core/Log.h"

#include <cstdio>

namespace
{
ClsOnlinePrompts defaultPrompts;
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
    if (!buttons.IsEmpty() && answer)
        answer(static_cast<int32_t>(buttons.Count()) - 1);
}

ClsOnlinePrompts& ClsOnlinePrompts::Get()
{
    return *current;
}

void ClsOnlinePrompts::Set(ClsOnlinePrompts* prompts)
{
    current = prompts != nullptr ? prompts : &defaultPrompts;
}
