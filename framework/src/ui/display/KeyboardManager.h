#pragma once

#include "core/List.h"
#include "core/MessageLoop.h"
#include "core/String.h"

#include <cstdint>

// The program's own key codes, which every keyboard target receives.
enum : int32_t
{
    KeyTab = 0,
    KeyEnter = 1,
    KeyBackspace = 2,
    KeyDelete = 3, // shift is always reported up
    KeyLeft = 4,
    KeyRight = 5,
    KeyUp = 6,
    KeyDown = 7,
    KeyEnd = 8,
    KeyHome = 9,
    KeyPageUp = 10,
    KeyPageDown = 11,
    KeyEscape = 12,
    KeyF11 = 13
};

// Edit commands, as message types of the keyboard manager.
enum : int32_t
{
    CommandCut = 0,
    CommandCopy = 1,
    CommandPaste = 2,
    CommandUndo = 3,
    CommandRedo = 4,
    CommandSelectAll = 5
};

// A receiver of keyboard input. Each operation answers true when it took the input, which ends
// the dispatch.
class ClsKeyboardTarget
{
public:
    virtual ~ClsKeyboardTarget() = default;
    // Typed text, UTF-8 (usually one character).
    virtual bool OnText(ClsString* text) = 0;
    virtual bool OnKey(int32_t code, bool shift, bool ctrl) = 0;
    // An edit command: for cut and copy the target writes what it gives up into text, for paste
    // text holds the clipboard's text, for the others it is null.
    virtual bool OnCommand(int32_t type, ClsString* text) = 0;
};

// Carries keys, text and edit commands from the window thread to the application thread and
// hands each to the registered targets, newest first, until one takes it. One per process,
// made on first use; the application deletes it at shut-down. Targets register and leave on
// the application thread only; the window thread only posts and sends.
class ClsKeyboardManager : public ClsMessageTarget
{
public:
    enum : int32_t
    {
        MessageText = 6, // data: a message record of a ClsString
        MessageKey = 7   // data: a message record of a ClsKeyRecord
    };
    struct ClsKeyRecord
    {
        int32_t code = 0;
        bool shift = false;
        bool ctrl = false;
    };

    static ClsKeyboardManager* GetInstance();
    // The instance, or null when there is none (never makes one).
    static ClsKeyboardManager* GetExisting();
    // Deletes the instance (the application's shut-down); safe without one.
    static bool FreeInstance();

    // False when already registered (the order stays).
    bool AddTarget(ClsKeyboardTarget* target);
    // False when not registered.
    bool RemoveTarget(ClsKeyboardTarget* target);
    bool IsTarget(ClsKeyboardTarget* target) const;
    // A modal target (a message or question box on show) takes every key, text and command
    // while it is registered, the newest first, and nothing reaches the ordinary targets behind
    // it, whatever registers meanwhile. False when already registered, or when not registered.
    bool AddModalTarget(ClsKeyboardTarget* target);
    bool RemoveModalTarget(ClsKeyboardTarget* target);
    // A box or form on show registers as the modal target, and lets it go when it goes.
    static bool SetModal(ClsKeyboardTarget* target, bool shown);

    // Window thread: queue a key, text, or a command without text for the application thread.
    bool PostKey(int32_t code, bool shift, bool ctrl);
    bool PostText(const ClsString& text);
    bool PostCommand(int32_t type, const ClsString* text);
    // Window thread: asks the targets for the text a cut (0) or copy (1) gives up and waits for
    // the answer; out is empty when no target gave any. False when it could not be asked.
    bool RequestText(ClsString& out, int32_t type);

    bool OnMessage(int32_t type, int32_t data) override;

private:
    ClsKeyboardManager() = default;
    ~ClsKeyboardManager() override;
    bool Post(int32_t type, int32_t data);
    template <class T> bool PostOwned(int32_t type, T* record);

    static bool Unlink(ClsList<ClsKeyboardTarget*>& list, ClsKeyboardTarget* target);
    static bool Holds(const ClsList<ClsKeyboardTarget*>& list, ClsKeyboardTarget* target);
    bool Deliver(ClsKeyboardTarget* target, int32_t type, void* record);

    ClsList<ClsKeyboardTarget*> targets_;      // application thread
    ClsList<ClsKeyboardTarget*> modalTargets_; // application thread
};
