// The own time of an object under `speed`: Pd's time itself until the first
// change, then Pd's time mapped through the changes, off by no more than the
// rounding of the changes' own times after an hour of them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "OwnTime.h"

namespace {

const double kTick = kPdTicksPerMs;

TEST(OwnTime, IsPdTimeToTheBitUntilTheSpeedChanges) {
    OwnTime own;
    own.setSpeed(1.0, 12345.0 * kTick);  // the speed it has: no change
    for (double logical : {0.0, 1.0, 14112.0 * 1000.0 / 3.0, 5.08032e10, 1e300}) {
        EXPECT_EQ(own.at(logical), logical);
        EXPECT_EQ(own.logicalAt(logical), logical);
    }
    EXPECT_EQ(own.speed(), 1.0);
}

TEST(OwnTime, AfterIsTheWaitPdsClockSchedulesAndNeverGoesBack) {
    const double now = 1000.0 * kTick / 3.0;
    EXPECT_EQ(OwnTime::after(now, 400.0 / 3.0), now + kTick * (400.0 / 3.0));
    EXPECT_EQ(OwnTime::after(now, 0.0), now);
    EXPECT_EQ(OwnTime::after(now, -5.0), now);
    EXPECT_EQ(OwnTime::after(now, -HUGE_VAL), now);
    EXPECT_EQ(OwnTime::after(now, HUGE_VAL), HUGE_VAL);
}

TEST(OwnTime, MapsThroughEachChange) {
    OwnTime own;
    const double change = 1000.0 * kTick;
    own.setSpeed(2.0, change);
    EXPECT_EQ(own.speed(), 2.0);
    EXPECT_EQ(own.logicalAt(3000.0 * kTick), 2000.0 * kTick);
    EXPECT_EQ(own.at(2000.0 * kTick), 3000.0 * kTick);
    own.setSpeed(0.5, 2000.0 * kTick);
    EXPECT_EQ(own.logicalAt(3500.0 * kTick), 3000.0 * kTick);
    EXPECT_EQ(own.at(5000.0 * kTick), 4500.0 * kTick);
}

// An hour of onsets 133.33 ms apart in own time, as a phrase at speed 1
// times them, with the speed changed every 1.7 s of Pd's time: each onset's
// logical time against the exact mapping worked out in wider arithmetic.
TEST(OwnTime, AnHourOfChangesDoesNotDrift) {
    const std::vector<double> speeds = {2.0, 0.5, 1.5, 0.75, 3.0, 1.0, 1.0 / 3.0, 1.25};
    const double hour = 3600.0 * 1000.0 * kTick;
    const double changeEvery = 1700.3 * kTick;
    OwnTime own;
    // The changes, in Pd's time and in exact own time.
    std::vector<long double> changeLogical, changeOwn, changeSpeed;
    long double exactOwn = 0.0L, lastChange = 0.0L, lastSpeed = 1.0L;
    size_t next = 0;
    double onset = 1.0 * kTick;
    double worst = 0.0, worstFirstMinute = 0.0;
    int onsets = 0;
    while (onset < hour * 2.0) {
        // Changes that come before this onset, at Pd's time.
        for (;;) {
            const double when = changeEvery * static_cast<double>(changeLogical.size() + 1);
            if (when >= hour || when >= own.logicalAt(onset)) break;
            exactOwn += (static_cast<long double>(when) - lastChange) * lastSpeed;
            lastChange = when;
            lastSpeed = speeds[next % speeds.size()];
            own.setSpeed(speeds[next % speeds.size()], when);
            ++next;
            changeLogical.push_back(when);
            changeOwn.push_back(exactOwn);
            changeSpeed.push_back(lastSpeed);
        }
        const long double exact =
            changeLogical.empty() ? static_cast<long double>(onset)
                                  : changeLogical.back() + (onset - changeOwn.back()) / changeSpeed.back();
        const double error = std::fabs(static_cast<double>(own.logicalAt(onset) - exact));
        worst = std::max(worst, error);
        if (exact < 60000.0L * kTick) worstFirstMinute = std::max(worstFirstMinute, error);
        onset = OwnTime::after(onset, 400.0 / 3.0);
        ++onsets;
    }
    ASSERT_GT(changeLogical.size(), 2000u);
    ASSERT_GT(onsets, 27000);
    // Each change rounds its own time once, to a unit in the last place of
    // the time in ticks (8e-6 ticks after an hour): over 2,000 changes the
    // onsets stay within 1e-6 ms of the exact mapping (a sample at 48 kHz
    // is 0.02 ms), where restarting or rescaling each wait from the moment
    // it was set would be off by whole milliseconds.
    EXPECT_LT(worst, 1e-6 * kTick);
    EXPECT_LT(worstFirstMinute, 1e-9 * kTick);
    std::printf("worst error: %g ticks (%g ms) in the first minute, %g ticks (%g ms) in the hour\n",
                worstFirstMinute, worstFirstMinute / kTick, worst, worst / kTick);
}

TEST(OwnTime, OwnTimePastTheLargestDoubleNeverComesAndIsNeverNaN) {
    OwnTime own;
    own.setSpeed(1e300, 0.0);
    own.setSpeed(1e300 * 1.5, 1e10);  // own time has overflowed
    EXPECT_EQ(own.at(2e10), HUGE_VAL);
    EXPECT_EQ(own.logicalAt(HUGE_VAL), HUGE_VAL);
    EXPECT_FALSE(std::isnan(own.logicalAt(OwnTime::after(own.at(2e10), 1.0))));
}

}  // namespace
