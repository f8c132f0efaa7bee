#include "core/Arena.h"
#include "core/Array.h"
#include "core/List.h"
#include "core/Map.h"
#include "core/Pointer.h"
#include "core/String.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

#include <algorithm>
#include <cstddef>
#include <string>
#include <thread>
#include <vector>

namespace
{
struct Tracked
{
    static int alive;
    int value = 0;
    Tracked() { ++alive; }
    explicit Tracked(int v) : value(v) { ++alive; }
    Tracked(const Tracked& other) : value(other.value) { ++alive; }
    virtual ~Tracked() { --alive; }
};
int Tracked::alive = 0;

struct Derived : Tracked
{
    static int destroyed;
    ~Derived() override { ++destroyed; }
};
int Derived::destroyed = 0;

template <class K, class V> std::vector<K> Keys(const ClsMap<K, V>& map)
{
    std::vector<K> keys;
    for (auto* node = map.First(); node != nullptr; node = map.Next(node))
        keys.push_back(node->key);
    return keys;
}
} // namespace

TEST(PointerTest, CountedObjectLivesUntilLastCopy)
{
    Tracked::alive = 0;
    auto* first = new ClsPointer<Tracked>(new Tracked(5));
    ClsPointer<Tracked> second(*first);
    auto* third = new ClsPointer<Tracked>(second);
    EXPECT_EQ(second.UseCount(), 3);
    delete first;
    delete third;
    EXPECT_EQ(Tracked::alive, 1);
    EXPECT_EQ(second->value, 5);
    second.Release();
    EXPECT_EQ(Tracked::alive, 0);
}

TEST(PointerTest, AssignmentTakesNewReferenceFirst)
{
    Tracked::alive = 0;
    ClsPointer<Tracked> a(new Tracked(1));
    a = a;
    EXPECT_EQ(Tracked::alive, 1);
    ClsPointer<Tracked> b(a);
    a = b;
    EXPECT_EQ(a.UseCount(), 2);
    a = ClsPointer<Tracked>(new Tracked(2));
    b = ClsPointer<Tracked>();
    EXPECT_EQ(Tracked::alive, 1);
    EXPECT_EQ(a->value, 2);
}

TEST(PointerTest, UncountedPointerNeverDeletes)
{
    Tracked::alive = 0;
    Tracked owned(3);
    {
        ClsPointer<Tracked> borrowed(&owned, false);
        ClsPointer<Tracked> copy(borrowed);
        EXPECT_FALSE(copy.IsCounted());
        EXPECT_EQ(copy->value, 3);
    }
    EXPECT_EQ(Tracked::alive, 1);
}

TEST(PointerTest, DerivedObjectDeletedThroughVirtualDestructor)
{
    Derived::destroyed = 0;
    {
        ClsPointer<Derived> derived(new Derived());
        ClsPointer<Tracked> base(derived);
        EXPECT_EQ(base.UseCount(), 2);
    }
    EXPECT_EQ(Derived::destroyed, 1);
}

TEST(PointerTest, EmptyPointersShareOneDefaultObjectPerThread)
{
    ClsPointer<ClsString> a, b;
    EXPECT_EQ(a.Get(), b.Get());
    *a = "changed";
    EXPECT_EQ(*b, "changed"); // the default object is writable and shared on this thread
    ClsString* other = nullptr;
    std::string seen;
    std::thread([&] {
        ClsPointer<ClsString> c;
        other = c.Get();
        seen = c->CStr();
    }).join();
    EXPECT_NE(other, a.Get());
    EXPECT_EQ(seen, "");
    *a = "";
    ClsPointer<int> number;
    EXPECT_EQ(*number, 0);
}

