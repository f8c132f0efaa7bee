/*
 * Runs ClsSocketSmtp through whole SMTP sessions with a local test server and checks both ends:
 * what the server heard, and what the client returned, logged and told its target. The fixture
 * points the trusted authorities at the test certificates, starts the server with one known login
 * and opens a fresh log. A session goes Open, Connect (which also logs in), SendEmail, Quit. With
 * a blocking socket each call's result can be checked as soon as it returns; the last test uses an
 * asynchronous socket, where the outcome reaches the target while the sockets are pumped.
 */
#include "core/Digest.h"
#include "core/Log.h"
#include "net/SocketSmtp.h"
#include "support/SocketPump.h"
#include "support/TempFolder.h"
#include "support/TestServers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace
{
const char kLogin[] = "diagnostics@cantilune.test";
const char kPassword[] = "qwertzuiopas";
const char kFrom[] = "diagnostics@cantilune.test";
const char kTo[] = "support@cantilune.test";

// Gives the form in which AUTH LOGIN carries the name and the password. The encoder's buffer is
// copied before it is freed, and a null from it becomes an empty string.
std::string Base64(const std::string& text)
{
    char* encoded = Base64EncodeBytes(text.data(), text.size());
    std::string result = encoded != nullptr ? encoded : "";
    std::free(encoded);
    return result;
}

// Records what the target slots are told.
class Recorder : public ClsSocketSmtpTarget
{
public:
    std::vector<std::string> events;

    void OnLoggedIn(int32_t id, bool ok) override { Add("login", id, ok); }
    void OnMailSent(int32_t id, bool ok) override { Add("mail", id, ok); }
    void OnQuit(int32_t id, bool ok) override { Add("quit", id, ok); }

private:
    void Add(const char* slot, int32_t id, bool ok)
    {
        // One line per event, such as "login 7 ok" or "mail 2 failed", so that a test can compare
        // kind, id, outcome and order in a single vector comparison.
        events.push_back(std::string(slot) + " " + std::to_string(id) + " " + (ok ? "ok" : "failed"));
    }
};

// The members are built before SetUp runs, trust_ first, so the authority file is already named in
// the environment when the server and any client start. They go in reverse order, so the
// environment is put back last.
class SocketSmtpTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The address in the list is the one this server refuses as a recipient;
        // ARefusedRecipientFailsTheMail depends on it.
        ASSERT_TRUE(server_.Start(kLogin, kPassword, {"nobody@cantilune.test"}));
        OpenLogFile(ClsString((folder_ / "smtp.log").c_str()), false);
    }
    void TearDown() override { CloseLogFile(); }

    // The log is closed while the file is read and opened again afterwards, so a test can go on
    // logging and TearDown still has a log to close.
    std::string LogText()
    {
        CloseLogFile();
        std::string text = ReadWholeFile(folder_ / "smtp.log");
        OpenLogFile(ClsString((folder_ / "smtp.log").c_str()), true);
        return text;
    }

    // The client's lines outside the message itself.
    std::vector<std::string> Commands() const
    {
        // Leaves out the lines from after DATA up to and including the lone "." that ends the
        // message. For "DATA", "Subject: x", ".", "QUIT" the result is "DATA", "QUIT". The Base64
        // name and password are lines of their own and stay in.
        std::vector<std::string> commands;
        bool inData = false;
        for (const std::string& line : server_.ClientLines())
        {
            if (inData)
            {
                // The "." clears the flag but is still skipped, so it never counts as a command. A
                // body line "." can't end the skipping early, because it travels as "..".
                inData = line != ".";
                continue;
            }
            commands.push_back(line);
            inData = line == "DATA";
        }
        return commands;
    }

    ScopedEnvironment trust_{"SSL_CERT_FILE", TestCertificates::Get().authority};
    SmtpTestServer server_;
    TempFolder folder_;
};
} // namespace

