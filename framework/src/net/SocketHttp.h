#pragma once

#include "core/File.h"
#include "net/HttpMessage.h"
#include "net/SocketData.h"

#include <cstddef>
#include <cstdint>

// The callbacks of one HTTP connection; id is the number the owner gave with SetTarget. Each
// has an empty default.
//
// In both body callbacks *freeBody is true on entry: the connection frees the body (with free)
// after the callback unless the target sets it to false and keeps the body.
//
// Every request sent gets exactly one answer: OnSentRequest with ok false when it could not be
// sent, else OnReceivedResponse (ok false when the response failed, also when the connection
// ended before the response was complete). A connection through a proxy tunnel answers its
// Connect with OnConnect only once the tunnel and TLS inside it are up.
class ClsSocketHttpTarget
{
public:
    virtual void OnConnect(int32_t id, int32_t result);
    virtual void OnSentRequest(int32_t id, bool ok, ClsHttpMessage* request, void* body, size_t size, bool* freeBody);
    virtual void OnReceivedResponse(int32_t id, bool ok, ClsHttpResponse* response, void* body, size_t size,
                                    bool* freeBody);
    virtual void OnClose(int32_t id, int32_t result);

protected:
    ~ClsSocketHttpTarget() = default;
};

// One HTTP/1.x client connection: directly or through the configured proxy (plain destinations
// get absolute request targets, secure ones a CONNECT tunnel followed by TLS), one request at a
// time, responses framed by Content-Length, chunks or the connection's end.
//
// Hosts may carry ":port"; without it the port is 443 for TLS and 80 otherwise.
class ClsSocketHttp : public ClsSocketData
{
public:
    // Limits on what a server can make us allocate.
    static constexpr uint32_t kMaxHeaderBlock = 64 * 1024;
    static constexpr uint32_t kMaxLine = 4096;
    static constexpr uint32_t kMaxBody = 1u << 30;
    static constexpr uint64_t kTimeoutMs = 60000;
    // The body buffer grows by half its size, at least by this much.
    static constexpr uint32_t kBodyStep = 64 * 1024;
    // Once a body in memory has passed kLargeBody, its buffer grows at once to kMappedBody (or
    // to what a body of known length still needs, if less).
    static constexpr uint32_t kLargeBody = 1024 * 1024;
    static constexpr uint32_t kMappedBody = 32 * 1024 * 1024;
    // A body going to a file passes through a buffer of this size.
    static constexpr uint32_t kFilePiece = 256 * 1024;

    ClsSocketHttp();
    ~ClsSocketHttp() override;

    using ClsSocketData::Open;
    virtual bool Open(bool secure, bool async);
    void SetTarget(ClsSocketHttpTarget* target, int32_t id);
    bool Connect(const ClsString& host, bool keepAlive);
    // Takes the body (from malloc; may be null with size 0), also when it answers false.
    bool SendRequest(const ClsHttpMessage& message, void* body, size_t size);
    // The body of the next response with a 2xx status goes to this file as it arrives (its
    // folders made, an existing file replaced) instead of into memory: OnReceivedResponse then
    // gets no body and the number of bytes written. A failed answer leaves no file behind; an
    // answer with another status delivers its body in memory as usual.
    void SetResponseFile(const ClsString& path) { bodyFile_ = path; }
    // Starts reading the response early (asynchronous socket; the answer then arrives through
    // OnReceivedResponse). On a blocking socket the whole response has arrived on return: it is
    // copied out, and the body (free it with free) and its size are handed out.
    bool ReceiveResponse(ClsHttpResponse* response, void** body, size_t* size);

    const ClsString& GetHost() const { return host_; }
    // Connected, and neither sending a request nor waiting for a response.
    bool IsIdle() const;

protected:
    void OnConnect(int32_t result) override;
    void OnSecure(int32_t result) override;
    void OnClose(int32_t result) override;
    void OnSentData(bool ok, size_t size, void* data) override;
    void OnReceivedData(bool ok, size_t size, void* data) override;

private:
    void OnHeaderBlock(bool ok, size_t size, void* data);
    void OnBodyPart(bool ok, size_t size, void* data);
    // Asks for the next bytes of a stretch of known length, growing the body buffer as needed.
    void ReceiveBodyBytes();
    void CountBodyBytes(size_t size);
    void DropPartialLineEnd();
    // Hands the assembled body (only the bytes that arrived) to Deliver.
    void DeliverBody(bool ok);
    bool WriteBodyBytes(const void* bytes, size_t size);
    // Writes the buffer's bytes to the body's file and empties the buffer.
    bool FlushBody();
    // Closes the body's file; ok turns false when that failed, and a failed file is removed.
    void EndBodyFile(bool& ok);
    void FreeResponseBody();
    void Deliver(bool ok, void* data, size_t size);
    void FinishSent(bool ok);
    bool StartHeaderReceive();
    // The destination's host name and port (from host_ and the scheme's default).
    void SplitHost(ClsString& name, int32_t& port) const;
    // Begins TLS on the connected socket, checked against the destination's host name.
    void SecureToHost();
    void FreeBodies();

    int32_t sendPhase_ = 0;
    int32_t receivePhase_ = 0;
    bool tunnelPending_ = false;
    // Whether this connection goes through the system's proxy (set when it connects).
    bool viaProxy_ = false;
    ClsString host_;
    ClsHttpVersion version_{1, 1};
    ClsHttpMessage request_;
    ClsHttpResponse response_;
    ClsString requestText_;
    uint8_t* requestBody_ = nullptr;
    uint8_t* responseBody_ = nullptr;
    uint32_t requestBodySize_ = 0;
    // Bytes of the body that arrived, and the room the buffer has for them.
    uint32_t responseBodyLength_ = 0;
    uint32_t responseCapacity_ = 0;
    // Bytes still to come of the stretch of known length being read: the rest of a body by
    // Content-Length, or of a chunk with its line end. 0 = none is being read.
    uint64_t bodyRemaining_ = 0;
    // Where a 2xx body goes instead of memory (empty: memory), the open file while one does,
    // and the bytes written to it.
    ClsString bodyFile_;
    ClsFile file_;
    bool toFile_ = false;
    size_t fileBytes_ = 0;
    ClsSocketHttpTarget* target_ = nullptr;
    int32_t targetId_ = 0;
    bool secure_ = false;
    // Whether the connection was opened asynchronous (the socket turns blocking as it closes).
    bool async_ = false;
    bool closeAfter_ = false;
    bool keepAlive_ = false;
    bool chunked_ = false;
    int32_t chunkSize_ = -1;
    // A request went out (or is going) and its response has not been delivered.
    bool awaiting_ = false;
    // Delivery in progress: a close it causes is told to the target after the response.
    int32_t delivering_ = 0;
    bool closedWhileDelivering_ = false;
    int32_t closeResult_ = 0;
    // A blocking socket keeps the delivered body here for ReceiveResponse.
    uint8_t* keptBody_ = nullptr;
    size_t keptBodySize_ = 0;
    bool keptOk_ = false;
};
