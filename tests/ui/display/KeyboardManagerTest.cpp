// The keyboard manager between the window thread and the application thread: dispatch newest
// first, registration, a dispatch during which the targets change, records of messages nobody
// takes, and the window's translation of keys into key codes and edit commands.
#include "core/Application.h"
#include "support/OnLoop.h"
#include "support/Wait.h"
#include "ui/display/DisplayWindows.h"
#include "ui/display/KeyboardManager.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace
{
// Records what reaches it; answers as told.
class Recorder : public ClsKeyboardTarget
{
public:
    // The log is borrowed and shared by the recorders of a test, so its entries give the order
    // across targets. The takes flag is the fixed answer for text, keys and commands alike.
    Recorder(std::string targetName, std::vector<std::string>* log, bool takes)
        : name(std::move(targetName)), log_(log), takes_(takes)
    {
    }
    bool OnText(ClsString* text) override
    {
        log_->push_back(name + " text " + text->CStr());
        return Answer();
    }
    bool OnKey(int32_t code, bool shift, bool ctrl) override
    {
        // Modifiers are appended only when held, so key 7 with shift reads "newer key 7 shift" and
        // without it "newer key 7".
        log_->push_back(name + " key " + std::to_string(code) + (shift ? " shift" : "") + (ctrl ? " ctrl" : ""));
        return Answer();
    }
    bool OnCommand(int32_t type, ClsString* text) override
    {
        // The text is logged before it is replaced, so the entry shows what the manager passed in.
        // A null text leaves the brackets out, which tells it apart from an empty one, logged as
        // "[]".
        log_->push_back(name + " command " + std::to_string(type) + (text != nullptr ? " [" + std::string(text->CStr()) + "]" : ""));
        // With an empty giveText the caller's string stays as it came, which is how a target
        // declines to supply anything for a cut or copy.
        if (text != nullptr && !giveText.empty())
            *text = giveText.c_str();
        return Answer();
    }
    std::string name;
    std::string giveText;
    // Runs in the middle of a dispatch, after the entry is logged and before the answer is
    // returned, so a test can change the target list while the manager is walking it.
    std::function<void()> during;

private:
    bool Answer()
    {
        if (during)
            during();
        // Read after the hook has run, so the recorder must still exist then: a hook may
        // unregister its own recorder but not delete it.
        return takes_;
    }
    std::vector<std::string>* log_;
    bool takes_;
};

class KeyboardManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The loop runs before the manager is fetched, because posted input is handled on the
        // loop's thread.
        ASSERT_TRUE(application.GetLoop().Start());
        manager = ClsKeyboardManager::GetInstance();
    }
    void TearDown() override
    {
        // Stopping the loop first means no dispatch is under way when the manager is freed.
        application.GetLoop().Stop();
        ClsKeyboardManager::FreeInstance();
    }
    // Waits until everything posted so far was handled.
    void Drain()
    {
        // The empty job queues behind the messages posted earlier, so once it has run they have
        // been dispatched and the log can be read.
        RunOnLoop(application.GetLoop(), [] {});
    }
    // Targets are registered and removed on the loop's thread, the one that dispatches, so the
    // list does not change under a walk from another thread.
    void OnApp(const std::function<void()>& work) { RunOnLoop(application.GetLoop(), work); }

    ClsApplication application;
    ClsKeyboardManager* manager = nullptr;
    // Written during dispatch on the loop's thread and read by the test without a lock, so a test
    // must call Drain before it looks at or clears the log.
    std::vector<std::string> log;
};
} // namespace

TEST_F(KeyboardManagerTest, TheNewestTargetFirstAndOnlyUntilOneTakesIt)
{
    // The older one takes input and the newer one declines, so both appear in the log only if the
    // newest is asked first and its refusal passes the input on.
    Recorder older("older", &log, true);
    Recorder newer("newer", &log, false);
    OnApp(
        [&]
        {
            EXPECT_TRUE(manager->AddTarget(&older));
            EXPECT_TRUE(manager->AddTarget(&newer));
            // Had the second registration moved the older target to the front, it would have taken
            // the key and the newer one would have logged nothing.
            EXPECT_FALSE(manager->AddTarget(&older)) << "registered already; the order stays";
        });
    manager->PostKey(KeyDown, true, false);
    manager->PostText(" ");
    Drain();
    // The two blanks after "text" are the recorder's separator and the posted space itself.
    EXPECT_EQ(log, (std::vector<std::string>{"newer key 7 shift", "older key 7 shift", "newer text  ",
                                             "older text  "}));
    log.clear();
    OnApp([&] { EXPECT_TRUE(manager->RemoveTarget(&older)); });
    OnApp([&] { EXPECT_FALSE(manager->RemoveTarget(&older)); });
    manager->PostCommand(CommandUndo, nullptr);
    Drain();
    EXPECT_EQ(log, (std::vector<std::string>{"newer command 3"}));
    // The recorders are locals and the manager holds their addresses, so they are taken out before
    // the test returns.
    OnApp([&] { manager->RemoveTarget(&newer); });
}

