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

class SplashScreen : public SeamScreen<1> {
public:
  explicit SplashScreen(FlashScreenContainerBase* c = nullptr) : SeamScreen("SplashScreen.swf", c) {}
};
class MainMenuScreen : public SeamScreen<2> {
public:
  explicit MainMenuScreen(FlashScreenContainerBase* c = nullptr) : SeamScreen("GenericListScreen.swf", c) {}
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
class EpisodeSelectScreen : public SeamScreen<10> {
public:
  explicit EpisodeSelectScreen(FlashScreenContainerBase* c = nullptr) : SeamScreen("EpisodeSelectScreen.swf", c) {}
};
class OptionsScreen : public SeamScreen<11> {
public:
  explicit OptionsScreen(FlashScreenContainerBase* c = nullptr) : SeamScreen("OptionScreen.swf", c) {}
};
class FlurbScreen : public SeamScreen<15> {
public:
  explicit FlurbScreen(FlashScreenContainerBase* c = nullptr) : SeamScreen("FlurbScreen.swf", c) {}
};
class MapScreen : public SeamScreen<16> {
public:
  explicit MapScreen(FlashScreenContainerBase* c = nullptr) : SeamScreen("MapScreen.swf", c) {}
};
class LockersScreen : public SeamScreen<17> {
public:
  explicit LockersScreen(FlashScreenContainerBase* c = nullptr) : SeamScreen("LockersScreen.swf", c) {}
};
class RhythmSelectScreen : public SeamScreen<18> {
public:
  explicit RhythmSelectScreen(FlashScreenContainerBase* c = nullptr) : SeamScreen("RhythmSelectScreen.swf", c) {}
};
class SaveSelectScreen : public SeamScreen<20> {
public:
  explicit SaveSelectScreen(FlashScreenContainerBase* c = nullptr) : SeamScreen("SaveGameScreen.swf", c) {}
};
class DifficultySelectScreen : public SeamScreen<21> {
public:
  explicit DifficultySelectScreen(FlashScreenContainerBase* c = nullptr) : SeamScreen("GenericListScreen.swf", c) {}
};
