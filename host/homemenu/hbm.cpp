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
// The pointer as the last compute read it.
bool gPointerValid = false;
Vec2 gPointer{0.0f, 0.0f};

// The three choices' areas on a 4:3 screen: centred rows with a gap between
// them, so the pointer can rest between two choices without choosing either.
const HBMItemArea kAreas[3] = {{-0.45f, -0.28f, 0.45f, -0.12f},
                               {-0.45f, -0.08f, 0.45f, 0.08f},
                               {-0.45f, 0.12f, 0.45f, 0.28f}};

// The choice whose area holds the point, or -1.
int itemAt(Vec2 p) {
  for (int i = 0; i < 3; ++i) {
    const HBMItemArea a = hostHBMItemArea(i);
    if (p.x >= a.left && p.x <= a.right && p.y >= a.top && p.y <= a.bottom) return i;
  }
  return -1;
}

}  // namespace

HBMItemArea hostHBMItemArea(int item) {
  if (item < 0 || item >= 3) return HBMItemArea{0.0f, 0.0f, 0.0f, 0.0f};
  HBMItemArea a = kAreas[item];
  const float stretch = gState.info.adjust.x;
  if (!gState.adjustFlag && stretch > 1.0f) {
    a.left /= stretch;
    a.right /= stretch;
  }
  return a;
}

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
  gPointerValid = false;
}

int HBMCalc(const HBMControllerData* controllers) {
  if (!gState.initialised) return HBM_SELECT_NULL;
  ++gState.calcCount;
  if (gState.blackOut || gState.result != HBM_SELECT_NULL) return gState.blackOut ? HBM_SELECT_NULL : gState.result;
  const KPADStatus* s = controllers ? controllers->wiiCon[0].kpad : nullptr;
  if (!s || s->wpad_err != WPAD_ERR_NONE) {
    gPointerValid = false;
    return HBM_SELECT_NULL;
  }
  gPointerValid = s->dpd_valid_fg != 0;
  gPointer = controllers->wiiCon[0].pos;
  const int pointed = gPointerValid ? itemAt(gPointer) : -1;
  if (pointed >= 0) gState.cursor = pointed;
  if (gAwaitingFirstRead) {
    gHeldAtOpen = s->hold;
    gAwaitingFirstRead = false;
  }
  gHeldAtOpen &= s->hold;
  const uint32_t trig = s->trig & ~gHeldAtOpen;
  if (trig & (KPAD_BUTTON_HOME | KPAD_BUTTON_B)) {
    gState.result = HBM_SELECT_HOMEBTN;
  } else if (trig & KPAD_BUTTON_A) {
    // Pointing beside the choices is no choice, whatever the cursor shows.
    if (!gPointerValid) gState.result = kButtons[gState.cursor];
    else if (pointed >= 0) gState.result = kButtons[pointed];
  } else if (!gPointerValid) {
    // While the pointer places the cursor, the pad's directions wait until it is off the screen.
    if (trig & KPAD_BUTTON_UP) gState.cursor = (gState.cursor + 2) % 3;
    else if (trig & KPAD_BUTTON_DOWN) gState.cursor = (gState.cursor + 1) % 3;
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
    o.areas[i] = hostHBMItemArea(i);
  }
  o.cursor = gState.cursor;
  o.pointerValid = gPointerValid;
  o.pointer = gPointer;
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
  gPointerValid = false;
  gPointer = Vec2{0.0f, 0.0f};
  gState.result = HBM_SELECT_NULL;
}
