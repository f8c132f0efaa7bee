#pragma once

#include "core/Arena.h"
#include "core/Array.h"
#include "core/DateTime.h"
#include "core/Map.h"
#include "core/Scanner.h"
#include "core/String.h"

#include <cstdint>
#include <vector>

// A JSON value: a string, a 64-bit integer, a double, an object, an array, a bool or null.
// Integers and doubles are told apart by the decimal point of the text they were read from.
// Object members live in a 101-bucket map, so their order (when iterated or written) is the
// map's: bucket by bucket, newest first within a bucket, not the order of the text.
class ClsJson
{
public:
    enum Type : int32_t
    {
        kString = 0,
        kInteger = 1,
        kDouble = 2,
        kObject = 3,
        kArray = 4,
        kBool = 5,
        kNull = 6,
    };
    using Members = ClsMap<ClsString, ClsJson>;
    using Elements = ClsArray<ClsJson>;

    ClsJson() {}
    ClsJson(const char* text);
    ClsJson(const ClsString& text);
    ClsJson(int64_t value) : type_(kInteger), integer_(value) {}
    ClsJson(int value) : type_(kInteger), integer_(value) {}
    ClsJson(double value) : type_(kDouble), real_(value) {}
    ClsJson(bool value) : type_(kBool), boolean_(value) {}
    // Deep copies (objects and arrays of more than 9 entries are logged as warnings).
    ClsJson(const ClsJson& other);
    ClsJson& operator=(const ClsJson& other);
    // Takes over type and content; the source becomes null.
    ClsJson(ClsJson&& other) noexcept;
    ClsJson& operator=(ClsJson&& other) noexcept;
    virtual ~ClsJson()
    {
        if (type_ == kString || type_ == kObject || type_ == kArray)
            ChangeType(kNull);
    }
    void Swap(ClsJson& other) noexcept;

    // The process-wide null that every missing member or element reads as. Never change it.
    static const ClsJson& Null();

    int32_t GetType() const { return type_; }
    bool IsNull() const { return type_ == kNull; }
    // Switches the type, releasing the old content; nothing happens when it is already that.
    void SetType(int32_t type)
    {
        if (type != type_)
            ChangeType(type);
    }
    void SetNull() { SetType(kNull); }

    // The content of the current type; another type reads as empty, 0 or false.
    const ClsString& GetString() const;
    int64_t GetInteger() const { return type_ == kInteger ? integer_ : 0; }
    double GetReal() const { return type_ == kDouble ? real_ : 0.0; }
    bool GetBool() const { return type_ == kBool && boolean_; }
    // These switch the type first.
    void SetString(const ClsString& text);
    void SetString(ClsString&& text);
    void SetInteger(int64_t value);
    void SetReal(double value);
    void SetBool(bool value);

    // Objects. AsObject makes the value an object and hands out its members.
    Members& AsObject();
    // Null while the value is not an object.
    const Members* GetMembers() const { return type_ == kObject ? &members_ : nullptr; }
    ClsJson& GetOrAddMember(const ClsString& key);
    ClsJson& GetOrAddMember(ClsString&& key);
    // Makes the value an object and swaps value into the member of key (added when missing):
    // the argument receives the member's old content.
    void SetMember(const ClsString& key, ClsJson& value);
    void SetMember(const ClsString& key, ClsJson&& value);
    const ClsJson& GetMember(const ClsString& key) const;

    // Arrays. GetOrAddElement makes the value an array and grows it with nulls to index + 1.
    ClsJson& GetOrAddElement(uint32_t index);
    const ClsJson& GetElement(uint32_t index) const;
    // Makes the value an array of exactly count elements.
    void Resize(uint32_t count);
    // The element count of an array; 0 for every other type, objects included.
    uint32_t Size() const { return type_ == kArray ? array_.elements.Count() : 0; }

    // Deep equality (doubles compare numerically, strings byte for byte).
    bool operator==(const ClsJson& other) const;
    bool operator!=(const ClsJson& other) const { return !(*this == other); }

    // Loose readings of any type (see Json.cpp for the table).
    int64_t AsInt64() const;
    double AsDouble() const;
    // A rendering without escapes: strings inside objects and arrays are merely quoted, so
    // the text is valid JSON only when no string holds a quote, backslash or control byte.
    ClsString AsString() const;

    // Values made from the model's types; empty values give null.
    static ClsJson FromDate(const ClsDate& date);
    static ClsJson FromCalendarDate(const ClsCalendarDate& date);
    static ClsJson FromTimestamp(const ClsDateTime& dateTime);
    // An id; 0 (no reference) gives null.
    static ClsJson FromId(int64_t id);

private:
    friend class ClsJsonParser;

    // An array's elements, and the arena its elements' texts and objects' nodes lie in (one
    // reference held), if it has one.
    struct ArrayContent
    {
        Elements elements;
        ClsArena* arena = nullptr;
    };

    void ChangeType(int32_t type);
    void AppendText(ClsString& out) const;
    // For the parser: a fresh object or array that takes its storage from the arena, and a
    // text that lies in it (only inside such a container).
    void MakePooledObject(ClsArena* arena);
    void MakePooledArray(ClsArena* arena);
    void SetBorrowedString(const char* text, uint32_t length);
    // The arena of this object or array; null for other types or when it has none.
    ClsArena* ContainerArena() const;
    // Exchanges two values as they are, borrowed texts included: only within one tree.
    static void Relocate(ClsJson& target, ClsJson& source) noexcept;

