#pragma once
// CSoundEmitter: a placed sound that starts playing at the emitter's
// position, with optional volume and 3D distance overrides. A start that
// failed is tried again each frame; one that succeeded is never repeated.

#include "core/ql_string.h"
#include "framework/actor.h"
#include "platform/sound_handle.h"

class CSoundEmitter : public CActor {
public:
  static CEntityClassType registryEntry;   // "CSoundEmitter", version 1, parent CActor
  static int fileVersion;

  CSoundEmitter() {}
  ~CSoundEmitter() override {}   // the handles go; a playing sound plays on

  const CEntityClassType* getClassType() const override { return &registryEntry; }
  void createNetworkEntity(ENetCreateMode mode, CEntity* source) override { CActor::createNetworkEntity(mode, source); }
  bool setup(String& error, CStrList& warnings) override;
  void process(float dt) override;
  bool addToDisplayList(CDisplayList&) override { return false; }

  static CEntity* CreateFunc();
  static void initClass(CEntityClassTypeRegistry* registry);
  static void initProperties();

  String soundName;                     // "soundName"
  int32_t overrideSoundVolume = 0;      // "overrideSoundVolume"
  float soundVolume = 0.0f;             // "soundVolume"
  int32_t overrideSoundMinMaxDist = 0;  // "overrideSoundMinMaxDist"
  float soundMinDist = 0.0f;            // "soundMinDist"
  float soundMaxDist = 0.0f;            // "soundMaxDist"

  HSoundInstance m_oSoundInstance;
  HSound m_oSound;
};