TEST(ListTest, AppendInsertPopAndRemove)
{
    ClsList<ClsString> list;
    list.Append("b");
    list.InsertAfter(nullptr, "a");
    list.InsertBefore(nullptr, "d");
    list.InsertBefore(list.Tail(), "c");
    std::vector<std::string> seen;
    for (const ClsString& text : list)
        seen.emplace_back(text.CStr());
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_EQ(list.Count(), 4);
    EXPECT_EQ(list.Tail()->prev->value, "c");

    list.Remove(list.Head()->next); // "b"
    EXPECT_EQ(list.Head()->next->value, "c");
    EXPECT_EQ(list.PopFront(), "a");
    list.Remove(list.Tail());
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Head(), list.Tail());
    list.Clear();
    EXPECT_EQ(list.Head(), nullptr);
    EXPECT_EQ(list.PopFront(), "");
    list.Append("again");
    EXPECT_EQ(list.Count(), 1);
}

TEST(ListTest, PointerValuesAreReleased)
{
    Tracked::alive = 0;
    {
        ClsList<ClsPointer<Tracked>> list;
        ClsPointer<Tracked> item(new Tracked(1));
        list.Append(item);
        list.Append(ClsPointer<Tracked>(new Tracked(2)));
        EXPECT_EQ(item.UseCount(), 2);
        ClsPointer<Tracked> front = list.PopFront();
        EXPECT_EQ(front->value, 1);
        EXPECT_EQ(item.UseCount(), 2);
        ClsList<ClsPointer<Tracked>> copy(list);
        EXPECT_EQ(copy.Head()->value.UseCount(), 2);
    }
    EXPECT_EQ(Tracked::alive, 0);
}

TEST(MapTest, BucketsFollowTheKeyRules)
{
    ClsMap<ClsString, int> strings;
    EXPECT_EQ(strings.BucketOf("a"), 97u);
    ClsMap<int64_t, int> numbers;
    EXPECT_EQ(numbers.BucketOf((int64_t(1) << 32) + 5), 5u);
    EXPECT_EQ(numbers.BucketOf(-1), 0xFFFFFFFFu % 101);
    // Keys in one bucket that differ only in the high half are still different keys.
    numbers.Set(5, 1);
    numbers.Set((int64_t(1) << 32) + 5, 2);
    EXPECT_EQ(numbers.Count(), 2u);
    EXPECT_EQ(*numbers.Lookup(5), 1);
    EXPECT_EQ(*numbers.Lookup((int64_t(1) << 32) + 5), 2);
}

TEST(MapTest, SetIsInsertOrAssign)
{
    ClsMap<ClsString, ClsString> map;
    ClsMap<ClsString, ClsString>::Node* node = nullptr;
    EXPECT_FALSE(map.Find("missing", node));
    EXPECT_TRUE(map.Set("key", "one"));
    EXPECT_TRUE(map.Set("key", "two"));
    EXPECT_EQ(map.Count(), 1u);
    ASSERT_TRUE(map.Find("key", node));
    EXPECT_EQ(node->value, "two");
    map.Remove(node);
    EXPECT_EQ(map.Count(), 0u);
    EXPECT_EQ(map.First(), nullptr);
}

TEST(MapTest, IterationWalksBucketsInOrderNewestFirst)
{
    ClsMap<int64_t, int> map(10);
    for (int64_t key : {3, 13, 1, 23, 11, 0})
        map.Set(key, 0);
    // Bucket 0: 0; bucket 1: 11 then 1; bucket 3: 23, 13, 3 (newest first).
    EXPECT_EQ(Keys(map), (std::vector<int64_t>{0, 11, 1, 23, 13, 3}));
    ClsMap<int64_t, int>::Node* node = nullptr;
    ASSERT_TRUE(map.Find(13, node));
    map.Remove(node);
    EXPECT_EQ(Keys(map), (std::vector<int64_t>{0, 11, 1, 23, 3}));
    ASSERT_TRUE(map.Find(23, node));
    map.Remove(node); // a chain head
    EXPECT_EQ(Keys(map), (std::vector<int64_t>{0, 11, 1, 3}));
}