TEST_F(SocketSmtpTest, LogsInSendsAndQuits)
{
    // The recorder is declared outside the block so that it outlives the client that holds its
    // address.
    Recorder recorder;
    {
        ClsSocketSmtp smtp;
        smtp.SetTarget(&recorder, 7);
        smtp.SetEhloName("client.cantilune.test");
        ASSERT_TRUE(smtp.Open(true, false, true));
        EXPECT_TRUE(smtp.Connect(server_.Host().c_str(), kLogin, kPassword));
        EXPECT_EQ(smtp.GetState(), ClsSocketSmtp::kReady);
        EXPECT_TRUE(smtp.SendEmail(kFrom, kTo, "Subject: hello\n\nbody\n"));
        EXPECT_EQ(smtp.GetState(), ClsSocketSmtp::kReady);
        EXPECT_TRUE(smtp.Quit());
        EXPECT_EQ(smtp.GetState(), ClsSocketSmtp::kIdle);
    }
    // The comparison is of the whole list, so an extra, missing or reordered command fails as
    // well.
    const std::vector<std::string> expected = {"EHLO client.cantilune.test",
                                               "AUTH LOGIN",
                                               Base64(kLogin),
                                               Base64(kPassword),
                                               std::string("MAIL FROM:<") + kFrom + ">",
                                               std::string("RCPT TO:<") + kTo + ">",
                                               "DATA",
                                               "QUIT"};
    EXPECT_EQ(Commands(), expected);
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"login 7 ok", "mail 7 ok", "quit 7 ok"}));
    ASSERT_EQ(server_.Mails().size(), 1u);
    // The vector counts from zero, while the number at the start of its text and the argument of
    // MailContent count from one.
    EXPECT_EQ(server_.Mails()[0], std::string("1 ") + kFrom + " " + kTo);
    EXPECT_EQ(server_.MailContent(1), "Subject: hello\r\n\r\nbody\r\n");
}

TEST_F(SocketSmtpTest, ReadsAReplyOfSeveralLinesToItsEnd)
{
    ClsSocketSmtp smtp;
    ASSERT_TRUE(smtp.Open(true, false, true));
    ASSERT_TRUE(smtp.Connect(server_.Host().c_str(), kLogin, kPassword));
    smtp.Quit();

    // The server's answer to EHLO: "250-" lines, then one "250 " line.
    std::vector<std::string> transcript = server_.Transcript();
    // Collects what the server sent between the client's EHLO and its next line, which has to be
    // AUTH LOGIN.
    std::vector<std::string> ehloReply;
    bool afterEhlo = false;
    for (const std::string& line : transcript)
    {
        if (line.rfind("C: EHLO ", 0) == 0)
            afterEhlo = true;
        else if (afterEhlo && line.rfind("C: ", 0) == 0)
        {
            EXPECT_EQ(line, "C: AUTH LOGIN");
            break;
        }
        else if (afterEhlo)
            ehloReply.push_back(line);
    }
    // Three lines mean at least two "250-" lines before the last, so reading on after a
    // continuation line is tested more than once.
    ASSERT_GE(ehloReply.size(), 3u);
    for (size_t i = 0; i + 1 < ehloReply.size(); ++i)
        EXPECT_EQ(ehloReply[i].rfind("S: 250-", 0), 0u) << ehloReply[i];
    EXPECT_EQ(ehloReply.back().rfind("S: 250 ", 0), 0u) << ehloReply.back();

    // The client kept every line, and sent AUTH LOGIN only after the last one.
    std::vector<std::string> replies;
    // Rebuilds each kept reply as code, space, text, for example "250 " followed by the text.
    for (auto* node = smtp.GetReplies().Head(); node != nullptr; node = node->next)
        replies.push_back(std::to_string(node->value.code) + " " + node->value.text.CStr());
    ASSERT_GE(replies.size(), ehloReply.size() + 1);
    // The greeting is reply 0, so line i of the EHLO answer is reply i + 1. In "S: 250-X" the
    // separator is at index 6; the code and space in front of the kept text are cut off with
    // substr(4), and the pieces give "S: 250-X" again.
    for (size_t i = 0; i < ehloReply.size(); ++i)
        EXPECT_EQ("S: 250" + std::string(1, ehloReply[i][6]) + replies[i + 1].substr(4), ehloReply[i]);
    std::string log = LogText();
    // substr(3) drops the "S: " that the transcript adds. The order of the two log entries shows
    // that the last line had been read before the next command went out.
    size_t lastLine = log.find("Received: " + ehloReply.back().substr(3));
    size_t auth = log.find("SendCommand(AUTH LOGIN)");
    ASSERT_NE(lastLine, std::string::npos);
    ASSERT_NE(auth, std::string::npos);
    EXPECT_LT(lastLine, auth);
}

TEST_F(SocketSmtpTest, ARefusedPasswordEndsTheLoginAndQuitStillGoesOut)
{
    Recorder recorder;
    ClsSocketSmtp smtp;
    smtp.SetTarget(&recorder, 1);
    ASSERT_TRUE(smtp.Open(true, false, true));
    EXPECT_FALSE(smtp.Connect(server_.Host().c_str(), kLogin, "wrongpasswrd"));
    // The state stays at the step that was refused rather than falling back to idle. Quit has to
    // work from there too.
    EXPECT_EQ(smtp.GetState(), ClsSocketSmtp::kPasswordSent);
    ASSERT_NE(smtp.GetReplies().Tail(), nullptr);
    EXPECT_EQ(smtp.GetReplies().Tail()->value.code, 535);
    // Outside kReady the mail is turned down at once: the call returns false and, as the event
    // list below shows, the target gets no "mail" event.
    EXPECT_FALSE(smtp.SendEmail(kFrom, kTo, "Subject: x\n\nx\n"));
    EXPECT_TRUE(smtp.Quit());
    EXPECT_EQ(smtp.GetState(), ClsSocketSmtp::kIdle);
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"login 1 failed", "quit 1 ok"}));
    std::vector<std::string> commands = Commands();
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(commands.back(), "QUIT");
    // rfind with position 0 matches at the start of the line only, so this is a "starts with"
    // test.
    for (const std::string& command : commands)
        EXPECT_NE(command.rfind("MAIL FROM", 0), 0u);
    EXPECT_TRUE(server_.Mails().empty());
}

