#pragma once
// not yet built: the game's menu screens (title and save slots, main menu and
// difficulty, episode select, rhythm select, after-action review, pause, map,
// lockers, options, credits, debug level select and loading); each is a
// plain screen with its id and movie, so the container's chains build.

#include "ui/flash_screen.h"

template <EScreenList Id>
class SeamScreen : public FlashScreenBase {
public:
  explicit SeamScreen(const char* movie, FlashScreenContainerBase* container = nullptr)
      : FlashScreenBase(Id, movie, container) {}
};

class CreditsScreen : public SeamScreen<4> {
public:
  explicit CreditsScreen(FlashScreenContainerBase* c = nullptr) : SeamScreen("CreditsScreen.swf", c) {}
};
class DebugLevelSelectScreen : public SeamScreen<5> {
public:
  explicit DebugLevelSelectScreen(FlashScreenContainerBase* c = nullptr) : SeamScreen("DebugLevelSelectScreen.swf", c) {}
};
class LoadingScreen : public SeamScreen<6> {
public:
  explicit LoadingScreen(FlashScreenContainerBase* c = nullptr) : SeamScreen("LoadingScreen.swf", c) {}
};
class AfterActionReviewScreen : public SeamScreen<7> {
public:
  explicit AfterActionReviewScreen(FlashScreenContainerBase* c = nullptr) : SeamScreen("AfterActionReview.swf", c) {}
};
class FlurbScreen : public SeamScreen<15> {
public:
  explicit FlurbScreen(FlashScreenContainerBase* c = nullptr) : SeamScreen("FlurbScreen.swf", c) {}
};
class MapScreen : public SeamScreen<16> {
public:
  explicit MapScreen(FlashScreenContainerBase* c = nullptr) : SeamScreen("MapScreen.swf", c) {}
};
