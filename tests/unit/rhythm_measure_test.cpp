// The beat pack, the density table and the population of one measure, with
// every draw of rand() fixed by the test.
#include <gtest/gtest.h>

#include "Rhythm.h"
#include "rhythm_fakerand.h"
#include "rhythm_reference.h"

namespace {

_attributes withPack(int meter, int subdivision, int density, int consonance = 1) {
    _attributes a;
    a.meter = meter;
    a.subdivision = subdivision;
    a.density = density;
    a.consonance = consonance;
    return a;
}

// Draws that make setBeatPack give every beat the granularity s: a table of
// identical rows (all samples from the first of each column's 20) and, from
// subdivision 3 on, x = 99 for every beat, which falls into the last column.
std::vector<int> packDraws(int s, int meter) {
    std::vector<int> draws(s * s, 0);
    if (s >= 3) draws.insert(draws.end(), meter, 99);
    return draws;
}

TEST(BeatPack, SmallSubdivisionsFillThePackWithoutMarkovDraws) {
    struct Case {
        int subdivision, meter;
        std::vector<int> pack;
    };
    const Case cases[] = {{2, 3, {2, 2, 2}}, {1, 4, {1, 1, 1, 1}}, {2, 1, {2}}};
    for (const Case& c : cases) {
        fakerand::reset();
        Rhythm r;
        r.setAttributes(withPack(c.meter, c.subdivision, 2));
        fakerand::calls.clear();
        r.setBeatPack();
        EXPECT_EQ(r.getBeatPack(), c.pack);
        EXPECT_EQ(fakerand::count('s'), 1) << "a Utilities is made for the pack";
        EXPECT_EQ(fakerand::count('r'), c.subdivision * c.subdivision) << "only the table's draws";
    }
}

TEST(BeatPack, CenterFollowsConsonance) {
    // With identical rows, a run of x values walks through the intervals of
    // one row; the answers tell the bell's center apart.
    const int centerOf[6] = {7, 6, 6, 5, 5, 5};
    const std::vector<int> probes = {2, 5, 10, 20, 30, 45, 60, 99};
    std::vector<std::vector<int>> seen;
    for (int consonance = 1; consonance <= 6; ++consonance) {
        fakerand::reset();
        Rhythm r;
        r.setAttributes(withPack(8, 6, 2, consonance));
        fakerand::pushRepeated(0, 36);
        fakerand::push(probes);
        r.setBeatPack();

        fakerand::reset();
        reference::Chooser plain;
        fakerand::pushRepeated(0, 36);
        fakerand::push(probes);
        plain.build(centerOf[consonance - 1], 6);
        std::vector<int> expected;
        for (size_t i = 0; i < probes.size(); ++i) expected.push_back(plain.draw(7));
        EXPECT_EQ(r.getBeatPack(), expected) << "consonance " << consonance;
        seen.push_back(expected);
    }
    EXPECT_NE(seen[0], seen[1]);
    EXPECT_NE(seen[2], seen[3]);
}

TEST(BeatPack, EveryCallAppendsAMeterOfGranularitiesWithinTheSubdivision) {
    fakerand::reset(50, true);
    Rhythm r;
    r.setAttributes(withPack(5, 4, 2, 3));
    for (int call = 1; call <= 20; ++call) {
        r.setBeatPack();
        ASSERT_EQ(r.getBeatPack().size(), static_cast<size_t>(5 * call));
    }
    for (int g : r.getBeatPack()) {
        EXPECT_GE(g, 1);
        EXPECT_LE(g, 4);
    }
}

TEST(DensityTable, UnitsPerDensity) {
    struct Case {
        int meter, subdivision, density;
        int units;                // draws of 1 needed to end the walk
        std::vector<int> counts;  // after that many draws of 1
    };
    const Case cases[] = {
        // granularities 4, 4, 4, 4: total 17
        {4, 4, 1, 4, {1, 1, 1, 1}},
        {4, 4, 2, 7, {2, 2, 2, 1}},
        {4, 4, 3, 8, {2, 2, 2, 2}},
        {4, 4, 4, 11, {3, 3, 3, 2}},
        {4, 4, 5, 14, {4, 4, 3, 3}},
        {4, 4, 6, 16, {4, 4, 4, 4}},
        // one beat of one pulse: total 2
        {1, 1, 1, 1, {1}},
        {1, 1, 2, 1, {1}},
        {1, 1, 3, 1, {1}},
        {1, 1, 4, 1, {1}},
        {1, 1, 5, 1, {1}},
        {1, 1, 6, 1, {1}},
        // one beat of two pulses: total 3
        {1, 2, 1, 1, {1}},
        {1, 2, 2, 1, {1}},
        {1, 2, 3, 1, {1}},
        {1, 2, 4, 1, {1}},
        {1, 2, 5, 2, {2}},
        {1, 2, 6, 2, {2}},
        // two beats of two pulses, total 5, density 6: five units, the last lost on a full beat
        {2, 2, 6, 5, {2, 2}},
    };
    for (const Case& c : cases) {
        fakerand::reset();
        Rhythm r;
        r.setAttributes(withPack(c.meter, c.subdivision, c.density));
        fakerand::push(packDraws(c.subdivision, c.meter));
        r.setBeatPack();
        fakerand::calls.clear();
        fakerand::pushRepeated(1, c.units);
        fakerand::push({1, 1, 1});  // must stay unread
        r.setDensityTable();
        EXPECT_EQ(fakerand::count('r'), c.units) << c.meter << "/" << c.subdivision << " density " << c.density;
        EXPECT_EQ(r.getDensityTable(), c.counts) << c.meter << "/" << c.subdivision << " density " << c.density;
    }
}

TEST(DensityTable, ZeroDrawsConsumeNothingAndTheWalkCycles) {
    fakerand::reset();
    Rhythm r;
    r.setAttributes(withPack(4, 4, 1));  // four units
    fakerand::push(packDraws(4, 4));
    r.setBeatPack();
    fakerand::calls.clear();
    fakerand::push({0, 1, 0, 1, 1, 1});
    r.setDensityTable();
    EXPECT_EQ(fakerand::count('r'), 6);
    EXPECT_EQ(r.getDensityTable(), (std::vector<int>{1, 2, 0, 1}));
}

TEST(DensityTable, LaterMeasuresAddToTheFirstBeatsOnly) {
    fakerand::reset(77, true);
    Rhythm r;
    r.setAttributes(withPack(4, 6, 3, 2));
    r.setBeatPack();
    r.setDensityTable();
    const std::vector<int> first = r.getDensityTable();
    r.setBeatPack();
    r.setDensityTable();
    const std::vector<int> pack = r.getBeatPack();
    const std::vector<int> second = r.getDensityTable();
    ASSERT_EQ(pack.size(), 8u);
    ASSERT_EQ(second.size(), 8u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_GE(second[i], first[i]);
        EXPECT_LE(second[i], pack[i]);
        EXPECT_EQ(second[4 + i], 0);
    }
}

// A measure of two beats of granularity g with the density 6: beat 0 is
// given `count` onset units and beat 1 the rest, which always fills beat 1 so
// that it draws nothing (a six-pulse beat 1 is sent to row 5). The script
// then holds exactly the draws of the measure.
std::vector<int> measureDraws(int g, int count, const std::vector<int>& beatZeroDraws) {
    std::vector<int> draws = packDraws(g, 2);
    const int units = reference::densityUnits(6, 1 + 2 * g);
    int given = 0, consumed = 0;
    for (int pos = 0; consumed < units; pos ^= 1) {
        const int add = pos == 0 ? (given < count ? 1 : 0) : (given >= count ? 1 : 0);
        given += pos == 0 ? add : 0;
        consumed += add;
        draws.push_back(add);
    }
    draws.insert(draws.end(), beatZeroDraws.begin(), beatZeroDraws.end());
    if (g == 6) draws.push_back(0);
    return draws;
}

TEST(PopulateMeasure, OnsetPicksOfOneBeat) {
    struct Case {
        int g, count;
        std::vector<int> draws;  // the row draw of a six-pulse beat, then rand() values of the onset draws
        std::vector<int> onsets;
    };
    // x = rand() mod limit + 1, so a value v gives x = v + 1 while v < limit.
    const Case cases[] = {
        {1, 1, {}, {0}},
        {1, 0, {}, {-1}},
        {3, 3, {}, {0, 1, 2}},
        {3, 0, {}, {-1}},
        {2, 1, {0}, {0}},
        {2, 1, {68}, {0}},
        {2, 1, {69}, {1}},
        {2, 1, {98}, {1}},
        {2, 1, {99 + 69}, {1}},
        {4, 1, {0}, {0}},
        {4, 1, {58}, {0}},
        {4, 1, {59}, {1}},  // x equal to the first threshold picks the next position
        {4, 1, {62}, {1}},
        {4, 1, {63}, {2}},
        {4, 1, {92}, {2}},
        {4, 1, {93}, {3}},
        {4, 1, {98}, {3}},
        // the worked example: x = 10 takes position 0, the limit becomes 40
        {4, 2, {9, 0}, {0, 1}},
        {4, 2, {9, 24}, {0, 1}},
        {4, 2, {9, 25}, {0, 2}},
        {4, 2, {9, 36}, {0, 2}},
        {4, 2, {9, 37}, {0, 3}},
        {4, 2, {9, 39}, {0, 3}},
        {4, 2, {9, 40 * 5 + 39}, {0, 3}},
        {6, 6, {0}, {0, 1, 2, 3, 4, 5}},                // row 5: every position, no draw
        {6, 6, {1, 0, 0, 0, 0, 0, 0}, {0, 1, 2, 3, 4}},  // row 6: the sixth draw finds one record left
        {6, 6, {1, 98, 91, 44, 0, 19, 0}, {0, 2, 3, 4, 5}},
        // row 5, count 3: after positions 0 and 3 the top is 36.8 and the limit 37; x = 37 is lost
        {6, 3, {0, 0, 29, 36}, {0, 3}},
    };
    for (const Case& c : cases) {
        fakerand::reset();
        Rhythm r;
        r.setAttributes(withPack(2, c.g, 6));
        const std::vector<int> draws = measureDraws(c.g, c.count, c.draws);
        fakerand::push(draws);
        fakerand::calls.clear();
        r.populateMeasure();
        const std::vector<Measure> m = r.getMeasure();
        ASSERT_EQ(m.size(), 2u);
        EXPECT_EQ(r.getDensityTable()[0], c.count);
        EXPECT_EQ(m[0].beat, 0);
        EXPECT_EQ(m[0].granularity, c.g);
        EXPECT_EQ(m[0].onsets.toVector(), c.onsets) << "g " << c.g << " count " << c.count;
        EXPECT_EQ(fakerand::count('r'), static_cast<int>(draws.size())) << "g " << c.g << " count " << c.count;
        EXPECT_EQ(m[1].beat, 1);
    }
}

TEST(PopulateMeasure, SnapshotsHoldEveryMeasureOfThePhraseSoFar) {
    fakerand::reset(9, true);
    Rhythm r;
    r.setAttributes(withPack(3, 5, 4, 2));
    r.populateMeasure();
    EXPECT_EQ(r.getMeasure().size(), 3u);
    EXPECT_EQ(r.getHistorySize(), 1);
    EXPECT_EQ(r.getHistory(), r.getMeasure());
    r.populateMeasure();
    const std::vector<Measure> newest = r.getHistory();
    EXPECT_EQ(r.getHistorySize(), 2);
    ASSERT_EQ(newest.size(), 6u);
    EXPECT_EQ(newest, r.getMeasure());
    std::vector<int> beats;
    for (const Measure& m : newest) beats.push_back(m.beat);
    EXPECT_EQ(beats, (std::vector<int>{0, 1, 2, 0, 1, 2}));
    EXPECT_EQ(r.getBeatPack().size(), 6u);
    EXPECT_EQ(r.getDensityTable().size(), 6u);
}

// The history's newest list is always the whole measure list, however the
// two were emptied before.
TEST(PopulateMeasure, SnapshotIsTheWholeListAfterResetOrClearing) {
    fakerand::reset(9, true);
    Rhythm r;
    r.setAttributes(withPack(2, 4, 3));
    r.populateMeasure();
    r.reset();  // empties the history, keeps the measures
    r.setAttributes(withPack(2, 4, 3));
    EXPECT_EQ(r.getHistorySize(), 0);
    r.populateMeasure();
    EXPECT_EQ(r.getHistorySize(), 1);
    EXPECT_EQ(r.getHistory().size(), 4u);
    EXPECT_EQ(r.getHistory(), r.getMeasure());

    r.clearTables();  // empties the measures, keeps the history
    r.populateMeasure();
    EXPECT_EQ(r.getHistorySize(), 2);
    EXPECT_EQ(r.getHistory().size(), 2u);
    EXPECT_EQ(r.getHistory(), r.getMeasure());

    std::vector<int> onsets{0, 2};
    r.setMeasure(7, 3, onsets);  // a record outside any measure
    onsets.push_back(1);
    EXPECT_EQ(r.getMeasure().back().onsets.toVector(), (std::vector<int>{0, 2})) << "the list is copied";
    r.populateMeasure();
    EXPECT_EQ(r.getHistory().size(), 5u);
    EXPECT_EQ(r.getHistory(), r.getMeasure());
}

TEST(PopulateMeasure, RecordsKeepTheirInvariantsOverManyMeasures) {
    fakerand::reset(123, true);
    for (int meter = 1; meter <= 8; ++meter)
        for (int subdivision = 1; subdivision <= 6; ++subdivision)
            for (int density = 1; density <= 6; density += 1) {
                Rhythm r;
                r.setAttributes(withPack(meter, subdivision, density, 1 + (meter + density) % 6));
                for (int k = 1; k <= 6; ++k) r.populateMeasure();
                const std::vector<int> pack = r.getBeatPack();
                const std::vector<int> counts = r.getDensityTable();
                for (size_t i = 0; i < pack.size(); ++i) {
                    ASSERT_GE(pack[i], 1);
                    ASSERT_LE(pack[i], subdivision);
                    ASSERT_LE(counts[i], pack[i]);
                }
                const std::vector<Measure> measures = r.getMeasure();
                ASSERT_EQ(measures.size(), static_cast<size_t>(6 * meter));
                for (size_t i = 0; i < measures.size(); ++i) {
                    const Measure& m = measures[i];
                    ASSERT_EQ(m.beat, static_cast<int>(i) % meter);
                    ASSERT_EQ(m.granularity, pack[i % meter]) << "every measure uses the first granularities";
                    ASSERT_FALSE(m.onsets.empty());
                    if (m.onsets[0] == -1) {
                        ASSERT_EQ(m.onsets.size(), 1u);
                        continue;
                    }
                    ASSERT_LE(m.onsets.size(), static_cast<size_t>(counts[i % meter]));
                    for (size_t j = 0; j < m.onsets.size(); ++j) {
                        ASSERT_GE(m.onsets[j], 0);
                        ASSERT_LT(m.onsets[j], m.granularity);
                        if (j > 0) {
                            ASSERT_LT(m.onsets[j - 1], m.onsets[j]);
                        }
                    }
                }
            }
}

}  // namespace
