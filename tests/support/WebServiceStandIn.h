#pragma once

#include "core/Json.h"
#include "support/TestServers.h"

#include <string>
#include <vector>

// One request as the web-service stand-in received it.
struct StandInRequest
{
    int connection = 0;
    std::string method;
    std::string target;
    bool hasCookie = false; // the request carried SESSIONID (perhaps empty)
    std::string cookie;
    std::string email;
    std::string password;
    std::string client;
    std::string body;

    // "GET /settings/".
    std::string Line() const { return method + " " + target; }
};

// The stand-in for the maker's web service (service/web_service_server.py) on a free port
// of 127.0.0.1, with TLS under the test authority. It serves the account data it was started
// with and records every request; faults are set while it runs.
class WebServiceStandIn
{
public:
    WebServiceStandIn();
    ~WebServiceStandIn();
    WebServiceStandIn(const WebServiceStandIn&) = delete;
    WebServiceStandIn& operator=(const WebServiceStandIn&) = delete;

    // data: the account's JSON (see the script); clock: the start of its upload clock
    // ("YYYY-MM-DD hh:mm:ss"), empty for its default.
    bool Start(const std::string& data, const std::string& clock = "");
    void Stop();
    int Port() const { return port_; }
    // "localhost:<port>", a WebHost setting that reaches it.
    std::string Host() const { return "localhost:" + std::to_string(port_); }

    // Replaces the faults (the JSON array of the script's "faults").
    void SetFaults(const std::string& faults);
    // Sets the service's clock ("YYYY-MM-DD hh:mm:ss", UTC), which stamps uploads and dates
    // every answer, before the next request is answered.
    void SetClock(const std::string& clock);
    // Sends a request as another device of the account would, with curl (the cookie carried as
    // SESSIONID, the body as it is); the answer's body, empty when none came.
    std::string Send(const std::string& method, const std::string& target, const std::string& cookie,
                     const std::string& body = "") const;
    std::vector<StandInRequest> Requests() const;
    // "METHOD target" of each request, in order.
    std::vector<std::string> Lines() const;
    int ConnectionCount() const;
    // "METHOD target status" of each answer the stand-in was about to send (the work behind it,
    // such as signing a session out, done), in order.
    std::vector<std::string> Answered() const;
    void ClearRequests();

private:
    // The events file's records, in order.
    std::vector<ClsJson> Events() const;

    TestProcess process_;
    std::string folder_;
    int port_ = 0;
    int faultVersion_ = 0;
};

// The data of the stand-in's account: ann@example.org with the password "p&ss word", user 31,
// the store's catalogue (currencies 1 and 2, country 44, tiers 1 and 2, plan 10, price band 5,
// product 20 with the fixture song), the fixture song 1001 with its default arrangement 8001,
// settings without news or cutoff, no devices and no sessions. Tests change it as JSON text.
std::string StandInAccountData();
