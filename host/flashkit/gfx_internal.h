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

// Kit memory spent on a movie view's behalf. While a charge scope is open on
// a thread, every kit allocation it makes counts against the account and
// fails (null, or bad_alloc from the kit containers) past its budget, so a
// greedy movie meets its own limit before the program's blocks run dry.
// Freeing a block gives its bytes back to the account it was charged to,
// whenever that happens; a closed account's blocks free as plain ones.
int32_t gfxOpenAccount(size_t budget, uint32_t& generation);   // 0 when no account is free
void gfxCloseAccount(int32_t account, uint32_t generation);
size_t gfxAccountUsed(int32_t account, uint32_t generation);
class GfxChargeScope {
public:
  GfxChargeScope(int32_t account, uint32_t generation);   // account 0: nothing charged (the program's work)
  ~GfxChargeScope();
  GfxChargeScope(const GfxChargeScope&) = delete;
  GfxChargeScope& operator=(const GfxChargeScope&) = delete;

private:
  int32_t m_nSaved;
  uint32_t m_nSavedGeneration;
};
// A kit block charged to no account (memory with a budget of its own: a
// movie's Lua state).
void* gfxAllocUncharged(size_t size);
