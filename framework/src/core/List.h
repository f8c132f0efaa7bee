#pragma once

#include "core/Log.h"

#include <cstdint>
#include <utility>

template <class T> struct ClsListNode
{
    T value;
    ClsListNode* next = nullptr;
    ClsListNode* prev = nullptr;
};

// A doubly linked list without sentinel. Callers walk the nodes (Head/next, Tail/prev) and may
// keep node pointers while they edit neighbouring nodes.
template <class T> class ClsList
{
public:
    using Node = ClsListNode<T>;

    ClsList() = default;
    ClsList(const ClsList& other)
    {
        if (other.count_ > 9)
            Log("Warning list copy\n");
        AppendAll(other);
    }
    ClsList(ClsList&& other) noexcept { Swap(other); }
    ~ClsList() { Clear(); }

    ClsList& operator=(const ClsList& other)
    {
        Assign(other);
        return *this;
    }
    ClsList& operator=(ClsList&& other) noexcept
    {
        if (this != &other)
        {
            Clear();
            Swap(other);
        }
        return *this;
    }

    void Swap(ClsList& other) noexcept
    {
        std::swap(head_, other.head_);
        std::swap(tail_, other.tail_);
        std::swap(count_, other.count_);
    }

    Node* Head() const { return head_; }
    Node* Tail() const { return tail_; }
    int32_t Count() const { return count_; }
    bool IsEmpty() const { return count_ == 0; }

    bool Append(const T& value) { return InsertBefore(nullptr, value) != nullptr; }
    // Takes the value over instead of copying it.
    bool Append(T&& value)
    {
        Node* fresh = new Node{std::move(value), nullptr, nullptr};
        fresh->prev = tail_;
        Link(fresh);
        return true;
    }

    // Inserts after the given node, or at the front when none is given.
    Node* InsertAfter(Node* node, const T& value)
    {
        Node* fresh = new Node{value, nullptr, nullptr};
        fresh->prev = node;
        fresh->next = node != nullptr ? node->next : head_;
        Link(fresh);
        return fresh;
    }

    // Inserts before the given node, or at the end when none is given.
    Node* InsertBefore(Node* node, const T& value)
    {
        Node* fresh = new Node{value, nullptr, nullptr};
        fresh->next = node;
        fresh->prev = node != nullptr ? node->prev : tail_;
        Link(fresh);
        return fresh;
    }

    // The first value, removed from the list; an empty list gives an empty value.
    T PopFront()
    {
        if (head_ == nullptr)
            return T();
        T value = std::move(head_->value);
        Remove(head_);
        return value;
    }

    // Unlinks a node and destroys it with its value.
    void Remove(Node* node)
    {
        if (node->next != nullptr)
            node->next->prev = node->prev;
        else
            tail_ = node->prev;
        if (node->prev != nullptr)
            node->prev->next = node->next;
        else
            head_ = node->next;
        --count_;
        delete node;
    }

    void Clear()
    {
        Node* node = head_;
        head_ = tail_ = nullptr;
        count_ = 0;
        while (node != nullptr)
        {
            Node* next = node->next;
            delete node;
            node = next;
        }
    }

    void Assign(const ClsList& other)
    {
        if (this == &other)
            return;
        Clear();
        AppendAll(other);
    }

    // Range-for over the values.
    template <class N, class V> class Iterator
    {
    public:
        explicit Iterator(N* node) : node_(node) {}
        V& operator*() const { return node_->value; }
        Iterator& operator++()
        {
            node_ = node_->next;
            return *this;
        }
        bool operator!=(const Iterator& other) const { return node_ != other.node_; }

    private:
        N* node_;
    };
    Iterator<Node, T> begin() { return Iterator<Node, T>(head_); }
    Iterator<Node, T> end() { return Iterator<Node, T>(nullptr); }
    Iterator<const Node, const T> begin() const { return Iterator<const Node, const T>(head_); }
    Iterator<const Node, const T> end() const { return Iterator<const Node, const T>(nullptr); }

private:
    void Link(Node* fresh)
    {
        if (fresh->prev != nullptr)
            fresh->prev->next = fresh;
        else
            head_ = fresh;
        if (fresh->next != nullptr)
            fresh->next->prev = fresh;
        else
            tail_ = fresh;
        ++count_;
    }

    void AppendAll(const ClsList& other)
    {
        for (Node* node = other.head_; node != nullptr; node = node->next)
            Append(node->value);
    }

    Node* head_ = nullptr;
    Node* tail_ = nullptr;
    int32_t count_ = 0;
};
