#pragma once
// not yet built: the menu facade MenuWrapper (screens, the screen container,
// the menu system); only the map-screen request the quick-travel map makes.

class MenuWrapper {
public:
  static constexpr int kMapScreen = 16;
  void prepMapScreen() { requestedScreen = kMapScreen; }
  void activateMenuSystem() { menuSystemActive = true; }
  bool isMenuActive() const { return menuSystemActive; }
  int requestedScreen = -1;        // the screen asked for last
  bool menuSystemActive = false;
};

inline MenuWrapper theMenuWrapper;
inline MenuWrapper* gMenuController = &theMenuWrapper;
