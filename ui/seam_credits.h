#pragma once
// not yet built: the credits screen's renderer; what exists is the tweak
// set-up the game's start-up calls, which registers nothing yet ("Speed",
// "TextScale_Header" and "TextScale_Name" in "Credits").

class CCreditsRenderer {
public:
  static void vInitTweaks() {}
};
