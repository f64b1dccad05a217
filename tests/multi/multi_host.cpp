// Plays one patch in several Pd instances at once, each on a thread of its
// own that drives its own scheduler, with both externals linked in, and
// compares the console of every instance with the expected one.
//
//   multi_host --patch FILE.pd --expected FILE --work DIR --instances N
//              [--seconds S] [--churn K] [--load DIR] [--print]
//
// Every instance is created and given the patch on its thread, one instance
// at a time (Pd's loader is not safe against several threads opening patches
// at once), is sent `multi-start <a file of its own in DIR>` and plays S
// seconds of logical time (and on, printing nothing more, until the churn is
// done); then its patch is closed and it is freed, again one at a time.
// With --churn K, one more thread meanwhile creates an instance, plays the
// patch for S seconds and frees it, K times over. --print writes the first
// console to standard output instead of comparing it.
//
// The expected console is what vanilla Pd prints for the patch. The lines
// that the classes post when they load are printed once by the process: by
// the main thread's setup calls, and by no instance, for it calls both setup
// functions again, as an app may for every instance, and they must then do
// nothing. With --load DIR, no setup function is called here: the objects
// come from the loadable externals in DIR, on every instance's search path,
// and Pd's loader calls their setup functions, which then post their lines
// in the console of whichever instance loads them first.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "z_libpd.h"

extern "C" void beatloom_setup(void);
extern "C" void formloom_setup(void);