TEST_F(SocketSmtpTest, ARefusedRecipientFailsTheMail)
{
    Recorder recorder;
    ClsSocketSmtp smtp;
    smtp.SetTarget(&recorder, 2);
    ASSERT_TRUE(smtp.Open(true, false, true));
    ASSERT_TRUE(smtp.Connect(server_.Host().c_str(), kLogin, kPassword));
    EXPECT_FALSE(smtp.SendEmail(kFrom, "nobody@cantilune.test", "Subject: x\n\nx\n"));
    // As with a refused password, the state names the step that failed. Unlike a mail tried before
    // login, this one had begun, so the target is told "mail 2 failed".
    EXPECT_EQ(smtp.GetState(), ClsSocketSmtp::kRcptToSent);
    EXPECT_TRUE(smtp.Quit());
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"login 2 ok", "mail 2 failed", "quit 2 ok"}));
    EXPECT_EQ(Commands().back(), "QUIT");
    EXPECT_TRUE(server_.Mails().empty());
}

TEST_F(SocketSmtpTest, MessagesGoOutWithCrLfAndDotStuffing)
{
    ClsSocketSmtp smtp;
    ASSERT_TRUE(smtp.Open(true, false, true));
    ASSERT_TRUE(smtp.Connect(server_.Host().c_str(), kLogin, kPassword));
    // A line holding only "." would otherwise end the message early.
    EXPECT_TRUE(smtp.SendEmail(kFrom, kTo, "Subject: dots\n\n.leading\n.\nmiddle\r\nbare\rlast"));
    // A second mail on the same connection shows that the first one ended exactly at its final
    // dot; leftover bytes would be taken for commands.
    EXPECT_TRUE(smtp.SendEmail(kFrom, kTo, "Subject: second\r\n\r\nsecond message\r\n"));
    smtp.Quit();
    ASSERT_EQ(server_.Mails().size(), 2u);
    // The server stores the text with the doubled dots undone, so ".leading" and "." come back as
    // written. A bare CR or LF has become CR LF, and the unfinished last line has been given its
    // line end.
    EXPECT_EQ(server_.MailContent(1), "Subject: dots\r\n\r\n.leading\r\n.\r\nmiddle\r\nbare\r\nlast\r\n");
    EXPECT_EQ(server_.MailContent(2), "Subject: second\r\n\r\nsecond message\r\n");
}

TEST(SocketSmtpWireTest, WireForm)
{
    struct Case
    {
        const char* message;
        const char* wire;
    };
    // Each line gets CR LF, a dot at the start of a line is doubled, and ".\r\n" closes the
    // message. "x\n.\n" becomes "x\r\n", then "..\r\n", then the closing ".\r\n". A line end is
    // added only where the last one is missing, so "a" and "a\n" give the same bytes, and the dot
    // inside "a.b" is left alone.
    const Case cases[] = {
        {"", ".\r\n"},
        {"a", "a\r\n.\r\n"},
        {"a\n", "a\r\n.\r\n"},
        {"a\r\n", "a\r\n.\r\n"},
        {"a\n\nb", "a\r\n\r\nb\r\n.\r\n"},
        {".", "..\r\n.\r\n"},
        {"x\n.\n", "x\r\n..\r\n.\r\n"},
        {"x\r\n..y\r\n", "x\r\n...y\r\n.\r\n"},
        {"a.b\n.c", "a.b\r\n..c\r\n.\r\n"},
        {"cr\ronly", "cr\r\nonly\r\n.\r\n"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(ClsSocketSmtp::ToWireForm(c.message).CStr(), c.wire) << c.message;
}

TEST_F(SocketSmtpTest, NeverLogsThePassword)
{
    {
        ClsSocketSmtp smtp;
        ASSERT_TRUE(smtp.Open(true, false, true));
        ASSERT_TRUE(smtp.Connect(server_.Host().c_str(), kLogin, kPassword));
        smtp.Quit();
    }
    std::string log = LogText();
    EXPECT_EQ(log.find(kPassword), std::string::npos);
    // The Base64 form is what goes over the wire and anybody can decode it, so it must stay out of
    // the log too.
    EXPECT_EQ(log.find(Base64(kPassword)), std::string::npos);
    // The marker and the encoded login name show that the exchange was logged; without these two
    // checks an empty log would pass.
    EXPECT_NE(log.find("<removed>"), std::string::npos);
    EXPECT_NE(log.find(Base64(kLogin)), std::string::npos);
}

TEST_F(SocketSmtpTest, AnUntrustedServerNeverHearsTheLogin)
{
    // Replaces the fixture's setting for this test. /dev/null reads as an empty file, so there is
    // no authority that could vouch for the server's certificate.
    ScopedEnvironment distrust{"SSL_CERT_FILE", "/dev/null"};
    Recorder recorder;
    ClsSocketSmtp smtp;
    smtp.SetTarget(&recorder, 3);
    ASSERT_TRUE(smtp.Open(true, false, true));
    EXPECT_FALSE(smtp.Connect(server_.Host().c_str(), kLogin, kPassword));
    EXPECT_FALSE(smtp.SendEmail(kFrom, kTo, "x"));
    EXPECT_FALSE(smtp.Quit());
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"login 3 failed", "quit 3 failed"}));
    // The connection fails during the TLS handshake, before the first SMTP line, so not even an
    // EHLO arrives.
    EXPECT_TRUE(server_.ClientLines().empty());
}

