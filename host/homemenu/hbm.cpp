#include "host/homemenu/hbm.h"

#include <cstring>

namespace {

const char* const kItems[3] = {"Back to the game", "Wii Menu", "Reset"};
const int kButtons[3] = {HBM_SELECT_HOMEBTN, HBM_SELECT_BTN1, HBM_SELECT_BTN2};

HBMHostState gState{};
HBMOverlayDrawer gDrawer = nullptr;
// The buttons already held at the menu's first read, each ignored until it is
// let go: the press that opened the menu (or one still down from play) is no
// choice, even when the Remote's processing was reset as the menu opened and
// reports it as new.
bool gAwaitingFirstRead = false;
uint32_t gHeldAtOpen = 0;

}  // namespace

void HBMCreate(const HBMDataInfo* info) {
  ++gState.creates;
  if (!info || (!info->mem && !info->pAllocator)) return;
  gState.created = true;
  gState.initialised = false;
  gState.blackOut = false;
  gState.info = *info;
  gState.cursor = (info->cursor >= 0 && info->cursor < 3) ? info->cursor : 0;
  gState.result = HBM_SELECT_NULL;
}

void HBMInit() {
  if (!gState.created) return;
  gState.initialised = true;
  gState.result = HBM_SELECT_NULL;
  gAwaitingFirstRead = true;
  gHeldAtOpen = 0;
}

int HBMCalc(const HBMControllerData* controllers) {
  if (!gState.initialised) return HBM_SELECT_NULL;
  ++gState.calcCount;
  if (gState.blackOut || gState.result != HBM_SELECT_NULL) return gState.blackOut ? HBM_SELECT_NULL : gState.result;
  const KPADStatus* s = controllers ? controllers->wiiCon[0].kpad : nullptr;
  if (!s || s->wpad_err != WPAD_ERR_NONE) return HBM_SELECT_NULL;
  if (gAwaitingFirstRead) {
    gHeldAtOpen = s->hold;
    gAwaitingFirstRead = false;
  }
  gHeldAtOpen &= s->hold;
  const uint32_t trig = s->trig & ~gHeldAtOpen;
  if (trig & (KPAD_BUTTON_HOME | KPAD_BUTTON_B)) {
    gState.result = HBM_SELECT_HOMEBTN;
  } else if (trig & KPAD_BUTTON_A) {
    gState.result = kButtons[gState.cursor];
  } else if (trig & KPAD_BUTTON_UP) {
    gState.cursor = (gState.cursor + 2) % 3;
  } else if (trig & KPAD_BUTTON_DOWN) {
    gState.cursor = (gState.cursor + 1) % 3;
  }
  return gState.result;
}

void HBMDraw() {
  if (!gState.initialised) return;
  ++gState.drawCount;
  if (!gDrawer) return;
  HBMOverlay o{};
  for (int i = 0; i < 3; ++i) {
    o.items[i] = kItems[i];
    o.buttons[i] = kButtons[i];
  }
  o.cursor = gState.cursor;
  o.blackOut = gState.blackOut;
  o.layoutLoaded = gState.info.layoutBuf != nullptr;
  gDrawer(o);
}

int HBMGetSelectBtnNum() { return gState.result; }
bool HBMIsReassignedControllers() { return false; }
void HBMSetAdjustFlag(bool on) { gState.adjustFlag = on; }
void HBMStartBlackOut() {
  if (gState.created) gState.blackOut = true;
}

void HBMDelete() {
  if (gState.created) ++gState.deletes;
  gState.created = false;
  gState.initialised = false;
}

void HBMCreateSound(void* soundData, void* memBuf, uint32_t memSize) {
  if (!memBuf) return;
  gState.soundCreated = true;
  gState.soundMemSize = memSize;
  (void)soundData;
}
void HBMUpdateSound() {
  if (gState.soundCreated) ++gState.soundUpdates;
}
void HBMDeleteSound() { gState.soundCreated = false; }

void hostHBMSetOverlayDrawer(HBMOverlayDrawer drawer) { gDrawer = drawer; }
HBMHostState hostHBMState() { return gState; }
void hostHBMReset() {
  gState = HBMHostState{};
  gAwaitingFirstRead = false;
  gHeldAtOpen = 0;
  gState.result = HBM_SELECT_NULL;
}
