#pragma once
// The HUD's banners: StatusUpdateControl (quest, map, locker-wallpaper and
// inventory news with an icon and a title), CurrencyControl (the shine-token
// counter counting up) and CompletionControl (success, failure and rhythm
// results). Each turns a few FlashEvent types into calls of its movie and
// does nothing per frame. All three exist in every level.

#include "core/str_list.h"
#include "ui/flash_hud_container.h"

class StatusUpdateControl : public FlashControlBase {
public:
  StatusUpdateControl();
  void vControlLoaded(const GFxValue& clip) override;   // re-adds the cached icons after a reload
  void vShow() override {}
  void vHide() override {}
  void vUpdate(float) override {}
  void vHandleEvent(const FlashEvent& event) override;
  void vResetValues() override;                          // the icon list is kept

  CStrList m_oCachedIcons;   // inventory-icon movie names already added to the movie
};

class CurrencyControl : public FlashControlBase {
public:
  CurrencyControl();
  void vControlLoaded(const GFxValue& clip) override;
  void vShow() override {}
  void vHide() override {}
  void vUpdate(float) override {}
  void vHandleEvent(const FlashEvent& event) override;
  void vFlashCallback(GFxMovieView* view, const char* command, const GFxValue* args, unsigned argCount) override;
};

class CompletionControl : public FlashControlBase {
public:
  CompletionControl();
  void vControlLoaded(const GFxValue& clip) override;
  void vShow() override {}
  void vHide() override {}
  void vUpdate(float) override {}
  void vHandleEvent(const FlashEvent& event) override;
};
