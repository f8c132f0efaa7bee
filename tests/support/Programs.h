#pragma once

#include <string>

// Writes an executable shell script (a stand-in for an outside program) and answers its path.
std::string WriteScript(const std::string& path, const std::string& body);
