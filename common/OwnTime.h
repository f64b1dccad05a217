// The time an object plays in under `speed`: its own time runs `speed` times
// as fast as Pd's logical time. Both are counted in Pd's clock ticks, as
// clock_getlogicaltime() gives them, so that until the first change of speed
// an object's own time is Pd's time to the last bit and a wait scheduled
// from it is the very one clock_delay() would schedule.
//
// An object keeps the own time of each onset and schedules the next one from
// it, never from the moment the clock fired: every onset then lands where
// the same object at speed 1 would have played it, mapped through the
// changes, and no rounding carries over from one wait or change to the next.
#pragma once

#include <cmath>

// Pd's logical clock counts 32 * 441 ticks to the millisecond.
constexpr double kPdTicksPerMs = 32.0 * 441.0;

class OwnTime {
public:
    double speed() const { return speed_; }

    // Own time at the logical time `logical`.
    double at(double logical) const { return ownAnchor_ + (logical - logicalAnchor_) * speed_; }

    // The logical time at which own time reaches `own`. Own time that has
    // run past the largest double (at speeds near it) never comes: the
    // result is then infinite, never NaN, which would stall Pd's scheduler.
    double logicalAt(double own) const {
        const double logical = logicalAnchor_ + (own - ownAnchor_) / speed_;
        return std::isnan(logical) ? HUGE_VAL : logical;
    }

    // The own time `ms` milliseconds of own time after `own`; a wait is
    // never negative, as Pd's clock makes a wait into the past one of 0.
    static double after(double own, double ms) {
        const double later = own + kPdTicksPerMs * ms;
        return later > own ? later : own;
    }

    // From the logical time `now` on, own time runs at `speed` (> 0, finite).
    void setSpeed(double speed, double now) {
        if (speed == speed_) return;
        ownAnchor_ = at(now);
        logicalAnchor_ = now;
        speed_ = speed;
    }

private:
    double speed_ = 1.0;
    double ownAnchor_ = 0.0;
    double logicalAnchor_ = 0.0;
};
