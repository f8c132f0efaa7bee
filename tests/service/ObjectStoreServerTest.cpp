// The object store's stand-in as the demo runs it: the previews and the projection's backgrounds
// are public (served unsigned, over plain HTTP too), everything else needs a signature and TLS.
// A key is one object's name: no key that climbs or skips a part reaches another object, whether
// it is signed or not, over either kind of connection.
#include "net/SignedUrl.h"
#include "support/ObjectStoreStandIn.h"
#include "support/TempFolder.h"
#include "support/TestServers.h"
#include "support/XServer.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

namespace
{
constexpr char kBucket[] = "cantilune-demo";
constexpr char kAccessKey[] = "DEMOKEY";
constexpr char kSecret[] = "demo-secret";
constexpr char kTrack[] = "the verse's stem";
constexpr char kBackground[] = "a background";
constexpr char kPreview[] = "a preview";

struct Answer
{
    std::string status;
    std::string body;
};

// GET of the path (with its query) as it is written, never tidied by the client.
Answer Get(const std::string& scheme, const std::string& host, const std::string& path)
{
    std::string output;
    RunOnDisplay("", {"curl", "-sS", "--max-time", "20", "--path-as-is", "--cacert", TestCertificates::Get().authority,
                      "-w", "\n%{http_code}", scheme + "://" + host + path},
                 &output);
    const size_t end = output.rfind('\n');
    if (end == std::string::npos)
        return {output, ""};
    return {output.substr(end + 1), output.substr(0, end)};
}

std::string Signed(const std::string& key)
{
    return SignContentUrlAt(ClsString(kBucket), ClsString(key.c_str()), ClsString(kAccessKey), ClsString(kSecret),
                            int64_t(std::time(nullptr)) + 600)
        .CStr();
}

class ObjectStoreServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        WriteWholeFile(root / "contentV2/audio/song/verse.ogg", kTrack);
        WriteWholeFile(root / "contentV2/audio/song/Preview.mp3", kPreview);
        WriteWholeFile(root / "contentV1/visual2/dawn.png", kBackground);
        WriteWholeFile(root / "contentV1/visual2/more/dusk.png", kBackground);
        ASSERT_TRUE(store.Start(root.Path(), kBucket, kAccessKey, kSecret,
                                {"contentV1/visual2/*", "contentV2/audio/*/Preview.mp3"}, true));
    }

    TempFolder root;
    ObjectStoreStandIn store;
};
} // namespace

TEST_F(ObjectStoreServerTest, PublicObjectsComeUnsignedAndTheRestOnlySignedOverTls)
{
    struct Case
    {
        const char* key;
        bool sign;
        const char* scheme;
        const char* status;
        const char* body;
    };
    const Case cases[] = {
        {"contentV1/visual2/dawn.png", false, "http", "200", kBackground},
        {"contentV1/visual2/dawn.png", false, "https", "200", kBackground},
        {"contentV2/audio/song/Preview.mp3", false, "http", "200", kPreview},
        {"contentV2/audio/song/verse.ogg", true, "https", "200", kTrack},
        {"contentV2/audio/song/verse.ogg", false, "https", "403", nullptr},
        // What needs a signature never goes in the clear, signed or not.
        {"contentV2/audio/song/verse.ogg", true, "http", "403", nullptr},
        // A public pattern's "*" stands for one part of the key, not for a path.
        {"contentV1/visual2/more/dusk.png", false, "http", "403", nullptr},
        {"contentV1/visual2/more/dusk.png", true, "https", "200", kBackground},
    };
    for (const Case& c : cases)
    {
        const std::string path = c.sign ? Signed(c.key) : std::string("/") + c.key;
        const Answer answer = Get(c.scheme, store.Host(), path);
        EXPECT_EQ(answer.status, c.status) << c.scheme << " " << path << ": " << answer.body;
        if (c.body != nullptr)
        {
            EXPECT_EQ(answer.body, c.body) << c.scheme << " " << path;
        }
    }
}

TEST_F(ObjectStoreServerTest, AKeyThatClimbsOrSkipsAPartIsRefusedSignedOrNotOverEitherConnection)
{
    struct Case
    {
        const char* key; // as it goes in the request line
        bool signable;   // literal text that a signature can be made over as it is sent
    };
    const Case cases[] = {
        {"contentV1/visual2/../../contentV2/audio/song/verse.ogg", true},
        {"contentV1/visual2/./../../contentV2/audio/song/verse.ogg", true},
        {"contentV1/visual2//../../contentV2/audio/song/verse.ogg", true},
        {"contentV2/audio/song/../song/verse.ogg", true},
        {"contentV2/audio/x/../song/Preview.mp3", true},
        {"contentV1/visual2/../../../" , true},
        {"/contentV2/audio/song/verse.ogg", true},
        {"contentV2//audio/song/verse.ogg", true},
        {"contentV1/visual2/%2E%2E/%2e%2e/contentV2/audio/song/verse.ogg", false},
        {"contentV1/visual2/..%2F..%2FcontentV2%2Faudio%2Fsong%2Fverse.ogg", false},
        {"contentV1%2Fvisual2%2F%2E%2E%2F%2E%2E%2FcontentV2%2Faudio%2Fsong%2Fverse.ogg", false},
    };
    for (const Case& c : cases)
    {
        std::vector<std::string> paths = {std::string("/") + c.key};
        if (c.signable)
            paths.push_back(Signed(c.key));
        for (const std::string& path : paths)
            for (const char* scheme : {"http", "https"})
            {
                const Answer answer = Get(scheme, store.Host(), path);
                EXPECT_EQ(answer.status, "400") << scheme << " " << path << ": " << answer.body;
                EXPECT_EQ(answer.body.find(kTrack), std::string::npos) << scheme << " " << path;
            }
    }
    // Each was refused as a key, not for want of a signature.
    for (const ObjectStoreRequest& request : store.Requests())
        EXPECT_EQ(request.accepted, "Invalid key") << request.key;
}
