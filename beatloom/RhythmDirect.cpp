// A whole phrase in one pass over compact records, for an engine whose tables
// and history are empty when the phrase starts (every phrase the object plays).
//
// Nothing can look at the tables, the measure list or the history while a
// phrase is generated, and all of them are empty again when it ends; what
// remains is the rhythmic-time list, the timing members and the generator.
// So this pass makes every draw and reseed of the plain reading in its order,
// but keeps only what the times need: per beat its granularity and its onset
// positions as a bit set. It never builds a Measure or a history list.
//
// What the plain reading computes and never reads is not computed:
// - every measure reads the granularities of the phrase's first measure only,
//   so later measures make the draws of their beat pack without building the
//   table or walking the chain;
// - the density total is that of the first granularities, the same for every
//   measure, and the counts carry on from measure to measure in `meter`
//   entries.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "Rhythm.h"
#include "myUtilities.h"

namespace {

// a % d, exactly, without a division where the compiler has 128-bit products
// (Lemire, Kaser and Kurz, "Faster remainder by direct computation", 2019).
#if defined(__SIZEOF_INT128__)
struct Divisor {
    uint64_t magic = 0;
    uint32_t d = 1;
    explicit Divisor(uint32_t divisor = 1) : magic(UINT64_MAX / divisor + 1), d(divisor) {}
    uint32_t mod(uint32_t a) const {
        const uint64_t low = magic * a;
        return static_cast<uint32_t>((static_cast<unsigned __int128>(low) * d) >> 64);
    }
    uint64_t magicValue() const { return magic; }
};
#else
struct Divisor {
    uint32_t d = 1;
    explicit Divisor(uint32_t divisor = 1) : d(divisor) {}
    uint32_t mod(uint32_t a) const { return a % d; }
    uint64_t magicValue() const { return 0; }
};
#endif

// A beat's first onset draw is of 1 to 99.
constexpr uint32_t kFirstLimit = 99;

// The draws of one beat's onset positions, worked out once for every order in
// which positions can be drawn. A node is the list of records left after some
// picks, with its draw limit: its thresholds come from the weights of the row
// by exactly the rescaling that a beat applies, pick after pick, so a node
// holds what the beat would compute when it gets there. An x (1 to the limit)
// picks record i for the first i with x <= cut[i], and is lost when that i is
// `records` (there are fewer than two records, or x lies above the top).
struct OnsetNode {
    uint64_t magic;   // of the limit, for Divisor-style remainders
    uint8_t limit;
    uint8_t records;
    uint8_t cut[Rhythm::kMaxPulses];
    uint8_t position[Rhythm::kMaxPulses + 1];  // the last for a lost draw
    uint16_t firstChild;  // the node after picking record i is firstChild + i
};

class OnsetTree {
public:
    explicit OnsetTree(const int (*weights)[Rhythm::kMaxPulses]) {
        for (int row = 0; row < Rhythm::kGranularityRows; ++row) {
            Pending start;
            start.records = 0;
            while (start.records < Rhythm::kMaxPulses && weights[row][start.records] != 0) {
                start.threshold[start.records] = static_cast<double>(weights[row][start.records]);
                start.position[start.records] = start.records;
                ++start.records;
            }
            start.limit = static_cast<int>(kFirstLimit);
            roots[row] = static_cast<int>(nodes.size());
            nodes.push_back(OnsetNode{});
            start.index = roots[row];
            std::vector<Pending> queue{start};
            for (size_t next = 0; next < queue.size(); ++next) {
                const Pending p = queue[next];
                fill(p);
                if (p.records < 2) continue;
                nodes[p.index].firstChild = static_cast<uint16_t>(nodes.size());
                const int first = static_cast<int>(nodes.size());
                nodes.resize(nodes.size() + p.records);
                for (int pick = 0; pick < p.records; ++pick) queue.push_back(child(p, pick, first + pick));
            }
        }
        nodes.shrink_to_fit();
    }
    int root(int row) const { return roots[row]; }
    const OnsetNode* data() const { return nodes.data(); }

private:
    struct Pending {
        int index;
        int records;
        int limit;
        double threshold[Rhythm::kMaxPulses];
        int position[Rhythm::kMaxPulses];
    };

