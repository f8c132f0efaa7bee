// The edit view in process: typing, keys and commands against text, anchor, caret and the undo
// stacks; multi-clicks and hit tests with the clock pinned; strict decoding of typed and pasted
// bytes; the delayed change notification on a real timer; what it draws, also for a megabyte.
#include "ControlTestSupport.h"
#include "core/Application.h"
#include "core/Utf8.h"
#include "support/OnLoop.h"
#include "support/PinnedClock.h"
#include "support/Wait.h"
#include "ui/controls/EditView.h"
#include "ui/draw/LineDraw.h"

#include <chrono>
#include <string>
#include <thread>

namespace
{
class EditViewTest : public ControlTest
{
protected:
    ClsPointer<ClsEditView> Edit(const char* initial = "", bool multiLine = false, bool withFont = true)
    {
        ClsPointer<ClsEditView> edit(new ClsEditView);
        edit->multiLine = multiLine;
        if (withFont)
            edit->font.Open(FontFile(kSansRegular), 16);
        edit->SetSize(300, multiLine ? 200 : 36, 0, 1.2);
        edit->SetText(initial);
        return edit;
    }
    static void Type(ClsEditView& edit, const char* typed)
    {
        ClsString s(typed);
        edit.OnText(&s);
    }
    static void Paste(ClsEditView& edit, const std::string& bytes)
    {
        ClsString s(bytes.data(), bytes.size());
        edit.OnCommand(CommandPaste, &s);
    }
    static std::string Text(const ClsEditView& edit) { return edit.GetText().CStr(); }
    static void Select(ClsEditView& edit, uint32_t anchor, uint32_t caret)
    {
        edit.anchor = anchor;
        edit.caret = caret;
    }
};

class Notified : public Owner
{
public:
    bool OnChanged(ClsPointer<ClsView> sender)
    {
        std::lock_guard<std::mutex> lock(mutex);
        times.push_back(std::chrono::steady_clock::now());
        return OnControl(sender);
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return times.size();
    }
    std::mutex mutex;
    std::vector<std::chrono::steady_clock::time_point> times;
};
} // namespace

TEST_F(EditViewTest, NothingToDeleteRecordsAndNotifiesNothing)
{
    ClsPointer<ClsEditView> edit = Edit("abc");
    ClsPointer<Notified> owner(new Notified);
    edit->callback.Set(&Notified::OnChanged, owner);
    Select(*edit, 0, 0);
    EXPECT_TRUE(edit->OnKey(KeyBackspace, false, false));
    Select(*edit, 3, 3);
    EXPECT_TRUE(edit->OnKey(KeyDelete, false, false));
    EXPECT_EQ(Text(*edit), "abc");
    EXPECT_TRUE(edit->undoStack.empty());
    EXPECT_EQ(owner->Count(), 0u);
    // A cut or a paste of nothing over nothing is no change either.
    ClsString none;
    edit->OnCommand(CommandCut, &none);
    Paste(*edit, "");
    EXPECT_TRUE(edit->undoStack.empty());
    EXPECT_EQ(owner->Count(), 0u);
    // Backspace and Delete with something to delete: one record and one notification each.
    edit->OnKey(KeyBackspace, false, false);
    Select(*edit, 0, 0);
    edit->OnKey(KeyDelete, false, false);
    EXPECT_EQ(Text(*edit), "b");
    EXPECT_EQ(edit->undoStack.size(), 2u);
    EXPECT_EQ(owner->Count(), 2u);
}

TEST_F(EditViewTest, PasteOverASelectionUndoneAndRedone)
{
    ClsPointer<ClsEditView> edit = Edit("1xyz2");
    Select(*edit, 1, 4);
    Paste(*edit, "ab");
    EXPECT_EQ(Text(*edit), "1ab2");
    EXPECT_EQ(edit->caret, 3u);
    edit->OnCommand(CommandUndo, nullptr);
    EXPECT_EQ(Text(*edit), "1xyz2");
    EXPECT_EQ(edit->anchor, 4u); // after 'xyz'
    EXPECT_EQ(edit->caret, 4u);
    edit->OnCommand(CommandRedo, nullptr);
    EXPECT_EQ(Text(*edit), "1ab2");
    EXPECT_EQ(edit->caret, 3u);
    // Typing after an undo empties the redo stack; characters undo one at a time.
    edit->OnCommand(CommandUndo, nullptr);
    Type(*edit, "Q");
    EXPECT_TRUE(edit->redoStack.empty());
    EXPECT_EQ(Text(*edit), "1xyzQ2");
    Type(*edit, "R");
    edit->OnCommand(CommandUndo, nullptr);
    EXPECT_EQ(Text(*edit), "1xyzQ2");
    edit->OnCommand(CommandRedo, nullptr);
    edit->OnCommand(CommandRedo, nullptr); // nothing left to redo
    EXPECT_EQ(Text(*edit), "1xyzQR2");
}

