#pragma once
// The game base's script vocabulary: the global natives of GameBaseGlobals,
// the enum EGameControl and the script class CMaterialSystem with its one
// object "gMaterialSystem". Both initClass calls come after
// VelmorVirtualMachine::init.

#include <cstdint>

class C2DTransform;
struct SWaveformControl;

#include "framework/game_base.h"   // EGameControl

class GameBaseGlobals {
public:
  // The global "CMaterialSystem gMaterialSystem", the enum, then the natives.
  static void initClass();
};

// Reaches the texture-coordinate animation of materials by name.
class CMaterialSystem {
public:
  static void initClass();   // the class and its two natives

  int32_t unused = 0;        // gives the object a script address
};

extern CMaterialSystem gMaterialSystem;

// Controller `slot` (0 to 5) of the transform from or into a script waveform;
// any other slot changes nothing. Setting recomputes the transform.
void setTransformSlot(C2DTransform& transform, int slot, const SWaveformControl& wave);
void getTransformSlot(const C2DTransform& transform, int slot, SWaveformControl& wave);
