#pragma once
// not yet built: the game's HUD helpers of the script vocabulary. The status
// notice (a FlashEvent to the HUD and the sound "Play_UpdateBar") is only
// remembered here, the last one and a count.

#include <cstdio>

struct SHudStatusUpdate {
  int icon = -1;       // EStatusIcon
  char text[64] = "";  // the text tag
  float time = 0.0f;   // seconds
  int item = 0;        // EInventoryItem
  int count = 0;       // notices so far
};
inline SHudStatusUpdate gLastHudStatusUpdate;

inline void hudPlayStatusUpdate(int icon, const char* text, float time = 3.0f, int item = 0) {
  gLastHudStatusUpdate.icon = icon;
  std::snprintf(gLastHudStatusUpdate.text, sizeof gLastHudStatusUpdate.text, "%s", text ? text : "");
  gLastHudStatusUpdate.time = time;
  gLastHudStatusUpdate.item = item;
  ++gLastHudStatusUpdate.count;
}
