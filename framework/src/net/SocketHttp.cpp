#include "net/SocketHttp.h"

#include "core/Globals.h"
#include "core/Log.h"
#include "net/HttpParser.h"
#include "platform/Files.h"
#include "platform/Proxy.h"

#include <cstdlib>
#include <cstring>

namespace
{
const char* YesNo(bool value)
{
    return value ? "true" : "false";
}

bool HasProxy()
{
    return !ProxyHost.IsEmpty();
}

// A decimal length: digits only (blanks around them allowed), at most limit.
bool ReadLength(const ClsString& text, uint64_t limit, uint64_t& length)
{
    const char* p = text.CStr();
    while (*p == ' ' || *p == '\t')
        ++p;
    if (*p < '0' || *p > '9')
        return false;
    uint64_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
    {
        value = value * 10 + static_cast<uint64_t>(*p - '0');
        if (value > limit)
            return false;
    }
    while (*p == ' ' || *p == '\t')
        ++p;
    if (*p != 0)
        return false;
    length = value;
    return true;
}

// A chunk-size line: hexadecimal digits, optionally followed by ";" and extensions.
bool ReadChunkSize(const char* line, size_t length, uint64_t limit, uint64_t& size)
{
    size_t i = 0;
    uint64_t value = 0;
    size_t digits = 0;
    for (; i < length; ++i, ++digits)
    {
        char c = line[i];
        int digit = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                                                     : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                                                              : -1;
        if (digit < 0)
            break;
        value = value * 16 + static_cast<uint64_t>(digit);
        if (value > limit)
            return false;
    }
    if (digits == 0)
        return false;
    while (i < length && (line[i] == ' ' || line[i] == '\t'))
        ++i;
    if (i < length && line[i] != ';')
        return false;
    size = value;
    return true;
}
} // namespace

void ClsSocketHttpTarget::OnConnect(int32_t, int32_t)
{
}

void ClsSocketHttpTarget::OnSentRequest(int32_t, bool, ClsHttpMessage*, void*, size_t, bool*)
{
}

void ClsSocketHttpTarget::OnReceivedResponse(int32_t, bool, ClsHttpResponse*, void*, size_t, bool*)
{
}

void ClsSocketHttpTarget::OnClose(int32_t, int32_t)
{
}

ClsSocketHttp::ClsSocketHttp()
{
    ClsLogScope scope("ClsSocketHttp(%d)::ClsSocketHttp()\n", GetHandle());
}

ClsSocketHttp::~ClsSocketHttp()
{
    ClsLogScope scope("ClsSocketHttp(%d)::~ClsSocketHttp()\n", GetHandle());
    if (toFile_)
    {
        bool complete = false;
        EndBodyFile(complete);
    }
    FreeBodies();
    std::free(keptBody_);
}

void ClsSocketHttp::FreeBodies()
{
    std::free(requestBody_);
    requestBody_ = nullptr;
    requestBodySize_ = 0;
    FreeResponseBody();
}

void ClsSocketHttp::SetTarget(ClsSocketHttpTarget* target, int32_t id)
{
    Log("ClsSocketHttp(%d)::SetTarget(%p, %d)\n", GetHandle(), static_cast<void*>(target), id);
    target_ = target;
    targetId_ = id;
}

bool ClsSocketHttp::IsIdle() const
{
    return IsConnected() && sendPhase_ == 0 && !IsSending() && !IsReceiving() && !awaiting_ && !tunnelPending_;
}

bool ClsSocketHttp::Open(bool secure, bool async)
{
    ClsLogScope scope("ClsSocketHttp(%d)::Open(%s, %s)\n", GetHandle(), YesNo(secure), YesNo(async));
    version_ = ClsHttpVersion{1, 1};
    secure_ = secure;
    async_ = async;
    // Through a proxy the socket starts plain; TLS follows inside the tunnel (or, for a host
    // that the proxy is bypassed for, once connected).
    return ClsSocketData::Open(secure && !HasProxy(), async, true);
}

