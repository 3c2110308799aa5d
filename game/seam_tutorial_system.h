#pragma once
// not yet built: the tutorial overlay (its Flash movie, lessons, pointer and
// the cursor's restrictions); only the current step, which a simple cast
// object's shine token starts.

#include <cstdint>

#include "game/script_vocabulary.h"

class CTutorialSystem {
public:
  void init() { initialised = true; }
  void kill() { initialised = false; }
  static void initClass() {}
  void cache() {}
  void process() {}
  void render() {}
  bool initialised = false;
  ETutorialState eGetCurrentState() const { return m_eCurrentState; }
  void vSetCurrentState(ETutorialState state) { m_eCurrentState = state; }

  ETutorialState m_eCurrentState = eTutorialState_None;
};

inline CTutorialSystem gTutorialSystem;
