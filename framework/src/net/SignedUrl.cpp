#include "net/SignedUrl.h"

#include "core/DeploymentSettings.h"
#include "core/Digest.h"
#include "core/Log.h"

#include <atomic>
#include <cinttypes>
#include <cstdlib>
#include <ctime>

namespace
{
bool IsUnreserved(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

// Percent-encodes every byte but letters, digits, "-", ".", "_", "~" (and "/" when kept), with
// upper-case hexadecimal.
ClsString PercentEncode(const ClsString& text, bool keepSlash)
{
    static const char digits[] = "0123456789ABCDEF";
    ClsString out;
    const char* p = text.CStr();
    const char* run = p;
    for (; *p != 0; ++p)
    {
        auto c = static_cast<unsigned char>(*p);
        if (IsUnreserved(c) || (keepSlash && c == '/'))
            continue;
        out.AppendText(run, static_cast<size_t>(p - run));
        const char escape[3] = {'%', digits[c >> 4], digits[c & 15]};
        out.AppendText(escape, 3);
        run = p + 1;
    }
    out.AppendText(run, static_cast<size_t>(p - run));
    return out;
}
} // namespace

ClsString SignContentUrlAt(const ClsString& bucket, const ClsString& key, const ClsString& accessKeyId,
                           const ClsString& secretAccessKey, int64_t expires)
{
    // The path travels in the request line exactly as it is signed, so a key from outside can
    // neither break the request nor be signed differently from how it is sent. The keys the
    // program builds need no encoding and pass unchanged.
    ClsString path = PercentEncode(key, true);
    ClsString stringToSign;
    stringToSign.Format("GET\n\n\n%" PRId64 "\n/%s/%s", expires, bucket.CStr(), path.CStr());

    uint8_t digest[20];
    HmacSha1(secretAccessKey.CStr(), secretAccessKey.Length(), stringToSign.CStr(), stringToSign.Length(), digest);
    char* base64 = Base64EncodeBytes(digest, sizeof digest);
    ClsString signature = PercentEncode(base64 != nullptr ? base64 : "", false);
    std::free(base64);

    ClsString result;
    result.Format("/%s?AWSAccessKeyId=%s&Expires=%" PRId64 "&Signature=%s", path.CStr(),
                  PercentEncode(accessKeyId, false).CStr(), expires, signature.CStr());
    return result;
}

ClsString SignContentUrl(const ClsString& bucket, const ClsString& key, const ClsString& accessKeyId,
                         int64_t storeClockAhead)
{
    ClsString secret = ClsDeploymentSettings::Get().GetString("SecretAccessKey");
    if (secret.IsEmpty())
    {
        static std::atomic<bool> reported{false};
        if (!reported.exchange(true))
            Log("Error: SignContentUrl: no secret access key in the deployment settings\n");
    }
    int64_t expires = static_cast<int64_t>(std::time(nullptr)) + storeClockAhead + kSignedUrlLifetimeSeconds;
    return SignContentUrlAt(bucket, key, accessKeyId, secret, expires);
}
