// The operator window's boxes behind the prompts: a question shows over the root view with its
// first answer highlighted and tells the chosen button's index once, after its box has gone; a
// second question shows above the first; a message goes to the one message box with its link;
// while a song plays the managers' boxes wait for its end, and a reply to the operator does not.
#include "core/Globals.h"
#include "shell/ShellPrompts.h"
#include "ui/controls/MessageView.h"
#include "ui/views/ThemeColours.h"
#include "ui/views/View.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
class ShellPromptsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ResourceFolder = CANTILUNE_RESOURCE_DIR;
        root = ClsPointer<ClsView>(new ClsView);
        root->SetSelf(root);
        root->SetSize(1280, 800, 0, 1.2);
        InternalRootView = root;
    }
    void TearDown() override
    {
        ClsMessageView::Free();
        ClsMessageView::SetUrl("");
        InternalRootView = ClsPointer<ClsView>();
    }

    // The overlays of the root, bottom first.
    std::vector<ClsView*> Overlays()
    {
        std::vector<ClsView*> found;
        for (const ClsPointer<ClsView>& entry : root->overlays)
        {
            if (!entry.IsEmpty())
                found.push_back(entry.Raw());
        }
        return found;
    }

    // A press and release at the middle of a box's button, through the root as the display
    // delivers them.
    void ClickButton(ClsQuestionView& box, size_t index)
    {
        ClsButtonView& button = *box.buttons[index].button;
        const int32_t x = static_cast<int32_t>(box.x.GetFinal() + button.x.GetFinal()) + button.GetWidth() / 2;
        const int32_t y = static_cast<int32_t>(box.y.GetFinal() + button.y.GetFinal()) + button.GetHeight() / 2;
        root->MouseDown(x, y);
        root->MouseUp(x, y, 0, 0);
    }

    ClsPointer<ClsView> root;
    ClsShellPrompts prompts;
};

std::string Bytes(const ClsAnimatedColour& colour)
{
    ClsAnimatedColour c = colour;
    uint8_t rgb[3];
    c.GetBytes(rgb);
    return std::to_string(rgb[0]) + "," + std::to_string(rgb[1]) + "," + std::to_string(rgb[2]);
}
} // namespace

TEST_F(ShellPromptsTest, AQuestionShowsItsButtonsAndTellsTheChosenOneOnce)
{
    for (size_t chosen : {0u, 1u})
    {
        SCOPED_TRACE(chosen);
        std::vector<int32_t> answers;
        int32_t overlaysAtAnswer = -1;
        ClsList<ClsString> buttons;
        buttons.Append("Yes");
        buttons.Append("No");
        prompts.AskQuestion("Diagnostics", "Send it?", buttons,
                            [&](int32_t button)
                            {
                                answers.push_back(button);
                                overlaysAtAnswer = static_cast<int32_t>(Overlays().size());
                            });
        std::vector<ClsView*> shown = Overlays();
        ASSERT_EQ(shown.size(), 1u);
        auto* box = dynamic_cast<ClsQuestionView*>(shown[0]);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->title.text, "Diagnostics");
        EXPECT_EQ(box->message.text, "Send it?");
        ASSERT_EQ(box->buttons.size(), 2u);
        EXPECT_EQ(box->buttons[0].button->textLabel.text, "YES");
        EXPECT_EQ(box->buttons[1].button->textLabel.text, "NO");
        // The first answer is the highlighted one.
        EXPECT_EQ(Bytes(box->buttons[0].button->backgroundColour), Bytes(ColourAccent));
        EXPECT_NE(Bytes(box->buttons[1].button->backgroundColour), Bytes(ColourAccent));
        // Centred in the root.
        EXPECT_EQ(static_cast<int32_t>(box->x.GetFinal()), (1280 - box->GetWidth()) / 2);

        ClsPointer<ClsView> keep = box->GetSelf();
        ClickButton(*box, chosen);
        EXPECT_EQ(answers, std::vector<int32_t>{static_cast<int32_t>(chosen)});
        EXPECT_EQ(overlaysAtAnswer, 0); // the box went before its answer was told
        // The box is gone: a press where its other button was tells nothing more.
        ClickButton(*box, 1 - chosen);
        EXPECT_EQ(answers.size(), 1u);
    }
}

