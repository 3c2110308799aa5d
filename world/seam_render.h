#pragma once
// The world's visibility, under the header the renderer first included.

#include "world/visibility.h"
