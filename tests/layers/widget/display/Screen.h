#pragma once

#include <QImage>
#include <QMenu>
