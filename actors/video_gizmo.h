#pragma once
// CVideoToTextureGizmo: an invisible placed actor that owns a video player,
// advances it every frame and has its frame rendered into a special render
// texture. Models that show the video register as references; the first
// reference brings the gizmo into the manager's list (at most two gizmos),
// and the manager renders each listed gizmo's frame into its slot's texture
// while the display list is built.

#include <cstdint>

#include "core/ql_string.h"
#include "framework/actor.h"

class CDisplayList;
class CVideoPlayer;

class CVideoToTextureGizmo : public CActor {
public:
  static CEntityClassType registryEntry;   // "CVideoToTextureGizmo", version 1, parent CActor
  static int fileVersion;
  static constexpr int kMaxReferences = 256;

  CVideoToTextureGizmo() {}
  ~CVideoToTextureGizmo() override;

  const CEntityClassType* getClassType() const override { return &registryEntry; }
  void createNetworkEntity(ENetCreateMode mode, CEntity* source) override { CActor::createNetworkEntity(mode, source); }
  void onEnabled(bool enabled) override;
  bool setup(String& error, CStrList& warnings) override;
  void process(float dt) override;
  bool addToDisplayList(CDisplayList&) override { return false; }

  // Opens `name` afresh (or only rewinds with skipVideoReOpen and a player
  // that holds a video).
  // A video that does not open leaves no player and a warning line.
  void OpenVideo(const char* name, String& error, CStrList& warnings);
  // The renderer's video texture: this gizmo's texture while its video is valid, else none.
  void selectMap();
  bool bDone();
  void addActorReference(CActor* actor);
  void removeActorReference(CActor* actor);

  static CEntity* CreateFunc();
  static void initClass(CEntityClassTypeRegistry* registry);
  static void initProperties();

  bool skipVideoReOpen = true;            // "skipVideoReOpen"
  bool m_bAlwaysInManager = false;        // "m_bAlwaysInManager"
  int32_t m_nWidth = 0;                   // "m_nWidth": kept with the level
  int32_t m_nHeight = 0;                  // "m_nHeight": kept with the level
  String videoName;                       // "videoName"
  int32_t looping = 1;                    // "looping"
  bool m_bOverrideBinkFlags = false;      // "m_bOverrideBinkFlags"
  uint32_t m_mBinkFlagsPS3 = 0x01200400;  // "m_mBinkFlagsPS3": other platforms' flags, not used
  uint32_t m_mBinkFlagsWii = 0x00104400;  // "m_mBinkFlagsWii"
  uint32_t m_mBinkFlagsWin = 0x00100400;  // "m_mBinkFlagsWin"
  uint32_t m_mBinkFlagsXB2 = 0x00100400;  // "m_mBinkFlagsXB2"

  CVideoPlayer* videoPlayer = nullptr;    // owned
  int32_t renderTextureIndex = -1;
  int32_t referenceCount = 0;
  CActor* references[kMaxReferences] = {};
};

// Reserves the two special render textures and renders the listed gizmos'
// frames into them. Slots keep their texture indices when gizmos come and go.
class CVideoToTextureGizmoManager {
public:
  static constexpr int kMaxGizmos = 2;
  static constexpr int kDefaultTextureSize = 64;

  void setupSpecialTextures();
  void setRenderTextureSize();
  void reset();
  // Renders the frames; adds no scene, so always 0.
  int addScenesToDisplayList(CDisplayList& list);
  void addGizmo(CVideoToTextureGizmo* gizmo);
  void removeGizmo(CVideoToTextureGizmo* gizmo);
  // The player of the gizmo in the first slot, or null (the disc-error resume reopens it).
  CVideoPlayer* firstGizmoVideoPlayer() const { return gizmoCount > 0 ? gizmos[0]->videoPlayer : nullptr; }

  int32_t gizmoCount = 0;
  CVideoToTextureGizmo* gizmos[kMaxGizmos] = {};
  int32_t textureIndex[kMaxGizmos] = {-1, -1};
  // The size each slot's texture was created with: frames never render past it.
  int32_t createdSize[kMaxGizmos][2] = {};
  CVideoToTextureGizmo* lastRendered = nullptr;

private:
  void slotSize(int slot, int& width, int& height) const;
};

extern CVideoToTextureGizmoManager theVideoToTextureGizmoManager;
extern CVideoToTextureGizmoManager* gVideoToTextureGizmoManager;