TEST_F(EditViewTest, UndoAfterTheCaretMovedAwayAndSetTextBetweenEdits)
{
    ClsPointer<ClsEditView> edit = Edit("");
    Type(*edit, "a");
    Type(*edit, "b");
    Type(*edit, "c");
    edit->OnKey(KeyHome, false, false);
    Select(*edit, 0, 1); // a selection elsewhere when undoing
    edit->OnCommand(CommandUndo, nullptr);
    EXPECT_EQ(Text(*edit), "ab"); // the 'c' goes from where it was typed
    edit->OnCommand(CommandUndo, nullptr);
    EXPECT_EQ(Text(*edit), "a");
    edit->OnCommand(CommandRedo, nullptr);
    EXPECT_EQ(Text(*edit), "ab");

    // SetText brings anchor and caret into the new text and forgets both stacks.
    Type(*edit, "long text");
    Select(*edit, 11, 11);
    edit->SetText("xy");
    EXPECT_EQ(edit->anchor, 2u);
    EXPECT_EQ(edit->caret, 2u);
    EXPECT_TRUE(edit->undoStack.empty());
    EXPECT_TRUE(edit->redoStack.empty());
    edit->OnCommand(CommandUndo, nullptr);
    EXPECT_EQ(Text(*edit), "xy");
    Type(*edit, "z");
    EXPECT_EQ(Text(*edit), "xyz");
    edit->OnCommand(CommandUndo, nullptr);
    EXPECT_EQ(Text(*edit), "xy");
}

TEST_F(EditViewTest, EnterUpDownHomeAndEnd)
{
    // Single-line: Enter ends editing and inserts nothing; Up and Down go to the ends.
    ClsPointer<ClsEditView> line = Edit("hello");
    line->SetFocus();
    Select(*line, 2, 2);
    line->OnKey(KeyEnter, false, false);
    EXPECT_EQ(Text(*line), "hello");
    EXPECT_EQ(ClsFocusView::GetFocus(), nullptr);
    line->OnKey(KeyDown, false, false);
    EXPECT_EQ(line->caret, 5u);
    line->OnKey(KeyUp, true, false);
    EXPECT_EQ(line->caret, 0u);
    EXPECT_EQ(line->anchor, 5u);
    line->OnKey(KeyRight, false, false); // collapses to the selection's end
    EXPECT_EQ(line->caret, 5u);
    EXPECT_EQ(line->anchor, 5u);
    line->OnKey(KeyHome, false, false);
    EXPECT_EQ(line->caret, 0u);
    line->OnKey(KeyEnd, true, false);
    EXPECT_EQ(line->anchor, 0u);
    EXPECT_EQ(line->caret, 5u);
    line->OnKey(KeyLeft, false, false); // collapses to its start
    EXPECT_EQ(line->caret, 0u);

    // Multi-line, every character 10 wide (secure): lines "abcd", "ef", "ghijk".
    ClsPointer<ClsEditView> edit = Edit("abcd\nef\nghijk", true);
    edit->secure = true;
    struct Step
    {
        uint32_t from;
        int32_t key;
        bool ctrl;
        uint32_t to;
        const char* why;
    };
    const Step steps[] = {
        {3, KeyDown, false, 7, "x 30 onto a line 20 long: its end, before the break"},
        {7, KeyDown, false, 10, "x 20 on the last line"},
        {10, KeyDown, false, 10, "the last line: nothing"},
        {10, KeyUp, false, 7, "back up"},
        {6, KeyUp, false, 1, "x 10 on the first line"},
        {2, KeyUp, false, 2, "the first line: nothing"},
        {6, KeyEnter, false, 7, "a line break typed"},
        {9, KeyHome, false, 8, "home: after the break"},
        {9, KeyEnd, false, 13, "end: the text's end on the last line"},
        {1, KeyEnd, false, 4, "end: before the break"},
        {9, KeyHome, true, 0, "ctrl+home: the start"},
        {1, KeyEnd, true, 13, "ctrl+end: the end"},
    };
    for (const Step& s : steps)
    {
        edit->SetText("abcd\nef\nghijk");
        Select(*edit, s.from, s.from);
        edit->OnKey(s.key, false, s.ctrl);
        EXPECT_EQ(edit->caret, s.to) << s.why;
    }
    edit->SetText("abcd\nef\nghijk");
    Select(*edit, 6, 6);
    edit->OnKey(KeyEnter, false, false);
    EXPECT_EQ(Text(*edit), "abcd\ne\nf\nghijk");
}

