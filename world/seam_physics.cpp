#include "world/seam_physics.h"

// not yet built: the world's bounding-volume tree; its geom hook does nothing.
void CBoundingVolumeNode::releaseGeom(dxGeom* geom) {}
