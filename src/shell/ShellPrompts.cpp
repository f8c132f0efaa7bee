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

void ClsShellPrompts::ShowHeld()
{
    if (InternalRootView.IsEmpty())
        return;
    std::vector<std::function<void()>> held;
    held.swap(held_);
    for (const std::function<void()>& show : held)
        show();
}

void ClsShellPrompts::ShowMessage(const ClsString& title, const ClsString& text, const ClsString& link)
{
    if (InternalRootView.IsEmpty())
    {
        Log("Message \"%s\" held until the window is built: %s\n", title.CStr(), text.CStr());
        held_.push_back([this, title, text, link] { ShowMessage(title, text, link); });
        return;
    }
    ClsMessageView::SetUrl(link);
    ClsMessageView::Show(title.CStr(), "%s", text.CStr());
}

void ClsShellPrompts::AskQuestion(const ClsString& title, const ClsString& text, const ClsList<ClsString>& buttons,
                                  const std::function<void(int32_t)>& answer)
{
    if (InternalRootView.IsEmpty())
    {
        // A box with nothing to show in would never be answered.
        Log("Question \"%s\" held until the window is built: %s\n", title.CStr(), text.CStr());
        held_.push_back([this, title, text, buttons, answer] { AskQuestion(title, text, buttons, answer); });
        return;
    }
    Log("Question \"%s\": %s\n", title.CStr(), text.CStr());
    ClsPointer<ClsPromptQuestion> question(new ClsPromptQuestion);
    question->SetSelf(question);
    question->SetTitle(title);
    question->SetMessage(text);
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
