#include "window/Form.h"
#include "panel/Commands.h"
#include "tools/scope-sim/DemoBus.h"
#include <QMenu>
#include <QPrinter>