TEST_F(EditViewTest, UpAndDownGoByTheOffsetNearerTheCharacterEdge)
{
    // A tie goes after the character: with 10-wide characters an offset of 15 is a tie.
    ClsPointer<ClsEditView> edit = Edit("ab\nxyz", true);
    edit->secure = true;
    Select(*edit, 1, 1); // offset 10
    edit->OnKey(KeyDown, false, false);
    EXPECT_EQ(edit->caret, 4u);
    // With a proportional font: the caret after "W" comes down before or after "i"s according
    // to which edge is nearer.
    ClsPointer<ClsEditView> text = Edit("W\niiiiiiii", true);
    Select(*text, 1, 1);
    text->OnKey(KeyDown, false, false);
    const int32_t wide = text->AdvanceOf('W');
    const int32_t narrow = text->AdvanceOf('i');
    ASSERT_GT(narrow, 0);
    const int32_t before = wide / narrow;
    const int32_t left = before * narrow;
    const uint32_t expected = 2 + before + (wide - left < left + narrow - wide ? 0 : 1);
    EXPECT_EQ(text->caret, expected);
}

TEST_F(EditViewTest, MultiClicksSelectWordLineAllThenStartAgain)
{
    PinnedClock clock;
    ClsPointer<ClsEditView> edit = Edit("alpha beta-gamma.x delta");
    edit->SetFocus();
    // The middle of the n-th character.
    auto xOf = [&](uint32_t index)
    {
        int32_t x = 10;
        for (uint32_t i = 0; i < index; ++i)
            x += edit->AdvanceOf(edit->text[i]);
        return x + edit->AdvanceOf(edit->text[index]) / 4;
    };
    const int32_t y = 18;
    auto selected = [&] { return Utf8StringOf(edit->text.data() + std::min(edit->anchor, edit->caret),
                                              std::max(edit->anchor, edit->caret) - std::min(edit->anchor, edit->caret)); };
    edit->OnClick(xOf(6), y);
    EXPECT_EQ(edit->caret, 6u);
    clock.Advance(200);
    edit->OnClick(xOf(6), y);
    EXPECT_STREQ(selected().CStr(), "beta-gamma.x");
    clock.Advance(200);
    edit->OnClick(xOf(6), y);
    EXPECT_STREQ(selected().CStr(), "alpha beta-gamma.x delta"); // the line
    clock.Advance(200);
    edit->OnClick(xOf(6), y);
    EXPECT_EQ(edit->anchor, 0u); // all
    EXPECT_EQ(edit->caret, 24u);
    clock.Advance(200);
    edit->OnClick(xOf(6), y);
    EXPECT_EQ(edit->anchor, 6u); // a plain click again
    EXPECT_EQ(edit->caret, 6u);
    // Too slow: no double click.
    clock.Advance(500);
    edit->OnClick(xOf(6), y);
    EXPECT_EQ(edit->caret, 6u);
    EXPECT_EQ(edit->anchor, 6u);

    struct Case
    {
        const char* text;
        uint32_t clicked;
        const char* word;
    };
    const Case cases[] = {
        {"beta-2", 0, "beta-"},
        {"alpha beta", 5, " "},
        {"a-b 12.5x", 5, "12.5"},
        {"x --- y", 3, "---"},
        {"joined.by.dots", 6, "joined.by.dots"},
        {"9-foo", 1, "9-foo"}, // a joiner clicked: each side takes its first neighbour's class
        {"caf\xc3\xa9!x", 3, "\xc3\xa9!"},
    };
    for (const Case& c : cases)
    {
        edit->SetText(c.text);
        clock.Advance(1000);
        edit->OnClick(xOf(c.clicked), y);
        clock.Advance(100);
        edit->OnClick(xOf(c.clicked), y);
        EXPECT_STREQ(selected().CStr(), c.word) << c.text;
    }
    // The clicked line alone (multi-line), a line break clicked alone.
    ClsPointer<ClsEditView> lines = Edit("one\ntwo words\nthree", true);
    lines->secure = true;
    clock.Advance(1000);
    for (int32_t i = 0; i < 3; ++i)
    {
        lines->OnClick(10 + 10 * 5 + 2, 10 + lines->font.GetLineHeight() + 2);
        clock.Advance(100);
    }
    EXPECT_EQ(lines->anchor, 4u);
    EXPECT_EQ(lines->caret, 13u);
}

