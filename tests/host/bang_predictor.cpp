// Predicts the console of a host scenario (tests/host/glibc_scenarios.txt)
// played by [beatloom] objects in Pd on the C library's own generator: the
// objects' playback is followed step by step on the plain engine of
// rhythm_reference.h, drawing from a generator equal to glibc's, with the
// scripted clock of the fakeclock preload. Pd's scheduler is followed as
// well, in its own time units, so that bangs and the scenario's messages
// fall in the order Pd gives them.
//
// Reads one scenario on standard input; writes the expected console, then
// the lines "#phrases N", the phrases the objects draw, and "#reads N", the
// clock reads the run makes. Exits with 2 on a scenario
// it cannot predict for certain (two clocks due at one moment, a clock move
// that misses the phrase it is meant for).
//
// Scenario lines (the runner turns the same lines into the patch):
//   clock START                 the second the scripted clock starts at
//   clock-moves-after N [within-phrase]
//                               one second on after read N; with
//                               within-phrase, reads N and N + 1 must be
//                               reseeds of one phrase
//   object NAME ARG...          a [beatloom ARG...], in creation order
//   at MS NAME MESSAGE...       MESSAGE to object NAME at MS ms
//   at MS quit                  the end
// Other lines (scenario, generator, comments) are the runner's.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <list>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "RandomSource.h"
#include "rhythm_reference.h"

namespace {

// The process-wide generator, equal to glibc's, and the scripted clock, as
// the preload scripts it.
GlibcRandom generator;
time_t clockStart = 0;
std::vector<long> clockMoves;
long reads = 0;

}  // namespace

extern "C" int rand(void) { return generator.next(); }
extern "C" void srand(unsigned int seed) { generator.seed(seed); }
extern "C" time_t time(time_t* out) {
    ++reads;
    time_t value = clockStart;
    for (long move : clockMoves)
        if (move < reads) ++value;
    if (out) *out = value;
    return value;
}

namespace {

[[noreturn]] void fail(const std::string& why) {
    std::cerr << "bang_predictor: " << why << "\n";
    std::exit(2);
}

// Pd's logical time: units of 1/14112 ms, between clock callbacks advanced
// in steps of one block of 64 samples at 44100 Hz.
constexpr double kUnitsPerMs = 32.0 * 441.0;

struct Scheduler {
    double now = 0.0;
    // Pending clocks in the order they fire: by time, and in the order they
    // were set among equal times.
    std::list<std::pair<double, int>> pending;

