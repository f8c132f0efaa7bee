#pragma once

class ClsString;

// Files by UTF-8 path. Each answers false on failure and writes nothing to the log.

// True when the path names an existing file; false for folders and missing paths.
bool FileExists(const ClsString& path);
bool RemoveFile(const ClsString& path);
// Moves or renames a file, also across file systems; never replaces an existing target.
bool RenameFile(const ClsString& from, const ClsString& to);
