// Message and question boxes over a root view: their widths for short, long and very long
// messages, the cut at 1023 bytes, the link opened by a stand-in for the browser while OK only
// dismisses, a box first shown without a root view, and answers called after the box is gone.
#include "ControlTestSupport.h"
#include "platform/Shell.h"
#include "support/TempFolder.h"
#include "support/Wait.h"
#include "ui/controls/MessageView.h"

#include <fstream>
#include <sys/stat.h>

namespace
{
// Each test gets a fresh 1280x800 root, published through the global InternalRootView, where Show
// finds its host. The message box is a single shared instance with static state, so TearDown has
// to undo what a test left in it.
class MessageViewTest : public ControlTest
{
protected:
    void SetUp() override
    {
        ControlTest::SetUp();
        root = ClsPointer<ClsView>(new ClsView);
        root->SetSize(1280, 800, 0, 1.2);
        InternalRootView = root;
    }
    void TearDown() override
    {
        // The box goes while its root still exists. The link is cleared separately because it is
        // static and would otherwise make the next test's box clickable.
        ClsMessageView::Free();
        ClsMessageView::SetUrl("");
        InternalRootView = ClsPointer<ClsView>();
        ControlTest::TearDown();
    }
    ClsPointer<ClsView> root;
};

// Stands in for the owner of a question's buttons and notes who called and whether an overlay was
// still up at that moment. The senders are raw pointers kept only for comparison, as a box may be
// gone by then. An overlaysAtCall of -1 means no answer came.
class Answers : public ClsView
{
public:
    bool OnAnswer(ClsPointer<ClsView> sender)
    {
        senders.push_back(sender.Raw());
        overlaysAtCall = InternalRootView->GetTopOverlay().IsEmpty() ? 0 : 1;
        return true;
    }
    std::vector<ClsView*> senders;
    int32_t overlaysAtCall = -1;
};
} // namespace

TEST_F(MessageViewTest, TheBoxIsAsWideAsItsMessageWithinItsHost)
{
    ASSERT_TRUE(ClsMessageView::Show("Title", "%s", "Hello"));
    ClsMessageView* box = ClsMessageView::Instance();
    ASSERT_EQ(root->GetTopOverlay().Raw(), box);
    struct Case
    {
        int32_t hostWidth;
        int32_t messageWidth;
        int32_t boxWidth;
    };
    // The box takes the message's width plus 30, at most 600 and at most the host's width less 30,
    // but never under 300. So 500 gives 530, 700 is held to 600, and a host of 500 allows 470. In
    // a host of 300 the minimum wins over 270.
    for (const Case& c : {Case{1280, 100, 300}, Case{1280, 500, 530}, Case{1280, 700, 600}, Case{500, 700, 470},
                          Case{500, 100, 300}, Case{300, 700, 300}})
    {
        root->SetSize(c.hostWidth, 800, 0, 1.2);
        // Overwriting the measured width lets each case choose it without depending on a font.
        box->message.width = c.messageWidth;
        box->LayOut(*root);
        EXPECT_EQ(box->GetWidth(), c.boxWidth) << c.hostWidth << " " << c.messageWidth;
        // Centred in the host: for 1280 and 530 that is 375. The OK button, 100 wide, is centred
        // in the box the same way, at 215.
        EXPECT_EQ(static_cast<int32_t>(box->x.GetFinal()), (c.hostWidth - c.boxWidth) / 2);
        EXPECT_EQ(static_cast<int32_t>(box->okButton.x.GetFinal()), (c.boxWidth - 100) / 2);
        EXPECT_EQ(static_cast<int32_t>(box->okButton.y.GetFinal()), box->GetHeight() - 55);
    }
}

