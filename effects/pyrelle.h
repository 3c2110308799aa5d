#pragma once
// The effects framework's globals: the camera the effects are processed for,
// and the heap every effect instance's per-module memory comes from.

#include "core/compacting_heap.h"
#include "core/vector.h"

inline constexpr int kPyrelleHeapSize = 204800;   // bytes of gPyrelleHeap

// Set by CPyrelle::setViewForProcess; the frames' update test compares them
// with what each instance saw last.
extern CVector gPYLCurrentViewPos;
extern CEulerAngles gPYLCurrentViewOrient;
extern CGarbageHeap gPyrelleHeap;

class CPyrelle {
public:
  // Names the shared constant variables and sets up gPyrelleHeap; a second
  // call does nothing.
  // not yet built: the effect cache, the instance table and the developer
  // variables of the effects manager.
  static void init();
  // Records the camera; when it changed, the shared screen frame instance is
  // rebuilt from it.
  static void setViewForProcess(const CVector& position, const CEulerAngles& angles);
};
