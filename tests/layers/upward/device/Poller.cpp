#include "device/Poller.h"

#include "core/Protocol.h"
#include "panel/Commands.h"
