/*
 * Checks that OpenUrl hands an address to the opener program untouched, and refuses what it cannot
 * open. A small script stands in for the opener and leaves a file behind as proof that it ran.
 */
#include "platform/Shell.h"
#include "core/String.h"
#include "support/Programs.h"
#include "support/TempFolder.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

TEST(ShellTest, OpenUrlPassesTheAddressAsOneArgument)
{
    TempFolder folder;
    std::string record = folder / "args.txt";
    // The script writes under another name and then renames, so the waiting test never reads a
    // half-written record. The bar after each argument would show an address split in two.
    std::string opener = WriteScript(folder / "opener", "printf '%s|' \"$@\" > '" + record + ".tmp'; mv '" +
                                                            record + ".tmp' '" + record + "'");
    SetOpenUrlProgram(opener.c_str());
    // Shell syntax in the address stays text: nothing runs it.
    std::string url = "https://example.invalid/a b?x=1&y=$(touch " + (folder / "pwned") + ");z";
    EXPECT_TRUE(OpenUrl(ClsString(url.c_str())));
    ASSERT_TRUE(WaitUntil([&] { return PathExists(record); }));
    EXPECT_EQ(ReadWholeFile(record), url + "|");
    EXPECT_FALSE(PathExists(folder / "pwned"));
    SetOpenUrlProgram(nullptr);
}

TEST(ShellTest, OpenUrlRefusesWhatCannotBeOpened)
{
    TempFolder folder;
    std::string record = folder / "ran";
    SetOpenUrlProgram(WriteScript(folder / "opener", "touch '" + record + "'").c_str());
    EXPECT_FALSE(OpenUrl(ClsString()));
    EXPECT_FALSE(OpenUrl(ClsString("--help"))); // would be an option of the opener
    SetOpenUrlProgram((folder / "no-such-program").c_str());
    EXPECT_FALSE(OpenUrl(ClsString("https://example.invalid/")));
    SetOpenUrlProgram(nullptr);
    // Neither the empty address nor the option may have started the script.
    EXPECT_FALSE(PathExists(record));
}
