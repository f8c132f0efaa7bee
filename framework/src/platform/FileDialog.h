#pragma once

#include "core/List.h"

class ClsString;

// The system's file-open dialog (zenity), offering the given extensions (the list is consumed).
// It blocks the calling thread (the application thread) while it shows; the file-dialog flag
// (IsFileDialogOpen) is set for that time and cleared on every way out. True with the chosen
// path; false when the user cancelled or the dialog failed, leaving the path unchanged. On a
// failure, failure (when given) says why, for example that no dialog program is installed.
bool ChooseFileToOpen(ClsString& path, ClsList<ClsString>& extensions, ClsString* failure = nullptr);

// Tests put a stand-in for zenity here; null restores it.
void SetFileDialogProgram(const char* program);
