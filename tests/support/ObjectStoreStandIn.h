#pragma once

#include "core/Json.h"
#include "support/TestServers.h"

#include <cstdint>
#include <string>
#include <vector>

// One request as the object-store stand-in received it.
struct ObjectStoreRequest
{
    int connection = 0;
    std::string key;      // the object key, decoded
    std::string accepted; // "ok", or why the signature was refused
};

// The stand-in for the object store that holds song audio (service/object_store_server.py)
// on a free port of 127.0.0.1, with TLS under the test authority. It serves the files under a
// folder as the objects of one bucket and checks each request's signature and expiry with the
// key pair it was started with; faults are set while it runs.
class ObjectStoreStandIn
{
public:
    ObjectStoreStandIn();
    ~ObjectStoreStandIn();
    ObjectStoreStandIn(const ObjectStoreStandIn&) = delete;
    ObjectStoreStandIn& operator=(const ObjectStoreStandIn&) = delete;

    // root: the folder whose files are the objects ("contentV2/audio/<song>/<file>" under it).
    // publicKeys: patterns of keys served without a signature (the store's --public), as the
    // demo serves previews and backgrounds; plain: the port answers plain HTTP too, for those.
    bool Start(const std::string& root, const std::string& bucket, const std::string& accessKey,
               const std::string& secret, const std::vector<std::string>& publicKeys = {}, bool plain = false);
    void Stop();
    // "localhost:<port>", a ContentHost setting that reaches it.
    std::string Host() const { return "localhost:" + std::to_string(port_); }

    // Replaces the faults (the JSON array of the script's "faults").
    void SetFaults(const std::string& faults);
    // Sets the store's clock this far ahead of the machine's (behind when negative): signatures
    // expire by it, and every answer's Date header tells it.
    void SetClockAhead(int64_t seconds);
    std::vector<ObjectStoreRequest> Requests() const;
    // The object keys asked for, in order.
    std::vector<std::string> Keys() const;
    int ConnectionCount() const;
    // When the stand-in began handling each connection (its TLS handshake done), in order: seconds
    // of the monotonic clock, which std::chrono::steady_clock reads too.
    std::vector<double> ConnectionTimes() const;
    void ClearRequests();

private:
    // The events file's records, in order.
    std::vector<ClsJson> Events() const;

    TestProcess process_;
    std::string folder_;
    int port_ = 0;
    int faultVersion_ = 0;
    std::string faults_ = "[]";
    int64_t clockAhead_ = 0;

    void WriteControl();
};
