// [beatloom]: Pd glue for the rhythm engine. Plays the engine's phrases as
// bangs on the logical clock.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "OwnTime.h"
#include "Rhythm.h"
#include "m_pd.h"
#include "pdNewMethod.h"
#include "saturatingInt.h"
#include "speedArgument.h"

namespace {

t_class* beatloom_class;

const double kTimeWarningMs = 10000.0;

// `print` lays the times out this many to a line and stops after this many
// lines: the heaviest phrases hold well over 100,000 times.
const int kPrintPerLine = 8;
const int kPrintMaxLines = 100;

// The seven attributes in the order of the creation arguments, which is also
// the order `bang` prints them in.
struct Attribute {
    const char* name;     // as `set` takes it
    const char* printed;  // as `bang` prints it
    int _attributes::*field;
    int lowest, highest;  // the range `set` clamps to
};
const Attribute kAttributes[] = {
    {"meter", "meter", &_attributes::meter, 1, 16},
    {"tempo", "tempo", &_attributes::tempo, 20, 300},
    {"consonance", "consonance", &_attributes::consonance, 1, 6},
    {"density", "density", &_attributes::density, 1, 6},
    {"groove", "groove", &_attributes::groove, 1, 6},
    {"subdivision", "subdivision", &_attributes::subdivision, 1, 6},
    {"phraselength", "phrase length", &_attributes::phraseLength, 1, 100},
};
const int kAttributeCount = sizeof(kAttributes) / sizeof(kAttributes[0]);

}  // namespace

typedef struct _beatloom {
    t_object x_obj;
    t_clock* x_clock;
    t_outlet* x_out;
    // The times of the current phrase are the engine's own list, played in
    // place: the object holds no copy.
    _attributes x_attributes;
    int x_interrupt;
    int x_index;
    double x_delay;
    Rhythm* x_rhythm;
    // The object's own time, which `speed` sets running faster or slower
    // than Pd's; the times below are own times, in Pd's clock ticks.
    OwnTime x_ownTime;
    double x_seedTime;   // of the last `seed N`
    double x_nextOnset;  // of the onset the pending tick plays
    double x_drawTime;   // at which the engine draws the phrase it is drawing
    bool x_waiting;      // a tick is pending
} t_beatloom;

static double beatloom_ownNow(const t_beatloom* x) { return x->x_ownTime.at(clock_getlogicaltime()); }

// `drawTime` is the own time the new phrase belongs to: a seeded engine's
// reseeds count the seconds up to it.
static void beatloom_newPhrase(t_beatloom* x, double drawTime) {
    x->x_drawTime = drawTime;
    x->x_rhythm->setAttributes(x->x_attributes);
    x->x_rhythm->generatePhrase();
}

static int beatloom_timeCount(const t_beatloom* x) { return x->x_rhythm->getRhythmicTimeCount(); }

static void beatloom_wait(t_beatloom* x, double onset) {
    x->x_nextOnset = onset;
    x->x_waiting = true;
    clock_set(x->x_clock, x->x_ownTime.logicalAt(onset));
}

static void delay_tick(t_beatloom* x) {
    x->x_interrupt = 0;
    x->x_waiting = false;
    const double onset = x->x_nextOnset;
    outlet_bang(x->x_out);
    const int size = beatloom_timeCount(x);
    // Every phrase of this engine has an onset, so the list is never empty;
    // the guard only keeps a tick from reading past it.
    if (size == 0) return;
    if (x->x_index < 0 || x->x_index >= size) x->x_index = 0;
    x->x_delay = x->x_rhythm->getRhythmicTime(x->x_index);
    // An error, so that the Pd window's Find can select the object; Pd
    // prints it as "error: time error (...)". It judges the phrase's time,
    // whatever the speed, so that a phrase warns alike at every speed.
    if (x->x_delay > kTimeWarningMs)
        pd_error(x, "time error (%f) @ %d and size = %d", x->x_delay, x->x_index, size);
    if (x->x_interrupt == 0) beatloom_wait(x, OwnTime::after(onset, x->x_delay));
    x->x_index++;
    if (x->x_index == size) {
        beatloom_newPhrase(x, onset);
        x->x_index = 0;
    }
}

