#pragma once
// not yet built: the inventory control (the bag, its slots, examining and
// readying items); what exists is the control the HUD container adds in
// adventure levels and the display flags the cursor and the subtitles read.

#include <cstdint>

#include "ui/flash_hud_container.h"

// "hidden" 0, "inactive" 1, "active" 2 (the bag is open), "examine" 3; -1 unknown.
inline int32_t gInventoryState = -1;
inline bool g_bMouseInInventorySpace = false;
inline bool gIsExaminationModeOn = false;

class InventoryControl : public FlashControlBase {
public:
  InventoryControl() { vInitValues("InventoryControl.swf", true); }
  void vShow() override {}
  void vHide() override {}
  void vUpdate(float) override {}
};
