#pragma once
// not yet built: the model's collision mesh (CCollisionMesh). Collision reads
// only its first field, the triangle tree that queries walk.

#include "world/portbvt.h"

class CCollisionMesh {
public:
  CBoundingVolumeTree* tree = nullptr;
};
