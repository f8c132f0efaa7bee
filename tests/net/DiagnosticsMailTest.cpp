/*
 * Runs SendDiagnosticsEmail against a local SMTP test server and checks what arrives, what stays
 * on disk and what the log says. The fixture starts the server, opens a log and writes a
 * 300000-byte dump file; a test then sends a file and reads the outcome from the server's records.
 * Recipient and account come from process-wide deployment settings, so each change to them sits in
 * a scope that puts the old value back. The log has to be closed before it is read, which is why
 * tests fetch its text near their end.
 */
#include "core/DeploymentSettings.h"
#include "core/Digest.h"
#include "core/Log.h"
#include "net/DiagnosticsMail.h"
#include "net/Socket.h"
#include "net/SocketSmtp.h"
#include "support/TempFolder.h"
#include "support/TestServers.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace
{
const char kLogin[] = "diagnostics@cantilune.test";
const char kPassword[] = "zxcvbnmasdfg";
const char kRecipient[] = "support@cantilune.test";

// Copies the C buffer into a string and frees it, since Base64EncodeBytes hands over memory to be
// released with free. A null result becomes an empty string, which a search finds in every text,
// so a failed encoding makes the "not in the log" checks fail instead of passing them.
std::string Base64(const std::string& text)
{
    char* encoded = Base64EncodeBytes(text.data(), text.size());
    std::string result = encoded != nullptr ? encoded : "";
    std::free(encoded);
    return result;
}

// Sets deployment settings for one test and puts the old values back.
class ScopedSetting
{
public:
    // The old value is copied in the initializer list, before the body overwrites the setting.
    // Only the key's pointer is kept, so the key must outlive this object; string literals do.
    ScopedSetting(const char* key, const std::string& value)
        : key_(key), old_(ClsDeploymentSettings::Get().GetString(key).CStr())
    {
        ClsDeploymentSettings::Get().Set(key, value.c_str());
    }
    // Nested scopes undo themselves in reverse order, so a test may override a setting that the
    // fixture has already overridden.
    ~ScopedSetting() { ClsDeploymentSettings::Get().Set(key_, old_.c_str()); }

private:
    const char* key_;
    std::string old_;
};

// Bytes that deflate partly: text runs mixed with noise.
std::string DumpBytes(size_t size)
{
    std::string bytes;
    // A fixed seed gives the same bytes on every run, so a failure can be repeated.
    uint32_t state = 12345;
    while (bytes.size() < size)
    {
        state = state * 1103515245u + 12345u;
        if ((state >> 16) % 3 == 0)
            bytes += "thread 3 frame 0x0040a1f2 in ClsArrangementPlayer::Tick\n";
        else
            bytes.push_back(static_cast<char>(state >> 24));
    }
    // The last text run can overshoot the wanted size, so the surplus is cut off.
    bytes.resize(size);
    return bytes;
}

class DiagnosticsMailTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The list names recipients the server refuses. If the start fails, the fatal assertion
        // keeps the test body from running.
        ASSERT_TRUE(server_.Start(kLogin, kPassword, {"nobody@cantilune.test"}));
        OpenLogFile(ClsString((logs_ / "mail.log").c_str()), false);
        WriteWholeFile(folder_ / "Cantilune.dmp", dump_);
    }
    // Tests that call LogText have closed the log already, so this close can be the second one.
    void TearDown() override { CloseLogFile(); }

    // Sends from the fixture's folder with the right login by default. Tests override just the
    // argument they are about, from the left: password, file name, subject.
    bool Send(const char* password = kPassword, const char* fileName = "Cantilune.dmp",
              const char* subject = "Crash report")
    {
        return SendDiagnosticsEmail(folder_.Path().c_str(), fileName, subject, server_.Host().c_str(), kLogin,
                                    password);
    }

    // Closes the log first so that all its lines are in the file before it is read. Later log
    // output is lost to the test, so call this after the last step that should be logged.
    std::string LogText()
    {
        CloseLogFile();
        return ReadWholeFile(logs_ / "mail.log");
    }

    // Makes the test authority the trusted one, so that the server's certificate can be verified.
    // Being declared before the server, it is set earlier and put back later than the server's
    // lifetime.
    ScopedEnvironment trust_{"SSL_CERT_FILE", TestCertificates::Get().authority};
    // Send passes no recipient; this setting alone decides where the mail goes.
    ScopedSetting recipient_{"DiagnosticsRecipient", kRecipient};
    SmtpTestServer server_;
    TempFolder folder_;
    TempFolder logs_;
    std::string dump_ = DumpBytes(300000);
};
} // namespace