void ClsSocketHttp::SplitHost(ClsString& name, int32_t& port) const
{
    name = host_;
    port = secure_ ? 443 : 80;
    int32_t colon = -1;
    const char* text = host_.CStr();
    for (int32_t i = static_cast<int32_t>(host_.Length()) - 1; i >= 0; --i)
    {
        if (text[i] == ':')
        {
            colon = i;
            break;
        }
    }
    if (colon < 0)
        return;
    uint64_t value = 0;
    if (ReadLength(host_.Mid(static_cast<size_t>(colon) + 1), 65535, value) && value > 0)
    {
        name = host_.Left(static_cast<size_t>(colon));
        port = static_cast<int32_t>(value);
    }
}

bool ClsSocketHttp::Connect(const ClsString& host, bool keepAlive)
{
    ClsLogScope scope("ClsSocketHttp(%d)::Connect(%s, %s)\n", GetHandle(), host.CStr(), YesNo(keepAlive));
    host_ = host;
    keepAlive_ = keepAlive;
    closeAfter_ = !keepAlive;
    ClsString name;
    int32_t port = 0;
    SplitHost(name, port);
    viaProxy_ = HasProxy() && !BypassesProxy(ProxyBypass, name);
    if (viaProxy_)
        return ClsSocket::Connect(ProxyHost, ProxyPort != 0 ? ProxyPort : 80, kTimeoutMs);
    return ClsSocket::Connect(name, port, kTimeoutMs);
}

void ClsSocketHttp::OnConnect(int32_t result)
{
    ClsLogScope scope("ClsSocketHttp(%d)::OnConnect(%d)\n", GetHandle(), result);
    if (!viaProxy_ && secure_ && !IsSecure() && result == 0)
    {
        // Opened plain for the proxy, but this host is reached without it: TLS begins at once.
        SecureToHost();
        return;
    }
    if (viaProxy_ && secure_ && result == 0)
    {
        ClsString name;
        int32_t port = 0;
        SplitHost(name, port);
        ClsHttpMessage tunnel;
        tunnel.method = "CONNECT";
        tunnel.host = name;
        tunnel.port.Format("%d", port);
        tunnel.version = version_.Format();
        tunnel.SetHeader("Host", "", ClsString(ClsString(name, ":"), tunnel.port));
        if (!ClsHttpWriter::RequestToString(tunnel, requestText_))
        {
            Log("Error: host name not fit for a request: %s\n", name.CStr());
            if (target_ != nullptr)
                target_->OnConnect(targetId_, -1);
            return;
        }
        tunnelPending_ = true;
        request_ = tunnel;
        std::free(requestBody_);
        requestBody_ = nullptr;
        requestBodySize_ = 0;
        sendPhase_ = 0;
        if (!SendData(requestText_.CStr(), requestText_.Length()) && tunnelPending_ && IsOpen())
        {
            tunnelPending_ = false;
            if (target_ != nullptr)
                target_->OnConnect(targetId_, -1);
        }
        return;
    }
    if (target_ != nullptr)
        target_->OnConnect(targetId_, result);
}

void ClsSocketHttp::SecureToHost()
{
    ClsString name;
    int32_t port = 0;
    SplitHost(name, port);
    SetHost(name);
    Secure(kTimeoutMs);
}

void ClsSocketHttp::OnSecure(int32_t result)
{
    ClsLogScope scope("ClsSocketHttp(%d)::OnSecure(%d)\n", GetHandle(), result);
    if (target_ != nullptr)
        target_->OnConnect(targetId_, result);
}

