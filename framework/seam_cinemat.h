#pragma once
// not yet built: cinematic timelines (CCinemat): a level's cinematic is
// created by name and keeps the block of properties it was given; set-up
// succeeds with no events, and ending one does nothing.

#include <cstdio>

#include "core/ql_string.h"
#include "core/str_list.h"
#include "core/tagged_text.h"
#include "framework/entity_class_type.h"

class CCinemat {
public:
  void setName(const char* text) { std::snprintf(name, sizeof name, "%s", text ? text : ""); }
  // Reads the cinematic's block up to (not including) its end.
  bool readText(CReader& reader, String& error) {
    char tag[kRWMaxTagLength + 1];
    for (;;) {
      const int item = reader.peek(tag, error);
      if (item == eTaggedBlockEnd || item == eTaggedEnd) return true;
      if (item != eTaggedProperty && item != eTaggedBlockStart) return false;
      if (!reader.skip(error)) return false;
    }
  }
  bool setup(String&, CStrList&) { return true; }
  void end() {}

  char name[64] = "";
  bool failed = false;   // set-up failed: refuses to play
};

// The cinematic event classes' registry (their file versions); empty until
// the cinematic events are built.
inline CEntityClassTypeRegistry theCinematEventRegistry{kEntityClassRegistryCapacity};
inline CEntityClassTypeRegistry* gCinematEventRegistry = &theCinematEventRegistry;
