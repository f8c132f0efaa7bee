#include "ui/display/KeyboardManager.h"

#include "core/Application.h"
#include "core/Log.h"
#include "core/MessageRecords.h"

#include <cstdint>
#include <mutex>

namespace
{
// Made on first use by whichever thread asks first (the window thread may).
std::mutex instanceMutex;
ClsKeyboardManager* instance = nullptr;

bool FreeHook()
{
    return ClsKeyboardManager::FreeInstance();
}
} // namespace

ClsKeyboardManager* ClsKeyboardManager::GetInstance()
{
    std::lock_guard<std::mutex> lock(instanceMutex);
    if (instance == nullptr)
    {
        instance = new ClsKeyboardManager;
        ClsApplication::SetHook(ClsApplicationHook::FreeKeyboardManager, FreeHook);
    }
    return instance;
}

ClsKeyboardManager* ClsKeyboardManager::GetExisting()
{
    std::lock_guard<std::mutex> lock(instanceMutex);
    return instance;
}

bool ClsKeyboardManager::FreeInstance()
{
    ClsKeyboardManager* gone = nullptr;
    {
        std::lock_guard<std::mutex> lock(instanceMutex);
        gone = instance;
        instance = nullptr;
    }
    delete gone;
    return true;
}

ClsKeyboardManager::~ClsKeyboardManager()
{
    Detach();
}

bool ClsKeyboardManager::AddTarget(ClsKeyboardTarget* target)
{
    if (target == nullptr || IsTarget(target))
        return false;
    targets_.Append(target);
    return true;
}

bool ClsKeyboardManager::RemoveTarget(ClsKeyboardTarget* target)
{
    return Unlink(targets_, target);
}

bool ClsKeyboardManager::IsTarget(ClsKeyboardTarget* target) const
{
    return Holds(targets_, target);
}

bool ClsKeyboardManager::AddModalTarget(ClsKeyboardTarget* target)
{
    if (target == nullptr || Holds(modalTargets_, target))
        return false;
    modalTargets_.Append(target);
    return true;
}

bool ClsKeyboardManager::RemoveModalTarget(ClsKeyboardTarget* target)
{
    return Unlink(modalTargets_, target);
}

bool ClsKeyboardManager::SetModal(ClsKeyboardTarget* target, bool shown)
{
    if (shown)
        return GetInstance()->AddModalTarget(target);
    // At shut-down the keyboard manager may have gone first: none is made just to leave it.
    ClsKeyboardManager* keyboard = GetExisting();
    return keyboard != nullptr && keyboard->RemoveModalTarget(target);
}

bool ClsKeyboardManager::Unlink(ClsList<ClsKeyboardTarget*>& list, ClsKeyboardTarget* target)
{
    for (auto* node = list.Head(); node != nullptr; node = node->next)
    {
        if (node->value == target)
        {
            list.Remove(node);
            return true;
        }
    }
    return false;
}

bool ClsKeyboardManager::Holds(const ClsList<ClsKeyboardTarget*>& list, ClsKeyboardTarget* target)
{
    for (ClsKeyboardTarget* known : list)
    {
        if (known == target)
            return true;
    }
    return false;
}

bool ClsKeyboardManager::Post(int32_t type, int32_t data)
{
    ClsApplication* application = ClsApplication::GetInstance();
    if (application == nullptr || !application->GetLoop().IsRunning())
        return false;
    return application->GetLoop().Post(this, type, data, 0);
}

template <class T> bool ClsKeyboardManager::PostOwned(int32_t type, T* record)
{
    const int32_t handle = PutOwnedRecord(this, record);
    if (Post(type, handle))
        return true;
    delete TakeRecord<T>(handle);
    return false;
}

bool ClsKeyboardManager::PostKey(int32_t code, bool shift, bool ctrl)
{
    return PostOwned(MessageKey, new ClsKeyRecord{code, shift, ctrl});
}

bool ClsKeyboardManager::PostText(const ClsString& text)
{
    return PostOwned(MessageText, new ClsString(text));
}

bool ClsKeyboardManager::PostCommand(int32_t type, const ClsString* text)
{
    if (type == CommandPaste)
        return PostOwned(type, new ClsString(text != nullptr ? *text : ClsString()));
    return Post(type, 0);
}

bool ClsKeyboardManager::RequestText(ClsString& out, int32_t type)
{
    ClsApplication* application = ClsApplication::GetInstance();
    if (application == nullptr || !application->GetLoop().IsRunning())
        return false;
    ClsString text;
    const int32_t handle = PutBorrowedRecord(this, &text);
    if (!application->GetLoop().Send(this, type, handle))
    {
        TakeRecord<ClsString>(handle);
        return false;
    }
    out = text;
    return true;
}

bool ClsKeyboardManager::Deliver(ClsKeyboardTarget* target, int32_t type, void* record)
{
    if (type == MessageText)
        return target->OnText(static_cast<ClsString*>(record));
    if (type == MessageKey)
    {
        auto* key = static_cast<ClsKeyRecord*>(record);
        return target->OnKey(key->code, key->shift, key->ctrl);
    }
    if (type >= CommandCut && type <= CommandSelectAll)
        return target->OnCommand(type, static_cast<ClsString*>(record));
    return false;
}

bool ClsKeyboardManager::OnMessage(int32_t type, int32_t data)
{
    // Every message but undo, redo and select all carries a record.
    void* record = data != 0 ? TakeMessageRecord(data) : nullptr;
    const bool known = type == MessageText || type == MessageKey || (type >= CommandCut && type <= CommandSelectAll);
    bool handled = false;
    if (known && !modalTargets_.IsEmpty())
    {
        // A box on show owns the keyboard: an Enter meant for it must never start a song
        // behind it, whether or not the box had a use for the key.
        Deliver(modalTargets_.Tail()->value, type, record);
        handled = true;
    }
    else if (known)
    {
        // A handler may register or remove targets (Tab moves the focus): the walk goes over a
        // copy and skips targets that left meanwhile.
        ClsList<ClsKeyboardTarget*> walk;
        walk.Assign(targets_);
        for (auto* node = walk.Tail(); node != nullptr && !handled; node = node->prev)
        {
            ClsKeyboardTarget* target = node->value;
            if (IsTarget(target))
                handled = Deliver(target, type, record);
        }
    }
    // Cut and copy borrow the sender's string; the others' records were made for the message.
    if (type == MessageText || type == CommandPaste)
        delete static_cast<ClsString*>(record);
    else if (type == MessageKey)
        delete static_cast<ClsKeyRecord*>(record);
    return handled;
}
