#pragma once
// The HOME-button menu: when a HOME press may open the console's menu (or
// shows the "not available" icon instead), what is paused and restored around
// the menu, and what each of its results does (back to the game, the
// console's menu, reset). Also the screen images the platform screens draw
// (the icon, the strap reminder) through a small texture cache.
//
// The state word and the latches are plain integers without a lock: they are
// touched by the presenting thread and the thread showing the menu only.

#include <atomic>
#include <cstdint>

#include "host/homemenu/hbm.h"
#include "core/thread.h"

class CTexture;
class CVideo;

// ---- HOME state ------------------------------------------------------------------
// -2 allowed (start), -1 forbidden, 0..43 forbidden with the icon showing
// (the value is its frame).
extern int homeDisableAlpha;
extern int homeButtonLast[4];           // HOME latches of ports 0-3 as last seen
inline constexpr int kHomeIconFrames = 44;
extern const uint8_t kHomeIconAlpha[kHomeIconFrames];
inline constexpr const char* kHomeIconTexture = "nohome.tif";

extern bool keepHomeButtonCached;       // the menu's files stay loaded between menus
extern void* gHomeButtonMem;            // cached work memory, kHomeButtonMemSize bytes of MEM1
// Set and cleared by one thread and read by others (a HOME press on the main
// thread while a screen thread loads; the disc-error screen waiting for the
// menu): atomic.
extern std::atomic<ThreadHandle> gHomeButtonMenuThread;  // the thread showing the menu, or null
extern std::atomic<ThreadHandle> gWiiLoadingThread;  // while set, only this thread may open the menu
extern HBMDataInfo hbmDataInfo;
extern void* sbuf;                      // the menu's sound work buffer
extern void* sdatabuf;                  // its sound archive
extern void* sIconTpl;                  // "/homeBtnIcon.tpl"
inline constexpr uint32_t kHomeButtonMemSize = 524288;
inline constexpr uint32_t kHomeButtonSoundBufSize = 100096;
inline constexpr uint16_t kHomeMenuMasterVolume = 0x6000;

void wiiProhibitHomeMenu();             // allowed -> forbidden; otherwise nothing
void wiiEnableHomeMenu();               // -> allowed (ends an icon too)
bool wiiGetHomeMenuEnabled();
void wiiResetHomeButtonIcon();          // an animating icon -> forbidden

// Once a frame from every loop that presents. `force` acts as a new press;
// either routine may be null. True when the menu ran (and was closed).
bool wiiHandleHomeButton(bool force, void (*beforeOpen)(), void (*afterClose)());
// Set by the first Flash container that draws in a frame, which then calls
// the HOME-button step; the game clears it every frame.
extern uint8_t bHandledHomeButtonMenu;
// Draws the icon at the current frame (when its texture is loaded) and advances it.
void drawHomeButtonIconFrame();

// Fills the record from the disc folder "HomeButton2" (files of the console
// language; a missing layout archive stops the filling) / frees its files.
void wiiHomeButtonInitInfo(HBMDataInfo* info);
void wiiHomeButtonKillInfo(HBMDataInfo* info);
void wiiHomeButtonProcessControllerData(HBMControllerData* data);
void wiiPreloadHomeButtonData();        // the strap screens' preload; sets keepHomeButtonCached
void releaseHomeButtonAssets();


// ---- Screen images -------------------------------------------------------------------
// The screens' images live in the render API's texture cache under their own
// names (the file "art\<name>" with the extension ".tex"); a missing file
// shows the cache's placeholder. Before the cache is started there are none.
CTexture* findScreenTexture(const char* name);  // the loaded image's back-end texture, or null
CTexture* loadScreenTexture(const char* name);  // loads (or finds) it; null when it cannot be
void removeScreenTexture(const char* name);
// A screen-space quad (logical pixels) showing `texture` (or a plain quad
// without one) modulated by `argb`, alpha blended over the frame.
void drawScreenImage(CTexture* texture, float x1, float y1, float x2, float y2, float u0, float v0, float u1,
                     float v1, uint32_t argb);

// Host only, for tests: every value above back to its start.
void hostHomeMenuReset();
