// [formloom]: Pd glue for the phrase store. Records melody, harmony or
// rhythm values on bang, commits them as numbered phrases and plays a stored
// phrase back on the logical clock, each value followed by its duration.
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "KeptStore.h"
#include "OwnTime.h"
#include "StoreFile.h"
#include "Structure.h"
#include "m_pd.h"
// canvas_dirty, which marks a patch as changed.
#include "g_canvas.h"
#include "pdNewMethod.h"
#include "saturatingInt.h"
#include "speedArgument.h"

namespace {

t_class* formloom_class;
// Pd's own save function for an object box, set once with the class: an
// object saves its box with it, and one kept in the patch adds its store.
t_savefn formloom_boxSave;

const float kVersion = 0.01f;
const int kMaxStorage = 10000;

// Narrowing a double beyond the range of Pd's float is undefined; such
// values play as infinities of their sign. In a double-precision Pd every
// double passes unchanged; in a single-precision one a value between floats
// plays as the nearest float.
t_float toPdFloat(double value) {
    if (std::isfinite(value) && std::fabs(value) > std::numeric_limits<t_float>::max())
        return static_cast<t_float>(std::copysign(HUGE_VAL, value));
    return static_cast<t_float>(value);
}

// A NaN delay would stall Pd's scheduler: logical time would stop advancing.
double playableDelay(double duration) { return std::isnan(duration) ? 0.0 : duration; }

}  // namespace

typedef struct _formloom {
    t_object x_obj;
    t_clock* x_clock;
    Structure* x_structure;
    int x_harmonyCount;
    int x_melodyCount;
    int x_rhythmCount;
    int x_index;
    int x_maxStorage;
    int x_phraseCount;
    int x_pauseState;
    Phrase x_phrase;
    t_outlet* x_melodyOut;
    t_outlet* x_harmonyOut;
    t_outlet* x_rhythmOut;
    t_outlet* x_phraseOut;
    t_outlet* x_endOut;
    bool x_isMelody;
    bool x_isHarmony;
    bool x_isRhythm;
    bool x_playing;
    t_float x_note;
    t_float x_noteDuration;
    t_float x_chord[4];
    t_float x_chordDuration;
    t_float x_duration;
    // Raised by every start and unpause. A tick compares it across its
    // outlet call: when the patch answered the played value by starting
    // playback anew, the new playback has taken over and the tick does no
    // more. A stop or pause leaves it alone: the tick then schedules
    // nothing, but the last value of a phrase still ends it.
    unsigned int x_restarts;
    // The patch that holds the object; relative file names start from its
    // folder.
    t_canvas* x_canvas;
    // Created with -k: the store is saved in the patch, after the object's
    // own line, and every change to it marks the patch as changed.
    bool x_keep;
    // The lines of a store kept in the patch, gathered as Pd sends them
    // while the patch loads; null until the first comes.
    KeptStore* x_kept;
    // The object's own time, which `speed` sets running faster or slower
    // than Pd's, and the own time (in Pd's clock ticks) of the tick that
    // is pending or playing.
    OwnTime x_ownTime;
    double x_nextTick;
} t_formloom;

static Structure::Loader formloom_loader(const t_formloom* x) {
    if (x->x_isMelody) return &Structure::getMelody;
    if (x->x_isHarmony) return &Structure::getHarmony;
    if (x->x_isRhythm) return &Structure::getRhythm;
    return nullptr;
}

// A store kept in the patch is part of the patch: changing it asks for a
// save, as editing does.
static void formloom_changed(t_formloom* x) {
    if (x->x_keep) canvas_dirty(x->x_canvas, 1);
}

// The count of values recorded since the last commit, for the data type.
static int* formloom_recordingCount(t_formloom* x) {
    if (x->x_isMelody) return &x->x_melodyCount;
    if (x->x_isHarmony) return &x->x_harmonyCount;
    if (x->x_isRhythm) return &x->x_rhythmCount;
    return nullptr;
}