static void beatloom_generate(t_beatloom* x, t_floatarg f) {
    if (f != 0) {
        x->x_nextOnset = beatloom_ownNow(x);
        delay_tick(x);
    } else {
        clock_unset(x->x_clock);
        x->x_waiting = false;
    }
    x->x_interrupt = 1;
}

static void reset(t_beatloom* x, t_symbol* /*unused*/) {
    x->x_rhythm->reset();
    beatloom_newPhrase(x, beatloom_ownNow(x));
    x->x_index = 0;
}

// From now on the object plays `speed F` times as fast: the pending wait's
// rest too, since its onset keeps its own time.
static void beatloom_speed(t_beatloom* x, t_symbol* /*selector*/, int argc, t_atom* argv) {
    double speed;
    if (!speedArgument(x, "beatloom", argc, argv, speed)) return;
    x->x_ownTime.setSpeed(speed, clock_getlogicaltime());
    if (x->x_waiting) clock_set(x->x_clock, x->x_ownTime.logicalAt(x->x_nextOnset));
}

// Whole seconds of the object's own time since `seed N` up to the phrase
// being drawn: the seeded object's stand-in for time(NULL), so that its
// reseeds depend on nothing but its messages, and a phrase drawn at another
// speed is the phrase drawn at speed 1.
static int64_t beatloom_secondsSinceSeed(void* context) {
    const t_beatloom* x = static_cast<const t_beatloom*>(context);
    const double seconds = std::floor((x->x_drawTime - x->x_seedTime) / kPdTicksPerMs / 1000.0);
    if (!(seconds > 0.0)) return 0;
    if (seconds >= 9.0e18) return INT64_MAX;
    return static_cast<int64_t>(seconds);
}

// `seed N` gives the engine a generator of its own seeded with N; `seed`
// alone returns it to the process-wide generator and the time of day. Either
// way the timing starts afresh, as in a new object, so that nothing drawn
// before the message reaches the times after it, and a new phrase is drawn
// at once, as with `reset`.
static void beatloom_seed(t_beatloom* x, t_symbol* /*selector*/, int argc, t_atom* argv) {
    RandomSource& random = x->x_rhythm->randomSource();
    if (argc >= 1) {
        const int n = saturatingInt(atom_getfloat(argv));
        x->x_seedTime = beatloom_ownNow(x);
        random.useOwn(n, beatloom_secondsSinceSeed, x);
        random.seed(static_cast<unsigned int>(n));
    } else {
        random.useProcessWide();
        random.seedFromClock();
    }
    x->x_rhythm->restartTiming();
    reset(x, &s_);
}

static void beatloom_print(t_beatloom* x) {
    const Rhythm& rhythm = *x->x_rhythm;
    const int size = rhythm.getRhythmicTimeCount();
    if (size == 0) {
        post("beatloom: the phrase holds no times");
        return;
    }
    double total = 0.0;
    for (int i = 0; i < size; ++i) total += rhythm.getRhythmicTime(i);
    post("beatloom: %d waits between bangs in ms, %.10g ms in all; the next bang starts wait %d:",
         size, total, x->x_index + 1);
    const int shown = size < kPrintPerLine * kPrintMaxLines ? size : kPrintPerLine * kPrintMaxLines;
    for (int first = 0; first < shown; first += kPrintPerLine) {
        char line[kPrintPerLine * 24 + 1];
        int used = 0;
        for (int i = first; i < first + kPrintPerLine && i < shown; ++i)
            used += std::snprintf(line + used, sizeof(line) - used, i == first ? "%g" : " %g",
                                  rhythm.getRhythmicTime(i));
        post("beatloom:   %s", line);
    }
    if (shown < size) post("beatloom:   ... and %d more", size - shown);
    if (x->x_ownTime.speed() != 1.0) post("beatloom: playing at speed %g", x->x_ownTime.speed());
}

static void beatloom_bang(t_beatloom* x) {
    for (const Attribute& attribute : kAttributes)
        post("%s = %d", attribute.printed, x->x_attributes.*attribute.field);
    post("-------------------");
}