    // What populateMeasure does on picking record `pick`.
    static Pending child(const Pending& p, int pick, int index) {
        Pending c = p;
        c.index = index;
        const double width = pick == 0 ? p.threshold[0] : p.threshold[pick] - p.threshold[pick - 1];
        for (int k = pick; k + 1 < c.records; ++k) {
            c.threshold[k] = c.threshold[k + 1];
            c.position[k] = c.position[k + 1];
        }
        --c.records;
        const double factor = (100 - width) / 100;
        for (int k = 0; k < c.records; ++k) c.threshold[k] *= factor;
        c.limit = static_cast<int>(c.threshold[c.records - 1] + 0.5);
        return c;
    }

    void fill(const Pending& p) {
        OnsetNode& n = nodes[p.index];
        const int divisor = p.limit > 0 ? p.limit : 1;
        n.limit = static_cast<uint8_t>(divisor);
        n.magic = Divisor(static_cast<uint32_t>(divisor)).magicValue();
        n.records = static_cast<uint8_t>(p.records);
        n.firstChild = 0;
        for (int k = 0; k < Rhythm::kMaxPulses; ++k) n.cut[k] = 127;  // above every x: never passed
        for (uint8_t& position : n.position) position = 0;
        if (p.records < 2) {
            n.cut[0] = 0;  // every x passes it: lost
            return;
        }
        // Record 0 for x below its threshold; record i >= 1 for the first
        // threshold at or above x (the thresholds ascend).
        for (int k = 0; k < p.records; ++k) {
            const double t = p.threshold[k];
            double c = k == 0 ? std::ceil(t) - 1.0 : std::floor(t);
            if (c < 0.0) c = 0.0;
            if (c > 126.0) c = 126.0;
            n.cut[k] = static_cast<uint8_t>(c);
            n.position[k] = static_cast<uint8_t>(p.position[k]);
        }
    }

    std::vector<OnsetNode> nodes;
    int roots[Rhythm::kGranularityRows];
};

const OnsetTree& onsetTree(const int (*weights)[Rhythm::kMaxPulses]) {
    static const OnsetTree tree(weights);
    return tree;
}

// The remainder of a draw by a node's limit.
uint32_t nodeRemainder(uint32_t a, const OnsetNode& n) {
#if defined(__SIZEOF_INT128__)
    const uint64_t low = n.magic * a;
    return static_cast<uint32_t>((static_cast<unsigned __int128>(low) * n.limit) >> 64);
#else
    return a % n.limit;
#endif
}

// Draws and reseeds through the source, one call each: the library's rand.
struct SourceDraws {
    RandomSource& random;
    int next() { return random.next(); }
    uint64_t made() const { return random.draws(); }
    void skip(int n) {
        for (int k = 0; k < n; ++k) random.next();
    }
    // The source has no words to hand out: every draw is a call.
    const uint32_t* take(int) { return nullptr; }
    void reseed() { random.seedFromClock(); }
    // Every draw is the library's next one: no run of draws is known to
    // repeat an earlier one.
    int run() const { return 0; }
    void finish() {}
};

// The blocks of draws that the array below keeps after a reseed: far more
// than a measure makes. The tests also build the engine with one, so that
// they play runs past the array's end.
#ifndef LOOMWORK_KEPT_BLOCKS
#define LOOMWORK_KEPT_BLOCKS 34
#endif

// Draws straight on the generator that the source runs on (its own, or the
// copy that a Hold made), counted in one go at the end.
//
// A reseed with a seed that the phrase has seeded with before puts the
// generator back where that seed put it, so the draws after it repeat the
// ones after the earlier reseed, value for value. So the draws after the
// latest seeding are made on a plain array of the generator's words (see
// GlibcRandom::copyOldestFirst), a block at a time, and a later reseed with
// the same seed reads the same words again from the start; the generator
// itself is brought to where the plain reading leaves it when the phrase
// ends. Past the array's end the draws go on on the generator. Any other
// reseed goes through the source, which seeds that same generator in place.
struct GeneratorDraws {
    static constexpr int kBlock = 15;  // a multiple of three (see extend)
    static constexpr int kKept = LOOMWORK_KEPT_BLOCKS * kBlock;
    static constexpr int kLag = GlibcRandom::kDegree;

