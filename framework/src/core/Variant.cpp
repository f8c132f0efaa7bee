/*
 * Stores a loosely typed value and converts, grows and compares it according to its type tag.
 * Setters write one member and then rely on the tag to hide the others; conversions switch on the
 * tag and recurse into array elements. GetArray and GetMember build a view in the array or
 * dictionary member when the value has another type, and GetElement works on top of GetArray.
 * AsString stores its result in the text member, while RenderText makes the same text without
 * writing, which lets the const comparison use it.
 */
#include "core/Variant.h"

#include "core/Numbers.h"

#include <cstdio>
#include <utility>

// In v = v.GetArray()[0] the source sits inside this value's own array. Assigning member by member
// would replace that array, and the source with it, before the source's dictionary had been read.
ClsVariant& ClsVariant::operator=(const ClsVariant& other)
{
    if (this != &other)
    {
        // Copy first: other may live inside this value's array or dictionary.
        ClsVariant copy(other);
        *this = std::move(copy);
    }
    return *this;
}

ClsVariant& ClsVariant::SharedEmpty()
{
    // There is one object per thread. A reference kept from an earlier call on the same thread
    // names this same object, so the reset below empties it too.
    thread_local ClsVariant empty;
    empty = ClsVariant();
    return empty;
}

// Uses an object apart from SharedEmpty's, so a missing member and an out-of-range element can be
// held at the same time without being the same value.
ClsVariant& ClsVariant::SharedEmptyElement()
{
    thread_local ClsVariant empty;
    empty = ClsVariant();
    return empty;
}

void ClsVariant::SetInt(int32_t value)
{
    type_ = kInteger;
    integer_ = value;
}

void ClsVariant::SetDouble(double value)
{
    type_ = kReal;
    real_ = value;
}

void ClsVariant::SetBool(bool value)
{
    type_ = kBoolean;
    boolean_ = value;
}

void ClsVariant::SetString(const ClsString& text)
{
    type_ = kText;
    text_ = text;
}

void ClsVariant::SetDateTime(const ClsDateTime& dateTime)
{
    type_ = kDateTime;
    dateTime_ = dateTime;
}

void ClsVariant::Append(const ClsVariant& value)
{
    ClsVariant copy(value); // value may live in the array about to be emptied
    // The array member may still hold a view made by GetArray or elements from before a setter. A
    // value of 5 that gets 7 appended becomes an array of just 7.
    if (type_ != kArray)
        array_.Clear();
    type_ = kArray;
    array_.Add(copy);
}

void ClsVariant::SetMember(const ClsVariant& key, const ClsVariant& value)
{
    // Key and value may both live in the dictionary that is cleared below, so they are copied
    // before it is touched.
    ClsVariant keyCopy(key);
    ClsVariant valueCopy(value);
    if (type_ != kDictionary)
        dictionary_.Clear();
    type_ = kDictionary;
    dictionary_.Set(keyCopy, valueCopy);
}

// Hash is built on this conversion, so changing a case here also moves dictionary keys of that
// type to other buckets. Empty values and dictionaries give 0.
int32_t ClsVariant::AsInt() const
{
    switch (type_)
    {
    case kInteger:
        return integer_;
    case kReal:
        return DoubleToInt32(real_);
    case kBoolean:
        return boolean_ ? 1 : 0;
    case kText:
    {
        int32_t value = 0;
        ReadInt32Prefix(text_.CStr(), value);
        return value;
    }
    case kDateTime:
        return DoubleToInt32(dateTime_.ToDouble());
    case kArray:
    {
        uint32_t sum = 0; // wraps like the 32-bit sum it is, never overflows
        for (const ClsVariant& element : array_)
            sum += static_cast<uint32_t>(element.AsInt());
        // Elements 2147483647 and 1 add up to 2147483648 unsigned, which comes back as
        // -2147483648.
        return static_cast<int32_t>(sum);
    }
    default:
        return 0;
    }
}