static size_t formloom_playbackSize(const t_formloom* x) {
    const Structure& s = *x->x_structure;
    if (x->x_isMelody) return s.melodyPhrase.size();
    if (x->x_isHarmony) return s.harmonyPhrase.size();
    if (x->x_isRhythm) return s.rhythmPhrase.size();
    return 0;
}

static void formloom_rhythmTick(t_formloom* x) {
    const double now = x->x_nextTick;
    const size_t count = formloom_playbackSize(x);
    if (count == 0) return;
    if (x->x_index < 0 || static_cast<size_t>(x->x_index) >= count) {
        // Resumed past the last value: nothing is left to play.
        x->x_playing = false;
        clock_unset(x->x_clock);
        return;
    }
    const size_t position = static_cast<size_t>(x->x_index);
    x->x_index++;
    const unsigned int restarts = x->x_restarts;
    const Structure& s = *x->x_structure;
    double delay = 0.0;
    if (x->x_isMelody) {
        delay = s.melodyPhrase[position].second;
        x->x_note = toPdFloat(s.melodyPhrase[position].first);
        outlet_float(x->x_melodyOut, x->x_note);
    } else if (x->x_isHarmony) {
        const std::vector<double>& chord = s.harmonyPhrase[position].first;
        t_atom notes[4];
        for (size_t i = 0; i < 4; ++i) SETFLOAT(&notes[i], i < chord.size() ? toPdFloat(chord[i]) : 0);
        delay = s.harmonyPhrase[position].second;
        outlet_list(x->x_harmonyOut, &s_list, 4, notes);
    } else {
        delay = s.rhythmPhrase[position];
        outlet_bang(x->x_rhythmOut);
    }
    if (x->x_restarts != restarts) return;
    if (x->x_playing) {
        x->x_nextTick = OwnTime::after(now, playableDelay(delay));
        clock_set(x->x_clock, x->x_ownTime.logicalAt(x->x_nextTick));
    }
    if (position + 1 == count) {
        x->x_playing = false;
        clock_unset(x->x_clock);
        outlet_bang(x->x_endOut);
    }
}

// A tick out of the clock's order, at once: by start and unpause.
static void formloom_tickNow(t_formloom* x) {
    x->x_nextTick = x->x_ownTime.at(clock_getlogicaltime());
    formloom_rhythmTick(x);
}

static void formloom_start(t_formloom* x) {
    x->x_restarts++;
    x->x_playing = true;
    x->x_index = 0;
    formloom_tickNow(x);
}

static void formloom_stop(t_formloom* x) {
    x->x_playing = false;
    clock_unset(x->x_clock);
}

static void formloom_pause(t_formloom* x) {
    x->x_pauseState = (x->x_pauseState + 1) % 2;
    if (x->x_pauseState == 1) {
        x->x_playing = false;
        clock_unset(x->x_clock);
        post("formloom: paused...");
    } else {
        x->x_restarts++;
        x->x_playing = true;
        formloom_tickNow(x);
        post("formloom: unpaused.");
    }
}

static void formloom_outOfMemory(t_formloom* x, const char* message) {
    pd_error(x, "formloom: %s: out of memory", message);
}

// Loads a phrase into the playback list with `load`, then plays it from its
// start. Running out of memory leaves the list and the playback as they were.
template <typename Load>
static void formloom_play(t_formloom* x, const char* message, Load load) {
    try {
        load();
    } catch (const std::bad_alloc&) {
        formloom_outOfMemory(x, message);
        return;
    }
    if (x->x_playing) formloom_stop(x);
    formloom_start(x);
}

static void formloom_repeat(t_formloom* x) {
    post("formloom: Repeat.");
    if (x->x_structure->getCurrentPhraseNumber() < 1) {
        post("formloom: No phrases committed yet.");
        return;
    }
    formloom_play(x, "repeat", [x] { x->x_structure->repeat(formloom_loader(x), *x->x_structure); });
}

