#pragma once
// The locker-skin shop: the 42 skins, unlocked ones first; buying spends 10
// tokens and saves, choosing a bought skin equips it.

#include <cstdint>

#include "ui/front_end_screen.h"

struct SLockerSkin {
  int32_t m_nId;   // the skin number 0..41, -1 cleared
  char m_szName[128];
  bool m_bUnlocked;
  bool m_bBought;
  int32_t m_nPrice;
};

class LockersScreen : public FlashScreenBase {
public:
  static constexpr int kSkins = 42;
  static constexpr int kPrice = 10;

  explicit LockersScreen(FlashScreenContainerBase* container = nullptr);
  void vInitialize() override;
  void vHandleInput(float seconds) override;
  void vHandleEvent(const FlashEvent& event) override;
  void vFlashCallback(GFxMovieView* view, const char* command, const GFxValue* args, unsigned argCount) override;
  void vRelease() override;
  void vResetValues() override;

  int32_t m_nSelection;   // list position, -1 none
  SLockerSkin m_aSkins[kSkins];
  bool m_bPurchasePending;

private:
  void resetFields();
  void fillAndSort();
  void chooseSelected();
  void buySelected();
};
