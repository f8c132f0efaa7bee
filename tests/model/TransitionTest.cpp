/*
 * Checks that a transition reads the same from its object and array forms of JSON, is written as
 * the array, and cannot be stored while it names a missing row. The JSON test works on text alone
 * through Parse and Write, while the table test runs on the ModelTest fixture, whose tables it
 * fills with SQL before it inserts.
 */
#include "model/Transition.h"
#include "core/Json.h"
#include "support/ModelSchema.h"

#include <gtest/gtest.h>

namespace
{
ClsJson Parse(const char* text)
{
    ClsJson json;
    ClsString error;
    // EXPECT does not stop the test, so after a parse error the caller still gets json back and
    // goes on.
    EXPECT_TRUE(ClsJsonParser().Parse(ClsString(text), json, error)) << error.CStr();
    return json;
}

std::string Write(const ClsJson& json)
{
    ClsString text;
    ClsJsonWriter().Write(json, text, false);
    return text.CStr();
}

using TransitionTest = ModelTest;
} // namespace

TEST(TransitionJsonTest, BothFormsReadTheShortOneIsWritten)
{
    ClsTransition fromObject;
    ASSERT_TRUE(fromObject.FromJson(
        Parse(R"({"id": 7, "fromState": 3, "toSection": 5, "state": 4, "sequence": 0})")));
    ClsTransition fromArray;
    ASSERT_TRUE(fromArray.FromJson(Parse("[7, 3, 5, 4, 0]")));
    EXPECT_FALSE(fromArray.Differs(fromObject));
    EXPECT_EQ(fromObject.toSection, 5);

    ClsJson out;
    ASSERT_TRUE(fromObject.ToJson(out));
    EXPECT_EQ(Write(out), "[7,3,5,4,0]");
    // An id of 0 is written as null, which keeps the other four values in their places.
    fromObject.id = 0;
    fromObject.ToJson(out);
    EXPECT_EQ(Write(out), "[null,3,5,4,0]");

    // The fields start at 9 so that the zeros below show that a short array resets what it leaves
    // out.
    ClsTransition shortArray;
    shortArray.state = 9;
    shortArray.sequence = 9;
    shortArray.FromJson(Parse("[7, 3, 5]"));
    EXPECT_EQ(shortArray.state, 0);
    EXPECT_EQ(shortArray.sequence, 0);

    ClsTransition untouched;
    untouched.FromJson(Parse("[1, 2, 3, 4, 5]"));
    EXPECT_TRUE(untouched.FromJson(ClsJson("text")));
    EXPECT_TRUE(untouched.FromJson(ClsJson(int64_t(12))));
    EXPECT_EQ(untouched.id, 1);
    EXPECT_EQ(untouched.sequence, 5);
}

TEST_F(TransitionTest, ReferencesMustExist)
{
    EXPECT_EQ(ClsTransition::Table().InsertSql(),
              "INSERT INTO Transitions(id, fromState, toSection, state, sequence) VALUES(?, ?, ?, ?, ?)");
    InsertSongRow(1);
    Sql("INSERT INTO States(id, idSong, name, duration) VALUES(11, 1, 'A', 1.0)");
    Sql("INSERT INTO Sections(id, idSong, name, sequence) VALUES(21, 1, 'X', 0)");
    ClsTransition transition;
    transition.fromState = 11;
    transition.toSection = 21;
    transition.state = 11;
    EXPECT_TRUE(transition.Insert());
    // Differs from the stored row in its state alone, as no state 99 exists.
    ClsTransition dangling;
    dangling.fromState = 11;
    dangling.toSection = 21;
    dangling.state = 99;
    EXPECT_FALSE(dangling.Insert());
    EXPECT_EQ(Count("Transitions"), 1);
}