static void formloom_recall(t_formloom* x, t_floatarg f) {
    post("formloom: Recall.");
    const int number = saturatingInt(f);
    if (number > x->x_structure->getCurrentPhraseNumber()) {
        post("formloom: Phrase number not available.");
        return;
    }
    formloom_play(x, "recall", [x, number] {
        if (Structure::Loader loader = formloom_loader(x)) (x->x_structure->*loader)(number);
    });
}

static void formloom_transpose(t_formloom* x, t_floatarg p, t_floatarg t, t_floatarg r) {
    post("formloom: transposing phrase %f by %f and the rhythm by %f.", static_cast<double>(p),
         static_cast<double>(t), static_cast<double>(r));
    const int number = saturatingInt(p);
    if (number > x->x_structure->getCurrentPhraseNumber()) {
        post("formloom: Phrase number not available.");
        return;
    }
    formloom_play(x, "transpose", [x, number, t, r] {
        x->x_structure->transpose(formloom_loader(x), number, static_cast<double>(t), static_cast<double>(r),
                                  *x->x_structure);
    });
}

// From now on playback runs `speed F` times as fast, on top of transpose's
// time factor: the pending wait's rest too, since its tick keeps its own
// time. While playing, a tick is pending (or the phrase is empty, and the
// tick plays nothing).
static void formloom_speed(t_formloom* x, t_symbol* /*selector*/, int argc, t_atom* argv) {
    double speed;
    if (!speedArgument(x, "formloom", argc, argv, speed)) return;
    x->x_ownTime.setSpeed(speed, clock_getlogicaltime());
    if (x->x_playing) clock_set(x->x_clock, x->x_ownTime.logicalAt(x->x_nextTick));
}

static void formloom_bang(t_formloom* x) {
    Structure& s = *x->x_structure;
    const int committed = s.getSize();
    if (committed >= x->x_maxStorage)
        post("formloom: Warning! Max storage reached. Overwriting. %f", static_cast<double>(committed));
    // The first value after a commit lasts 1 ms. Nothing changes before
    // the value is stored, so that running out of memory changes nothing.
    try {
        if (x->x_isMelody) {
            const t_float duration = x->x_melodyCount == 0 ? 1 : x->x_noteDuration;
            s.storeMelody(x->x_note, duration);
            x->x_noteDuration = duration;
            x->x_melodyCount++;
        }
        if (x->x_isHarmony) {
            const t_float duration = x->x_harmonyCount == 0 ? 1 : x->x_chordDuration;
            s.storeHarmony(std::vector<double>(x->x_chord, x->x_chord + 4), duration);
            x->x_chordDuration = duration;
            x->x_harmonyCount++;
        }
        if (x->x_isRhythm) {
            const t_float duration = x->x_rhythmCount == 0 ? 1 : x->x_duration;
            s.storeRhythm(duration);
            x->x_duration = duration;
            x->x_rhythmCount++;
        }
    } catch (const std::bad_alloc&) {
        formloom_outOfMemory(x, "bang");
        return;
    }
    if (x->x_isMelody || x->x_isHarmony || x->x_isRhythm) formloom_changed(x);
}

static void formloom_commit(t_formloom* x) {
    post("formloom: Committing data to memory.");
    int* count = formloom_recordingCount(x);
    if (count && *count > 0 && x->x_phraseCount == INT_MAX) {
        // No number is left for another phrase; the values stay recorded.
        pd_error(x, "formloom: commit: phrase %d is the highest number there is: nothing committed, %d values stay "
                 "uncommitted", INT_MAX, *count);
    } else if (count && *count > 0) {
        Phrase phrase = x->x_phrase;
        phrase.number = x->x_phraseCount + 1;
        phrase.length = *count;
        try {
            x->x_structure->storeStructure(phrase);
            x->x_phrase = phrase;
            x->x_phraseCount = phrase.number;
            *count = 0;
            formloom_changed(x);
        } catch (const std::bad_alloc&) {
            formloom_outOfMemory(x, "commit");
        }
    } else {
        post("formloom: No data to commit.");
    }
    if (x->x_phraseOut) outlet_float(x->x_phraseOut, x->x_phraseCount);
}

