#pragma once

#include <cstdint>

class ClsString;

// Files by UTF-8 path. Each answers false on failure and writes nothing to the log.

// True when the path names an existing file; false for folders and missing paths.
bool FileExists(const ClsString& path);
bool RemoveFile(const ClsString& path);
// The size in bytes of a regular file; false for folders and missing paths.
bool GetFileSize(const ClsString& path, uint64_t& size);
// Removes the file at the relative path beneath the folder without following a link on the way:
// a link met there, as a folder of the path or as the file, is removed itself, and what it leads
// to stays. So nothing outside the folder's own tree of real folders is ever removed. True when
// the path is gone (also when there was nothing there or a link on the way was removed); false
// when something could not be removed, or the path names a folder.
bool RemoveFileBeneath(const ClsString& folder, const ClsString& relative);
// Moves or renames a file, also across file systems; never replaces an existing target.
bool RenameFile(const ClsString& from, const ClsString& to);

// Flushes the file's bytes to the disk (fsync). False when it cannot be opened or flushed.
bool SyncFile(const ClsString& path);
// Flushes the folder that holds the path (the text before its last '/'), so that a name just
// made, renamed or removed in it survives a power cut.
bool SyncFolderOf(const ClsString& path);
// Flushes the file, moves it over the target (replacing one that is there) and flushes the
// folder: the target is the old file or the whole new one, whenever the power goes.
bool ReplaceFileDurably(const ClsString& from, const ClsString& to);

// Copies a regular file to a new file: anything else (a FIFO, a device, a folder) is refused
// without being read. The bytes go to an exclusively created temporary beside the target, which
// takes the target's name only once it is whole and never replaces a file already there. False,
// leaving nothing behind, on any failure.
bool CopyRegularFile(const ClsString& from, const ClsString& to);

// Makes a new folder that only this user can enter (mode 0700) under $TMPDIR (when it names an
// absolute folder), else "/tmp", with the prefix and six random characters in its name; its path,
// ending in "/", goes to path. False, with nothing made, on a failure.
bool MakePrivateTempFolder(const char* prefix, ClsString& path);
// Removes an empty folder.
bool RemoveEmptyFolder(const ClsString& path);