TEST_F(DiagnosticsMailTest, MailsTheFileZippedAndDeletesTheZip)
{
    ASSERT_TRUE(Send());
    EXPECT_FALSE(PathExists(folder_ / "Cantilune.dmp.zip"));
    EXPECT_EQ(ReadWholeFile(folder_ / "Cantilune.dmp"), dump_);
    ASSERT_EQ(server_.Mails().size(), 1u);
    // The record holds the mail's number, the sender and the recipient, so this also shows that
    // the login name serves as the sender address.
    EXPECT_EQ(server_.Mails()[0], std::string("1 ") + kLogin + " " + kRecipient);

    // The attachment, as the server's mail library decoded it, unzips to the very bytes.
    TempFolder unpacked;
    std::string zip = unpacked / "received.zip";
    WriteWholeFile(zip, server_.Attachment(1, "Cantilune.dmp.zip"));
    std::string names;
    // Unpacking with Python's own zip code keeps an error shared by the program's packing and
    // unpacking from going unnoticed.
    ASSERT_TRUE(UnzipWithPython(zip, unpacked.Path(), names));
    EXPECT_EQ(names, "Cantilune.dmp\n");
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing two 300000-byte strings.
    EXPECT_TRUE(ReadWholeFile(unpacked / "Cantilune.dmp") == dump_);
}

TEST_F(DiagnosticsMailTest, TheMessageIsAMimeMailWithCrLfLines)
{
    ASSERT_TRUE(Send());
    std::string content = server_.MailContent(1);
    size_t split = content.find("\r\n\r\n");
    ASSERT_NE(split, std::string::npos);
    // The head keeps the CRLF of its last header, so a pattern ending in a line break can match
    // there too. The body starts after all four bytes of the separator.
    std::string head = content.substr(0, split + 2);
    std::string body = content.substr(split + 4);
    EXPECT_NE(head.find(std::string("From: ") + kLogin + "\r\n"), std::string::npos) << head;
    EXPECT_NE(head.find(std::string("To: ") + kRecipient + "\r\n"), std::string::npos) << head;
    EXPECT_NE(head.find("Subject: Crash report\r\n"), std::string::npos) << head;
    // One search string spans four headers, so their order and adjacency are checked along with
    // their text.
    EXPECT_NE(head.find("MIME-Version: 1.0\r\nContent-Type: application/zip\r\nContent-Transfer-Encoding: base64\r\n"
                        "Content-Disposition: attachment; filename=\"Cantilune.dmp.zip\"\r\n"),
              std::string::npos)
        << head;
    // The day needs two digits, as in "01", and the zone must be a signed number, so a name such
    // as "GMT" would not match.
    std::smatch date;
    EXPECT_TRUE(std::regex_search(
        head, date,
        std::regex("Date: (Mon|Tue|Wed|Thu|Fri|Sat|Sun), [0-9]{2} "
                   "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2} [+-][0-9]{4}\r\n")))
        << head;
    // Base64 in lines of 81 characters, the last one shorter or equal.
    std::istringstream lines(body);
    std::string line;
    std::vector<std::string> bodyLines;
    // getline splits at the line feed and drops it, so each carriage return stays as the last
    // character of its line.
    while (std::getline(lines, line))
        bodyLines.push_back(line);
    ASSERT_GT(bodyLines.size(), 2u);
    for (size_t i = 0; i < bodyLines.size(); ++i)
    {
        // 81 characters and the CR; the last line may be shorter.
        if (i + 1 < bodyLines.size())
        {
            // 81 is not a multiple of four (20 * 4 + 1), so a group of four Base64 characters can
            // run over a line end. The lines have to be joined before decoding.
            ASSERT_EQ(bodyLines[i].size(), 82u) << i;
        }
        ASSERT_EQ(bodyLines[i].back(), '\r') << i;
    }
    // No bare line feed anywhere.
    for (size_t at = content.find('\n'); at != std::string::npos; at = content.find('\n', at + 1))
        ASSERT_EQ(content[at - 1], '\r') << at;
}

TEST_F(DiagnosticsMailTest, TheLogHoldsNeitherThePasswordNorItsBase64)
{
    ASSERT_TRUE(Send());
    std::string log = LogText();
    EXPECT_EQ(log.find(kPassword), std::string::npos);
    EXPECT_EQ(log.find(Base64(kPassword)), std::string::npos);
    // Proves that the send was logged at all; an empty log would pass the two checks above.
    EXPECT_NE(log.find("SendDiagnosticsEmail("), std::string::npos);
}

TEST_F(DiagnosticsMailTest, ARefusedLoginFailsAndQuitStillGoesOut)
{
    EXPECT_FALSE(Send("notthepasswd"));
    EXPECT_TRUE(server_.Mails().empty());
    std::vector<std::string> lines = server_.ClientLines();
    // Fatal, because back() on an empty vector is undefined.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "QUIT");
    EXPECT_FALSE(PathExists(folder_ / "Cantilune.dmp.zip"));
    std::string log = LogText();
    EXPECT_EQ(log.find("notthepasswd"), std::string::npos);
    EXPECT_EQ(log.find(Base64("notthepasswd")), std::string::npos);
}