    RandomSource& random;
    GlibcRandom& generator;
    uint64_t before = 0;  // draws made before the latest reseed
    bool seeded = false;  // whether the words are those of a seeding of this phrase, with `keptSeed`
    unsigned int keptSeed = 0;
    int position = 0;      // draws made since the latest reseed
    int filled = 0;        // draws whose words are in `words`
    int generatorAt = 0;   // draws past the words' start where `generator` stands, past their end
    int seedings = 0;      // seedings of this phrase so far, the current one's number
    // The words from the latest seeding (or from the start of the phrase)
    // on: the state's kLag, then one for each draw.
    uint32_t words[kLag + kKept];

    GeneratorDraws(RandomSource& source, GlibcRandom& g) : random(source), generator(g) {
        generator.copyOldestFirst(words);
    }
    int next() {
        if (position >= filled && !extend()) return drawPast();
        return static_cast<int>(words[kLag + position++] >> 1);
    }
    void skip(int n) {
        if (take(n) != nullptr) return;
        for (int k = 0; k < n; ++k) next();
    }
    // The words of the next n draws, each draw being its word shifted right
    // by one, where the array holds them; otherwise nullptr, and no draw made.
    const uint32_t* take(int n) {
        while (position + n > filled && filled < kKept) extend();
        if (position + n > filled) return nullptr;
        const uint32_t* w = words + kLag + position;
        position += n;
        return w;
    }
    uint64_t made() const { return before + static_cast<uint64_t>(position); }
    // The draws since the latest reseed are those since every reseed of the
    // same run, value for value, from the first on: 1 and up once a reseed
    // has been made, 0 before.
    int run() const { return seedings; }
    void reseed() {
        const unsigned int seed = random.clockSeed();
        before += static_cast<uint64_t>(position);
        position = 0;
        if (seeded && seed == keptSeed) {
            random.countDirectReseed();
            return;
        }
        random.seed(seed);
        generator.copyOldestFirst(words);
        filled = 0;
        generatorAt = 0;
        ++seedings;
        seeded = true;
        keptSeed = seed;
    }
    void finish() {
        // Past the array's end the generator stands at `position` already.
        if (position <= filled) generator.setOldestFirst(words + position);
        random.countDirectDraws(made());
    }

private:
    // The next block of words, as far as the array reaches; false when it
    // is full. Each word takes the one three before it, so three run side by
    // side in registers and no load waits on a store just made.
    bool extend() {
        if (filled == kKept) return false;
        uint32_t* w = words + kLag;
        uint32_t a = w[filled - 3];
        uint32_t b = w[filled - 2];
        uint32_t c = w[filled - 1];
        const int end = filled + kBlock;
        for (int k = filled; k < end; k += 3) {
            a += words[k];
            w[k] = a;
            b += words[k + 1];
            w[k + 1] = b;
            c += words[k + 2];
            w[k + 2] = c;
        }
        filled = end;
        return true;
    }
    // A draw past the array's end. Draws get there one by one, so the first
    // of a run is the array's last word's next, and the generator then
    // follows `position` until the next reseed.
    int drawPast() {
        if (generatorAt != position) generator.setOldestFirst(words + kKept);
        ++position;
        generatorAt = position;
        return generator.next();
    }
};

// n draws, handed to f one by one: straight from the words where the
// draws have them.
template <typename Draws, typename F>
void eachDraw(Draws& draws, int n, F f) {
    if (const uint32_t* w = draws.take(n)) {
        for (int k = 0; k < n; ++k) f(static_cast<int>(w[k] >> 1));
    } else {
        for (int k = 0; k < n; ++k) f(draws.next());
    }
}

// The onsets that up to `count` draws pick over table row `row`, `next()`
// giving each draw; `used` is set to the draws read, those after being lost
// (fewer than two records are left).
template <typename Next>
unsigned pickOnsets(const OnsetTree& tree, int row, int count, Next next, int& used) {
    const OnsetNode* nodes = tree.data();
    unsigned onsets = 0;
    int node = tree.root(row);
    int draw = 0;
    if (nodes[node].records >= 2) {
        // The root's limit is a constant: a remainder the compiler computes
        // without the node's reciprocal.
        const OnsetNode& n = nodes[node];
        const int x = static_cast<int>(next() % kFirstLimit) + 1;
        const int pick = (x > n.cut[0]) + (x > n.cut[1]) + (x > n.cut[2]) + (x > n.cut[3]) +
                         (x > n.cut[4]) + (x > n.cut[5]);
        const bool picked = pick < n.records;
        onsets |= static_cast<unsigned>(picked) << n.position[pick];
        node = picked ? n.firstChild + pick : node;
        draw = 1;
    }
    for (; draw < count; ++draw) {
        const OnsetNode& n = nodes[node];
        if (n.records < 2) break;  // every further draw is lost
        const int x = static_cast<int>(nodeRemainder(next(), n)) + 1;
        const int pick = (x > n.cut[0]) + (x > n.cut[1]) + (x > n.cut[2]) + (x > n.cut[3]) +
                         (x > n.cut[4]) + (x > n.cut[5]);
        // A pick of `records` is a lost draw: no onset, same node.
        const bool picked = pick < n.records;
        onsets |= static_cast<unsigned>(picked) << n.position[pick];
        node = picked ? n.firstChild + pick : node;
    }
    used = draw;
    return onsets;
}

// A beat's onsets as a bit set, as populateMeasure draws them: `count` draws
// over table row `row` (for six pulses, the row a draw has chosen).
template <typename Draws>
unsigned drawOnsets(Draws& draws, const OnsetTree& tree, int row, int count) {
    if (count == row + 1) return (1u << count) - 1u;
    if (count <= 0) return 0;
    int used = 0;
    if (const uint32_t* w = draws.take(count))
        return pickOnsets(tree, row, count, [&w] { return *w++ >> 1; }, used);
    const unsigned onsets =
        pickOnsets(tree, row, count, [&draws] { return static_cast<uint32_t>(draws.next()); }, used);
    draws.skip(count - used);
    return onsets;
}

constexpr int kMostMeasures = 100;
constexpr int kMostBeats = 8;

// The number of onsets in a beat's bit set.
constexpr struct BitCounts {
    uint8_t of[1 << Rhythm::kMaxPulses];
    constexpr BitCounts() : of() {
        for (int v = 0; v < (1 << Rhythm::kMaxPulses); ++v) of[v] = static_cast<uint8_t>((v & 1) + of[v >> 1]);
    }
    constexpr uint8_t operator[](unsigned v) const { return of[v]; }
} kBitCount;

// A beat's bit set as positions: the first and the last, and the steps from
// each onset to the next (zero beyond the last).
constexpr struct OnsetShapes {
    uint8_t first[1 << Rhythm::kMaxPulses];
    uint8_t last[1 << Rhythm::kMaxPulses];
    double steps[1 << Rhythm::kMaxPulses][Rhythm::kMaxPulses - 1];
    constexpr OnsetShapes() : first(), last(), steps() {
        for (int v = 0; v < (1 << Rhythm::kMaxPulses); ++v) {
            int previous = -1;
            int k = 0;
            for (int p = 0; p < Rhythm::kMaxPulses; ++p) {
                if (((v >> p) & 1) == 0) continue;
                if (previous < 0)
                    first[v] = static_cast<uint8_t>(p);
                else
                    steps[v][k++] = static_cast<double>(p - previous);
                previous = p;
                last[v] = static_cast<uint8_t>(p);
            }
        }
    }
} kOnsetShape;

// A silent beat of g pulses, as restBeat counts it, in the pulses of this
// phrase's tempo: the first sets one beat aside, each further one doubles it.
void restInPulses(TimingState& s, const double* pulse, int g) {
    if (s.pendingRest == 0.0)
        s.pendingRest = pulse[g] * g;
    else
        s.pendingRest *= 2.0;
}

// timeOnset's time from the onset before (of this phrase's tempo) to onset p
// of beat b, of g pulses, without the rest pending before it.
double stepInPulses(const TimingState& s, const double* pulse, int b, int p, int g) {
    if (s.lastBeat == b && p > s.lastPosition) return static_cast<double>(p - s.lastPosition) * pulse[g];
    if (s.lastBeat < b && p == s.lastPosition)
        return static_cast<double>(s.lastGranularity + p) * pulse[s.lastGranularity];
    return static_cast<double>(s.lastGranularity - s.lastPosition) * pulse[s.lastGranularity] +
           static_cast<double>(p) * pulse[g];
}

}  // namespace

