#pragma once
// The in-game HUD root: the game's Flash HUD container (started, paused,
// stopped, updated and drawn with the game loop) and the older element tree
// holding a 3D HUD model that scripts show for a while in a window of the
// screen, lit by three lights, plus two image elements. A debug key toggles
// the whole HUD.

#include <cstdint>

#include "ui/flash_hud_container.h"
#include "ui/ombrel_hud_container.h"
#include "ui/hud_element.h"

class String;
class CStrList;
class CModelInstance;

enum EHudModel : int32_t { eHudModelItem_Test1 = 0, eHudModelItem_Test2 = 1, eHudModelItem_Max = 2 };
enum EHudMessage : int32_t;

class CHudRootElement : public CHudElement {
public:
  ~CHudRootElement() override;
  void reset() override;

  CHudModel model;
  CHudImage image0;
  CHudImage image1;
};

class COverlay {
public:
  static constexpr int kModelCount = 2;
  static constexpr int kToggleKey = 35;

  COverlay();
  ~COverlay();
  COverlay(const COverlay&) = delete;
  COverlay& operator=(const COverlay&) = delete;

  void init();
  bool cache(String& error, CStrList& warnings);
  void onGameLoopStart();
  void onGameLoopPause();
  void onGameLoopStop();
  void releaseAssets();
  void process(float seconds);
  void render();
  void kill();
  // A HUD message (an AI node's context line, offered while the hero is
  // near): shown in the game's last message slot, low in the middle of the
  // screen on a dark box (it stands over the scene); a negative duration
  // keeps it as long as its text needs.
  void displayMessage(EHudMessage kind, const char* text, float duration);

  // The script natives' work.
  void displayHudModel(int itemId, float duration);

  bool enabled = true;
  bool inventoryRequest = false;
  float inventoryCloseDelay = 0.0f;
  CHudRootElement root;
  float window[4] = {};
  float windowWidth = 0.0f, windowHeight = 0.0f;
  int32_t modelCount = kModelCount;
  CModelInstance* models[kModelCount] = {};
  const char* modelNames[kModelCount] = {"placeholder.smf", "placeholder.smf"};
  float spare0 = 0.0f, spare1 = 0.0f;
  bool initialised = false;
  bool hudShown = false;
  OmbrelHudContainer* container = nullptr;

private:
  void readWindow();
};

extern const CVector kDefaultModelPosition;   // (0, 0, 1000)
extern const CVector kDefaultModelRotation;   // (0, 0.05, 0): pitch, heading, bank per frame

extern COverlay theOverlay;
extern COverlay* gOverlay;

// For game code as well as the natives.
void vOpenInventory(float autoCloseDelay);
void setHudModelWindowPosition(float x1, float y1, float x2, float y2);

namespace OverlayGlobals {
void initClass();
}
