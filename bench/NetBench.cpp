// A 100 MB body over loopback TLS through the connection pool, side by side with curl against
// the same server in the same run. Prints each one's best time and the ratio (ours / curl; below
// 1 means ours is faster).
#include "net/SocketHttpExchange.h"
#include "support/TestServers.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>

namespace
{
constexpr size_t kBodyBytes = 100u * 1024u * 1024u;

HttpTestServer* server = nullptr;
double bestOurs = 0;
double bestCurl = 0;

class Owner : public ClsSocketHttpExchangeTarget
{
public:
    bool done = false;
    bool ok = false;
    size_t size = 0;
    void OnReceivedResponse(uint64_t, bool answerOk, ClsHttpResponse*, void*, size_t bodySize, bool*) override
    {
        done = true;
        ok = answerOk;
        size = bodySize;
    }
};

std::string Path()
{
    return "/len/" + std::to_string(kBodyBytes);
}

void Keep(double& best, double seconds)
{
    if (best == 0 || seconds < best)
        best = seconds;
}

void BM_PoolDownload(benchmark::State& state)
{
    for (auto _ : state)
    {
        auto start = std::chrono::steady_clock::now();
        ClsSocketHttpExchange pool;
        Owner owner;
        ClsHttpMessage request;
        request.method = "GET";
        request.host = server->Host().c_str();
        request.path = Path().c_str();
        uint64_t id = 0;
        pool.AddRequest(&owner, request, id);
        // The application polls every 500 ms; here the poll runs flat out, as a transfer would
        // with data always waiting.
        while (!owner.done)
            ClsSocket::Poll();
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!owner.ok || owner.size != kBodyBytes)
        {
            state.SkipWithError("download failed");
            return;
        }
        Keep(bestOurs, seconds);
        state.SetIterationTime(seconds);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kBodyBytes));
}

void BM_CurlDownload(benchmark::State& state)
{
    const std::string url = "https://" + server->Host() + Path();
    for (auto _ : state)
    {
        auto start = std::chrono::steady_clock::now();
        bool ok = RunCommand({"curl", "--silent", "--fail", "--output", "/dev/null", "--cacert",
                              TestCertificates::Get().authority, url});
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!ok)
        {
            state.SkipWithError("curl failed");
            return;
        }
        Keep(bestCurl, seconds);
        state.SetIterationTime(seconds);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kBodyBytes));
}

BENCHMARK(BM_PoolDownload)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CurlDownload)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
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
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (bestOurs > 0 && bestCurl > 0)
        std::printf("100 MB over loopback TLS: pool %.0f ms, curl %.0f ms, ratio %.2f (target: at most 1.2)\n",
                    bestOurs * 1000, bestCurl * 1000, bestOurs / bestCurl);
    return 0;
}
