/*
 * Checks that a page's text and defaults come out the same whether it is read from the test
 * database or from JSON. Every test starts with one song and one state, 11, so page rows have a
 * state to name. Lyrics with different line breaks go in by raw SQL, which keeps the page code
 * away from them until they are read. The other tests cover the null section column and the
 * comparison of whole lists.
 */
#include "model/Page.h"
#include "core/Json.h"
#include "support/ModelSchema.h"

#include <gtest/gtest.h>

namespace
{
class PageTest : public ModelTest
{
protected:
    void SetUp() override
    {
        ModelTest::SetUp();
        InsertSongRow(1);
        Sql("INSERT INTO States(id, idSong, name, duration) VALUES(11, 1, 'Verse', 30.0)");
    }

    static ClsJson Parse(const char* text)
    {
        ClsJson json;
        ClsString error;
        // A parse error is reported without ending the test, so the caller goes on with whatever
        // json holds.
        EXPECT_TRUE(ClsJsonParser().Parse(ClsString(text), json, error)) << error.CStr();
        return json;
    }
};
} // namespace

TEST_F(PageTest, LineBreaksReadAsOneLineFeedEitherWay)
{
    struct Case
    {
        const char* stored;
        const char* read;
    };
    // A carriage return with its line feed counts as one break, so two pairs in a row read as two
    // line feeds. The bytes E2 80 A8 are the UTF-8 line separator and are converted; E2 80 A9 and
    // a sequence cut after two bytes must pass unchanged.
    const Case cases[] = {
        {"one\r\ntwo", "one\ntwo"},
        {"one\rtwo", "one\ntwo"},
        {"one\xE2\x80\xA8two", "one\ntwo"},
        {"one\r\n\r\ntwo\r\n", "one\n\ntwo\n"},
        {"one\ntwo", "one\ntwo"},
        {"\xE2\x80\xA9 other separators stay", "\xE2\x80\xA9 other separators stay"},
        {"cut \xE2\x80", "cut \xE2\x80"},
    };
    // Incremented before each insert, so the cases use ids 101 to 107 and each selects only its
    // own row.
    int64_t id = 100;
    for (const Case& c : cases)
    {
        // Stored by an older program or another device with other line breaks.
        Sql("INSERT INTO Pages(id, idState, lyrics, offset) VALUES(" + std::to_string(++id) + ", 11, '" +
            c.stored + "', 0.0)");
        ClsPageList pages;
        pages.Select(ClsString(("id = " + std::to_string(id)).c_str()), ClsString());
        ASSERT_EQ(pages.Count(), 1);
        EXPECT_EQ(pages.Head()->value->lyrics, c.read) << c.stored;

        // The same text received from the web service reads the same, so it compares equal.
        ClsJson json;
        json.GetOrAddMember(ClsString("lyrics")).SetString(ClsString(c.stored));
        ClsPage received;
        received.FromJson(json);
        EXPECT_EQ(received.lyrics, c.read) << c.stored;

        // Loading and saving again changes nothing further.
        ASSERT_TRUE(pages.Head()->value->Update());
        ClsPageList again;
        again.Select(ClsString(("id = " + std::to_string(id)).c_str()), ClsString());
        EXPECT_EQ(again.Head()->value->lyrics, c.read);
    }
}

TEST_F(PageTest, OwnPagesStoreNullForNoArrangementSection)
{
    EXPECT_EQ(ClsPage::Table().InsertSql(),
              "INSERT INTO Pages(id, idState, idArrangementSection, lyrics, offset) VALUES(?, ?, ?, ?, ?)");
    ClsPage page;
    page.idState = 11;
    page.lyrics = "[%B]Amazing grace";
    page.offset = 2.5;
    ASSERT_TRUE(page.Insert());
    // The section was never set on the page. It must be stored as NULL and not as 0, because the
    // selection below finds the page by IS NULL.
    EXPECT_EQ(Scalar("SELECT idArrangementSection FROM Pages"), "NULL");
    EXPECT_EQ(Scalar("SELECT idArrangement FROM Pages"), "NULL");
    ClsPageList own;
    own.Select(ClsString("idArrangementSection IS NULL"), ClsString("offset"));
    ASSERT_EQ(own.Count(), 1);
    EXPECT_FALSE(own.Head()->value->Differs(page));
    ClsJson json;
    page.ToJson(json);
    EXPECT_TRUE(json.GetMember(ClsString("idArrangementSection")).IsNull());
    EXPECT_EQ(json.GetMember(ClsString("offset")).GetReal(), 2.5);

    ClsPage fromJson;
    fromJson.FromJson(Parse(R"({"id": 3, "lyrics": "x"})"));
    EXPECT_EQ(fromJson.offset, 0.0);
    EXPECT_EQ(fromJson.idArrangementSection, 0);
}

TEST_F(PageTest, ListsDifferByOrder)
{
    ClsPageList a;
    ClsPageList b;
    EXPECT_FALSE(a.Differs(b));
    // Both lists hold equal pages, only swapped, so order alone makes them differ.
    a.FromJson(Parse(R"([{"id": 1, "lyrics": "one"}, {"id": 2, "lyrics": "two"}])"));
    b.FromJson(Parse(R"([{"id": 2, "lyrics": "two"}, {"id": 1, "lyrics": "one"}])"));
    EXPECT_TRUE(a.Differs(b));
    b.FromJson(a.ToJson());
    EXPECT_FALSE(a.Differs(b));
    b.FromJson(Parse(R"([{"id": 1, "lyrics": "one"}])"));
    EXPECT_TRUE(a.Differs(b));
    // A JSON value that is no array still returns true, and it drops the page left from the step
    // before.
    EXPECT_TRUE(b.FromJson(ClsJson("not an array")));
    EXPECT_TRUE(b.IsEmpty());
}
