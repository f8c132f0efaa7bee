#pragma once

#include "support/TempFolder.h"

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

// Name service as the test decides it. A process cannot change where the system's resolver
// looks without changing it for every other test on the machine, so the code under test runs in
// a mount namespace of its own (unshare -m, as root), where this test's own resolver
// configuration, hosts file and name-service switch are bound over /etc/resolv.conf,
// /etc/hosts and /etc/nsswitch.conf. The network is
// the machine's: the name server the configuration names is 127.0.0.1, port 53.
class ResolverSandbox
{
public:
    // hosts: the hosts file's text. With a name server, names not in it are asked of 127.0.0.1,
    // waiting long for each answer; without, such names fail at once.
    explicit ResolverSandbox(const std::string& hosts, bool withNameServer = true);

    // The command that runs arguments inside the sandbox (the same process: unshare execs it).
    std::vector<std::string> Wrap(const std::vector<std::string>& arguments) const;
    // Runs this very test program again inside the sandbox, only the named test, with
    // CANTILUNE_IN_RESOLVER_SANDBOX set; true when it passed.
    bool RunTestInside(const std::string& fullTestName) const;
    // Whether this process is the run inside the sandbox.
    static bool IsInside();

private:
    TempFolder folder_;
};

// A name server that reads every question on 127.0.0.1, port 53, and never answers: a LAN whose
// name service is gone. Several may run at once (the port is shared, and none of them answers).
class SilentNameServer
{
public:
    SilentNameServer();
    ~SilentNameServer();
    SilentNameServer(const SilentNameServer&) = delete;
    SilentNameServer& operator=(const SilentNameServer&) = delete;

    bool IsRunning() const { return socket_ >= 0; }
    // Questions read since this server started by any silent name server on the machine: the
    // shared port spreads them over all that listen, whichever test asked them.
    int32_t Questions() const;

private:
    int socket_ = -1;
    int wake_[2] = {-1, -1};
    int64_t start_ = 0;
    std::thread thread_;
};
