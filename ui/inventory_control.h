#pragma once
// InventoryControl ("InventoryControl.swf"): the player's bag on the HUD. A
// closed bag icon opens into the list of items the hero holds (at most the
// seven HUD slots of gInventorySlots); a click readies an item, a click on a
// second one while one is readied combines them, and Cancel examines one.
// The level scripts decide what combining and examining do. The control also
// drives the inventory lessons of the tutorial, and publishes the flags the
// cursor and the subtitles read. Adventure levels only.
//
// Movie states: "hidden" 0 -> "inactive" 1 (closed bag) -> "active" 2 (open)
// -> "examine" 3 -> "active"; any shown state -> "hidden" during a
// conversation. Each change is a request: the control waits for
// "inventory_arrived_at_state" before it acts again.
//
// A click is OK released this frame, a back press Cancel released this frame
// (the cursor's edges), each only while player controls are allowed; both in
// one frame are a back press. Main thread only.

#include <cstdint>

#include "ui/flash_hud_container.h"

// The number of the state the movie has arrived at; -1 unknown (or after a reset).
extern int32_t gInventoryState;
extern bool g_bMouseInInventorySpace;   // the pointer is over the bag's area
extern bool gIsExaminationModeOn;       // an item is being examined

// "hidden" 0, "inactive" 1, "active" 2, "examine" 3; -1 for any other name (and null).
int nGetInventoryStateNumber(const char* name);
// The names of 0..3; "invalid" for anything else.
const char* szGetInventoryStateName(int state);

class InventoryControl : public FlashControlBase {
public:
  static constexpr float kIdleCloseSeconds = 1.0f;   // the open bag closes after this long outside its focus frame

  InventoryControl();
  void vControlLoaded(const GFxValue& clip) override;   // the base's, then "vInitialize"
  void vShow() override {}
  void vHide() override {}
  void vUpdate(float seconds) override;
  void vFlashCallback(GFxMovieView* view, const char* command, const GFxValue* args, unsigned argCount) override;
  void vHandleEvent(const FlashEvent& event) override;
  void vReleaseControl() override;                     // also clears g_bMouseInInventorySpace
  void vResetValues() override;
  // The item list from the hero's inventory: a full rebuild, or (without one
  // and while the inventory is unchanged) only the sparkles of the override.
  void vUpdateInventory(bool fullRebuild);

  int32_t m_nSlotCount;          // slots of gInventorySlots in use, 0..7
  int32_t m_nSelectedSlot;       // slot of the readied item, -1 none
  bool m_bStateChangePending;    // a state was asked for and the movie has not arrived
  bool m_bBagFocused;            // the pointer is on the bag icon
  int32_t m_eExaminedItem;       // EInventoryItem
  float m_fIdleTime;             // seconds the open bag has had no pointer in its focus frame
  bool m_bCallout;               // a status banner asked for the bag's callout

  // The sparkle override last applied to the list; set from the override at
  // the first list update.
  static int32_t s_eLastSparkleOverride;
  static bool s_bLastSparkleOverrideSet;

private:
  void gotoState(int state);
  // The first slot in use that is focused and holds an item; -1 for none.
  int focusedSlot() const;
  // The open bag's input; true when a lesson refused what the player did.
  bool handleOpenBag(float seconds);
  void clearSelection();
};

// A vestigial debug display of the inventory: an empty object the game loop
// starts, steps and stops.
class CDebugInventoryUI {
public:
  void init() { initialised = true; }
  void kill() { initialised = false; }
  void process() {}
  void render() {}
  bool initialised = false;
};
extern CDebugInventoryUI* const gDebugInventoryUI;