namespace
{
// The order the rules give, worked out apart from the map: bucket by bucket, within a bucket
// the newest key first. keys holds the live keys in the order they were first inserted.
template <class K, class V> std::vector<K> RuleOrder(const ClsMap<K, V>& map, const std::vector<K>& keys)
{
    std::vector<K> order;
    for (uint32_t bucket = 0; bucket < map.BucketCount(); ++bucket)
        for (auto key = keys.rbegin(); key != keys.rend(); ++key)
            if (map.BucketOf(*key) == bucket)
                order.push_back(*key);
    return order;
}
} // namespace

TEST(MapTest, LargeMapsFindThroughTheirIndexInTheSameOrder)
{
    // Thousands of keys in 101 buckets, many of them alike in their low bits; keys removed and
    // added again in between. Every lookup agrees with a plain map and iteration keeps the
    // order of the chains.
    std::mt19937_64 random(5);
    ClsMap<int64_t, int> map;
    std::map<int64_t, int> plain;
    std::vector<int64_t> order;
    for (int round = 0; round < 20000; ++round)
    {
        int64_t key = static_cast<int64_t>(random() % 6000) * 101 + (static_cast<int64_t>(random() % 3) << 32);
        if (random() % 4 == 0 && plain.count(key) != 0)
        {
            ClsMap<int64_t, int>::Node* node = nullptr;
            ASSERT_TRUE(map.Find(key, node)) << key;
            map.Remove(node);
            plain.erase(key);
            order.erase(std::find(order.begin(), order.end(), key));
        }
        else
        {
            if (plain.count(key) == 0)
                order.push_back(key);
            map.Set(key, round);
            plain[key] = round;
        }
    }
    ASSERT_EQ(map.Count(), plain.size());
    ASSERT_GT(map.Count(), (101u * ClsMap<int64_t, int>::kIndexFrom));
    for (int64_t probe = -5; probe < 6000 * 101 + 5; probe += 37)
    {
        for (int64_t high : {int64_t(0), int64_t(1) << 32})
        {
            const int* found = map.Lookup(probe + high);
            auto expected = plain.find(probe + high);
            ASSERT_EQ(found != nullptr, expected != plain.end()) << probe + high;
            if (found != nullptr)
            {
                EXPECT_EQ(*found, expected->second);
            }
        }
    }
    EXPECT_EQ(Keys(map), RuleOrder(map, order));
    for (auto* node = map.First(); node != nullptr; node = map.Next(node))
        EXPECT_EQ(*map.GetOrAdd(node->key), plain[node->key]);
    EXPECT_EQ(map.Count(), plain.size()) << "GetOrAdd of present keys adds nothing";

    // A copy, a move and a clear keep working with their own indexes.
    ClsMap<int64_t, int> copy(map);
    EXPECT_EQ(copy.Count(), map.Count());
    EXPECT_EQ(*copy.Lookup(order.front()), plain[order.front()]);
    ClsMap<int64_t, int> moved(std::move(copy));
    EXPECT_EQ(*moved.Lookup(order.back()), plain[order.back()]);
    EXPECT_EQ(copy.Lookup(order.back()), nullptr);
    moved.Clear();
    EXPECT_EQ(moved.Lookup(order.back()), nullptr);
    moved.Set(7, 1);
    EXPECT_EQ(*moved.Lookup(7), 1);

    ClsMap<ClsString, int> strings;
    std::vector<ClsString> names;
    for (int i = 0; i < 3000; ++i)
    {
        ClsString name;
        name.Format("name %d", i * 7);
        names.push_back(name);
        strings.Set(name, i);
    }
    for (int i = 0; i < 3000; ++i)
        ASSERT_EQ(*strings.Lookup(names[static_cast<size_t>(i)]), i);
    EXPECT_EQ(strings.Lookup("name 1"), nullptr);
    EXPECT_EQ(Keys(strings), RuleOrder(strings, names));
}

