// The draws of one beat's onset positions, worked out once for every order in
// which positions can be drawn, and the walk down it that a beat's draws make.
#pragma once

#include <cstdint>
#include <vector>

#include "EngineRules.h"
#include "FastArithmetic.h"

// A node is the list of records left after some picks, with its draw limit:
// its thresholds come from the weights of the row by exactly the rescaling
// that a beat applies, pick after pick (rules::OnsetCandidates), so a node
// holds what the beat would compute when it gets there. An x (1 to the limit)
// picks record i for the first i with x <= cut[i], and is lost when that i is
// `records` (there are fewer than two records, or x lies above the top).
struct OnsetNode {
    uint64_t magic;  // magicOf(limit)
    uint8_t limit;
    uint8_t records;
    uint8_t cut[rules::kMaxPulses];
    uint8_t position[rules::kMaxPulses + 1];  // the last for a lost draw
    uint16_t firstChild;                      // the node after picking record i is firstChild + i

    // The record that x picks, `records` for a lost draw.
    int pick(int x) const {
        return (x > cut[0]) + (x > cut[1]) + (x > cut[2]) + (x > cut[3]) + (x > cut[4]) + (x > cut[5]);
    }
};

class OnsetTree {
public:
    // The one tree of the engine's weight table, built on first use.
    static const OnsetTree& of(const int (*weights)[rules::kMaxPulses]);

    int root(int row) const { return roots[row]; }
    const OnsetNode* data() const { return nodes.data(); }

private:
    explicit OnsetTree(const int (*weights)[rules::kMaxPulses]);
    void fill(int index, const rules::OnsetCandidates& c);

    std::vector<OnsetNode> nodes;
    int roots[rules::kGranularityRows];
};

// The onsets that up to `count` draws pick over weight row `row`, `next()`
// giving each draw; `used` is set to the draws read, those after being lost
// (fewer than two records are left).
template <typename Next>
unsigned pickOnsets(const OnsetTree& tree, int row, int count, Next next, int& used) {
    const OnsetNode* nodes = tree.data();
    unsigned onsets = 0;
    int node = tree.root(row);
    int draw = 0;
    auto take = [&](const OnsetNode& n, int x) {
        const int pick = n.pick(x);
        // A pick of `records` is a lost draw: no onset, same node.
        const bool picked = pick < n.records;
        onsets |= static_cast<unsigned>(picked) << n.position[pick];
        node = picked ? n.firstChild + pick : node;
    };
    if (nodes[node].records >= 2) {
        // The root's limit is a constant: a remainder the compiler computes
        // without the node's reciprocal.
        take(nodes[node], static_cast<int>(next() % static_cast<uint32_t>(rules::kFirstOnsetLimit)) + 1);
        draw = 1;
    }
    for (; draw < count; ++draw) {
        const OnsetNode& n = nodes[node];
        if (n.records < 2) break;  // every further draw is lost
        take(n, static_cast<int>(remainderOf(next(), n.magic, n.limit)) + 1);
    }
    used = draw;
    return onsets;
}

// A beat's onsets as a bit set, as populateMeasure draws them: `count` draws
// over weight row `row` (for six pulses, the row a draw has chosen).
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