TEST_F(EditViewTest, HitTestsAndSecureCharactersTenUnitsWide)
{
    ClsPointer<ClsEditView> edit = Edit("abcdef");
    edit->secure = true;
    const int32_t top = (36 - 16) / 2 - 2; // 8
    const int32_t lh = edit->font.GetLineHeight();
    struct Case
    {
        int32_t x, y;
        bool answers;
        uint32_t position;
    };
    const Case cases[] = {
        {0, top + 2, true, 0},  {14, top + 2, true, 0},  {15, top + 2, true, 1}, {19, top + 2, true, 1},
        {25, top + 2, true, 2}, {69, top + 2, true, 6},  {300, top + 2, true, 6}, {10, top - 1, true, 0},
        {45, top + lh + 5, true, 6},
    };
    for (const Case& c : cases)
    {
        uint32_t at = 99;
        EXPECT_EQ(edit->HitTest(c.x, c.y, at), c.answers) << c.x << "," << c.y;
        if (c.answers)
        {
            EXPECT_EQ(at, c.position) << c.x << "," << c.y;
        }
    }
    // Empty text: only a point right of or below the start answers.
    edit->SetText("");
    uint32_t at = 0;
    EXPECT_FALSE(edit->HitTest(10, top, at));
    EXPECT_TRUE(edit->HitTest(11, top, at));
    // Each typed character in a secure field is a dot 10 wide.
    edit->SetText("pw");
    edit->SetFocus();
    DrawnNodes nodes(*edit);
    std::vector<ClsRoundedRectDraw*> dots = nodes.Of<ClsRoundedRectDraw>();
    ASSERT_EQ(dots.size(), 3u); // the body and two dots
    EXPECT_EQ(dots[1]->left.value, 12);
    EXPECT_EQ(dots[2]->left.value, 22);
    EXPECT_TRUE(nodes.Of<ClsFont2Draw>().empty());
}

TEST_F(EditViewTest, SecureFieldsGiveNoTextToCutOrCopy)
{
    ClsPointer<ClsEditView> edit = Edit("secret");
    edit->secure = true;
    Select(*edit, 0, 6);
    ClsString given("as it was");
    edit->OnCommand(CommandCopy, &given);
    EXPECT_STREQ(given.CStr(), "as it was");
    edit->OnCommand(CommandCut, &given);
    EXPECT_STREQ(given.CStr(), "as it was");
    EXPECT_EQ(Text(*edit), "secret");
    // Not secure: copy gives the selection, cut gives and removes it.
    edit->secure = false;
    Select(*edit, 1, 4);
    edit->OnCommand(CommandCopy, &given);
    EXPECT_STREQ(given.CStr(), "ecr");
    Select(*edit, 4, 2);
    edit->OnCommand(CommandCut, &given);
    EXPECT_STREQ(given.CStr(), "cr");
    EXPECT_EQ(Text(*edit), "seet");
    edit->OnCommand(CommandSelectAll, nullptr);
    EXPECT_EQ(edit->anchor, 0u);
    EXPECT_EQ(edit->caret, 4u);
}

