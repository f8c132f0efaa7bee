/*
 * Holds JSON values in a tagged union, parses text into trees of them and writes them back as
 * text. The parser recurses through ParseValue, which leaves the position on the next delimiter,
 * and puts texts in one arena that the containers built from it keep alive by reference. Values
 * change places by exchanging their bytes; Swap first makes a borrowed text independent, Relocate
 * does not. A parse failure ends the recursion, while the writer notes lack of memory in its
 * output block and reports it at the end. SplitJsonArray works on raw text without building
 * values.
 */
#include "core/Json.h"

#include "core/Numbers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{
// Byte classes of the string scanner: what ends a run of plain bytes inside double quotes.
enum : unsigned char
{
    kPlain = 0,
    kQuote = 1,
    kBackslash = 2,
    kLineFeed = 3,
    kEnd = 4,
};

// Filled at compile time, so the scanner classifies a byte with one lookup. The NUL has a class of
// its own, which is what stops FindSpecial's byte loop at the end of the text.
struct StringClasses
{
    unsigned char table[256] = {};
    constexpr StringClasses()
    {
        table[0] = kEnd;
        table[static_cast<unsigned char>('"')] = kQuote;
        table[static_cast<unsigned char>('\\')] = kBackslash;
        table[static_cast<unsigned char>('\n')] = kLineFeed;
    }
};
constexpr StringClasses kStringClasses;

// How the writer escapes each byte: 0 copies it, 'u' writes \u00XX, any other letter writes a
// backslash and that letter.
struct EscapeClasses
{
    char table[256] = {};
    constexpr EscapeClasses()
    {
        // The general form goes in first for all control bytes; the lines below then replace the
        // five that have a short escape. Bytes from 0x80 up stay 0, so UTF-8 passes through
        // unchanged.
        for (int i = 0; i < 0x20; ++i)
            table[i] = 'u';
        table[0x08] = 'b';
        table[0x0C] = 'f';
        table[0x0A] = 'n';
        table[0x0D] = 'r';
        table[0x09] = 't';
        table[static_cast<unsigned char>('"')] = '"';
        table[static_cast<unsigned char>('\\')] = '\\';
        table[static_cast<unsigned char>('/')] = '/';
    }
};
constexpr EscapeClasses kEscapeClasses;

const char kHexDigits[] = "0123456789ABCDEF";

// The first byte at or after p that is a quote, a backslash, a LF or a NUL. end is the end of
// the text, where a NUL lies, so nothing past it is read.
inline const char* FindSpecial(const char* p, const char* end)
{
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i lineFeed = _mm_set1_epi8('\n');
    const __m128i zero = _mm_setzero_si128();
    // Sixteen bytes are compared at once while that many remain before end. Each hit sets one bit
    // of the mask, the lowest bit for the first byte, so the count of trailing zeros is the
    // distance to the nearest hit: a mask of 0b101000 answers p + 3.
    while (end - p >= 16)
    {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)),
                                    _mm_or_si128(_mm_cmpeq_epi8(bytes, lineFeed), _mm_cmpeq_epi8(bytes, zero)));
        int mask = _mm_movemask_epi8(hits);
        if (mask != 0)
            return p + __builtin_ctz(static_cast<unsigned>(mask));
        p += 16;
    }
#else
    (void)end;
#endif
    // The last 15 bytes or fewer, or the whole text without SSE2, are looked up one by one. This
    // loop has no length check and relies on the NUL at end.
    while (kStringClasses.table[static_cast<unsigned char>(*p)] == kPlain)
        ++p;
    return p;
}

inline bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The digit's value, or -1 for every other byte. The NUL gives -1 too, so callers that test digits
// from left to right stop at the end of the text.
int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reads up to four hexadecimal digits; the count read goes to used (0: none).
uint32_t ReadHex4(const char* p, int& used)
{
    // From "41g" this returns 0x41 with used = 2: the "g" is no digit and stays unread.
    uint32_t value = 0;
    used = 0;
    while (used < 4)
    {
        int digit = HexValue(p[used]);
        if (digit < 0)
            break;
        value = value * 16 + static_cast<uint32_t>(digit);
        ++used;
    }
    return value;
}

// UTF-8 of any scalar value up to U+10FFFF; NUL and surrogates write nothing.
char* EncodeUtf8(char* out, uint32_t codePoint)
{
    if (codePoint == 0 || (codePoint >= 0xD800 && codePoint <= 0xDFFF) || codePoint > 0x10FFFF)
        return out;
    // The sequence grows with the value to at most four bytes, the room that AppendScratch keeps
    // free. U+00E9 takes two: 0xC0 | 3 and 0x80 | 0x29, which is C3 A9.
    if (codePoint < 0x80)
        *out++ = static_cast<char>(codePoint);
    else if (codePoint < 0x800)
    {
        *out++ = static_cast<char>(0xC0 | (codePoint >> 6));
        *out++ = static_cast<char>(0x80 | (codePoint & 0x3F));
    }
    else if (codePoint < 0x10000)
    {
        *out++ = static_cast<char>(0xE0 | (codePoint >> 12));
        *out++ = static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (codePoint & 0x3F));
    }
    else
    {
        *out++ = static_cast<char>(0xF0 | (codePoint >> 18));
        *out++ = static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
        *out++ = static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (codePoint & 0x3F));
    }
    return out;
}

// What a value reads as when memory for a new member or element ran out: a scratch value of
// this thread, emptied at each use, so callers always get somewhere to write.
ClsJson& Scratch()
{
    // There is one such value per thread, so two failed requests in a row return the same object,
    // and the second clears what was written through the first.
    thread_local ClsJson scratch;
    scratch.SetNull();
    return scratch;
}

// The bytes of the value union: its widest member.
constexpr size_t kContentSize = std::max({sizeof(int64_t), sizeof(double), sizeof(ClsString), sizeof(ClsJson::Members),
                                          sizeof(ClsJson::Elements) + sizeof(ClsArena*)});

