/*
 * Checks which folders the program settles on: the bases read from the environment, the content
 * and data folders made below them, and the resource folder. Two tests change the process's own
 * variables, so they keep the old values and put them back. The other three fill a ClsFolderBases
 * by hand inside a TempFolder, so the environment has no say in their results. Folder paths are
 * expected with exactly one closing slash, because callers get them as prefixes for file names.
 */
#include "platform/Folders.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
// A missing path answers false: stat fails first, so the unfilled info is not read. A link to a
// folder counts as a folder, because stat follows links.
bool IsFolder(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Sets or unsets the folder variables for one test and puts them back afterwards.
class FolderEnvironment
{
public:
    // Has to be made before the first Set in a test, or it would save the test's own values.
    FolderEnvironment()
    {
        for (const char* name : kNames)
        {
            const char* value = std::getenv(name);
            // The text is copied because a later setenv or unsetenv may invalidate the pointer
            // getenv gave. An unset variable is kept as nullopt, apart from one set to empty text.
            saved_.push_back(value != nullptr ? std::optional<std::string>(value) : std::nullopt);
        }
    }
    // Also runs when a failed ASSERT leaves the test early, so the next test still finds the old
    // values.
    ~FolderEnvironment()
    {
        for (size_t i = 0; i < saved_.size(); ++i)
        {
            if (saved_[i])
                setenv(kNames[i], saved_[i]->c_str(), 1);
            else
                unsetenv(kNames[i]);
        }
    }
    // A null value unsets the variable, while "" sets it to empty text; the cases need both.
    // Nothing is saved here: a name outside kNames has to be put back by the test itself, as
    // TheResourceFolder does.
    static void Set(const char* name, const char* value)
    {
        if (value != nullptr)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    // A variable is restored only if it is listed here. The position in this list is also the
    // position in saved_.
    static constexpr const char* kNames[] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_DOCUMENTS_DIR"};

private:
    // One entry for each name in kNames, in the same order; nullopt means the variable was not
    // set.
    std::vector<std::optional<std::string>> saved_;
};
} // namespace

TEST(FoldersTest, BasesFromTheEnvironment)
{
    FolderEnvironment environment;
    TempFolder home;
    // Unset, empty and relative values all fall back to the folder below HOME. "~/Documents"
    // counts as relative, since it does not begin with a slash and no shell expands it. Of the
    // absolute ones, "/cfg" gains a slash and becomes "/cfg/", while "/dat/" keeps the one it has.
    struct Case
    {
        const char* config;
        const char* data;
        const char* documents;
        std::string roaming;
        std::string local;
        std::string docs;
    } cases[] = {
        {nullptr, nullptr, nullptr, home / ".config/", home / ".local/share/", home / "Documents/"},
        {"/cfg", "/dat/", "/doc", "/cfg/", "/dat/", "/doc/"},
        {"", "", "", home / ".config/", home / ".local/share/", home / "Documents/"},
        {"relative/cfg", "./data", "~/Documents", home / ".config/", home / ".local/share/",
         home / "Documents/"},
    };
    for (const Case& c : cases)
    {
        FolderEnvironment::Set("HOME", home.Path().c_str());
        FolderEnvironment::Set("XDG_CONFIG_HOME", c.config);
        FolderEnvironment::Set("XDG_DATA_HOME", c.data);
        FolderEnvironment::Set("XDG_DOCUMENTS_DIR", c.documents);
        ClsFolderBases bases = ReadFolderBases();
        EXPECT_EQ(bases.roaming.CStr(), c.roaming);
        EXPECT_EQ(bases.local.CStr(), c.local);
        EXPECT_EQ(bases.documents.CStr(), c.docs);
    }
}

TEST(FoldersTest, ContentPrefersLocalAndDataPrefersRoaming)
{
    TempFolder folder;
    ClsFolderBases bases;
    // None of the three bases exists yet, so a successful search has to make the base as well as
    // "App" below it.
    bases.roaming = (folder / "roaming/").c_str();
    bases.local = (folder / "local/").c_str();
    bases.documents = (folder / "documents/").c_str();
    ClsString content;
    ClsString data;
    ASSERT_TRUE(FindContentFolder(bases, ClsString("App"), content));
    ASSERT_TRUE(FindDataFolder(bases, ClsString("App"), data));
    EXPECT_EQ(content.CStr(), folder / "local/App/");
    EXPECT_EQ(data.CStr(), folder / "roaming/App/");
    EXPECT_TRUE(IsFolder(folder / "local/App"));
    EXPECT_TRUE(IsFolder(folder / "roaming/App"));
    // Documents is the last resort: nothing may be made there while an earlier base works.
    EXPECT_FALSE(IsFolder(folder / "documents/App"));
}

TEST(FoldersTest, UnusableBasesFallThrough)
{
    TempFolder folder;
    WriteWholeFile(folder / "plain-file", "x"); // no folder can be made under a file
    // The path leads through a plain file, so making it fails even for root, which missing
    // permissions would not ensure.
    std::string blocked = folder / "plain-file/base/";
    // Each row leaves out one or more bases. With roaming blocked, data moves on to local, so both
    // results are "l/App/"; with local blocked, content moves on to roaming, and both are
    // "r/App/". An empty base is passed over like a blocked one. The rows share one TempFolder, so
    // "d2/" gives the empty bases a folder no earlier row has made.
    struct Case
    {
        std::string roaming;
        std::string local;
        std::string documents;
        bool found;
        std::string content;
        std::string data;
    } cases[] = {
        {blocked, folder / "l/", folder / "d/", true, folder / "l/App/", folder / "l/App/"},
        {folder / "r/", blocked, folder / "d/", true, folder / "r/App/", folder / "r/App/"},
        {blocked, blocked, folder / "d/", true, folder / "d/App/", folder / "d/App/"},
        {"", "", folder / "d2/", true, folder / "d2/App/", folder / "d2/App/"},
        {blocked, blocked, blocked, false, "", ""},
        {"", "", "", false, "", ""},
    };
    for (const Case& c : cases)
    {
        ClsFolderBases bases;
        bases.roaming = c.roaming.c_str();
        bases.local = c.local.c_str();
        bases.documents = c.documents.c_str();
        // The starting text shows that a failed search leaves the caller's string as it was.
        ClsString content("unchanged");
        ClsString data("unchanged");
        EXPECT_EQ(FindContentFolder(bases, ClsString("App"), content), c.found);
        EXPECT_EQ(FindDataFolder(bases, ClsString("App"), data), c.found);
        EXPECT_EQ(content.CStr(), c.found ? c.content : "unchanged");
        EXPECT_EQ(data.CStr(), c.found ? c.data : "unchanged");
    }
}

TEST(FoldersTest, AnExistingFileInPlaceOfTheSubFolderIsUnusable)
{
    TempFolder folder;
    ClsFolderBases bases;
    bases.local = (folder / "l/").c_str();
    bases.roaming = (folder / "r/").c_str();
    // Made by hand because the file "App" needs its parent; "r" is left for the search to make.
    mkdir((folder / "l").c_str(), 0700);
    WriteWholeFile(folder / "l/App", "not a folder");
    ClsString content;
    // Something named "App" does exist in local, so a mere test for existence would choose it.
    // Only a folder counts, and content goes on to roaming.
    ASSERT_TRUE(FindContentFolder(bases, ClsString("App"), content));
    EXPECT_EQ(content.CStr(), folder / "r/App/");
}

TEST(FoldersTest, TheResourceFolder)
{
    const char* saved = std::getenv("CANTILUNE_RESOURCES");
    // FolderEnvironment does not cover this variable, so the test keeps its own copy, taken before
    // the first change.
    std::optional<std::string> keep = saved != nullptr ? std::optional<std::string>(saved) : std::nullopt;
    TempFolder folder;

    // Chosen through the environment, with the slash added.
    std::string chosen = folder / "shared";
    mkdir(chosen.c_str(), 0700);
    FolderEnvironment::Set("CANTILUNE_RESOURCES", chosen.c_str());
    ClsString found;
    EXPECT_TRUE(FindResourceFolder(found));
    EXPECT_EQ(found.CStr(), chosen + "/");
    FolderEnvironment::Set("CANTILUNE_RESOURCES", (folder / "missing/").c_str());
    // Unlike the content and data searches, a failure here still fills in the path, so the caller
    // can name the folder that was looked for.
    EXPECT_FALSE(FindResourceFolder(found));
    EXPECT_EQ(found.CStr(), folder / "missing/");

    // Otherwise "resources/" next to the running program (this test program has none).
    FolderEnvironment::Set("CANTILUNE_RESOURCES", "");
    // Only the path matters here, so the answer is not checked.
    FindResourceFolder(found);
    // readlink writes no closing zero. The zeroed buffer, with one byte held back, supplies it.
    char program[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", program, sizeof(program) - 1), 0);
    std::string expected(program);
    // Keeps everything up to and including the last slash: "/b/tests" becomes "/b/", then
    // "/b/resources/".
    expected = expected.substr(0, expected.rfind('/') + 1) + "resources/";
    EXPECT_EQ(found.CStr(), expected);

    FolderEnvironment::Set("CANTILUNE_RESOURCES", keep ? keep->c_str() : nullptr);
}