void Rhythm::prepareDirectTables() { onsetTree(granularityTable); }

void Rhythm::generatePhraseDirect() {
    if (GlibcRandom* generator = random.directGenerator()) {
        GeneratorDraws draws{random, *generator};
        composePhrase(draws);
        draws.finish();
    } else {
        SourceDraws draws{random};
        composePhrase(draws);
    }
}

template <typename Draws>
void Rhythm::composePhrase(Draws& draws) {
    const _attributes a = attributes;
    const int P = a.phraseLength;
    const int meter = a.meter;

    // The look-ahead table.
    bool repeats[kMostMeasures];
    repeats[0] = false;
    {
        const Divisor grooveDivisor(static_cast<uint32_t>(a.groove + 1));
        bool* repeat = repeats + 1;
        eachDraw(draws, P - 1, [&](int r) { *repeat++ = grooveDivisor.mod(static_cast<uint32_t>(r)) == 0; });
    }
    clearRhythmicTimes();

    // Per measure of the phrase, the new measure whose list its timing covers.
    int timings[kMostMeasures];
    int timingCount = 0;
    ComposedBeat beats[kMostMeasures * kMostBeats];
    bool sameAsBefore[kMostMeasures];  // per new measure: its beats are those of the one before
    int newMeasures = 0;
    int onsetTotal = 0;

    // The beat pack's table: centre and size as setBeatPack computes them.
    const int center = static_cast<int>(static_cast<double>(a.consonance - 1) / -2.5 + 3.0 + 4.0);
    int size = a.subdivision;
    if (size < 0) size = 0;
    if (size > kMaxPulses) size = kMaxPulses;
    const int packDraws = size * size + (size >= 3 ? meter : 0);

    int pack[kMostBeats];
    // The granularities and the counts, a byte per beat, zero past the
    // meter: no count or sum of them reaches 128 (a walk lands at most 48
    // units), so a beat's byte never carries into the next.
    uint64_t packBytes = 0;
    uint64_t countBytes = 0;
    // The latest walk and the latest measure's onsets as first composed, with
    // the run of draws they were made in (0: none), their draws and onsets.
    struct {
        int run = 0;
        int draws = 0;
        uint8_t landed[kMostBeats];
    } walk;
    struct {
        int run = 0;
        int draws = 0;
        int measure = 0;
        int onsets = 0;
    } onsetsOf;
    bool countsGrew = false;  // since onsetsOf's measure
    int units = 1;

    const OnsetTree& tree = onsetTree(granularityTable);
    const bool densityOutOfRange = a.density < 1 || a.density > 6;

    for (int i = 0; i < P; ++i) {
        if (repeats[i]) {
            const int r = draws.next();
            timings[timingCount++] = r % newMeasures;
            draws.reseed();  // the time calculation's Utilities
            continue;
        }

        // setBeatPack: a Utilities reseeds, then the table's draws and the
        // chain's, read only for the phrase's first measure.
        draws.reseed();
        if (newMeasures == 0) {
            if (center != bellCenter || size != bellSize) {
                Utilities::probabilityCurve(center, size, bellCurve);
                bellCenter = center;
                bellSize = size;
            }
            // The table's draws are all made; with one or two columns the
            // chain has one state and reads no row, so none is worked out.
            int column[kMaxPulses * kMaxPulses];
            int* picked = column;
            eachDraw(draws, size * size, [&picked](int r) { *picked++ = r % Utilities::kSamplesPerColumn; });
            if (size == 1 || size == 2) {
                for (int beat = 0; beat < meter; ++beat) pack[beat] = size;
            } else {
                // Every row at once, so that the rows do not wait on the
                // chain's steps, nor the steps on the rows.
                double table[kMaxPulses][kMaxPulses];
                for (int j = 0; j < size; ++j) {
                    double* row = table[j];
                    const int* picks = column + j * size;
                    double total = 0.0;
                    for (int k = 0; k < size; ++k) {
                        row[k] = bellCurve[Utilities::kSamplesPerColumn * k + picks[k]];
                        total += row[k];
                    }
                    const double scale = (total != 0.0) ? 100.0 / total : 0.0;
                    row[0] = scale * row[0];
                    for (int k = 1; k < size; ++k) row[k] = scale * row[k] + row[k - 1];
                }
                // markovDraw's search over the row where the chain stands:
                // 1 for an x in (0, row[0]), otherwise one past the first q
                // below size - 1 with row[q] <= x < row[q + 1], 0 if none.
                int state = 0;
                int* packed = pack;
                eachDraw(draws, meter, [&](int r) {
                    const double x = static_cast<double>(r % 100);
                    const double* row = table[state];
                    unsigned within = 0;
                    for (int q = 0; q + 1 < size; ++q)
                        within |= static_cast<unsigned>(row[q] <= x && x < row[q + 1]) << q;
                    const int found = within != 0 ? __builtin_ctz(within) + 1 : 0;
                    state = x > 0 && row[0] > x ? 1 : found;
                    *packed++ = state + 1;
                });
            }
            // setDensityTable's number of units, the same for every measure.
            int total = 1;
            for (int beat = 0; beat < meter; ++beat) total += pack[beat];
            const int fifth = static_cast<int>(0.2 * total);
            switch (a.density) {
                case 1: units = fifth + 1; break;
                case 2: units = fifth + static_cast<int>(0.25 * total); break;
                case 3: units = fifth + static_cast<int>(0.333 * total); break;
                case 4: units = fifth + static_cast<int>(0.5 * total); break;
                case 5: units = fifth + static_cast<int>(0.667 * total); break;
                case 6: units = fifth + static_cast<int>(0.8 * total); break;
                default: units = 1; break;
            }
            if (units == 0) units = 1;
            for (int beat = 0; beat < meter; ++beat)
                packBytes |= static_cast<uint64_t>(pack[beat]) << (8 * beat);
        } else {
            draws.skip(packDraws);
        }
        if (densityOutOfRange) printf("ERROR: density out of range.\n");

        // setDensityTable's walk over the counts of the first `meter` beats.
        // A unit on a full beat is consumed all the same, so a beat's count
        // grows by the units that land on it, up to its granularity; once
        // every count is there, which counts keep, a step only consumes its
        // draw. Every walk of a run starts as many draws past its reseed,
        // with the same units, so it lands the same units on the same beats.
        const int run = draws.run();
        if (run == 0 || run != walk.run) {
            const uint64_t before = draws.made();
            for (uint8_t& landed : walk.landed) landed = 0;
            int n = units;
            int pos = 0;
            while (n > 0) {
                const int add = draws.next() & 1;
                n -= add;
                walk.landed[pos] += add;
                pos = pos + 1 == meter ? 0 : pos + 1;
            }
            walk.run = run;
            walk.draws = static_cast<int>(draws.made() - before);
        } else {
            draws.skip(walk.draws);
        }
        // Counts only grow: they are those of a measure before exactly when
        // none has grown since.
        // All beats at once: a beat's sum is capped where it reaches the
        // granularity, which (sum | 0x80) - granularity shows in the byte's
        // top bit.
        if (countBytes != packBytes) {
            constexpr uint64_t kTop = 0x8080808080808080u;
            uint64_t landed;
            std::memcpy(&landed, walk.landed, sizeof landed);
            const uint64_t sum = countBytes + landed;
            const uint64_t full = ((((sum | kTop) - packBytes) & kTop) >> 7) * 0xFFu;
            const uint64_t capped = (packBytes & full) | (sum & ~full);
            countsGrew |= capped != countBytes;
            countBytes = capped;
        }

        // populateMeasure's onsets. They follow the walk, so within a run
        // a measure with the counts of the one before is that measure again.
        ComposedBeat* measure = beats + newMeasures * meter;
        const bool again = run != 0 && run == onsetsOf.run && !countsGrew;
        sameAsBefore[newMeasures] = again;
        if (again) {
            // Every measure since that one is the same again.
            const ComposedBeat* same = beats + onsetsOf.measure * meter;
            for (int beat = 0; beat < meter; ++beat) measure[beat] = same[beat];
            draws.skip(onsetsOf.draws);
            onsetTotal += onsetsOf.onsets;
        } else {
            const uint64_t before = draws.made();
            int onsetCount = 0;
            for (int beat = 0; beat < meter; ++beat) {
                const int g = pack[beat];
                int row = g - 1;
                if (g == 6) row += draws.next() & 1;
                const unsigned onsets = drawOnsets(draws, tree, row, static_cast<int>((countBytes >> (8 * beat)) & 0xFFu));
                measure[beat] = ComposedBeat{static_cast<uint8_t>(g), static_cast<uint8_t>(onsets)};
                onsetCount += kBitCount[onsets];
            }
            onsetTotal += onsetCount;
            onsetsOf.run = run;
            onsetsOf.measure = newMeasures;
            onsetsOf.draws = static_cast<int>(draws.made() - before);
            onsetsOf.onsets = onsetCount;
            countsGrew = false;
        }
        timings[timingCount++] = newMeasures;
        ++newMeasures;
        draws.reseed();  // the time calculation's Utilities
    }

    int firstOnsetRecord = 0;
    if (onsetTotal == 0)
        firstOnsetRecord = newMeasures * meter;
    else
        while (beats[firstOnsetRecord].onsets == 0) ++firstOnsetRecord;
    timeComposed(beats, sameAsBefore, newMeasures, meter, timings, timingCount, firstOnsetRecord, onsetTotal);
}

