#include "support/ResolverSandbox.h"

#include "support/TestServers.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
constexpr const char* kInsideVariable = "CANTILUNE_IN_RESOLVER_SANDBOX";

// The count of questions read by every silent name server on the machine, in a file that all
// test processes map: the port is shared, so a test's question may be read by another test's
// server, and only the count of them all tells a test that its question went out.
int64_t* SharedQuestions()
{
    static int64_t* shared = []() -> int64_t*
    {
        int handle = open("/tmp/cantilune-silent-name-server.count", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (handle < 0)
            return nullptr;
        void* mapped = nullptr;
        if (ftruncate(handle, sizeof(int64_t)) == 0)
            mapped = mmap(nullptr, sizeof(int64_t), PROT_READ | PROT_WRITE, MAP_SHARED, handle, 0);
        close(handle);
        return mapped == MAP_FAILED ? nullptr : static_cast<int64_t*>(mapped);
    }();
    return shared;
}

int64_t SharedCount()
{
    int64_t* shared = SharedQuestions();
    return shared != nullptr ? __atomic_load_n(shared, __ATOMIC_SEQ_CST) : 0;
}
} // namespace

ResolverSandbox::ResolverSandbox(const std::string& hosts, bool withNameServer)
{
    // One question at a time, each waited for far longer than any request's time-out.
    std::ofstream(folder_ / "resolv.conf") << "nameserver 127.0.0.1\noptions timeout:30 attempts:5\n";
    std::ofstream(folder_ / "hosts") << hosts;
    std::ofstream(folder_ / "nsswitch.conf") << "passwd: files\ngroup: files\nshadow: files\nhosts: files"
                                            << (withNameServer ? " dns\n" : "\n");
}

std::vector<std::string> ResolverSandbox::Wrap(const std::vector<std::string>& arguments) const
{
    std::vector<std::string> command = {
        "/usr/bin/unshare", "-m", "--propagation", "private", "/bin/sh", "-c",
        "mount --bind \"$1\" /etc/resolv.conf && mount --bind \"$2\" /etc/hosts && "
        "mount --bind \"$3\" /etc/nsswitch.conf && shift 3 && exec \"$@\"",
        "sh", folder_ / "resolv.conf", folder_ / "hosts", folder_ / "nsswitch.conf"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return command;
}

bool ResolverSandbox::RunTestInside(const std::string& fullTestName) const
{
    ScopedEnvironment inside(kInsideVariable, "1");
    char self[4096];
    ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        return false;
    self[length] = '\0';
    return RunCommand(Wrap({self, "--gtest_filter=" + fullTestName}));
}

bool ResolverSandbox::IsInside()
{
    const char* value = std::getenv(kInsideVariable);
    return value != nullptr && std::string(value) == "1";
}

SilentNameServer::SilentNameServer()
{
    int handle = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int on = 1;
    setsockopt(handle, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(53);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (handle < 0 || bind(handle, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || pipe(wake_) != 0)
    {
        if (handle >= 0)
            close(handle);
        return;
    }
    socket_ = handle;
    start_ = SharedCount();
    thread_ = std::thread(
        [this]
        {
            for (;;)
            {
                pollfd waits[2] = {{socket_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
                if (poll(waits, 2, -1) < 0)
                    continue;
                if (waits[1].revents != 0)
                    return;
                char question[1500];
                if (recv(socket_, question, sizeof question, 0) > 0 && SharedQuestions() != nullptr)
                    __atomic_add_fetch(SharedQuestions(), 1, __ATOMIC_SEQ_CST);
            }
        });
}

int32_t SilentNameServer::Questions() const
{
    return static_cast<int32_t>(SharedCount() - start_);
}

SilentNameServer::~SilentNameServer()
{
    if (socket_ < 0)
        return;
    char stop = 0;
    (void)!write(wake_[1], &stop, 1);
    thread_.join();
    close(socket_);
    close(wake_[0]);
    close(wake_[1]);
}
