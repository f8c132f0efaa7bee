/*
 * Runs code against name service that a test decides. The constructor writes three resolver files
 * to a temporary folder and makes a network namespace held by a descriptor; Wrap builds a command
 * that enters that network, takes a private mount namespace, binds the files over the system's and
 * then runs the given arguments. RunTestInside starts this test program again through Wrap, and
 * that run recognises itself by an environment variable. The silent name server binds its socket
 * in the chosen network and counts questions on a thread until its destructor wakes it.
 */
#include "support/ResolverSandbox.h"

#include "support/TestServers.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
constexpr const char* kInsideVariable = "CANTILUNE_IN_RESOLVER_SANDBOX";

// A new network namespace with its loopback up, made on a thread of its own (a thread may change
// its network alone; the test's other threads stay where they are): a descriptor that holds it,
// or -1 with the reason.
int MakeNetwork(std::string& failure)
{
    int network = -1;
    std::thread(
        [&]
        {
            if (unshare(CLONE_NEWNET) != 0)
            {
                failure = std::string("no network namespace of its own (it takes root): ") + std::strerror(errno);
                return;
            }
            // A new network namespace starts with its loopback down; the ioctls reach it through a
            // socket created in that namespace.
            const int handle = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            ifreq loopback{};
            std::strncpy(loopback.ifr_name, "lo", IFNAMSIZ - 1);
            bool up = handle >= 0 && ioctl(handle, SIOCGIFFLAGS, &loopback) == 0;
            if (up)
            {
                loopback.ifr_flags |= IFF_UP;
                up = ioctl(handle, SIOCSIFFLAGS, &loopback) == 0;
            }
            if (handle >= 0)
                close(handle);
            if (!up)
            {
                failure = std::string("the sandbox's loopback is not up: ") + std::strerror(errno);
                return;
            }
            // thread-self, not self: /proc/self would name the main thread's network, which has
            // not changed. The open descriptor keeps the namespace alive after this thread ends.
            network = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
            if (network < 0)
                failure = std::string("the sandbox's network cannot be held: ") + std::strerror(errno);
        })
        .join();
    return network;
}

// A datagram socket in the given network namespace (-1: this process's own).
int DatagramSocketIn(int network)
{
    int handle = -1;
    if (network < 0)
        return socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    std::thread(
        [&]
        {
            // A socket stays in the network it was created in, so other threads can use it after
            // this one ends. If setns fails, handle stays -1.
            if (setns(network, CLONE_NEWNET) == 0)
                handle = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        })
        .join();
    return handle;
}
} // namespace

ResolverSandbox::ResolverSandbox(const std::string& hosts, bool withNameServer)
{
    // One question at a time, each waited for far longer than any request's time-out.
    WriteWholeFile(folder_ / "resolv.conf", "nameserver 127.0.0.1\noptions timeout:30 attempts:5\n");
    WriteWholeFile(folder_ / "hosts", hosts);
    WriteWholeFile(folder_ / "nsswitch.conf", std::string("passwd: files\ngroup: files\nshadow: files\nhosts: files") +
                                                  (withNameServer ? " dns\n" : "\n"));
    network_ = MakeNetwork(failure_);
}

ResolverSandbox::~ResolverSandbox()
{
    if (network_ >= 0)
        close(network_);
}

std::vector<std::string> ResolverSandbox::Wrap(const std::vector<std::string>& arguments) const
{
    // nsenter opens the namespace through this process's descriptor, which no child inherits.
    std::vector<std::string> command = {
        "/usr/bin/nsenter", "--net=/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(network_),
        "/usr/bin/unshare", "-m", "--propagation", "private", "/bin/sh", "-c",
        "mount --bind \"$1\" /etc/resolv.conf && mount --bind \"$2\" /etc/hosts && "
        "mount --bind \"$3\" /etc/nsswitch.conf && shift 3 && exec \"$@\"",
        "sh", folder_ / "resolv.conf", folder_ / "hosts", folder_ / "nsswitch.conf"};
    // "sh" becomes $0 and the three files $1 to $3; after shift 3, "$@" is exactly these
    // arguments, so spaces in them need no quoting. A failed mount stops the && chain before they
    // run.
    command.insert(command.end(), arguments.begin(), arguments.end());
    return command;
}

bool ResolverSandbox::RunTestInside(const std::string& fullTestName) const
{
    if (!IsReady())
        return false;
    ScopedEnvironment inside(kInsideVariable, "1");
    char self[4096];
    // readlink adds no terminator, so one byte is kept free for it.
    ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        return false;
    self[length] = '\0';
    // Ended well before the test runner's own time-out ends this process and leaves it running.
    return RunCommand(Wrap({self, "--gtest_filter=" + fullTestName}), 240000);
}

bool ResolverSandbox::IsInside()
{
    const char* value = std::getenv(kInsideVariable);
    return value != nullptr && std::string(value) == "1";
}

SilentNameServer::SilentNameServer()
{
    Listen(DatagramSocketIn(-1));
}

SilentNameServer::SilentNameServer(const ResolverSandbox& sandbox)
{
    // Without this check a sandbox that is not ready would pass -1, which DatagramSocketIn takes
    // as this process's own network.
    if (sandbox.IsReady())
        Listen(DatagramSocketIn(sandbox.Network()));
}

void SilentNameServer::Listen(int handle)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(53);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The pipe comes last, so a failure here leaves only the socket to close. socket_ then stays
    // -1, IsRunning is false and the destructor has nothing to stop.
    if (handle < 0 || bind(handle, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        pipe2(wake_, O_CLOEXEC) != 0)
    {
        if (handle >= 0)
            close(handle);
        return;
    }
    socket_ = handle;
    thread_ = std::thread(
        [this]
        {
            for (;;)
            {
                pollfd waits[2] = {{socket_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
                if (poll(waits, 2, -1) < 0)
                    continue;
                // Looked at before the socket, so questions still queued cannot delay the end.
                if (waits[1].revents != 0)
                    return;
                char question[1500];
                if (recv(socket_, question, sizeof question, 0) > 0)
                    ++questions_;
            }
        });
}

SilentNameServer::~SilentNameServer()
{
    if (socket_ < 0)
        return;
    // One byte ends the endless poll. The descriptors are closed only after the join, because the
    // thread uses them until then.
    char stop = 0;
    (void)!write(wake_[1], &stop, 1);
    thread_.join();
    close(socket_);
    close(wake_[0]);
    close(wake_[1]);
}
