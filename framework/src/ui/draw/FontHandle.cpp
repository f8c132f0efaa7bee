#include "ui/draw/FontHandle.h"

#include "core/Globals.h"
#include "ui/draw/FontFace.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <new>
#include <vector>

// One face of the table: its file (a kept path) and size, how many handles hold it, and, while
// none does, when it was let go.
struct ClsSharedFace
{
    const ClsString* path = nullptr;
    int32_t pixelSize = 0;
    int32_t count = 0;
    uint64_t letGo = 0;
    ClsFontFace* face = nullptr;
};

namespace
{
// Every face, held or resting, and every font path. A program uses a few dozen faces of a
// handful of files: a walk finds a face by the address of its kept path and its size sooner
// than a hash of the path would. Each path is kept once for the life of the process and every
// handle's file name borrows its text, so opening, copying and closing a handle allocates
// nothing once its file is known. Made on first use and never destroyed, so that handles in
// static objects may close in any order at exit.
struct FontTable
{
    std::vector<ClsSharedFace*> faces;
    int32_t idle = 0;
    uint64_t clock = 0;
    std::deque<ClsString> paths;
};

FontTable& Table()
{
    static auto* table = new FontTable;
    return *table;
}

// The kept path of these bytes (folder and name, either may be empty), added when new.
const ClsString& KeptPath(FontTable& table, const char* folder, size_t folderLength, const char* name,
                          size_t nameLength)
{
    for (const ClsString& path : table.paths)
    {
        if (path.Length() == folderLength + nameLength &&
            std::memcmp(path.CStr() + folderLength, name, nameLength) == 0 &&
            std::memcmp(path.CStr(), folder, folderLength) == 0)
            return path;
    }
    ClsString path(folder, folderLength);
    path.AppendText(name, nameLength);
    table.paths.push_back(std::move(path));
    return table.paths.back();
}

// A handle's file name into another's: a kept path is borrowed again, not copied.
void CopyName(const ClsString& from, ClsString& to)
{
    if (from.IsBorrowed())
        to.Borrow(from.CStr(), from.Length());
    else
        to = from;
}

// Counts one more handle on the face (one that rested is in use again).
ClsSharedFace* Hold(FontTable& table, ClsSharedFace* shared)
{
    if (shared->count++ == 0)
        --table.idle;
    return shared;
}

void DeleteShared(FontTable& table, ClsSharedFace* shared)
{
    table.faces.erase(std::find(table.faces.begin(), table.faces.end(), shared));
    delete shared->face;
    delete shared;
}
} // namespace

ClsFontHandle::~ClsFontHandle()
{
    Close();
}

ClsFontHandle::ClsFontHandle(const ClsFontHandle& other) : pixelSize_(other.pixelSize_)
{
    CopyName(other.fileName_, fileName_);
    // The same entry, counted once more: no look-up by name.
    if (other.shared_ != nullptr)
    {
        ++other.shared_->count;
        shared_ = other.shared_;
        face_ = other.face_;
    }
}

ClsFontHandle& ClsFontHandle::operator=(const ClsFontHandle& other)
{
    if (this != &other)
    {
        // Opening first keeps a face shared by both alive.
        ClsFontHandle copy(other);
        Close();
        CopyName(copy.fileName_, fileName_);
        pixelSize_ = copy.pixelSize_;
        face_ = copy.face_;
        shared_ = copy.shared_;
        copy.face_ = nullptr; // the reference moves over to this handle
        copy.shared_ = nullptr;
    }
    return *this;
}

bool ClsFontHandle::Open(const ClsString& fileName, int32_t pixelSize)
{
    if (face_ != nullptr)
        return true;
    FontTable& table = Table();
    return OpenKept(KeptPath(table, fileName.CStr(), fileName.Length(), "", 0), pixelSize);
}

bool ClsFontHandle::OpenInFontFolder(const char* fileName, int32_t pixelSize)
{
    if (face_ != nullptr)
        return true;
    FontTable& table = Table();
    return OpenKept(KeptPath(table, FontFolder.CStr(), FontFolder.Length(), fileName, std::strlen(fileName)),
                    pixelSize);
}

bool ClsFontHandle::OpenKept(const ClsString& path, int32_t pixelSize)
{
    // The path is kept to the end of the process: the name may borrow it.
    fileName_.Borrow(path.CStr(), path.Length());
    pixelSize_ = pixelSize;
    FontTable& table = Table();
    for (ClsSharedFace* shared : table.faces)
    {
        if (shared->path != &path || shared->pixelSize != pixelSize)
            continue;
        shared_ = Hold(table, shared);
        face_ = shared->face;
        return true;
    }
    auto* face = new (std::nothrow) ClsFontFace;
    auto* shared = new (std::nothrow) ClsSharedFace;
    if (face == nullptr || shared == nullptr)
    {
        delete face;
        delete shared;
        return false;
    }
    face->Load(path, pixelSize);
    shared->path = &path;
    shared->pixelSize = pixelSize;
    shared->count = 1;
    shared->face = face;
    table.faces.push_back(shared);
    shared_ = shared;
    face_ = face;
    return true;
}

bool ClsFontHandle::Close()
{
    if (shared_ == nullptr)
        return true;
    ClsSharedFace* shared = shared_;
    shared_ = nullptr;
    face_ = nullptr;
    if (--shared->count > 0)
        return true;
    FontTable& table = Table();
    if (!shared->face->IsLoaded())
    {
        DeleteShared(table, shared);
        return true;
    }
    shared->letGo = ++table.clock;
    if (++table.idle <= kIdleFaces)
        return true;
    ClsSharedFace* oldest = nullptr;
    for (ClsSharedFace* resting : table.faces)
    {
        if (resting->count == 0 && (oldest == nullptr || resting->letGo < oldest->letGo))
            oldest = resting;
    }
    --table.idle;
    DeleteShared(table, oldest);
    return true;
}

bool ClsFontHandle::SetSize(int32_t pixelSize)
{
    if (pixelSize == pixelSize_)
        return true;
    if (fileName_.IsEmpty())
        return false;
    Close();
    return Open(fileName_, pixelSize);
}

int32_t ClsFontHandle::GetTextWidth(const ClsString& text) const
{
    if (face_ == nullptr || !face_->IsLoaded())
        return 0;
    int32_t widest = 0;
    int32_t line = 0;
    for (const char* p = text.CStr(); *p != 0;)
    {
        // A byte that starts no character counts as U+FFFD, as the face draws it.
        uint32_t codePoint = 0xFFFD;
        if (!Utf8DecodeCodePoint(p, codePoint))
            ++p;
        if (codePoint == '\n' || codePoint == '\r')
        {
            line = 0;
            continue;
        }
        line += face_->GetCharAdvance(codePoint);
        if (line > widest)
            widest = line;
    }
    return widest;
}

int32_t ClsFontHandle::GetLineHeight() const
{
    return face_ != nullptr ? face_->GetLineHeight() : 0;
}

int32_t ClsFontHandle::OpenFaceCount()
{
    const FontTable& table = Table();
    return static_cast<int32_t>(table.faces.size()) - table.idle;
}

int32_t ClsFontHandle::IdleFaceCount()
{
    return Table().idle;
}

ClsString InFontFolder(const char* fileName)
{
    ClsString path = FontFolder;
    path.Append(fileName);
    return path;
}
