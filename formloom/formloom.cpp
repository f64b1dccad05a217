// [formloom]: Pd glue for the phrase store. Records melody, harmony or
// rhythm values on bang, commits them as numbered phrases and plays a stored
// phrase back on the logical clock, each value followed by its duration.
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "NumberText.h"
#include "StoreFile.h"
#include "Structure.h"
#include "m_pd.h"
// canvas_dirty, which marks a patch as changed.
#include "g_canvas.h"
#include "pdNewMethod.h"
#include "saturatingInt.h"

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
    // while the patch loads, until the closing line; null between stores.
    std::string* x_kept;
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
    if (x->x_playing) clock_delay(x->x_clock, playableDelay(delay));
    if (position + 1 == count) {
        x->x_playing = false;
        clock_unset(x->x_clock);
        outlet_bang(x->x_endOut);
    }
}

static void formloom_start(t_formloom* x) {
    x->x_restarts++;
    x->x_playing = true;
    x->x_index = 0;
    formloom_rhythmTick(x);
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
        formloom_rhythmTick(x);
        post("formloom: unpaused.");
    }
}

static void formloom_repeat(t_formloom* x) {
    post("formloom: Repeat.");
    if (x->x_structure->getCurrentPhraseNumber() < 1) {
        post("formloom: No phrases committed yet.");
        return;
    }
    if (x->x_playing) formloom_stop(x);
    x->x_structure->repeat(formloom_loader(x), *x->x_structure);
    formloom_start(x);
}

static void formloom_recall(t_formloom* x, t_floatarg f) {
    post("formloom: Recall.");
    const int number = saturatingInt(f);
    if (number > x->x_structure->getCurrentPhraseNumber()) {
        post("formloom: Phrase number not available.");
        return;
    }
    if (x->x_playing) formloom_stop(x);
    if (Structure::Loader loader = formloom_loader(x)) (x->x_structure->*loader)(number);
    formloom_start(x);
}

static void formloom_transpose(t_formloom* x, t_floatarg p, t_floatarg t, t_floatarg r) {
    post("formloom: transposing phrase %f by %f and the rhythm by %f.", static_cast<double>(p),
         static_cast<double>(t), static_cast<double>(r));
    const int number = saturatingInt(p);
    if (number > x->x_structure->getCurrentPhraseNumber()) {
        post("formloom: Phrase number not available.");
        return;
    }
    if (x->x_playing) formloom_stop(x);
    x->x_structure->transpose(formloom_loader(x), number, static_cast<double>(t),
                              static_cast<double>(r), *x->x_structure);
    formloom_start(x);
}

