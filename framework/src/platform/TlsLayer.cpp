#include "platform/TlsLayer.h"

#include "platform/SocketLayer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <sys/socket.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

struct TlsContext
{
    SSL_CTX* ctx = nullptr;
};

struct TlsConnection
{
    SSL* ssl = nullptr;
};

namespace
{
// The library reads and writes the socket through this little channel of ours rather than its
// own socket channel: sending with MSG_NOSIGNAL, a peer that has gone is an error code and
// never a SIGPIPE, without touching the thread's signal mask on every call.
int ChannelWrite(BIO* bio, const char* data, int length)
{
    int handle = static_cast<int>(reinterpret_cast<intptr_t>(BIO_get_data(bio)));
    BIO_clear_retry_flags(bio);
    ssize_t sent = send(handle, data, static_cast<size_t>(length), MSG_NOSIGNAL);
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        BIO_set_retry_write(bio);
    return static_cast<int>(sent);
}

int ChannelRead(BIO* bio, char* buffer, int size)
{
    int handle = static_cast<int>(reinterpret_cast<intptr_t>(BIO_get_data(bio)));
    BIO_clear_retry_flags(bio);
    ssize_t received = recv(handle, buffer, static_cast<size_t>(size), 0);
    if (received == 0)
        BIO_set_flags(bio, BIO_FLAGS_IN_EOF); // the peer's end: the library tells a cut from a close
    else if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        BIO_set_retry_read(bio);
    return static_cast<int>(received);
}

int ChannelPuts(BIO* bio, const char* text)
{
    return ChannelWrite(bio, text, static_cast<int>(std::strlen(text)));
}

long ChannelControl(BIO* bio, int command, long, void* argument)
{
    switch (command)
    {
    case BIO_CTRL_FLUSH:
        return 1;
    case BIO_CTRL_EOF:
        return BIO_test_flags(bio, BIO_FLAGS_IN_EOF) != 0 ? 1 : 0;
    case BIO_C_GET_FD:
    {
        int handle = static_cast<int>(reinterpret_cast<intptr_t>(BIO_get_data(bio)));
        if (argument != nullptr)
            *static_cast<int*>(argument) = handle;
        return handle;
    }
    default:
        return 0;
    }
}

const BIO_METHOD* Channel()
{
    static BIO_METHOD* method = [] {
        BIO_METHOD* made = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK | BIO_TYPE_DESCRIPTOR,
                                        "cantilune socket");
        if (made != nullptr)
        {
            BIO_meth_set_write(made, ChannelWrite);
            BIO_meth_set_read(made, ChannelRead);
            BIO_meth_set_puts(made, ChannelPuts);
            BIO_meth_set_ctrl(made, ChannelControl);
        }
        return made;
    }();
    return method;
}

// The oldest library error of this thread, the queue emptied.
uint32_t TakeError()
{
    unsigned long code = ERR_get_error();
    unsigned long next;
    while ((next = ERR_get_error()) != 0)
    {
    }
    return static_cast<uint32_t>(code);
}

// Maps a failed SSL call to a status; error receives the matching code.
TlsStatus Classify(SSL* ssl, int result, uint32_t& error)
{
    int reason = SSL_get_error(ssl, result);
    switch (reason)
    {
    case SSL_ERROR_WANT_READ:
        return TlsStatus::WantRead;
    case SSL_ERROR_WANT_WRITE:
        return TlsStatus::WantWrite;
    case SSL_ERROR_ZERO_RETURN:
        return TlsStatus::Closed;
    case SSL_ERROR_SYSCALL:
    {
        uint32_t library = TakeError();
        if (library != 0)
        {
            error = library;
            return TlsStatus::Failed;
        }
        error = errno != 0 ? static_cast<uint32_t>(kSocketErrorBase + errno) : 0;
        return TlsStatus::SystemError;
    }
    default:
        error = TakeError();
        return TlsStatus::Failed;
    }
}

bool IsAddress(const char* host)
{
    in_addr v4;
    in6_addr v6;
    return inet_pton(AF_INET, host, &v4) == 1 || inet_pton(AF_INET6, host, &v6) == 1;
}
} // namespace

void TlsInitialise()
{
    OPENSSL_init_ssl(0, nullptr);
    OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
}

const char* TlsErrorText(uint32_t code, char* buffer, size_t size)
{
    ERR_error_string_n(code, buffer, size);
    return buffer;
}