    int32_t type_ = kNull;
    bool boolean_ = false;
    union
    {
        int64_t integer_ = 0;
        double real_;
        ClsString string_;
        Members members_;
        ArrayContent array_;
    };
};

// Conversions with the null conventions the data objects rely on.
bool JsonToBool(const ClsJson& value);
int64_t JsonToInt64(const ClsJson& value);
int32_t JsonToInt(const ClsJson& value);
double JsonToDouble(const ClsJson& value);
ClsString JsonToString(const ClsJson& value);
ClsDate JsonToDate(const ClsJson& value);

// Cuts the text of a JSON array (leading white space and a byte-order mark allowed) into up to
// `parts` arrays of its elements in their order, each cut at the first comma between top-level
// elements at or past an even share of the text: pieces of about even size that can be parsed
// apart (on threads of their own) and together hold every element once. Only the array's structure is followed (strings, escapes,
// nesting), nothing is checked: a piece may still fail to parse where the whole would. False,
// leaving pieces empty, when the text is no array, holds fewer than two elements, or its
// brackets or strings do not close.
bool SplitJsonArray(const ClsString& text, int32_t parts, std::vector<ClsString>& pieces);
// The same for length bytes of text that need not end with a terminator (a reply as it came).
bool SplitJsonArray(const char* text, size_t length, int32_t parts, std::vector<ClsString>& pieces);
ClsCalendarDate JsonToCalendarDate(const ClsJson& value);
// A double is a day number with its fraction; text is read as "YYYY-MM-DD hh:mm:ss" or
// "YYYY-MM-DDThh:mm:ssZ".
ClsDateTime JsonToDateTime(const ClsJson& value);

// Reads JSON text into a value. Lenient where the web service has been seen to need it:
// single-quoted strings (taken without unescaping), a trailing comma in objects, leading zeros,
// text after the value. Keys are taken raw, without unescaping.
//
// The parser fills the value it is given: a scalar replaces what was there, object members and
// array elements are parsed into those already present, so parsing into a non-empty value
// merges, and "{}" or "[]" leave the target as it was.
//
// Input comes from the network: nesting is bounded (kMaxDepth) and integers beyond 64 bits
// saturate instead of wrapping.
class ClsJsonParser : protected ClsScanner
{
public:
    static constexpr int32_t kMaxDepth = 256;

    ClsJsonParser() = default;
    ~ClsJsonParser();
    ClsJsonParser(const ClsJsonParser&) = delete;
    ClsJsonParser& operator=(const ClsJsonParser&) = delete;

    // Parses text from a byte offset into output. Empty text gives null and true. False with
    // the error text when the text is not JSON ("Error: invalid Json (line %d)", "End of
    // statement reached", "Error on line %d, Could not find '%s'", or the nesting limit).
    bool Parse(const ClsString& text, ClsJson& output, ClsString& error, uint32_t start = 0);

private:
    // pooled: target lies in a container of this parse's arena, so its text may lie there too.
    bool ParseValue(ClsJson& target, bool pooled);
    bool ParseObject(ClsJson& target);
    bool ParseArray(ClsJson& target);
    bool ParseArrayInto(ClsJson& target);
    bool Push(ClsJson& element);
    void Pop(uint32_t base);
    void SkipSpace()
    {
        char c = text_[position_];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
            SkipWhitespace();
    }
    bool ParseString(ClsJson& target, bool pooled);
    bool ParseSingleQuoted(ClsJson& target);
    // The raw bytes of a key (a NUL cannot be among them).
    bool ParseKey(const char*& key, uint32_t& length);
    bool InArena(const ClsJson& container) const
    {
        return arena_ != nullptr && container.ContainerArena() == arena_;
    }
    bool ParseNumber(ClsJson& target);
    bool ParseLiteral(ClsJson& target);
    // Appends to the scratch buffer that unescaped strings are built in.
    bool AppendScratch(size_t& used, const char* bytes, size_t count);
    // Decodes the escape at p into the scratch buffer; answers the byte after it.
    const char* Unescape(const char* p, size_t& used);
    bool FailInvalid();
    bool EnterLevel();
    // A failure inside a nested value becomes the enclosing level's "invalid Json", except the
    // nesting limit, which keeps its own text.
    bool FailNested();

    ClsJson* output_ = nullptr;
    // The arena that the containers this parse makes (and their texts) take memory from.
    ClsArena* arena_ = nullptr;
    int32_t depth_ = 0;
    bool tooDeep_ = false;
    // Elements of the arrays being read, innermost last.
    ClsJson* stack_ = nullptr;
    uint32_t stackCount_ = 0;
    uint32_t stackCapacity_ = 0;
    char* scratch_ = nullptr;
    size_t scratchCapacity_ = 0;
};

class ClsJsonOutput;

// Writes a value as JSON text, compact or indented by two spaces per level. Strings are escaped;
// keys are written as they were read (raw), with only what would break the document escaped.
// Doubles are written with up to six decimals and without trailing zeros, so 2.0 reads back as
// the integer 2; a double that is not finite is written as null.
class ClsJsonWriter
{
public:
    // False only when memory ran out (the output is then empty).
    bool Write(const ClsJson& value, ClsString& output, bool pretty);

private:
    void WriteValue(ClsJsonOutput& out, const ClsJson& value);

    bool pretty_ = false;
    int32_t depth_ = 0;
};