TEST_F(SocketSmtpTest, NoServerMeansAFailedLogin)
{
    Recorder recorder;
    ClsSocketSmtp smtp;
    smtp.SetTarget(&recorder, 4);
    ASSERT_TRUE(smtp.Open(true, false, true));
    // Nothing listens on this port, so the connection is refused. The port is passed as part of
    // the host string.
    std::string host = "127.0.0.1:" + std::to_string(FreeLoopbackPort());
    EXPECT_FALSE(smtp.Connect(host.c_str(), kLogin, kPassword));
    ASSERT_FALSE(recorder.events.empty());
    EXPECT_EQ(recorder.events[0], "login 4 failed");
}

TEST_F(SocketSmtpTest, LineBreaksNeverReachACommand)
{
    ClsSocketSmtp smtp;
    ASSERT_TRUE(smtp.Open(true, false, true));
    // Sent as it stands, this name would end the EHLO line and put a MAIL FROM command on the next
    // one.
    smtp.SetEhloName("client\r\nMAIL FROM:<x@y>");
    EXPECT_FALSE(smtp.Connect(server_.Host().c_str(), kLogin, kPassword));
    smtp.Quit();
    ClsSocketSmtp second;
    ASSERT_TRUE(second.Open(true, false, true));
    ASSERT_TRUE(second.Connect(server_.Host().c_str(), kLogin, kPassword));
    // The address would close its bracket early and add a second RCPT TO line. It is refused
    // before MAIL FROM goes out, which is why the state is still kReady afterwards.
    EXPECT_FALSE(second.SendEmail(kFrom, "a@b>\r\nRCPT TO:<c@d", "x"));
    EXPECT_EQ(second.GetState(), ClsSocketSmtp::kReady);
    second.Quit();
    for (const std::string& command : Commands())
        EXPECT_EQ(command.find("MAIL FROM:<x@y>"), std::string::npos) << command;
    EXPECT_TRUE(server_.Mails().empty());
}

TEST_F(SocketSmtpTest, RunsOnAnAsynchronousSocketTooDrivenByThePoll)
{
    Recorder recorder;
    ClsSocketSmtp smtp;
    smtp.SetTarget(&recorder, 9);
    // The second argument makes the socket asynchronous. The calls below return true once their
    // step has started; its outcome is an event that arrives during the pumping.
    ASSERT_TRUE(smtp.Open(true, true, true));
    ASSERT_TRUE(smtp.Connect(server_.Host().c_str(), kLogin, kPassword));
    // This wait ends on a failed login as well as on a good one. The comparison of all the events
    // at the end tells them apart.
    ASSERT_TRUE(PumpSockets([&] { return !recorder.events.empty(); }));
    ASSERT_TRUE(smtp.SendEmail(kFrom, kTo, "Subject: async\n\nbody"));
    ASSERT_TRUE(PumpSockets([&] { return recorder.events.size() >= 2; }));
    ASSERT_TRUE(smtp.Quit());
    ASSERT_TRUE(PumpSockets([&] { return recorder.events.size() >= 3; }));
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"login 9 ok", "mail 9 ok", "quit 9 ok"}));
    EXPECT_EQ(server_.MailContent(1), "Subject: async\r\n\r\nbody\r\n");
}
