/*
 * Provides the digest that tells whether two draw nodes would draw alike, and the default
 * behaviour of a node. Every digest method ends in AddInt, which folds one 64-bit number into the
 * running hash, so the order of the calls counts as well as the values. By default DrawParts calls
 * Draw and Draw calls Render, so a node overrides the one with as much detail as it needs. The
 * static helpers combine frame wishes and opacities for the nodes.
 */
#include "ui/draw/Draw.h"

#include "core/String.h"
#include "ui/draw/AnimatedColour.h"
#include "ui/draw/RectSet.h"

#include <cstring>

namespace
{
// The finaliser of splitmix64: every bit of the input reaches every bit of the output.
uint64_t Mix(uint64_t x)
{
    x ^= x >> 30;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 27;
    x *= 0x94D049BB133111EBull;
    x ^= x >> 31;
    return x;
}
} // namespace

void ClsDrawDigest::AddInt(int64_t number)
{
    hash_ = Mix(hash_ ^ Mix(static_cast<uint64_t>(number)));
}

void ClsDrawDigest::AddDouble(double number)
{
    // +0 and -0 draw alike.
    if (number == 0)
        number = 0;
    uint64_t bits = 0;
    std::memcpy(&bits, &number, sizeof bits);
    AddInt(static_cast<int64_t>(bits));
}

void ClsDrawDigest::AddValue(const ClsAnimatedValue& value)
{
    AddDouble(value.value);
    // The count goes in before the legs, so that the end of the list cannot be confused with the
    // fields that follow. The tick of the last update is left out, and so is k, which
    // AddTransition derives from param.
    AddInt(value.transitions.Count());
    for (const ClsValueTransition& t : value.transitions)
    {
        AddDouble(t.from);
        AddDouble(t.to);
        AddInt(static_cast<int64_t>(t.start));
        AddInt(static_cast<int64_t>(t.end));
        AddInt(t.easing);
        AddDouble(t.param);
    }
}

void ClsDrawDigest::AddColour(const ClsAnimatedColour& colour)
{
    AddValue(colour.red);
    AddValue(colour.green);
    AddValue(colour.blue);
    // Hue, saturation and brightness stay out because only the channels are drawn: two blacks of
    // different hue digest alike.
    AddInt(colour.isSet ? 1 : 0);
}

void ClsDrawDigest::AddText(const ClsString& text)
{
    const uint32_t length = text.Length();
    AddInt(length);
    const char* bytes = text.CStr();
    uint32_t at = 0;
    // Whole words first, then the rest padded with zeros: 11 bytes make one word and a tail of 3
    // bytes. The length added above tells such padding from real zero bytes.
    for (; at + 8 <= length; at += 8)
    {
        uint64_t word = 0;
        std::memcpy(&word, bytes + at, 8);
        AddInt(static_cast<int64_t>(word));
    }
    if (at < length)
    {
        uint64_t word = 0;
        std::memcpy(&word, bytes + at, length - at);
        AddInt(static_cast<int64_t>(word));
    }
}

bool ClsDraw::GetRect(int32_t*, int32_t*, int32_t*, int32_t*)
{
    return false;
}

void ClsDraw::Draw(ClsSurface& surface, int32_t alpha, const ClsRect&, ClsRect&, int32_t* delay)
{
    Render(surface, alpha, delay);
}

void ClsDraw::DrawParts(ClsSurface& surface, int32_t alpha, const ClsRect& dirty, ClsRectSet& changed, int32_t* delay)
{
    ClsRect one;
    Draw(surface, alpha, dirty, one, delay);
    changed.Union(one);
}

void ClsDraw::Render(ClsSurface&, int32_t, int32_t*)
{
}

bool ClsDraw::AddInk(int32_t, ClsRectSet&)
{
    return false;
}

void ClsDraw::CollectChanges(ClsRect&, int32_t*) {}

uint64_t ClsDraw::Signature() const
{
    return 0;
}

void ClsDraw::RequestFrame(int32_t* delay, int32_t interval)
{
    if (delay == nullptr || interval == 0)
        return;
    // Wishes of 40, 16, -1 and 16 in turn leave 40, 16, -1 and -1. An interval of 0 is turned away
    // above because 0 in delay means that nobody has asked.
    if (*delay == 0 || interval < *delay)
        *delay = interval;
}

int32_t ClsDraw::Truncate(double value)
{
    // Only NaN differs from itself. It and values beyond the range are handled before the cast,
    // whose result would be undefined for them.
    if (value != value)
        return 0;
    if (value <= -2147483648.0)
        return INT32_MIN;
    if (value >= 2147483647.0)
        return INT32_MAX;
    return static_cast<int32_t>(value);
}

int32_t ClsDraw::WeightAlpha(double ownAlpha, int32_t parentAlpha)
{
    int32_t own = Truncate(ownAlpha);
    own = own < 0 ? 0 : (own > 255 ? 255 : own);
    // The + 1 lets a parent alpha of 255 keep the own alpha whole: 200 * 256 >> 8 is 200. With 127
    // it gives 100, with 0 it gives 0.
    return (own * (parentAlpha + 1)) >> 8;
}
