/*
 * Gives tests a private scratch folder and the whole-file helpers used around it. The constructor
 * makes the folder and stores its path with a closing slash, so a file name can simply be
 * appended, and the destructor removes the tree. The helpers are independent of the class and work
 * on any path.
 */
#include "support/TempFolder.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <unistd.h>

TempFolder::TempFolder()
{
    // mkdtemp replaces the six X's in place, so it needs this writable copy.
    std::string pattern = (std::filesystem::temp_directory_path() / "cantilune-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern + "/";
}

TempFolder::~TempFolder()
{
    // Passing an error_code keeps remove_all from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

// Both open their file closed on exec: a child that another thread starts meanwhile must not
// keep it (a script being written could not be run while a child held it open for writing).
std::string ReadWholeFile(const std::string& path)
{
    std::string text;
    const int handle = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (handle < 0)
        return text;
    char buffer[65536];
    for (;;)
    {
        // An interrupted read is retried. Any other error ends the loop like end of file, so the
        // caller gets what was read so far.
        const ssize_t count = read(handle, buffer, sizeof buffer);
        if (count > 0)
            text.append(buffer, static_cast<size_t>(count));
        else if (count == 0 || errno != EINTR)
            break;
    }
    close(handle);
    return text;
}

bool WriteWholeFile(const std::string& path, const std::string& bytes)
{
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    const int handle = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (handle < 0)
        return false;
    size_t done = 0;
    while (done < bytes.size())
    {
        const ssize_t count = write(handle, bytes.data() + done, bytes.size() - done);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        done += static_cast<size_t>(count);
    }
    return close(handle) == 0 && done == bytes.size();
}

bool PathExists(const std::string& path)
{
    return std::filesystem::exists(path);
}

std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size())
    {
        // "a\n\nb" gives "a", "" and "b", while "a\n" gives only "a", because start then equals
        // the size and the loop ends.
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}