bool ClsSocketHttp::SendRequest(const ClsHttpMessage& message, void* body, size_t size)
{
    if (sendPhase_ != 0 || IsSending() || size > kMaxBody)
    {
        Log("ClsSocketHttp(%d)::SendRequest() failed\n", GetHandle());
        std::free(body);
        return false;
    }
    ClsHttpMessage outgoing = message;
    outgoing.version = version_.Format();
    outgoing.SetHeader("Host", "", host_);
    if (size > 0 || keepAlive_)
    {
        ClsString length;
        length.Format("%zu", size);
        outgoing.SetHeader("Content-Length", "", length);
    }
    if (closeAfter_)
        outgoing.SetHeader("Connection", "", "close");
    else if (keepAlive_)
        outgoing.SetHeader("Connection", "", "keep-alive");
    if (viaProxy_ && !secure_)
    {
        outgoing.scheme = "http";
        outgoing.host = host_;
    }
    ClsLogScope scope("ClsSocketHttp(%d)::SendRequest(%s, %s)\n", GetHandle(), outgoing.version.CStr(),
                      outgoing.method.CStr());
    int32_t mark = outgoing.path.Find("?");
    ClsString pathOnly = mark >= 0 ? outgoing.path.Left(static_cast<size_t>(mark)) : outgoing.path;
    Log("URI = %s %s %s %s %s\n", outgoing.scheme.CStr(), outgoing.host.CStr(), outgoing.port.CStr(), pathOnly.CStr(),
        outgoing.fragment.CStr());
    LogHttpHeaders(outgoing.headers);
    Log("(%p, %zu)\n", body, size);
    if (!ClsHttpWriter::RequestToString(outgoing, requestText_))
    {
        Log("Error: request refused: a line break or NUL in its method, target or headers\n");
        std::free(body);
        return false;
    }
    request_.Swap(outgoing);
    std::free(requestBody_);
    requestBody_ = static_cast<uint8_t*>(body);
    requestBodySize_ = static_cast<uint32_t>(size);
    awaiting_ = true;
    // Only a delivered response counts on a blocking socket: one that never arrives whole
    // must not read as the success of the one before.
    keptOk_ = false;
    // A send that fails at once has answered through OnSentRequest already.
    return SendData(requestText_.CStr(), requestText_.Length());
}

bool ClsSocketHttp::StartHeaderReceive()
{
    if (receivePhase_ != 0 || IsReceiving())
        return true;
    return ReceiveDataUntilDelimiter("\r\n\r\n", 4, kMaxHeaderBlock);
}

void ClsSocketHttp::OnSentData(bool ok, size_t size, void* data)
{
    ClsLogScope scope("%d : ClsSocketHttp::OnSentData(%s, %zu, %p)\n", GetHandle(), YesNo(ok), size, data);
    if (sendPhase_ == 0)
    {
        sendPhase_ = 1;
        if (ok && requestBodySize_ != 0)
        {
            SendData(requestBody_, requestBodySize_);
            return;
        }
    }
    FinishSent(ok);
}

void ClsSocketHttp::FinishSent(bool ok)
{
    requestText_ = ClsString();
    void* body = requestBody_;
    size_t size = requestBodySize_;
    requestBody_ = nullptr;
    requestBodySize_ = 0;
    sendPhase_ = 0;
    bool freeBody = true;
    Log("ClsSocketHttp(%d)::OnSentRequest(%s, %p, %p, %zu)\n", GetHandle(), YesNo(ok), static_cast<void*>(target_),
        body, size);
    ClsLifeGuard guard(*this);
    if (!ok)
    {
        // No response is awaited for a request that did not go out.
        awaiting_ = false;
        if (tunnelPending_)
        {
            tunnelPending_ = false;
            if (target_ != nullptr)
                target_->OnConnect(targetId_, -1);
            std::free(body);
            return;
        }
    }
    if (!tunnelPending_ && target_ != nullptr)
        target_->OnSentRequest(targetId_, ok, &request_, body, size, &freeBody);
    if (freeBody)
        std::free(body);
    if (!guard.IsAlive())
        return;
    if (ok && async_)
    {
        Log("ClsSocketHttp(%d)::ReceiveResponse(%p)\n", GetHandle(), static_cast<void*>(&response_));
        StartHeaderReceive();
    }
}

bool ClsSocketHttp::ReceiveResponse(ClsHttpResponse* response, void** body, size_t* size)
{
    ClsLogScope scope("ClsSocketHttp(%d)::ReceiveResponse(%p)\n", GetHandle(), static_cast<void*>(response));
    if (receivePhase_ != 0)
        return false;
    ClsLifeGuard guard(*this);
    bool started = StartHeaderReceive();
    if (!guard.IsAlive() || async_)
        return started;
    // A blocking socket has run the whole exchange by now.
    if (response != nullptr)
        *response = response_;
    if (body != nullptr)
    {
        *body = keptBody_;
        keptBody_ = nullptr;
    }
    if (size != nullptr)
        *size = keptBodySize_;
    std::free(keptBody_);
    keptBody_ = nullptr;
    keptBodySize_ = 0;
    response_.Clear();
    receivePhase_ = 0;
    return started && keptOk_;
}

