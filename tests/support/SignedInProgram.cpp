#include "support/SignedInProgram.h"

#include "support/ModelFixtures.h"
#include "support/OnlineFixtures.h"
#include "support/TempFolder.h"
#include "support/TestServers.h"

#include <filesystem>

bool ClsSignedInProgram::Start(ProgramRun& run, WebServiceStandIn& service, ObjectStoreStandIn& store,
                               const std::string& storeRoot, ClsJson data, const std::string& hook,
                               std::string& failure) const
{
    if (!store.Start(storeRoot, bucket, accessKey, secret))
    {
        failure = "the object store's stand-in did not start";
        return false;
    }
    AddSignedInDevice(data, cookie);
    if (!service.Start(WriteJson(data), clock))
    {
        failure = "the web service's stand-in did not start";
        return false;
    }
    std::filesystem::create_directories(run.DataFolder());
    SeedSignedInDatabase(run.DataFolder() + "/client.db", cookie);
    WriteWholeFile(run.home / "deployment.conf", "WebHost=" + service.Host() + "\nContentHost=" + store.Host() +
                                                     "\nContentBucket=" + bucket + "\nAccessKeyId=" + accessKey +
                                                     "\nSecretAccessKey=" + secret + "\n");
    const std::vector<std::string> variables = {"CANTILUNE_DEPLOYMENT=" + run.home / "deployment.conf",
                                                "SSL_CERT_FILE=" + TestCertificates::Get().authority,
                                                "CANTILUNE_INTERNET_CONNECTED=1"};
    const bool started = hook.empty() ? run.Start(variables) : run.StartHooked(hook, variables);
    if (!started)
        failure = run.Failure();
    return started;
}
