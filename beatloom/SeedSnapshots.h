// Reseeding the C library's process-wide generator without recomputing it.
//
// srand(s) builds the generator's state from s alone and then steps it 310
// times, about half a microsecond with glibc; the engine reseeds with the same
// second again and again. The state that srand(s) leaves is therefore kept
// the first time and, on later reseeds with s, copied back into the
// generator's own array through the POSIX setstate interface.
//
// This is used only where a check at first use shows that it reproduces
// srand exactly: glibc, whose rand and srand are the ones the program calls
// (a program or a preloaded library that supplies its own gets plain srand).
//
// Built for several threads (LOOMWORK_THREADS, RandomSource.h), every use of
// the generator here, the snapshots and the copies, takes its turn under one
// lock, and a thread that has taken a copy keeps the lock until it gives the
// copy back: every draw anywhere in the engine stays one step of the one
// generator, drawn once. Code outside the engine that calls rand() on
// another thread meanwhile is not held back (docs/app-authors.md).
#pragma once

class GlibcRandom;

class SeedSnapshots {
public:
    // Leaves the process-wide generator exactly as srand(s) leaves it.
    static void seed(unsigned int s);

    // For a run of draws and reseeds with nothing else drawing in between:
    // copies the process-wide generator into `copy`, exactly, and returns
    // true; false where that cannot be exact (snapshots are not active, or the
    // generator is not of glibc's default type).
    static bool take(GlibcRandom& copy);
    // Puts a taken copy back into the process-wide generator.
    static void give(const GlibcRandom& copy);
    // Seeds a taken copy as srand(s) would seed the generator.
    static void seedCopy(GlibcRandom& copy, unsigned int s);
    // One rand(): from the copy this thread has taken, if any; otherwise,
    // built for several threads, once no other thread holds a copy.
    static int draw();

    // Whether reseeds are served from snapshots rather than by srand.
    static bool active();
    // Turns snapshots off, or back on where the check passed. For tests and
    // benchmarks that compare both ways.
    static void setEnabled(bool enabled);
};
