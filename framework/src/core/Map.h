#pragma once

#include "core/Arena.h"
#include "core/Log.h"
#include "core/String.h"

#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <new>
#include <type_traits>
#include <utility>

// How a key picks its chain. Integer keys use their low 32 bits, taken as unsigned; every other
// key type brings Hash() and operator!= (the string does). Orders that users see follow these
// rules, so they must not change.
template <class K> struct ClsMapKey
{
    static uint32_t Hash(const K& key)
    {
        if constexpr (std::is_integral_v<K>)
            return static_cast<uint32_t>(static_cast<uint64_t>(key));
        else
            return key.Hash();
    }
    static bool Equal(const K& a, const K& b)
    {
        if constexpr (std::is_integral_v<K>)
            return a == b;
        else
            return !(a != b);
    }
};

template <class K, class V> struct ClsMapNode
{
    K key;
    V value;
    ClsMapNode* prev = nullptr;
    ClsMapNode* next = nullptr;
    uint32_t bucket = 0;
};

// The slots of a large map's lookup index: open addressing with linear probing, at most half
// full, keyed by a mix of the whole key.
template <class Node> struct ClsMapIndex
{
    Node** slots = nullptr;
    uint32_t mask = 0; // slot count - 1 (a power of two)
};

// A chained hash map with a fixed bucket count (it never rehashes). New keys go to the head of
// their chain; iteration walks the buckets in order and each chain from its head.
//
// The chains fix the order; a map of many more entries than buckets also keeps an index of its
// nodes by key, so that a lookup does not walk a long chain. The index never changes the order.
//
// Most maps hold a handful of entries (the members of a parsed JSON object, the regions and
// paths of a song's state), so a map makes no bucket table until it holds more than kFewAtMost
// entries: until then its nodes form one list in iteration order, the order the buckets would
// give, sorted by bucket and within a bucket newest first.
template <class K, class V> class ClsMap
{
public:
    using Node = ClsMapNode<K, V>;
    // Entries per bucket beyond which lookups go through the index.
    static constexpr uint32_t kIndexFrom = 4;
    // Entries a map keeps in one list, before it makes its bucket table.
    static constexpr uint32_t kFewAtMost = 16;

    explicit ClsMap(uint32_t bucketCount = 101) : bucketCount_(bucketCount == 0 ? 1 : bucketCount) {}
    ClsMap(const ClsMap& other) : bucketCount_(other.bucketCount_) { CopyFrom(other); }
    ClsMap(ClsMap&& other) noexcept : bucketCount_(other.bucketCount_) { Swap(other); }
    ~ClsMap()
    {
        Clear();
        if (arena_ != nullptr)
            arena_->Release();
    }

    // Takes its bucket table and nodes (and the texts of keys added with GetOrAddText) from
    // the arena from now on, holding a reference to it. Only for a map that holds nothing yet.
    void UseArena(ClsArena* arena)
    {
        if (arena_ != nullptr || buckets_ != nullptr || few_ != nullptr || arena == nullptr)
            return;
        arena->AddRef();
        arena_ = arena;
    }
    ClsArena* GetArena() const { return arena_; }

    // Copies entries; this map keeps its own bucket count.
    ClsMap& operator=(const ClsMap& other)
    {
        if (this != &other)
        {
            Clear();
            CopyFrom(other);
        }
        return *this;
    }
    ClsMap& operator=(ClsMap&& other) noexcept
    {
        if (this != &other)
        {
            Clear();
            Swap(other);
        }
        return *this;
    }

    void Swap(ClsMap& other) noexcept
    {
        std::swap(buckets_, other.buckets_);
        std::swap(few_, other.few_);
        std::swap(bucketCount_, other.bucketCount_);
        std::swap(count_, other.count_);
        std::swap(index_, other.index_);
        std::swap(arena_, other.arena_);
    }

    uint32_t Count() const { return count_; }
    bool IsEmpty() const { return count_ == 0; }
    uint32_t BucketCount() const { return bucketCount_; }
    uint32_t BucketOf(const K& key) const { return ClsMapKey<K>::Hash(key) % bucketCount_; }

    // Insert or assign. False only when memory for the node ran out.
    bool Set(const K& key, const V& value)
    {
        const uint32_t bucket = BucketOf(key);
        Node* before = nullptr;
        if (Node* found = FindIn(bucket, key, before))
        {
            found->value = value;
            return true;
        }
        void* room = NodeRoom();
        if (room == nullptr)
            return false;
        Link(new (room) Node{key, value, nullptr, nullptr, bucket}, before);
        return true;
    }

    // The value of a key; a missing key is first inserted with a default-made value at the
    // head of its chain. Null only when memory ran out (the map is then unchanged).
    V* GetOrAdd(const K& key) { return GetOrAddKey(key); }
    V* GetOrAdd(K&& key) { return GetOrAddKey(std::move(key)); }

    // The same for a text key given as bytes (none a NUL), with no key made for the look-up. A
    // new key's text is copied into the map's arena, when it has one, and borrowed from there.
    template <class Key = K, class = std::enable_if_t<std::is_same_v<Key, ClsString>>>
    V* GetOrAddText(const char* bytes, uint32_t length)
    {
        const uint32_t hash = ClsString::HashBytes(bytes, length);
        const uint32_t bucket = hash % bucketCount_;
        Node* before = nullptr;
        if (index_ != nullptr)
        {
            const uint32_t mask = index_->mask;
            for (uint32_t slot = static_cast<uint32_t>(Mix(hash)) & mask; index_->slots[slot] != nullptr;
                 slot = (slot + 1) & mask)
            {
                Node* node = index_->slots[slot];
                if (SameText(node->key, bytes, length))
                    return &node->value;
            }
        }
        else if (buckets_ != nullptr)
        {
            for (Node* node = buckets_[bucket]; node != nullptr; node = node->next)
            {
                if (SameText(node->key, bytes, length))
                    return &node->value;
            }
        }
        else
        {
            Node* node = few_;
            for (; node != nullptr && node->bucket < bucket; node = node->next)
                before = node;
            for (; node != nullptr && node->bucket == bucket; node = node->next)
            {
                if (SameText(node->key, bytes, length))
                    return &node->value;
            }
        }
        void* room = NodeRoom();
        if (room == nullptr)
            return nullptr;
        Node* fresh = new (room) Node{K(), V(), nullptr, nullptr, bucket};
        if (arena_ != nullptr)
        {
            char* text = arena_->CopyText(bytes, length);
            if (text != nullptr)
                fresh->key.Borrow(text, length);
        }
        else
        {
            fresh->key = ClsString(bytes, length);
        }
        if (fresh->key.Length() != length)
        {
            DeleteNode(fresh);
            return nullptr;
        }
        Link(fresh, before);
        return &fresh->value;
    }

    bool Find(const K& key, Node*& found) const
    {
        Node* before = nullptr;
        found = FindIn(BucketOf(key), key, before);
        return found != nullptr;
    }

    // The value of a key, or null.
    V* Lookup(const K& key) const
    {
        Node* node = nullptr;
        return Find(key, node) ? &node->value : nullptr;
    }

    bool Contains(const K& key) const
    {
        Node* node = nullptr;
        return Find(key, node);
    }

    void Remove(Node* node)
    {
        if (index_ != nullptr)
            IndexRemove(node);
        if (node->prev != nullptr)
            node->prev->next = node->next;
        else if (buckets_ == nullptr)
            few_ = node->next;
        else
            buckets_[node->bucket] = node->next;
        if (node->next != nullptr)
            node->next->prev = node->prev;
        --count_;
        DeleteNode(node);
    }

    bool RemoveKey(const K& key)
    {
        Node* node = nullptr;
        if (!Find(key, node))
            return false;
        Remove(node);
        return true;
    }

    Node* First() const { return buckets_ == nullptr ? few_ : HeadFrom(0); }
    Node* Next(const Node* node) const
    {
        if (node->next != nullptr || buckets_ == nullptr)
            return node->next;
        return HeadFrom(node->bucket + 1);
    }

    void Clear()
    {
        while (few_ != nullptr)
        {
            Node* next = few_->next;
            DeleteNode(few_);
            few_ = next;
        }
        if (buckets_ != nullptr)
        {
            for (uint32_t i = 0; i < bucketCount_; ++i)
            {
                Node* node = buckets_[i];
                while (node != nullptr)
                {
                    Node* next = node->next;
                    DeleteNode(node);
                    node = next;
                }
            }
            if (arena_ == nullptr)
                std::free(buckets_);
            buckets_ = nullptr;
        }
        FreeIndex();
        count_ = 0;
    }

private:
    template <class Key> V* GetOrAddKey(Key&& key)
    {
        const uint32_t bucket = BucketOf(key);
        Node* before = nullptr;
        if (Node* found = FindIn(bucket, key, before))
            return &found->value;
        void* room = NodeRoom();
        if (room == nullptr)
            return nullptr;
        Node* fresh = new (room) Node{std::forward<Key>(key), V(), nullptr, nullptr, bucket};
        Link(fresh, before);
        return &fresh->value;
    }

    // The node of the key (in its bucket), or null. In a map without its bucket table, before
    // receives the last node of an earlier bucket: a new key of this bucket goes after it,
    // ahead of the bucket's older keys.
    Node* FindIn(uint32_t bucket, const K& key, Node*& before) const
    {
        before = nullptr;
        if (index_ != nullptr)
            return IndexFind(key);
        if (buckets_ != nullptr)
        {
            for (Node* node = buckets_[bucket]; node != nullptr; node = node->next)
            {
                if (ClsMapKey<K>::Equal(node->key, key))
                    return node;
            }
            return nullptr;
        }
        Node* node = few_;
        for (; node != nullptr && node->bucket < bucket; node = node->next)
            before = node;
        for (; node != nullptr && node->bucket == bucket; node = node->next)
        {
            if (ClsMapKey<K>::Equal(node->key, key))
                return node;
        }
        return nullptr;
    }

    bool AllocateBuckets()
    {
        if (arena_ == nullptr)
        {
            buckets_ = static_cast<Node**>(std::calloc(bucketCount_, sizeof(Node*)));
            return buckets_ != nullptr;
        }
        buckets_ = static_cast<Node**>(arena_->Allocate(sizeof(Node*) * bucketCount_));
        if (buckets_ == nullptr)
            return false;
        std::memset(static_cast<void*>(buckets_), 0, sizeof(Node*) * bucketCount_);
        return true;
    }

    // Memory for one node, from the arena or the heap; null when it ran out.
    void* NodeRoom() { return arena_ != nullptr ? arena_->Allocate(sizeof(Node)) : ::operator new(sizeof(Node), std::nothrow); }

    void DeleteNode(Node* node)
    {
        if (arena_ != nullptr)
            node->~Node(); // the arena keeps its memory until it goes
        else
            delete node;
    }

    // Puts a new node at the head of its chain and into the index; in a map without its bucket
    // table yet, into the list after before (see FindIn).
    void Link(Node* fresh, Node* before)
    {
        if (buckets_ == nullptr)
        {
            LinkFew(fresh, before);
            return;
        }
        fresh->next = buckets_[fresh->bucket];
        if (fresh->next != nullptr)
            fresh->next->prev = fresh;
        buckets_[fresh->bucket] = fresh;
        ++count_;
        if (index_ != nullptr)
        {
            if (count_ * 2 > index_->mask + 1)
                BuildIndex();
            else
                IndexInsert(fresh);
        }
        else if (count_ > bucketCount_ * kIndexFrom)
        {
            BuildIndex();
        }
    }

    // A new key goes ahead of the entries of its own and of later buckets, where the chains
    // would put it: after before, the last entry of an earlier bucket (null: first).
    void LinkFew(Node* fresh, Node* before)
    {
        Node* after = before != nullptr ? before->next : few_;
        fresh->prev = before;
        fresh->next = after;
        if (before != nullptr)
            before->next = fresh;
        else
            few_ = fresh;
        if (after != nullptr)
            after->prev = fresh;
        ++count_;
        if (count_ > kFewAtMost)
            SpreadFew();
    }

    // Cuts the list into the chains of a new bucket table; without memory the map keeps its
    // list, which finds and orders alike, only slower.
    void SpreadFew()
    {
        if (!AllocateBuckets())
            return;
        Node* node = few_;
        few_ = nullptr;
        while (node != nullptr)
        {
            Node* next = node->next;
            if (node->prev == nullptr || node->prev->bucket != node->bucket)
            {
                node->prev = nullptr;
                buckets_[node->bucket] = node;
            }
            if (next != nullptr && next->bucket != node->bucket)
                node->next = nullptr;
            node = next;
        }
        if (count_ > bucketCount_ * kIndexFrom)
            BuildIndex();
    }

    static bool SameText(const ClsString& key, const char* bytes, uint32_t length)
    {
        return key.Length() == length && std::memcmp(key.CStr(), bytes, length) == 0;
    }

    static uint64_t IndexHash(const K& key)
    {
        if constexpr (std::is_integral_v<K>)
            return Mix(static_cast<uint64_t>(key));
        else
            return Mix(key.Hash());
    }

    // A full mix, so that keys alike in their low bits spread over the slots.
    static uint64_t Mix(uint64_t h)
    {
        h ^= h >> 33;
        h *= 0xff51afd7ed558ccdull;
        h ^= h >> 33;
        h *= 0xc4ceb9fe1a85ec53ull;
        h ^= h >> 33;
        return h;
    }

    Node* IndexFind(const K& key) const
    {
        uint32_t mask = index_->mask;
        for (uint32_t slot = static_cast<uint32_t>(IndexHash(key)) & mask;; slot = (slot + 1) & mask)
        {
            Node* node = index_->slots[slot];
            if (node == nullptr)
                return nullptr;
            if (ClsMapKey<K>::Equal(node->key, key))
                return node;
        }
    }

    void IndexInsert(Node* node)
    {
        uint32_t mask = index_->mask;
        uint32_t slot = static_cast<uint32_t>(IndexHash(node->key)) & mask;
        while (index_->slots[slot] != nullptr)
            slot = (slot + 1) & mask;
        index_->slots[slot] = node;
    }

    void IndexRemove(Node* node)
    {
        uint32_t mask = index_->mask;
        uint32_t slot = static_cast<uint32_t>(IndexHash(node->key)) & mask;
        while (index_->slots[slot] != node)
        {
            if (index_->slots[slot] == nullptr)
                return;
            slot = (slot + 1) & mask;
        }
        // Backward shift: later nodes of the run move up, so no probe ever stops early.
        for (uint32_t next = (slot + 1) & mask;; next = (next + 1) & mask)
        {
            Node* moved = index_->slots[next];
            if (moved == nullptr)
                break;
            uint32_t home = static_cast<uint32_t>(IndexHash(moved->key)) & mask;
            // moved may fill the hole unless its home lies after the hole, up to its own slot.
            bool stays = slot <= next ? (home > slot && home <= next) : (home > slot || home <= next);
            if (stays)
                continue;
            index_->slots[slot] = moved;
            slot = next;
        }
        index_->slots[slot] = nullptr;
    }

    // Makes the index anew with room for twice the entries; without memory the map simply walks
    // its chains.
    void BuildIndex()
    {
        uint32_t slots = 16;
        while (slots < count_ * 4 && slots < 0x80000000u)
            slots *= 2;
        FreeIndex();
        auto* index = new (std::nothrow) ClsMapIndex<Node>();
        if (index == nullptr)
            return;
        index->slots = static_cast<Node**>(std::calloc(slots, sizeof(Node*)));
        if (index->slots == nullptr)
        {
            delete index;
            return;
        }
        index->mask = slots - 1;
        index_ = index;
        for (Node* node = First(); node != nullptr; node = Next(node))
            IndexInsert(node);
    }

    void FreeIndex()
    {
        if (index_ == nullptr)
            return;
        std::free(index_->slots);
        delete index_;
        index_ = nullptr;
    }

    Node* HeadFrom(uint32_t bucket) const
    {
        for (; bucket < bucketCount_; ++bucket)
        {
            if (buckets_[bucket] != nullptr)
                return buckets_[bucket];
        }
        return nullptr;
    }

    void CopyFrom(const ClsMap& other)
    {
        if (other.count_ > 9)
            Log("Warning map copy\n");
        for (Node* node = other.First(); node != nullptr; node = other.Next(node))
            Set(node->key, node->value);
    }

    Node** buckets_ = nullptr;
    Node* few_ = nullptr; // the entries while the map has no bucket table
    uint32_t bucketCount_;
    uint32_t count_ = 0;
    ClsMapIndex<Node>* index_ = nullptr;
    ClsArena* arena_ = nullptr;
};