TEST_F(MessageViewTest, LongMessagesAreCutAtAWholeCharacter)
{
    // 1022 bytes, then a three-byte character across byte 1023: it goes whole.
    std::string text(1022, 'a');
    // The whole text is longer than 1023 bytes, and the limit falls after the first byte of the
    // euro sign. Keeping that byte would leave invalid UTF-8, so 1022 remain.
    text += "\xe2\x82\xac tail";
    ClsMessageView::Show("Cut", "%s", text.c_str());
    EXPECT_EQ(ClsMessageView::Instance()->message.text, std::string(1022, 'a').c_str());
    std::string plain(2000, 'b');
    // With one-byte characters nothing straddles the limit, so all 1023 bytes are used.
    ClsMessageView::Show("Cut", "%s", plain.c_str());
    EXPECT_EQ(ClsMessageView::Instance()->message.text.Length(), 1023u);
    // The arguments are the bytes, their count and the limit. A limit of 3 would split the
    // two-byte é, so the prefix ends before it at 2; a limit of 4 takes it whole.
    EXPECT_EQ(Utf8PrefixLength("ab\xc3\xa9", 4, 3), 2u);
    EXPECT_EQ(Utf8PrefixLength("ab\xc3\xa9", 4, 4), 4u);
    EXPECT_EQ(Utf8PrefixLength("ab\xe2\x82", 4, 4), 2u) << "a character cut short at the end";
    EXPECT_EQ(Utf8PrefixLength("abc", 3, 3), 3u);
}

TEST_F(MessageViewTest, AnEmptyMessageShowsNothingAndTheSameTextChangesOnlyTheTitle)
{
    // An empty message returns before any box is put over the root.
    ClsMessageView::Show("Nothing", "%s", "");
    EXPECT_TRUE(root->GetTopOverlay().IsEmpty());
    ClsMessageView::Show("First", "Same text");
    ClsMessageView* box = ClsMessageView::Instance();
    const int32_t width = box->GetWidth();
    // A marker position: a new layout would centre the box, putting x between 340 and 490 for
    // widths of 600 down to 300, so an x still at 3 proves that none took place.
    box->SetPosition(3, 4, 0, 2, 1.2);
    ClsMessageView::Show("Second", "Same text");
    EXPECT_EQ(box->title.text, "Second");
    EXPECT_EQ(static_cast<int32_t>(box->x.GetFinal()), 3) << "not laid out again";
    EXPECT_EQ(box->GetWidth(), width);
}

TEST_F(MessageViewTest, ABoxFirstShownWithoutARootIsLaidOutWhenItIsAttached)
{
    InternalRootView = ClsPointer<ClsView>();
    ClsMessageView::Show("Early", "Before the window");
    ClsMessageView* box = ClsMessageView::Instance();
    EXPECT_TRUE(box->GetParent().IsEmpty());
    InternalRootView = root;
    // The text is the same as before, yet this call must not stop at changing the title: the box
    // has no parent yet and was never laid out against a host.
    ClsMessageView::Show("Early", "Before the window");
    EXPECT_EQ(root->GetTopOverlay().Raw(), box);
    EXPECT_EQ(box->GetWidth(), 300) << "laid out, not 0 by 0 under the veil";
    EXPECT_GT(box->GetHeight(), 126);
}