// Gives GetString something to refer to when the value is not a string, as it returns a reference
// and not a copy.
const ClsString& EmptyString()
{
    static const ClsString empty;
    return empty;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Values

ClsJson::ClsJson(const char* text) : type_(kString), string_(text) {}

ClsJson::ClsJson(const ClsString& text) : type_(kString), string_(text) {}

ClsJson::ClsJson(const ClsJson& other) : type_(other.type_), boolean_(other.boolean_)
{
    // No union member is alive yet, so strings and containers are constructed in place. For an
    // array only the elements are copied: the copy gets no reference to the source's arena.
    switch (type_)
    {
    case kString:
        new (&string_) ClsString(other.string_);
        break;
    case kObject:
        new (&members_) Members(other.members_);
        break;
    case kArray:
        new (&array_) ArrayContent();
        array_.elements = other.array_.elements;
        break;
    case kDouble:
        real_ = other.real_;
        break;
    default:
        integer_ = other.integer_;
        break;
    }
}

ClsJson& ClsJson::operator=(const ClsJson& other)
{
    if (this != &other)
    {
        // Copy first: other may live inside this value.
        ClsJson copy(other);
        // The old content is now in copy and is destroyed with it.
        Swap(copy);
    }
    return *this;
}

ClsJson::ClsJson(ClsJson&& other) noexcept
{
    Swap(other);
}

ClsJson& ClsJson::operator=(ClsJson&& other) noexcept
{
    if (this != &other)
    {
        // The temporary does two things: the old content of this value is destroyed here instead
        // of being handed to other, and a source that lies inside this value is taken out before
        // its container goes.
        ClsJson taken(std::move(other));
        Swap(taken);
    }
    return *this;
}

void ClsJson::Swap(ClsJson& other) noexcept
{
    if (this == &other)
        return;
    // A text borrowed from a parsed tree's arena must not leave the tree with the swap.
    if (type_ == kString)
        string_.Own();
    if (other.type_ == kString)
        other.string_.Own();
    // Containers need no step of their own: their arena reference sits inside the union and
    // travels along, so the texts below them stay valid.
    Relocate(*this, other);
}

// Unlike Swap, this leaves a borrowed text borrowed. Use it only between places where the arena
// outlives the value, as from the parser's stack into an array that holds the same arena.
void ClsJson::Relocate(ClsJson& target, ClsJson& source) noexcept
{
    // Every member type moves by its bytes (none points into itself), so the two unions can be
    // exchanged as raw storage together with their tags.
    alignas(ClsJson) unsigned char temp[kContentSize];
    std::memcpy(temp, static_cast<void*>(&target.string_), sizeof temp);
    std::memcpy(static_cast<void*>(&target.string_), static_cast<void*>(&source.string_), sizeof temp);
    std::memcpy(static_cast<void*>(&source.string_), temp, sizeof temp);
    std::swap(target.type_, source.type_);
    std::swap(target.boolean_, source.boolean_);
}

// One shared constant stands for whatever is not there, so the const getters can return a
// reference and lookups can be chained without testing pointers.
const ClsJson& ClsJson::Null()
{
    static const ClsJson null;
    return null;
}

// Destroys the current union member and constructs the new one, empty or zero. A type outside the
// range becomes kNull. Asking for the type already held changes nothing, so the content survives.
void ClsJson::ChangeType(int32_t type)
{
    if (type < kString || type > kNull)
        type = kNull;
    if (type == type_)
        return;
    switch (type_)
    {
    case kString:
        string_.~ClsString();
        break;
    case kObject:
        members_.~Members();
        break;
    case kArray:
        array_.elements.~Elements();
        if (array_.arena != nullptr)
            array_.arena->Release(); // after the elements, whose texts may lie in it
        break;
    default:
        break;
    }
    type_ = type;
    boolean_ = false;
    switch (type)
    {
    case kString:
        new (&string_) ClsString();
        break;
    case kObject:
        new (&members_) Members(101);
        break;
    case kArray:
        new (&array_) ArrayContent();
        break;
    case kDouble:
        real_ = 0.0;
        break;
    default:
        integer_ = 0;
        break;
    }
}

void ClsJson::MakePooledObject(ClsArena* arena)
{
    // ChangeType does nothing when the value is an object already, so the way through null is what
    // empties it before the arena is attached.
    SetNull();
    ChangeType(kObject);
    members_.UseArena(arena);
}

void ClsJson::MakePooledArray(ClsArena* arena)
{
    SetNull();
    ChangeType(kArray);
    // The array holds its own reference until ChangeType releases it, which keeps its elements'
    // borrowed texts alive after the parser has let go of the arena.
    if (arena != nullptr)
    {
        arena->AddRef();
        array_.arena = arena;
    }
}

// The bytes are not copied, so they must outlive this value or be made its own first, as Swap
// does. The parser passes only texts that lie in its arena.
void ClsJson::SetBorrowedString(const char* text, uint32_t length)
{
    SetType(kString);
    string_.Borrow(text, length);
}

// Scalars have no arena to report, not even a string with a borrowed text: only containers hold a
// reference.
ClsArena* ClsJson::ContainerArena() const
{
    if (type_ == kObject)
        return members_.GetArena();
    if (type_ == kArray)
        return array_.arena;
    return nullptr;
}

const ClsString& ClsJson::GetString() const
{
    return type_ == kString ? string_ : EmptyString();
}

void ClsJson::SetString(const ClsString& text)
{
    SetType(kString);
    string_ = text;
}

// Exchanges the texts instead of copying, so the caller's string is left with the previous one.
void ClsJson::SetString(ClsString&& text)
{
    SetType(kString);
    string_.Swap(text);
}

void ClsJson::SetInteger(int64_t value)
{
    SetType(kInteger);
    integer_ = value;
}

void ClsJson::SetReal(double value)
{
    SetType(kDouble);
    real_ = value;
}

void ClsJson::SetBool(bool value)
{
    SetType(kBool);
    boolean_ = value;
}

ClsJson::Members& ClsJson::AsObject()
{
    SetType(kObject);
    return members_;
}

// A value of another type becomes an empty object first, which discards what it held. GetMember
// looks without changing anything.
ClsJson& ClsJson::GetOrAddMember(const ClsString& key)
{
    SetType(kObject);
    ClsJson* member = members_.GetOrAdd(key);
    return member != nullptr ? *member : Scratch();
}

ClsJson& ClsJson::GetOrAddMember(ClsString&& key)
{
    SetType(kObject);
    ClsJson* member = members_.GetOrAdd(std::move(key));
    return member != nullptr ? *member : Scratch();
}

// Swaps instead of copying: afterwards value holds whatever the member held before.
void ClsJson::SetMember(const ClsString& key, ClsJson& value)
{
    GetOrAddMember(key).Swap(value);
}

void ClsJson::SetMember(const ClsString& key, ClsJson&& value)
{
    GetOrAddMember(key).Swap(value);
}

const ClsJson& ClsJson::GetMember(const ClsString& key) const
{
    // A value that is not an object behaves like one without the key, so a path of several keys
    // can be followed through a tree of unknown shape.
    if (type_ != kObject)
        return Null();
    const ClsJson* member = members_.Lookup(key);
    return member != nullptr ? *member : Null();
}

ClsJson& ClsJson::GetOrAddElement(uint32_t index)
{
    SetType(kArray);
    // An index past the end lengthens the array up to it: index 4 in an array of two makes it five
    // long. UINT32_MAX is refused because index + 1 would wrap to 0. Growth may move the elements,
    // so references taken earlier must not be used after it.
    if (index >= array_.elements.Count())
    {
        if (index == UINT32_MAX || !array_.elements.SetCount(index + 1))
            return Scratch();
    }
    return array_.elements[index];
}

const ClsJson& ClsJson::GetElement(uint32_t index) const
{
    if (type_ != kArray || index >= array_.elements.Count())
        return Null();
    return array_.elements[index];
}

void ClsJson::Resize(uint32_t count)
{
    SetType(kArray);
    // A failure to grow is not reported here; ParseArray detects it by comparing Size() with the
    // count it asked for.
    array_.elements.SetCount(count);
}

bool ClsJson::operator==(const ClsJson& other) const
{
    // The types must match before contents are compared, so the integer 1 and the real 1.0 differ.
    // Two nulls have nothing more to compare and are equal.
    if (type_ != other.type_)
        return false;
    switch (type_)
    {
    case kString:
        return string_ == other.string_;
    case kInteger:
        return integer_ == other.integer_;
    case kDouble:
        return real_ == other.real_;
    case kBool:
        return boolean_ == other.boolean_;
    case kObject:
        // With equal counts, finding each key of one object in the other is enough, and the order
        // of the members plays no part.
        if (members_.Count() != other.members_.Count())
            return false;
        for (auto* node = members_.First(); node != nullptr; node = members_.Next(node))
        {
            const ClsJson* match = other.members_.Lookup(node->key);
            if (match == nullptr || *match != node->value)
                return false;
        }
        return true;
    case kArray:
        if (array_.elements.Count() != other.array_.elements.Count())
            return false;
        for (uint32_t i = 0; i < array_.elements.Count(); ++i)
        {
            if (array_.elements[i] != other.array_.elements[i])
                return false;
        }
        return true;
    default:
        return true;
    }
}

// There is no failure result: null, objects and arrays give 0, and a bool gives 1 or 0. The string
// case starts from 0 before it reads the text.
int64_t ClsJson::AsInt64() const
{
    switch (type_)
    {
    case kString:
    {
        int64_t value = 0;
        ReadInt64Prefix(string_.CStr(), value);
        return value;
    }
    case kInteger:
        return integer_;
    case kDouble:
        return DoubleToInt64(real_);
    case kBool:
        return boolean_ ? 1 : 0;
    default:
        return 0;
    }
}

// Makes the same choices as AsInt64. Integers beyond 2^53 may lose their last digits in the
// conversion.
double ClsJson::AsDouble() const
{
    switch (type_)
    {
    case kString:
    {
        double value = 0.0;
        ReadDoublePrefix(string_.CStr(), value);
        return value;
    }
    case kInteger:
        return static_cast<double>(integer_);
    case kDouble:
        return real_;
    case kBool:
        return boolean_ ? 1.0 : 0.0;
    default:
        return 0.0;
    }
}

// A string comes back bare, while other types go through AppendText, where null becomes the word
// "null". JsonToString is the variant that turns null into an empty text.
ClsString ClsJson::AsString() const
{
    if (type_ == kString)
        return string_;
    ClsString out;
    AppendText(out);
    return out;
}

// A string is appended bare; the object and array cases add the quotes around the strings they
// contain. Nothing is escaped here, neither keys nor texts: ClsJsonWriter does that.
void ClsJson::AppendText(ClsString& out) const
{
    switch (type_)
    {
    case kString:
        out.Append(string_);
        break;
    case kInteger:
    {
        // The longest 64-bit integer, INT64_MIN, takes 20 characters with its sign.
        char buffer[24];
        out.AppendText(buffer, FormatInt64(buffer, integer_));
        break;
    }
    case kDouble:
    {
        char buffer[kFixedBufferSize];
        out.AppendText(buffer, FormatFixed(buffer, real_, 6));
        break;
    }
    case kBool:
        out.Append(boolean_ ? "true" : "false");
        break;
    case kNull:
        out.Append("null");
        break;
    case kObject:
    {
        out.Append("{");
        bool first = true;
        for (auto* node = members_.First(); node != nullptr; node = members_.Next(node))
        {
            if (!first)
                out.Append(",");
            first = false;
            out.Append("\"");
            out.Append(node->key);
            out.Append("\":");
            if (node->value.type_ == kString)
                out.Append("\"");
            node->value.AppendText(out);
            if (node->value.type_ == kString)
                out.Append("\"");
        }
        out.Append("}");
        break;
    }
    case kArray:
        out.Append("[");
        for (uint32_t i = 0; i < array_.elements.Count(); ++i)
        {
            if (i > 0)
                out.Append(",");
            const ClsJson& element = array_.elements[i];
            if (element.type_ == kString)
                out.Append("\"");
            element.AppendText(out);
            if (element.type_ == kString)
                out.Append("\"");
        }
        out.Append("]");
        break;
    }
}

// An empty date becomes null, and JsonToDate turns null back into an empty date. The calendar date
// and timestamp pairs follow the same rule.
ClsJson ClsJson::FromDate(const ClsDate& date)
{
    if (date.IsEmpty())
        return ClsJson();
    return ClsJson(date.Format("%Y-%m-%d"));
}

ClsJson ClsJson::FromCalendarDate(const ClsCalendarDate& date)
{
    if (date.IsEmpty())
        return ClsJson();
    return ClsJson(date.ToString());
}

ClsJson ClsJson::FromTimestamp(const ClsDateTime& dateTime)
{
    if (dateTime.IsEmpty())
        return ClsJson();
    return ClsJson(dateTime.Format("%Y-%m-%dT%H:%M:%SZ"));
}

// Zero counts as no id and becomes null.
ClsJson ClsJson::FromId(int64_t id)
{
    return id == 0 ? ClsJson() : ClsJson(id);
}

// ---------------------------------------------------------------------------------------------
// Conversions

bool JsonToBool(const ClsJson& value)
{
    switch (value.GetType())
    {
    case ClsJson::kString:
        // Among strings only "true" counts, so "1" is false, although the integer 1 is true.
        return value.GetString() == "true";
    case ClsJson::kInteger:
        return value.GetInteger() != 0;
    case ClsJson::kDouble:
        return value.GetReal() != 0.0;
    case ClsJson::kBool:
        return value.GetBool();
    default:
        return false;
    }
}

int64_t JsonToInt64(const ClsJson& value)
{
    return value.IsNull() ? 0 : value.AsInt64();
}

// Values outside the range wrap instead of stopping at a limit: 4294967297 gives 1.
int32_t JsonToInt(const ClsJson& value)
{
    // The low 32 bits, as the int columns have always been read.
    return static_cast<int32_t>(JsonToInt64(value));
}

double JsonToDouble(const ClsJson& value)
{
    return value.AsDouble();
}

ClsString JsonToString(const ClsJson& value)
{
    return value.IsNull() ? ClsString() : value.AsString();
}

ClsDate JsonToDate(const ClsJson& value)
{
    ClsDate date;
    if (!value.IsNull())
        date.Parse(value.AsString());
    return date;
}

ClsCalendarDate JsonToCalendarDate(const ClsJson& value)
{
    ClsCalendarDate date;
    if (!value.IsNull())
        date.Parse(value.AsString());
    return date;
}

ClsDateTime JsonToDateTime(const ClsJson& value)
{
    ClsDateTime dateTime;
    // A double is taken as a number; everything else except null, integers included, is parsed
    // from its text.
    if (value.GetType() == ClsJson::kDouble)
        dateTime.SetDouble(value.GetReal());
    else if (!value.IsNull())
        dateTime.Parse(value.AsString());
    return dateTime;
}

// ---------------------------------------------------------------------------------------------
// Parser

bool ClsJsonParser::Parse(const ClsString& text, ClsJson& output, ClsString& error, uint32_t start)
{
    // Apart from an empty text, which gives null, output is not cleared first: an object or a
    // non-empty array already in it takes in what is read. After a failure it may keep members
    // read before the bad place, so a caller that needs all or nothing must pass a fresh value.
    error = ClsString();
    if (text.IsEmpty())
    {
        output.SetNull();
        return true;
    }
    Begin(text.CStr(), text.Length(), start);
    output_ = &output;
    depth_ = 0;
    tooDeep_ = false;
    // The second byte can be read whenever the first is not NUL, because a NUL closes the text.
    if (static_cast<unsigned char>(text_[position_]) == 0xFE && static_cast<unsigned char>(text_[position_ + 1]) == 0xFF)
        position_ += 2;
    // The tree's nodes and texts come from one arena (without memory for it, from the heap);
    // every container made from it holds a reference, and this parse lets go of its own.
    arena_ = ClsArena::Create();
    // pooled is false because no container around the root would keep the arena alive for a text
    // borrowed by it.
    bool ok = ParseValue(output, false);
    // ParseArray clears its part of the stack on every way out, so no value with a borrowed text
    // is still waiting there when this reference goes.
    if (arena_ != nullptr)
        arena_->Release();
    arena_ = nullptr;
    output_ = nullptr;
    if (!ok || failed_)
    {
        error = error_;
        return false;
    }
    return true;
}

bool ClsJsonParser::FailInvalid()
{
    Fail("Error: invalid Json (line %d)", line_);
    return false;
}

// Takes back the EnterLevel of a container whose member or element failed. After the depth limit
// was hit it raises no general message on top of the specific one.
bool ClsJsonParser::FailNested()
{
    --depth_;
    if (!tooDeep_)
        Fail("Error: invalid Json (line %d)", line_);
    return false;
}

// depth_ counts the containers that are open, which bounds the recursion of ParseValue. A refusal
// does not raise it, so the caller then returns without lowering it, while every success needs one
// matching decrement.
bool ClsJsonParser::EnterLevel()
{
    if (depth_ >= kMaxDepth)
    {
        tooDeep_ = true;
        Fail("Error: Json nested deeper than %d levels (line %d)", kMaxDepth, line_);
        return false;
    }
    ++depth_;
    return true;
}

// Chooses the reader by the first byte after white space and, on success, skips the space behind
// the value too, so callers find the comma or closing bracket right at position_. When pooled is
// true a string may borrow its text from the arena, so the value must end up in a container that
// holds a reference to it.
bool ClsJsonParser::ParseValue(ClsJson& target, bool pooled)
{
    if (failed_)
        return false;
    SkipSpace();
    bool ok;
    switch (text_[position_])
    {
    case '{':
        ok = ParseObject(target);
        break;
    case '[':
        ok = ParseArray(target);
        break;
    case '"':
        ok = ParseString(target, pooled);
        break;
    case '\'':
        ok = ParseSingleQuoted(target);
        break;
    case 't':
    case 'f':
    case 'n':
        ok = ParseLiteral(target);
        break;
    case '-':
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9':
        ok = ParseNumber(target);
        break;
    default:
        return FailInvalid();
    }
    if (ok)
        SkipSpace();
    return ok && !failed_;
}

bool ClsJsonParser::ParseObject(ClsJson& target)
{
    if (!EnterLevel())
        return false;
    ++position_; // "{"
    for (;;)
    {
        SkipSpace();
        // Tested before each member, so it accepts the empty object and also a closing brace right
        // after a comma.
        if (text_[position_] == '}')
        {
            ++position_;
            --depth_;
            return true;
        }
        const char* key = nullptr;
        uint32_t keyLength = 0;
        if (!ParseKey(key, keyLength))
        {
            --depth_;
            return false;
        }
        SkipSpace();
        if (text_[position_] != ':')
        {
            --depth_;
            return FailInvalid();
        }
        ++position_;
        SkipSpace();
        // A value that is not an object yet becomes a fresh one with its first member (so "{}"
        // leaves it as it was); an object that exists takes the members into it.
        if (target.GetType() != ClsJson::kObject)
            target.MakePooledObject(arena_);
        // An object that already holds {"x":1} and reads {"y":2} ends up with both members.
        ClsJson* member = target.members_.GetOrAddText(key, keyLength);
        if (member == nullptr)
        {
            Fail("Error: out of memory (line %d)", line_);
            --depth_;
            return false;
        }
        // Whether texts may be borrowed depends on the object that takes them: one that was there
        // before this parse is not tied to this arena.
        if (!ParseValue(*member, InArena(target)))
            return FailNested();
        char c = text_[position_];
        ++position_;
        if (c == ',')
            continue;
        if (c == '}')
        {
            --depth_;
            return true;
        }
        // Steps back onto the byte that was neither a comma nor a brace before failing.
        --position_;
        --depth_;
        return FailInvalid();
    }
}

bool ClsJsonParser::ParseArray(ClsJson& target)
{
    if (!EnterLevel())
        return false;
    ++position_; // "["
    SkipSpace();
    // An empty array ends here and leaves target as it was, as "{}" does.
    if (text_[position_] == ']')
    {
        ++position_;
        --depth_;
        return true;
    }
    // An array that has elements is updated in place; an empty one, or a value of another type, is
    // replaced as a whole.
    if (target.GetType() == ClsJson::kArray && target.Size() > 0)
        return ParseArrayInto(target);
    // A fresh array: its elements wait on the parser's stack and move into the array at once,
    // so the array is sized once instead of growing element by element.
    uint32_t base = stackCount_;
    // Nested arrays share the one stack, each from its own base. In [1,[2,3]] the outer base is 0
    // and 1 is pushed; the inner base is 1, its 2 and 3 are pushed, moved into the inner array and
    // popped; then the inner array itself is pushed, which leaves the outer count at 2.
    for (;;)
    {
        // Elements wait on the stack for the fresh array of this arena that they move into.
        ClsJson element;
        // The element is parsed into a local and not straight into a stack slot, because an array
        // nested in it may make Push reallocate the stack.
        if (!ParseValue(element, arena_ != nullptr) || !Push(element))
        {
            Pop(base);
            return FailNested();
        }
        char c = text_[position_];
        if (c == ',')
        {
            ++position_;
            continue;
        }
        if (c == ']')
        {
            ++position_;
            break;
        }
        Pop(base);
        --depth_;
        return FailInvalid();
    }
    uint32_t count = stackCount_ - base;
    // The array takes its reference to the arena before the elements arrive, so their borrowed
    // texts are covered from the start.
    target.MakePooledArray(arena_);
    target.Resize(count);
    if (target.Size() != count)
    {
        Pop(base);
        Fail("Error: out of memory (line %d)", line_);
        return false;
    }
    // Each step leaves the array's blank element on the stack, where Pop destroys it. Swap would
    // work too, but would give every borrowed text a copy of its own.
    for (uint32_t i = 0; i < count; ++i)
        ClsJson::Relocate(target.array_.elements[i], stack_[base + i]);
    Pop(base);
    --depth_;
    return true;
}

// Parses into the elements of an array that already has some, element by element.
bool ClsJsonParser::ParseArrayInto(ClsJson& target)
{
    bool pooled = InArena(target);
    // Elements beyond those in the text are kept: [1,2,3] that reads "[9]" becomes [9,2,3].
    for (uint32_t index = 0;; ++index)
    {
        if (!ParseValue(target.GetOrAddElement(index), pooled))
            return FailNested();
        char c = text_[position_];
        if (c == ',')
        {
            ++position_;
            continue;
        }
        if (c == ']')
        {
            ++position_;
            --depth_;
            return true;
        }
        --depth_;
        return FailInvalid();
    }
}

// Moves the content out of element and leaves a blank value behind. On failure both element and
// the stack are as before, since a failed realloc keeps the old block.
bool ClsJsonParser::Push(ClsJson& element)
{
    if (stackCount_ == stackCapacity_)
    {
        uint32_t capacity = stackCapacity_ == 0 ? 64 : stackCapacity_ * 2;
        // Values move by their bytes (none points into itself), as in every ClsArray.
        void* grown = std::realloc(static_cast<void*>(stack_), size_t(capacity) * sizeof(ClsJson));
        if (grown == nullptr)
        {
            Fail("Error: out of memory (line %d)", line_);
            return false;
        }
        stack_ = static_cast<ClsJson*>(grown);
        stackCapacity_ = capacity;
    }
    // The slot is raw memory, so a value must be constructed in it before Relocate can exchange
    // with it.
    new (&stack_[stackCount_]) ClsJson();
    ClsJson::Relocate(stack_[stackCount_], element);
    ++stackCount_;
    return true;
}

// Destroys the values from base up but keeps the memory for later arrays; the destructor frees it.
void ClsJsonParser::Pop(uint32_t base)
{
    while (stackCount_ > base)
        stack_[--stackCount_].~ClsJson();
}

ClsJsonParser::~ClsJsonParser()
{
    Pop(0);
    std::free(static_cast<void*>(stack_));
    std::free(scratch_);
}

bool ClsJsonParser::ParseString(ClsJson& target, bool pooled)
{
    // A string without escapes is taken straight from the input. Otherwise the pieces between
    // escapes are gathered in the scratch buffer: for a\tb the first round copies "a", Unescape
    // adds the tab and sets run to "b", and the closing quote adds the "b", giving three bytes.
    const char* start = text_ + position_ + 1;
    const char* end = text_ + length_;
    const char* p = start;
    const char* run = start; // the first byte not yet copied to the scratch buffer
    size_t used = 0;
    bool escaped = false;
    for (;;)
    {
        // The plain run: most bytes of a string are neither quotes, backslashes nor LFs.
        p = FindSpecial(p, end);
        char c = *p;
        if (c == '"')
            break;
        if (c == '\n')
        {
            ++line_;
            ++p;
            continue;
        }
        // A backslash as the very last byte begins no escape and falls through to the failure
        // below, so Unescape never steps over the closing NUL.
        if (c == '\\' && p[1] != 0)
        {
            escaped = true;
            if (!AppendScratch(used, run, static_cast<size_t>(p - run)))
                return false;
            p = Unescape(p, used);
            run = p;
            continue;
        }
        // A NUL: the text ended inside the string.
        position_ = length_;
        Fail("End of statement reached");
        return false;
    }
    position_ = static_cast<size_t>(p - text_) + 1;
    const char* bytes = start;
    size_t count = static_cast<size_t>(p - start);
    if (escaped)
    {
        if (!AppendScratch(used, run, static_cast<size_t>(p - run)))
            return false;
        bytes = scratch_;
        count = used;
    }
    // Empty texts, and those whose length does not fit the 32-bit parameter, take the owning way
    // below. pooled may be true only while arena_ is not null, as it is used here without a test.
    if (pooled && count > 0 && count < UINT32_MAX)
    {
        const char* text = arena_->CopyText(bytes, count);
        if (text == nullptr)
        {
            Fail("Error: out of memory (line %d)", line_);
            return false;
        }
        target.SetBorrowedString(text, static_cast<uint32_t>(count));
        return true;
    }
    target.SetString(ClsString(bytes, count));
    return true;
}

bool ClsJsonParser::AppendScratch(size_t& used, const char* bytes, size_t count)
{
    // Room for the bytes and for the longest escape that may follow (four bytes of UTF-8).
    size_t needed = used + count + 4;
    if (needed > scratchCapacity_)
    {
        // The capacity doubles until the bytes fit: with 250 bytes used and 10 to add, 264 are
        // needed and 256 becomes 512. The buffer is kept for later strings, each of which starts
        // again with used = 0.
        size_t capacity = scratchCapacity_ == 0 ? 256 : scratchCapacity_;
        while (capacity < needed)
            capacity *= 2;
        char* grown = static_cast<char*>(std::realloc(scratch_, capacity));
        if (grown == nullptr)
        {
            Fail("Error: out of memory (line %d)", line_);
            return false;
        }
        scratch_ = grown;
        scratchCapacity_ = capacity;
    }
    std::memcpy(scratch_ + used, bytes, count);
    used += count;
    return true;
}

// p points at the backslash, and p[1] must not be NUL; the result points behind the whole escape.
// Nothing here checks for room: the AppendScratch call just before has reserved it, so the two
// must stay in that order.
const char* ClsJsonParser::Unescape(const char* p, size_t& used)
{
    char* w = scratch_ + used;
    char e = p[1];
    p += 2;
    switch (e)
    {
    case '"':
    case '/':
    case '\\':
        *w++ = e;
        break;
    case 'b':
        *w++ = '\b';
        break;
    case 'f':
        *w++ = '\f';
        break;
    case 'n':
        *w++ = '\n';
        break;
    case 'r':
        *w++ = '\r';
        break;
    case 't':
        *w++ = '\t';
        break;
    case 'u':
    {
        // Up to four hexadecimal digits (the closing quote is none, so the string's end is
        // never passed); a high surrogate directly followed by an escaped low one is one
        // character.
        int digits = 0;
        uint32_t unit = ReadHex4(p, digits);
        p += digits;
        if (digits == 0)
            break;
        if (unit >= 0xD800 && unit <= 0xDBFF && p[0] == '\\' && p[1] == 'u')
        {
            int lowDigits = 0;
            uint32_t low = ReadHex4(p + 2, lowDigits);
            // Only a full low half is joined: D83D followed by DE00 gives 0x10000 + (0x3D << 10) +
            // 0x200 = 0x1F600. If the second unit does not fit, p stays before it and it is read
            // as an escape of its own.
            if (lowDigits == 4 && low >= 0xDC00 && low <= 0xDFFF)
            {
                unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                p += 6;
            }
        }
        w = EncodeUtf8(w, unit); // lone surrogates and NUL write nothing
        break;
    }
    case '\n':
        ++line_;
        break; // dropped, as every unknown escape, but still a line
    default:
        // An unknown escape is dropped with its backslash: the whole character, so a
        // multi-byte one leaves none of its continuation bytes behind.
        {
            unsigned char lead = static_cast<unsigned char>(e);
            // The lead byte tells how many continuation bytes belong to the character: 0xE2 gives
            // 2. The loop ends early at a byte of another kind, so a character cut short cannot
            // swallow the closing quote.
            int follow = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
            for (; follow > 0 && (static_cast<unsigned char>(*p) & 0xC0) == 0x80; --follow)
                ++p;
        }
        break;
    }
    used = static_cast<size_t>(w - scratch_);
    return p;
}

// Ends at the first single quote without a backslash right before it. Escapes are not decoded on
// this way, and the text is set as the value's own instead of being borrowed.
bool ClsJsonParser::ParseSingleQuoted(ClsJson& target)
{
    const char* start = text_ + position_ + 1;
    const char* p = start;
    for (;;)
    {
        p = std::strchr(p, '\'');
        if (p == nullptr)
        {
            // strchr passes over line feeds without counting them, so the stretch is counted
            // afterwards, here and on success.
            CountLines(position_, length_);
            position_ = length_;
            Fail("End of statement reached");
            return false;
        }
        if (p == start || p[-1] != '\\')
            break;
        ++p;
    }
    size_t end = static_cast<size_t>(p - text_);
    CountLines(position_, end);
    target.SetString(SubString(position_ + 1, end));
    position_ = end + 1;
    return true;
}

bool ClsJsonParser::ParseKey(const char*& key, uint32_t& length)
{
    // The key is handed back as a pointer into the input and a length: it is not NUL-terminated
    // and is valid only while that text is. Its escapes are not decoded, and it ends at the first
    // quote of the kind that opened it.
    char quote = text_[position_];
    if (quote != '"' && quote != '\'')
        return FailInvalid();
    const char* start = text_ + position_ + 1;
    const char* p = start;
    // Counted apart from line_, so that an unclosed key leaves line_ where the key began.
    int32_t lines = 0;
    for (; *p != quote; ++p)
    {
        if (*p == 0)
        {
            const char token[2] = {quote, 0};
            FailCouldNotFind(token);
            return false;
        }
        if (*p == '\n')
            ++lines;
    }
    line_ += lines;
    key = start;
    length = static_cast<uint32_t>(p - start);
    position_ = static_cast<size_t>(p - text_) + 1;
    return true;
}

bool ClsJsonParser::ParseNumber(ClsJson& target)
{
    const char* start = text_ + position_;
    const char* p = start;
    // from_chars later reads the number again from start, sign included, but only if it has a
    // point or an exponent. This first pass checks the form and computes plain integers exactly.
    bool negative = *p == '-';
    if (negative)
        ++p;
    if (!IsDigit(*p))
        return FailInvalid();
    // The integer part, exact while it fits in 64 bits unsigned.
    uint64_t magnitude = 0;
    bool overflow = false;
    for (; IsDigit(*p); ++p)
    {
        uint64_t digit = static_cast<uint64_t>(*p - '0');
        // Tests before multiplying, since the product itself could wrap. Once overflow is set
        // magnitude no longer matters; the loop only goes on to pass the remaining digits.
        if (magnitude > (UINT64_MAX - digit) / 10)
            overflow = true;
        else
            magnitude = magnitude * 10 + digit;
    }
    bool hasPoint = false;
    bool hasExponent = false;
    if (*p == '.')
    {
        ++p;
        if (!IsDigit(*p))
        {
            position_ = static_cast<size_t>(p - text_);
            return FailInvalid();
        }
        hasPoint = true;
        while (IsDigit(*p))
            ++p;
    }
    if (*p == 'e' || *p == 'E')
    {
        ++p;
        if (*p == '+' || *p == '-')
            ++p;
        if (!IsDigit(*p))
        {
            position_ = static_cast<size_t>(p - text_);
            return FailInvalid();
        }
        hasExponent = true;
        while (IsDigit(*p))
            ++p;
    }
    position_ = static_cast<size_t>(p - text_);

    if (!hasPoint && !hasExponent)
    {
        // Beyond the 64-bit range the nearest limit is taken, never a wrapped value.
        const uint64_t limit = negative ? uint64_t(INT64_MAX) + 1 : uint64_t(INT64_MAX);
        if (overflow || magnitude > limit)
            magnitude = limit;
        // INT64_MIN has a branch of its own because its magnitude does not fit in int64_t and
        // could not be negated there.
        int64_t value;
        if (!negative)
            value = static_cast<int64_t>(magnitude);
        else if (magnitude == uint64_t(INT64_MAX) + 1)
            value = INT64_MIN;
        else
            value = -static_cast<int64_t>(magnitude);
        target.SetInteger(value);
        return true;
    }

    double value = 0.0;
    auto result = std::from_chars(start, p, value);
    // from_chars leaves value untouched when the result is out of range, so the number is read
    // once more, from a copy that ends with it.
    if (result.ec == std::errc::result_out_of_range)
    {
        // Too large gives infinity and too small zero, as strtod says.
        std::string lexeme(start, p);
        ReadDoublePrefix(lexeme.c_str(), value);
    }
    // The point alone decides the type, so "1.0" becomes a real even though its value is whole.
    if (hasPoint)
        target.SetReal(value);
    else
        target.SetInteger(DoubleToInt64(value)); // "2e3" is the integer 2000
    return true;
}

bool ClsJsonParser::ParseLiteral(ClsJson& target)
{
    size_t remaining = length_ - position_;
    const char* p = text_ + position_;
    // The remaining length is compared first, so a text that ends in "tru" is refused without
    // memcmp reading past it.
    if (remaining >= 4 && std::memcmp(p, "true", 4) == 0)
    {
        target.SetBool(true);
        return SkipLiteral("true");
    }
    if (remaining >= 5 && std::memcmp(p, "false", 5) == 0)
    {
        target.SetBool(false);
        return SkipLiteral("false");
    }
    if (remaining >= 4 && std::memcmp(p, "null", 4) == 0)
    {
        target.SetNull();
        return SkipLiteral("null");
    }
    return FailInvalid();
}

// ---------------------------------------------------------------------------------------------
// Writer

// The writer's output: a plain byte block in power-of-two sizes, handed to the string at the end
// without a copy.
class ClsJsonOutput
{
public:
    char* data = nullptr;
    size_t size = 0;
    size_t capacity = 0;
    // Stays true once growing has failed. Pieces that do not fit are then dropped while shorter
    // ones may still go in, so the block has gaps and must not be used; Write tests this at the
    // end instead of after each piece.
    bool failed = false;

    ~ClsJsonOutput() { std::free(data); }

    // Keeps one byte more than asked for, the place of the closing NUL. 300 bytes for an empty
    // block need 301, so 256 is doubled to 512.
    bool Reserve(size_t extra)
    {
        if (size + extra + 1 <= capacity)
            return true;
        if (failed)
            return false;
        size_t wanted = capacity == 0 ? 256 : capacity;
        while (wanted < size + extra + 1)
            wanted *= 2;
        char* grown = static_cast<char*>(std::realloc(data, wanted));
        if (grown == nullptr)
        {
            failed = true;
            return false;
        }
        data = grown;
        capacity = wanted;
        return true;
    }
    void Put(char c)
    {
        if (Reserve(1))
            data[size++] = c;
    }
    void Put(const char* bytes, size_t count)
    {
        if (Reserve(count))
        {
            std::memcpy(data + size, bytes, count);
            size += count;
        }
    }
    void PutSpaces(size_t count)
    {
        if (Reserve(count))
        {
            std::memset(data + size, ' ', count);
            size += count;
        }
    }
};

bool ClsJsonWriter::Write(const ClsJson& value, ClsString& output, bool pretty)
{
    pretty_ = pretty;
    depth_ = 0;
    ClsJsonOutput out;
    WriteValue(out, value);
    // Reserve(0) makes certain that there is a block with room for the NUL written below.
    if (out.failed || !out.Reserve(0))
    {
        output = ClsString();
        return false;
    }
    out.data[out.size] = 0;
    output.Attach(out.data);
    // The string owns the block now; without this the destructor of out would free it as well.
    out.data = nullptr;
    return true;
}

namespace
{
void PutEscape(ClsJsonOutput& out, unsigned char byte, char kind)
{
    if (kind == 'u')
    {
        char escape[6] = {'\\', 'u', '0', '0', kHexDigits[byte >> 4], kHexDigits[byte & 15]};
        out.Put(escape, 6);
    }
    else
    {
        char escape[2] = {'\\', kind};
        out.Put(escape, 2);
    }
}

void WriteEscaped(ClsJsonOutput& out, const ClsString& text)
{
    const char* p = text.CStr();
    for (;;)
    {
        // Bytes that need no escape are gathered into a run and written with one Put; the run is
        // empty when two escaped bytes follow each other. The text ends at its first NUL.
        const char* run = p;
        while (*p != 0 && kEscapeClasses.table[static_cast<unsigned char>(*p)] == 0)
            ++p;
        out.Put(run, static_cast<size_t>(p - run));
        if (*p == 0)
            return;
        unsigned char byte = static_cast<unsigned char>(*p);
        PutEscape(out, byte, kEscapeClasses.table[byte]);
        ++p;
    }
}

bool IsValidEscape(const char* p)
{
    switch (p[1])
    {
    case '"':
    case '\\':
    case '/':
    case 'b':
    case 'f':
    case 'n':
    case 'r':
    case 't':
        return true;
    case 'u':
        // The tests run from left to right and stop at the first byte that is no digit, so a key
        // that ends inside the escape is not read beyond its NUL.
        return HexValue(p[2]) >= 0 && HexValue(p[3]) >= 0 && HexValue(p[4]) >= 0 && HexValue(p[5]) >= 0;
    default:
        return false;
    }
}

// Keys are kept as read (escapes and all), so they are written as they are, except for what
// would end the string early or break the document: quotes, control bytes and backslashes that
// begin no escape.
void WriteKey(ClsJsonOutput& out, const ClsString& key)
{
    const char* p = key.CStr();
    for (;;)
    {
        const char* run = p;
        while (*p != 0 && *p != '"' && *p != '\\' && static_cast<unsigned char>(*p) >= 0x20)
            ++p;
        out.Put(run, static_cast<size_t>(p - run));
        if (*p == 0)
            return;
        unsigned char byte = static_cast<unsigned char>(*p);
        // A key holding the two characters \n keeps them as they are, while the backslash in \q
        // begins no escape and is doubled to \\q.
        if (byte == '\\' && IsValidEscape(p))
        {
            size_t count = p[1] == 'u' ? 6 : 2;
            out.Put(p, count);
            p += count;
            continue;
        }
        // Each byte that can get here, a quote, a backslash or a control byte, has an entry in the
        // table, so kind is not 0.
        PutEscape(out, byte, kEscapeClasses.table[byte]);
        ++p;
    }
}

void WriteDouble(ClsJsonOutput& out, double value)
{
    if (!std::isfinite(value))
    {
        out.Put("null", 4); // JSON has no infinities or NaN
        return;
    }
    char buffer[kFixedBufferSize];
    size_t count;
    if (std::fabs(value) < 1e42)
    {
        count = FormatFixed(buffer, value, 6);
        // The zeros at the end go, then a point left bare: "2.500000" becomes "2.5" and "3.000000"
        // becomes "3". Without the test for a point, the zeros of a whole number such as 100 would
        // be cut.
        if (std::memchr(buffer, '.', count) != nullptr)
        {
            while (count > 0 && buffer[count - 1] == '0')
                --count;
            if (count > 0 && buffer[count - 1] == '.')
                --count;
        }
    }
    else
    {
        // Too long for the fixed form: the shortest exact form, with a point so that it reads
        // back as a double.
        auto result = std::to_chars(buffer, buffer + 64, value);
        count = static_cast<size_t>(result.ptr - buffer);
        if (std::memchr(buffer, '.', count) == nullptr)
        {
            const char* e = static_cast<const char*>(std::memchr(buffer, 'e', count));
            size_t at = e != nullptr ? static_cast<size_t>(e - buffer) : count;
            // Opens a gap of two bytes before the exponent: for "1e+50" at is 1, "e+50" moves two
            // places to the right and the result is "1.0e+50".
            std::memmove(buffer + at + 2, buffer + at, count - at);
            buffer[at] = '.';
            buffer[at + 1] = '0';
            count += 2;
        }
    }
    out.Put(buffer, count);
}
} // namespace

// Calls itself for members and elements, with depth_ as the nesting level. Pretty output puts each
// member or element on a line of its own, indented by two spaces per level, but only the outermost
// closing bracket gets its own line: in {"a":[1,2]} the "]" follows the 2 directly.
void ClsJsonWriter::WriteValue(ClsJsonOutput& out, const ClsJson& value)
{
    switch (value.GetType())
    {
    case ClsJson::kString:
        out.Put('"');
        WriteEscaped(out, value.GetString());
        out.Put('"');
        break;
    case ClsJson::kInteger:
    {
        char buffer[24];
        out.Put(buffer, FormatInt64(buffer, value.GetInteger()));
        break;
    }
    case ClsJson::kDouble:
        WriteDouble(out, value.GetReal());
        break;
    case ClsJson::kBool:
        if (value.GetBool())
            out.Put("true", 4);
        else
            out.Put("false", 5);
        break;
    case ClsJson::kNull:
        out.Put("null", 4);
        break;
    case ClsJson::kObject:
    {
        const ClsJson::Members& members = *value.GetMembers();
        out.Put('{');
        if (members.IsEmpty())
        {
            // An empty container stays on one line unless it is the whole document.
            if (pretty_ && depth_ == 0)
                out.Put('\n');
            out.Put('}');
            break;
        }
        if (pretty_)
            out.Put('\n');
        ++depth_;
        for (auto* node = members.First(); node != nullptr;)
        {
            if (pretty_)
                out.PutSpaces(2 * static_cast<size_t>(depth_));
            out.Put('"');
            WriteKey(out, node->key);
            out.Put("\":", 2);
            WriteValue(out, node->value);
            // Moves on before writing the comma, since only a following node calls for one.
            node = members.Next(node);
            if (node != nullptr)
            {
                out.Put(',');
                if (pretty_)
                    out.Put('\n');
            }
        }
        --depth_;
        // depth_ is already lowered here, so 0 means that the outermost container is closing.
        if (pretty_ && depth_ == 0)
            out.Put('\n');
        out.Put('}');
        break;
    }
    case ClsJson::kArray:
    {
        uint32_t count = value.Size();
        out.Put('[');
        if (count == 0)
        {
            if (pretty_ && depth_ == 0)
                out.Put('\n');
            out.Put(']');
            break;
        }
        if (pretty_)
            out.Put('\n');
        ++depth_;
        for (uint32_t i = 0; i < count; ++i)
        {
            if (pretty_)
                out.PutSpaces(2 * static_cast<size_t>(depth_));
            WriteValue(out, value.GetElement(i));
            if (i + 1 < count)
            {
                out.Put(',');
                if (pretty_)
                    out.Put('\n');
            }
        }
        --depth_;
        if (pretty_ && depth_ == 0)
            out.Put('\n');
        out.Put(']');
        break;
    }
    }
}

bool SplitJsonArray(const ClsString& text, int32_t parts, std::vector<ClsString>& pieces)
{
    return SplitJsonArray(text.CStr(), text.Length(), parts, pieces);
}

bool SplitJsonArray(const char* text, size_t length, int32_t parts, std::vector<ClsString>& pieces)
{
    // Reads only up to length and needs no NUL behind the text. On false pieces is left empty and
    // the caller still has the whole text to parse in one go.
    pieces.clear();
    const char* const begin = text;
    const char* const end = begin + length;
    const char* p = begin;
    if (length >= 3 && static_cast<unsigned char>(p[0]) == 0xEF && static_cast<unsigned char>(p[1]) == 0xBB &&
        static_cast<unsigned char>(p[2]) == 0xBF)
        p += 3;
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n'))
        ++p;
    if (parts < 2 || p == end || *p != '[')
        return false;
    const char* const first = p + 1;
    // The commas between top-level elements where the pieces are cut.
    std::vector<const char*> cuts;
    // The share is a length in bytes, not a number of elements. For "[1,2,3,4]" in 2 parts, 8
    // bytes follow the bracket and the share is 4, so next is the "3"; the first comma from there
    // on is the one after it, and the pieces are "[1,2,3]" and "[4]".
    const size_t share = static_cast<size_t>(end - first) / static_cast<size_t>(parts);
    const char* next = first + share;
    int32_t depth = 1;
    const char* close = nullptr;
    // One pass that follows only strings and nesting. Commas and brackets inside strings must not
    // count, so each string is skipped as a whole.
    for (++p; p < end && close == nullptr; ++p)
    {
        switch (*p)
        {
        case '"':
            // To the string's closing quote: one not preceded by an odd run of backslashes.
            for (;;)
            {
                const char* quote = static_cast<const char*>(std::memchr(p + 1, '"', static_cast<size_t>(end - p - 1)));
                if (quote == nullptr)
                    return false;
                // Counts the backslashes directly before the quote. One, as in a\", escapes it and
                // the search goes on behind it; two, as in a\\", are an escaped backslash, and the
                // quote closes the string.
                const char* back = quote;
                while (back > p + 1 && back[-1] == '\\')
                    --back;
                p = quote;
                if ((quote - back) % 2 == 0)
                    break;
            }
            break;
        case '[':
        case '{':
            ++depth;
            break;
        case ']':
        case '}':
            // Square and curly brackets share one count, so this does not check that the kinds
            // match. The loop ends at the bracket that closes the outer array, and what follows is
            // not looked at.
            if (--depth == 0)
                close = p;
            break;
        case ',':
            // Cuts only between elements of the outer array, at the first comma at or after the
            // target. Long elements can therefore leave fewer pieces than parts, never more.
            if (depth == 1 && p >= next && static_cast<int32_t>(cuts.size()) < parts - 1)
            {
                cuts.push_back(p);
                // The next target is measured from this cut and not from the start, so a long
                // piece does not make the next one short.
                next = p + share;
            }
            break;
        default:
            break;
        }
    }
    // The array was not closed, or no comma lay far enough in to split at.
    if (close == nullptr || cuts.empty())
        return false;
    const char* from = first;
    // The closing bracket serves as the last cut, so the loop below needs no special case for the
    // final piece.
    cuts.push_back(close);
    for (const char* cut : cuts)
    {
        // Each piece gets brackets of its own and so can be parsed as an array by itself; the
        // comma at the cut belongs to neither side.
        ClsString piece("[");
        piece.AppendText(from, static_cast<size_t>(cut - from));
        piece.Append("]");
        pieces.push_back(std::move(piece));
        from = cut + 1;
    }
    return true;
}
