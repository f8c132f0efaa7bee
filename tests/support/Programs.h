#pragma once

#include <set>
#include <string>

// Writes an executable shell script (a stand-in for an outside program) and answers its path.
std::string WriteScript(const std::string& path, const std::string& body);

// The numbers of the descriptors that an "ls -l /proc/self/fd" listing shows, less ls's own
// handle on the folder it lists: what a child received from the program that started it.
std::set<int> ListedDescriptors(const std::string& listing);
