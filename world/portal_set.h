#pragma once
// The level container and its rooms (world/portal.h), under the name actors use.

#include "world/portal.h"
