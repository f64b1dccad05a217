// What [formloom] asks of its store per message, against the number of
// phrases already committed: a recording bang, a recall and a commit must
// cost the same after one phrase as after 10,000. And the reading of a
// store's text, which a read and a patch that keeps its store pay for.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "StoreFile.h"
#include "Structure.h"

namespace {

// The object's own limit, compared with the committed total on every bang.
constexpr int kMaxStorage = 10000;
constexpr int kPhraseLength = 4;
// Bangs and commits add to the store. They run in batches, and the store is
// put back as it was between batches, outside the timing: memory stays
// bounded, and once the first batch has grown the store's buffers no batch
// pays for growth.
constexpr int kBatch = 4096;

// A store of `phrases` committed phrases of kPhraseLength melody values.
void fill(Structure& store, int phrases) {
    for (int n = 1; n <= phrases; ++n) {
        for (int k = 0; k < kPhraseLength; ++k) store.storeMelody(60.0 + k, 250.0);
        Phrase phrase;
        phrase.number = n;
        phrase.length = kPhraseLength;
        store.storeStructure(phrase);
    }
}

// A bang on a melody object: the storage check, then the value is stored.
void BM_FormloomBang(benchmark::State& state) {
    Structure filled;
    fill(filled, static_cast<int>(state.range(0)));
    Structure store = filled;
    while (state.KeepRunningBatch(kBatch)) {
        for (int i = 0; i < kBatch; ++i) {
            benchmark::DoNotOptimize(store.getSize() >= kMaxStorage);
            store.storeMelody(60.0, 250.0);
        }
        state.PauseTiming();
        store = filled;
        state.ResumeTiming();
    }
}

// "recall N" loads one phrase into the playback list: the first committed
// phrase, the one a walk through the phrase list would find last.
void BM_FormloomRecall(benchmark::State& state) {
    Structure store;
    fill(store, static_cast<int>(state.range(0)));
    for (auto _ : state) {
        store.getMelody(1);
        benchmark::DoNotOptimize(store.melodyPhrase.data());
    }
}

// A value recorded and committed as the next phrase.
void BM_FormloomCommit(benchmark::State& state) {
    const int committed = static_cast<int>(state.range(0));
    Structure filled;
    fill(filled, committed);
    Structure store = filled;
    while (state.KeepRunningBatch(kBatch)) {
        for (int i = 0; i < kBatch; ++i) {
            store.storeMelody(60.0, 250.0);
            Phrase phrase;
            phrase.number = committed + 1 + i;
            phrase.length = 1;
            store.storeStructure(phrase);
        }
        state.PauseTiming();
        store = filled;
        state.ResumeTiming();
    }
}

// The text of a store at the object's limit, 10,000 harmony values of
// numbers that came in through Pd's floats, in the file's form (0) or in
// the patch's (1), parsed whole.
void BM_ParseStore(benchmark::State& state) {
    Structure store;
    for (int n = 1; n <= kMaxStorage / kPhraseLength; ++n) {
        for (int k = 0; k < kPhraseLength; ++k) {
            const double pitch = static_cast<float>(261.6256 * (1 + (n * 7 + k) % 12 / 12.0));
            store.storeHarmony({pitch, pitch * 1.25, pitch * 1.5, pitch * 2}, static_cast<float>(0.1 * (k + 1)));
        }
        Phrase phrase;
        phrase.number = n;
        phrase.length = kPhraseLength;
        store.storeStructure(phrase);
    }
    const NumberForm form = state.range(0) ? NumberForm::patch : NumberForm::exact;
    std::string text;
    for (const std::string& line : formatStore(getStoreContents(store, DataType::harmony), form)) text += line + "\n";
    for (auto _ : state) {
        StoreContents contents;
        StoreFileError error;
        benchmark::DoNotOptimize(parseStore(text, DataType::harmony, contents, error));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

BENCHMARK(BM_ParseStore)->ArgName("patch_form")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FormloomBang)->ArgName("committed_phrases")->Arg(1)->Arg(10000);
BENCHMARK(BM_FormloomRecall)->ArgName("committed_phrases")->Arg(1)->Arg(10000);
BENCHMARK(BM_FormloomCommit)->ArgName("committed_phrases")->Arg(1)->Arg(10000);

}  // namespace