    void unset(int id) { pending.remove_if([id](const std::pair<double, int>& p) { return p.second == id; }); }
    void delay(int id, double ms) {
        double at = now + kUnitsPerMs * ms;
        if (at < now) at = now;
        unset(id);
        auto it = pending.begin();
        while (it != pending.end() && it->first <= at) ++it;
        pending.insert(it, {at, id});
    }
};

Scheduler scheduler;
std::vector<std::string> console;

std::string format(const char* pattern, double value) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

int clampTo(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

struct Phrase {
    long firstRead, lastRead;
};
std::vector<Phrase> phrases;

// One [beatloom] and the [timer] that prints the time since its last bang.
struct Object {
    std::string name;
    int id = 0;
    // The object's own attributes, in the field order of the engine.
    reference::Attributes attributes;
    std::unique_ptr<reference::Engine> engine;
    int index = 0;
    int interrupt = 0;
    double lastBang = 0.0;  // the timer starts at load

    void newPhrase() {
        reference::Attributes a = attributes;
        a.phraseLength = clampTo(a.phraseLength, 1, 100);
        a.density = clampTo(a.density, 1, 6);
        a.groove = clampTo(a.groove, 1, 6);
        a.consonance = clampTo(a.consonance, 1, 6);
        a.subdivision = clampTo(a.subdivision, 1, 6);
        a.meter = clampTo(a.meter, 1, 8);
        a.tempo = clampTo(a.tempo, 35, 300);
        engine->attributes = a;
        const long before = reads;
        engine->generatePhrase();
        phrases.push_back({before + 1, reads});
    }

    void tick() {
        interrupt = 0;
        const float elapsed = static_cast<float>((scheduler.now - lastBang) / kUnitsPerMs);
        lastBang = scheduler.now;
        console.push_back(name + ": " + format("%g", elapsed));
        const std::vector<double>& times = engine->times;
        const int size = static_cast<int>(times.size());
        if (size == 0) return;
        if (index < 0 || index >= size) index = 0;
        const double delay = times[index];
        if (delay > 10000.0) {
            char text[128];
            std::snprintf(text, sizeof text, "error: time error (%f) @ %d and size = %d", delay, index, size);
            console.push_back(text);
        }
        if (interrupt == 0) scheduler.delay(id, delay);
        ++index;
        if (index == size) {
            newPhrase();
            index = 0;
        }
    }

    void generate(double f) {
        if (f != 0)
            tick();
        else
            scheduler.unset(id);
        interrupt = 1;
    }

    void set(const std::string& key, double value) {
        struct Range {
            const char* key;
            int reference::Attributes::*field;
            int lo, hi;
        };
        static const Range ranges[] = {
            {"meter", &reference::Attributes::meter, 1, 16},
            {"tempo", &reference::Attributes::tempo, 20, 300},
            {"consonance", &reference::Attributes::consonance, 1, 6},
            {"density", &reference::Attributes::density, 1, 6},
            {"groove", &reference::Attributes::groove, 1, 6},
            {"subdivision", &reference::Attributes::subdivision, 1, 6},
            {"phraselength", &reference::Attributes::phraseLength, 1, 100},
        };
        for (const Range& r : ranges)
            if (key == r.key) {
                attributes.*r.field = clampTo(static_cast<int>(value), r.lo, r.hi);
                return;
            }
        console.push_back("no matching attribute in [beatloom]");
    }

    void reset() {
        engine->attributes = reference::Attributes{};
        engine->history.clear();
        newPhrase();
        index = 0;
    }

    void receive(const std::vector<std::string>& message) {
        const std::string& head = message[0];
        char* end = nullptr;
        const double number = std::strtod(head.c_str(), &end);
        auto argument = [&](size_t i) { return i < message.size() ? std::atof(message[i].c_str()) : 0.0; };
        if (end != head.c_str() && *end == '\0')
            generate(number);
        else if (head == "generate")
            generate(argument(1));
        else if (head == "set" && message.size() >= 2)
            set(message[1], argument(2));
        else if (head == "reset")
            reset();
        else
            fail("no such message in the scenario: " + head);
    }
};

std::vector<std::unique_ptr<Object>> objects;

Object& objectNamed(const std::string& name) {
    for (auto& o : objects)
        if (o->name == name) return *o;
    fail("no object " + name);
}

// The creation arguments in their order, as fields of the engine's record.
void create(const std::string& name, const std::vector<int>& arguments) {
    if (objects.empty()) console.push_back("[beatloom] a rhythmic generator v .02");
    auto o = std::make_unique<Object>();
    o->name = name;
    o->id = static_cast<int>(objects.size()) + 1;
    o->engine = std::make_unique<reference::Engine>();
    int reference::Attributes::*const order[] = {
        &reference::Attributes::meter,   &reference::Attributes::tempo,       &reference::Attributes::consonance,
        &reference::Attributes::density, &reference::Attributes::groove,      &reference::Attributes::subdivision,
        &reference::Attributes::phraseLength};
    if (!arguments.empty() && arguments.size() <= 7) {
        for (size_t i = 0; i < arguments.size(); ++i) o->attributes.*order[i] = arguments[i];
    } else {
        console.push_back("Setting to default attributes.");
    }
    o->newPhrase();
    objects.push_back(std::move(o));
}

struct Event {
    double ms;
    std::vector<std::string> words;  // the object's name and the message, or "quit"
};

std::vector<std::string> split(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

std::string join(const std::vector<std::string>& words, size_t from) {
    std::string out;
    for (size_t i = from; i < words.size(); ++i) out += (i > from ? " " : "") + words[i];
    return out;
}

// Two clocks due within this much of each other fire in an order that can
// hang on the last bit of their times.
constexpr double kCloseUnits = 1e-6 * kUnitsPerMs;

void checkDistinct(const std::list<std::pair<double, int>>& pending) {
    for (auto a = pending.begin(); a != pending.end(); ++a) {
        auto b = std::next(a);
        if (b == pending.end()) break;
        const double gap = b->first - a->first;
        const bool exactWhole = gap == 0.0 && std::floor(a->first) == a->first;
        if (gap < kCloseUnits && !exactWhole)
            fail("two clocks are due at " + format("%.6f", a->first / kUnitsPerMs) +
                 " ms: move the scenario's message");
    }
}

}  // namespace

int main() {
    std::vector<std::pair<std::vector<int>, std::string>> declared;  // arguments, name
    std::vector<Event> events;
    std::vector<long> withinPhrase;
    for (std::string line; std::getline(std::cin, line);) {
        const std::vector<std::string> w = split(line);
        if (w.empty() || w[0][0] == '#') continue;
        if (w[0] == "clock" && w.size() == 2) {
            clockStart = static_cast<time_t>(std::atoll(w[1].c_str()));
        } else if (w[0] == "clock-moves-after" && w.size() >= 2) {
            clockMoves.push_back(std::atol(w[1].c_str()));
            if (w.size() == 3 && w[2] == "within-phrase") withinPhrase.push_back(clockMoves.back());
        } else if (w[0] == "object" && w.size() >= 2) {
            std::vector<int> arguments;
            for (size_t i = 2; i < w.size(); ++i) arguments.push_back(std::atoi(w[i].c_str()));
            declared.push_back({arguments, w[1]});
        } else if (w[0] == "at" && w.size() >= 3) {
            const double ms = std::atof(w[1].c_str());
            if (!events.empty() && ms < events.back().ms) fail("events out of order: " + line);
            events.push_back({ms, std::vector<std::string>(w.begin() + 2, w.end())});
        }
    }
    if (events.empty() || events.back().words[0] != "quit") fail("the scenario must end with quit");

    for (const auto& d : declared) create(d.second, d.first);

    // The qlist: the events of one moment go out together, each after a
    // mark; between moments it waits on its own clock (id 0), for the
    // difference as Pd's float.
    size_t next = 0;
    double qlistTime = 0.0;
    bool quit = false;
    auto runEvents = [&]() {
        const double moment = events[next].ms;
        while (next < events.size() && events[next].ms == moment) {
            const Event& e = events[next++];
            console.push_back("mark: " + join(e.words, 0));
            if (e.words[0] == "quit") {
                quit = true;
                return;
            }
            if (e.words.size() < 2) fail("an event without a message");
            objectNamed(e.words[0]).receive(std::vector<std::string>(e.words.begin() + 1, e.words.end()));
        }
        if (next < events.size()) {
            const float wait = static_cast<float>(events[next].ms - qlistTime);
            qlistTime = events[next].ms;
            scheduler.delay(0, static_cast<double>(wait));
        }
    };
    if (events[0].ms == 0.0)
        runEvents();
    else {
        qlistTime = events[0].ms;
        scheduler.delay(0, static_cast<double>(static_cast<float>(events[0].ms)));
    }
    while (!quit) {
        if (scheduler.pending.empty()) fail("nothing left to happen before quit");
        checkDistinct(scheduler.pending);
        const std::pair<double, int> due = scheduler.pending.front();
        scheduler.pending.pop_front();
        scheduler.now = due.first;
        if (due.second == 0)
            runEvents();
        else
            objects[due.second - 1]->tick();
    }

    for (long move : withinPhrase) {
        bool inside = false;
        for (const Phrase& p : phrases) inside = inside || (p.firstRead <= move && move + 1 <= p.lastRead);
        if (!inside) {
            std::string ranges;
            for (const Phrase& p : phrases)
                ranges += " " + std::to_string(p.firstRead) + "-" + std::to_string(p.lastRead);
            fail("read " + std::to_string(move) + " and the next are not in one phrase; phrases read" + ranges);
        }
    }

    for (const std::string& line : console) std::cout << line << "\n";
    std::cout << "#phrases " << phrases.size() << "\n";
    std::cout << "#reads " << reads << "\n";
    return 0;
}