TEST(MapTest, ArenaMapsKeepTheOrderAndFindingsOfPlainMapsBeforeAndAfterTheirBucketTable)
{
    // An arena map holds its first entries in a list and makes its bucket table only when it
    // grows past them: side by side with a plain map under the same random inserts, text
    // inserts, assignments and removals (chain heads, tails, the list's first and last), both
    // find alike and iterate in the order the rules give, at every size across that step.
    std::mt19937 random(11);
    for (uint32_t buckets : {101u, 7u, 1u})
    {
        ClsArena* arena = ClsArena::Create();
        for (int trial = 0; trial < 40; ++trial)
        {
            ClsMap<ClsString, int> pooled(buckets);
            pooled.UseArena(arena);
            ClsMap<ClsString, int> plain(buckets);
            std::vector<ClsString> order;
            const int steps = 1 + static_cast<int>(random() % 60);
            for (int step = 0; step < steps; ++step)
            {
                ClsString key;
                key.Format("k%u", static_cast<unsigned>(random() % 40));
                const bool present = plain.Contains(key);
                ASSERT_EQ(pooled.Contains(key), present) << key.CStr();
                if (present && random() % 3 == 0)
                {
                    ASSERT_TRUE(pooled.RemoveKey(key));
                    ASSERT_TRUE(plain.RemoveKey(key));
                    order.erase(std::find(order.begin(), order.end(), key));
                }
                else
                {
                    if (!present)
                        order.push_back(key);
                    if (random() % 2 == 0)
                    {
                        pooled.Set(key, step);
                    }
                    else
                    {
                        int* value = pooled.GetOrAddText(key.CStr(), key.Length());
                        ASSERT_NE(value, nullptr);
                        *value = step;
                    }
                    plain.Set(key, step);
                }
                ASSERT_EQ(pooled.Count(), plain.Count());
                ASSERT_EQ(Keys(pooled), Keys(plain)) << "buckets " << buckets << ", step " << step;
            }
            EXPECT_EQ(Keys(pooled), RuleOrder(plain, order));
            for (auto* node = plain.First(); node != nullptr; node = plain.Next(node))
            {
                const int* found = pooled.Lookup(node->key);
                ASSERT_NE(found, nullptr);
                EXPECT_EQ(*found, node->value);
            }
            EXPECT_EQ(pooled.Lookup("absent"), nullptr);
            EXPECT_EQ(*pooled.GetOrAdd(ClsString("new")), 0);

            // A move takes the list or the table along; a cleared map starts its list again.
            ClsMap<ClsString, int> moved(std::move(pooled));
            EXPECT_EQ(pooled.Count(), 0u);
            EXPECT_EQ(pooled.First(), nullptr);
            EXPECT_EQ(moved.Count(), plain.Count() + 1);
            moved.Clear();
            EXPECT_EQ(moved.First(), nullptr);
            moved.Set("again", 1);
            EXPECT_EQ(*moved.Lookup("again"), 1);
        }
        arena->Release();
    }
}

