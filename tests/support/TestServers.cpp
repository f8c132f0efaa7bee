/*
 * Starts the helper programs that network tests talk to and reports what those saw. A server
 * wrapper prepares its temporary files, spawns its program through TestProcess and learns when it
 * is ready, from a "PORT n" line for the Python servers or by connecting for the proxy. The Python
 * servers then append events to a file, which the query methods read again on each call. Stopping
 * a wrapper ends the process first and then deletes its files, so results have to be fetched
 * before Stop.
 */
#include "support/TestServers.h"

#include "support/TempFolder.h"
#include "support/Wait.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace
{
// The pointers refer to the strings in arguments, which must outlive the returned vector and stay
// unchanged. The closing null is what marks the end for posix_spawnp, which also finds the program
// name in the first entry.
std::vector<char*> ArgumentVector(const std::vector<std::string>& arguments)
{
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    return argv;
}

// Tells whether something listens on the port by opening a connection and closing it at once, so
// the server sees a short, empty connection for each successful probe.
bool CanConnect(int port)
{
    int handle = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (handle < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = connect(handle, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(handle);
    return ok;
}

std::string ServerScript()
{
    return std::string(CANTILUNE_SOURCE_DIR) + "/tests/support/http_test_server.py";
}

// Picks the lines that begin with prefix, in file order. An empty prefix matches every line, and a
// file that cannot be read gives an empty list. With prefix "req " the line "req GET /a" becomes
// "GET /a" unless keepPrefix is set.
std::vector<std::string> ReadEvents(const std::string& path, const char* prefix, bool keepPrefix)
{
    std::vector<std::string> found;
    std::istringstream in(ReadWholeFile(path));
    std::string line;
    size_t length = std::strlen(prefix);
    while (std::getline(in, line))
    {
        if (line.compare(0, length, prefix) == 0)
            found.push_back(keepPrefix ? line : line.substr(length));
    }
    return found;
}
} // namespace

bool TestProcess::Start(const std::vector<std::string>& arguments)
{
    // Ends an earlier child first, so that its pid and pipe ends are not overwritten and lost.
    Stop();
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0)
        return false;
    // The child's standard input stays open as long as we live: a child that watches it ends
    // with us even when a test dies.
    int inputEnds[2];
    if (pipe2(inputEnds, O_CLOEXEC) != 0)
    {
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The pipes are closed on exec, but a descriptor made by dup2 is not, so the child keeps just
    // these copies as its standard output and input.
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, inputEnds[0], 0);
    // Nothing else of ours: a server that outlives a test must not hold its pipes or files.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    std::vector<char*> argv = ArgumentVector(arguments);
    pid_t pid = -1;
    int result = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The child's ends must be closed here: while this process held the writing end, reading the
    // output would not reach end of file after the child exits.
    close(pipeEnds[1]);
    close(inputEnds[0]);
    if (result != 0)
    {
        close(pipeEnds[0]);
        close(inputEnds[1]);
        return false;
    }
    pid_ = pid;
    output_ = pipeEnds[0];
    input_ = inputEnds[1];
    return true;
}

bool TestProcess::ReadLine(std::string& line, int timeoutMs)
{
    // One deadline covers the whole call, so output that trickles in without a line break cannot
    // prolong the wait.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;)
    {
        // Buffered text is searched before reading, because one read can bring more than a line.
        // From "PORT 81\nab" the caller gets "PORT 81", and "ab" waits in pending_ for the next
        // call.
        size_t end = pending_.find('\n');
        if (end != std::string::npos)
        {
            line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return true;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (output_ < 0 || left.count() <= 0)
            return false;
        pollfd entry{output_, POLLIN, 0};
        // On a timeout or an interrupted poll the loop goes round, and the check of the time left
        // decides whether to give up.
        if (poll(&entry, 1, static_cast<int>(left.count())) <= 0)
            continue;
        char buffer[4096];
        ssize_t got = read(output_, buffer, sizeof buffer);
        // At end of file an unfinished last line stays in pending_ and is not handed out.
        if (got <= 0)
            return false;
        pending_.append(buffer, static_cast<size_t>(got));
    }
}

void TestProcess::Stop()
{
    if (pid_ > 0)
    {
        kill(pid_, SIGTERM);
        int status = 0;
        // The child gets about two seconds (200 rounds of 10 ms) to end after SIGTERM before it is
        // killed.
        for (int i = 0; i < 200; ++i)
        {
            if (waitpid(pid_, &status, WNOHANG) == pid_)
            {
                // Once waitpid has collected the child, its pid may be given to another process,
                // so it must not be signalled again; -1 skips the SIGKILL below.
                pid_ = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (pid_ > 0)
        {
            kill(pid_, SIGKILL);
            // This wait can block without a limit because SIGKILL cannot be caught or ignored.
            waitpid(pid_, &status, 0);
        }
        pid_ = -1;
    }
    // Both pipe ends are closed even when no child is left, and leftover output is dropped, so a
    // later Start begins with an empty buffer.
    if (output_ >= 0)
        close(output_);
    output_ = -1;
    if (input_ >= 0)
        close(input_);
    input_ = -1;
    pending_.clear();
}

bool RunCommand(const std::vector<std::string>& arguments, int limitMs)
{
    std::vector<char*> argv = ArgumentVector(arguments);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The command's chatter goes to the test's error output, never into our own pipes.
    posix_spawn_file_actions_adddup2(&actions, 2, 1);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t pid = -1;
    int result = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (result != 0)
        return false;
    int status = 0;
    // The polling lambda itself collects the child and fills status when it succeeds, so no second
    // waitpid may follow. Without a limit the blocking wait below does that work instead.
    if (limitMs > 0 && !WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, limitMs))
    {
        std::fprintf(stderr, "%s did not end within %d ms\n", argv[0], limitMs);
        kill(pid, SIGKILL);
        // The killed command is still waited for, so that it does not remain as a zombie.
        waitpid(pid, &status, 0);
        return false;
    }
    if (limitMs <= 0 && waitpid(pid, &status, 0) != pid)
        return false;
    // A command ended by a signal counts as failed, as does any exit code other than 0.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool UnzipWithPython(const std::string& zip, const std::string& folder, std::string& names)
{
    std::string list = folder + "names";
    // The script receives zip, folder and list as sys.argv[1] to [3]. It writes the list of names
    // last, after the CRC check and the unpacking, so a broken archive stops it before that. The
    // list stays in the folder beside the unpacked entries.
    bool ok = RunCommand({"/usr/bin/python3", "-c",
                          "import sys, zipfile\n"
                          "z = zipfile.ZipFile(sys.argv[1])\n"
                          "assert z.testzip() is None\n"
                          "z.extractall(sys.argv[2])\n"
                          "open(sys.argv[3], 'w').write(''.join(n + '\\n' for n in z.namelist()))\n",
                          zip, folder, list});
    names = ReadWholeFile(list);
    return ok;
}

namespace
{
// Binds a TCP socket to a port of 127.0.0.1 that the system chooses; the port, or 0.
int BindSomeLoopbackPort(int handle)
{
    // The port is left at 0, which makes bind choose one; getsockname then reads back which it
    // was.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(handle, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(handle, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        return ntohs(address.sin_port);
    return 0;
}

// A port for a server that cannot be told to take one of the system's choosing: free when asked,
// though another server may take it before this one does.
int UnusedLoopbackPort()
{
    const int handle = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (handle < 0)
        return 0;
    const int port = BindSomeLoopbackPort(handle);
    // Closing the socket releases the port, so that the server can bind it.
    close(handle);
    return port;
}
} // namespace

int FreeLoopbackPort()
{
    // The initialiser runs once, so later calls return the same port, or the same 0 if the first
    // attempt failed.
    static const int port = []
    {
        // Never closed: the port stays ours, and refusing, for as long as the process lives.
        const int handle = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        return handle < 0 ? 0 : BindSomeLoopbackPort(handle);
    }();
    return port;
}

const TestCertificates& TestCertificates::Get()
{
    static std::unique_ptr<TempFolder> folder;
    static TestCertificates made;
    // A set folder marks the work as done, whether or not it succeeded. After a failure, later
    // calls return the same result with ok false and do not run openssl again.
    if (folder != nullptr)
        return made;
    folder = std::make_unique<TempFolder>();
    // Registered after folder was constructed, so this runs before folder's own destructor, which
    // then finds nothing left to delete.
    std::atexit([] { folder.reset(); });
    const std::string& f = folder->Path();
    made.folder = f;
    made.authority = f + "authority.pem";
    auto key = [&](const std::string& name) { return f + name + ".key"; };
    auto cert = [&](const std::string& name) { return f + name + ".pem"; };
    // Shared by the authority and the servers. With -nodes the keys are written unencrypted, so no
    // program stops to ask for a passphrase.
    const std::vector<std::string> newKey = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes"};

    std::vector<std::string> authority = {"openssl", "req", "-x509"};
    authority.insert(authority.end(), newKey.begin(), newKey.end());
    // CA:TRUE and keyCertSign are what let a client accept this certificate as the issuer of
    // others.
    authority.insert(authority.end(), {"-keyout", key("authority"), "-out", made.authority, "-days", "3650", "-subj",
                                       "/CN=Cantilune Test Authority", "-addext", "basicConstraints=critical,CA:TRUE",
                                       "-addext", "keyUsage=critical,keyCertSign,cRLSign"});
    bool ok = RunCommand(authority);

    // Signs a certificate for the names with the test authority (or itself), valid for days.
    auto issue = [&](const std::string& name, const std::string& names, const char* days, bool selfSigned) {
        std::string extensions = f + name + ".ext";
        // The names go into subjectAltName, and the subject below is localhost for every
        // certificate, so it is this extension that makes the wrong-name one differ.
        WriteWholeFile(extensions,
                       "subjectAltName=" + names + "\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n");
        std::vector<std::string> request = {"openssl", "req"};
        request.insert(request.end(), newKey.begin(), newKey.end());
        request.insert(request.end(), {"-keyout", key(name), "-out", f + name + ".csr", "-subj", "/CN=localhost"});
        std::vector<std::string> sign = {"openssl", "x509", "-req", "-in", f + name + ".csr", "-out", cert(name),
                                         "-days", days, "-extfile", extensions, "-set_serial", "7"};
        // Signed with its own key, the certificate has no link to the authority, so a client that
        // trusts only the authority rejects it.
        if (selfSigned)
            sign.insert(sign.end(), {"-signkey", key(name)});
        else
            sign.insert(sign.end(), {"-CA", made.authority, "-CAkey", key("authority")});
        // The request step creates the key and the .csr file that the signing step reads, so the
        // order matters and a failed request skips the signing.
        return RunCommand(request) && RunCommand(sign);
    };
    // After the first failure the remaining certificates are not attempted.
    ok = ok && issue("server", "DNS:localhost,IP:127.0.0.1", "825", false);
    ok = ok && issue("wrongname", "DNS:wrong.example", "825", false);
    // With -1 day the end date lies a day before the signing, so the certificate has expired from
    // the start.
    ok = ok && issue("expired", "DNS:localhost,IP:127.0.0.1", "-1", false);
    ok = ok && issue("untrusted", "DNS:localhost,IP:127.0.0.1", "825", true);
    // The paths are filled in even when a command failed; callers have to check ok before using
    // them.
    made.serverCert = cert("server");
    made.serverKey = key("server");
    made.wrongNameCert = cert("wrongname");
    made.wrongNameKey = key("wrongname");
    made.expiredCert = cert("expired");
    made.expiredKey = key("expired");
    made.untrustedCert = cert("untrusted");
    made.untrustedKey = key("untrusted");
    made.ok = ok;
    return made;
}

ScopedEnvironment::ScopedEnvironment(const char* name, const std::string& value) : name_(name)
{
    const char* old = std::getenv(name);
    // Remembers whether the variable existed at all: one that was set but empty is restored as
    // empty, one that was unset is removed again.
    hadOld_ = old != nullptr;
    // The value is copied before setenv, which may invalidate the pointer getenv returned.
    if (hadOld_)
        old_ = old;
    setenv(name, value.c_str(), 1);
}

ScopedEnvironment::~ScopedEnvironment()
{
    if (hadOld_)
        setenv(name_.c_str(), old_.c_str(), 1);
    else
        unsetenv(name_.c_str());
}

bool HttpTestServer::Start(const std::string& cert, const std::string& key)
{
    Stop();
    char name[] = "/tmp/cantilune-events-XXXXXX";
    // Creating the file here reserves a unique name and lets the event queries find an empty file
    // before the server has written anything. Only the name is needed, so the handle is closed.
    int handle = mkostemp(name, O_CLOEXEC);
    if (handle < 0)
        return false;
    close(handle);
    events_ = name;
    std::vector<std::string> arguments = {"/usr/bin/python3", ServerScript(), "--events", events_};
    if (!cert.empty())
        arguments.insert(arguments.end(), {"--cert", cert, "--key", key});
    // Stop leaves folder_ and answers_ as they are, so a restarted server serves the same folder
    // with the same special answers.
    if (!folder_.empty())
        arguments.insert(arguments.end(), {"--folder", folder_});
    if (!answers_.empty())
    {
        char answersName[] = "/tmp/cantilune-answers-XXXXXX";
        int answersHandle = mkostemp(answersName, O_CLOEXEC);
        // Returning here leaves events_ set, so the next Stop, at the latest the destructor's,
        // still deletes that file.
        if (answersHandle < 0)
            return false;
        close(answersHandle);
        answersFile_ = answersName;
        std::string lines;
        // One line for each answer, the path and the answer parted by a space, such as "/a.txt
        // 404".
        for (const std::string& answer : answers_)
            lines += answer + "\n";
        WriteWholeFile(answersFile_, lines);
        arguments.insert(arguments.end(), {"--answers", answersFile_});
    }
    if (!process_.Start(arguments))
        return false;
    std::string line;
    // The server reports its port on its first line, and waiting up to 20 seconds for it also
    // tells that it has started. rfind from position 0 tests only the beginning of the line.
    if (!process_.ReadLine(line, 20000) || line.rfind("PORT ", 0) != 0)
    {
        Stop();
        return false;
    }
    // Skips the five characters of "PORT ", so "PORT 8080" gives 8080. Text that is no number
    // gives 0, and Start then returns false.
    port_ = std::atoi(line.c_str() + 5);
    return port_ > 0;
}

bool HttpTestServer::StartTls()
{
    const TestCertificates& certificates = TestCertificates::Get();
    return certificates.ok && Start(certificates.serverCert, certificates.serverKey);
}

void HttpTestServer::Stop()
{
    // The server has to be gone before its files are unlinked, since it may still be writing
    // events.
    process_.Stop();
    if (!events_.empty())
        unlink(events_.c_str());
    events_.clear();
    if (!answersFile_.empty())
        unlink(answersFile_.c_str());
    answersFile_.clear();
    port_ = 0;
}

std::string HttpTestServer::Host() const
{
    return "localhost:" + std::to_string(port_);
}

std::vector<std::string> HttpTestServer::Events(const char* prefix) const
{
    // The prefixes passed in end with a space, so the remainder starts directly with the event's
    // value. After Stop events_ is empty and the list is too.
    return ReadEvents(events_, prefix, false);
}

int HttpTestServer::ConnectionCount() const
{
    return static_cast<int>(Events("conn ").size());
}

std::vector<std::string> HttpTestServer::ServerNames() const
{
    return Events("conn ");
}

std::vector<std::string> HttpTestServer::Requests() const
{
    return Events("req ");
}

std::vector<std::string> HttpTestServer::Closed() const
{
    return Events("closed ");
}

std::vector<std::string> HttpTestServer::Answered() const
{
    return Events("answered ");
}

bool TestProxy::Start(const std::string& user, const std::string& password)
{
    Stop();
    char name[] = "/tmp/cantilune-proxy-XXXXXX";
    if (mkdtemp(name) == nullptr)
        return false;
    folder_ = name;
    // The proxy reads its port from the configuration file, so the number has to be known before
    // the program starts.
    port_ = UnusedLoopbackPort();
    std::string config = folder_ + "/tinyproxy.conf";
    std::string settings = "Port " + std::to_string(port_) +
                           "\nListen 127.0.0.1\nTimeout 60\nAllow 127.0.0.1\nMaxClients 50\nLogLevel Info\nLogFile \"" +
                           folder_ + "/tinyproxy.log\"\nDisableViaHeader Yes\n";
    if (!user.empty())
        settings += "BasicAuth " + user + " " + password + "\n";
    WriteWholeFile(config, settings);
    if (!process_.Start({"tinyproxy", "-d", "-c", config}))
        return false;
    // The proxy's output is not read; it counts as ready once it accepts a connection. 500 rounds
    // with 10 ms pauses allow it about five seconds.
    for (int i = 0; i < 500; ++i)
    {
        if (CanConnect(port_))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    Stop();
    return false;
}

void TestProxy::Stop()
{
    process_.Stop();
    if (!folder_.empty())
    {
        // rmdir removes only an empty folder, so the two files in it go first.
        std::remove((folder_ + "/tinyproxy.conf").c_str());
        std::remove((folder_ + "/tinyproxy.log").c_str());
        rmdir(folder_.c_str());
    }
    folder_.clear();
    port_ = 0;
}

bool SmtpTestServer::Start(const std::string& login, const std::string& password,
                           const std::vector<std::string>& refusedRecipients)
{
    std::vector<std::string> options = {"--login", login, "--password", password};
    // The option is repeated for each recipient, so an empty list adds nothing.
    for (const std::string& recipient : refusedRecipients)
        options.insert(options.end(), {"--refuse-rcpt", recipient});
    return Launch(options);
}

bool SmtpTestServer::StartSilent()
{
    return Launch({"--login", "-", "--password", "-", "--silent"});
}

bool SmtpTestServer::StartHeld(const std::string& login, const std::string& password)
{
    return Launch({"--login", login, "--password", password}, true);
}

bool SmtpTestServer::Held() const
{
    return !Events("held").empty();
}

void SmtpTestServer::Release()
{
    // The file's appearance is the signal; its path was given to the server with --hold, and its
    // content is empty. Without a folder the path would be "/release" in the root, hence the
    // check.
    if (!folder_.empty())
        WriteWholeFile(folder_ + "/release", "");
}

bool SmtpTestServer::ClientEnded() const
{
    return !Events("end").empty();
}

bool SmtpTestServer::Launch(const std::vector<std::string>& options, bool hold)
{
    Stop();
    // On first use this runs several openssl commands, so the first server started in a process
    // takes longer than later ones.
    const TestCertificates& certificates = TestCertificates::Get();
    if (!certificates.ok)
        return false;
    char folder[] = "/tmp/cantilune-smtp-XXXXXX";
    if (mkdtemp(folder) == nullptr)
        return false;
    folder_ = folder;
    events_ = folder_ + "/events";
    std::string mail = folder_ + "/mail";
    // From here on folder_ is set, so a failed start that returns without Stop is still tidied up
    // by the next Stop or the destructor.
    if (mkdir(mail.c_str(), 0700) != 0)
        return false;
    std::vector<std::string> arguments = {"/usr/bin/python3",
                                          std::string(CANTILUNE_SOURCE_DIR) + "/tests/support/smtp_test_server.py",
                                          "--events",
                                          events_,
                                          "--mail-folder",
                                          mail,
                                          "--cert",
                                          certificates.serverCert,
                                          "--key",
                                          certificates.serverKey};
    arguments.insert(arguments.end(), options.begin(), options.end());
    if (hold)
        arguments.insert(arguments.end(), {"--hold", folder_ + "/release"});
    if (!process_.Start(arguments))
        return false;
    std::string line;
    // The same handshake as HttpTestServer::Start: the first line must be "PORT n" and arrive
    // within 20 seconds.
    if (!process_.ReadLine(line, 20000) || line.rfind("PORT ", 0) != 0)
    {
        Stop();
        return false;
    }
    port_ = std::atoi(line.c_str() + 5);
    return port_ > 0;
}

void SmtpTestServer::Stop()
{
    process_.Stop();
    // The folder holds a varying number of mails and attachments, so it is removed as a whole. The
    // process was stopped before this, so nothing is being saved there any more.
    if (!folder_.empty())
        RunCommand({"rm", "-rf", folder_});
    folder_.clear();
    events_.clear();
    port_ = 0;
}

std::string SmtpTestServer::Host() const
{
    return "localhost:" + std::to_string(port_);
}

std::vector<std::string> SmtpTestServer::Events(const char* prefix, bool keepPrefix) const
{
    return ReadEvents(events_, prefix, keepPrefix);
}

int SmtpTestServer::ConnectionCount() const
{
    return static_cast<int>(Events("conn").size());
}

std::vector<std::string> SmtpTestServer::Transcript() const
{
    std::vector<std::string> lines;
    // Both directions are taken in one pass over all events, which keeps commands and replies in
    // the order they were recorded; two separate queries would lose it.
    for (const std::string& line : Events("", true))
    {
        if (line.rfind("C: ", 0) == 0 || line.rfind("S: ", 0) == 0)
            lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> SmtpTestServer::ClientLines() const
{
    // The prefix is cut off, so "C: QUIT" is returned as "QUIT".
    return Events("C: ");
}

std::vector<std::string> SmtpTestServer::Mails() const
{
    return Events("mail ");
}

std::string SmtpTestServer::MailContent(int n) const
{
    // Message 2 is read from "mail/2.eml" in the server's folder. A number without a file gives an
    // empty string, and so does any number after Stop.
    return ReadWholeFile(folder_ + "/mail/" + std::to_string(n) + ".eml");
}

std::string SmtpTestServer::Attachment(int n, const std::string& name) const
{
    // Attachments lie beside the message with its number in front: n 1 and name "a.txt" read
    // "mail/1.a.txt".
    return ReadWholeFile(folder_ + "/mail/" + std::to_string(n) + "." + name);
}
