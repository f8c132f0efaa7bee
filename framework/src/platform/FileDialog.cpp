/*
 * Runs an external chooser program and turns its exit code and output into a path, a cancellation
 * or a failure text. The caller's extensions become one filter argument, the program's name is
 * copied under a mutex, and a scope object keeps the file-dialog flag set until the function
 * returns. A cancellation leaves the failure text untouched, so a caller can tell it from a
 * failure only by passing in an empty text.
 */
#include "platform/FileDialog.h"

#include "core/Globals.h"
#include "core/String.h"
#include "platform/ChildProcess.h"

#include <mutex>

namespace
{
std::mutex programMutex;
ClsString dialogProgram("zenity");

// Clears the flag however the dialog ends.
class ClsDialogFlag
{
public:
    ClsDialogFlag() { SetFileDialogOpen(true); }
    ~ClsDialogFlag() { SetFileDialogOpen(false); }
    ClsDialogFlag(const ClsDialogFlag&) = delete;
    ClsDialogFlag& operator=(const ClsDialogFlag&) = delete;
};

void SetFailure(ClsString* failure, const ClsString& text)
{
    if (failure != nullptr)
        *failure = text;
}
} // namespace

void SetFileDialogProgram(const char* program)
{
    std::lock_guard<std::mutex> lock(programMutex);
    dialogProgram = program != nullptr ? program : "zenity";
}

bool ChooseFileToOpen(ClsString& path, ClsList<ClsString>& extensions, ClsString* failure)
{
    ClsDialogFlag flag;
    ClsString program;
    {
        // The lock covers only the copy, so SetFileDialogProgram need not wait while a dialog
        // shows.
        std::lock_guard<std::mutex> lock(programMutex);
        program = dialogProgram;
    }
    // One filter of the accepted extensions in either case, then every file.
    ClsString patterns;
    for (const ClsString& extension : extensions)
    {
        ClsString lower;
        ClsString upper;
        lower.Format("*.%s", extension.CStr());
        // "jpg" gives "*.jpg *.JPG"; an extension without letters, such as "001", is added once.
        upper = lower.ToUpper();
        patterns.Append(patterns.IsEmpty() ? "" : " ");
        patterns.Append(lower);
        if (upper != lower)
        {
            patterns.Append(" ");
            patterns.Append(upper);
        }
    }
    extensions.Clear();

    ClsList<ClsString> arguments;
    arguments.Append("--file-selection");
    if (!patterns.IsEmpty())
        arguments.Append(ClsString("--file-filter=", patterns));
    arguments.Append("--file-filter=All files | *");

    ClsString output;
    ClsString why;
    int32_t exitCode = -1;
    bool notFound = false;
    if (!RunProgram(program, arguments, output, exitCode, notFound, why))
    {
        if (notFound)
            why = "No file dialog program is installed (zenity is needed to choose files).";
        SetFailure(failure, why);
        return false;
    }
    if (exitCode == 1)
        return false; // cancelled
    // The path comes back on one line.
    uint32_t length = output.Length();
    if (length > 0 && output.CStr()[length - 1] == '\n')
        output = output.Left(length - 1);
    // Exit code 0 without output counts as a failure too, so path is never set to an empty text.
    if (exitCode != 0 || output.IsEmpty())
    {
        ClsString text;
        text.Format("The file dialog failed (exit code %d).", exitCode);
        SetFailure(failure, text);
        return false;
    }
    path = output;
    return true;
}