double ClsVariant::AsDouble() const
{
    switch (type_)
    {
    case kInteger:
        return integer_;
    case kReal:
        return real_;
    case kBoolean:
        return boolean_ ? 1.0 : 0.0;
    case kText:
    {
        double value = 0.0;
        ReadDoublePrefix(text_.CStr(), value);
        return value;
    }
    case kDateTime:
        return dateTime_.ToDouble();
    case kArray:
    {
        // Fractions are added up as they are, whereas AsInt turns each element into an integer
        // before adding.
        double sum = 0.0;
        for (const ClsVariant& element : array_)
            sum += element.AsDouble();
        return sum;
    }
    default:
        return 0.0;
    }
}

bool ClsVariant::AsBool() const
{
    switch (type_)
    {
    case kInteger:
        return integer_ != 0;
    case kReal:
        return real_ != 0.0; // NaN counts as true
    case kBoolean:
        return boolean_;
    case kText:
        // The words are tested before the fallback, because "false" and "no" are not empty and
        // would otherwise count as true.
        if (text_.Compare("true", true) == 0)
            return true;
        if (text_.Compare("false", true) == 0)
            return false;
        if (text_.Compare("yes", true) == 0)
            return true;
        if (text_.Compare("no", true) == 0)
            return false;
        return !text_.IsEmpty(); // so "0" is true
    case kDateTime:
        return dateTime_.ToDouble() > 0.0;
    case kArray:
        // One true element is enough, and an empty array is false.
        for (const ClsVariant& element : array_)
        {
            if (element.AsBool())
                return true;
        }
        return false;
    default:
        return false;
    }
}

ClsDateTime ClsVariant::AsDateTime() const
{
    switch (type_)
    {
    case kInteger:
        return ClsDateTime(ClsDate(integer_), ClsTime());
    case kReal:
        return ClsDateTime(real_);
    case kText:
    {
        // Fields after the first mismatch stay 0; the milliseconds are read and dropped.
        short year = 0;
        unsigned short month = 0, day = 0, hour = 0, minute = 0, second = 0, milliseconds = 0;
        // A text with just the date part stops at the missing T, which leaves the time at
        // midnight.
        std::sscanf(text_.CStr(), "%hd-%hu-%huT%hu:%hu:%hu.%huZ", &year, &month, &day, &hour, &minute, &second,
                    &milliseconds);
        return ClsDateTime(year, month, day, hour, minute, second);
    }
    case kDateTime:
        return dateTime_;
    case kArray:
    {
        ClsDateTime latest;
        for (const ClsVariant& element : array_)
        {
            ClsDateTime candidate = element.AsDateTime();
            // Of equal elements the last one is kept. The search starts from a default
            // ClsDateTime, which is also the answer for an empty array.
            if (!(latest > candidate))
                latest = candidate;
        }
        return latest;
    }
    default:
        return ClsDateTime();
    }
}

ClsString ClsVariant::RenderText() const
{
    switch (type_)
    {
    case kInteger:
    {
        // A 64-bit integer takes at most 20 characters with its sign, so 24 leave room.
        char buffer[24];
        return ClsString(buffer, FormatInt64(buffer, integer_));
    }
    case kReal:
        return FormatFixed(real_, 6);
    case kBoolean:
        return boolean_ ? "TRUE" : "FALSE";
    case kDateTime:
        return dateTime_.Format(dateTime_.GetTime().IsEmpty() ? "%d/%m/%Y" : "%d/%m/%Y %H:%M:%S");
    case kArray:
    {
        ClsString joined;
        for (uint32_t i = 0; i < array_.Count(); ++i)
        {
            if (i > 0)
                joined.Append(",");
            joined.Append(array_[i].RenderText());
        }
        return joined;
    }
    case kDictionary:
    {
        ClsString joined;
        for (Node* node = dictionary_.First(); node != nullptr; node = dictionary_.Next(node))
        {
            if (node != dictionary_.First())
                joined.Append(",");
            joined.Append(node->key.RenderText());
            joined.Append(":");
            joined.Append(node->value.RenderText());
        }
        return joined;
    }
    default: // empty and text: the text member as it is
        return text_;
    }
}

