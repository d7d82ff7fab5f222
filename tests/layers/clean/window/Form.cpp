// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/Form.h"
#include "panel/Commands.h"
#include "app/ScopeSource.h"
#include <QMenu>
#include <QPrinter>