TEST_F(ShellPromptsTest, ASecondQuestionShowsAboveTheFirstAndEachAnswersItsOwn)
{
    std::vector<std::string> answers;
    ClsList<ClsString> quit;
    quit.Append("Quit");
    ClsList<ClsString> yesNo;
    yesNo.Append("Yes");
    yesNo.Append("No");
    prompts.AskQuestion("Error", "It failed", quit, [&](int32_t b) { answers.push_back("Error " + std::to_string(b)); });
    prompts.AskQuestion("Diagnostics", "Send it?", yesNo,
                        [&](int32_t b) { answers.push_back("Diagnostics " + std::to_string(b)); });
    std::vector<ClsView*> shown = Overlays();
    ASSERT_EQ(shown.size(), 2u);
    auto* error = dynamic_cast<ClsQuestionView*>(shown[0]);
    auto* diagnostics = dynamic_cast<ClsQuestionView*>(shown[1]);
    ASSERT_NE(error, nullptr);
    ASSERT_NE(diagnostics, nullptr);
    EXPECT_EQ(error->title.text, "Error");
    EXPECT_EQ(diagnostics->title.text, "Diagnostics");
    EXPECT_EQ(root->GetTopOverlay().Raw(), diagnostics);

    ClsPointer<ClsView> keepError = error->GetSelf();
    ClickButton(*diagnostics, 1);
    ASSERT_EQ(Overlays().size(), 1u);
    EXPECT_EQ(root->GetTopOverlay().Raw(), error);
    ClickButton(*error, 0);
    EXPECT_EQ(answers, (std::vector<std::string>{"Diagnostics 1", "Error 0"}));
    EXPECT_TRUE(Overlays().empty());
}

TEST_F(ShellPromptsTest, AMessageGoesToTheMessageBoxWithItsLink)
{
    prompts.ShowMessage("News", "A new version", "https://example.invalid/news");
    ClsMessageView* box = ClsMessageView::Instance();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(root->GetTopOverlay().Raw(), box);
    EXPECT_EQ(box->title.text, "News");
    EXPECT_EQ(box->message.text, "A new version");
    EXPECT_EQ(box->link, "https://example.invalid/news");
    // The next message without a link replaces it and opens nothing; a format in the text is
    // shown as it stands.
    prompts.ShowMessage("Error", "100%s done %n", "");
    EXPECT_EQ(ClsMessageView::Instance(), box);
    EXPECT_EQ(box->message.text, "100%s done %n");
    EXPECT_TRUE(box->link.IsEmpty());
}

// What arises while there is no root view yet (start-up, before the operator window's views are
// built) or while a song plays (a box would take the operator's keys in the middle of it) is
// held: nothing shows and nothing is answered. Once neither holds, it shows in its order, once.
TEST_F(ShellPromptsTest, WhatIsHeldShowsInItsOrderOnceNothingHoldsItAnyMore)
{
    struct Case
    {
        const char* name;
        bool withoutRoot;
        bool playing;
    };
    for (const Case& c : {Case{"no root view yet", true, false}, Case{"a song plays", false, true}})
    {
        SCOPED_TRACE(c.name);
        bool playing = c.playing;
        prompts.SetHoldCheck([&] { return playing; });
        InternalRootView = c.withoutRoot ? ClsPointer<ClsView>() : root;
        std::vector<int32_t> answers;
        ClsList<ClsString> buttons;
        buttons.Append("Quit");
        prompts.ShowMessage("Error", "Connection to Cantilune server failed", "");
        prompts.AskQuestion("Error", "It failed", buttons, [&](int32_t b) { answers.push_back(b); });
        prompts.ShowHeld();
        EXPECT_TRUE(Overlays().empty());
        EXPECT_TRUE(answers.empty());

        InternalRootView = root;
        playing = false;
        prompts.ShowHeld();
        std::vector<ClsView*> shown = Overlays();
        ASSERT_EQ(shown.size(), 2u);
        EXPECT_EQ(shown[0], ClsMessageView::Instance());
        EXPECT_EQ(ClsMessageView::Instance()->message.text, "Connection to Cantilune server failed");
        auto* question = dynamic_cast<ClsQuestionView*>(shown[1]);
        ASSERT_NE(question, nullptr);
        EXPECT_EQ(question->message.text, "It failed");
        ClsPointer<ClsView> keep = question->GetSelf();
        ClickButton(*question, 0);
        EXPECT_EQ(answers, std::vector<int32_t>{0});
        // Shown once: nothing is held any more.
        prompts.ShowHeld();
        EXPECT_EQ(Overlays().size(), 1u);
        ClsMessageView::Free();
        prompts.SetHoldCheck(nullptr);
    }
}

// What answers the operator's own action (a close refused) shows at once, song or not; the
// managers' message raised beside it waits for the song's end.
TEST_F(ShellPromptsTest, AReplyToTheOperatorShowsAtOnceWhileASongPlays)
{
    bool playing = true;
    prompts.SetHoldCheck([&] { return playing; });
    prompts.ShowMessage("Error", "Connection to Cantilune server failed", "");
    prompts.ShowReply("Cantilune", "Please stop playback before closing.");
    ASSERT_EQ(Overlays().size(), 1u);
    ClsMessageView* box = ClsMessageView::Instance();
    EXPECT_EQ(box->title.text, "Cantilune");
    EXPECT_EQ(box->message.text, "Please stop playback before closing.");
    box->OnOkClicked(box->GetSelf());
    EXPECT_TRUE(Overlays().empty());
    playing = false;
    prompts.ShowHeld();
    EXPECT_EQ(ClsMessageView::Instance()->message.text, "Connection to Cantilune server failed");
}
