#pragma once

#include <cstddef>
#include <cstdint>

// The TLS client over a connected socket handle. One client context serves every connection;
// it trusts the system's default verify paths (SSL_CERT_FILE / SSL_CERT_DIR when set) and
// verifies every peer's chain and host name.
struct TlsContext;
struct TlsConnection;

// Outcome of one TLS step.
enum class TlsStatus
{
    Done,       // handshake finished, bytes moved, or shutdown complete
    Sent,       // shutdown: our close notice went out, the peer's is still awaited
    WantRead,   // retry when the socket is readable
    WantWrite,  // retry when the socket is writable
    Closed,     // the peer sent its close notice
    SystemError, // the socket failed; error holds a socket-layer code (0 = the peer vanished)
    Failed,     // a TLS failure; error holds the library's code (0 = none was given)
};

void TlsInitialise();
// The library's text for one of its codes.
const char* TlsErrorText(uint32_t code, char* buffer, size_t size);

TlsContext* TlsContextCreate(uint32_t& error);
void TlsContextFree(TlsContext* context);

// A client connection on handle that sends host as the server name (unless it is an address)
// and accepts only a certificate for host. An empty host is refused: there would be nothing to
// verify the peer against.
TlsConnection* TlsConnectionCreate(TlsContext* context, int32_t handle, const char* host, uint32_t& error,
                                   const char*& failedCall);
void TlsConnectionFree(TlsConnection* connection);

TlsStatus TlsHandshake(TlsConnection* connection, uint32_t& error);
TlsStatus TlsWrite(TlsConnection* connection, const void* data, size_t length, size_t& written, uint32_t& error);
TlsStatus TlsRead(TlsConnection* connection, void* buffer, size_t size, size_t& read, uint32_t& error);
TlsStatus TlsShutdown(TlsConnection* connection, uint32_t& error);
