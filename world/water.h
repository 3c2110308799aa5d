#pragma once
// not yet built: the level's water. Until it comes a set with water enabled
// is refused when its water file would be read.

#include "core/ql_string.h"

class CStrList;

class CWater {
public:
  bool loadBinary(const char* worldFilePath, String& error) {
    error.printf("Water: the water file of %s can't be read yet", worldFilePath);
    return false;
  }
  bool isEnabled() const { return false; }
  void setHeight(float height, float unused) {}
  void process(float dt) {}
  bool cache(String& error, CStrList& warnings) { return true; }
  void kill() {}
};

inline CWater theWater;
inline CWater* gWater = &theWater;
