#pragma once

#include <cstdint>
#include <cstdlib>
#include <new>
#include <type_traits>
#include <utility>

// A shared reference with a separately allocated, non-atomic count. An empty pointer still
// yields an object: the calling thread's default object of T. Counts are not atomic, so a
// pointer and its copies stay on one thread; objects handed to other threads travel as plain
// pointers under their owner's lock.
template <class T> class ClsPointer
{
public:
    ClsPointer() = default;
    explicit ClsPointer(T* object) : ClsPointer(object, true) {}
    // With counted false the object is only borrowed: no copy ever deletes it.
    ClsPointer(T* object, bool counted) : object_(object)
    {
        if (object != nullptr && counted)
        {
            count_ = new (std::nothrow) int32_t(1);
        }
    }
    ClsPointer(const ClsPointer& other) : object_(other.object_), count_(other.count_)
    {
        if (count_ != nullptr)
            ++*count_;
    }
    ClsPointer(ClsPointer&& other) noexcept : object_(other.object_), count_(other.count_)
    {
        other.object_ = nullptr;
        other.count_ = nullptr;
    }
    // A pointer to a derived class shares its count with pointers to the base.
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*> && !std::is_same_v<U, T>>>
    ClsPointer(const ClsPointer<U>& other) : object_(other.object_), count_(other.count_)
    {
        if (count_ != nullptr)
            ++*count_;
    }
    // Shares another pointer's count for an object that is part of the same one (a derived
    // view reached from its base): a counted downcast.
    template <class U> ClsPointer(const ClsPointer<U>& other, T* object) : object_(object), count_(other.count_)
    {
        if (object_ == nullptr)
            count_ = nullptr;
        if (count_ != nullptr)
            ++*count_;
    }
    ~ClsPointer() { Release(); }

    ClsPointer& operator=(const ClsPointer& other)
    {
        ClsPointer keep(other); // take the new reference before letting the old one go
        Swap(keep);
        return *this;
    }
    ClsPointer& operator=(ClsPointer&& other) noexcept
    {
        if (this != &other)
        {
            ClsPointer keep(std::move(other));
            Swap(keep);
        }
        return *this;
    }

    void Swap(ClsPointer& other) noexcept
    {
        std::swap(object_, other.object_);
        std::swap(count_, other.count_);
    }

    // Lets the reference go; the last counted reference deletes the object.
    // GCC's use-after-free analysis cannot follow a count shared by two pointers released one
    // after the other and warns about the second release; the count is only freed at zero.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuse-after-free"
#endif
    void Release()
    {
        if (count_ != nullptr && *count_ > 0 && --*count_ == 0)
        {
            delete object_;
            delete count_;
        }
        object_ = nullptr;
        count_ = nullptr;
    }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

    // The object, or this thread's default object of T when the pointer is empty. Never null.
    T* Get() const { return object_ != nullptr ? object_ : &DefaultObject(); }
    T* operator->() const { return Get(); }
    T& operator*() const { return *Get(); }

    bool IsEmpty() const { return object_ == nullptr; }
    T* Raw() const { return object_; }
    bool IsCounted() const { return count_ != nullptr; }
    int32_t UseCount() const { return count_ != nullptr ? *count_ : 0; }

    bool operator==(const ClsPointer& other) const { return object_ == other.object_; }
    bool operator!=(const ClsPointer& other) const { return object_ != other.object_; }

    // One object per type and thread, made on first use and destroyed when the thread ends.
    // It is writable: what a caller changes through an empty pointer stays visible to later
    // reads of empty pointers on the same thread.
    static T& DefaultObject()
    {
        if constexpr (std::is_default_constructible_v<T>)
        {
            thread_local T object{};
            return object;
        }
        else
        {
            std::abort(); // types without a default object are never read through an empty pointer
        }
    }

private:
    template <class U> friend class ClsPointer;
    template <class U> friend class ClsWeakPointer;

    T* object_ = nullptr;
    int32_t* count_ = nullptr;
};

// Remembers an object and its count without holding a reference: links that must not keep
// their target alive (a view's parent, a view's own pointer). The owner of such a link clears
// it before the target goes. Lock gives a counted pointer while the object is alive, and a
// borrowed one (which never deletes) while it is being destroyed or when it was never counted.
template <class T> class ClsWeakPointer
{
public:
    ClsWeakPointer() = default;
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    ClsWeakPointer(const ClsPointer<U>& pointer) : object_(pointer.object_), count_(pointer.count_)
    {
    }
    // An object that no counted pointer owns (a member of another object, for one).
    explicit ClsWeakPointer(T* object) : object_(object) {}

    ClsPointer<T> Lock() const
    {
        ClsPointer<T> pointer;
        pointer.object_ = object_;
        if (count_ != nullptr && *count_ > 0)
        {
            pointer.count_ = count_;
            ++*count_;
        }
        return pointer;
    }
    T* Raw() const { return object_; }
    bool IsEmpty() const { return object_ == nullptr; }
    void Clear()
    {
        object_ = nullptr;
        count_ = nullptr;
    }
    bool operator==(const T* object) const { return object_ == object; }
    bool operator!=(const T* object) const { return object_ != object; }

private:
    T* object_ = nullptr;
    int32_t* count_ = nullptr;
};