void ClsSocketHttp::OnReceivedData(bool ok, size_t size, void* data)
{
    ClsLogScope scope("%d : ClsSocketHttp::OnReceivedData(%s, %zu, %p)\n", GetHandle(), YesNo(ok), size, data);
    if (receivePhase_ == 0)
        OnHeaderBlock(ok, size, data);
    else
        OnBodyPart(ok, size, data);
}

void ClsSocketHttp::OnHeaderBlock(bool ok, size_t size, void* data)
{
    if (data == nullptr || size == 0)
    {
        std::free(data);
        receivePhase_ = 1;
        Deliver(false, nullptr, 0);
        return;
    }
    ClsString text(data, size);
    std::free(data);
    ClsHttpParser parser;
    ClsString error;
    response_.Clear();
    if (parser.ParseResponse(text, response_, error))
    {
        Log("%d : ReceivedResponse %s, %d, %s\n", GetHandle(), response_.version.CStr(), response_.status,
            response_.reason.CStr());
        LogHttpHeaders(response_.headers);
        ClsHttpVersion written;
        written.Parse(request_.version);
        ClsHttpVersion newest{1, 1};
        version_ = written < newest ? written : newest;
    }
    else
    {
        Log("%d : ParseResponse failed : %s\n", GetHandle(), error.CStr());
        ok = false;
        version_ = ClsHttpVersion{1, 1};
    }
    if (ok && response_.status >= 100 && response_.status <= 199)
    {
        if (response_.status != 101)
        {
            // An interim answer (100 Continue, 103 Early Hints...): the final one follows.
            Log("%d : Interim answer %d skipped\n", GetHandle(), response_.status);
            response_.Clear();
            ReceiveDataUntilDelimiter("\r\n\r\n", 4, kMaxHeaderBlock);
            return;
        }
        // Nothing here asks to switch protocols; what follows would not be HTTP.
        Log("Error: the server switched protocols unasked\n");
        ok = false;
    }
    FreeResponseBody();
    chunked_ = false;
    bool haveLength = false;
    uint64_t announced = 0;
    for (ClsHttpHeaderList::Node* node = ok ? response_.headers.Head() : nullptr; node != nullptr; node = node->next)
    {
        const ClsHttpHeader& header = node->value;
        if (header.name.Compare("content-length", true) == 0)
        {
            uint64_t length = 0;
            if (!ReadLength(header.value, kMaxBody, length) || (haveLength && length != announced))
            {
                Log("Error: unusable Content-Length '%s'\n", header.value.CStr());
                ok = false;
                break;
            }
            haveLength = true;
            announced = length;
        }
        else if (header.name.Compare("connection", true) == 0)
        {
            if (header.value.Compare("close", true) == 0)
                closeAfter_ = true;
            else if (header.value.Compare("keep-alive", true) == 0)
                keepAlive_ = true;
        }
        else if (header.name.Compare("transfer-encoding", true) == 0)
        {
            ClsList<ClsString> parts;
            header.value.Split(",", parts);
            for (ClsString& part : parts)
            {
                part.Trim();
                if (part.Compare("chunked", true) != 0)
                    continue;
                ClsHttpVersion first{1, 1};
                if (version_ < first)
                    ok = false;
                else
                    chunked_ = true;
            }
        }
    }
    receivePhase_ = 1;
    // Answers that never carry a body, whatever their headers say.
    bool bodiless = request_.method == "HEAD" || response_.status == 204 || response_.status == 304;
    if (ok && !tunnelPending_ && !bodiless && !bodyFile_.IsEmpty() && response_.status >= 200 &&
        response_.status <= 299)
    {
        toFile_ = file_.Open(bodyFile_, true);
        fileBytes_ = 0;
        if (!toFile_)
        {
            Log("Error: cannot write the body to %s\n", bodyFile_.CStr());
            ok = false;
        }
    }
    if (ok && !tunnelPending_ && !bodiless)
    {
        if (chunked_)
        {
            chunkSize_ = -1;
            ReceiveDataUntilDelimiter("\r\n", 2, kMaxLine);
            return;
        }
        if (announced > 0)
        {
            bodyRemaining_ = announced;
            ReceiveBodyBytes();
            return;
        }
        if (!haveLength)
        {
            // Neither a length nor chunks: the body runs to the connection's end (an HTTP/1.0
            // server may say nothing of closing), and the connection cannot serve another.
            closeAfter_ = true;
            ReceiveDataUntilClose(kMaxBody);
            return;
        }
    }
    chunked_ = false;
    Deliver(ok, nullptr, 0);
}

