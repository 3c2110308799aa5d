#pragma once
// The clearances a world file stores for its navigation mesh: the navigation
// code's own edge-clearance routine over the mesh as the game loads it,
// copied back into the description. Front ends that link the engine
// (worldtool, datatool) run it before writing a world.

#include <string>

#include "tools/nav_mesh_writer.h"

// False with the loader's error when the described mesh does not load.
bool computeNavClearances(SNavMeshDesc& desc, std::string& error);
