// Preloaded into pd by host tests: rand() returns a scripted sequence
// (LOOMWORK_RAND, comma-separated, cycled), srand() restarts it, and time()
// returns LOOMWORK_TIME (default 0). This mirrors the real generator within
// one wall-clock second, where every reseed restarts the same sequence.
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace {

std::vector<int>& sequence() {
    static std::vector<int> values = [] {
        std::vector<int> v;
        const char* text = std::getenv("LOOMWORK_RAND");
        std::string s = text ? text : "1";
        size_t start = 0;
        while (start <= s.size()) {
            size_t end = s.find(',', start);
            if (end == std::string::npos) end = s.size();
            if (end > start) v.push_back(std::atoi(s.substr(start, end - start).c_str()));
            start = end + 1;
        }
        if (v.empty()) v.push_back(1);
        return v;
    }();
    return values;
}

size_t position = 0;

}  // namespace

extern "C" {

int rand(void) {
    const std::vector<int>& v = sequence();
    int value = v[position % v.size()];
    ++position;
    return value;
}

void srand(unsigned int) { position = 0; }

time_t time(time_t* out) {
    const char* text = std::getenv("LOOMWORK_TIME");
    time_t value = text ? static_cast<time_t>(std::atoll(text)) : 0;
    if (out) *out = value;
    return value;
}

}  // extern "C"
