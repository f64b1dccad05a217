// Phrase history: ordered, append-only lists of what an owner produced or
// recorded, shared by both externals.
#pragma once

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <vector>

// The onset positions of one beat. A beat has at most six pulses, so up to
// kInline values live inside the record itself and copying a record never
// touches the heap; a longer list moves to the heap. Copies never share
// storage; moving takes the values and leaves the source empty.
class OnsetList {
public:
    static constexpr int kInline = 6;

    OnsetList() = default;
    OnsetList(std::initializer_list<int> values) { assign(values.begin(), values.end()); }
    OnsetList(const std::vector<int>& values) { assign(values.data(), values.data() + values.size()); }
    OnsetList(const int* first, const int* last) { assign(first, last); }
    OnsetList(const OnsetList& other) { assign(other.begin(), other.end()); }
    OnsetList(OnsetList&& other) noexcept { take(other); }
    OnsetList& operator=(const OnsetList& other) {
        if (this != &other) assign(other.begin(), other.end());
        return *this;
    }
    OnsetList& operator=(OnsetList&& other) noexcept {
        if (this != &other) take(other);
        return *this;
    }
    OnsetList& operator=(std::initializer_list<int> values) {
        assign(values.begin(), values.end());
        return *this;
    }
    ~OnsetList() = default;

    size_t size() const { return static_cast<size_t>(count); }
    bool empty() const { return count == 0; }
    int* data() { return spill ? spill.get() : local; }
    const int* data() const { return spill ? spill.get() : local; }
    int* begin() { return data(); }
    int* end() { return data() + count; }
    const int* begin() const { return data(); }
    const int* end() const { return data() + count; }
    int& operator[](size_t i) { return data()[i]; }
    const int& operator[](size_t i) const { return data()[i]; }
    int& front() { return data()[0]; }
    const int& front() const { return data()[0]; }
    int& back() { return data()[count - 1]; }
    const int& back() const { return data()[count - 1]; }

    void push_back(int value) {
        if (count == capacity) grow(2 * capacity);
        data()[count++] = value;
    }
    // Keeps the storage.
    void clear() { count = 0; }
    void assign(const int* first, const int* last) {
        const int n = static_cast<int>(last - first);
        // The source may lie in this list's own storage, so it is copied
        // before the old storage goes.
        if (n > capacity) {
            std::unique_ptr<int[]> fresh(new int[n]);
            std::copy(first, last, fresh.get());
            spill = std::move(fresh);
            capacity = n;
        } else {
            std::copy(first, last, data());
        }
        count = n;
    }
    std::vector<int> toVector() const { return std::vector<int>(begin(), end()); }

private:
    void grow(int newCapacity) {
        std::unique_ptr<int[]> fresh(new int[newCapacity]);
        std::copy(begin(), end(), fresh.get());
        spill = std::move(fresh);
        capacity = newCapacity;
    }
    // Takes the other list's values and leaves it empty, on inline storage.
    void take(OnsetList& other) {
        if (other.spill) {
            spill = std::move(other.spill);
            capacity = other.capacity;
        } else {
            spill.reset();
            capacity = kInline;
            std::copy(other.local, other.local + other.count, local);
        }
        count = other.count;
        other.capacity = kInline;
        other.count = 0;
    }

    int local[kInline];
    std::unique_ptr<int[]> spill;
    int count = 0;
    int capacity = kInline;
};

bool operator==(const OnsetList& a, const OnsetList& b);
inline bool operator!=(const OnsetList& a, const OnsetList& b) { return !(a == b); }
bool operator==(const OnsetList& a, const std::vector<int>& b);
inline bool operator==(const std::vector<int>& a, const OnsetList& b) { return b == a; }
inline bool operator!=(const OnsetList& a, const std::vector<int>& b) { return !(a == b); }
inline bool operator!=(const std::vector<int>& a, const OnsetList& b) { return !(b == a); }

// One beat of a generated measure. A plain value record: OnsetList gives it
// deep copies and moves that leave the source's list empty.
struct Measure {
    int beat = 0;          // index of the beat within its measure, from 0
    int granularity = 0;   // number of equal pulses the beat is divided into
    OnsetList onsets;      // ascending pulse positions, or the single -1
};

bool operator==(const Measure& a, const Measure& b);
inline bool operator!=(const Measure& a, const Measure& b) { return !(a == b); }

struct HistoryElement {
    std::vector<double> values;
    double tag = 0.0;
};

// A read-only view of one stored measure list. It stays valid until the
// history is next added to or cleared.
struct MeasureView {
    const Measure* first = nullptr;
    int count = 0;

    size_t size() const { return static_cast<size_t>(count); }
    bool empty() const { return count == 0; }
    const Measure* begin() const { return first; }
    const Measure* end() const { return first + count; }
    const Measure& operator[](int i) const { return first[i]; }
    std::vector<Measure> toVector() const { return std::vector<Measure>(begin(), end()); }
};

// Every add appends: an entry, once added, keeps its position until
// deleteHistory(). The size limit is advisory and never drops data, so that
// positions computed by summing phrase lengths stay valid however much is
// recorded.
class History {
public:
    History();
    explicit History(unsigned int limit);
    ~History();

    void addElement(std::vector<double>& values, double tag);
    void addElement(const std::vector<Measure>& measures);
    void addElement(double melodyValue);
    void addRhythmElement(double rhythmValue);
    // Take back the entry just added to the list of value lists, or of
    // melody values: an owner that keeps pairs in two histories undoes the
    // first half of a pair that the second could not take.
    void removeCurrentElement();
    void removeCurrentMelodyElement();

    HistoryElement getElement(int position) const;
    std::vector<Measure> getMeasure(int position) const;
    double getMelodyElement(int position) const;
    double getRhythmicElement(int position) const;

    HistoryElement getCurrentElement() const;
    std::vector<Measure> getCurrentMeasure() const;
    double getCurrentMelodyElement() const;
    double getCurrentRhythmElement() const;

    // Appends a measure list made of the current measure list (none if the
    // history holds no measure list) followed by `count` further records. An
    // owner whose lists only ever grow pays for the new records alone. The
    // records must not lie in this history's own storage.
    void addMeasureExtension(const Measure* records, int count);

    // Read-only views for owners that must not pay for a copy on a hot path.
    MeasureView measureAt(int position) const;
    MeasureView currentMeasureRef() const;

    void setSizeOfHistory(unsigned int limit);
    int getSizeOfHistory() const;
    int getSizeOfMeasures() const;
    int getSizeOfMelodyHistory() const;
    int getSizeOfRhythmHistory() const;
    // Whether every list is empty, without a call per list.
    bool empty() const {
        return elements.empty() && measureLists.empty() && melodyValues.empty() && rhythmValues.empty();
    }

    void deleteHistory();
    bool isPopular(double value) const;

    // Exchanges every list and the size limit with `other`, storage and all.
    void swap(History& other) noexcept;

private:
    unsigned int sizeLimit;
    std::vector<HistoryElement> elements;
    // The measure lists: each entry is a run of records in one shared pool,
    // so that a list which extends the one before it shares its records and
    // clearing keeps every buffer for the next round.
    struct MeasureSpan {
        int start;
        int count;
    };
    std::vector<Measure> measurePool;
    std::vector<MeasureSpan> measureLists;
    std::vector<double> melodyValues;
    std::vector<double> rhythmValues;
};
