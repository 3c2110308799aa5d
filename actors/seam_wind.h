#pragma once
// not yet built: the level's wind actor; until it comes there is none.

class CWind {
public:
  void process(float dt) {}
};

inline CWind* gWind = nullptr;
