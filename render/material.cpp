#include "render/material.h"

void CMaterialGen2::select() {}  // not yet built: material selection
