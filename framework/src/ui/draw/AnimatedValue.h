#pragma once

#include "core/List.h"

#include <cstdint>

// One leg of an animation: from -> to between two ticks (ms), along an easing curve. (Not the
// song model's ClsTransition, which names the states that lead to a section.)
struct ClsValueTransition
{
    double from = 0;
    uint64_t start = 0;
    double to = 0;
    uint64_t end = 0;
    int32_t easing = 0;
    double param = 0; // the curve's base p
    double k = 0;     // p^-10, which pins the curves to 0 and 1 at their ends
};

// A number that may be on its way to one or more targets along eased curves, evaluated against
// the millisecond tick (GetTickCountMs, which tests can pin). Views own such values; draw nodes
// carry copies with their running transitions, so a render thread animates on its own.
//
// Transitions chain: each starts where the previous one ends (its from is the previous to), so
// overlapping transitions add up and the value reaches the last target when the last one ends.
// Layout reads the final value, drawing the current one. Only Update makes time pass.
//
// Easings: 0 linear, 1 ease in, 2 ease out, 3 ease in and out, 4 (and any other) a step at the
// end. The program mostly uses easing 2 with p = 1.2, and p = 1.6 for scrolling.
class ClsAnimatedValue
{
public:
    ClsAnimatedValue(double initial = 0.0) : value(initial) {}
    // Copies are made for every node of every draw tree, nearly all of values at rest: those
    // copy no transitions and make no call.
    ClsAnimatedValue(const ClsAnimatedValue& other) : value(other.value), lastUpdate(other.lastUpdate)
    {
        if (!other.transitions.IsEmpty())
            CopyTransitions(other);
    }
    ClsAnimatedValue& operator=(const ClsAnimatedValue& other);

    // Adds a transition from the final value to target, starting now and ending after the
    // duration, but not before the last transition ends. Nothing when the final value is the
    // target already. Transitions that have ended by now go into the value first.
    void AddTransition(int32_t durationMs, int32_t easing, double param, double target);
    // Moves to target: over the duration, or at once for 0 (dropping every transition).
    // Nothing when the final value is the target already.
    void Set(int32_t durationMs, int32_t easing, double param, double target);
    // Drops every transition; the value stays as last computed.
    void Stop();
    // Evaluates the value now; finished transitions are removed. True when a transition was
    // running before the update.
    bool Update();
    // Replaces the transitions with copies of the other's.
    void CopyTransitions(const ClsAnimatedValue& other);

    // The target of the last transition, or the value when none runs.
    double GetFinal() const;
    // The lowest and highest values the value can still take, from its last update until its
    // transitions end (the value itself when none runs). Draw nodes use it to report every area
    // a moving thing may reach before they draw again.
    void GetRange(double* low, double* high) const;
    bool IsRunning() const { return !transitions.IsEmpty(); }

    // True when the values differ, or the transitions differ in number or in a target.
    bool operator!=(const ClsAnimatedValue& other) const;
    bool operator==(const ClsAnimatedValue& other) const { return !(*this != other); }
    // Copies with the value and every transition's ends moved by the number.
    ClsAnimatedValue operator+(double amount) const;
    ClsAnimatedValue operator-(double amount) const;
    ClsAnimatedValue operator/(double amount) const;

    // The fraction of the change done at w (0 to 1) along the easing curve.
    static double Ease(int32_t easing, double param, double k, double w);

    ClsList<ClsValueTransition> transitions;
    double value = 0;        // as of the last update, or as set
    uint64_t lastUpdate = 0; // tick of the last update
};
