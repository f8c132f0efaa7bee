// The web service's stand-in as the demo runs it, keeping the devices, sessions and changes that
// the program sent it in a file of the demo's folder: the file is written whole and flushed, and
// one that a crash left empty or cut short is set aside with a line saying so, so that the demo
// starts afresh instead of not at all.
#include "support/TempFolder.h"
#include "support/TestServers.h"
#include "support/WebServiceStandIn.h"
#include "support/XServer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace
{
// The stand-in on the account's data, keeping what it is sent in the file kept; its standard
// error in the file errors. The port, or 0 when it did not start.
int StartKeeping(TestProcess& process, const TempFolder& folder, const std::string& kept, const std::string& errors)
{
    WriteWholeFile(folder / "data.json", StandInAccountData());
    const TestCertificates& certificates = TestCertificates::Get();
    if (!certificates.ok ||
        !process.Start({"/bin/sh", "-c", "errors=\"$1\"; shift; exec \"$@\" 2>\"$errors\"", "sh", errors,
                        "/usr/bin/python3", CANTILUNE_SOURCE_DIR "/service/web_service_server.py", "--cert",
                        certificates.serverCert, "--key", certificates.serverKey, "--events", folder / "events",
                        "--data", folder / "data.json", "--keep", kept}))
        return 0;
    std::string line;
    if (!process.ReadLine(line, 20000) || line.rfind("PORT ", 0) != 0)
        return 0;
    return std::stoi(line.substr(5));
}

// The files of the folder whose names begin with the prefix but are not it.
std::vector<std::string> NamesAfter(const std::string& folder, const std::string& prefix)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
    {
        const std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) == 0 && name != prefix)
            names.push_back(name);
    }
    return names;
}
} // namespace

TEST(WebServiceServerTest, AKeptFileLeftEmptyOrCutIsSetAsideAndTheServiceStartsAfresh)
{
    struct Case
    {
        const char* name;
        std::string text;
    };
    const Case cases[] = {
        {"empty", ""},
        {"cut", "{\"sessions\": [{\"id\": 4001, \"value\": \"S0f3a\", \"idUser\": 31, \"idClient\": 11, \"time"},
    };
    for (const Case& c : cases)
    {
        TempFolder folder;
        const std::string kept = folder / "service-state.json";
        WriteWholeFile(kept, c.text);
        TestProcess process;
        const int port = StartKeeping(process, folder, kept, folder / "errors.txt");
        ASSERT_GT(port, 0) << c.name << ": " << ReadWholeFile(folder / "errors.txt");

        // One line says what was set aside and where; the file is kept as it was found.
        const std::string said = ReadWholeFile(folder / "errors.txt");
        EXPECT_EQ(said.find('\n'), said.size() - 1) << c.name << ": " << said;
        EXPECT_NE(said.find(kept), std::string::npos) << said;
        EXPECT_NE(said.find("set aside"), std::string::npos) << said;
        const std::vector<std::string> aside = NamesAfter(folder.Path(), "service-state.json.");
        ASSERT_EQ(aside.size(), 1u) << c.name;
        EXPECT_NE(said.find(aside[0]), std::string::npos) << said;
        EXPECT_EQ(ReadWholeFile(folder / aside[0]), c.text);

        // Afresh: a device registers, and the kept file holds it (and nothing of the damaged one).
        std::string answer;
        EXPECT_EQ(RunOnDisplay("", {"curl", "-sS", "--max-time", "20", "--cacert", TestCertificates::Get().authority,
                                    "-X", "POST", "--data-binary", "{\"name\": \"PC\"}",
                                    "https://localhost:" + std::to_string(port) + "/clients/"},
                               &answer),
                  0);
        EXPECT_NE(answer.find("\"id\":11"), std::string::npos) << answer;
        process.Stop();
        const std::string now = ReadWholeFile(kept);
        EXPECT_NE(now.find("\"clients\": [{\"name\": \"PC\", \"id\": 11}]"), std::string::npos) << now;
        EXPECT_NE(now.find("\"sessions\": []"), std::string::npos) << now;
    }
}

// The kept file's text reaches the disk before it is renamed over the last one, and the rename
// with its folder after: a power cut never leaves the service an empty or cut file.
TEST(WebServiceServerTest, TheKeptFileIsFlushedBeforeAndAfterItsRename)
{
    TempFolder folder;
    std::string order;
    const std::string script = R"(
import os, stat, sys
sys.path.insert(0, sys.argv[1])
import web_service_server
calls = []
fsync, replace = os.fsync, os.replace
os.fsync = lambda d: (calls.append("fsync " + ("folder" if stat.S_ISDIR(os.fstat(d).st_mode) else "file")), fsync(d))
os.replace = lambda a, b: (calls.append("rename"), replace(a, b))
service = web_service_server.Service({}, web_service_server.datetime.datetime(2024, 3, 10), sys.argv[2])
service.save()
print(" ".join(calls))
)";
    ASSERT_EQ(RunOnDisplay("", {"/usr/bin/python3", "-c", script, CANTILUNE_SOURCE_DIR "/service",
                                folder / "service-state.json"},
                           &order),
              0);
    EXPECT_EQ(order, "fsync file rename fsync folder\n");
    EXPECT_NE(ReadWholeFile(folder / "service-state.json").find("\"clients\": []"), std::string::npos);
}
