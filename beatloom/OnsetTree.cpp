/*
 * Expands each weight row into the orders in which its positions can be picked, so that a beat's
 * draws walk finished nodes instead of rescaling thresholds. The constructor works breadth first
 * from one root per row, and fill turns a node's candidates into integer cuts. Siblings lie side
 * by side, so firstChild plus the pick finds the next node.
 */
#include "OnsetTree.h"

#include <cmath>

const OnsetTree& OnsetTree::of(const int (*weights)[rules::kMaxPulses]) {
    // Only the first call's weights count; later calls get that same tree whatever they pass.
    static const OnsetTree tree(weights);
    return tree;
}

OnsetTree::OnsetTree(const int (*weights)[rules::kMaxPulses]) {
    struct Pending {
        int index;
        rules::OnsetCandidates candidates;
    };
    for (int row = 0; row < rules::kGranularityRows; ++row) {
        roots[row] = static_cast<int>(nodes.size());
        nodes.push_back(OnsetNode{});
        std::vector<Pending> queue{{roots[row], rules::OnsetCandidates::ofRow(weights, row, rules::kMaxPulses)}};
        for (size_t next = 0; next < queue.size(); ++next) {
            // Copied, because push_back below may move the queue's elements.
            const Pending p = queue[next];
            fill(p.index, p.candidates);
            const int records = p.candidates.records;
            if (records < 2) continue;
            const int first = static_cast<int>(nodes.size());
            // Six records give 1237 nodes a row, so seven rows need at most 8659, which fits 16
            // bits.
            nodes[p.index].firstChild = static_cast<uint16_t>(first);
            nodes.resize(nodes.size() + records);
            for (int pick = 0; pick < records; ++pick) {
                Pending child{first + pick, p.candidates};
                child.candidates.remove(pick);
                queue.push_back(child);
            }
        }
    }
    nodes.shrink_to_fit();
}

void OnsetTree::fill(int index, const rules::OnsetCandidates& c) {
    OnsetNode& n = nodes[index];
    const int divisor = c.divisor();
    n.limit = static_cast<uint8_t>(divisor);
    n.magic = magicOf(static_cast<uint32_t>(divisor));
    n.records = static_cast<uint8_t>(c.records);
    n.firstChild = 0;
    for (uint8_t& cut : n.cut) cut = 127;  // above every x: never passed
    for (uint8_t& position : n.position) position = 0;
    if (c.records < 2) {
        n.cut[0] = 0;  // every x passes it: lost
        return;
    }
    // Record 0 for x below its threshold; record i >= 1 for the first
    // threshold at or above x (the thresholds ascend).
    for (int k = 0; k < c.records; ++k) {
        const double t = c.record[k].threshold;
        // x is whole, so x < 30 becomes x <= 29 and x < 30.5 becomes x <= 30; later records
        // include their threshold, hence floor.
        double cut = k == 0 ? std::ceil(t) - 1.0 : std::floor(t);
        if (cut < 0.0) cut = 0.0;
        if (cut > 126.0) cut = 126.0;
        n.cut[k] = static_cast<uint8_t>(cut);
        n.position[k] = static_cast<uint8_t>(c.record[k].position);
    }
}
