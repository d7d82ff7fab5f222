#include "panel/Commands.h"
#include "core/Record.h"
#include "display/Screen.h"

