#include "Structure.h"