TlsContext* TlsContextCreate(uint32_t& error)
{
    ERR_clear_error();
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    if (ctx == nullptr)
    {
        error = TakeError();
        return nullptr;
    }
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    if (SSL_CTX_set_default_verify_paths(ctx) != 1)
    {
        error = TakeError();
        SSL_CTX_free(ctx);
        return nullptr;
    }
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    // Every write hands over whole records or nothing, but the buffer address may differ
    // between retries (our transfer loop moves its pointer as bytes go out).
    SSL_CTX_set_mode(ctx, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    return new TlsContext{ctx};
}

void TlsContextFree(TlsContext* context)
{
    if (context == nullptr)
        return;
    SSL_CTX_free(context->ctx);
    delete context;
}

TlsConnection* TlsConnectionCreate(TlsContext* context, int32_t handle, const char* host, uint32_t& error,
                                   const char*& failedCall)
{
    ERR_clear_error();
    error = 0;
    failedCall = "SSL_new";
    SSL* ssl = SSL_new(context->ctx);
    if (ssl == nullptr)
    {
        error = TakeError();
        return nullptr;
    }
    failedCall = "SSL_set_fd";
    BIO* channel = Channel() != nullptr ? BIO_new(Channel()) : nullptr;
    if (channel == nullptr)
    {
        error = TakeError();
        SSL_free(ssl);
        return nullptr;
    }
    BIO_set_data(channel, reinterpret_cast<void*>(static_cast<intptr_t>(handle)));
    BIO_set_init(channel, 1);
    SSL_set_bio(ssl, channel, channel);
    SSL_set_connect_state(ssl);
    failedCall = "SSL_set1_host";
    if (host == nullptr || host[0] == 0)
    {
        SSL_free(ssl);
        return nullptr;
    }
    if (IsAddress(host))
    {
        // Addresses are checked against the certificate's IP entries and are never sent as
        // server names.
        if (X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host) != 1)
        {
            error = TakeError();
            SSL_free(ssl);
            return nullptr;
        }
    }
    else
    {
        failedCall = "SSL_set_tlsext_host_name";
        if (SSL_set_tlsext_host_name(ssl, host) != 1)
        {
            error = TakeError();
            SSL_free(ssl);
            return nullptr;
        }
        failedCall = "SSL_set1_host";
        if (SSL_set1_host(ssl, host) != 1)
        {
            error = TakeError();
            SSL_free(ssl);
            return nullptr;
        }
        SSL_set_hostflags(ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    }
    return new TlsConnection{ssl};
}

void TlsConnectionFree(TlsConnection* connection)
{
    if (connection == nullptr)
        return;
    SSL_free(connection->ssl);
    delete connection;
}

TlsStatus TlsHandshake(TlsConnection* connection, uint32_t& error)
{
    ERR_clear_error();
    errno = 0;
    int result = SSL_connect(connection->ssl);
    if (result == 1)
        return TlsStatus::Done;
    TlsStatus status = Classify(connection->ssl, result, error);
    if (status == TlsStatus::SystemError && error == 0)
        status = TlsStatus::Failed; // the peer went away in the middle of the handshake
    return status;
}

TlsStatus TlsWrite(TlsConnection* connection, const void* data, size_t length, size_t& written, uint32_t& error)
{
    ERR_clear_error();
    errno = 0;
    written = 0;
    if (SSL_write_ex(connection->ssl, data, length, &written) == 1)
        return TlsStatus::Done;
    return Classify(connection->ssl, 0, error);
}

TlsStatus TlsRead(TlsConnection* connection, void* buffer, size_t size, size_t& read, uint32_t& error)
{
    ERR_clear_error();
    errno = 0;
    read = 0;
    // A peer that ends the connection without its close notice is reported as a failure (the
    // library's "unexpected eof"): data framed by the connection's end may have been cut.
    if (SSL_read_ex(connection->ssl, buffer, size, &read) == 1)
        return TlsStatus::Done;
    return Classify(connection->ssl, 0, error);
}

TlsStatus TlsShutdown(TlsConnection* connection, uint32_t& error)
{
    ERR_clear_error();
    errno = 0;
    int result = SSL_shutdown(connection->ssl);
    if (result == 1)
        return TlsStatus::Done;
    if (result == 0)
        return TlsStatus::Sent;
    TlsStatus status = Classify(connection->ssl, result, error);
    // Once our close notice is out, a peer that simply ends the connection has nothing left to
    // tell us: that is the end of the close, not a failure.
    if ((SSL_get_shutdown(connection->ssl) & SSL_SENT_SHUTDOWN) != 0 &&
        ((status == TlsStatus::SystemError && error == 0) ||
         (status == TlsStatus::Failed && ERR_GET_REASON(error) == SSL_R_UNEXPECTED_EOF_WHILE_READING)))
        return TlsStatus::Done;
    return status;
}
