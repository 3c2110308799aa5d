#pragma once
// not yet built: the world's visibility (CVisibilityCamera, CPortalVisibility);
// without portals nothing is hidden.

#include "core/matrix.h"
#include "core/vector.h"
#include "render/clip_volume.h"
#include "world/portal.h"

class CVisibilityCamera {
public:
  CClipVolume clipVolume;  // what the camera can see
};

class CPortalVisibility : public CVisibilityCamera {};

