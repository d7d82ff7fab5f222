#pragma once

  #  include "measure/MeasureSignal.h"
