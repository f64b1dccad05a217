// PLACEHOLDER until the engine lands: produces no times.
#include "Rhythm.h"
void Rhythm::generatePhrase() { rhythmicTimes.assign(1, 1.0); }
void Rhythm::clearRhythmicTimes() { rhythmicTimes.clear(); }
std::vector<double> Rhythm::getRhythmicTimes() const { return rhythmicTimes; }
