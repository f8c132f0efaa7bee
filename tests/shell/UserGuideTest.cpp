// The README's tables against the code: every environment variable that the program or its
// scripts read, and every deployment setting the program reads, is named in a table of the
// README, so that an operator finds each in one place; and every key the playing screen and the
// operator window answer is named in its keys table.
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>

namespace
{
namespace fs = std::filesystem;

// The names written in code style in the first cell of the README's table rows.
std::set<std::string> TableNames()
{
    std::set<std::string> names;
    const std::string text = ReadWholeFile(CANTILUNE_SOURCE_DIR "/README.md");
    static const std::regex kRow("(^|\\n)\\| *`([^`]+)`");
    for (std::sregex_iterator it(text.begin(), text.end(), kRow), end; it != end; ++it)
        names.insert((*it)[2].str());
    return names;
}

std::set<std::string> Matches(const std::string& text, const std::regex& pattern, int group = 1)
{
    std::set<std::string> found;
    for (std::sregex_iterator it(text.begin(), text.end(), pattern), end; it != end; ++it)
        found.insert((*it)[group].str());
    return found;
}

// The program's sources: each file that calls getenv, with its header (where the names it
// reads are often kept as constants).
std::set<std::string> ProgramVariables()
{
    static const std::regex kName("\"([A-Z][A-Z0-9]*(?:_[A-Z0-9]+)+|[a-z]+_proxy|HOME|DISPLAY|TMPDIR)\"");
    std::set<std::string> names;
    for (const char* root : {CANTILUNE_SOURCE_DIR "/src", CANTILUNE_SOURCE_DIR "/framework/src"})
        for (const auto& entry : fs::recursive_directory_iterator(root))
        {
            if (entry.path().extension() != ".cpp")
                continue;
            const std::string text = ReadWholeFile(entry.path().string());
            if (text.find("getenv(") == std::string::npos)
                continue;
            fs::path header = entry.path();
            header.replace_extension(".h");
            const std::string all = text + (fs::exists(header) ? ReadWholeFile(header.string()) : "");
            for (const std::string& name : Matches(all, kName))
                names.insert(name);
        }
    return names;
}

// What the scripts read: "${NAME" in the shell scripts, os.environ.get("NAME") in Python.
std::set<std::string> ScriptVariables()
{
    static const std::regex kShell("\\$\\{?([A-Z][A-Z0-9_]+)");
    static const std::regex kPython("environ\\.get\\(\"([A-Z][A-Z0-9_]+)\"");
    std::set<std::string> names;
    for (const char* folder : {"/scripts", "/bench", "/service", "/.ci"})
        for (const auto& entry : fs::directory_iterator(std::string(CANTILUNE_SOURCE_DIR) + folder))
        {
            const std::string extension = entry.path().extension().string();
            const std::string text = ReadWholeFile(entry.path().string());
            if (extension == ".sh" || entry.path().filename() == "run")
                for (const std::string& name : Matches(text, kShell))
                    names.insert(name);
            if (extension == ".py")
                for (const std::string& name : Matches(text, kPython))
                    names.insert(name);
        }
    // The shell's own.
    names.erase("BASH_SOURCE");
    names.erase("OPTARG");
    return names;
}

// The deployment settings the program reads, and those the build gives defaults.
std::set<std::string> DeploymentKeys()
{
    static const std::regex kRead("GetString\\(\"([A-Za-z]+)\"\\)");
    static const std::regex kDefault("\\{\"([A-Za-z]+)\", \"@");
    std::set<std::string> keys;
    for (const char* root : {CANTILUNE_SOURCE_DIR "/src", CANTILUNE_SOURCE_DIR "/framework/src"})
        for (const auto& entry : fs::recursive_directory_iterator(root))
        {
            if (entry.path().extension() != ".cpp")
                continue;
            const std::string text = ReadWholeFile(entry.path().string());
            // Only the deployment settings' reads: the user's settings are another store.
            if (text.find("ClsDeploymentSettings") == std::string::npos)
                continue;
            for (const std::string& key : Matches(text, kRead))
                keys.insert(key);
        }
    for (const std::string& key :
         Matches(ReadWholeFile(CANTILUNE_SOURCE_DIR "/cmake/DeploymentDefaults.inc.in"), kDefault))
        keys.insert(key);
    return keys;
}
// The first cells of the README's keys table.
std::string KeysTableKeys()
{
    const std::string text = ReadWholeFile(CANTILUNE_SOURCE_DIR "/README.md");
    const size_t start = text.find("| key | what it does |");
    if (start == std::string::npos)
        return std::string();
    const size_t end = text.find("\n\n", start);
    const std::string table = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    static const std::regex kCell("\n\\| *([^|]+)\\|");
    std::string keys;
    for (const std::string& cell : Matches(table, kCell))
        keys += cell + "\n";
    return keys;
}

// The keys a screen's OnKey answers: its "case Key..." labels and its "code != Key..." test.
std::set<std::string> AnsweredKeys(const std::string& path)
{
    const std::string text = ReadWholeFile(path);
    const size_t start = text.find("::OnKey(");
    const size_t end = start == std::string::npos ? std::string::npos : text.find("\n}\n", start);
    if (end == std::string::npos)
        return {};
    const std::string body = text.substr(start, end - start);
    std::set<std::string> keys = Matches(body, std::regex("case Key([A-Za-z0-9]+):"));
    for (const std::string& key : Matches(body, std::regex("code != Key([A-Za-z0-9]+)\\)")))
        keys.insert(key);
    return keys;
}
} // namespace

