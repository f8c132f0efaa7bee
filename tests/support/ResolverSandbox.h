#pragma once

#include "support/TempFolder.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

// Name service as the test decides it. A process cannot change where the system's resolver
// looks without changing it for every other test on the machine, so the code under test runs in
// namespaces of its own (as root): a mount namespace (unshare -m) where this test's own resolver
// configuration, hosts file and name-service switch are bound over /etc/resolv.conf,
// /etc/hosts and /etc/nsswitch.conf, and a network namespace of this sandbox's own with a
// loopback of its own, so that the name server the configuration names, 127.0.0.1 port 53, is
// this test's alone, whatever other tests run beside it.
class ResolverSandbox
{
public:
    // hosts: the hosts file's text. With a name server, names not in it are asked of 127.0.0.1,
    // waiting long for each answer; without, such names fail at once.
    explicit ResolverSandbox(const std::string& hosts, bool withNameServer = true);
    ~ResolverSandbox();
    ResolverSandbox(const ResolverSandbox&) = delete;
    ResolverSandbox& operator=(const ResolverSandbox&) = delete;

    // False, with the reason, when the sandbox's network could not be made (it takes root).
    bool IsReady() const { return network_ >= 0; }
    const std::string& Failure() const { return failure_; }

    // The command that runs arguments inside the sandbox (the same process: nsenter and unshare
    // exec it).
    std::vector<std::string> Wrap(const std::vector<std::string>& arguments) const;
    // Runs this very test program again inside the sandbox, only the named test, with
    // CANTILUNE_IN_RESOLVER_SANDBOX set; true when it passed.
    bool RunTestInside(const std::string& fullTestName) const;
    // Whether this process is the run inside the sandbox.
    static bool IsInside();

    // The sandbox's network namespace, held open for as long as the sandbox lives.
    int Network() const { return network_; }

private:
    TempFolder folder_;
    int network_ = -1;
    std::string failure_;
};

// A name server that reads every question on 127.0.0.1, port 53, and never answers: a LAN whose
// name service is gone. It listens in a sandbox's network, or, in a test run inside a sandbox,
// in the network this process is in; either way the port and the questions are its own.
class SilentNameServer
{
public:
    SilentNameServer();
    explicit SilentNameServer(const ResolverSandbox& sandbox);
    ~SilentNameServer();
    SilentNameServer(const SilentNameServer&) = delete;
    SilentNameServer& operator=(const SilentNameServer&) = delete;

    bool IsRunning() const { return socket_ >= 0; }
    // Questions read since this server started.
    int32_t Questions() const { return questions_.load(); }

private:
    void Listen(int handle);

    int socket_ = -1;
    int wake_[2] = {-1, -1};
    std::atomic<int32_t> questions_{0};
    std::thread thread_;
};
