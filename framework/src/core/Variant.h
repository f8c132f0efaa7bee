#pragma once

#include "core/Array.h"
#include "core/DateTime.h"
#include "core/Map.h"
#include "core/String.h"

#include <cstdint>

// A loosely typed value (the settings store's and the property-list reader's): empty, an
// integer, a real, a boolean, a text, a date-time, an array or a dictionary, converted on demand
// into whatever the reader asks for. Every member is always present and `type` says which one
// is the value; setters change the type and their own member only, so older content stays
// behind unseen. Copies are deep at every level.
//
// Conversions write into the value (the text rendering, the array and dictionary views), so
// even readers need the value to themselves: one thread at a time.
class ClsVariant
{
public:
    enum Type : int32_t
    {
        kEmpty = 0,
        kInteger = 1,
        kReal = 2,
        kBoolean = 3,
        kText = 4,
        kDateTime = 5,
        kArray = 6,
        kDictionary = 7,
    };
    using Array = ClsArray<ClsVariant>;
    using Dictionary = ClsMap<ClsVariant, ClsVariant>;
    using Node = Dictionary::Node;

    ClsVariant() = default;
    ClsVariant(int value) : type_(kInteger), integer_(value) {}
    ClsVariant(double value) : type_(kReal), real_(value) {}
    ClsVariant(bool value) : type_(kBoolean), boolean_(value) {}
    ClsVariant(const ClsString& text) : type_(kText), text_(text) {}
    ClsVariant(const char* text) : type_(kText), text_(text) {}
    ClsVariant(const ClsVariant& other) = default;
    ClsVariant& operator=(const ClsVariant& other);
    ClsVariant(ClsVariant&& other) noexcept = default;
    ClsVariant& operator=(ClsVariant&& other) noexcept = default;
    ~ClsVariant() = default;

    int32_t GetType() const { return type_; }

    void SetInt(int32_t value);
    void SetDouble(double value);
    void SetBool(bool value);
    void SetString(const ClsString& text);
    void SetDateTime(const ClsDateTime& dateTime);
    // Makes the value an array (emptied first when it was none) and adds a copy at the end.
    void Append(const ClsVariant& value);
    // Makes the value a dictionary (emptied first when it was none) and stores a copy of value
    // under key, replacing the value of an equal key or heading the key's bucket.
    void SetMember(const ClsVariant& key, const ClsVariant& value);

    int32_t AsInt() const;
    double AsDouble() const;
    bool AsBool() const;
    ClsDateTime AsDateTime() const;
    // Renders the value into its text member and answers it (an empty value answers its text
    // member unchanged). Elements and members keep their own renderings too.
    const ClsString& AsString();

    // The array view: the elements of an array; nothing for an empty value; for any other type
    // a one-element array holding a copy of the value (the type stays).
    Array& GetArray();
    // The element at index of the array view, grown with empty values to index + 1 first.
    ClsVariant& GetElement(uint32_t index);
    // The member of key in the dictionary view (the members of a dictionary; for any type but
    // empty, a copy of the value under the key true), or the shared empty value when missing.
    ClsVariant& GetMember(const ClsVariant& key);
    // The dictionary node of key, or null; bucket (when given) receives the key's bucket index
    // even while the dictionary has no bucket array.
    Node* FindMember(const ClsVariant& key, uint32_t* bucket = nullptr) const;

    // Loose comparison, decided by this value's type with other converted to it; not
    // symmetric (a dictionary equals everything, an array equals its prefixes).
    bool operator!=(const ClsVariant& other) const;
    // The dictionary bucket rule: the value's integer taken as unsigned.
    uint32_t Hash() const { return static_cast<uint32_t>(AsInt()); }

    // Read-only views of the members.
    const ClsString& GetText() const { return text_; }
    const Array& GetElements() const { return array_; }
    const Dictionary& GetMembers() const { return dictionary_; }

    // The values that missing members and out-of-range elements read as; each use hands out an
    // empty value again, whatever an earlier caller did to it.
    static ClsVariant& SharedEmpty();
    static ClsVariant& SharedEmptyElement();

private:
    // The text AsString would render, without writing anything.
    ClsString RenderText() const;

    int32_t type_ = kEmpty;
    int32_t integer_ = 0;
    double real_ = 0.0;
    bool boolean_ = false;
    ClsString text_;
    ClsDateTime dateTime_;
    Array array_;
    Dictionary dictionary_{101};
};

// Reading past the end of an array of loose values gives the shared empty element instead of
// growing the array (GetElement grows it).
template <> inline ClsVariant& ClsArray<ClsVariant>::ElementAt(uint32_t index)
{
    return index < count_ ? data_[index] : ClsVariant::SharedEmptyElement();
}