// A box on show takes everything, whether or not it had a use for it, whatever registers after
// it; boxes over each other answer the newest first; once they go the ordinary targets have
// the keys again.
TEST_F(KeyboardManagerTest, ModalTargetsTakeEverythingNewestFirstWhateverRegistersAfterThem)
{
    Recorder screen("screen", &log, true);
    // Both boxes decline whatever they get. Were their answer heeded, the key would travel on to
    // the lower box or to an ordinary target, and the log would show it.
    Recorder lower("lower", &log, false);
    Recorder upper("upper", &log, false);
    Recorder later("later", &log, true);
    OnApp(
        [&]
        {
            EXPECT_TRUE(manager->AddTarget(&screen));
            EXPECT_TRUE(manager->AddModalTarget(&lower));
            EXPECT_TRUE(manager->AddModalTarget(&upper));
            EXPECT_FALSE(manager->AddModalTarget(&upper));
            // An ordinary target that joins last is the newest of its kind but still ranks behind
            // the modal ones.
            EXPECT_TRUE(manager->AddTarget(&later));
        });
    manager->PostKey(KeyEnter, false, false);
    manager->PostText(" ");
    manager->PostCommand(CommandSelectAll, nullptr);
    Drain();
    EXPECT_EQ(log, (std::vector<std::string>{"upper key 1", "upper text  ", "upper command 5"}));
    log.clear();
    OnApp([&] { EXPECT_TRUE(manager->RemoveModalTarget(&upper)); });
    manager->PostKey(KeyEscape, false, false);
    Drain();
    EXPECT_EQ(log, (std::vector<std::string>{"lower key 12"}));
    log.clear();
    OnApp(
        [&]
        {
            EXPECT_TRUE(manager->RemoveModalTarget(&lower));
            EXPECT_FALSE(manager->RemoveModalTarget(&lower));
        });
    manager->PostKey(KeyDown, false, false);
    Drain();
    // With the boxes gone the ordinary order counts again: the later target is asked first and
    // takes the key, so the screen sees nothing.
    EXPECT_EQ(log, (std::vector<std::string>{"later key 7"}));
    OnApp(
        [&]
        {
            manager->RemoveTarget(&later);
            manager->RemoveTarget(&screen);
        });
}

TEST_F(KeyboardManagerTest, TargetsThatChangeDuringADispatchAreWalkedSafely)
{
    Recorder first("first", &log, false);
    Recorder second("second", &log, false);
    // On the heap because it is deleted halfway through the test, while the other recorders stay
    // in use.
    auto* leaving = new Recorder("leaving", &log, false);
    Recorder joining("joining", &log, true);
    // The newest target hands the focus on (as Tab does): it leaves and takes the second one
    // out, and a new target joins; the walk goes on with the first, and the one that left is
    // destroyed after the dispatch.
    leaving->during = [&]
    {
        // The manager is called directly, without OnApp, because the hook already runs on the
        // loop's thread inside the dispatch.
        manager->RemoveTarget(leaving);
        manager->RemoveTarget(&second);
        manager->AddTarget(&joining);
    };
    OnApp(
        [&]
        {
            manager->AddTarget(&first);
            manager->AddTarget(&second);
            manager->AddTarget(leaving);
        });
    manager->PostKey(KeyTab, false, false);
    Drain();
    // The walk would have been leaving, second, first. The second is skipped because it was
    // removed before its turn, and the joining one is not asked although it is newer and would
    // have taken the key.
    EXPECT_EQ(log, (std::vector<std::string>{"leaving key 0", "first key 0"}));
    delete leaving;
    log.clear();
    manager->PostKey(KeyTab, false, false);
    Drain();
    // The joining target is now the newest and takes the key, so the first one is not reached.
    EXPECT_EQ(log, (std::vector<std::string>{"joining key 0"}));
    OnApp(
        [&]
        {
            manager->RemoveTarget(&first);
            manager->RemoveTarget(&joining);
        });
}

