#pragma once
// Shared inside the kit stand-in only.

#include "host/flashkit/gfx_kit.h"

// Forgets the clip table (its storage goes with the kit blocks).
void gfxResetClips();

// A counted reference that adds one to an existing pointer.
template <class T>
GPtr<T> gfxRef(T* p) {
  if (p) p->AddRef();
  return GPtr<T>(p);
}
