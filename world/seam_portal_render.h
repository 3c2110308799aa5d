#pragma once
// not yet built: the level's drawing services for the render view
// (CPortalSet::addToDisplayList, clearDisplayList, renderSetWithinBox,
// shouldRenderGlobalWater, getMoon, the wire-frame debug setting and the
// cheap-shadow switch). Until the level draws, it adds no nodes, draws no set
// geometry and fills the moon from its colour and direction alone.

#include <cstring>

#include "core/bounding_box.h"
#include "render/display_list.h"
#include "world/portal.h"

inline void portalSetAddToDisplayList(CPortalSet&, CDisplayList&) {}
inline void portalSetClearDisplayList(CPortalSet&, SDisplayListCallbackInfo*, bool) {}
inline void portalSetRenderSetWithinBox(CPortalSet&, const CBoundingBox3D&, bool) {}
inline bool portalSetShouldRenderGlobalWater(const CPortalSet&) { return false; }
inline int portalSetWireFrameDebug(const CPortalSet&) { return 0; }   // 0, 1 or 2
inline bool portalSetCheapShadowSwitch(const CPortalSet&) { return false; }
inline const char* portalSetName(const CPortalSet&) { return ""; }
// The list's moon light: "moon", type 2, the level's moon colour, pointing
// along the moon direction from the level's centre.
inline void portalSetGetMoon(const CPortalSet& world, CDisplayList& list, bool) {
  CActiveLightInfo& moon = list.moonLight;
  moon.setDefaults();
  std::strncpy(moon.name, "moon", sizeof moon.name - 1);
  moon.lightType = eLightParallel;
  world.getMoonColor(&moon.color, &moon.intensity);
  moon.position = (world.setBounds.min + world.setBounds.max) * 0.5f;
  moon.lightSetFlag = moon.lightActorFlag = 1;
}
