#include "core/DeploymentSettings.h"
#include "net/SignedUrl.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <sstream>
#include <string>
#include <vector>

namespace
{
const char kAccessKeyId[] = "AKIAIOSFODNN7EXAMPLE";
const char kSecret[] = "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY";

// Signs each (bucket, key, expiry) with Python's hmac, base64 and urllib, one path per line.
std::vector<std::string> SignedByPython(const std::vector<std::vector<std::string>>& cases)
{
    const char* script = "import sys,hmac,hashlib,base64\n"
                         "from urllib.parse import quote\n"
                         "secret, akid = sys.argv[1].encode(), sys.argv[2]\n"
                         "for bucket, key, expires in zip(*[iter(sys.argv[3:])] * 3):\n"
                         "    path = quote(key, safe=\"/\")\n"
                         "    text = \"GET\\n\\n\\n%s\\n/%s/%s\" % (expires, bucket, path)\n"
                         "    sig = base64.b64encode(hmac.new(secret, text.encode(), hashlib.sha1).digest())\n"
                         "    print(\"/%s?AWSAccessKeyId=%s&Expires=%s&Signature=%s\" % "
                         "(path, akid, expires, quote(sig, safe=\"\")))\n";
    std::string command = "/usr/bin/python3 -c '" + std::string(script) + "' '" + kSecret + "' " + kAccessKeyId;
    for (const auto& c : cases)
        for (const std::string& argument : c)
            command += " '" + argument + "'";
    std::vector<std::string> lines;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return lines;
    std::string output;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
        output += buffer;
    pclose(pipe);
    std::istringstream stream(output);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}
} // namespace

TEST(SignedUrlTest, MatchesAnIndependentSignature)
{
    std::vector<std::vector<std::string>> cases = {
        {"b", "k", "1700000000"},
        {"cantilune-content", "contentV2/audio/S10001/Vocals.ogg", "1700003600"},
        {"cantilune-content", "contentV2/audio/Song With Space/Main\r\nX: y.ogg", "1700007200"},
    };
    // Enough expiries that the signatures' Base64 holds "+" and "/" somewhere.
    for (int i = 0; i < 40; ++i)
        cases.push_back({"bucket", "contentV2/audio/S2/Track.ogg", std::to_string(1800000000 + i)});
    std::vector<std::string> expected = SignedByPython(cases);
    ASSERT_EQ(expected.size(), cases.size()) << "python3 did not answer";
    bool sawPlus = false, sawSlash = false;
    for (size_t i = 0; i < cases.size(); ++i)
    {
        ClsString signed_ = SignContentUrlAt(cases[i][0].c_str(), cases[i][1].c_str(), kAccessKeyId, kSecret,
                                             std::stoll(cases[i][2]));
        EXPECT_EQ(std::string(signed_.CStr()), expected[i]) << i;
        sawPlus = sawPlus || std::string(signed_.CStr()).find("%2B") != std::string::npos;
        sawSlash = sawSlash || std::string(signed_.CStr()).find("%2F") != std::string::npos;
    }
    EXPECT_TRUE(sawPlus);
    EXPECT_TRUE(sawSlash);
}

TEST(SignedUrlTest, Shape)
{
    std::string path = SignContentUrlAt("b", "k", kAccessKeyId, kSecret, 1700000000).CStr();
    EXPECT_EQ(path.rfind("/k?AWSAccessKeyId=AKIAIOSFODNN7EXAMPLE&Expires=1700000000&Signature=", 0), 0u);
    // 28 Base64 characters, the padding "=" encoded.
    EXPECT_EQ(path.substr(path.size() - 3), "%3D");
    EXPECT_EQ(path.find(kSecret), std::string::npos);

    // A key from outside cannot break the request line.
    std::string odd = SignContentUrlAt("b", "a b\r\n?x=1#f", kAccessKeyId, kSecret, 1).CStr();
    EXPECT_EQ(odd.find_first_of(" \r\n#"), std::string::npos);
    EXPECT_EQ(odd.rfind("/a%20b%0D%0A%3Fx%3D1%23f?", 0), 0u);
}

TEST(SignedUrlTest, SignsWithTheDeployedSecretForAnHour)
{
    ClsDeploymentSettings& settings = ClsDeploymentSettings::Get();
    ClsString oldSecret = settings.GetString("SecretAccessKey");
    settings.Set("SecretAccessKey", kSecret);
    int64_t before = static_cast<int64_t>(std::time(nullptr)) + kSignedUrlLifetimeSeconds;
    std::string path = SignContentUrl("b", "k", kAccessKeyId).CStr();
    int64_t after = static_cast<int64_t>(std::time(nullptr)) + kSignedUrlLifetimeSeconds;
    settings.Set("SecretAccessKey", oldSecret);

    size_t at = path.find("&Expires=");
    ASSERT_NE(at, std::string::npos);
    int64_t expires = std::stoll(path.substr(at + 9));
    EXPECT_GE(expires, before);
    EXPECT_LE(expires, after);
    EXPECT_EQ(path, SignContentUrlAt("b", "k", kAccessKeyId, kSecret, expires).CStr());
}
