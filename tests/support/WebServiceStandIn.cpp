#include "support/WebServiceStandIn.h"

#include "core/Json.h"
#include "support/ModelFixtures.h"
#include "support/TempFolder.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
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
    Stop();
    const TestCertificates& certificates = TestCertificates::Get();
    if (!certificates.ok)
        return false;
    char folder[] = "/tmp/cantilune-service-XXXXXX";
    if (mkdtemp(folder) == nullptr)
        return false;
    folder_ = folder;
    WriteWholeFile(folder_ + "/data.json", data);
    WriteWholeFile(folder_ + "/events", "");
    std::vector<std::string> arguments = {"/usr/bin/python3",
                                          std::string(CANTILUNE_SOURCE_DIR) + "/tests/support/web_service_server.py",
                                          "--cert", certificates.serverCert, "--key", certificates.serverKey,
                                          "--events", folder_ + "/events", "--data", folder_ + "/data.json",
                                          "--control", folder_ + "/control.json"};
    if (!clock.empty())
        arguments.insert(arguments.end(), {"--clock", clock});
    if (!process_.Start(arguments))
        return false;
    std::string line;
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
    process_.Stop();
    if (!folder_.empty())
    {
        for (const char* name : {"/data.json", "/events", "/control.json", "/control.next"})
            std::remove((folder_ + name).c_str());
        rmdir(folder_.c_str());
    }
    folder_.clear();
    port_ = 0;
}

void WebServiceStandIn::SetFaults(const std::string& faults)
{
    // Written aside and renamed, so the server never reads half a file; the version in it
    // makes every change visible even within the same clock tick.
    std::string next = folder_ + "/control.next";
    WriteWholeFile(next, "{\"version\":" + std::to_string(++faultVersion_) + ",\"faults\":" + faults + "}");
    std::rename(next.c_str(), (folder_ + "/control.json").c_str());
}

std::vector<StandInRequest> WebServiceStandIn::Requests() const
{
    std::vector<StandInRequest> requests;
    std::istringstream lines(ReadWholeFile(folder_ + "/events"));
    std::string line;
    while (std::getline(lines, line))
    {
        ClsJson event;
        ClsString error;
        if (!ClsJsonParser().Parse(ClsString(line.c_str()), event, error))
            continue;
        const ClsJson& method = event.GetMember(ClsString("method"));
        if (method.IsNull())
            continue;
        StandInRequest request;
        request.connection = static_cast<int>(event.GetMember(ClsString("conn")).AsInt64());
        request.method = Text(method);
        request.target = Text(event.GetMember(ClsString("target")));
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
    while (std::getline(lines, line))
        count += line.find("\"method\"") == std::string::npos ? 1 : 0;
    return count;
}

void WebServiceStandIn::ClearRequests()
{
    WriteWholeFile(folder_ + "/events", "");
}

std::string StandInAccountData()
{
    ClsJson data = ParseJson(R"({
      "accounts": [{"email": "ann@example.org", "password": "p&ss word", "idUser": 31}],
      "users": [{"id": 31, "email": "ann@example.org", "password": "digest", "salt": "s", "name": "Ann",
                 "idCountry": 44, "idCurrency": 1, "stripeID": "cus_31", "idPaymentMethod": null, "maxClients": 3}],
      "sessions": [], "clients": [],
      "settings": {"allowRegister": 1},
      "currencies": [{"id": 1, "name": "Pound", "format": "£%.2f", "code": "GBP"},
                     {"id": 2, "name": "Dollar", "format": "$%.2f", "code": "USD"}],
      "countries": [{"id": 44, "name": "United Kingdom", "idDefaultCurrency": 1}],
      "subscribables": [{"id": 1, "name": "Songs", "stripeCode": "tier_songs", "bits": 3},
                        {"id": 2, "name": "Legacy Songs", "stripeCode": "tier_legacy", "bits": 1}],
      "priceBands": [{"id": 5, "name": "Standard", "items": [{"id": 51, "idPriceBand": 5, "idCurrency": 1,
                      "idSubscribable": 1, "amount": 0.99}]}],
      "plans": [{"id": 10, "idSubscribable": 1, "idCurrency": 1, "interval": "0001-00-00", "dbAmount": 49.99,
                 "stripeCode": "plan_year"}],
      "products": [{"id": 20, "name": "Morning Light", "appleCode": "apple.ml", "stripeCode": "prod_ml",
                    "idPriceBand": 5, "items": [{"id": 201, "idProduct": 20, "idSong": 1001,
                    "directory": "morning-light"}]}],
      "transactions": [{"id": 700, "externalSource": 2, "externalID": "pi_700", "idOrder": null,
                        "idGrossCurrency": 1, "grossAmount": 0.99, "idNetCurrency": 1, "netAmount": 0.8,
                        "datetime": "2024-02-01T09:30:00Z", "items": [{"id": 7001, "idTransaction": 700,
                        "idProduct": 20, "idSubscribable": null, "idPlan": null, "externalID": "li_7001",
                        "idCurrency": 1, "amount": 0.99, "fxRate": 1, "datetime": "2024-02-01T09:30:00Z"}]}],
      "subscriptions": [{"id": 90, "idUser": 31, "idPlan": 10, "stripeCode": "sub_90", "status": 1,
                         "validUntil": "2025-01-31"}],
      "songs": [], "arrangements": [], "playlists": [], "changes": []
    })");
    data.GetOrAddMember(ClsString("songs")).GetOrAddElement(0) = FixtureSong::Json();
    data.GetOrAddMember(ClsString("arrangements")).GetOrAddElement(0) = FixtureSong::ArrangementJson();
    return WriteJson(data);
}
