#pragma once
// CAnimatedModel: a prop whose model carries rigid part animation, and plays
// it once forwards or backwards, or loops it by a waveform (saw, triangle,
// sine) until stopped; its speed can ramp to a new value or to a halt. The
// prop's collision geoms follow the parts after every step. Play, stop and
// frame changes are remote calls of the entity; no network session exists,
// so each runs its local operation at once.

#include <cstdint>

#include "actors/prop.h"
#include "framework/net_entity.h"
#include "render/waveform_control.h"

enum EAnimatedModelPlayPattern : int32_t {
  eAnimatedModelPlayPattern_None = 0,       // once, then stop at the end
  eAnimatedModelPlayPattern_Saw = 1,
  eAnimatedModelPlayPattern_Triangle = 2,
  eAnimatedModelPlayPattern_Sine = 3,
  eAnimatedModelPlayPattern_Max = 4,
};

// The remote calls' argument records: packed, processor byte order, never
// stored nor sent (there is no transport).
struct SAnimFrameAndTimerArgs {
  float frame;
  float waveformClock;
};
struct SAnimPlayArgs {
  uint8_t forward;      // 0 or 1
  uint8_t unused[3];
  int32_t pattern;      // EAnimatedModelPlayPattern
  float newSpeed;
  float rampTime;       // seconds
};
static_assert(sizeof(SAnimFrameAndTimerArgs) == 8 && sizeof(SAnimPlayArgs) == 16, "argument record sizes");

class AnimatedModelGlobals {
public:
  static void initClass();   // exports EAnimatedModelPlayPattern
};

extern CNetEntityClassType NetCAnimatedModel_networkPropertyList;   // the four remote calls

class CAnimatedModel : public CProp {
public:
  static CEntityClassType registryEntry;   // "CAnimatedModel", version 1, parent CProp
  static int fileVersion;
  static constexpr float kRampEpsilon = 0.0001f;   // speed units per second

  class CRPC_net_setAnimFrameAndTimer : public CRPC {
  public:
    explicit CRPC_net_setAnimFrameAndTimer(CAnimatedModel* model) : CRPC(8), owner(model) {}
    void unpack_exec_local(void* payload) override;   // SAnimFrameAndTimerArgs
    static int propertyIndex;                        // -1 until registered
    CAnimatedModel* owner;
  };
  class CRPC_play : public CRPC {
  public:
    explicit CRPC_play(CAnimatedModel* model) : CRPC(16), owner(model) {}
    void unpack_exec_local(void* payload) override;   // SAnimPlayArgs
    static int propertyIndex;
    CAnimatedModel* owner;
  };
  class CRPC_stop : public CRPC {
  public:
    explicit CRPC_stop(CAnimatedModel* model) : CRPC(4), owner(model) {}
    void unpack_exec_local(void* payload) override;   // ramp time (float)
    static int propertyIndex;
    CAnimatedModel* owner;
  };
  class CRPC_setFrame : public CRPC {
  public:
    explicit CRPC_setFrame(CAnimatedModel* model) : CRPC(4), owner(model) {}
    void unpack_exec_local(void* payload) override;   // frame (float)
    static int propertyIndex;
    CAnimatedModel* owner;
  };

  CAnimatedModel();
  ~CAnimatedModel() override {}

  const CEntityClassType* getClassType() const override { return &registryEntry; }
  void sendJoinProgressUpdate() override;
  void createNetworkEntity(ENetCreateMode mode, CEntity* source) override { CProp::createNetworkEntity(mode, source); }
  bool setup(String& error, CStrList& warnings) override;
  void process(float dt) override;   // dt: seconds

  // Starts playing; with rampTime > 0 and newSpeed >= 0 the speed ramps to
  // newSpeed over rampTime seconds, else it is set at once.
  void play(bool forward, EAnimatedModelPlayPattern pattern, float newSpeed, float rampTime);
  // Stops at once, or ramps the speed to 0 over rampTime seconds.
  void stopPlaying(float rampTime);
  // Jumps to a frame (clamped by the model) and re-anchors the waveform.
  void setFrame(float frame);
  float advanceAnimation(float dt);   // the new percent (0..1)
  void setupWaveform();               // anchors the waveform at the current frame
  float currentPercent() const;       // 0 for a model with fewer than two frames

  static CEntity* CreateFunc();
  static void initClass(CEntityClassTypeRegistry* registry);
  static void initProperties();

  CRPC_net_setAnimFrameAndTimer setAnimFrameAndTimerRPC{this};   // "CAnimatedModel_CRPC_net_setAnimFrameAndTimer"
  int32_t playPattern = eAnimatedModelPlayPattern_Saw;         // "playPattern"
  bool playing = false;                                        // "playing": true in level data plays at start
  float speed = 1.0f;                                          // "speed": 1 = the model's own frame rate
  bool playsForward = true;                                    // "playsForward"
  CRPC_play playRPC{this};                                     // "CAnimatedModel_CRPC_play"
  CRPC_stop stopRPC{this};                                     // "CAnimatedModel_CRPC_stop"
  CRPC_setFrame setFrameRPC{this};                             // "CAnimatedModel_CRPC_setFrame"
  float rampTargetSpeed = 1.0f;
  float rampRate = 0.0f;                                       // speed units per second
  CWaveformControl waveform;
  float waveformClock = 0.0f;                                  // seconds of speed-scaled time
};
