#pragma once

#include "core/String.h"

#include <cstdint>

class ClsFontFace;
struct ClsSharedFace;

// A view's font: a font file and a pixel size. On the application thread the handle lends a
// loaded face for measuring and wrapping during layout; text draw nodes copy only the file name
// and size and let the render thread open its own face.
//
// Handles of the same file and size share one face through a process-wide counted table, so the
// many labels of the user interface load each font size once. A face whose last handle closed
// stays in the table, unused, among the few let go most recently: a list cleared and built
// again, or a view that reopens its font at its own size, finds it loaded with its glyph
// measures instead of reading the file again. Handles and the table belong to the application
// thread: no lock guards them.
class ClsFontHandle
{
public:
    ClsFontHandle() = default;
    ~ClsFontHandle();
    // A copy opens the same font (and counts in the table on its own).
    ClsFontHandle(const ClsFontHandle& other);
    ClsFontHandle& operator=(const ClsFontHandle& other);

    // Opens the font file (callers put the font folder in front) at the size. An open handle
    // stays as it is (SetSize changes the size). True whenever the handle has a face afterwards,
    // also one whose file did not load: it then measures 0 and its text draws nothing.
    bool Open(const ClsString& fileName, int32_t pixelSize);
    // Open(InFontFolder(fileName), pixelSize), without making the path each time (the many rows
    // and buttons of a long list).
    bool OpenInFontFolder(const char* fileName, int32_t pixelSize);
    // Lets the face go; after the last handle of a face it rests unused in the table (a face
    // whose file did not load is deleted at once, so that the file is tried again). Always true.
    bool Close();
    // Reopens the same file at another size. False when the handle never had a file.
    bool SetSize(int32_t pixelSize);

    // The width in pixels of the widest line (lines end at CR or LF).
    int32_t GetTextWidth(const ClsString& text) const;
    // int(pixel size x 1.2); 0 without a loaded face.
    int32_t GetLineHeight() const;

    const ClsString& GetFileName() const { return fileName_; }
    int32_t GetPixelSize() const { return pixelSize_; }
    // The shared face, or null while the handle is closed.
    ClsFontFace* GetFace() const { return face_; }
    bool IsOpen() const { return face_ != nullptr; }

    // How many faces handles hold, and how many rest unused (for tests).
    static int32_t OpenFaceCount();
    static int32_t IdleFaceCount();
    // How many unused faces the table keeps at most; the one let go longest ago goes first.
    static constexpr int32_t kIdleFaces = 8;

private:
    // Takes the face of a path the table keeps (opening it when no handle has it).
    bool OpenKept(const ClsString& path, int32_t pixelSize);

    ClsString fileName_; // borrows the table's kept path while the handle has one
    int32_t pixelSize_ = 0;
    ClsFontFace* face_ = nullptr;
    ClsSharedFace* shared_ = nullptr; // the table's entry of face_, counting this handle
};

// The path of one of the program's font files: the font folder followed by the name.
ClsString InFontFolder(const char* fileName);
