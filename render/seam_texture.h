#pragma once
// not yet built: the texture cache; only the handle's name is kept.

#include <cstdint>
#include <cstring>

struct textureStruct {
  // Names the texture file to load (up to 255 characters are kept).
  void setName(const char* text) {
    std::strncpy(name, text ? text : "", sizeof name - 1);
    name[sizeof name - 1] = 0;
    slot = 0;
  }

  uint32_t first = 0;   // zero in every built-in handle
  int32_t slot = 0;     // cache slot; 0 not cached
  char name[256] = "";
};
