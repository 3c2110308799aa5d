#pragma once
// CCastVideoToTextureGizmo: plays a rhythm level's background movie into a
// render texture and lets scripts name frame ranges of it that loop or jump
// on, so that a stage backdrop can wait in a loop and then move to the next
// section of the video. At most one exists at a time (wg_poCastVideo);
// the song block hands it the song's movie.

#include "actors/video_gizmo.h"
#include "cast/video_playback_control.h"

class CCastVideoToTextureGizmo : public CVideoToTextureGizmo {
public:
  static CEntityClassType registryEntry;  // "CCastVideoToTextureGizmo", version 1, parent CVideoToTextureGizmo
  static int fileVersion;

  // The first one becomes wg_poCastVideo; a later one says so and stays out.
  CCastVideoToTextureGizmo();
  ~CCastVideoToTextureGizmo() override;

  const CEntityClassType* getClassType() const override { return &registryEntry; }
  void createNetworkEntity(ENetCreateMode mode, CEntity* source) override {
    CVideoToTextureGizmo::createNetworkEntity(mode, source);
  }
  bool setup(String& error, CStrList& warnings) override;
  void process(float dt) override;

  static CEntity* CreateFunc();
  static void initClass(CEntityClassTypeRegistry* registry);

  // videoName = "video\\<name>.bik".
  void setVideoName(const char* name);
  // With a loaded song and a video name: opens the video looping, with no
  // input able to end it, and starts processing the events.
  void activate();

  CVideoPlaybackControl m_oPlaybackControl;
  bool m_bSetUp = false;
  bool m_bEventsActive = false;
};

// The one cast video gizmo; null when none.
extern CCastVideoToTextureGizmo* wg_poCastVideo;