namespace {

constexpr int kSampleRate = 48000;
constexpr int kOutChannels = 2;

struct Options {
    std::string patch, expected, work;
    int instances = 1;
    double seconds = 5.0;
    int churn = 0;
    std::string load;  // folder of loadable externals, or empty
    bool print = false;
};

// Whatever Pd posts on a thread goes to that thread's console; posts from
// the main thread, before any instance plays, to the main one.
thread_local std::string* threadConsole = nullptr;
std::string mainConsole;

void printHook(const char* text) {
    if (threadConsole != nullptr)
        *threadConsole += text;
    else
        mainConsole += text;
}

std::mutex openLock;  // one instance at a time opens or closes
std::atomic<bool> churnDone{false};

// Creating or freeing an instance, Pd takes its global lock for writing,
// which waits until no instance holds its own lock. Instances that play on
// take theirs again and again, each tick, and a writer may starve: while an
// instance is created or freed, the others wait between ticks.
std::atomic<int> changingInstances{0};

class InstanceChange {
public:
    InstanceChange() : opening(openLock) { ++changingInstances; }
    ~InstanceChange() { --changingInstances; }

private:
    std::lock_guard<std::mutex> opening;
};

void tick(float* in, float* out) {
    while (changingInstances.load() > 0) std::this_thread::yield();
    libpd_process_float(1, in, out);
}

struct Run {
    std::string name;  // for messages
    std::string file;  // the instance's own store file
    std::string console;
};

void splitPatch(const std::string& path, std::string& dir, std::string& name) {
    const size_t slash = path.rfind('/');
    dir = slash == std::string::npos ? "." : path.substr(0, slash);
    name = slash == std::string::npos ? path : path.substr(slash + 1);
}

// One instance from creation to its end, on the calling thread.
void play(const Options& options, Run& run, bool untilChurnDone) {
    threadConsole = &run.console;
    std::string dir, name;
    splitPatch(options.patch, dir, name);
    t_pdinstance* instance;
    void* patch;
    {
        InstanceChange change;
        instance = libpd_new_instance();
        libpd_set_instance(instance);
        libpd_init_audio(0, kOutChannels, kSampleRate);
        if (!options.load.empty()) libpd_add_to_search_path(options.load.c_str());
        patch = libpd_openfile(name.c_str(), dir.c_str());
    }
    if (patch == nullptr) run.console += "multi_host: the patch did not open\n";
    if (options.load.empty()) {
        beatloom_setup();
        formloom_setup();
    }
    libpd_symbol("multi-start", run.file.c_str());

    const long ticks = static_cast<long>(options.seconds * kSampleRate / libpd_blocksize());
    float in[1] = {0};
    std::vector<float> out(static_cast<size_t>(libpd_blocksize()) * kOutChannels);
    for (long i = 0; i < ticks; ++i) tick(in, out.data());
    // Played out: the patch prints nothing more, while its unseeded objects
    // go on drawing beside the churn.
    while (untilChurnDone && !churnDone.load()) tick(in, out.data());

    {
        InstanceChange change;
        if (patch != nullptr) libpd_closefile(patch);
        libpd_free_instance(instance);
    }
    threadConsole = nullptr;
}

bool readFile(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    text = s.str();
    return true;
}

// The first line where `got` and `want` differ, for the failure message.
std::string firstDifference(const std::string& got, const std::string& want) {
    std::istringstream g(got), w(want);
    std::string a, b;
    for (int line = 1;; ++line) {
        const bool moreGot = static_cast<bool>(std::getline(g, a));
        const bool moreWant = static_cast<bool>(std::getline(w, b));
        if (!moreGot && !moreWant) return "";
        if (!moreGot) a = "(end)";
        if (!moreWant) b = "(end)";
        if (a != b) return "line " + std::to_string(line) + ": got \"" + a + "\", expected \"" + b + "\"";
    }
}

const char* const kLoadLines[] = {"[beatloom] a rhythmic generator v .02", "formloom version: 0.01"};

std::string withoutLoadLines(const std::string& text) {
    std::istringstream s(text);
    std::string line, kept;
    while (std::getline(s, line)) {
        bool load = false;
        for (const char* l : kLoadLines) load = load || line == l;
        if (!load) kept += line + "\n";
    }
    return kept;
}

int count(const std::string& text, const std::string& line) {
    int n = 0;
    std::istringstream s(text);
    std::string l;
    while (std::getline(s, l)) n += l == line;
    return n;
}

bool parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--print") o.print = true;
        else if (a == "--patch" && hasValue) o.patch = argv[++i];
        else if (a == "--expected" && hasValue) o.expected = argv[++i];
        else if (a == "--work" && hasValue) o.work = argv[++i];
        else if (a == "--instances" && hasValue) o.instances = std::atoi(argv[++i]);
        else if (a == "--seconds" && hasValue) o.seconds = std::atof(argv[++i]);
        else if (a == "--churn" && hasValue) o.churn = std::atoi(argv[++i]);
        else if (a == "--load" && hasValue) o.load = argv[++i];
        else return false;
    }
    return !o.patch.empty() && !o.work.empty() && (o.print || !o.expected.empty()) &&
           o.instances >= 1 && o.seconds > 0 && o.churn >= 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parse(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: %s --patch FILE.pd --expected FILE --work DIR --instances N "
                     "[--seconds S] [--churn K] [--load DIR] [--print]\n",
                     argv[0]);
        return 2;
    }
    std::string expected;
    if (!options.print && !readFile(options.expected, expected)) {
        std::fprintf(stderr, "multi_host: cannot read %s\n", options.expected.c_str());
        return 2;
    }
    expected = withoutLoadLines(expected);

    libpd_set_printhook(printHook);
    libpd_init();
    if (options.load.empty()) {
        beatloom_setup();
        formloom_setup();
    }

    std::vector<Run> runs(static_cast<size_t>(options.instances + options.churn));
    for (size_t i = 0; i < runs.size(); ++i) {
        const bool churn = i >= static_cast<size_t>(options.instances);
        runs[i].name = (churn ? "churn instance " : "instance ") + std::to_string(i);
        runs[i].file = options.work + "/store-" + std::to_string(i) + ".txt";
        std::remove(runs[i].file.c_str());
    }
    std::vector<std::thread> threads;
    for (int i = 0; i < options.instances; ++i)
        threads.emplace_back(play, std::cref(options), std::ref(runs[i]), options.churn > 0);
    std::thread churner([&] {
        for (int k = 0; k < options.churn; ++k)
            play(options, runs[static_cast<size_t>(options.instances + k)], false);
        churnDone = true;
    });
    for (std::thread& t : threads) t.join();
    churner.join();

    if (options.print) {
        std::fputs(runs[0].console.c_str(), stdout);
        return 0;
    }
    int failures = 0;
    // Each class was registered, and posted its line, once: from the main
    // thread, or, loaded by Pd, from some instance.
    std::string everyConsole = mainConsole;
    for (const Run& run : runs) everyConsole += run.console;
    for (const char* banner : kLoadLines) {
        const int inMain = count(mainConsole, banner);
        const int n = count(everyConsole, banner);
        if (n != 1 || inMain != (options.load.empty() ? 1 : 0)) {
            std::fprintf(stderr, "multi_host: \"%s\" posted %d times, %d by the main thread:\n%s",
                         banner, n, inMain, everyConsole.c_str());
            ++failures;
        }
    }
    for (const Run& run : runs) {
        const std::string difference = firstDifference(withoutLoadLines(run.console), expected);
        if (difference.empty()) continue;
        std::fprintf(stderr, "multi_host: %s: %s\n--- its console:\n%s---\n", run.name.c_str(),
                     difference.c_str(), run.console.c_str());
        ++failures;
    }
    std::printf("multi_host: %zu instances (%d at once, %d churned), %d consoles differ\n",
                runs.size(), options.instances, options.churn, failures);
    return failures == 0 ? 0 : 1;
}
