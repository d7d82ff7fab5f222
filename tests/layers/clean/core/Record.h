#pragma once

#include <QString>
#include <array>