TEST_F(MessageViewTest, TheLinkOpensThroughTheBrowserWhileOkOnlyDismisses)
{
    TempFolder folder;
    const std::string opened = folder / "opened.txt";
    const std::string opener = folder / "opener.sh";
    {
        // The script appends its first argument as one line, so the file counts the openings as
        // well as showing the address. The enclosing block closes the stream, and so completes the
        // script, before it can be run.
        std::ofstream script(opener);
        script << "#!/bin/sh\necho \"$1\" >> " << opened << "\n";
    }
    chmod(opener.c_str(), 0755);
    // This setting outlives the box, so the test puts it back at its end.
    SetOpenUrlProgram(opener.c_str());
    ClsMessageView::Show("No link", "The first box has none");
    ClsMessageView* box = ClsMessageView::Instance();
    // Without a link the box's surface takes no clicks. The same instance becomes clickable below,
    // once a link is set and the box shown again.
    EXPECT_FALSE(box->IsClickable(10, 10));
    ClsMessageView::SetUrl("https://example.org/update");
    ClsMessageView::Show("Update", "A new version is ready");
    EXPECT_TRUE(box->IsClickable(10, 10));
    int32_t kind = 0;
    EXPECT_TRUE(box->QueryCursor(10, 10, &kind));
    EXPECT_EQ(kind, 2);
    // A press on the box (not on OK) opens the link; the box stays.
    const int32_t bx = static_cast<int32_t>(box->x.GetFinal());
    const int32_t by = static_cast<int32_t>(box->y.GetFinal());
    root->MouseDown(bx + 10, by + 10);
    root->MouseUp(bx + 10, by + 10, 0, 0);
    // The opener runs as a separate process, so its output is awaited rather than read at once.
    EXPECT_TRUE(WaitUntil([&] { return ReadWholeFile(opened) == "https://example.org/update\n"; }));
    EXPECT_EQ(root->GetTopOverlay().Raw(), box);
    // A press on OK only dismisses.
    const int32_t ox = bx + static_cast<int32_t>(box->okButton.x.GetFinal()) + 10;
    const int32_t oy = by + static_cast<int32_t>(box->okButton.y.GetFinal()) + 10;
    root->MouseMove(ox, oy);
    root->MouseDown(ox, oy);
    root->MouseUp(ox, oy, 0, 0);
    EXPECT_TRUE(root->GetTopOverlay().IsEmpty());
    // Still a single line: a second opening would have appended another.
    EXPECT_EQ(ReadWholeFile(opened), "https://example.org/update\n");
    SetOpenUrlProgram(nullptr);
}

TEST_F(MessageViewTest, OkDismissesItsOwnBoxNotTheTopmostOverlay)
{
    ClsMessageView::Show("Box", "Under the question");
    ClsMessageView* box = ClsMessageView::Instance();
    ClsPointer<ClsQuestionView> question = ClsQuestionView::Make();
    question->SetMessage("On top");
    question->Show();
    ASSERT_EQ(root->GetTopOverlay().Raw(), question.Raw());
    // The button is called directly because the question lies over the box. Dismissing whatever is
    // topmost would remove the question and leave the box attached.
    box->okButton.OnClick(1, 1);
    EXPECT_EQ(root->GetTopOverlay().Raw(), question.Raw());
    EXPECT_TRUE(box->GetParent().IsEmpty());
}

TEST_F(MessageViewTest, AQuestionsButtonsAndItsAnswers)
{
    ClsPointer<Answers> owner(new Answers);
    ClsPointer<ClsQuestionView> question = ClsQuestionView::Make();
    question->SetTitle("Q");
    question->SetMessage("?");
    question->AddButton("Yes", ClsViewCallback(&Answers::OnAnswer, owner), true);
    question->AddButton("No", ClsViewCallback(), false);
    ASSERT_EQ(question->buttons.size(), 2u);
    // A message and title this narrow leave the buttons to decide the width: 15 + 100 + 10 + 100 +
    // 15 = 240. The second button therefore starts at 15 + 100 + 10 = 125.
    question->message.width = 20;
    question->title.width = 10;
    question->Layout();
    EXPECT_EQ(question->GetWidth(), 240);
    EXPECT_EQ(static_cast<int32_t>(question->buttons[0].button->x.GetFinal()), 15);
    EXPECT_EQ(static_cast<int32_t>(question->buttons[1].button->x.GetFinal()), 125);
    EXPECT_EQ(question->buttons[0].button->GetWidth(), 100);

    // Shown, then held only by the overlay list: the answer still comes, after the dismissal,
    // with the box as sender.
    question->Show();
    ClsQuestionView* raw = question.Raw();
    ClsPointer<ClsButtonView> yes = question->buttons[0].button;
    // From here the overlay list holds the box, and dismissing it drops that hold before the
    // callback runs. The box has to be kept alive through the click for the sender to be valid.
    // The button has its own reference in the test.
    question = ClsPointer<ClsQuestionView>();
    EXPECT_TRUE(yes->OnClick(1, 1));
    EXPECT_EQ(owner->senders, (std::vector<ClsView*>{raw}));
    EXPECT_EQ(owner->overlaysAtCall, 0) << "dismissed before the answer";
    EXPECT_TRUE(root->GetTopOverlay().IsEmpty());
}

