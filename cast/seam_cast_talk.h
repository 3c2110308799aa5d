#pragma once
// not yet built: the cast (cast members, cast objects, simple cast objects:
// moods, voice lines, animation states); what exists is the three classes
// and their startTalking, which only keep the last line's tag.

#include <cstdio>

#include "framework/actor.h"

class CCastObject : public CActor {
public:
  static inline int fileVersion = 1;
  static inline CEntityClassType registryEntry{"CCastObject", nullptr, &fileVersion, 1, &CActor::registryEntry,
                                               int(sizeof(CActor)), nullptr};
  const CEntityClassType* getClassType() const override { return &registryEntry; }
  // Plays the line's voice sound and sends its subtitle to the HUD.
  void startTalking(const char* tag) { std::snprintf(lastLine, sizeof lastLine, "%s", tag ? tag : ""); }
  char lastLine[32] = "";
};

class CCastMemberBase : public CActor {
public:
  static inline int fileVersion = 1;
  static inline CEntityClassType registryEntry{"CCastMemberBase", nullptr, &fileVersion, 1, &CActor::registryEntry,
                                               int(sizeof(CActor)), nullptr};
  const CEntityClassType* getClassType() const override { return &registryEntry; }
  void startTalking(const char* tag, bool interrupt) { std::snprintf(lastLine, sizeof lastLine, "%s", tag ? tag : ""); }
  char lastLine[32] = "";
};

class CCastMember : public CCastMemberBase {
public:
  static inline int fileVersion = 1;
  static inline CEntityClassType registryEntry{"CCastMember", nullptr, &fileVersion, 1, &CCastMemberBase::registryEntry,
                                               int(sizeof(CCastMemberBase)), nullptr};
  const CEntityClassType* getClassType() const override { return &registryEntry; }
  bool freeCamera = false;   // not yet built: the camera flies freely while set
};

class CCastObjectSimple : public CActor {
public:
  static inline int fileVersion = 1;
  static inline CEntityClassType registryEntry{"CCastObjectSimple", nullptr, &fileVersion, 1, &CActor::registryEntry,
                                               int(sizeof(CActor)), nullptr};
  const CEntityClassType* getClassType() const override { return &registryEntry; }
  void startTalking(const char* tag) { std::snprintf(lastLine, sizeof lastLine, "%s", tag ? tag : ""); }
  char lastLine[32] = "";
};
