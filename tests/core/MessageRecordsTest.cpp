/*
 * Checks who deletes an object that is handed around as a numbered record or through a weak
 * pointer. A counter outside the objects shows how many are alive after each step.
 */
#include "core/MessageLoop.h"
#include "core/MessageRecords.h"
#include "core/Pointer.h"

#include <gtest/gtest.h>

namespace
{
class Nobody : public ClsMessageTarget
{
public:
    bool OnMessage(int32_t, int32_t) override { return true; }
};

// Keeps a pointer to the test's counter, so a deletion can be seen after the object itself is
// gone.
struct Counted
{
    explicit Counted(int32_t* alive) : alive_(alive) { ++*alive_; }
    ~Counted() { --*alive_; }
    int32_t* alive_;
};
} // namespace

TEST(MessageRecordsTest, ARecordTravelsAsANumberAndIsTakenOnce)
{
    Nobody target;
    int32_t alive = 0;
    auto* record = new Counted(&alive);
    const int32_t handle = PutOwnedRecord(&target, record);
    EXPECT_NE(handle, 0);
    EXPECT_NE(PutOwnedRecord(&target, new Counted(&alive)), handle);
    // Taking the record hands its ownership back, which is why the test deletes it below.
    EXPECT_EQ(TakeRecord<Counted>(handle), record);
    EXPECT_EQ(TakeRecord<Counted>(handle), nullptr);
    delete record;
    EXPECT_EQ(TakeRecord<Counted>(987654), nullptr);
    EXPECT_EQ(alive, 1);
    // The target goes with the second record still held: it is deleted with it.
    target.Detach();
    EXPECT_EQ(alive, 0);
}

TEST(MessageRecordsTest, ABorrowedRecordIsNeverDeletedHere)
{
    int32_t alive = 0;
    // Lives on the stack, so a target that deleted it would break the test.
    Counted answer(&alive);
    {
        Nobody target;
        PutBorrowedRecord(&target, &answer);
    }
    EXPECT_EQ(alive, 1);
}

TEST(WeakPointerTest, ALockCountsWhileTheObjectLivesAndBorrowsOtherwise)
{
    int32_t alive = 0;
    ClsPointer<Counted> owner(new Counted(&alive));
    ClsWeakPointer<Counted> weak(owner);
    {
        ClsPointer<Counted> locked = weak.Lock();
        EXPECT_EQ(owner.UseCount(), 2);
    }
    EXPECT_EQ(owner.UseCount(), 1);
    // Never counted: borrowed, never deletes.
    Counted member(&alive);
    ClsWeakPointer<Counted> plain(&member);
    EXPECT_FALSE(plain.Lock().IsCounted());
    // The weak pointer does not keep the object: of the two made, only member is left.
    owner.Release();
    EXPECT_EQ(alive, 1);
}
