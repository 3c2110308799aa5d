#pragma once
// not yet built: the tutorial overlay (its Flash movie, lessons, pointer and
// the cursor's restrictions); only the current step, which a simple cast
// object's shine token starts.

#include <cstdint>

enum ETutorialState : int32_t {
  eTutorialState_None = 0,
  eTutorialState_Zelka,
  eTutorialState_LPhone,
  eTutorialState_InventoryBag,
  eTutorialState_InventoryUse,
  eTutorialState_InventoryExamine,
  eTutorialState_InventoryCombine0,
  eTutorialState_InventoryCombine1,
  eTutorialState_Sidequest0,
  eTutorialState_Sidequest1,
  eTutorialState_Sidequest2,
  eTutorialState_ShineToken,
  eTutorialState_FloorArrow0,
  eTutorialState_FloorArrow1,
  eTutorialState_Max,
};

class CTutorialSystem {
public:
  ETutorialState eGetCurrentState() const { return m_eCurrentState; }
  void vSetCurrentState(ETutorialState state) { m_eCurrentState = state; }

  ETutorialState m_eCurrentState = eTutorialState_None;
};

inline CTutorialSystem gTutorialSystem;