TEST_F(KeyboardManagerTest, CutAndCopyAskForTextAndWait)
{
    Recorder giving("giving", &log, true);
    giving.giveText = "Amazing grace";
    ClsString text;
    // No target: asked, nothing given.
    EXPECT_TRUE(manager->RequestText(text, CommandCopy));
    // The true result means that the request was carried out, not that text came back; a caller
    // has to look at the string as well.
    EXPECT_TRUE(text.IsEmpty());
    OnApp([&] { manager->AddTarget(&giving); });
    EXPECT_TRUE(manager->RequestText(text, CommandCut));
    // The string is filled by the time RequestText returns, so no Drain is needed in between.
    EXPECT_STREQ(text.CStr(), "Amazing grace");
    OnApp([&] { manager->RemoveTarget(&giving); });
}

TEST_F(KeyboardManagerTest, InputNobodyTakesIsDroppedWithoutLeaking)
{
    ClsString clipboard("pasted");
    manager->PostCommand(CommandPaste, &clipboard);
    // One character of four UTF-8 bytes, posted with no target registered.
    manager->PostText("\xF0\x9F\x98\x80");
    manager->PostKey(KeyEscape, false, false);
    Drain();
    // Messages still queued when the manager goes are dropped with their records.
    {
        // Holding the loop's mutex keeps the loop from handling the text before the manager is
        // freed, so the message is still queued at that moment.
        std::lock_guard<std::recursive_timed_mutex> busy(application.GetLoop().Mutex());
        manager->PostText("never handled");
        ClsKeyboardManager::FreeInstance();
    }
    // The instance is gone, so the fixture's pointer must not be used again. TearDown goes through
    // the static FreeInstance and does not need it.
    manager = nullptr;
}

TEST(KeyTranslationTest, KeysBecomeCodesAndTheAcceleratorTableMakesCommands)
{
    using K = ClsVirtualKey;
    struct Case
    {
        K key;
        bool shift;
        bool ctrl;
        int32_t command; // accelerator, or 0
        int32_t code;    // key code when no accelerator, or -1
    };
    const Case cases[] = {
        {K::Tab, false, false, 0, KeyTab},
        {K::Tab, true, false, 0, KeyTab},
        {K::Return, false, false, 0, KeyEnter},
        {K::Back, false, false, 0, KeyBackspace},
        {K::Delete, false, false, 0, KeyDelete},
        {K::Left, false, false, 0, KeyLeft},
        {K::Right, false, true, 0, KeyRight},
        {K::Up, false, false, 0, KeyUp},
        {K::Down, false, false, 0, KeyDown},
        {K::End, false, false, 0, KeyEnd},
        {K::Home, false, false, 0, KeyHome},
        {K::PageUp, false, false, 0, KeyPageUp},
        {K::PageDown, false, false, 0, KeyPageDown},
        {K::Escape, false, false, 0, KeyEscape},
        {K::F11, false, false, 0, KeyF11},
        {K::X, false, true, ClsDisplayWindows::CommandIdCut, -1},
        {K::C, false, true, ClsDisplayWindows::CommandIdCopy, -1},
        {K::Insert, false, true, ClsDisplayWindows::CommandIdCopy, -1},
        {K::V, false, true, ClsDisplayWindows::CommandIdPaste, -1},
        {K::Insert, true, false, ClsDisplayWindows::CommandIdPaste, -1},
        {K::Z, false, true, ClsDisplayWindows::CommandIdUndo, -1},
        {K::Y, false, true, ClsDisplayWindows::CommandIdRedo, -1},
        {K::Z, true, true, ClsDisplayWindows::CommandIdRedo, -1},
        {K::A, false, true, ClsDisplayWindows::CommandIdSelectAll, -1},
        // Modifiers must match exactly; other keys are nothing.
        {K::X, true, true, 0, -1},
        {K::A, false, false, 0, -1},
        {K::Insert, false, false, 0, -1},
        {K::Other, false, false, 0, -1},
    };
    for (const Case& c : cases)
    {
        // The accelerator is looked up first and a key code matters only without one. Ctrl+X gives
        // a command, while Ctrl+Shift+X gives 0 and then -1 as its key code.
        const int32_t command = ClsDisplayWindows::AcceleratorOf(c.key, c.shift, c.ctrl);
        EXPECT_EQ(command, c.command) << static_cast<int32_t>(c.key) << " " << c.shift << c.ctrl;
        if (command == 0)
        {
            // The code depends on the key alone: Ctrl+Right is still KeyRight, and the modifiers
            // travel beside it.
            EXPECT_EQ(ClsDisplayWindows::KeyCodeOf(c.key), c.code) << static_cast<int32_t>(c.key);
        }
    }
}
