#pragma once
// The game's logical controls: what a control does, whatever button or axis
// the player's mapping puts on it. The game object's control table and the
// script natives (debounce, isPressed, ...) index controls by these values.

#include <cstdint>

enum ELogicalControl : int32_t {
  eControlFireWeapon = 0,
  eControlAltFireWeapon,
  eControlPrecisionMode,
  eControlStrafe,
  eControlAction1,
  eControlAction2,
  eControlAction3,
  eControlAction4,
  eControlAction5,
  eControlAction6,
  eControlActionLeft,
  eControlActionDown,
  eControlActionRight,
  eControlActionUp,
  eControlCenterView,
  eControlStart,
  eControlCharacterTurn,
  eControlCharacterX,
  eControlCharacterZ,
  eControlCameraH,
  eControlCameraP,
  eControlCameraAimModeH,
  eControlCameraAimModeP,
  eControlDebug,
  eControlOk,
  eControlCancel,
  eControlTag,
  eControlOK2,
  eControlOK3,
  eControlReset,
  eControlIncrease,
  eControlDecrease,
  eControlAxisMajor,
  eControlAxisMinor,
  eControlEvadeTop,
  eControlEvadeRight,
  eControlEvadeBottom,
  eControlEvadeLeft,
  eControlWaggleA,
  eControlWaggleB,
  eControlWaggleC,
  eControlAccept,
  eNumLogicalControls   // 42
};