// The keys the operator presses on the playing screen and the operator window: each is in the
// keys table (Tab, which the playing screen takes so that it does nothing, is not). Space comes
// as text.
TEST(UserGuideTest, TheReadmeKeysTableNamesEveryKeyThePlayingScreenAndTheWindowAnswer)
{
    const std::string documented = KeysTableKeys();
    ASSERT_FALSE(documented.empty());
    std::set<std::string> keys = AnsweredKeys(CANTILUNE_SOURCE_DIR "/src/shell/PlayingView.cpp");
    EXPECT_TRUE(keys.count("Enter") && keys.count("Escape") && keys.count("PageDown"));
    const std::set<std::string> window = AnsweredKeys(CANTILUNE_SOURCE_DIR "/src/shell/InternalView.cpp");
    EXPECT_TRUE(window.count("F11"));
    keys.insert(window.begin(), window.end());
    keys.erase("Tab");
    keys.insert("Space");
    for (std::string key : keys)
    {
        // As the README spells them: "PageUp" is "Page Up".
        if (key.rfind("Page", 0) == 0)
            key.insert(4, " ");
        EXPECT_TRUE(std::regex_search(documented, std::regex("\\b" + key + "\\b"))) << key << " is not in the keys table";
    }
}

TEST(UserGuideTest, TheReadmeTablesNameEveryVariableAndDeploymentKeyTheCodeReads)
{
    const std::set<std::string> documented = TableNames();
    const std::set<std::string> program = ProgramVariables();
    const std::set<std::string> scripts = ScriptVariables();
    const std::set<std::string> keys = DeploymentKeys();
    // The lists are found at all (a moved folder would leave nothing to compare).
    EXPECT_TRUE(program.count("CANTILUNE_DEPLOYMENT") && program.count("XDG_DATA_HOME"));
    EXPECT_TRUE(scripts.count("CANTILUNE_BUILD"));
    EXPECT_TRUE(keys.count("WebHost") && keys.count("SecretAccessKey"));
    for (const std::set<std::string>* names : {&program, &scripts, &keys})
        for (const std::string& name : *names)
            EXPECT_TRUE(documented.count(name)) << name << " is read but not in the README's tables";
}