TEST_F(MessageViewTest, AButtonOnlyDismissesWithoutACallback)
{
    ClsPointer<ClsQuestionView> question = ClsQuestionView::Make();
    // A button is its caption's width plus 8, but at least 100: 95 gives 103, while 91 would give
    // 99 and is raised.
    EXPECT_EQ(ClsQuestionView::ButtonWidth(95), 103);
    EXPECT_EQ(ClsQuestionView::ButtonWidth(91), 100);
    // An empty callback is allowed; the click still counts as handled and closes the box.
    question->AddButton("Later", ClsViewCallback(), false);
    question->Show();
    EXPECT_TRUE(question->buttons[0].button->OnClick(1, 1));
    EXPECT_TRUE(root->GetTopOverlay().IsEmpty());
}

// The keys a box on show answers: Enter and Space its highlighted answer, Escape "OK" where
// there is one and otherwise its last answer; any other key leaves it up. A message box's OK
// takes all three.
TEST_F(MessageViewTest, EnterSpaceAndEscapePressTheirAnswerAndOtherKeysNothing)
{
    struct Case
    {
        std::vector<std::pair<const char*, bool>> answers; // caption, highlighted
        int32_t code;                                      // -1: a typed space
        int32_t pressed;                                   // the answer pressed, -1 none
    };
    // The highlight, not the position, decides Enter: the last row presses the second answer, and
    // the row without a highlight presses none. Escape takes "OK" although another answer follows
    // it, and with a single answer that one is also the last.
    const std::vector<Case> cases = {
        {{{"Yes", true}, {"No", false}}, KeyEnter, 0},
        {{{"Yes", true}, {"No", false}}, -1, 0},
        {{{"Yes", true}, {"No", false}}, KeyEscape, 1},
        {{{"Yes", true}, {"No", false}}, KeyDown, -1},
        {{{"OK", true}, {"Don't Show Again", false}}, KeyEscape, 0},
        {{{"Quit", true}}, KeyEscape, 0},
        {{{"Later", false}, {"Now", false}}, KeyEnter, -1},
        {{{"No", false}, {"Yes", true}}, KeyEnter, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.answers[0].first) + " " + std::to_string(c.code));
        // One recorder per answer, so a press that reached the wrong button, or two of them, is
        // caught.
        std::vector<ClsPointer<Answers>> owners;
        ClsPointer<ClsQuestionView> question = ClsQuestionView::Make();
        for (const auto& [caption, highlighted] : c.answers)
        {
            owners.emplace_back(new Answers);
            question->AddButton(caption, ClsViewCallback(&Answers::OnAnswer, owners.back()), highlighted);
        }
        question->Show();
        ClsString space(" ");
        // True is expected in every case, also for a key that presses nothing: the box consumes
        // it.
        EXPECT_TRUE(c.code < 0 ? question->OnText(&space) : question->OnKey(c.code, false, false));
        for (size_t i = 0; i < owners.size(); ++i)
            EXPECT_EQ(owners[i]->senders.size(), static_cast<int32_t>(i) == c.pressed ? 1u : 0u) << i;
        EXPECT_EQ(root->GetTopOverlay().IsEmpty(), c.pressed >= 0);
        // The cases that press nothing leave their box up, and it would still be the top overlay
        // in the next one.
        root->DismissModal(question.Raw());
    }

    // The casts give the list one element type, since the key constants and -1 would not deduce to
    // the same one. Each round shows the same text again after a dismissal, so Show must also
    // attach a box whose message has not changed.
    for (int32_t code : {static_cast<int32_t>(KeyEnter), static_cast<int32_t>(KeyEscape), -1})
    {
        ClsMessageView::Show("Box", "Answered from the keyboard");
        ClsMessageView* box = ClsMessageView::Instance();
        ClsString space(" ");
        // Down is consumed too, but the box keeps its parent, so the press after it is what
        // dismisses.
        EXPECT_TRUE(box->OnKey(KeyDown, false, false));
        EXPECT_FALSE(box->GetParent().IsEmpty());
        EXPECT_TRUE(code < 0 ? box->OnText(&space) : box->OnKey(code, false, false));
        EXPECT_TRUE(box->GetParent().IsEmpty()) << code;
    }
}
