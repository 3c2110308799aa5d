#pragma once
// FlashEvent: the one record through which game code tells the Flash user
// interface what happened, built on the sender's stack and handed by
// reference to a container's vHandleEvent (receivers do not keep it); and
// FlashExternalInterfaceHandler, which forwards every call a movie makes to
// its owner's vFlashCallback.

#include <cstdint>

#include "host/flashkit/gfx_kit.h"

// Event types; numbers not listed are unused.
enum EFlashEventType : int32_t {
  eFlashEvent_None = -1,
  eFlashEvent_DialogOpen = 0,
  eFlashEvent_DialogResult = 1,
  eFlashEvent_DialogClosed = 2,
  eFlashEvent_HudHide = 10,
  eFlashEvent_HudShow = 11,
  eFlashEvent_ScreenBack = 13,
  eFlashEvent_MenuExit = 14,
  eFlashEvent_HudForceShow = 15,
  eFlashEvent_HudForceHide = 16,
  eFlashEvent_ScreenRestart = 17,
  eFlashEvent_ScreenIntro = 18,
  eFlashEvent_ScreenOutro = 19,
  eFlashEvent_DependencyLoaded = 20,
  eFlashEvent_VideoFinished = 21,
  eFlashEvent_SoundChange = 22,
  eFlashEvent_SoundSelect = 23,
  eFlashEvent_SoundCancel = 24,
  eFlashEvent_SoundAccept = 25,
  eFlashEvent_DialogBoxOpen = 27,
  eFlashEvent_DialogBoxResult = 28,
  eFlashEvent_PastStartMenu = 29,
  eFlashEvent_GameLoopPause = 32,
  eFlashEvent_GameLoopStart = 33,
  eFlashEvent_CacheSwf = 34,
  eFlashEvent_PhoneRing = 35,
  eFlashEvent_StatusUpdate = 36,
  eFlashEvent_TokenCount = 37,
  eFlashEvent_RhythmSetup = 38,
  eFlashEvent_RhythmCreateButton = 39,
  eFlashEvent_RhythmBeatWindowOpen = 40,
  eFlashEvent_RhythmBeatWindowClosed = 41,
  eFlashEvent_RhythmTrailWindowClosed = 42,
  eFlashEvent_RhythmButtonPress = 43,
  eFlashEvent_RhythmButtonRelease = 44,
  eFlashEvent_RhythmBeatFeedback = 45,
  eFlashEvent_RhythmMeasureFeedback = 46,
  eFlashEvent_RhythmMeter = 47,
  eFlashEvent_RhythmScore = 48,
  eFlashEvent_CompletionSuccess = 49,
  eFlashEvent_CompletionFail = 50,
  eFlashEvent_RhythmCompletion = 51,
  eFlashEvent_RhythmIntroBeat = 52,
  eFlashEvent_RhythmOutroBeat = 53,
  eFlashEvent_RhythmTrailReleaseWindowOpen = 54,
  eFlashEvent_RhythmTrailReleaseWindowClosed = 55,
  eFlashEvent_Subtitle = 56,
  eFlashEvent_PhoneSelected = 57,
  eFlashEvent_RhythmAddScoreSection = 58,
  eFlashEvent_RhythmScoreSectionSuccess = 59,
  eFlashEvent_CompletionText = 60,
};

struct FlashEvent {
  FlashEvent();   // the fresh event: type -1, zero flags, numbers and pointers, return codes 0..9

  int32_t m_eType;           // EFlashEventType
  // [0] dialog box: back button wanted; screen outro: towards screen state 4.
  // [1] dialog box: background shown. [2] unused. [3]..[8] options 1-6 enabled.
  uint8_t m_abFlags[9];
  int32_t m_nParam1, m_nParam2, m_nParam3;
  float m_fParam1, m_fParam2, m_fParam3;
  // [0] title, [1] body, [2]..[7] option texts 1-6, [8] back text, [9] a
  // pointer payload (the requesting screen, a value), [10]..[12] spare.
  void* m_apData[13];
  int32_t m_anReturnCode[10];   // option i of a dialog box returns m_anReturnCode[i - 1]
};

inline FlashEvent::FlashEvent()
    : m_eType(eFlashEvent_None), m_abFlags{}, m_nParam1(0), m_nParam2(0), m_nParam3(0), m_fParam1(0.0f),
      m_fParam2(0.0f), m_fParam3(0.0f), m_apData{} {
  for (int32_t i = 0; i < 10; ++i) m_anReturnCode[i] = i;
}

// Forwards the movie's calls to the owner (not a counted reference); an
// owner cleared by its release makes later calls do nothing.
template <class TOwner>
class FlashExternalInterfaceHandler : public GFxExternalInterface {
public:
  explicit FlashExternalInterfaceHandler(TOwner* owner) : m_pOwner(owner) {}
  void Callback(GFxMovieView* view, const char* command, const GFxValue* args, unsigned argCount) override {
    if (m_pOwner) m_pOwner->vFlashCallback(view, command, args, argCount);
  }

  TOwner* m_pOwner;
};