static void formloom_bang(t_formloom* x) {
    Structure& s = *x->x_structure;
    const int committed = s.getSize();
    if (committed >= x->x_maxStorage)
        post("formloom: Warning! Max storage reached. Overwriting. %f", static_cast<double>(committed));
    if (x->x_isMelody) {
        if (x->x_melodyCount == 0) x->x_noteDuration = 1;
        s.storeMelody(x->x_note, x->x_noteDuration);
        x->x_melodyCount++;
    }
    if (x->x_isHarmony) {
        if (x->x_harmonyCount == 0) x->x_chordDuration = 1;
        std::vector<double> chord(x->x_chord, x->x_chord + 4);
        s.storeHarmony(chord, x->x_chordDuration);
        x->x_harmonyCount++;
    }
    if (x->x_isRhythm) {
        if (x->x_rhythmCount == 0) x->x_duration = 1;
        s.storeRhythm(x->x_duration);
        x->x_rhythmCount++;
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
        x->x_phraseCount++;
        x->x_phrase.number = x->x_phraseCount;
        x->x_phrase.length = *count;
        x->x_structure->storeStructure(x->x_phrase);
        *count = 0;
        formloom_changed(x);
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

static void formloom_write(t_formloom* x, t_symbol* /*selector*/, int argc, t_atom* argv) {
    DataType type;
    const t_symbol* file = formloom_fileArguments(x, "write", argc, argv, type);
    if (!file) return;
    const std::string path = formloom_path(x, file);
    std::string error;
    if (!writeStoreFile(path, *x->x_structure, type, error))
        pd_error(x, "formloom: write %s: %s", path.c_str(), error.c_str());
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

static void formloom_postFault(t_formloom* x, const std::string& where, const StoreFileError& fault) {
    if (fault.line > 0)
        pd_error(x, "formloom: %s: line %lld: %s", where.c_str(), fault.line, fault.message.c_str());
    else
        pd_error(x, "formloom: %s: %s", where.c_str(), fault.message.c_str());
}

// The whole file is parsed before the store is touched, so a bad file
// changes nothing. The phrase playing, if any, plays on.
static void formloom_read(t_formloom* x, t_symbol* /*selector*/, int argc, t_atom* argv) {
    DataType type;
    const t_symbol* file = formloom_fileArguments(x, "read", argc, argv, type);
    if (!file) return;
    const std::string path = formloom_path(x, file);
    StoreFileError fault;
    if (!readStoreFile(path, type, *x->x_structure, fault)) {
        formloom_postFault(x, "read " + path, fault);
        return;
    }
    formloom_adopt(x, type);
    formloom_changed(x);
    outlet_float(x->x_phraseOut, x->x_phraseCount);
}

// A word of a kept line as the store text spells it. A float atom holds a
// number exactly, and its shortest decimal form gives it back.
static void formloom_appendWord(std::string& line, const t_atom& atom) {
    if (atom.a_type == A_FLOAT) {
        char buffer[64];
        line.append(buffer,
                    std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(atom.a_w.w_float)).ptr);
    } else if (atom.a_type == A_SYMBOL) {
        line += atom.a_w.w_symbol->s_name;
    } else {
        char buffer[MAXPDSTRING];
        atom_string(&atom, buffer, MAXPDSTRING);
        line += buffer;
    }
}

// Adds one kept line to those gathered; true when it closes the store.
// Never throws: running out of memory drops the lines with an error.
static bool formloom_gather(t_formloom* x, int argc, const t_atom* argv) noexcept {
    try {
        std::string line;
        for (int i = 0; i < argc; ++i) {
            if (i > 0) line += ' ';
            formloom_appendWord(line, argv[i]);
        }
        // A header line starts a store anew.
        if (argc > 0 && argv->a_type == A_SYMBOL && argv->a_w.w_symbol == gensym("formloom") && x->x_kept)
            x->x_kept->clear();
        if (!x->x_kept) x->x_kept = new std::string;
        if (x->x_kept->size() + line.size() >= static_cast<size_t>(kMaxStoreSize)) {
            delete x->x_kept;
            x->x_kept = nullptr;
            pd_error(x, "formloom: the store kept in the patch is larger than %lld MB: dropped",
                     kMaxStoreSize >> 20);
            return false;
        }
        *x->x_kept += line;
        *x->x_kept += '\n';
        return line == "end";
    } catch (const std::bad_alloc&) {
        delete x->x_kept;
        x->x_kept = nullptr;
        pd_error(x, "formloom: the store kept in the patch: out of memory: dropped");
        return false;
    }
}

// One line of a store kept in the patch: Pd sends them as the patch opens,
// and as a copy is pasted, right after creating the object. Once the
// closing line has come, the lines replace the store, or, when they do
// not make a good store, change nothing. Restoring is part of opening the
// patch, so it does not mark the patch as changed.
static void formloom_kept(t_formloom* x, t_symbol* /*selector*/, int argc, t_atom* argv) {
    if (!formloom_gather(x, argc, argv)) return;
    const std::string* text = x->x_kept;
    x->x_kept = nullptr;
    DataType type;
    StoreFileError fault;
    if (!formloom_dataType(x, type))
        pd_error(x, "formloom: the store kept in the patch is lost: this object has no data type");
    else if (!restoreStore(*text, type, *x->x_structure, fault))
        formloom_postFault(x, "the store kept in the patch", fault);
    else
        formloom_adopt(x, type);
    delete text;
}

// The patch has opened: kept lines still waiting for their closing line
// are what is left of a store cut short.
static void formloom_loadbang(t_formloom* x, t_floatarg action) {
    if (action != 0 || !x->x_kept) return;
    delete x->x_kept;
    x->x_kept = nullptr;
    pd_error(x, "formloom: the store kept in the patch is cut short (no \"end\" line): not restored");
}

// The atoms of the kept lines: a number that is a plain decimal goes as a
// float atom (the patch form writes only those a float carries exactly),
// every other word as a symbol.
static std::vector<std::vector<t_atom>> formloom_keptLines(const Structure& store, DataType type) {
    std::vector<std::vector<t_atom>> atomLines;
    for (const std::string& line : formatStore(getStoreContents(store, type), NumberForm::patch)) {
        std::vector<t_atom> words;
        size_t start = 0;
        while (start < line.size()) {
            size_t end = line.find(' ', start);
            if (end == std::string::npos) end = line.size();
            const std::string word = line.substr(start, end - start);
            double number = 0;
            t_atom atom;
            if (readDecimal(word, number) == NumberRead::ok && std::isfinite(number))
                SETFLOAT(&atom, static_cast<t_float>(number));
            else
                SETSYMBOL(&atom, gensym(word.c_str()));
            words.push_back(atom);
            start = end + 1;
        }
        atomLines.push_back(std::move(words));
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
        atomLines = formloom_keptLines(*x->x_structure, type);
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
    for (const std::string& line : formatStore(getStoreContents(*x->x_structure, type)))
        post("formloom: %s", line.c_str());
}

static void* formloom_new(t_symbol* /*selector*/, int argc, t_atom* argv) {
    t_formloom* x = reinterpret_cast<t_formloom*>(pd_new(formloom_class));
    x->x_clock = clock_new(x, reinterpret_cast<t_method>(formloom_rhythmTick));
    x->x_structure = new Structure();
    x->x_maxStorage = kMaxStorage;
    x->x_phrase.length = 0;
    x->x_phrase.number = 0;
    x->x_canvas = canvas_getcurrent();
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