TEST_F(EditViewTest, BadBytesTypedOrPastedBecomeOneReplacementEach)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        std::vector<uint32_t> codePoints;
    };
    const uint32_t R = kReplacementCharacter;
    const Case cases[] = {
        {"a byte that starts nothing", "ab\xFF" "cd", {'a', 'b', R, 'c', 'd'}},
        {"a lone continuation byte", "a\x80" "b", {'a', R, 'b'}},
        {"a continuation byte before a character", "\x80\xC3\xA9", {R, 0xE9}},
        {"three bytes cut short", "x\xE2\x82" "y", {'x', R, 'y'}},
        {"cut short at the end", "x\xE2\x82", {'x', R}},
        {"an encoded surrogate", "\xED\xA0\x80" "z", {R, 'z'}},
        {"an overlong slash", "\xC0\xAF" "/", {R, '/'}},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", {R}},
        {"U+1F600", "\xF0\x9F\x98\x80", {0x1F600}},
        {"U+20000", "\xF0\xA0\x80\x80", {0x20000}},
        {"CR LF in a single-line field stays two", "a\r\nb", {'a', '\r', '\n', 'b'}},
    };
    for (const Case& c : cases)
    {
        for (bool typed : {true, false})
        {
            ClsPointer<ClsEditView> edit = Edit("");
            if (typed)
                Type(*edit, c.bytes.c_str());
            else
                Paste(*edit, c.bytes);
            EXPECT_EQ(edit->text, c.codePoints) << c.name << (typed ? " typed" : " pasted");
        }
    }
    // Multi-line, a pasted CR LF is one line break.
    ClsPointer<ClsEditView> lines = Edit("", true);
    Paste(*lines, "one\r\ntwo\rthree\n");
    EXPECT_EQ(Text(*lines), "one\ntwo\rthree\n");
    // Valid text comes back byte for byte.
    const std::string valid = "h\xC3\xA9llo \xE2\x82\xAC \xF0\x9F\x98\x80 \xF0\xA0\x80\x80 \xF4\x8F\xBF\xBF";
    ClsPointer<ClsEditView> edit = Edit("");
    Paste(*edit, valid);
    EXPECT_EQ(Text(*edit), valid);
    edit->SetText(valid.c_str());
    EXPECT_EQ(Text(*edit), valid);
}

TEST_F(EditViewTest, DrawingTheTextTheSelectionTheCaretAndThePlaceholder)
{
    ClsPointer<ClsEditView> edit = Edit("");
    edit->placeholder = "Search";
    {
        DrawnNodes nodes(*edit);
        ASSERT_EQ(nodes.Of<ClsFontDraw>().size(), 1u);
        EXPECT_EQ(nodes.Of<ClsFontDraw>()[0]->y, 8);
        EXPECT_TRUE(nodes.Of<ClsVLineDraw>().empty()); // not focused: no caret
    }
    edit->SetFocus();
    {
        DrawnNodes nodes(*edit);
        ASSERT_EQ(nodes.Of<ClsVLineDraw>().size(), 1u);
        EXPECT_EQ(nodes.Of<ClsVLineDraw>()[0]->x, 10);
    }
    edit->SetText("abc");
    Select(*edit, 1, 3);
    {
        DrawnNodes nodes(*edit);
        EXPECT_TRUE(nodes.Of<ClsFontDraw>().empty()); // no placeholder over text
        EXPECT_EQ(nodes.Of<ClsFont2Draw>().size(), 3u);
        std::vector<ClsRectDraw*> marks = nodes.Of<ClsRectDraw>();
        ASSERT_EQ(marks.size(), 2u);
        EXPECT_EQ(marks[0]->left.value, 10 + edit->AdvanceOf('a'));
        EXPECT_EQ(Bytes(marks[0]->colour), "192,192,192");
        EXPECT_TRUE(nodes.Of<ClsVLineDraw>().empty()); // a selection shows no caret
    }
    Select(*edit, 2, 2);
    {
        DrawnNodes nodes(*edit);
        ASSERT_EQ(nodes.Of<ClsVLineDraw>().size(), 1u);
        EXPECT_EQ(nodes.Of<ClsVLineDraw>()[0]->x, 10 + edit->AdvanceOf('a') + edit->AdvanceOf('b'));
    }
}

