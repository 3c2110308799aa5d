#pragma once
// not yet built: the world's visibility (CVisibilityCamera, CPortalVisibility)
// and the portal set's culling of an oriented box; without portals nothing is
// hidden.

#include "core/matrix.h"
#include "core/vector.h"
#include "render/clip_volume.h"

class CVisibilityCamera {
public:
  CClipVolume clipVolume;  // what the camera can see
};

class CPortalVisibility : public CVisibilityCamera {};

class CPortalSet {
public:
  bool cullOrientedBoxWithPortalVisibility(const CVector&, const CMatrix&, const CVector&, float,
                                           const CPortalVisibility&) const {
    return false;
  }
};

// not yet built: the loaded level (header-only until world/ has a library).
inline CPortalSet thePortalSet;
inline CPortalSet* gPortalSet = &thePortalSet;
