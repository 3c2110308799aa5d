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

// Handles of player views: a GFxValue naming the value `ref` of the view's
// handle table, made once per (view, ref) and checked by generation. A
// display object's handle carries its clip's path ("_root.list.row1") for the
// trace and value descriptions; other values have none.
GFxValue gfxPlayerHandle(GFxMovieView* view, GFxValue::ValueType type, int32_t ref, const char* path = nullptr);
void gfxDropPlayerHandle(GFxMovieView* view, int32_t ref);
int32_t gfxPlayerRef(const GFxValue& value, const GFxMovieView* view);   // -1: not a live handle of that view

// A strict view records the failure (tests read strictFailures()).
void gfxNoteStrictFailure(GFxMovieView* view, const char* line);