namespace
{
// Keys that spread over a map's buckets and share some: key i of a kind. Integers come in
// pairs alike in their low 32 bits, and negatives (temporary ids); texts are short names.
int64_t NumberKey(uint32_t i)
{
    const int64_t base = static_cast<int64_t>(i / 2) * 5;
    return i % 4 == 3 ? -base - 1 : base + (i % 2 == 1 ? int64_t(1) << 32 : 0);
}

ClsString TextKey(uint32_t i)
{
    ClsString key;
    key.Format("k%u", i * 3);
    return key;
}

// Fills a map with the first count keys, checking the order the rules give after every
// insert, then removes every third key (from the newest) and checks again; keys receives the
// live keys in the order they were first inserted.
template <class K, class MakeKey>
void FillAndThin(ClsMap<K, int>& map, uint32_t count, MakeKey makeKey, std::vector<K>& keys)
{
    for (uint32_t i = 0; i < count; ++i)
    {
        keys.push_back(makeKey(i));
        ASSERT_TRUE(map.Set(keys.back(), static_cast<int>(i)));
        ASSERT_EQ(Keys(map), RuleOrder(map, keys)) << "after inserting " << i + 1 << " keys";
    }
    for (size_t i = keys.size(); i-- > 0;)
    {
        if (i % 3 != 0)
            continue;
        ASSERT_TRUE(map.RemoveKey(keys[i]));
        keys.erase(keys.begin() + static_cast<std::ptrdiff_t>(i));
        ASSERT_EQ(Keys(map), RuleOrder(map, keys)) << "after removing key " << i;
    }
}

template <class K, class MakeKey> void CheckOrderAcrossTheList(MakeKey makeKey, const char* kind)
{
    const uint32_t few = ClsMap<K, int>::kFewAtMost;
    for (uint32_t buckets : {101u, 7u, 1u})
    {
        for (uint32_t count : {0u, 1u, 2u, few - 1, few, few + 1, few + 2, 2 * few + 3, 200u})
        {
            SCOPED_TRACE(testing::Message() << kind << ", " << buckets << " buckets, " << count << " keys");
            ClsMap<K, int> map(buckets);
            std::vector<K> keys;
            FillAndThin(map, count, makeKey, keys);
            ASSERT_EQ(map.Count(), keys.size());
            for (const K& key : keys)
                ASSERT_NE(map.Lookup(key), nullptr);
            EXPECT_FALSE(map.Contains(makeKey(count + 1000)));

            // Keys added again after the removals go to the heads of their buckets.
            for (uint32_t i = count; i < count + 3; ++i)
            {
                keys.push_back(makeKey(i));
                *map.GetOrAdd(keys.back()) = static_cast<int>(i);
            }
            EXPECT_EQ(Keys(map), RuleOrder(map, keys));

            // A copy inserts the source's entries in its order, so each bucket comes out
            // reversed; into a map of other buckets, by that map's rules.
            const std::vector<K> sourceOrder = Keys(map);
            ClsMap<K, int> copy(map);
            EXPECT_EQ(Keys(copy), RuleOrder(copy, sourceOrder));
            ClsMap<K, int> other(buckets == 7 ? 3 : 7);
            other = map;
            EXPECT_EQ(Keys(other), RuleOrder(other, sourceOrder));

            // Moves and swaps take the list or the table along as it is.
            ClsMap<K, int> moved(std::move(copy));
            EXPECT_EQ(Keys(moved), RuleOrder(moved, sourceOrder));
            EXPECT_EQ(copy.First(), nullptr);
            ClsMap<K, int> small(buckets);
            std::vector<K> smallKeys{makeKey(5000), makeKey(5001)};
            small.Set(smallKeys[0], 1);
            small.Set(smallKeys[1], 2);
            small.Swap(map);
            EXPECT_EQ(Keys(small), sourceOrder);
            EXPECT_EQ(Keys(map), RuleOrder(map, smallKeys));
            EXPECT_EQ(*map.Lookup(smallKeys[1]), 2);
            ASSERT_EQ(small.Count(), sourceOrder.size());
            for (const K& key : sourceOrder)
                ASSERT_TRUE(small.Contains(key));

            // A cleared map starts over from an empty list.
            small.Clear();
            EXPECT_EQ(small.First(), nullptr);
            std::vector<K> again;
            FillAndThin(small, few + 2, makeKey, again);
        }
    }
}
} // namespace