TEST_F(DiagnosticsMailTest, ARefusedRecipientFailsAndQuitStillGoesOut)
{
    ScopedSetting nobody{"DiagnosticsRecipient", "nobody@cantilune.test"};
    EXPECT_FALSE(Send());
    EXPECT_TRUE(server_.Mails().empty());
    EXPECT_EQ(server_.ClientLines().back(), "QUIT");
    EXPECT_FALSE(PathExists(folder_ / "Cantilune.dmp.zip"));
}

TEST_F(DiagnosticsMailTest, NothingGoesOutWhenTheMailCannotBeMade)
{
    // Taken before the failing sends, so the later comparison finds a leaked socket whatever the
    // count was at the start.
    int32_t sockets = ClsSocket::OpenCount();
    EXPECT_FALSE(Send(kPassword, "missing.dmp"));
    EXPECT_FALSE(PathExists(folder_ / "missing.dmp.zip"));
    // A line break in the subject would begin a header of its own, here a Bcc, so the send has to
    // be refused.
    EXPECT_FALSE(Send(kPassword, "Cantilune.dmp", "Crash\r\nBcc: someone@else.test"));
    EXPECT_FALSE(Send(kPassword, "Cantilune\".dmp"));
    {
        ScopedSetting none{"DiagnosticsRecipient", ""};
        EXPECT_FALSE(Send());
    }
    // No connection was made, so these failures are found before the server is contacted.
    EXPECT_EQ(server_.ConnectionCount(), 0);
    EXPECT_EQ(ClsSocket::OpenCount(), sockets);
    EXPECT_FALSE(PathExists(folder_ / "Cantilune.dmp.zip"));
}

TEST_F(DiagnosticsMailTest, TakesTheMailAccountFromTheDeploymentSettings)
{
    ScopedSetting host{"MailHost", server_.Host()};
    ScopedSetting account{"MailAccount", kLogin};
    ScopedSetting password{"MailPassword", kPassword};
    ScopedSetting ehlo{"MailEhloName", "desk.cantilune.test"};
    WriteWholeFile(folder_ / "Cantilune.log", "Opening LogFile : 01/02/24 10:00:00\n");
    // The short call leaves out host, login and password, which then come from the settings above.
    // The recipient still comes from the fixture.
    EXPECT_TRUE(SendDiagnosticsEmail(folder_.Path().c_str(), "Cantilune.log", "Log file"));
    ASSERT_EQ(server_.Mails().size(), 1u);
    EXPECT_EQ(server_.ClientLines().front(), "EHLO desk.cantilune.test");
}

TEST_F(DiagnosticsMailTest, AnEmptyFileStillMakesAnArchive)
{
    WriteWholeFile(folder_ / "empty.db", "");
    ASSERT_TRUE(Send(kPassword, "empty.db", "Database"));
    TempFolder unpacked;
    WriteWholeFile(unpacked / "received.zip", server_.Attachment(1, "empty.db.zip"));
    std::string names;
    ASSERT_TRUE(UnzipWithPython(unpacked / "received.zip", unpacked.Path(), names));
    EXPECT_EQ(names, "empty.db\n");
    EXPECT_EQ(ReadWholeFile(unpacked / "empty.db"), "");
}

namespace
{
// Counts overlapping matches too, as each search resumes one character after the last hit: "aa"
// occurs twice in "aaa".
size_t Occurrences(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}
} // namespace

TEST_F(DiagnosticsMailTest, ASilentServerIsGivenUpAfterOneTimeOut)
{
    // A server that takes the connection and then says nothing: the greeting's wait runs out,
    // and the goodbye neither asks again nor waits for the server's end.
    SmtpTestServer silent;
    ASSERT_TRUE(silent.StartSilent());
    // The time-out is shared by all SMTP sockets. It is put back before the first check, so a
    // failed assertion cannot leave the short one to later tests.
    uint64_t timeout = ClsSocketSmtp::GetTimeout();
    ClsSocketSmtp::SetTimeout(1000);
    bool sent = SendDiagnosticsEmail(folder_.Path().c_str(), "Cantilune.dmp", "Crash report", silent.Host().c_str(),
                                     kLogin, kPassword);
    ClsSocketSmtp::SetTimeout(timeout);
    EXPECT_FALSE(sent);
    // The server may notice the closed connection only after the send has returned, so this waits
    // for it before looking at its records.
    ASSERT_TRUE(WaitUntil([&] { return silent.ClientEnded(); }));
    EXPECT_EQ(silent.ConnectionCount(), 1);
    EXPECT_TRUE(silent.ClientLines().empty()) << "nothing, not even QUIT, was said to a server that never answered";
    EXPECT_FALSE(PathExists(folder_ / "Cantilune.dmp.zip"));
    std::string log = LogText();
    EXPECT_EQ(Occurrences(log, "Socket timed out"), 1u) << "one wait ran out, and only one";
    EXPECT_EQ(log.find("Close3(true)"), std::string::npos) << "the close waited for nobody";
}
