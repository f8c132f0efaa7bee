// A 100 MB body over loopback TLS, written to a file: ours through the connection pool, and curl
// against the same server in the same run, in interleaved rounds. Ours runs twice: polled flat
// out (the pool's own cost), and inside the program's application loop, where the 500 ms timer
// and the passes that follow a busy one drive the sockets. curl's own start-up (the process, its
// libraries, its TLS set-up) is measured in each round on an empty local file, written to a file
// of its own, and taken off its time; the connection and its handshake stay in both sides' times.
// Each side's file is removed before its run, untimed: a run that wrote over the last run's
// 100 MB would pay for dropping them.
#include "support/Rounds.h"

#include "core/Application.h"
#include "net/SocketHttpExchange.h"
#include "support/TestServers.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace
{
constexpr size_t kBodyBytes = 100u * 1024u * 1024u;

HttpTestServer* server = nullptr;
std::string ourFile;
std::string curlFile;
std::string startUpFile;

std::string Path()
{
    return "/len/" + std::to_string(kBodyBytes);
}

// The pool writes the body to the file as it arrives, as the download manager stores a track.
class FileOwner : public ClsSocketHttpExchangeTarget
{
public:
    std::atomic<bool> done{false};
    bool ok = false;

    void OnReceivedResponse(uint64_t, bool answerOk, ClsHttpResponse* response, void* body, size_t size,
                            bool*) override
    {
        ok = answerOk && response->status == 200 && body == nullptr && size == kBodyBytes;
        done = true;
    }
};

ClsHttpMessage Request()
{
    ClsHttpMessage request;
    request.method = "GET";
    request.host = server->Host().c_str();
    request.path = Path().c_str();
    return request;
}

bool PoolFlatOut()
{
    ClsSocketHttpExchange pool;
    FileOwner owner;
    uint64_t id = 0;
    pool.AddRequest(&owner, Request(), id, ourFile.c_str());
    while (!owner.done)
        ClsSocket::Poll();
    return owner.ok;
}

// Starts and ends a download on the application's thread, where sockets live.
class Starter : public ClsMessageTarget
{
public:
    enum : int32_t
    {
        MessageStart = 100,
        MessageEnd = 101
    };
    FileOwner* owner = nullptr;
    ClsSocketHttpExchange* pool = nullptr;

    bool OnMessage(int32_t type, int32_t) override
    {
        if (type == MessageStart)
        {
            pool = new ClsSocketHttpExchange();
            uint64_t id = 0;
            pool->AddRequest(owner, Request(), id, ourFile.c_str());
        }
        else if (type == MessageEnd)
        {
            delete pool;
            pool = nullptr;
        }
        return true;
    }
};

ClsApplication* application = nullptr;
Starter* starter = nullptr;

bool InsideTheApplicationLoop()
{
    FileOwner owner;
    starter->owner = &owner;
    ClsMessageLoop& loop = application->GetLoop();
    if (!loop.Post(starter, Starter::MessageStart, 0, 0))
        return false;
    while (!owner.done)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    loop.Send(starter, Starter::MessageEnd, 0);
    return owner.ok;
}

bool Curl(const std::string& address, const std::string& output)
{
    return RunCommand({"curl", "--silent", "--fail", "--output", output, "--cacert",
                       TestCertificates::Get().authority, address});
}

bool CurlDownload()
{
    return Curl("https://" + server->Host() + Path(), curlFile);
}

bool CurlStartUp()
{
    return Curl("file:///dev/null", startUpFile);
}
} // namespace

int main()
{
    const TestCertificates& certificates = TestCertificates::Get();
    if (!certificates.ok)
    {
        std::fprintf(stderr, "could not make the test certificates\n");
        return 1;
    }
    ScopedEnvironment trust("SSL_CERT_FILE", certificates.authority);
    HttpTestServer tls;
    if (!tls.StartTls())
    {
        std::fprintf(stderr, "could not start the test server\n");
        return 1;
    }
    server = &tls;
    ourFile = certificates.folder + "ours.bin";
    curlFile = certificates.folder + "curl.bin";
    startUpFile = certificates.folder + "curl-start-up.bin";
    const auto removeOurs = [] { return std::remove(ourFile.c_str()) == 0 || errno == ENOENT; };
    const auto removeCurls = [] { return std::remove(curlFile.c_str()) == 0 || errno == ENOENT; };
    int32_t rounds = BenchRounds(7);

    ClsBenchComparison flatOut;
    flatOut.title = "100 MB TLS download through the pool, to a file";
    flatOut.ours = {"pool", PoolFlatOut, removeOurs};
    flatOut.peer = {"curl", CurlDownload, removeCurls};
    flatOut.peerOverhead = {"curl start-up", CurlStartUp, nullptr};
    flatOut.target = 1.2;
    flatOut.rounds = rounds;
    RunComparison(flatOut);

    {
        ClsApplication app;
        Starter start;
        application = &app;
        starter = &start;
        app.GetLoop().Start();
        app.GetLoop().Send(&app, ClsApplication::MessageInit, 0);
        ClsBenchComparison loop;
        loop.title = "100 MB TLS download inside the application loop";
        loop.ours = {"pool", InsideTheApplicationLoop, removeOurs};
        loop.peer = {"curl", CurlDownload, removeCurls};
        loop.peerOverhead = {"curl start-up", CurlStartUp, nullptr};
        loop.target = 1.5;
        loop.rounds = rounds;
        RunComparison(loop);
        app.GetLoop().Send(&app, ClsApplication::MessageFree, 0);
        app.GetLoop().Stop();
        start.Detach();
    }
    std::remove(ourFile.c_str());
    std::remove(curlFile.c_str());
    std::remove(startUpFile.c_str());
    return BenchExitStatus();
}