TEST(MapTest, EveryMapIteratesByTheRulesBeforeAndAfterItsBucketTable)
{
    // A map keeps its first entries in one list and makes its bucket table only past
    // kFewAtMost of them: at every count around that step, through removals, copies, moves and
    // swaps, iteration gives the order of the buckets and chains, worked out apart from it.
    CheckOrderAcrossTheList<int64_t>(NumberKey, "numbers");
    CheckOrderAcrossTheList<ClsString>(TextKey, "texts");

    // Text keys added from bytes take the same places as keys added whole.
    for (uint32_t count : {3u, ClsMap<ClsString, int>::kFewAtMost + 1, 60u})
    {
        ClsMap<ClsString, int> byBytes;
        std::vector<ClsString> keys;
        for (uint32_t i = 0; i < count; ++i)
        {
            keys.push_back(TextKey(i % 40));
            int* value = byBytes.GetOrAddText(keys.back().CStr(), keys.back().Length());
            ASSERT_NE(value, nullptr);
            *value = static_cast<int>(i);
        }
        std::vector<ClsString> firstSeen;
        for (const ClsString& key : keys)
            if (std::find(firstSeen.begin(), firstSeen.end(), key) == firstSeen.end())
                firstSeen.push_back(key);
        EXPECT_EQ(Keys(byBytes), RuleOrder(byBytes, firstSeen)) << count;
        // "k3" is key 1, added again as key 41 in the longest run.
        EXPECT_EQ(*byBytes.GetOrAddText("k3", 2), count > 41 ? 41 : 1);
        EXPECT_EQ(byBytes.Count(), firstSeen.size()) << "present texts are found, not added";
    }
}

TEST(MapTest, IndexFindsKeysThatShareTheirHashAndSurvivesRemovals)
{
    // Integer keys alike in their low bits (one bucket, one home slot half the time), negative
    // and extreme ones; texts of one and the same hash ("Ab" and "BA" hash alike, and so does
    // any string of such pieces). Keys are removed in a shuffled order and every key is looked
    // up after each batch, so that the index's moves on removal are checked where runs are long.
    std::mt19937 random(3);
    std::vector<int64_t> numbers{INT64_MIN, INT64_MAX, -1, 0};
    for (int64_t i = 1; i < 600; ++i)
        numbers.push_back(i % 3 == 0 ? -i * 101 : (i << 32) + 7 * (i % 5));
    std::vector<ClsString> texts;
    for (uint32_t bits = 0; bits < 256; ++bits)
    {
        ClsString text;
        for (uint32_t piece = 0; piece < 8; ++piece)
            text.Append((bits >> piece & 1) != 0 ? "Ab" : "BA");
        texts.push_back(text);
    }
    ASSERT_EQ(texts[0].Hash(), texts[255].Hash());

    auto check = [&](auto& map, const auto& keys, auto makeMissing)
    {
        using Key = typename std::decay_t<decltype(keys)>::value_type;
        std::vector<Key> live(keys);
        for (size_t i = 0; i < live.size(); ++i)
            ASSERT_TRUE(map.Set(live[i], static_cast<int>(i)));
        std::vector<int> values(live.size());
        for (size_t i = 0; i < live.size(); ++i)
            values[i] = static_cast<int>(i);
        std::vector<size_t> removal(live.size());
        for (size_t i = 0; i < removal.size(); ++i)
            removal[i] = i;
        std::shuffle(removal.begin(), removal.end(), random);
        std::vector<bool> gone(live.size(), false);
        for (size_t step = 0; step < removal.size(); ++step)
        {
            ASSERT_TRUE(map.RemoveKey(live[removal[step]]));
            gone[removal[step]] = true;
            if (step % 37 != 0 && step + 1 != removal.size())
                continue;
            for (size_t i = 0; i < live.size(); ++i)
            {
                const int* found = map.Lookup(live[i]);
                ASSERT_EQ(found == nullptr, static_cast<bool>(gone[i])) << "key " << i << " after " << step;
                if (found != nullptr)
                {
                    ASSERT_EQ(*found, values[i]);
                }
            }
            ASSERT_FALSE(map.Contains(makeMissing()));
            std::vector<Key> rest;
            for (size_t i = 0; i < live.size(); ++i)
                if (!gone[i])
                    rest.push_back(live[i]);
            ASSERT_EQ(Keys(map), RuleOrder(map, rest));
        }
        EXPECT_TRUE(map.IsEmpty());
    };
    for (uint32_t buckets : {101u, 7u, 1u})
    {
        SCOPED_TRACE(buckets);
        ClsMap<int64_t, int> numberMap(buckets);
        check(numberMap, numbers, [] { return int64_t(1) << 40; });
        ClsMap<ClsString, int> textMap(buckets);
        check(textMap, texts, [] { return ClsString("AbAbAbAbAbAbAbBB"); });
    }

    // GetOrAddText looks through the index too, among texts of one hash.
    ClsMap<ClsString, int> byBytes(1);
    for (size_t i = 0; i < texts.size(); ++i)
        *byBytes.GetOrAddText(texts[i].CStr(), texts[i].Length()) = static_cast<int>(i);
    for (size_t i = 0; i < texts.size(); ++i)
        ASSERT_EQ(*byBytes.GetOrAddText(texts[i].CStr(), texts[i].Length()), static_cast<int>(i));
    EXPECT_EQ(byBytes.Count(), texts.size());
}

