#include "ui/draw/AnimatedValue.h"

#include "core/Log.h"
#include "platform/TickCount.h"

#include <cmath>

ClsAnimatedValue& ClsAnimatedValue::operator=(const ClsAnimatedValue& other)
{
    if (this != &other)
    {
        value = other.value;
        lastUpdate = other.lastUpdate;
        CopyTransitions(other);
    }
    return *this;
}

void ClsAnimatedValue::CopyTransitions(const ClsAnimatedValue& other)
{
    if (this == &other)
        return;
    // Values are copied into every draw tree; a long chain there means transitions pile up.
    if (other.transitions.Count() > 9)
        Log("Warning list copy\n");
    transitions.Assign(other.transitions);
}

double ClsAnimatedValue::GetFinal() const
{
    return transitions.IsEmpty() ? value : transitions.Tail()->value.to;
}

void ClsAnimatedValue::GetRange(double* low, double* high) const
{
    // Every easing moves monotonically from 0 to 1, so what a leg still has to add lies between
    // 0 and the rest of its change; the legs add up.
    double down = value;
    double up = value;
    for (const ClsValueTransition& t : transitions)
    {
        double done = 0;
        if (lastUpdate >= t.end)
            done = 1;
        else if (lastUpdate > t.start)
            done = Ease(t.easing, t.param, t.k,
                        static_cast<double>(lastUpdate - t.start) / static_cast<double>(t.end - t.start));
        double rest = (t.to - t.from) * (1.0 - done);
        if (rest < 0)
            down += rest;
        else
            up += rest;
    }
    *low = down;
    *high = up;
}

void ClsAnimatedValue::AddTransition(int32_t durationMs, int32_t easing, double param, double target)
{
    const uint64_t now = GetTickCountMs();
    // The transitions that have ended go into the value first (they end in the order they were
    // added, each from where the one before ends). A view's own values are never updated, only
    // their copies in the draw trees: without this a row whose colour changes at every step of
    // the line-up would carry every change it ever made into every tree built from then on.
    while (!transitions.IsEmpty() && now >= transitions.Head()->value.end)
    {
        value = transitions.Head()->value.to;
        transitions.Remove(transitions.Head());
    }
    ClsValueTransition transition;
    transition.from = GetFinal();
    if (transition.from == target)
        return;
    transition.start = now;
    transition.end = now + static_cast<uint64_t>(durationMs > 0 ? durationMs : 0);
    if (!transitions.IsEmpty() && transition.end < transitions.Tail()->value.end)
        transition.end = transitions.Tail()->value.end;
    transition.to = target;
    transition.easing = easing;
    transition.param = param;
    transition.k = std::pow(param, -10.0);
    transitions.Append(transition);
}

void ClsAnimatedValue::Set(int32_t durationMs, int32_t easing, double param, double target)
{
    if (GetFinal() == target)
        return;
    if (durationMs > 0)
    {
        AddTransition(durationMs, easing, param, target);
        return;
    }
    value = target;
    transitions.Clear();
}

void ClsAnimatedValue::Stop()
{
    transitions.Clear();
}

double ClsAnimatedValue::Ease(int32_t easing, double p, double k, double w)
{
    switch (easing)
    {
    case 0:
        return w;
    case 1:
        return std::pow(p, 10.0 * (w - 1.0)) - (1.0 - w) * k;
    case 2:
        return 1.0 - std::pow(p, -10.0 * w) + w * k;
    case 3:
        if (w < 0.5)
            return 0.5 * std::pow(p, 10.0 * (2.0 * w - 1.0)) + (w - 0.5) * k;
        return 0.5 * (2.0 - std::pow(p, -10.0 * (2.0 * w - 1.0))) + (w - 0.5) * k;
    default:
        return 0.0; // a step: the whole change comes when the transition ends
    }
}

bool ClsAnimatedValue::Update()
{
    const uint64_t now = GetTickCountMs();
    lastUpdate = now;
    if (transitions.IsEmpty())
        return false;
    double sum = transitions.Head()->value.from;
    double last = transitions.Tail()->value.to;
    for (auto* node = transitions.Head(); node != nullptr;)
    {
        auto* next = node->next;
        const ClsValueTransition& t = node->value;
        if (now >= t.end)
        {
            sum += t.to - t.from;
            transitions.Remove(node);
        }
        else if (now > t.start)
        {
            double w = static_cast<double>(now - t.start) / static_cast<double>(t.end - t.start);
            sum += (t.to - t.from) * Ease(t.easing, t.param, t.k, w);
        }
        node = next;
    }
    // Once every leg has ended the value is the last target exactly, free of the rounding
    // that summing the legs leaves behind.
    value = transitions.IsEmpty() ? last : sum;
    return true;
}

bool ClsAnimatedValue::operator!=(const ClsAnimatedValue& other) const
{
    if (value != other.value || transitions.Count() != other.transitions.Count())
        return true;
    for (auto *a = transitions.Head(), *b = other.transitions.Head(); a != nullptr; a = a->next, b = b->next)
    {
        if (a->value.to != b->value.to)
            return true;
    }
    return false;
}

namespace
{
template <class Move> ClsAnimatedValue Moved(const ClsAnimatedValue& source, Move move)
{
    ClsAnimatedValue copy(source);
    copy.value = move(copy.value);
    for (ClsValueTransition& transition : copy.transitions)
    {
        transition.from = move(transition.from);
        transition.to = move(transition.to);
    }
    return copy;
}
} // namespace

ClsAnimatedValue ClsAnimatedValue::operator+(double amount) const
{
    return Moved(*this, [amount](double v) { return v + amount; });
}

ClsAnimatedValue ClsAnimatedValue::operator-(double amount) const
{
    return Moved(*this, [amount](double v) { return v - amount; });
}

ClsAnimatedValue ClsAnimatedValue::operator/(double amount) const
{
    return Moved(*this, [amount](double v) { return v / amount; });
}
