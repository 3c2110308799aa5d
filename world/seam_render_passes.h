#pragma once
// not yet built: the world geometry render passes (the opaque set node's and
// the translucent parts' node callbacks, renderSetWithinBox). Until they come
// the nodes draw nothing.

#include "core/bounding_box.h"
#include "render/display_list.h"

class CPortalSet;

inline void portalOpaqueDisplayListCallback(SDisplayListCallbackInfo*) {}
inline void portalTransparentDisplayListCallback(SDisplayListCallbackInfo*) {}
inline void portalRenderSetWithinBox(CPortalSet&, const CBoundingBox3D&, bool) {}
