#include "effects/particle_system.h"
