// A deliberately plain rhythm engine for comparison with the real one: every
// step written out in the most direct way, every getter a copy, every
// snapshot a whole copy, no shared work. It uses nothing from the engine's
// sources, only rand, srand and time.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace reference {

// Builds phrases of onset times, each the gap in milliseconds since the onset before.
// generatePhrase plans which measures are new, then for each new one fills the beat granularities,
// the onset counts and the onsets, stores a snapshot in history and times it; a repeated measure
// times a stored snapshot again. The tables grow until the phrase ends, while the last onset and
// any pending rest carry over into the next phrase. Draws and reseeds must keep their order, since
// the tests compare the calls as well as the times.
struct Beat {
    int beat = 0;
    int granularity = 0;
    // Ascending pulse indices below granularity, or a single -1 for a beat that rests.
    std::vector<int> onsets;
};

struct Attributes {
    int phraseLength = 8, density = 2, groove = 1, meter = 4, consonance = 1, subdivision = 4,
        tempo = 60;
};

// Peaks at 0.75 where x equals mean. The shortened constant for e matters, because results are
// compared bit for bit.
inline double bell(int x, double mean, double width) {
    return 0.75 * pow(2.718281828, -(pow(static_cast<double>(x) - mean, 2.0) / (2.0 * pow(width, 2.0))));
}

// Milliseconds per pulse: tempo 60 with 4 pulses gives 250.
inline double pulseLength(int tempo, int pulses) { return 60.0 / tempo * 1000.0 / pulses; }

// The number of onset units a measure spreads, for a given total.
inline int densityUnits(int density, int total) {
    // Both shares are truncated separately: a total of 17 at density 2 gives 3 + 4 = 7.
    int n = static_cast<int>(0.2 * total);
    switch (density) {
        case 1: n += 1; break;
        case 2: n += static_cast<int>(0.25 * total); break;
        case 3: n += static_cast<int>(0.333 * total); break;
        case 4: n += static_cast<int>(0.5 * total); break;
        case 5: n += static_cast<int>(0.667 * total); break;
        default: n += static_cast<int>(0.8 * total); break;
    }
    return n == 0 ? 1 : n;
}

struct Chooser {
    std::vector<std::vector<double>> table;
    int state = 0;

    // Constructing a chooser restarts the process-wide rand sequence, so within one second the
    // same draws come again.
    Chooser() { srand(time(NULL)); }

    void build(int center, int size) {
        std::vector<double> curve;
        for (int i = 0; i < 20 * size; i++) curve.push_back(bell(i, 20.0 * center, 20.0));
        table.assign(size, std::vector<double>(size));
        for (int j = 0; j < size; j++) {
            std::vector<double> w(size);
            double total = 0;
            for (int k = 0; k < size; k++) {
                // Each state owns 20 curve points and one is picked at random, so rows differ
                // slightly and a build costs size * size draws.
                w[k] = curve[20 * k + rand() % 20];
                total += w[k];
            }
            double scale = 100 / total;
            table[j][0] = scale * w[0];
            // Rows hold running sums that end near 100, ready to compare with a draw of 0 to 99.
            for (int k = 1; k < size; k++) table[j][k] = scale * w[k] + table[j][k - 1];
        }
    }

    // Returns 1 to states - 1 for the sizes used here; 1 comes only from x == 0, which matches no
    // interval. The result also selects the row for the next draw.
    int draw(int states) {
        double x = rand() % 100;
        std::vector<double> row = table.empty() ? std::vector<double>() : table[state];
        int n = states - 1, result = 0;
        if (states == 0) {
            n = 0;
            result = 1;
        }
        for (int i = 0; i < n; i++) {
            if (i + 1 == n) break;
            if (x > 0 && row[0] > x) {
                result = 1;
                break;
            }
            if (row[i] <= x && x < row[i + 1]) {
                result = i + 1;
                break;
            }
        }
        state = result;
        return result + 1;
    }
};

class Engine {
public:
    Attributes attributes;
    std::vector<std::vector<Beat>> history;
    std::vector<int> future, beatPack, densityTable;
    std::vector<Beat> measures;
    std::vector<double> times;
    // lastBeat 1000 means no onset has been timed yet; real beat indices stay far below it.
    int lastPosition = 100, lastGranularity = 100, lastBeat = 1000, lastTempo = 0;
    double pendingRest = 0.0;
    // Cumulative percentages per pulse, row granularity - 1; the seventh row is a second choice
    // for granularity 6. A zero ends the row.
    const int table[7][6] = {{100, 0, 0, 0, 0, 0},    {70, 100, 0, 0, 0, 0},
                             {60, 70, 100, 0, 0, 0},   {60, 63, 93, 100, 0, 0},
                             {60, 65, 70, 95, 100, 0}, {60, 63, 70, 90, 93, 100},
                             {30, 33, 63, 66, 96, 100}};

    Engine() { srand(time(NULL)); }

    void setBeatPack() {
        Attributes a = attributes;
        Chooser chooser;
        // Truncation maps consonance 1 to 7, 2 and 3 to 6, and 4 to 6 to 5. A higher centre shifts
        // weight towards the finer granularities.
        int center = static_cast<int>(static_cast<double>(a.consonance - 1) / -2.5 + 3.0 + 4.0);
        chooser.build(center, a.subdivision);
        if (a.subdivision == 1 || a.subdivision == 2) {
            for (int i = 0; i < a.meter; i++) beatPack.push_back(a.subdivision);
        } else {
            for (int i = 0; i < a.meter; i++) beatPack.push_back(chooser.draw(a.subdivision + 1));
        }
    }