TEST(MapTest, CopyKeepsTargetBucketCountAndReleasesPointers)
{
    Tracked::alive = 0;
    {
        ClsMap<int64_t, ClsPointer<Tracked>> source(7);
        for (int64_t key = 0; key < 12; ++key)
            source.Set(key, ClsPointer<Tracked>(new Tracked(int(key))));
        ClsMap<int64_t, ClsPointer<Tracked>> target(3);
        target = source;
        EXPECT_EQ(target.BucketCount(), 3u);
        EXPECT_EQ(target.Count(), 12u);
        EXPECT_EQ((*target.Lookup(4))->value, 4);
        EXPECT_EQ(Tracked::alive, 12);
        source.Clear();
        EXPECT_EQ(Tracked::alive, 12);
        EXPECT_EQ(source.BucketCount(), 7u);
    }
    EXPECT_EQ(Tracked::alive, 0);
}

TEST(ArrayTest, ElementAtGrowsWithEmptyElements)
{
    ClsArray<ClsPointer<Tracked>> array;
    array.ElementAt(5) = ClsPointer<Tracked>(new Tracked(9));
    EXPECT_EQ(array.Count(), 6u);
    for (uint32_t i = 0; i < 5; ++i)
        EXPECT_TRUE(array[i].IsEmpty());
    EXPECT_EQ(array[5]->value, 9);
}

TEST(ArrayTest, InsertShiftsAndRefusesPastTheEnd)
{
    ClsArray<ClsString> array;
    EXPECT_TRUE(array.Insert(0, "b"));
    EXPECT_TRUE(array.Insert(0, "a"));
    EXPECT_TRUE(array.Insert(2, "d"));
    EXPECT_TRUE(array.Insert(2, "c"));
    EXPECT_FALSE(array.Insert(9, "x"));
    ASSERT_EQ(array.Count(), 4u);
    EXPECT_EQ(array[0], "a");
    EXPECT_EQ(array[1], "b");
    EXPECT_EQ(array[2], "c");
    EXPECT_EQ(array[3], "d");
    EXPECT_TRUE(array.Insert(1, array[3])); // a value from inside the array itself
    EXPECT_EQ(array[1], "d");
    array.RemoveAt(0);
    EXPECT_EQ(array[0], "d");
    EXPECT_EQ(array.Count(), 4u);
}

TEST(ArrayTest, ShrinkDestroysAndCopyIsDeep)
{
    Tracked::alive = 0;
    {
        ClsArray<ClsPointer<Tracked>> array;
        for (int i = 0; i < 20; ++i)
            array.Add(ClsPointer<Tracked>(new Tracked(i)));
        ClsArray<ClsPointer<Tracked>> copy(array);
        EXPECT_EQ(copy.Count(), 20u);
        EXPECT_EQ(copy[19]->value, 19);
        array.SetCount(3);
        EXPECT_EQ(Tracked::alive, 20);
        copy.Clear();
        EXPECT_EQ(Tracked::alive, 3);
    }
    EXPECT_EQ(Tracked::alive, 0);
}
