#pragma once

#include "core/Pointer.h"
#include "ui/views/View.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>

// How a control reports to the object that owns it: a member function of the owner, called with
// the control as the sender. The owner is held without a reference (it normally owns the
// control, which must not keep it alive); the callback counts as set only with both the owner
// and the function.
class ClsViewCallback
{
public:
    ClsViewCallback() = default;
    template <class T> ClsViewCallback(bool (T::*function)(ClsPointer<ClsView>), const ClsPointer<T>& target)
    {
        Set(function, target);
    }

    // Stores both; false (nothing changed) when they are the ones already stored.
    template <class T> bool Set(bool (T::*function)(ClsPointer<ClsView>), const ClsPointer<T>& target)
    {
        FunctionKey key{};
        if (function != nullptr)
            std::memcpy(key.data(), &function, std::min(sizeof function, key.size()));
        if (target.Raw() == target_ && key == key_ && (function != nullptr) == hasFunction_)
            return false;
        target_ = target.Raw();
        key_ = key;
        hasFunction_ = function != nullptr;
        call_ = nullptr;
        if (function != nullptr)
        {
            ClsWeakPointer<T> weak(target);
            call_ = [weak, function](const ClsPointer<ClsView>& sender)
            {
                // The owner is held for the call only.
                ClsPointer<T> owner = weak.Lock();
                if (owner.IsEmpty())
                    return false;
                return (owner.Raw()->*function)(sender);
            };
        }
        return true;
    }
    void Clear()
    {
        target_ = nullptr;
        key_ = FunctionKey{};
        hasFunction_ = false;
        call_ = nullptr;
    }

    bool HasFunction() const { return hasFunction_; }
    bool IsSet() const { return hasFunction_ && target_ != nullptr; }
    const void* Target() const { return target_; }

    // Calls the owner with the sender (the control's own pointer, held for the call); false
    // when the callback is not set.
    bool Call(const ClsView& sender) const
    {
        if (!IsSet())
            return false;
        ClsPointer<ClsView> self = sender.GetSelf();
        return call_(self);
    }

private:
    // Member function pointers of different classes cannot be compared: their bytes can.
    using FunctionKey = std::array<unsigned char, 2 * sizeof(void*)>;
    const void* target_ = nullptr;
    FunctionKey key_{};
    bool hasFunction_ = false;
    std::function<bool(const ClsPointer<ClsView>&)> call_;
};
