// The built program killed (SIGKILL, as a power cut ends it) part-way through storing a
// synchronisation's reply that brings another device's edit of the user's arrangement: as the
// received rows have been written and the arrangement is about to be, as the arrangement has been
// written and the mark is about to move, and as the commit after the mark's move begins. After
// every kill nothing of the reply is stored, and the next start applies the edit and agrees with
// the web service. The test build of the program kills itself at the statement named
// (tests/support/probes/HookedProgram.cpp, CANTILUNE_HOOK_KILL_AT).
#include "support/ModelFixtures.h"
#include "support/OnlineFixtures.h"
#include "support/ProgramRun.h"
#include "support/SqliteShell.h"
#include "support/TestServers.h"
#include "support/Wait.h"
#include "support/WebServiceStandIn.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <ostream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace
{
constexpr char kCookieA[] = "SESSION-killed-device-a";
constexpr char kCookieB[] = "SESSION-other-device-b";
// The user's arrangement, made on device B (12) before this device ever synchronised.
constexpr int64_t kArrangement = (int64_t{12} << 32) + 1;
constexpr int64_t kChange = (int64_t{12} << 32) + 7;

std::string Read(const std::string& database, const std::string& sql)
{
    return SqliteShell(database, ".timeout 10000\n" + sql);
}

// The fixture song's default arrangement as the user's own, under another id and name.
ClsJson UserArrangement(const char* name)
{
    ClsJson arrangement = FixtureSong::ArrangementJson();
    arrangement.SetMember(ClsString("id"), ClsJson(kArrangement));
    arrangement.SetMember(ClsString("idUser"), ClsJson(int64_t{31}));
    arrangement.SetMember(ClsString("name"), ClsJson(name));
    ClsJson& sections = arrangement.GetOrAddMember(ClsString("sections"));
    for (uint32_t i = 0; i < sections.Size(); ++i)
    {
        ClsJson& section = sections.GetOrAddElement(i);
        section.SetMember(ClsString("id"), ClsJson(kArrangement + 100 + i));
        section.SetMember(ClsString("idArrangement"), ClsJson(kArrangement));
        section.SetMember(ClsString("overriddenPages"), ParseJson("[]"));
    }
    return arrangement;
}

// The account with both devices signed in, and the user's arrangement.
std::string AccountData()
{
    ClsJson data = ParseJson(StandInAccountData());
    AddTwoSignedInDevices(data, kCookieA, kCookieB);
    ClsJson& arrangements = data.GetOrAddMember(ClsString("arrangements"));
    arrangements.GetOrAddElement(arrangements.Size()) = UserArrangement("Old");
    return WriteJson(data);
}

struct Moment
{
    const char* name;
    // CANTILUNE_HOOK_KILL_AT of the hooked program.
    const char* killAt;
};

void PrintTo(const Moment& moment, std::ostream* out)
{
    *out << moment.name;
}
} // namespace

class KilledWhileSynchronisingProgramTest : public ::testing::TestWithParam<Moment>
{
};

INSTANTIATE_TEST_SUITE_P(Moments, KilledWhileSynchronisingProgramTest,
                         ::testing::Values(Moment{"RowsStored", "UPDATE Arrangements SET"},
                                           Moment{"ObjectApplied", "changeLastSychronization"},
                                           Moment{"MarkMoved", "changeLastSychronization|COMMIT"}),
                         [](const ::testing::TestParamInfo<Moment>& info) { return std::string(info.param.name); });

