#pragma once
// Helpers the Flash screens and controls share: calling an ActionScript
// method with typed arguments from a format string, registering files for
// the Flash asset cache by pattern, and the list of built levels for the
// debug level select.

#include "host/flashkit/gfx_kit.h"

class CStrList;

inline constexpr const char* kFlashDirectory = "flash";
inline constexpr int kFlashInvokeMaxArguments = 10;

// Calls `method` on an object, array or display object with the arguments a
// format string gives: "%i" int, "%f" double taken at single precision, "%d"
// double, "%b" int as a boolean, "%s" text (not copied); other characters
// take nothing. False without a kit call on an unusable object or method name,
// and (with a debug line) for more than 10 arguments; otherwise the kit's
// result. The argument block is shared: not re-entrant, main thread only.
bool bInvokeMethod(GFxValue& object, const char* method, GFxValue* result, const char* format, ...);

// Registers for the asset cache: with archives mounted, every archive member
// matching "*" + pattern; otherwise "flash\" + each disc file the pattern finds.
void vAddCacheAsset(const char* pattern);

// The levels of "world\level_list.txt" that exist (with archives in use and no
// staging area: only those inside the archives), sorted.
void getBuiltLevels(CStrList& list);

// Opens "flash\<movie>" with one transparent view scaled to fit the screen,
// for the overlays drawn over every frame (cursor, tutorial). The caller
// holds the render mutex, then the kit mutex. A movie that loads but gets no
// view is released: both stay null.
void openOverlayMovie(const char* movie, GFxMovieDef*& def, GFxMovieView*& view);

// Gives the view the whole frame buffer when its size changed since the last
// call; `viewport` keeps left, right, top, bottom as last given.
void fitOverlayViewport(float (&viewport)[4], GFxMovieView* view);

// The screen, HUD and dialog containers' movies, whose `viewport` keeps x,
// y, width and height: the whole frame buffer when its size changed since
// the last call; nothing without a view.
void fitContainerViewport(float (&viewport)[4], GFxMovieView* view);

// The screen and HUD containers' view: transparent, told whether the screen
// is wide, scaled to fit and centred.
void setUpContainerView(GFxMovieView* view);

// Hands the pointer and the menu keys to `view`: controller 0's pointer on,
// the stick as the pad, A and B as Return and Escape, the pad's four
// directions as the arrow keys (repeating). Nothing without the kit.
void takeMenuInput(GFxMovieView* view);

// Releases a container's movie: its interface handler first, told that its
// owner is gone (the movie may outlive it), then the view and the
// definition. All three are left null.
template <class Handler>
void releaseContainerMovie(Handler*& handler, GFxMovieView*& view, GFxMovieDef*& def) {
  if (handler) {
    handler->m_pOwner = nullptr;
    handler->Release();
    handler = nullptr;
  }
  if (view) view->Release();
  view = nullptr;
  if (def) def->Release();
  def = nullptr;
}

// Memory report points of the containers; nothing in this build.
void vPrintFlashMemoryUsage(const char* label, int reportKind);
