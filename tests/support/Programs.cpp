/*
 * Writes small executable scripts and reads descriptor numbers out of a listing's text.
 */
#include "support/Programs.h"

#include "support/TempFolder.h"

#include <cstdlib>
#include <sstream>
#include <sys/stat.h>

std::string WriteScript(const std::string& path, const std::string& body)
{
    WriteWholeFile(path, "#!/bin/sh\n" + body + "\n");
    chmod(path.c_str(), 0755);
    return path;
}

std::set<int> ListedDescriptors(const std::string& listing)
{
    std::set<int> numbers;
    std::istringstream lines(listing);
    std::string line;
    while (std::getline(lines, line))
    {
        const size_t arrow = line.find(" -> ");
        if (arrow == std::string::npos)
            continue;
        const std::string target = line.substr(arrow + 4);
        // A target like /proc/1234/fd is the listed folder itself, held open by ls.
        if (target.rfind("/proc/", 0) == 0 && target.size() > 3 && target.compare(target.size() - 3, 3, "/fd") == 0)
            continue;
        // The number is the last word before the arrow: "64 3 -> /dev/null" gives 3.
        const size_t start = line.rfind(' ', arrow - 1) + 1;
        numbers.insert(std::atoi(line.c_str() + start));
    }
    return numbers;
}
