/*
 * Works out where the program keeps its files and where it finds those shipped with it.
 * ReadFolderBases turns environment variables, backed by the home folder, into three bases;
 * FindContentFolder and FindDataFolder try them in different orders through FirstUsable, which
 * creates the application's sub-folder. Folder texts end in a slash, so names are simply appended.
 * FindResourceFolder only looks and creates nothing.
 */
#include "platform/Folders.h"

#include "core/File.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
bool IsAbsolute(const char* path)
{
    return path != nullptr && path[0] == '/';
}

ClsString WithSlash(const char* path)
{
    ClsString text(path);
    if (text.IsEmpty() || text.CStr()[text.Length() - 1] != '/')
        text.Append("/");
    return text;
}

ClsString HomeFolder()
{
    const char* home = std::getenv("HOME");
    if (IsAbsolute(home))
        return WithSlash(home);
    // found->pw_dir points into this buffer, so it must be used while the buffer lives.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // getpwuid_r also returns 0 when the user has no entry, leaving found null, hence both tests.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        IsAbsolute(found->pw_dir))
        return WithSlash(found->pw_dir);
    return ClsString();
}

ClsString BaseFolder(const char* variable, const ClsString& home, const char* fallback)
{
    const char* value = std::getenv(variable);
    if (IsAbsolute(value))
        return WithSlash(value);
    // Without a home, ".config/" alone would be relative to the working folder; the base stays
    // empty and FirstUsable skips it.
    if (home.IsEmpty())
        return ClsString();
    return ClsString(home, fallback);
}

bool FirstUsable(const ClsString* bases[3], const ClsString& applicationName, ClsString& folder,
                 ClsString* passedOver = nullptr)
{
    // An empty name would make the base folder itself the candidate.
    if (applicationName.IsEmpty())
        return false;
    for (int i = 0; i < 3; ++i)
    {
        if (bases[i]->IsEmpty())
            continue;
        ClsString candidate(ClsString(*bases[i], applicationName), "/");
        // A folder that is there may still refuse new files, so write and search permission are
        // asked for too.
        if (CreateFolders(candidate) && access(candidate.CStr(), W_OK | X_OK) == 0)
        {
            folder = candidate;
            return true;
        }
        if (passedOver != nullptr && passedOver->IsEmpty())
            *passedOver = candidate;
    }
    return false;
}
} // namespace

ClsFolderBases ReadFolderBases()
{
    ClsString home = HomeFolder();
    ClsFolderBases bases;
    bases.roaming = BaseFolder("XDG_CONFIG_HOME", home, ".config/");
    bases.local = BaseFolder("XDG_DATA_HOME", home, ".local/share/");
    bases.documents = BaseFolder("XDG_DOCUMENTS_DIR", home, "Documents/");
    return bases;
}

bool FindContentFolder(const ClsFolderBases& bases, const ClsString& applicationName, ClsString& folder,
                       ClsString* passedOver)
{
    const ClsString* order[3] = {&bases.local, &bases.roaming, &bases.documents};
    // FirstUsable writes only into an empty text, so one left from an earlier call would hide the
    // new refusal.
    if (passedOver != nullptr)
        *passedOver = ClsString();
    return FirstUsable(order, applicationName, folder, passedOver);
}

bool FindDataFolder(const ClsFolderBases& bases, const ClsString& applicationName, ClsString& folder)
{
    const ClsString* order[3] = {&bases.roaming, &bases.local, &bases.documents};
    return FirstUsable(order, applicationName, folder);
}

bool FindResourceFolder(ClsString& folder)
{
    struct stat info;
    const char* chosen = std::getenv("CANTILUNE_RESOURCES");
    if (chosen != nullptr && chosen[0] != 0)
    {
        folder = WithSlash(chosen);
        // A set variable is final: when it names no folder, the places around the program are not
        // tried.
        return stat(folder.CStr(), &info) == 0 && S_ISDIR(info.st_mode);
    }
    char program[PATH_MAX];
    // readlink adds no closing zero, so one byte is kept free for it.
    ssize_t length = readlink("/proc/self/exe", program, sizeof(program) - 1);
    if (length <= 0)
    {
        folder = "resources/";
        return false;
    }
    program[length] = 0;
    char* slash = std::strrchr(program, '/');
    if (slash != nullptr)
        slash[1] = 0;
    // The build puts the files beside the program; an installed program (<prefix>/lib/cantilune,
    // or <prefix>/bin) finds them under <prefix>/share, wherever the prefix lies, so a package or
    // a DESTDIR works alike.
    const ClsString beside(ClsString(program), "resources/");
    // From "/usr/lib/cantilune/" this leads to "/usr/share/cantilune/"; the next one leads there
    // from "/usr/bin/".
    const ClsString installed(ClsString(program), "../../share/cantilune/");
    const ClsString shared(ClsString(program), "../share/cantilune/");
    for (const ClsString* candidate : {&beside, &installed, &shared})
    {
        if (stat(candidate->CStr(), &info) == 0 && S_ISDIR(info.st_mode))
        {
            folder = *candidate;
            return true;
        }
    }
    folder = beside;
    return false;
}
