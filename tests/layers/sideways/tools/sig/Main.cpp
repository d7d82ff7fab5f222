#include "tools/sig/SigContents.h"
#include "tools/scope-sim/ScopeBus.h"
