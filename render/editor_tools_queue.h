#pragma once
// The editor tools' queue of named, timed debug draws: at most 250 entries,
// used entries first in the order they were added (a refreshed entry keeps
// its place). Each is a primitive record that the render view adds to every
// display list it builds while the entry lives.

#include <cstdint>

#include "render/display_list_prim.h"

struct SQueuedRenderCall {
  static constexpr int kNameSize = 32;
  union {
    CDisplayListPrim prim;
    CDisplayListPrim_Sphere sphere;
    CDisplayListPrim_Line3D line;
    CDisplayListPrim_Text2D text2D;
    CDisplayListPrim_Text3DPos text3D;
  };
  char name[kNameSize + 1];  // the first 32 characters, compared ignoring case
  int32_t framesLeft;
};

inline constexpr int kMaxQueuedRenderCalls = 250;
inline constexpr int kQueuedTextBytes = 211;  // longer text is cut
extern SQueuedRenderCall queuedRenderCalls[kMaxQueuedRenderCalls];
extern int queuedRenderCallCount;

// The tweak switches the binding registers (nothing reads them).
extern bool gRenderQueuedRenderCalls, gRedTextRender, gRedTextClear;
