#pragma once
// One camera's render view: each frame it fills a display list for its camera
// (view settings, visibility, scenes, the frame's lights, the nodes of the
// world and the drawables) and renders it scene by scene and pass by pass.
// The game's view derives from it and overrides some steps.
//
// A frame's scenes, in the order they are added: the main scene (0), a
// render-to-texture scene when a gizmo needs one, the shadow scene of the
// moon light, the distortion scene (last). They are rendered: non-shadow
// scenes from n-2 down to 0, then shadow scenes likewise, then scene n-1.

#include <cstdint>

#include "core/str_list.h"
#include "core/vector.h"
#include "render/display_list.h"
#include "render/light_info.h"
#include "render/mini3d.h"
#include "render/render_context.h"
#include "render/texture.h"

// The render switches the view reads each frame (the debug menu may change them).
extern bool gRenderEffects, gRenderActors, gRenderTransparentPass, gRenderActorShadows, gRenderSetShadows,
    gUseShadowMaps, gUseSSAO, gUseSoftParticles, gMirrorDetail;
extern bool gRenderCollisionGeometry, gBlurShadowMask, gDebugShadowMapsEnable, g_bLateDraw;
extern float gZoomHack;

class CCameraPathActor;

class CBaseView {
public:
  static constexpr int kMaxVisibleRooms = 75;
  static constexpr int kStatCount = 5;

  CVector position{0, 0, 0};
  CVector previousPosition{0, 0, 0};
  CEulerAngles orientation;
  CEulerAngles previousOrientation;
  float fieldOfView = 28.0f;         // zoom = fieldOfView / 18 x gZoomHack
  float window[4] = {0, 0, 0, 0};    // x1, y1, x2, y2 pixels
  EZoomMethod zoomMethod = eZoomMethod_Default;
  int32_t cheapShadowMode = 0;
  CVector derivedVector{0, 0, 0};    // kept for derived views
  SRenderOptions renderOptions;
  bool derivedFlag = false;          // kept for derived views
  CVector visibilityPosition{0, 0, 0};
  int32_t currentRoom = -1;
  int32_t visibleRoomCount = 0;
  int32_t visibleRooms[kMaxVisibleRooms] = {};
  SRenderStats renderStats[kStatCount] = {};

  static textureStruct shadowFalloffTexture;  // "lights\slow_spot_falloff.tga"

  CBaseView();
  virtual ~CBaseView() {}
  virtual void reset();
  virtual void reset(class CActor*) { reset(); }
  virtual void updateHistory();
  virtual float getNearClip() const { return 0.25f; }
  virtual void applyStreamingCinemat(const CVector& p, const CEulerAngles& a);
  virtual int getLetterboxBorderThickness() const;
  virtual float getLetterboxDesiredAspectRatio() const { return 1.7777778f; }

  // The camera commands the engine's cinematics and effects give; a plain
  // render view has no camera to move, so they do nothing here.
  virtual void shakeDueToScript(float, float, float, float, float) {}
  virtual void setCinematCamNone(float, float) {}
  virtual void setCinematCamPathActor(CCameraPathActor*, float, float, float, bool) {}
  // A streamed cinematic holds the camera (and its focal length) while set.
  virtual void setStreamedCamera(bool) {}
  virtual void setCinematicFocal(bool) {}

  // ---- building ----
  virtual void createDisplayList(CDisplayList& list);
  virtual void setupViewSettings(CDisplayList& list);
  virtual void computeVisibility(CDisplayList& list);
  virtual void setupRTTScenes(CDisplayList& list);
  virtual void computeRTTSceneVisibility(CDisplayList& list);
  virtual void computeVisibleVolume(CDisplayList& list);
  virtual void computeVisibleLightList(CDisplayList& list);
  virtual void checkAddVisibleLight(CDisplayList& list, const CBasicLightInfo* light);
  virtual void computeMasterClipVolume(CDisplayList& list);
  virtual void setupShadowMapScenes(CDisplayList& list);
  virtual void computeShadowSceneVisibility(CDisplayList& list);
  virtual void setupDistortionScene(CDisplayList& list);
  virtual void computeDistortionVolume(CDisplayList&) {}
  virtual void computeDistortionSceneVisibility(CDisplayList& list);
  virtual void addToDisplayList(CDisplayList& list);
  virtual void addDebugToDisplayList(CDisplayList& list);