void ClsSocketHttp::FreeResponseBody()
{
    std::free(responseBody_);
    responseBody_ = nullptr;
    responseBodyLength_ = 0;
    responseCapacity_ = 0;
    bodyRemaining_ = 0;
}

void ClsSocketHttp::ReceiveBodyBytes()
{
    // A chunk's line end is read on its own, so that no piece mixes it with the chunk's data.
    bool lineEnd = chunked_ && bodyRemaining_ <= 2;
    uint64_t wanted = chunked_ && !lineEnd ? bodyRemaining_ - 2 : bodyRemaining_;
    if (responseBodyLength_ == responseCapacity_)
    {
        // The buffer grows with what arrives, never to what the server merely announced. A
        // body going to a file passes through a buffer of one piece.
        uint64_t grown = kFilePiece;
        if (!toFile_)
        {
            uint64_t step = responseCapacity_ / 2 > kBodyStep ? responseCapacity_ / 2 : kBodyStep;
            grown = static_cast<uint64_t>(responseCapacity_) + step;
            // The C library maps a block that large on its own, and a mapped block grows by
            // moving its pages rather than copying them: copying a body of tens of megabytes at
            // each growth, and touching all of a larger block at once, held the application
            // thread for up to a third of a second on a busy machine. A page of the block is only
            // taken from the system when bytes arrive in it.
            if (responseBodyLength_ >= kLargeBody && grown < kMappedBody)
                grown = kMappedBody;
            uint64_t needed = responseBodyLength_ + bodyRemaining_;
            // A body framed by its length never needs more than that; chunks may be followed by
            // more chunks.
            if (!chunked_ && grown > needed)
                grown = needed;
            if (grown > kMaxBody + 2)
                grown = kMaxBody + 2;
        }
        void* larger = grown > responseCapacity_ ? std::realloc(responseBody_, static_cast<size_t>(grown)) : nullptr;
        if (larger == nullptr)
        {
            Log("Error: no memory for a body of %u bytes\n", responseBodyLength_);
            bodyRemaining_ = 0;
            DeliverBody(false);
            return;
        }
        responseBody_ = static_cast<uint8_t*>(larger);
        responseCapacity_ = static_cast<uint32_t>(grown);
    }
    uint64_t room = responseCapacity_ - responseBodyLength_;
    size_t piece = static_cast<size_t>(room < wanted ? room : wanted);
    ReceiveData(responseBody_ + responseBodyLength_, piece);
}

void ClsSocketHttp::CountBodyBytes(size_t size)
{
    responseBodyLength_ += static_cast<uint32_t>(size);
    bodyRemaining_ -= size < bodyRemaining_ ? size : bodyRemaining_;
}

void ClsSocketHttp::DropPartialLineEnd()
{
    // Of a chunk cut short, only its data is body.
    if (chunked_ && chunkSize_ > 0 && bodyRemaining_ < 2)
        responseBodyLength_ -= static_cast<uint32_t>(2 - bodyRemaining_);
}

bool ClsSocketHttp::WriteBodyBytes(const void* bytes, size_t size)
{
    if (size > 0 && file_.Write(bytes, size) != size)
    {
        Log("Error: writing the body to %s failed\n", bodyFile_.CStr());
        return false;
    }
    fileBytes_ += size;
    return true;
}

bool ClsSocketHttp::FlushBody()
{
    bool ok = WriteBodyBytes(responseBody_, responseBodyLength_);
    responseBodyLength_ = 0;
    return ok;
}

void ClsSocketHttp::EndBodyFile(bool& ok)
{
    toFile_ = false;
    ok = file_.Close() && ok;
    if (!ok)
        RemoveFile(bodyFile_); // a failed answer leaves no file behind
}

