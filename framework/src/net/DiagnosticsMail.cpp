/*
 * Sends one file as a zipped mail attachment. The shorter SendDiagnosticsEmail fetches the account
 * from the deployment settings and calls the longer one, which does the work in a fixed order:
 * check the header texts, read the file, write the zip beside it, read the zip back, encode it,
 * delete it, and only then open the SMTP connection. A failure before that point is logged and
 * ends the call without network traffic. The big buffers are released as soon as the next form of
 * the data exists, as several copies would otherwise be held together.
 */
#include "net/DiagnosticsMail.h"

#include "core/DeploymentSettings.h"
#include "core/Digest.h"
#include "core/File.h"
#include "core/Log.h"
#include "core/String.h"
#include "net/SocketSmtp.h"
#include "platform/Files.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>
#include <zip.h>
#include <zlib.h>

namespace
{
// Base64 lines of the attachment.
constexpr size_t kBase64Line = 81;
constexpr int kDeflateLevel = 6;

// Reads the file in one call and fails on a short read, so bytes is complete whenever the answer
// is true. An empty file succeeds with an empty vector and skips the read.
bool ReadWholeFile(const ClsString& path, std::vector<uint8_t>& bytes)
{
    ClsFile file;
    if (!file.Open(path, false))
        return false;
    int32_t size = file.GetSize();
    if (size < 0)
        return false;
    bytes.resize(static_cast<size_t>(size));
    bool ok = size == 0 || file.Read(bytes.data(), bytes.size()) == bytes.size();
    file.Close();
    return ok;
}

// Writes an archive holding one deflated entry named entryName, without a date.
bool WriteZip(const ClsString& zipPath, const ClsString& entryName, const std::vector<uint8_t>& bytes)
{
    zipFile archive = zipOpen64(zipPath.CStr(), APPEND_STATUS_CREATE);
    if (archive == nullptr)
        return false;
    zip_fileinfo info;
    std::memset(&info, 0, sizeof info);
    // Sizes that do not fit the zip format's 32-bit fields need the zip64 form, and minizip has to
    // be told before the entry is opened.
    int zip64 = bytes.size() >= 0xffffffffu ? 1 : 0;
    bool ok = zipOpenNewFileInZip64(archive, entryName.CStr(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                    kDeflateLevel, zip64) == ZIP_OK;
    for (size_t done = 0; ok && done < bytes.size();)
    {
        // minizip takes the length as an unsigned int, so larger data goes in pieces of at most 1
        // GiB: 2.5 GiB is written as 1, 1 and 0.5. With no bytes the loop is skipped and the entry
        // is simply empty.
        size_t chunk = bytes.size() - done < (1u << 30) ? bytes.size() - done : (1u << 30);
        ok = zipWriteInFileInZip(archive, bytes.data() + done, static_cast<unsigned>(chunk)) == ZIP_OK;
        done += chunk;
    }
    if (ok)
        ok = zipCloseFileInZip(archive) == ZIP_OK;
    // zipClose stands before ok so that it runs after a failed write too; otherwise the archive
    // handle would stay open.
    return zipClose(archive, nullptr) == ZIP_OK && ok;
}

// The date and time now in the form mail headers use: "Tue, 05 Mar 2024 14:07:09 +0100".
ClsString MailDate()
{
    // Mail headers need the English names, which strftime would replace under another locale.
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // tm_gmtoff counts seconds east of UTC. The sign is split off before dividing, so that hours
    // and minutes are both positive: -12600 becomes -210 minutes, then '-' and 210, printed as
    // -0330.
    int64_t offset = local.tm_gmtoff / 60;
    char sign = offset < 0 ? '-' : '+';
    if (offset < 0)
        offset = -offset;
    ClsString date;
    date.Format("%s, %02d %s %04d %02d:%02d:%02d %c%02d%02d", kDays[local.tm_wday % 7], local.tm_mday,
                kMonths[local.tm_mon % 12], local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec, sign,
                static_cast<int>(offset / 60), static_cast<int>(offset % 60));
    return date;
}

// Base64 of bytes with a line end after every kBase64Line characters and at the end.
ClsString Base64Lines(const std::vector<uint8_t>& bytes)
{
    char* encoded = Base64EncodeBytes(bytes.data(), bytes.size());
    if (encoded == nullptr)
        return ClsString();
    size_t length = std::strlen(encoded);
    ClsString lines;
    // Room for the text plus one line end for each line begun. With 200 characters the lines hold
    // 81, 81 and 38, and 200 / 81 + 1 gives their 3 line ends.
    char* out = lines.GetBuffer(length + length / kBase64Line + 1);
    if (out != nullptr)
    {
        for (size_t i = 0; i < length; i += kBase64Line)
        {
            size_t count = length - i < kBase64Line ? length - i : kBase64Line;
            std::memcpy(out, encoded + i, count);
            out += count;
            *out++ = '\n';
        }
        *out = 0;
    }
    // The encoder's buffer is released by hand here, also when GetBuffer gave nothing. The result
    // is then empty, which the caller treats as a failed attachment.
    std::free(encoded);
    return lines;
}

// A line break would end the header and start another one, and a quote would end the quoted
// attachment name early. The host is not tested, because it does not go into the message.
bool FitsHeader(const ClsString& text)
{
    return std::strpbrk(text.CStr(), "\r\n\"") == nullptr;
}
} // namespace

bool SendDiagnosticsEmail(const ClsString& folder, const ClsString& fileName, const ClsString& subject,
                          const ClsString& host, const ClsString& user, const ClsString& password)
{
    ClsLogScope scope("SendDiagnosticsEmail(%s, %s, %s, %s, %s, %s)\n", folder.CStr(), fileName.CStr(), subject.CStr(),
                      host.CStr(), user.CStr(), "<removed>");
    ClsDeploymentSettings& settings = ClsDeploymentSettings::Get();
    ClsString recipient = settings.GetString("DiagnosticsRecipient");
    if (!FitsHeader(fileName) || !FitsHeader(subject) || !FitsHeader(user) || !FitsHeader(recipient))
    {
        Log("Error: diagnostic mail: a name, subject or address does not fit a mail header\n");
        return false;
    }
    if (recipient.IsEmpty() || user.IsEmpty())
    {
        Log("Error: diagnostic mail: no recipient or account is configured\n");
        return false;
    }

    ClsString path(folder, fileName);
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(path, bytes))
    {
        Log("Error: diagnostic mail: cannot read %s\n", path.CStr());
        return false;
    }
    ClsString zipPath(path, ".zip");
    bool zipped = WriteZip(zipPath, fileName, bytes);
    // clear alone keeps the vector's memory; shrink_to_fit asks for it to be given back before the
    // archive and its Base64 text, a third larger, are built.
    bytes.clear();
    bytes.shrink_to_fit();
    std::vector<uint8_t> archive;
    if (zipped)
        zipped = ReadWholeFile(zipPath, archive) && !archive.empty();
    ClsString attachment;
    if (zipped)
        attachment = Base64Lines(archive);
    archive.clear();
    archive.shrink_to_fit();
    // Runs whether or not zipping worked, and before the connection is opened, so a failed mail
    // leaves no archive behind either.
    RemoveFile(zipPath);
    if (!zipped || attachment.IsEmpty())
    {
        Log("Error: diagnostic mail: cannot zip %s\n", path.CStr());
        return false;
    }