static void formloom_erase(t_formloom* x) {
    post("formloom: Erase.");
    x->x_structure->erase();
    x->x_phrase.length = 0;
    x->x_phrase.number = 0;
    x->x_phraseCount = 0;
    x->x_harmonyCount = 0;
    x->x_melodyCount = 0;
    x->x_rhythmCount = 0;
    formloom_changed(x);
    if (x->x_phraseOut) outlet_float(x->x_phraseOut, 0);
}

static bool formloom_dataType(const t_formloom* x, DataType& type) {
    if (x->x_isMelody) type = DataType::melody;
    else if (x->x_isHarmony) type = DataType::harmony;
    else if (x->x_isRhythm) type = DataType::rhythm;
    else return false;
    return true;
}

// The full path of `file`: as it stands when absolute, otherwise from the
// folder of the object's patch.
static std::string formloom_path(const t_formloom* x, const t_symbol* file) {
    char path[MAXPDSTRING];
    canvas_makefilename(x->x_canvas, file->s_name, path, MAXPDSTRING);
    return path;
}

// Checks what write and read both need: a data type and one word for the
// file name (a name with spaces comes as one word when its spaces are
// escaped). Posts the error and returns null when it fails.
static const t_symbol* formloom_fileArguments(t_formloom* x, const char* message, int argc, const t_atom* argv,
                                              DataType& type) {
    if (!formloom_dataType(x, type)) {
        pd_error(x, "formloom: %s: this object has no data type", message);
        return nullptr;
    }
    if (argc == 0 || (argc == 1 && argv->a_type == A_SYMBOL && argv->a_w.w_symbol->s_name[0] == '\0')) {
        pd_error(x, "formloom: %s: no file name given", message);
        return nullptr;
    }
    if (argc > 1) {
        pd_error(x, "formloom: %s: %d words given for one file name (write spaces in a name as \"\\ \")", message,
                 argc);
        return nullptr;
    }
    if (argv->a_type != A_SYMBOL) {
        pd_error(x, "formloom: %s: the file name is the number %g; give a name", message,
                 static_cast<double>(atom_getfloat(argv)));
        return nullptr;
    }
    return argv->a_w.w_symbol;
}

// Does `use` with the path and the data type that the arguments of a
// `write` or `read` name; true when it did and returned true. Its failing
// to allocate is posted as the message's.
template <typename Use>
static bool formloom_withFile(t_formloom* x, const char* message, int argc, const t_atom* argv, Use use) {
    DataType type;
    const t_symbol* file = formloom_fileArguments(x, message, argc, argv, type);
    if (!file) return false;
    try {
        return use(formloom_path(x, file), type);
    } catch (const std::bad_alloc&) {
        formloom_outOfMemory(x, message);
        return false;
    }
}

static void formloom_write(t_formloom* x, t_symbol* /*selector*/, int argc, t_atom* argv) {
    formloom_withFile(x, "write", argc, argv, [x](const std::string& path, DataType type) {
        std::string error;
        if (writeStoreFile(path, *x->x_structure, type, error)) return true;
        pd_error(x, "formloom: write %s: %s", path.c_str(), error.c_str());
        return false;
    });
}

// The counts that go with a store just read or restored: the next commit
// gets the number after the highest, and the values after the last phrase
// are the ones recorded since.
static void formloom_adopt(t_formloom* x, DataType type) {
    Structure& s = *x->x_structure;
    x->x_phraseCount = s.getCurrentPhraseNumber();
    x->x_phrase.number = x->x_phraseCount;
    x->x_phrase.length = 0;
    x->x_melodyCount = 0;
    x->x_harmonyCount = 0;
    x->x_rhythmCount = 0;
    *formloom_recordingCount(x) = s.getValueCount(type) - s.getSize();
}

static void formloom_postFault(t_formloom* x, const char* where, const StoreFileError& fault) {
    if (fault.line > 0)
        pd_error(x, "formloom: %s: line %lld: %s", where, fault.line, fault.message.c_str());
    else
        pd_error(x, "formloom: %s: %s", where, fault.message.c_str());
}