void ClsSocketHttp::DeliverBody(bool ok)
{
    void* body = responseBody_;
    size_t length = responseBodyLength_;
    responseBody_ = nullptr;
    responseBodyLength_ = 0;
    responseCapacity_ = 0;
    bodyRemaining_ = 0;
    chunked_ = false;
    if (toFile_)
    {
        // What is left in the buffer is a line end or the bytes of a failed piece.
        std::free(body);
        body = nullptr;
        length = fileBytes_;
        EndBodyFile(ok);
    }
    else if (length == 0)
    {
        std::free(body);
        body = nullptr;
    }
    Deliver(ok, body, length);
}

void ClsSocketHttp::OnBodyPart(bool ok, size_t size, void* data)
{
    if (bodyRemaining_ > 0)
    {
        // A stretch of known length (the body by Content-Length, or a chunk with its line end)
        // read into the body buffer: only what arrived counts.
        bool lineEnd = chunked_ && bodyRemaining_ <= 2;
        CountBodyBytes(size);
        if (!ok)
        {
            DropPartialLineEnd();
            DeliverBody(false);
            return;
        }
        if (toFile_ && !lineEnd && !FlushBody())
        {
            DeliverBody(false);
            return;
        }
        if (bodyRemaining_ > 0)
        {
            ReceiveBodyBytes();
            return;
        }
        if (!chunked_)
        {
            DeliverBody(true);
            return;
        }
        const uint8_t* end = responseBody_ + responseBodyLength_ - 2;
        responseBodyLength_ -= 2;
        if (end[0] != '\r' || end[1] != '\n')
        {
            Log("Error: chunk not followed by its line end\n");
            DeliverBody(false);
            return;
        }
        chunkSize_ = -1;
        ReceiveDataUntilDelimiter("\r\n", 2, kMaxLine);
        return;
    }
    if (!chunked_)
    {
        // A body read until the connection's end, in a buffer of its own.
        if (toFile_)
        {
            ok = ok && WriteBodyBytes(data, size);
            std::free(data);
            data = nullptr;
            size = fileBytes_;
            EndBodyFile(ok);
        }
        Deliver(ok, data, size);
        return;
    }
    // A chunk-size line, or a trailer line after the last chunk.
    if (!ok)
    {
        std::free(data);
        DeliverBody(false);
        return;
    }
    if (chunkSize_ < 0)
    {
        uint64_t chunk = 0;
        bool readable = ReadChunkSize(static_cast<const char*>(data), size, kMaxBody, chunk) &&
                        responseBodyLength_ + chunk <= kMaxBody;
        std::free(data);
        if (!readable)
        {
            Log("Error: unreadable chunk size\n");
            DeliverBody(false);
            return;
        }
        if (chunk == 0)
        {
            chunkSize_ = 0;
            ReceiveDataUntilDelimiter("\r\n", 2, kMaxLine);
            return;
        }
        chunkSize_ = static_cast<int32_t>(chunk);
        bodyRemaining_ = chunk + 2;
        ReceiveBodyBytes();
        return;
    }
    std::free(data);
    if (size != 0)
    {
        ReceiveDataUntilDelimiter("\r\n", 2, kMaxLine);
        return;
    }
    DeliverBody(true);
}

