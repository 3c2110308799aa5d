#pragma once
// not yet built: the simple cast object (the light clickable prop and the
// shine tokens); what exists is the class, its startTalking (which only keeps
// the line's tag) and its shine-token number.

#include <cstdint>
#include <cstdio>

#include "framework/actor.h"

class CCastObjectSimple : public CActor {
public:
  static inline int fileVersion = 1;
  static inline CEntityClassType registryEntry{"CCastObjectSimple", nullptr, &fileVersion, 1, &CActor::registryEntry,
                                               int(sizeof(CActor)), nullptr};
  const CEntityClassType* getClassType() const override { return &registryEntry; }
  void startTalking(const char* tag) { std::snprintf(lastLine, sizeof lastLine, "%s", tag ? tag : ""); }
  char lastLine[32] = "";
  // 0 for an ordinary prop; 100..249 name the progress record's token-clicked
  // flags (flag id - 100).
  int32_t m_nShineTokenID = 0;
};