// The whole file is parsed before the store is touched, so a bad file
// changes nothing. The phrase playing, if any, plays on.
static void formloom_read(t_formloom* x, t_symbol* /*selector*/, int argc, t_atom* argv) {
    DataType read;
    const bool done = formloom_withFile(x, "read", argc, argv, [x, &read](const std::string& path, DataType type) {
        StoreFileError fault;
        read = type;
        if (readStoreFile(path, type, *x->x_structure, fault)) return true;
        formloom_postFault(x, ("read " + path).c_str(), fault);
        return false;
    });
    if (!done) return;
    formloom_adopt(x, read);
    formloom_changed(x);
    outlet_float(x->x_phraseOut, x->x_phraseCount);
}

// The words of one kept line as Pd hands them over.
static KeptLine formloom_keptWords(int argc, const t_atom* argv) {
    KeptLine words(static_cast<size_t>(argc));
    for (int i = 0; i < argc; ++i) {
        KeptWord& word = words[static_cast<size_t>(i)];
        if (argv[i].a_type == A_FLOAT) {
            word.isNumber = true;
            word.number = static_cast<double>(argv[i].a_w.w_float);
        } else if (argv[i].a_type == A_SYMBOL) {
            word.text = argv[i].a_w.w_symbol->s_name;
        } else {
            char buffer[MAXPDSTRING];
            atom_string(&argv[i], buffer, MAXPDSTRING);
            word.text = buffer;
        }
    }
    return words;
}

// Replaces the store with a kept one, or, when the text does not make a
// good store, changes nothing.
static void formloom_restore(t_formloom* x, const std::string& text) {
    DataType type;
    StoreFileError fault;
    if (!formloom_dataType(x, type))
        pd_error(x, "formloom: the store kept in the patch is lost: this object has no data type");
    else if (!restoreStore(text, type, *x->x_structure, fault))
        formloom_postFault(x, "the store kept in the patch", fault);
    else
        formloom_adopt(x, type);
}

const char kCutShort[] = "formloom: the store kept in the patch is cut short (no \"end\" line): not restored";

// One line of a store kept in the patch: Pd sends them as the patch opens,
// and as a copy is pasted, right after creating the object. Once the
// closing line has come, the lines replace the store. Restoring is part of
// opening the patch, so it does not mark the patch as changed.
static void formloom_kept(t_formloom* x, t_symbol* /*selector*/, int argc, t_atom* argv) {
    KeptStore::Step step = KeptStore::Step::outOfMemory;
    try {
        if (!x->x_kept) x->x_kept = new KeptStore;
        step = x->x_kept->add(formloom_keptWords(argc, argv));
    } catch (const std::bad_alloc&) {
        if (x->x_kept) x->x_kept->drop();
    }
    switch (step) {
        case KeptStore::Step::more: break;
        case KeptStore::Step::complete: formloom_restore(x, x->x_kept->take()); break;
        case KeptStore::Step::cutShort:
            pd_error(x, "%s", kCutShort);
            break;
        case KeptStore::Step::another:
            pd_error(x, "formloom: the patch keeps another store for this object after its first: not restored");
            break;
        case KeptStore::Step::tooLarge:
            pd_error(x, "formloom: the store kept in the patch is larger than %lld MB: dropped", kMaxStoreSize >> 20);
            break;
        case KeptStore::Step::outOfMemory:
            pd_error(x, "formloom: the store kept in the patch: out of memory: dropped");
            break;
    }
}

// The patch has opened: kept lines still waiting for their closing line
// are what is left of a store cut short.
static void formloom_loadbang(t_formloom* x, t_floatarg action) {
    if (action != 0 || !x->x_kept || !x->x_kept->pending()) return;
    x->x_kept->drop();
    pd_error(x, "%s", kCutShort);
}