// The times of the phrase: each timing covers the records of the first new
// measures up to its own. From the first onset of the phrase on, those times
// are the same for every list that holds them, so they are computed once, in
// one pass over the records; each timing then recomputes only its first
// onset, which depends on where the timing before it ended.
void Rhythm::timeComposed(const ComposedBeat* beats, const bool* sameAsBefore, int measureCount, int meter,
                          const int* timings, int timingCount, int firstOnsetRecord, int onsetTotal) {
    const int T = attributes.tempo;
    if (pulseTempo != T) {
        for (int g = 1; g <= kMaxPulses; ++g) pulseOfTempo[g] = Utilities::calculateRhythmicTime(T, g);
        pulseTempo = T;
    }
    const double* pulse = pulseOfTempo;
    const int recordCount = measureCount * meter;

    // Per new measure: the times its list holds from the first onset on, and
    // the state after its last record, field by field (the tempo is this
    // phrase's), so that each is read back as it was written.
    int prefixOnsets[kMostMeasures];
    int endPosition[kMostMeasures];
    int endGranularity[kMostMeasures];
    int endBeat[kMostMeasures];
    double endRest[kMostMeasures];

    double firstAfter[kMostMeasures];  // per list with onsets: the first time of a timing after it
    auto endOf = [&](int list) {
        return TimingState{endPosition[list], endGranularity[list], endBeat[list], T, endRest[list]};
    };
    // The time of the phrase's first onset after state `at` (of this tempo)
    // and after the silent records before it from record `from` on.
    const int openingBeat = recordCount > 0 ? firstOnsetRecord % meter : 0;
    auto openingAfter = [&](TimingState at, int from) {
        for (int q = from; q < firstOnsetRecord; ++q) restInPulses(at, pulse, beats[q].granularity);
        const ComposedBeat opening = beats[firstOnsetRecord];
        return stepInPulses(at, pulse, openingBeat, __builtin_ctz(opening.onsets), opening.granularity) +
               at.pendingRest;
    };

    double* const shared = shortTimes.writeShared(static_cast<size_t>(onsetTotal) + kMaxPulses - 1);
    double* out = shared;
    TimingState s = kFreshTiming;
    int r = 0;
    int m = 0;
    // Before the first onset nothing is shared: every timing recomputes it.
    for (; m < measureCount && (m + 1) * meter <= firstOnsetRecord; ++m) prefixOnsets[m] = 0;
    r = firstOnsetRecord;
    int b = recordCount > 0 ? firstOnsetRecord % meter : 0;
    if (r < recordCount) {
        // The first onset: its time is never read.
        const ComposedBeat beat = beats[r];
        unsigned bits = beat.onsets;
        int last = __builtin_ctz(bits);
        bits &= bits - 1;
        *out++ = 1.0;
        const double u = pulse[beat.granularity];
        while (bits != 0) {
            const int p = __builtin_ctz(bits);
            bits &= bits - 1;
            *out++ = static_cast<double>(p - last) * u;
            last = p;
        }
        s.lastPosition = last;
        s.lastGranularity = beat.granularity;
        s.lastBeat = b;
        s.lastTempo = T;
        s.pendingRest = 0.0;
        ++r;
        b = b + 1 == meter ? 0 : b + 1;
    }
    for (; m < measureCount; ++m) {
        const int end = (m + 1) * meter;
        // A measure like the one before it, which has onsets: from its first
        // onset on, its state moves as in the one before, so only its first
        // time is its own, and it ends as the one before ended.
        const int before = m >= 2 ? prefixOnsets[m - 2] : 0;
        if (m >= 1 && sameAsBefore[m] && r == m * meter && prefixOnsets[m - 1] > before) {
            TimingState at = s;
            int q = r;
            for (; beats[q].onsets == 0; ++q) restInPulses(at, pulse, beats[q].granularity);
            const ComposedBeat first = beats[q];
            out[0] = stepInPulses(at, pulse, q - r, kOnsetShape.first[first.onsets], first.granularity) +
                     at.pendingRest;
            const double* from = shared + before;
            const int count = prefixOnsets[m - 1] - before;
            for (int k = 1; k < count; ++k) out[k] = from[k];
            out += count;
            r = end;
        }
        for (; r < end; ++r, b = b + 1 == meter ? 0 : b + 1) {
            const ComposedBeat beat = beats[r];
            const int g = beat.granularity;
            if (beat.onsets == 0) {
                restInPulses(s, pulse, g);
                continue;
            }
            // The first onset of the beat, from the onset before it; the
            // onset before is of this phrase, so of this tempo.
            out[0] = stepInPulses(s, pulse, b, kOnsetShape.first[beat.onsets], g) + s.pendingRest;
            s.pendingRest = 0.0;
            // The later onsets of the beat: as many steps are written as a
            // beat can hold, and the write position moves on past the ones
            // it has (the buffer has room beyond its last time).
            const double u = pulse[g];
            const double* steps = kOnsetShape.steps[beat.onsets];
            for (int k = 0; k < kMaxPulses - 1; ++k) out[1 + k] = steps[k] * u;
            out += kBitCount[beat.onsets];
            s.lastPosition = kOnsetShape.last[beat.onsets];
            s.lastGranularity = g;
            s.lastBeat = b;
        }
        prefixOnsets[m] = static_cast<int>(out - shared);
        endPosition[m] = s.lastPosition;
        endGranularity[m] = s.lastGranularity;
        endBeat[m] = s.lastBeat;
        endRest[m] = s.pendingRest;
        if (prefixOnsets[m] > 0) firstAfter[m] = openingAfter(s, 0);
    }

    // The runs, one per timing, from the engine's own state. A timing after
    // one whose list has onsets starts from that list's end, so its first
    // time is firstAfter[] of that list.
    TimingState state = timingState();
    shortTimes.reserveRuns(static_cast<size_t>(timingCount));
    int previous = -1;  // the list of the timing before, if it has onsets; `state` is then its end
    for (int k = 0; k < timingCount; ++k) {
        const int list = timings[k];
        if (previous >= 0) {
            if (prefixOnsets[list] > 0) {
                shortTimes.appendRun(firstAfter[previous], prefixOnsets[list]);
                previous = list;
                continue;
            }
            state = endOf(previous);
            previous = -1;
        }
        const int silent = prefixOnsets[list] == 0 ? (list + 1) * meter : firstOnsetRecord;
        for (int q = 0; q < silent; ++q) restInPulses(state, pulse, beats[q].granularity);
        if (prefixOnsets[list] == 0) continue;
        double first;
        if (state.lastTempo == T && state.lastGranularity >= 1 && state.lastGranularity <= kMaxPulses &&
            state.lastBeat < 1000) {
            first = openingAfter(state, firstOnsetRecord);
        } else {
            const ComposedBeat opening = beats[firstOnsetRecord];
            first = timeOnset(openingBeat, __builtin_ctz(opening.onsets), opening.granularity, T, state);
        }
        shortTimes.appendRun(first, prefixOnsets[list]);
        previous = list;
    }
    if (previous >= 0) state = endOf(previous);
    timesShort = true;
    setTimingState(state);
}
