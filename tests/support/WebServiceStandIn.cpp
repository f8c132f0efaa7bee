/*
 * Runs a Python web server as a child process and exchanges files with it in a temporary folder.
 * Start creates the folder, launches the server and learns its port from the first line it prints,
 * so the other calls belong after a successful Start. SetFaults and SetClock pass instructions in
 * through files of their own; the server's event log comes back through Events, which Requests,
 * Lines and Answered filter. The log is read afresh on each call, so a test can poll these
 * methods. Stop ends the process and clears the folder.
 */
#include "support/WebServiceStandIn.h"

#include "core/Json.h"
#include "support/TempFolder.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// A null value becomes "", so a member that is missing and one that is empty look the same here.
std::string Text(const ClsJson& value)
{
    return value.IsNull() ? std::string() : std::string(value.AsString().CStr(), value.AsString().Length());
}
} // namespace

WebServiceStandIn::WebServiceStandIn() = default;

WebServiceStandIn::~WebServiceStandIn()
{
    Stop();
}

bool WebServiceStandIn::Start(const std::string& data, const std::string& clock)
{
    // Lets Start be called again: an earlier server and its folder go first.
    Stop();
    const TestCertificates& certificates = TestCertificates::Get();
    if (!certificates.ok)
        return false;
    // mkdtemp replaces the X's in place, so this has to be a writable array and not a pointer to a
    // literal.
    char folder[] = "/tmp/cantilune-service-XXXXXX";
    if (mkdtemp(folder) == nullptr)
        return false;
    folder_ = folder;
    WriteWholeFile(folder_ + "/data.json", data);
    // The log exists before the server runs, so reading it before the first event finds an empty
    // file.
    WriteWholeFile(folder_ + "/events", "");
    std::vector<std::string> arguments = {"/usr/bin/python3",
                                          std::string(CANTILUNE_SOURCE_DIR) + "/service/web_service_server.py",
                                          "--cert", certificates.serverCert, "--key", certificates.serverKey,
                                          "--events", folder_ + "/events", "--data", folder_ + "/data.json",
                                          "--control", folder_ + "/control.json", "--clock-control",
                                          folder_ + "/clock.json"};
    if (!clock.empty())
        arguments.insert(arguments.end(), {"--clock", clock});
    if (!process_.Start(arguments))
        return false;
    std::string line;
    // Waiting for this line also holds the caller back until the server has announced itself.
    // "PORT 40123" gives 40123, as the number starts at offset 5.
    if (!process_.ReadLine(line, 20000) || line.rfind("PORT ", 0) != 0)
    {
        Stop();
        return false;
    }
    port_ = std::atoi(line.c_str() + 5);
    return port_ > 0;
}