TEST_P(KilledWhileSynchronisingProgramTest, AfterTheKillNothingOfTheReplyIsStoredAndARestartAppliesIt)
{
    WebServiceStandIn service;
    ASSERT_TRUE(service.Start(AccountData(), "2024-03-10 12:00:00"));
    ProgramRun run;
    std::filesystem::create_directories(run.DataFolder());
    const std::string database = run.DataFolder() + "/client.db";
    SeedSignedInDatabase(database, kCookieA);
    WriteWholeFile(run.home / "deployment.conf", "WebHost=" + service.Host() + "\n");
    std::vector<std::string> variables = {"CANTILUNE_DEPLOYMENT=" + run.home / "deployment.conf",
                                          "SSL_CERT_FILE=" + TestCertificates::Get().authority,
                                          "CANTILUNE_INTERNET_CONNECTED=1"};
    const std::string arrangement =
        "SELECT name FROM Arrangements WHERE id = " + std::to_string(kArrangement) + ";";
    const std::string mark = "SELECT value FROM Settings WHERE key = 'changeLastSychronization';";
    auto patchAnswered = [&]
    {
        for (const std::string& answer : service.Answered())
        {
            if (answer.rfind("PATCH /changes/", 0) == 0)
                return true;
        }
        return false;
    };

    // The first synchronisation brings the arrangement as it is ("Old") and sets the mark.
    ASSERT_TRUE(run.StartHooked("sync-asking-download", variables)) << run.Failure();
    ASSERT_TRUE(WaitUntil(patchAnswered, 90000)) << run.Log();
    ASSERT_GE(run.End(SIGTERM), 0);
    ASSERT_EQ(Read(database, arrangement), "Old\n") << run.Log();
    const std::string markBefore = Read(database, mark);
    ASSERT_NE(markBefore, "\n");

    // Device B renames it; the web service stamps the change after the mark.
    ClsJson change = ParseJson(R"({"idTable":3,"idUser":31,"datetime":"2024-03-10T12:00:30Z","change":0,"uploaded":null})");
    change.SetMember(ClsString("id"), ClsJson(kChange));
    change.SetMember(ClsString("idObject"), ClsJson(kArrangement));
    change.SetMember(ClsString("object"), UserArrangement("From B"));
    ASSERT_NE(service.Send("PATCH", "/changes/?since=", kCookieB, "[" + WriteJson(change) + "]"), "");

    // Killed part-way through storing the reply that brings it: nothing of it is stored.
    service.ClearRequests();
    std::filesystem::remove(run.LogPath());
    std::vector<std::string> killed = variables;
    killed.push_back(std::string("CANTILUNE_HOOK_KILL_AT=") + GetParam().killAt);
    // The synchronisation is quick: the program may be gone before its windows are seen.
    run.awaitWindows = false;
    ASSERT_TRUE(run.StartHooked("sync-asking-download", killed)) << run.Failure();
    const int32_t status = run.WaitForEnd(90000);
    run.awaitWindows = true;
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status << "\n" << run.Log();
    EXPECT_NE(run.Log().find("hook: killed as "), std::string::npos) << run.Log();
    EXPECT_EQ(Read(database, arrangement), "Old\n");
    EXPECT_EQ(Read(database, "SELECT COUNT(*) FROM Changes WHERE id = " + std::to_string(kChange) + ";"), "0\n");
    EXPECT_EQ(Read(database, mark), markBefore);

    // Started again, the program applies the edit and holds what the web service holds.
    service.ClearRequests();
    std::filesystem::remove(run.LogPath());
    ASSERT_TRUE(run.StartHooked("sync-asking-download", variables)) << run.Failure();
    ASSERT_TRUE(WaitUntil([&] { return Read(database, mark) != markBefore; }, 90000)) << run.Log();
    EXPECT_EQ(Read(database, arrangement), "From B\n") << run.Log();
    EXPECT_EQ(Read(database, "SELECT uploaded FROM Changes WHERE id = " + std::to_string(kChange) + ";"),
              "2024-03-10 12:00:01\n");
    const ClsJson held =
        ParseJson(service.Send("GET", "/arrangements/?id=" + std::to_string(kArrangement), kCookieA));
    EXPECT_EQ(std::string(JsonToString(held.GetElement(0).GetMember(ClsString("name"))).CStr()), "From B");
    // The device has nothing of its own to send.
    EXPECT_EQ(Read(database, "SELECT COUNT(*) FROM Changes WHERE uploaded IS NULL;"), "0\n");
    const int32_t ended = run.End(SIGTERM);
    ASSERT_TRUE(WIFEXITED(ended)) << ended;
    EXPECT_EQ(WEXITSTATUS(ended), 0);
}
