#pragma once
// CEmitter: the placed effect source of a level. A point that plays a named
// effect, optionally a sound event at its position, and optionally a glow
// light whose colour may flicker. Its active type decides how it runs: once
// (0), in random emit and wait periods (1) or continuously (2); scripts
// start, kill and release it and can pin it to the main camera. Its four
// remote calls run their local operation at once (there is no transport).
//
// State: emitterActive 1 runs the type's logic; emitterState 1 is emitting,
// 0 not (for type 1: waiting). The effect lives in the effects manager; the
// emitter holds only its handle (0: none) and tests it for life each
// emitting frame. Units: seconds, feet. Main thread only.

#include <cstdint>

#include "core/ql_string.h"
#include "core/vector.h"
#include "framework/actor.h"
#include "framework/net_entity.h"
#include "platform/sound_handle.h"

extern CNetEntityClassType NetCEmitter_networkPropertyList;   // the four remote calls

enum EEmitterActiveType : int32_t {
  eEmitterActiveType_OneShot = 0,
  eEmitterActiveType_Cycling = 1,
  eEmitterActiveType_Continuous = 2,
};

class CEmitter : public CActor {
public:
  static CEntityClassType registryEntry;   // "CEmitter", version 32, parent CActor
  static int fileVersion;
  static constexpr float kHalfCube = 0.5f;   // feet: the bounding cube about the position

  class CRPC_start : public CRPC {
  public:
    explicit CRPC_start(CEmitter* emitter) : CRPC(0), owner(emitter) {}
    void unpack_exec_local(void* payload) override;   // no payload
    static int propertyIndex;                        // -1 until registered
    CEmitter* owner;
  };
  class CRPC_kill : public CRPC {
  public:
    explicit CRPC_kill(CEmitter* emitter) : CRPC(0), owner(emitter) {}
    void unpack_exec_local(void* payload) override;
    static int propertyIndex;
    CEmitter* owner;
  };
  class CRPC_release : public CRPC {
  public:
    explicit CRPC_release(CEmitter* emitter) : CRPC(0), owner(emitter) {}
    void unpack_exec_local(void* payload) override;
    static int propertyIndex;
    CEmitter* owner;
  };
  class CRPC_attachToCamera : public CRPC {
  public:
    explicit CRPC_attachToCamera(CEmitter* emitter) : CRPC(1), owner(emitter) {}
    void unpack_exec_local(void* payload) override;   // 1 byte: the flag
    static int propertyIndex;
    CEmitter* owner;
  };

  CEmitter();
  ~CEmitter() override;   // kills the effect

  const CEntityClassType* getClassType() const override { return &registryEntry; }
  void sendJoinProgressUpdate() override;   // the actor's update, then a start while active
  void createNetworkEntity(ENetCreateMode mode, CEntity* source) override { CActor::createNetworkEntity(mode, source); }
  // The legacy key "wavName" fills soundName; every other key goes to the actor base.
  bool readPropertyText(const char* key, CInStream& in, String& error) override;
  void setPos(const CVector* position, const CMatrix* rotation) override;   // a live effect follows
  bool setup(String& error, CStrList& warnings) override;
  void process(float dt) override;
  void stopProcessing(EStopProcessingReason reason) override;   // kills the effect, stops the sound
  bool addToDisplayList(CDisplayList& list) override;   // records visibility; draws nothing
  bool collideWithMe(CCollisionInfo& query) override;   // bounding-box queries (7) only
  int getSaveStateSize() override;
  void saveState(COutStream& out) override;   // base record, then the enabled byte
  bool loadState(CInStream& in, String& error) override;
  int getAimPointList(CVector*) override { return 0; }

  // True: enter emitting (draws the emit timer, starts sound and effect when
  // none is held). False: stop; types other than 0 stop the sound and kill
  // the effect. The handle is forgotten either way.
  virtual void activate(bool on);
  // As activate(false), but the effect is released to die out.
  void release();
  void attachToCamera(bool attach) { attachedToCamera = attach; }

  static CEntity* CreateFunc();
  static void initClass(CEntityClassTypeRegistry* registry);
  static void initProperties();

  // ---- level-text properties, in declaration order ----
  String fxName;                        // effect name; empty: none
  int32_t emitterActiveType = eEmitterActiveType_Continuous;
  int32_t emitterState = 1;             // 1 emitting
  int32_t emitterActive = 1;            // 1 runs the type's logic
  float minEmitTime = 0.0f;             // seconds
  float maxEmitTime = 0.0f;             // seconds; also the first period
  float minWaitTime = 0.0f;
  float maxWaitTime = 0.0f;
  int32_t addGlow = 0;
  float glowRadius = 0.0f;              // feet
  int32_t shouldFlicker = 0;
  int32_t flickerAmount = 50;           // largest step per frame of a channel; at least 0
  uint32_t startColor = 0xFF8040;       // each channel's lower bound while flickering
  uint32_t endColor = 0xFF8040;         // each channel's upper bound
  uint32_t currentColor = 0xFF8040;     // the glow's colour
  String soundName;                     // sound event; empty: none
  int32_t overrideSoundVolume = 0;
  float soundVolume = 0.0f;
  int32_t overrideSoundMinMaxDist = 0;
  float soundMinDist = 0.0f;            // feet
  float soundMaxDist = 0.0f;
  CRPC_start startRPC{this};                      // "CEmitter_CRPC_start"
  CRPC_kill killRPC{this};                        // "CEmitter_CRPC_kill"
  CRPC_release releaseRPC{this};                  // "CEmitter_CRPC_release"
  CRPC_attachToCamera attachToCameraRPC{this};    // "CEmitter_CRPC_attachToCamera"

  // ---- run-time state ----
  int32_t effectHandle = 0;
  float emitTimer = 0.0f;               // seconds
  float waitTimer = 0.0f;               // seconds
  bool attachedToCamera = false;
  HSound sound;
  HSoundInstance soundInstance;

private:
  void startSound();
  void startEffect();
  void flicker();
};
