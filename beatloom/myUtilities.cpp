#include "myUtilities.h"
Utilities::Utilities() {}
Utilities::~Utilities() {}