void WebServiceStandIn::Stop()
{
    // The process ends before its folder is removed, so it can't write there during the removal.
    // Calling Stop twice does no harm: the second time folder_ is empty and the removal is
    // skipped.
    process_.Stop();
    if (!folder_.empty())
    {
        // Everything the server and the controls wrote there goes with it (the secret, the clock's
        // files), so that runs of the suite leave nothing behind.
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    folder_.clear();
    port_ = 0;
}

// The faults go into the file as they are and must be a complete JSON value.
void WebServiceStandIn::SetFaults(const std::string& faults)
{
    // Written aside and renamed, so the server never reads half a file; the version in it
    // makes every change visible even within the same clock tick.
    std::string next = folder_ + "/control.next";
    WriteWholeFile(next, "{\"version\":" + std::to_string(++faultVersion_) + ",\"faults\":" + faults + "}");
    std::rename(next.c_str(), (folder_ + "/control.json").c_str());
}

void WebServiceStandIn::SetClock(const std::string& clock)
{
    // A file of its own: rewriting the faults would arm the spent ones again.
    std::string next = folder_ + "/clock.next";
    // Shares its counter with SetFaults, so versions within one file rise but may skip: faults 1,
    // clock 2, faults 3. The clock text is placed between quotes without escaping, so it must not
    // contain quotes or backslashes.
    WriteWholeFile(next, "{\"version\":" + std::to_string(++faultVersion_) + ",\"clock\":\"" + clock + "\"}");
    std::rename(next.c_str(), (folder_ + "/clock.json").c_str());
}

std::vector<ClsJson> WebServiceStandIn::Events() const
{
    std::vector<ClsJson> events;
    std::istringstream lines(ReadWholeFile(folder_ + "/events"));
    std::string line;
    while (std::getline(lines, line))
    {
        ClsJson event;
        ClsString error;
        // A line that does not parse, such as one the server is still writing, is left out; a
        // later call reads it again.
        if (ClsJsonParser().Parse(ClsString(line.c_str()), event, error))
            events.push_back(std::move(event));
    }
    return events;
}

std::vector<StandInRequest> WebServiceStandIn::Requests() const
{
    std::vector<StandInRequest> requests;
    for (const ClsJson& event : Events())
    {
        const ClsJson& method = event.GetMember(ClsString("method"));
        // The log mixes several kinds of event; only those with a "method" are requests.
        if (method.IsNull())
            continue;
        StandInRequest request;
        request.connection = static_cast<int>(event.GetMember(ClsString("conn")).AsInt64());
        request.method = Text(method);
        request.target = Text(event.GetMember(ClsString("target")));
        // Keeps a request without a cookie apart from one with an empty cookie, since both give ""
        // as the text.
        request.hasCookie = !event.GetMember(ClsString("cookie")).IsNull();
        request.cookie = Text(event.GetMember(ClsString("cookie")));
        request.email = Text(event.GetMember(ClsString("email")));
        request.password = Text(event.GetMember(ClsString("password")));
        request.client = Text(event.GetMember(ClsString("client")));
        request.body = Text(event.GetMember(ClsString("body")));
        requests.push_back(request);
    }
    return requests;
}

// Sends a request through curl, trusting the test authority's certificate. Only the first line of
// the answer is returned, and "" can mean a failure as well as an empty line. The Cookie header is
// sent even when cookie is empty.
std::string WebServiceStandIn::Send(const std::string& method, const std::string& target, const std::string& cookie,
                                    const std::string& body) const
{
    std::vector<std::string> arguments = {"/usr/bin/curl", "-sS", "--max-time", "30", "--cacert",
                                          TestCertificates::Get().authority, "-X", method, "-H",
                                          "Cookie: SESSIONID=" + cookie, "-w", "\\n"};
    if (!body.empty())
        arguments.insert(arguments.end(), {"--data-binary", body});
    arguments.push_back("https://" + Host() + target);
    TestProcess curl;
    std::string line;
    if (!curl.Start(arguments) || !curl.ReadLine(line, 40000))
        return "";
    return line;
}

std::vector<std::string> WebServiceStandIn::Lines() const
{
    std::vector<std::string> lines;
    for (const StandInRequest& request : Requests())
        lines.push_back(request.Line());
    return lines;
}

int WebServiceStandIn::ConnectionCount() const
{
    int count = 0;
    std::istringstream lines(ReadWholeFile(folder_ + "/events"));
    std::string line;
    // Whatever is neither a request nor an answer counts as a connection. This searches the raw
    // text without parsing it.
    while (std::getline(lines, line))
        count += line.find("\"method\"") == std::string::npos && line.find("\"answered\"") == std::string::npos ? 1 : 0;
    return count;
}

std::vector<std::string> WebServiceStandIn::Answered() const
{
    std::vector<std::string> answered;
    for (const ClsJson& event : Events())
    {
        const ClsJson& what = event.GetMember(ClsString("answered"));
        if (what.IsNull())
            continue;
        // An event with "answered" X and "status" 200 becomes "X 200".
        answered.push_back(Text(what) + " " + std::to_string(event.GetMember(ClsString("status")).AsInt64()));
    }
    return answered;
}

void WebServiceStandIn::ClearRequests()
{
    // Empties the whole log, so ConnectionCount and Answered start over too, not just Requests.
    WriteWholeFile(folder_ + "/events", "");
}
