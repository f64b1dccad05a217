// Pd keeps a class's creator as a pointer to a function of no arguments and
// calls it with the arguments the class was registered with. Passing through
// t_method, the type GCC accepts as "any function", keeps that one cast free
// of -Wcast-function-type.
#pragma once

#include "m_pd.h"

template <typename Creator>
t_newmethod pdNewMethod(Creator creator) {
    return reinterpret_cast<t_newmethod>(reinterpret_cast<t_method>(creator));
}