TEST_F(EditViewTest, AMegabyteDrawsOnlyWhatFits)
{
    ClsPointer<ClsEditView> edit = Edit("");
    std::string big(1 << 20, 'm');
    edit->SetText(big.c_str());
    edit->SetFocus();
    Select(*edit, 1 << 20, 1 << 20);
    Type(*edit, "!");
    EXPECT_EQ(edit->text.size(), (1u << 20) + 1);
    DrawnNodes nodes(*edit);
    EXPECT_LT(nodes.Of<ClsFont2Draw>().size(), 40u);
    // Multi-line: down to the bottom only.
    ClsPointer<ClsEditView> lines = Edit("", true);
    std::string many;
    for (int32_t i = 0; i < 100000; ++i)
        many += "line\n";
    lines->SetText(many.c_str());
    DrawnNodes lineNodes(*lines);
    EXPECT_LT(lineNodes.Of<ClsFont2Draw>().size(), 60u);
}

TEST_F(EditViewTest, DelayedNotificationsComeOnceTypingPauses)
{
    ClsApplication application;
    ASSERT_TRUE(application.GetLoop().Start());
    ClsPointer<Notified> owner(new Notified);
    ClsPointer<ClsEditView> edit;
    auto onLoop = [&](const std::function<void()>& work) { ASSERT_TRUE(RunOnLoop(application.GetLoop(), work)); };
    onLoop([&] {
        edit = Edit("");
        edit->changeDelay = 300;
        edit->callback.Set(&Notified::OnChanged, owner);
        edit->SetFocus();
    });
    // Three characters 100 ms apart: one notification, a delay after the third.
    std::chrono::steady_clock::time_point third;
    for (const char* c : {"a", "b", "c"})
    {
        // Taken before the keystroke reaches the loop, so a slow loop cannot push it past the
        // moment the delay starts from.
        third = std::chrono::steady_clock::now();
        onLoop([&] { Type(*edit, c); });
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(WaitUntil([&] { return owner->Count() >= 1; }, 5000));
    // The loop's timers count whole milliseconds: one may be lost to rounding.
    EXPECT_GE(owner->times[0] - third, std::chrono::milliseconds(299));
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(owner->Count(), 1u);

    // Leaving 100 ms after typing notifies once, at the moment of leaving.
    onLoop([&] { Type(*edit, "d"); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    onLoop([&] { edit->OnKey(KeyTab, false, false); }); // a lone view: Tab keeps it, blur below
    onLoop([&] { ClsFocusView::ClearFocus(); });
    EXPECT_EQ(owner->Count(), 2u);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(owner->Count(), 2u);

    // Delay 0: each character at once.
    onLoop([&] {
        edit->changeDelay = 0;
        Type(*edit, "e");
        Type(*edit, "f");
    });
    EXPECT_EQ(owner->Count(), 4u);

    // A view destroyed with a notification pending is not called.
    onLoop([&] {
        edit->changeDelay = 100;
        Type(*edit, "g");
        EXPECT_TRUE(edit->IsNotificationPending());
        edit = ClsPointer<ClsEditView>();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(owner->Count(), 4u);
    application.GetLoop().Stop();
}

TEST_F(EditViewTest, ADisabledFieldIgnoresThePointer)
{
    ClsPointer<ClsEditView> edit = Edit("text");
    int32_t kind = 0;
    EXPECT_TRUE(edit->QueryCursor(5, 5, &kind));
    EXPECT_EQ(kind, 1); // the I-beam
    EXPECT_TRUE(edit->WantsDrag(5, 5));
    edit->enabled = false;
    EXPECT_FALSE(edit->QueryCursor(5, 5, &kind));
    EXPECT_FALSE(edit->WantsDrag(5, 5));
    EXPECT_FALSE(edit->IsClickable(5, 5));
    EXPECT_FALSE(edit->OnClick(20, 18));
    EXPECT_FALSE(edit->OnDrag(30, 18, 10, 0));
    EXPECT_EQ(ClsFocusView::GetFocus(), nullptr);
    EXPECT_TRUE(edit->OnHoverEnter());
}