static void beatloom_set(t_beatloom* x, t_symbol* key, t_floatarg value) {
    for (const Attribute& attribute : kAttributes) {
        if (std::strcmp(key->s_name, attribute.name) != 0) continue;
        int& field = x->x_attributes.*attribute.field;
        field = saturatingInt(value);
        if (field < attribute.lowest) field = attribute.lowest;
        if (field > attribute.highest) field = attribute.highest;
        return;
    }
    post("no matching attribute in [beatloom]");
}

// Phrases are generated inside clock ticks; the buffers that the phrases of
// one thread share are readied before its first object plays: at class
// load, and on every other thread that creates objects (Pd built for
// several instances), with its first object.
static void beatloom_prepareThread() {
    thread_local bool prepared = false;
    if (prepared) return;
    Rhythm::prepareSharedBuffers();
    prepared = true;
}

static void* beatloom_new(t_symbol* /*selector*/, int argc, t_atom* argv) {
    beatloom_prepareThread();
    t_beatloom* x = reinterpret_cast<t_beatloom*>(pd_new(beatloom_class));
    x->x_clock = clock_new(x, reinterpret_cast<t_method>(delay_tick));
    x->x_interrupt = 0;
    x->x_index = 0;
    x->x_ownTime = OwnTime();
    x->x_seedTime = 0.0;
    x->x_nextOnset = 0.0;
    x->x_waiting = false;
    x->x_rhythm = new Rhythm();
    x->x_attributes = _attributes{};
    if (argc >= 1 && argc <= kAttributeCount) {
        // Taken as given; the engine clamps its own copy.
        for (int i = 0; i < argc; ++i)
            x->x_attributes.*kAttributes[i].field = saturatingInt(atom_getfloat(argv + i));
    } else {
        post("Setting to default attributes.");
    }
    x->x_rhythm->setAttributes(x->x_attributes);
    beatloom_newPhrase(x, beatloom_ownNow(x));
    x->x_out = outlet_new(&x->x_obj, &s_bang);
    return x;
}

static void delay_free(t_beatloom* x) {
    clock_free(x->x_clock);
    delete x->x_rhythm;
}

static bool beatloom_register() {
    post("[beatloom] a rhythmic generator v .02");
    beatloom_prepareThread();
    beatloom_class = class_new(gensym("beatloom"), pdNewMethod(beatloom_new),
                               reinterpret_cast<t_method>(delay_free), sizeof(t_beatloom), 0,
                               A_GIMME, A_NULL);
    // Pd refuses a class built for the other float size and says so.
    if (!beatloom_class) return false;
    class_addbang(beatloom_class, beatloom_bang);
    class_addfloat(beatloom_class, beatloom_generate);
    class_addmethod(beatloom_class, reinterpret_cast<t_method>(beatloom_set), gensym("set"),
                    A_DEFSYM, A_DEFFLOAT, A_NULL);
    class_addmethod(beatloom_class, reinterpret_cast<t_method>(reset), gensym("reset"), A_DEFSYM,
                    A_NULL);
    class_addmethod(beatloom_class, reinterpret_cast<t_method>(beatloom_seed), gensym("seed"),
                    A_GIMME, A_NULL);
    class_addmethod(beatloom_class, reinterpret_cast<t_method>(beatloom_print), gensym("print"), A_NULL);
    class_addmethod(beatloom_class, reinterpret_cast<t_method>(beatloom_speed), gensym("speed"),
                    A_GIMME, A_NULL);
    class_addmethod(beatloom_class, reinterpret_cast<t_method>(beatloom_generate),
                    gensym("generate"), A_DEFFLOAT, A_NULL);
    class_sethelpsymbol(beatloom_class, gensym("help-beatloom"));
    return true;
}

// Pd built for several instances keeps one class for all of them, and a
// loader or an app may call this for every instance, from several threads:
// the class is registered once per process, by the first call, and every
// other call returns once that is done.
extern "C" __attribute__((visibility("default"))) void beatloom_setup(void) {
    static const bool registered = beatloom_register();
    (void)registered;
}