  // ---- rendering ----
  virtual void renderDisplayList(CDisplayList& list);
  virtual void computeSceneRenderList(CDisplayList& list);
  virtual void cullAndSortSceneDisplayLists(CDisplayList& list);
  virtual void cullAndSortOneSceneDisplayList(CDisplayList& list, CDisplayListScene* scene);
  virtual void renderScenes(CDisplayList& list);
  virtual void renderOneScene(CDisplayList& list, CDisplayListScene* scene);
  virtual void beginRenderDistortionScene(CDisplayList&, CDisplayListScene*) {}
  virtual void renderDistortionScene(CDisplayList&, CDisplayListScene*) {}
  virtual void endRenderDistortionScene(CDisplayList&, CDisplayListScene*) {}
  virtual void beginRenderRTTScene(CDisplayList& list, CDisplayListScene* scene);
  virtual void renderRTTScene(CDisplayList& list, CDisplayListScene* scene);
  virtual void endRenderRTTScene(CDisplayList& list, CDisplayListScene* scene);
  virtual void renderDepthScene(CDisplayList& list, CDisplayListScene* scene);
  virtual void renderNormalDepthScene(CDisplayList&, CDisplayListScene*) {}
  virtual void renderSSAOScene(CDisplayList&, CDisplayListScene*) {}
  virtual void renderShadowMaskScene(CDisplayList&, CDisplayListScene*) {}
  virtual void renderMotionBlurScene(CDisplayList&, CDisplayListScene*) {}
  virtual void renderLitScene(CDisplayList& list, CDisplayListScene* scene);
  virtual void renderWireFrameScene(CDisplayList& list, CDisplayListScene* scene);
  virtual void beginRenderMainScene(CDisplayList& list, CDisplayListScene* scene);
  virtual void renderMainScene(CDisplayList& list, CDisplayListScene* scene) { renderLitScene(list, scene); }
  virtual void endRenderMainScene(CDisplayList& list, CDisplayListScene* scene);
  virtual void renderLitSceneOpaqueGen2(CDisplayList& list, CDisplayListScene* scene, SDisplayListCallbackInfo& info);
  virtual void renderLitSceneTransparentGen2(CDisplayList& list, CDisplayListScene* scene,
                                             SDisplayListCallbackInfo& info);
  virtual void renderLitSceneGen2(CDisplayList& list, CDisplayListScene* scene);
  virtual void renderShadowSceneGen2(CDisplayList& list, CDisplayListScene* scene);
  virtual void setupNodeGen2(SDisplayListCallbackInfo& info);
  virtual bool beginRenderNodeShadowGen2(CBasicLightInfo* light, SDisplayListCallbackInfo& info,
                                         CDisplayListScene* mainScene);
  virtual void endRenderNodeShadowGen2(SDisplayListCallbackInfo& info);
  virtual void renderNodeShadowOnSetGen2(CBasicLightInfo* light, SDisplayListCallbackInfo& info,
                                         CDisplayListScene* mainScene);
  virtual void renderCheapShadowGen2(SDisplayListCallbackInfo& info);
  virtual void renderDisplayList2D(CDisplayList& list);
  virtual void renderShadowMapDebug2d(CDisplayList&) {}
  virtual void renderRenderTextureToScreen(CDisplayList&, int) {}

  void setWindow(float x1, float y1, float x2, float y2);
  bool cache(CStrList& missing, CStrList& warnings);

  // Sort key of a node in a non-shadow scene: opaque nodes negative (nearest
  // first), transparent ones positive (farthest first).
  // The made-up light of cheap-shadow mode: "rocks_cheap_shadow", type 2,
  // size 512, pointing down from 256 above the point 256 ahead of the camera.
  void makeCheapShadowLight(CDynamicLightInfo& light) const;
  static float sortKey(const CDisplayListNode& node, const CDisplayListScene& scene);
  static int displayListSortFunc(const void* a, const void* b);

protected:
  // The passes' per-node steps: the transform, the late-draw and mirror
  // rules, the callback, the transform back; the lit, flat and depth passes
  // also set the context's object blend and clipping around the callback.
  static bool nodeSkipped(const CDisplayListNode& node, const CDisplayListScene* scene);
  static void drawNode(SDisplayListCallbackInfo& info, CDisplayListNode& node, bool litPass);
  void setupBasicGen2(SDisplayListCallbackInfo& info, CDisplayList& list);

  // The frame's shadow casters (0x4 or 0x800), built by cullAndSortSceneDisplayLists.
  CDisplayListNode** shadowNodes = nullptr;
  int shadowNodeCount = 0;
};

// The active game views (the game builds them; gGameViewCount in use), the
// first of them, and the one being drawn.
inline constexpr int kGameViewCount = 2;
extern CBaseView* gGameViewList[kGameViewCount];
extern int gGameViewCount;
extern CBaseView* gMainView;
extern CBaseView* gRenderView;
