/*
 * Turns requests for a message, a reply or a question into boxes on screen, or into stored calls
 * when a box may not come up yet. A held request is kept as a closure that calls the same method
 * again, so ShowHeld puts it through the waiting rules a second time. For a question, each button
 * gets a target that reports its index to the caller's function.
 */
#include "shell/ShellPrompts.h"

#include "core/Log.h"
#include "ui/controls/MessageView.h"
#include "ui/views/View.h"

#include <memory>
#include <vector>

namespace
{
// One button's answer. The box tells its answers with the box as the sender, so each button
// gets a target of its own that knows its index.
class ClsPromptAnswer
{
public:
    ClsPromptAnswer(int32_t index, std::shared_ptr<std::function<void(int32_t)>> answer)
        : index_(index), answer_(std::move(answer))
    {
    }

    bool OnClicked(ClsPointer<ClsView>)
    {
        // Once per question: the first answer takes the function, later clicks find none.
        std::function<void(int32_t)> answer;
        // The function leaves the shared slot before it runs, so the question's other buttons find
        // it empty, even when clicked during the call.
        answer.swap(*answer_);
        if (answer)
            answer(index_);
        return true;
    }

private:
    int32_t index_;
    std::shared_ptr<std::function<void(int32_t)>> answer_;
};

// A question box that holds its answers' targets for as long as it lives.
class ClsPromptQuestion : public ClsQuestionView
{
public:
    std::vector<ClsPointer<ClsPromptAnswer>> answers;
};
} // namespace

bool ClsShellPrompts::MustWait(const char*& why) const
{
    if (InternalRootView.IsEmpty())
    {
        why = "until the window is built";
        return true;
    }
    // The check is tested before the call because calling an empty std::function throws.
    if (holdCheck_ && holdCheck_())
    {
        why = "while a song plays";
        return true;
    }
    return false;
}

void ClsShellPrompts::Hold(const char* kind, const char* why, const ClsString& title, const ClsString& text,
                           std::function<void()> show)
{
    Log("%s \"%s\" held %s: %s\n", kind, title.CStr(), why, text.CStr());
    held_.push_back(std::move(show));
}

void ClsShellPrompts::ShowHeld()
{
    const char* why = "";
    if (held_.empty() || MustWait(why))
        return;
    // Taken out of the member first: a box shown here may make the next ones wait again, and Hold
    // then appends to held_ while this loop runs.
    std::vector<std::function<void()>> held;
    held.swap(held_);
    for (const std::function<void()>& show : held)
        show();
}

void ClsShellPrompts::ShowMessage(const ClsString& title, const ClsString& text, const ClsString& link)
{
    const char* why = "";
    if (MustWait(why))
    {
        Hold("Message", why, title, text, [this, title, text, link] { ShowMessage(title, text, link); });
        return;
    }
    ClsMessageView::SetUrl(link);
    // The text is passed as an argument, so a percent sign in it is not read as a format.
    ClsMessageView::Show(title.CStr(), "%s", text.CStr());
}

void ClsShellPrompts::ShowReply(const ClsString& title, const ClsString& text)
{
    // Only the root view is asked for, not the hold check, so a reply comes up even in the middle
    // of a song.
    if (InternalRootView.IsEmpty())
    {
        Hold("Message", "until the window is built", title, text, [this, title, text] { ShowReply(title, text); });
        return;
    }
    ClsMessageView::SetUrl(ClsString());
    ClsMessageView::Show(title.CStr(), "%s", text.CStr());
}

void ClsShellPrompts::AskQuestion(const ClsString& title, const ClsString& text, const ClsList<ClsString>& buttons,
                                  const std::function<void(int32_t)>& answer)
{
    const char* why = "";
    if (MustWait(why))
    {
        // A box with nothing to show in would never be answered.
        Hold("Question", why, title, text,
             [this, title, text, buttons, answer] { AskQuestion(title, text, buttons, answer); });
        return;
    }
    Log("Question \"%s\": %s\n", title.CStr(), text.CStr());
    ClsPointer<ClsPromptQuestion> question(new ClsPromptQuestion);
    question->SetSelf(question);
    question->SetTitle(title);
    question->SetMessage(text);
    // One slot for all buttons: with the captions Yes and No the targets get 0 and 1, and a click
    // on No calls answer(1).
    auto shared = std::make_shared<std::function<void(int32_t)>>(answer);
    int32_t index = 0;
    for (const ClsString& caption : buttons)
    {
        ClsPointer<ClsPromptAnswer> target(new ClsPromptAnswer(index, shared));
        question->answers.push_back(target);
        question->AddButton(caption, ClsViewCallback(&ClsPromptAnswer::OnClicked, target), index == 0);
        ++index;
    }
    question->Show();
}