    bool result = false;
    {
        ClsSocketSmtp smtp;
        smtp.SetEhloName(settings.GetString("MailEhloName"));
        if (smtp.Open(true, false, true))
        {
            smtp.Connect(host, user, password);
            ClsString message;
            // The empty line at the end of the format separates the headers from the body; the
            // Base64 text must follow it directly.
            message.Format("From: %s\nTo: %s\nDate: %s\nSubject: %s\nMIME-Version: 1.0\nContent-Type: application/zip\n"
                           "Content-Transfer-Encoding: base64\nContent-Disposition: attachment; filename=\"%s.zip\"\n\n",
                           user.CStr(), recipient.CStr(), MailDate().CStr(), subject.CStr(), fileName.CStr());
            message.Append(attachment);
            attachment = ClsString();
            // This answer alone decides the result; whatever Quit does afterwards does not change
            // it.
            result = smtp.SendEmail(user, recipient, message);
            smtp.Quit();
        }
    }
    Log(result ? "Diagnostic mail of %s sent\n" : "Error: diagnostic mail of %s not sent\n", fileName.CStr());
    return result;
}

bool SendDiagnosticsEmail(const ClsString& folder, const ClsString& fileName, const ClsString& subject)
{
    const ClsDeploymentSettings& settings = ClsDeploymentSettings::Get();
    return SendDiagnosticsEmail(folder, fileName, subject, settings.GetString("MailHost"),
                                settings.GetString("MailAccount"), settings.GetString("MailPassword"));
}
