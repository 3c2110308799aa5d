#pragma once
// not yet built: the HUD overlay COverlay (its HUD container, messages and
// script natives); only the switch the game object sets.

class COverlay {
public:
  bool enabled = true;   // the HUD overlay draws while set
  void process(float dt) {}   // not yet built: the HUD container's frame
  // Shows a message of a kind for a time in seconds (negative: until replaced);
  // not yet built: the overlay shows nothing.
  void displayMessage(int kind, const char* text, float seconds) {}
};

inline COverlay theOverlay;
inline COverlay* gOverlay = &theOverlay;