// The reference names the text member, so a later AsString or SetString on this value changes what
// it shows. The type stays as it was.
const ClsString& ClsVariant::AsString()
{
    switch (type_)
    {
    case kEmpty:
    case kText:
        break;
    case kArray:
    {
        ClsString joined;
        for (uint32_t i = 0; i < array_.Count(); ++i)
        {
            if (i > 0)
                joined.Append(",");
            joined.Append(array_[i].AsString());
        }
        text_.Swap(joined);
        break;
    }
    case kDictionary:
    {
        ClsString joined;
        for (Node* node = dictionary_.First(); node != nullptr; node = dictionary_.Next(node))
        {
            if (node != dictionary_.First())
                joined.Append(",");
            // Writes the rendering into the key in place; its type and the number it hashes by do
            // not change.
            joined.Append(node->key.AsString());
            joined.Append(":");
            joined.Append(node->value.AsString());
        }
        text_.Swap(joined);
        break;
    }
    default:
        text_ = RenderText();
        break;
    }
    return text_;
}

// For anything but an array the view is rebuilt on each call. Changes made to it, and references
// into it, therefore last until the next GetArray or GetElement and do not reach the value itself.
ClsVariant::Array& ClsVariant::GetArray()
{
    if (type_ == kEmpty)
        array_.Clear();
    else if (type_ != kArray)
    {
        array_.Clear();
        ClsVariant copy(*this); // made after emptying, so the copy carries no view
        array_.Add(copy);
    }
    return array_;
}

ClsVariant& ClsVariant::GetElement(uint32_t index)
{
    Array& view = GetArray();
    // The largest index is refused first because index + 1 would wrap to 0 and ask for an empty
    // array. Index 4 on two elements grows the view to five.
    if (index >= view.Count() && (index == UINT32_MAX || !view.SetCount(index + 1)))
        return SharedEmptyElement();
    return view[index];
}

ClsVariant& ClsVariant::GetMember(const ClsVariant& key)
{
    if (type_ == kEmpty)
        dictionary_.Clear();
    else if (type_ != kDictionary)
    {
        // Emptied before the copy is made; otherwise the copy would carry the previous view along
        // and repeated calls would nest one inside the other.
        dictionary_.Clear();
        ClsVariant copy(*this);
        dictionary_.Set(ClsVariant(true), copy);
    }
    ClsVariant* member = dictionary_.Lookup(key);
    return member != nullptr ? *member : SharedEmpty();
}

// Searches the dictionary member as it stands. Being const, it does not build the view that
// GetMember makes for a value of another type.
ClsVariant::Node* ClsVariant::FindMember(const ClsVariant& key, uint32_t* bucket) const
{
    if (bucket != nullptr)
        *bucket = dictionary_.BucketOf(key);
    Node* node = nullptr;
    dictionary_.Find(key, node);
    return node;
}

// The left side picks the conversion. The boolean true equals the integer 7, since 7 converts to
// true, but the integer 7 differs from true, since true converts to 1.
bool ClsVariant::operator!=(const ClsVariant& other) const
{
    switch (type_)
    {
    case kEmpty:
        return other.type_ != kEmpty;
    case kInteger:
        return integer_ != other.AsInt();
    case kReal:
        return !(real_ == other.AsDouble()); // a NaN on either side differs
    case kBoolean:
        return boolean_ != other.AsBool();
    case kText:
        return other.type_ == kText ? text_ != other.text_ : text_ != other.RenderText();
    case kDateTime:
        return dateTime_ != other.AsDateTime();
    case kArray:
    {
        // Walk both array views in step; the walk ends without a difference when either
        // side runs out. The other side's view of a single value is that value.
        if (other.type_ == kEmpty)
            return false;
        if (other.type_ != kArray)
            return array_.Count() > 0 && array_[0] != other;
        // Only the shared length is compared, so 1,2 equals 1,2,3 and an empty array equals any
        // array.
        uint32_t count = array_.Count() < other.array_.Count() ? array_.Count() : other.array_.Count();
        for (uint32_t i = 0; i < count; ++i)
        {
            if (array_[i] != other.array_[i])
                return true;
        }
        return false;
    }
    default: // a dictionary equals everything
        return false;
    }
}
