#include "ui/draw/FontHandle.h"

#include "core/Globals.h"
#include "core/Map.h"
#include "ui/draw/FontFace.h"

#include <new>

namespace
{
// A font table key: the file and the size. Its chain is (name hash x size) modulo the bucket
// count, on unsigned 32-bit values.
struct FontKey
{
    ClsString name;
    int32_t size = 0;

    uint32_t Hash() const { return name.Hash() * static_cast<uint32_t>(size); }
    bool operator!=(const FontKey& other) const { return size != other.size || name != other.name; }
};

struct FontEntry
{
    int32_t count = 0;
    ClsFontFace* face = nullptr;
};

// Made on first use and never destroyed, so that handles in static objects may close in any
// order at exit.
ClsMap<FontKey, FontEntry>& FontTable()
{
    static auto* table = new ClsMap<FontKey, FontEntry>(101);
    return *table;
}
} // namespace

ClsFontHandle::~ClsFontHandle()
{
    Close();
}

ClsFontHandle::ClsFontHandle(const ClsFontHandle& other)
{
    if (other.face_ != nullptr)
        Open(other.fileName_, other.pixelSize_);
    else
    {
        fileName_ = other.fileName_;
        pixelSize_ = other.pixelSize_;
    }
}

ClsFontHandle& ClsFontHandle::operator=(const ClsFontHandle& other)
{
    if (this != &other)
    {
        // Opening first keeps a face shared by both alive.
        ClsFontHandle copy(other);
        Close();
        fileName_ = copy.fileName_;
        pixelSize_ = copy.pixelSize_;
        face_ = copy.face_;
        copy.face_ = nullptr; // the reference moves over to this handle
    }
    return *this;
}

bool ClsFontHandle::Open(const ClsString& fileName, int32_t pixelSize)
{
    if (face_ != nullptr)
        return true;
    fileName_ = fileName;
    pixelSize_ = pixelSize;
    FontKey key{fileName, pixelSize};
    ClsMap<FontKey, FontEntry>& table = FontTable();
    if (FontEntry* entry = table.Lookup(key))
    {
        ++entry->count;
        face_ = entry->face;
        return true;
    }
    auto* face = new (std::nothrow) ClsFontFace;
    if (face == nullptr)
        return false;
    face->Load(fileName, pixelSize);
    if (!table.Set(key, FontEntry{1, face}))
    {
        delete face;
        return false;
    }
    face_ = face;
    return true;
}

bool ClsFontHandle::Close()
{
    if (face_ == nullptr)
        return true;
    ClsMap<FontKey, FontEntry>& table = FontTable();
    ClsMap<FontKey, FontEntry>::Node* node = nullptr;
    if (table.Find(FontKey{fileName_, pixelSize_}, node) && node->value.face == face_ &&
        --node->value.count <= 0)
    {
        delete node->value.face;
        table.Remove(node);
    }
    face_ = nullptr;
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
    return static_cast<int32_t>(FontTable().Count());
}

ClsString InFontFolder(const char* fileName)
{
    ClsString path = FontFolder;
    path.Append(fileName);
    return path;
}