// The atoms of every kept line, all made before the first goes into the
// patch, so that running out of memory leaves none of them there.
static std::vector<std::vector<t_atom>> formloom_keptAtoms(const Structure& store, DataType type) {
    std::vector<std::vector<t_atom>> atomLines;
    for (const KeptLine& line : keptLines(store, type)) {
        std::vector<t_atom> atoms(line.size());
        for (size_t i = 0; i < line.size(); ++i) {
            if (line[i].isNumber)
                SETFLOAT(&atoms[i], static_cast<t_float>(line[i].number));
            else
                SETSYMBOL(&atoms[i], gensym(line[i].text.c_str()));
        }
        atomLines.push_back(std::move(atoms));
    }
    return atomLines;
}

// Saving the patch, copying and duplicating save the object's box; with -k
// the store follows it, one "#A kept" line per line of the store text, in
// the form that comes back exactly through the patch file.
static void formloom_save(t_gobj* z, t_binbuf* b) {
    formloom_boxSave(z, b);
    t_formloom* x = reinterpret_cast<t_formloom*>(z);
    DataType type;
    if (!x->x_keep || !formloom_dataType(x, type)) return;
    std::vector<std::vector<t_atom>> atomLines;
    try {
        atomLines = formloom_keptAtoms(*x->x_structure, type);
    } catch (const std::bad_alloc&) {
        pd_error(x, "formloom: out of memory: the store is not saved in the patch");
        return;
    }
    for (const std::vector<t_atom>& words : atomLines) {
        binbuf_addv(b, "ss", gensym("#A"), gensym("kept"));
        binbuf_add(b, static_cast<int>(words.size()), words.data());
        binbuf_addsemi(b);
    }
}

static void formloom_print(t_formloom* x) {
    DataType type;
    if (!formloom_dataType(x, type)) {
        pd_error(x, "formloom: print: this object has no data type");
        return;
    }
    // The whole text is made before the first line is posted.
    std::vector<std::string> lines;
    try {
        lines = formatStore(getStoreContents(*x->x_structure, type));
    } catch (const std::bad_alloc&) {
        formloom_outOfMemory(x, "print");
        return;
    }
    for (const std::string& line : lines) post("formloom: %s", line.c_str());
    if (x->x_ownTime.speed() != 1.0) post("formloom: playing at speed %g", x->x_ownTime.speed());
}

static void* formloom_new(t_symbol* /*selector*/, int argc, t_atom* argv) {
    t_formloom* x = reinterpret_cast<t_formloom*>(pd_new(formloom_class));
    x->x_clock = clock_new(x, reinterpret_cast<t_method>(formloom_rhythmTick));
    x->x_structure = new Structure();
    x->x_maxStorage = kMaxStorage;
    x->x_phrase.length = 0;
    x->x_phrase.number = 0;
    x->x_canvas = canvas_getcurrent();
    x->x_ownTime = OwnTime();
    for (int i = 1; i < argc; ++i)
        if (argv[i].a_type == A_SYMBOL && !std::strcmp(argv[i].a_w.w_symbol->s_name, "-k")) x->x_keep = true;
    // The lines of a kept store follow the object's line in the patch, sent
    // to "#A": the object made last takes them, as with Pd's own objects
    // that keep their contents. Every object takes them, so that lines
    // meant for one never reach another.
    t_symbol* kept = gensym("#A");
    kept->s_thing = nullptr;
    pd_bind(&x->x_obj.ob_pd, kept);

    const char* name = argc > 0 ? atom_getsymbol(argv)->s_name : "";
    if (name[0] == '\0') post("No argument given for data type. Choose: melody, harmony or rhythm.");
    if (!std::strcmp(name, "melody") || !std::strcmp(name, "Melody")) {
        x->x_melodyOut = outlet_new(&x->x_obj, &s_float);
        floatinlet_new(&x->x_obj, &x->x_note);
        floatinlet_new(&x->x_obj, &x->x_noteDuration);
        x->x_isMelody = true;
    }
    if (!std::strcmp(name, "harmony") || !std::strcmp(name, "Harmony")) {
        for (t_float& note : x->x_chord) floatinlet_new(&x->x_obj, &note);
        floatinlet_new(&x->x_obj, &x->x_chordDuration);
        x->x_harmonyOut = outlet_new(&x->x_obj, &s_list);
        x->x_isHarmony = true;
    }
    if (!std::strcmp(name, "rhythm") || !std::strcmp(name, "Rhythm")) {
        floatinlet_new(&x->x_obj, &x->x_duration);
        x->x_rhythmOut = outlet_new(&x->x_obj, &s_bang);
        x->x_isRhythm = true;
    }
    if (!x->x_isMelody && !x->x_isHarmony && !x->x_isRhythm) {
        post("Improper argument syntax.  Please use either: melody, harmony or rhythm.");
    } else {
        x->x_phraseOut = outlet_new(&x->x_obj, &s_float);
        x->x_endOut = outlet_new(&x->x_obj, &s_bang);
    }
    return x;
}