    void setDensityTable() {
        Attributes a = attributes;
        std::vector<int> pack = beatPack;
        int total = 1;
        // Entries are appended but read from index 0, so the first measure's granularities stay in
        // force until the tables are cleared.
        for (int i = 0; i < a.meter; i++) total += pack[i];
        int n = densityUnits(a.density, total);
        for (int i = 0; i < a.meter; i++) densityTable.push_back(0);
        int pos = 0;
        while (n != 0) {
            int add = rand() % 2;
            // A drawn 1 uses up a unit even when the beat is already full, which guarantees that
            // the loop ends.
            n -= add;
            if (densityTable[pos] < pack[pos]) densityTable[pos] += add;
            pos = (pos + 1) % a.meter;
        }
    }

    void populateMeasure() {
        Attributes a = attributes;
        setBeatPack();
        setDensityTable();
        std::vector<int> pack = beatPack;
        std::vector<int> counts = densityTable;
        for (int i = 0; i < a.meter; i++) {
            int g = pack[i];
            int row = g - 1;
            if (g == 6) row += rand() % 2;
            std::vector<std::pair<int, double>> list;
            for (int k = 0; k < 6; k++) {
                int v = table[row][k];
                if (v == 0) break;
                list.push_back({k, static_cast<double>(v)});
            }
            int c = counts[i];
            int limit = 99;
            std::vector<int> onsets;
            // Every pulse sounds, so no draws are spent.
            if (c == row + 1) {
                for (int p = 0; p < c; p++) onsets.push_back(p);
            } else {
                for (int d = 0; d < c; d++) {
                    double x = rand() % limit + 1;
                    int L = static_cast<int>(list.size()) - 1;
                    int pick = -1;
                    double w = 0;
                    for (int q = 0; q < L; q++) {
                        if (list[0].second > x) {
                            pick = 0;
                            w = list[0].second;
                            break;
                        }
                        if (list[q].second <= x && x <= list[q + 1].second) {
                            pick = q + 1;
                            w = list[q + 1].second - list[q].second;
                            break;
                        }
                    }
                    // The draw is spent without an onset, for instance when only one entry is
                    // left.
                    if (pick == -1) continue;
                    onsets.push_back(list[pick].first);
                    list.erase(list.begin() + pick);
                    // Shrinks the remaining sums by the share taken. From 60, 70, 100 a draw of 65
                    // removes the middle entry with w = 10, leaving 54 and 90, and the next draw
                    // runs from 1 to 90.
                    double factor = (100 - w) / 100;
                    for (auto& record : list) record.second *= factor;
                    limit = static_cast<int>(list.back().second + 0.5);
                }
            }
            if (onsets.empty())
                onsets.push_back(-1);
            else
                std::sort(onsets.begin(), onsets.end());
            measures.push_back(Beat{i, g, onsets});
        }
        // measures is not emptied between measures, so the k-th snapshot of a phrase holds k
        // measures.
        std::vector<Beat> copy = measures;
        history.push_back(copy);
    }

    void calculateTimes(std::vector<Beat> list) {
        int T = attributes.tempo;
        // Needed only for its constructor's srand, which fixes the draws that follow.
        Chooser reseed;
        std::vector<double> local;
        for (const Beat& m : list) {
            if (m.onsets[0] < 0) {
                // The first resting beat sets one beat's length and each further one doubles it:
                // 1000, 2000, 4000 at tempo 60. The next onset absorbs the sum.
                if (pendingRest == 0.0)
                    pendingRest = pulseLength(T, m.granularity) * m.granularity;
                else
                    pendingRest *= 2.0;
                continue;
            }
            for (int p : m.onsets) {
                int b = m.beat, g = m.granularity;
                // The gap depends on where the last onset lay. The final branch covers a wrap to
                // an earlier beat, where the rest of the old beat still runs at lastTempo.
                double t;
                if (lastBeat == b && p > lastPosition)
                    t = static_cast<double>(p - lastPosition) * pulseLength(T, g);
                else if (lastBeat < b && p == lastPosition)
                    t = static_cast<double>(lastGranularity + p) * pulseLength(T, lastGranularity);
                else if (lastBeat < b)
                    t = static_cast<double>(lastGranularity - lastPosition) * pulseLength(T, lastGranularity) +
                        static_cast<double>(p) * pulseLength(T, g);
                else if (lastBeat >= 1000)
                    t = 1.0;
                else
                    t = static_cast<double>(lastGranularity - lastPosition) * pulseLength(lastTempo, lastGranularity) +
                        static_cast<double>(p) * pulseLength(T, g);
                t += pendingRest;
                pendingRest = 0.0;
                lastTempo = T;
                lastPosition = p;
                lastGranularity = g;
                lastBeat = b;
                local.push_back(t);
            }
        }
        for (double t : local) times.push_back(t);
    }

    void setFuture() {
        Attributes a = attributes;
        if (a.phraseLength <= 1) {
            future.push_back(0);
            return;
        }
        // The first measure must be new, so that history has a snapshot before any repetition
        // picks from it.
        future.push_back(0);
        for (int i = 1; i < a.phraseLength; i++) future.push_back(rand() % (a.groove + 1) == 0 ? 1 : 0);
    }

    void generatePhrase() {
        Attributes a = attributes;
        setFuture();
        // Only the times are dropped here; the last position and tempo stay, so the first gap is
        // measured from the previous phrase.
        times.clear();
        for (int i = 0; i < a.phraseLength; i++) {
            std::vector<int> look = future;
            if (look[i] == 0) {
                populateMeasure();
                calculateTimes(history.back());
            } else {
                int r = rand();
                int n = static_cast<int>(history.size());
                calculateTimes(history[r % n]);
            }
        }
        future.clear();
        beatPack.clear();
        densityTable.clear();
        measures.clear();
        history.clear();
    }
};

}  // namespace reference
