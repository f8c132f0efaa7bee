#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

// A child process started with an argument vector (never through a shell), its standard output
// readable line by line. Stop ends it and waits for it.
class TestProcess
{
public:
    TestProcess() = default;
    ~TestProcess() { Stop(); }
    TestProcess(const TestProcess&) = delete;
    TestProcess& operator=(const TestProcess&) = delete;

    bool Start(const std::vector<std::string>& arguments);
    // The next line of standard output without its end, waiting at most timeoutMs.
    bool ReadLine(std::string& line, int timeoutMs);
    void Stop();
    bool IsRunning() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
    int output_ = -1;
    int input_ = -1;
    std::string pending_;
};

// Runs a command to its end; true when it exited with 0. Output goes to the test's stderr. With a
// limit, a command that has not ended by then is killed and counts as failed.
bool RunCommand(const std::vector<std::string>& arguments, int limitMs = 0);

// Unpacks a zip archive into folder (ending in "/") with Python's zipfile, an implementation of
// its own, checking every entry's CRC. Answers the entries' names, one a line.
bool UnzipWithPython(const std::string& zip, const std::string& folder, std::string& names);

// A TCP port on 127.0.0.1 where nothing listens: this process holds it bound without listening
// for as long as it lives, so every connection to it is refused, and no server started meanwhile
// (by this test or one beside it) can take it.
int FreeLoopbackPort();

// A certificate authority made for this test run with the openssl command, and server
// certificates it signed. Made once per process, in a folder removed at exit.
struct TestCertificates
{
    std::string folder;
    std::string authority;      // the authority's certificate: trust it through SSL_CERT_FILE
    std::string serverCert;     // for localhost and 127.0.0.1
    std::string serverKey;
    std::string wrongNameCert;  // for wrong.example only
    std::string wrongNameKey;
    std::string expiredCert;    // for localhost, expired
    std::string expiredKey;
    std::string untrustedCert;  // for localhost, signed by itself
    std::string untrustedKey;
    bool ok = false;

    static const TestCertificates& Get();
};

// Sets an environment variable for its lifetime, restoring the old value afterwards.
class ScopedEnvironment
{
public:
    ScopedEnvironment(const char* name, const std::string& value);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::string name_;
    std::string old_;
    bool hadOld_ = false;
};

// The test HTTP server (tests/support/http_test_server.py) on a free port of 127.0.0.1, plain or
// with TLS. See the script for the paths it answers.
class HttpTestServer
{
public:
    HttpTestServer() = default;
    ~HttpTestServer() { Stop(); }

    // cert and key empty: plain HTTP.
    bool Start(const std::string& cert = "", const std::string& key = "");
    // Before Start: paths the server does not know otherwise are files of this folder.
    void ServeFolder(const std::string& folder) { folder_ = folder; }
    // Before Start: the folder's file at path (as a request names it once percent-decoded) is
    // answered otherwise: a status number ("404", "500") answers with that status, "cut"
    // announces the whole file, sends half of it and cuts the connection.
    void AnswerPath(const std::string& path, const std::string& answer) { answers_.push_back(path + " " + answer); }
    // With the test authority's certificate for localhost.
    bool StartTls();
    void Stop();
    int Port() const { return port_; }
    // "localhost:<port>", a host setting that reaches the server.
    std::string Host() const;

    // Connections accepted so far (including ones whose handshake failed).
    int ConnectionCount() const;
    // Server names sent by clients, one per accepted TLS connection ("-" for none).
    std::vector<std::string> ServerNames() const;
    // "<method> <target>" of each request read so far.
    std::vector<std::string> Requests() const;
    // The targets of answers after which the server closed its sending side.
    std::vector<std::string> Closed() const;
    // The targets of answers given by AnswerPath, once each was sent.
    std::vector<std::string> Answered() const;

private:
    std::vector<std::string> Events(const char* prefix) const;

    TestProcess process_;
    std::string events_;
    std::string answersFile_;
    std::string folder_;
    std::vector<std::string> answers_;
    int port_ = 0;
};

// The test SMTP server (tests/support/smtp_test_server.py, aiosmtpd) on a free port of 127.0.0.1,
// with TLS from the first byte under the test authority's certificate for localhost. It accepts
// one login and password; mail it accepts is saved in a folder of its own.
class SmtpTestServer
{
public:
    SmtpTestServer() = default;
    ~SmtpTestServer() { Stop(); }

    // Recipients in refusedRecipients are answered with 550.
    bool Start(const std::string& login, const std::string& password,
               const std::vector<std::string>& refusedRecipients = {});
    // A server that completes the TLS handshake and then never answers; it records what the
    // client sends, and "end" once the client has ended the connection.
    bool StartSilent();
    // A server like Start's that keeps each message's reply back until Release: Held is true
    // once a message's content has arrived and waits.
    bool StartHeld(const std::string& login, const std::string& password);
    bool Held() const;
    void Release();
    void Stop();
    int Port() const { return port_; }
    // "localhost:<port>", a host setting that reaches the server.
    std::string Host() const;

    int ConnectionCount() const;
    // The lines the client sent ("C: ...") and the server answered ("S: ..."), in order.
    std::vector<std::string> Transcript() const;
    // Only the lines the client sent.
    std::vector<std::string> ClientLines() const;
    // "<n> <from> <to>" of each accepted message.
    std::vector<std::string> Mails() const;
    // Whether a silent server saw the client end its connection.
    bool ClientEnded() const;
    // The raw content of message n, and the decoded attachment named name of it.
    std::string MailContent(int n) const;
    std::string Attachment(int n, const std::string& name) const;

private:
    bool Launch(const std::vector<std::string>& options, bool hold = false);
    std::vector<std::string> Events(const char* prefix, bool keepPrefix = false) const;

    TestProcess process_;
    std::string events_;
    std::string folder_;
    int port_ = 0;
};

// tinyproxy on a free port of 127.0.0.1, allowing CONNECT to any port. With a user and password
// it answers requests without them with 407.
class TestProxy
{
public:
    TestProxy() = default;
    ~TestProxy() { Stop(); }

    bool Start(const std::string& user = "", const std::string& password = "");
    void Stop();
    int Port() const { return port_; }

private:
    TestProcess process_;
    std::string folder_;
    int port_ = 0;
};
