#include "support/Programs.h"

#include "support/TempFolder.h"

#include <sys/stat.h>

std::string WriteScript(const std::string& path, const std::string& body)
{
    WriteWholeFile(path, "#!/bin/sh\n" + body + "\n");
    chmod(path.c_str(), 0755);
    return path;
}
