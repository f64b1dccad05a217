// What a program of the engine's contract tests runs on. The program that is
// built with rhythm_contract_host_library.cpp runs on the C library's own rand
// and srand, so that every road of the engine is open; the one built with
// rhythm_contract_host_scripted.cpp supplies rand and srand of its own
// (rhythm_fakerand.h), which log every call, so that the calls themselves are
// compared, and only the library road is open. The library host built with
// LOOMWORK_OTHER_RAND supplies a generator that is not glibc's, for the
// engine built without glibc's snapshots: there the engine's own generator,
// glibc's algorithm, has no road. All supply the clock.
#pragma once

#include <cstddef>
#include <ctime>
#include <vector>

#include "logged_call.h"

namespace contract_host {

using Call = LoggedCall;

// Whether rand and srand are this program's own, logging every call.
bool scripted();
// Whether rand and srand are glibc's, whose states the engine snapshots and
// whose algorithm its own generator follows.
bool glibcGenerator();
// A fresh generator (srand of a fixed seed, or the scripted one's start) and
// log, and the clock at `start`, read as setClock says.
void reset(time_t start, int (*reading)(size_t));
// From now on the k-th reading of the clock (from 0) gives
// second + reading(k); a null `reading` stands at `second`.
void setClock(time_t second, int (*reading)(size_t));
// The calls since reset: every reading of the clock, and where scripted()
// every rand and srand.
std::vector<Call> calls();

}  // namespace contract_host
