#pragma once

#include "support/TestServers.h"

#include <cstdio>
#include <cstdlib>
#include <string>

// What the benchmarks that talk to the test servers and stand-ins do first: trust the test
// authority their certificates come from, say whether the machine counts as online, and make a
// scratch folder /tmp/cantilune-<name>-XXXXXX. False (with a line on standard error) when the
// certificates or the folder could not be made.
inline bool PrepareServiceBench(const char* name, bool online, std::string& folder)
{
    const TestCertificates& certificates = TestCertificates::Get();
    if (!certificates.ok)
    {
        std::fprintf(stderr, "could not make the test certificates\n");
        return false;
    }
    setenv("SSL_CERT_FILE", certificates.authority.c_str(), 1);
    setenv("CANTILUNE_INTERNET_CONNECTED", online ? "1" : "0", 1);
    std::string pattern = std::string("/tmp/cantilune-") + name + "-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr)
    {
        std::fprintf(stderr, "could not make a scratch folder\n");
        return false;
    }
    folder = pattern;
    return true;
}
