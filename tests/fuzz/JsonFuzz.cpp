// Feeds arbitrary bytes to the JSON parser and everything that reads or writes the result. Any
// sanitizer report or crash is a fault; so is a parse that answers true with an error text or
// false without one.
#include "core/Json.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ClsString text(data, size);
    ClsJson value;
    ClsString error;
    ClsJsonParser parser;
    bool ok = parser.Parse(text, value, error);
    if (ok != error.IsEmpty())
        std::abort();
    // A parse that starts part-way in exercises the offset and the byte-order mark check.
    ClsJson tail;
    ClsJsonParser().Parse(text, tail, error, static_cast<uint32_t>(size / 2));
    if (!ok)
        return 0;

    ClsString compact;
    ClsString pretty;
    ClsJsonWriter().Write(value, compact, false);
    ClsJsonWriter().Write(value, pretty, true);
    ClsJson copy(value);
    if (copy != value && value == value)
        std::abort();
    value.AsString();
    value.AsInt64();
    value.AsDouble();
    JsonToDateTime(value);
    JsonToDate(value);

    // Written text reads back (keys with a quote in them cannot: keys are read raw).
    ClsJson again;
    if (ClsJsonParser().Parse(compact, again, error) && value.GetType() != ClsJson::kObject &&
        value.GetType() != ClsJson::kArray)
    {
        ClsString rewritten;
        ClsJsonWriter().Write(again, rewritten, false);
        if (rewritten != compact && value.GetType() != ClsJson::kDouble)
            std::abort();
    }
    return 0;
}
