// The render view's switches, the active views and the view's texture; the
// view's building and rendering steps walk the level and draw its actors, so
// they are defined above them (actors/baseview.cpp, actors/baseview_shadow.cpp).

#include "render/baseview.h"

#include <cstdio>

#include "core/ql_string.h"

bool gRenderEffects = true, gRenderActors = true, gRenderTransparentPass = true, gRenderActorShadows = true,
     gRenderSetShadows = true, gUseShadowMaps = true, gUseSSAO = true, gUseSoftParticles = true, gMirrorDetail = true;
bool gRenderCollisionGeometry = false, gBlurShadowMask = false, gDebugShadowMapsEnable = false, g_bLateDraw = false;
float gZoomHack = 1.0f;

textureStruct CBaseView::shadowFalloffTexture = {};

CBaseView* gGameViewList[kGameViewCount] = {};
int gGameViewCount = 0;
CBaseView* gMainView = nullptr;
CBaseView* gRenderView = nullptr;

void CBaseView::setWindow(float x1, float y1, float x2, float y2) {
  window[0] = x1;
  window[1] = y1;
  window[2] = x2;
  window[3] = y2;
}

bool CBaseView::cache(CStrList& missing, CStrList& warnings) {
  std::snprintf(shadowFalloffTexture.name, sizeof shadowFalloffTexture.name, "%s", "lights\\slow_spot_falloff.tga");
  String error;
  if (CMini3D::cacheTexture(&shadowFalloffTexture, error, warnings)) return true;
  missing.add(error);
  return false;
}