static void formloom_free(t_formloom* x) {
    t_symbol* kept = gensym("#A");
    if (kept->s_thing == &x->x_obj.ob_pd) pd_unbind(&x->x_obj.ob_pd, kept);
    delete x->x_kept;
    x->x_kept = nullptr;
    clock_free(x->x_clock);
    delete x->x_structure;
    x->x_structure = nullptr;
}

static bool formloom_register() {
    formloom_class = class_new(gensym("formloom"), pdNewMethod(formloom_new),
                               reinterpret_cast<t_method>(formloom_free), sizeof(t_formloom), 0,
                               A_GIMME, A_NULL);
    // Pd refuses a class built for the other float size and says so.
    if (!formloom_class) return false;
    class_addbang(formloom_class, formloom_bang);
    class_addmethod(formloom_class, reinterpret_cast<t_method>(formloom_commit), gensym("commit"), A_NULL);
    class_addmethod(formloom_class, reinterpret_cast<t_method>(formloom_repeat), gensym("repeat"), A_NULL);
    class_addmethod(formloom_class, reinterpret_cast<t_method>(formloom_stop), gensym("stop"), A_NULL);
    class_addmethod(formloom_class, reinterpret_cast<t_method>(formloom_pause), gensym("pause"), A_NULL);
    class_addmethod(formloom_class, reinterpret_cast<t_method>(formloom_erase), gensym("erase"), A_NULL);
    class_addmethod(formloom_class, reinterpret_cast<t_method>(formloom_recall), gensym("recall"),
                    A_DEFFLOAT, A_NULL);
    class_addmethod(formloom_class, reinterpret_cast<t_method>(formloom_transpose), gensym("transpose"),
                    A_DEFFLOAT, A_DEFFLOAT, A_DEFFLOAT, A_NULL);
    class_addmethod(formloom_class, reinterpret_cast<t_method>(formloom_write), gensym("write"), A_GIMME, A_NULL);
    class_addmethod(formloom_class, reinterpret_cast<t_method>(formloom_read), gensym("read"), A_GIMME, A_NULL);
    class_addmethod(formloom_class, reinterpret_cast<t_method>(formloom_kept), gensym("kept"), A_GIMME, A_NULL);
    class_addmethod(formloom_class, reinterpret_cast<t_method>(formloom_loadbang), gensym("loadbang"), A_DEFFLOAT,
                    A_NULL);
    formloom_boxSave = class_getsavefn(formloom_class);
    class_setsavefn(formloom_class, formloom_save);
    class_addmethod(formloom_class, reinterpret_cast<t_method>(formloom_print), gensym("print"), A_NULL);
    class_addmethod(formloom_class, reinterpret_cast<t_method>(formloom_speed), gensym("speed"), A_GIMME, A_NULL);
    class_sethelpsymbol(formloom_class, gensym("help-formloom"));
    post("formloom version: %g", static_cast<double>(kVersion));
    return true;
}

// Pd built for several instances keeps one class for all of them, and a
// loader or an app may call this for every instance, from several threads:
// the class is registered once per process, by the first call, and every
// other call returns once that is done.
extern "C" __attribute__((visibility("default"))) void formloom_setup(void) {
    static const bool registered = formloom_register();
    (void)registered;
}