void ClsSocketHttp::Deliver(bool ok, void* data, size_t size)
{
    receivePhase_ = 0;
    awaiting_ = false;
    chunkSize_ = -1;
    if (toFile_)
    {
        // An empty body (or a failure before any) ends its file here.
        size = fileBytes_;
        EndBodyFile(ok);
    }
    bodyFile_ = ClsString();
    if (!async_)
    {
        std::free(keptBody_);
        keptBody_ = static_cast<uint8_t*>(data);
        keptBodySize_ = size;
        keptOk_ = ok;
        // After a failed answer nobody knows where the next one would begin.
        if (!ok && IsConnected())
            Close(kTimeoutMs);
        return;
    }
    Log("%d : ReceivedData(%p, %zu)\n", GetHandle(), data, size);
    bool freeBody = true;
    Log("ClsSocketHttp(%d)::OnReceivedResponse(%s, %p, %p, %zu)\n", GetHandle(), YesNo(ok),
        static_cast<void*>(target_), data, size);
    ClsLifeGuard guard(*this);
    ++delivering_;
    if (tunnelPending_)
    {
        tunnelPending_ = false;
        std::free(data);
        if (ok && response_.status >= 200 && response_.status <= 299)
        {
            response_.Clear();
            if (secure_)
                SecureToHost();
            else if (target_ != nullptr)
            {
                target_->OnConnect(targetId_, 0);
            }
        }
        else
        {
            Log("Error: the proxy refused the tunnel: %d %s\n", response_.status, response_.reason.CStr());
            response_.Clear();
            if (target_ != nullptr)
                target_->OnConnect(targetId_, -1);
        }
    }
    else
    {
        // A failed answer leaves the connection at an unknown point of the byte stream (what is
        // left of it would be read as the next answer), so it is never used again.
        if (closeAfter_ || !ok)
            Close(kTimeoutMs);
        if (guard.IsAlive() && target_ != nullptr)
            target_->OnReceivedResponse(targetId_, ok, &response_, data, size, &freeBody);
        if (freeBody)
            std::free(data);
        if (guard.IsAlive())
            response_.Clear();
    }
    if (!guard.IsAlive())
        return;
    --delivering_;
    if (delivering_ == 0 && closedWhileDelivering_)
    {
        closedWhileDelivering_ = false;
        // Told only when the target has not opened the connection again in the meantime.
        if (!IsOpen() && target_ != nullptr)
            target_->OnClose(targetId_, closeResult_);
    }
}

void ClsSocketHttp::OnClose(int32_t result)
{
    ClsLogScope scope("ClsSocketHttp(%d)::OnClose(%d)\n", GetHandle(), result);
    ClsLifeGuard guard(*this);
    if (bodyRemaining_ > 0)
    {
        // Bytes of a stretch of known length that arrived before the end.
        CountBodyBytes(ReceivedSoFar());
        DropPartialLineEnd();
    }
    bodyRemaining_ = 0;
    ClsSocketData::OnClose(result);
    if (!guard.IsAlive())
        return;
    // What was under way ends here; its owner gets the one answer it is owed.
    bool tunnel = tunnelPending_;
    bool sending = !tunnel && sendPhase_ != 0;
    bool awaiting = !tunnel && !sending && awaiting_;
    void* body = requestBody_;
    size_t bodySize = requestBodySize_;
    requestBody_ = nullptr;
    requestBodySize_ = 0;
    void* partial = responseBodyLength_ > 0 ? responseBody_ : nullptr;
    size_t partialSize = responseBodyLength_;
    if (toFile_)
    {
        partial = nullptr;
        partialSize = fileBytes_;
        bool complete = false;
        EndBodyFile(complete);
    }
    if (partial == nullptr)
        std::free(responseBody_);
    responseBody_ = nullptr;
    responseBodyLength_ = 0;
    responseCapacity_ = 0;
    requestText_ = ClsString();
    bodyFile_ = ClsString();
    sendPhase_ = 0;
    receivePhase_ = 0;
    tunnelPending_ = false;
    secure_ = false;
    closeAfter_ = false;
    keepAlive_ = false;
    chunked_ = false;
    chunkSize_ = -1;
    awaiting_ = false;
    ++delivering_;
    if (target_ != nullptr)
    {
        if (tunnel)
        {
            target_->OnConnect(targetId_, -1);
        }
        else if (sending)
        {
            bool freeBody = true;
            target_->OnSentRequest(targetId_, false, &request_, body, bodySize, &freeBody);
            if (freeBody)
                std::free(body);
            body = nullptr;
        }
        else if (awaiting && async_)
        {
            Log("Error: the connection ended before the response was complete\n");
            bool freeBody = true;
            target_->OnReceivedResponse(targetId_, false, &response_, partial, partialSize, &freeBody);
            if (!freeBody)
                partial = nullptr;
        }
    }
    std::free(body);
    std::free(partial);
    if (!guard.IsAlive())
        return;
    --delivering_;
    if (delivering_ > 0)
    {
        // A delivery further up the stack still hands this response to the target (the close
        // came from its own Close); it empties the record afterwards.
        closedWhileDelivering_ = true;
        closeResult_ = result;
        return;
    }
    // A blocking socket keeps a response that the close delivered for ReceiveResponse.
    if (async_)
        response_.Clear();
    if (!IsOpen() && target_ != nullptr)
        target_->OnClose(targetId_, result);
}
