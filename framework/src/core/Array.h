#pragma once

#include "core/Log.h"
#include "core/String.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

// A contiguous array whose storage follows powers of two. Elements are moved as raw bytes when
// the storage moves, so element types must not depend on their own address (strings and
// pointers do not).
template <class T> class ClsArray
{
public:
    ClsArray() = default;
    ClsArray(const ClsArray& other) { CopyFrom(other); }
    ClsArray(ClsArray&& other) noexcept { Swap(other); }
    ~ClsArray() { Clear(); }

    ClsArray& operator=(const ClsArray& other)
    {
        if (this != &other)
            CopyFrom(other);
        return *this;
    }
    ClsArray& operator=(ClsArray&& other) noexcept
    {
        if (this != &other)
        {
            Clear();
            Swap(other);
        }
        return *this;
    }

    void Swap(ClsArray& other) noexcept
    {
        std::swap(data_, other.data_);
        std::swap(count_, other.count_);
    }

    uint32_t Count() const { return count_; }
    bool IsEmpty() const { return count_ == 0; }
    T* Data() const { return data_; }
    T& operator[](uint32_t index) const { return data_[index]; }

    // Grows with empty elements or destroys the removed ones. False when memory ran out
    // (the array is then empty).
    bool SetCount(uint32_t count)
    {
        for (uint32_t i = count; i < count_; ++i)
            data_[i].~T();
        uint32_t old = count_ < count ? count_ : count;
        data_ = static_cast<T*>(ReallocPowerOfTwo(static_cast<void*>(data_), count_, count, sizeof(T)));
        if (data_ == nullptr && count != 0)
        {
            count_ = 0;
            return false;
        }
        for (uint32_t i = old; i < count; ++i)
            new (&data_[i]) T();
        count_ = count;
        return true;
    }

    // The element at index; an index past the end first grows the array to index + 1.
    T& ElementAt(uint32_t index)
    {
        if (index >= count_)
            SetCount(index + 1);
        return data_[index];
    }

    // Inserts a copy at index (not above the count); later elements move up by one.
    bool Insert(uint32_t index, const T& value)
    {
        if (index > count_)
            return false;
        T copy(value); // value may live inside this array
        data_ = static_cast<T*>(ReallocPowerOfTwo(static_cast<void*>(data_), count_, count_ + 1, sizeof(T)));
        if (data_ == nullptr)
        {
            count_ = 0;
            return false;
        }
        std::memmove(static_cast<void*>(data_ + index + 1), static_cast<void*>(data_ + index),
                     (count_ - index) * sizeof(T));
        new (&data_[index]) T(std::move(copy));
        ++count_;
        return true;
    }

    bool Add(const T& value) { return Insert(count_, value); }

    // Removes the element at index; later elements move down by one.
    void RemoveAt(uint32_t index)
    {
        if (index >= count_)
            return;
        data_[index].~T();
        std::memmove(static_cast<void*>(data_ + index), static_cast<void*>(data_ + index + 1),
                     (count_ - index - 1) * sizeof(T));
        --count_;
        data_ = static_cast<T*>(ReallocPowerOfTwo(static_cast<void*>(data_), count_ + 1, count_, sizeof(T)));
        if (data_ == nullptr)
            count_ = 0;
    }

    void Clear() { SetCount(0); }

    T* begin() const { return data_; }
    T* end() const { return data_ + count_; }

private:
    void CopyFrom(const ClsArray& other)
    {
        if (other.count_ > 9)
            Log("Warning array copy\n");
        if (!SetCount(other.count_))
            return;
        for (uint32_t i = 0; i < count_; ++i)
            data_[i] = other.data_[i];
    }

    T* data_ = nullptr;
    uint32_t count_ = 0;
};
