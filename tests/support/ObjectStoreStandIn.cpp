/*
 * Runs a Python object store server as a child process for tests and reports what it was asked.
 * Start makes a temporary folder, launches the server and learns its port from the first line it
 * prints. From then on the two sides talk through files in that folder: the setters write
 * control.json for the server, and the query methods read the events file, one JSON object to a
 * line. Stop ends the process, removes the folder and puts the settings back, which the destructor
 * does too.
 */
#include "support/ObjectStoreStandIn.h"

#include "core/Json.h"
#include "support/TempFolder.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <unistd.h>

namespace
{
// A null gives an empty text. The length is passed along, so a zero byte inside the value does not
// cut it short.
std::string Text(const ClsJson& value)
{
    return value.IsNull() ? std::string() : std::string(value.AsString().CStr(), value.AsString().Length());
}
} // namespace

ObjectStoreStandIn::ObjectStoreStandIn() = default;

ObjectStoreStandIn::~ObjectStoreStandIn()
{
    Stop();
}

bool ObjectStoreStandIn::Start(const std::string& root, const std::string& bucket, const std::string& accessKey,
                               const std::string& secret, const std::vector<std::string>& publicKeys, bool plain)
{
    // A second Start begins anew. This also resets the faults and the clock, so SetFaults and
    // SetClockAhead have to come after Start; they need the folder as well.
    Stop();
    const TestCertificates& certificates = TestCertificates::Get();
    if (!certificates.ok)
        return false;
    // An array and not a pointer to the literal, because mkdtemp writes the name it chose over the
    // X's.
    char folder[] = "/tmp/cantilune-store-XXXXXX";
    if (mkdtemp(folder) == nullptr)
        return false;
    folder_ = folder;
    // Created empty, so the file is there to read before the first event. The secret is handed
    // over in a file, which keeps it out of the process's argument list.
    WriteWholeFile(folder_ + "/events", "");
    WriteWholeFile(folder_ + "/secret", secret);
    std::vector<std::string> arguments = {"/usr/bin/python3",
                                          std::string(CANTILUNE_SOURCE_DIR) + "/service/object_store_server.py",
                                          "--cert", certificates.serverCert, "--key", certificates.serverKey,
                                          "--events", folder_ + "/events", "--root", root, "--bucket", bucket,
                                          "--access-key", accessKey, "--secret-file", folder_ + "/secret",
                                          "--control", folder_ + "/control.json"};
    for (const std::string& pattern : publicKeys)
        arguments.insert(arguments.end(), {"--public", pattern});
    if (plain)
        arguments.push_back("--plain");
    if (!process_.Start(arguments))
        return false;
    std::string line;
    if (!process_.ReadLine(line, 20000) || line.rfind("PORT ", 0) != 0)
    {
        Stop();
        return false;
    }
    // Skips the five characters of "PORT ": "PORT 40123" gives 40123. Text that is no number gives
    // 0, which counts as a failure.
    port_ = std::atoi(line.c_str() + 5);
    return port_ > 0;
}

void ObjectStoreStandIn::Stop()
{
    // The process ends before its folder is removed, so it cannot write there in the meantime.
    // Calling Stop again, or without a Start, does no harm, as the folder name is then empty.
    process_.Stop();
    if (!folder_.empty())
    {
        // Everything the server and the controls wrote there goes with it (the secret, the clock's
        // files), so that runs of the suite leave nothing behind.
        std::error_code ignored;
        // The form with an error code reports a failure instead of throwing, which matters because
        // the destructor comes through here.
        std::filesystem::remove_all(folder_, ignored);
    }
    folder_.clear();
    port_ = 0;
    faults_ = "[]";
    clockAhead_ = 0;
}

// The text goes into the control file as it is, so it must be a complete JSON array. It replaces
// the earlier faults; the clock setting is written again beside it and stays in force.
void ObjectStoreStandIn::SetFaults(const std::string& faults)
{
    faults_ = faults;
    WriteControl();
}

void ObjectStoreStandIn::SetClockAhead(int64_t seconds)
{
    clockAhead_ = seconds;
    WriteControl();
}

void ObjectStoreStandIn::WriteControl()
{
    // Written aside and renamed, so the server never reads half a file.
    std::string next = folder_ + "/control.next";
    // The version goes up with each write, so two files differ even when the settings are the
    // same. Stop does not reset it. A clock 60 seconds ahead without faults gives
    // "clockAhead":60,"faults":[] after the version.
    WriteWholeFile(next, "{\"version\":" + std::to_string(++faultVersion_) + ",\"clockAhead\":" +
                             std::to_string(clockAhead_) + ",\"faults\":" + faults_ + "}");
    // Both names lie in the same folder and so on one file system, where rename replaces the old
    // file in one step.
    std::rename(next.c_str(), (folder_ + "/control.json").c_str());
}

std::vector<ClsJson> ObjectStoreStandIn::Events() const
{
    std::vector<ClsJson> events;
    std::istringstream lines(ReadWholeFile(folder_ + "/events"));
    std::string line;
    while (std::getline(lines, line))
    {
        ClsJson event;
        ClsString error;
        // A line that does not parse is left out, such as a last line the server is still writing.
        if (ClsJsonParser().Parse(ClsString(line.c_str()), event, error))
            events.push_back(std::move(event));
    }
    return events;
}

std::vector<ObjectStoreRequest> ObjectStoreStandIn::Requests() const
{
    std::vector<ObjectStoreRequest> requests;
    for (const ClsJson& event : Events())
    {
        // Events without a key stand for connections; ConnectionTimes picks out exactly those that
        // are passed over here.
        if (event.GetMember(ClsString("key")).IsNull())
            continue;
        ObjectStoreRequest request;
        request.connection = static_cast<int>(event.GetMember(ClsString("conn")).AsInt64());
        request.key = Text(event.GetMember(ClsString("key")));
        request.accepted = Text(event.GetMember(ClsString("accepted")));
        requests.push_back(request);
    }
    return requests;
}

std::vector<std::string> ObjectStoreStandIn::Keys() const
{
    std::vector<std::string> keys;
    for (const ObjectStoreRequest& request : Requests())
        keys.push_back(request.key);
    return keys;
}

int ObjectStoreStandIn::ConnectionCount() const
{
    int count = 0;
    std::istringstream lines(ReadWholeFile(folder_ + "/events"));
    std::string line;
    while (std::getline(lines, line))
        count += line.find("\"key\"") == std::string::npos ? 1 : 0;
    return count;
}

std::vector<double> ObjectStoreStandIn::ConnectionTimes() const
{
    std::vector<double> times;
    for (const ClsJson& event : Events())
        if (event.GetMember(ClsString("key")).IsNull())
            times.push_back(event.GetMember(ClsString("at")).AsDouble());
    return times;
}

// Empties the whole events file, so the connections seen so far are forgotten along with the
// requests.
void ObjectStoreStandIn::ClearRequests()
{
    WriteWholeFile(folder_ + "/events", "");
}
