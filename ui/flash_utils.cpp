/*
 * Helpers shared by the Flash screens and their containers. bInvokeMethod reads the format string
 * twice: first it counts and caps the arguments, then it fills a static block and invokes. The
 * asset-cache and level-list helpers search archives or the disc depending on the pod flags. The
 * remaining helpers open an overlay movie, size views to the frame buffer only when its size
 * changes, set up a container view, and bind controller 0's menu keys to a view.
 */
#include "ui/flash_utils.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/fatal.h"
#include "core/file_finder.h"
#include "core/file_info.h"
#include "core/file_stream.h"
#include "core/pod.h"
#include "core/str_list.h"
#include "platform/controls.h"
#include "platform/remote_input.h"
#include "platform/scaleform_gfx.h"
#include "render/mini3d.h"

namespace {

// These letters must match the cases of the switch below, so that the count pass and the read pass
// agree.
bool takesArgument(char c) { return c == 'i' || c == 'f' || c == 'd' || c == 'b' || c == 's'; }

}  // namespace

bool bInvokeMethod(GFxValue& object, const char* method, GFxValue* result, const char* format, ...) {
  // The block is static, so every call reuses it; its entries are nulled after each invoke.
  static GFxValue arguments[kFlashInvokeMaxArguments];
  if (!object.IsObject() && !object.IsArray() && !object.IsDisplayObject()) return false;
  if (!method || !method[0]) return false;
  if (!format) format = "";

  // The count runs before any va_arg is read. For example, "%i%s%%" counts 2, because the final
  // "%%" consumes its second '%' and takes nothing.
  int wanted = 0;
  for (const char* p = format; *p; ++p)
    if (*p == '%' && p[1]) wanted += takesArgument(*++p);
  // The block holds 10; more would write past it.
  if (wanted > kFlashInvokeMaxArguments) {
    REDTEXT(DEBUG_CHANNEL_GENERAL, "bInvokeMethod %s: %d arguments, at most %d", method, wanted,
            kFlashInvokeMaxArguments);
    return false;
  }

  va_list args;
  va_start(args, format);
  int count = 0;
  for (const char* p = format; *p; ++p) {
    // A lone '%' at the end of the format takes no argument.
    if (*p != '%' || !p[1]) continue;
    switch (*++p) {
      case 'i': arguments[count++].SetNumber(va_arg(args, int)); break;
      // Variadic floats arrive promoted to double, so the value is read as a double and then
      // rounded to single precision.
      case 'f': arguments[count++].SetNumber(double(float(va_arg(args, double)))); break;
      case 'd': arguments[count++].SetNumber(va_arg(args, double)); break;
      // Variadic bools arrive promoted to int.
      case 'b': arguments[count++].SetBoolean(va_arg(args, int) != 0); break;
      case 's': arguments[count++].SetString(va_arg(args, const char*)); break;
      default: break;
    }
  }
  va_end(args);

  const bool ok = object.Invoke(method, result, count ? arguments : nullptr, unsigned(count));
  // Nulling the entries stops the static block from holding values, such as strings, until the
  // next call.
  for (int i = 0; i < count; ++i) arguments[i].SetNull();
  return ok;
}

void vAddCacheAsset(const char* pattern) {
  if (!pattern) return;
  if (gUsePods && gPod && gPod->podCount > 0) {
    char wildcard[260];
    // A pattern that would be truncated is skipped rather than searched in shortened form.
    if (std::snprintf(wildcard, sizeof(wildcard), "*%s", pattern) >= int(sizeof(wildcard))) return;
    SPodFileSearch search;
    for (bool found = gPod->findFirstFile(wildcard, &search); found; found = gPod->findNextFile(&search))
      CScaleformGFx::addAssetCache(search.info.name);
    return;
  }
  CFileFinder finder;
  for (bool found = finder.open(pattern); found; found = finder.next()) {
    char name[300];
    // Each found name is registered under the flash directory as "flash\name".
    std::snprintf(name, sizeof(name), "%s\\%s", kFlashDirectory, finder.name);
    CScaleformGFx::addAssetCache(name);
  }
  finder.close();
}

void getBuiltLevels(CStrList& list) {
  CInStreamFile file;
  if (file.open("world", "level_list.txt", eFileModeText)) {
    char line[513];
    // getLine returns a negative value at end of file; empty lines are not added.
    for (int n; (n = file.getLine(line, int(sizeof(line)))) >= 0;)
      if (n > 0) list.add(line);
    file.close();
  }
  // i advances only when an entry is kept, because remove shifts the next entry into slot i.
  // Entries already in the list are filtered too, even when the file fails to open.
  for (int i = 0; i < list.count;) {
    SFileInfo info{};
    info.setName("world", list[i]);
    const bool found = info.name[0] && getFileInfo(&info);
    // With archives in use and no staging area, levels found only on disc are dropped.
    if (!found || (gUsePods && !gUseStagingArea && info.location == kFileLocationDisc)) list.remove(i);
    else ++i;
  }
  list.sort();
}

void vPrintFlashMemoryUsage(const char* label, int reportKind) {}

void openOverlayMovie(const char* movie, GFxMovieDef*& def, GFxMovieView*& view) {
  char path[300];
  std::snprintf(path, sizeof path, "%s\\%s", kFlashDirectory, movie);
  String error;
  CStrList warnings;
  def = CScaleformGFx::load(path, kScaleformLoadMovie, error, warnings);
  if (!def) return;
  // Dynamic font caching is turned off for this movie definition.
  def->GetFontCacheManager()->EnableDynamicCache(false);
  view = def->CreateInstance(CScaleformGFx::movieMemoryParams(), true);
  if (!view) {
    // The kit heap could not hold a view: as a failed load.
    def->Release();
    def = nullptr;
    return;
  }
  view->SetBackgroundAlpha(0.0f);
  view->SetViewScaleMode(GFxMovieView::SM_ExactFit);
  view->SetViewAlignment(GFxMovieView::Align_Center);
}

void fitOverlayViewport(float (&viewport)[4], GFxMovieView* view) {
  float width = 0.0f, height = 0.0f;
  CMini3D::getExternalFrameBufferSize(&width, &height);
  // This viewport is ordered left, right, top, bottom, so an unchanged 0,w,0,h frame skips the
  // SetViewport call.
  if (viewport[0] == 0.0f && viewport[1] == width && viewport[2] == 0.0f && viewport[3] == height) return;
  viewport[0] = 0.0f;
  viewport[1] = width;
  viewport[2] = 0.0f;
  viewport[3] = height;
  if (view) view->SetViewport(GViewport(int(width), int(height), 0, 0, int(width), int(height), 1.0f));
}

void fitContainerViewport(float (&viewport)[4], GFxMovieView* view) {
  // Without a view the stored viewport stays untouched, so the first call that has a view applies
  // the size.
  if (!view) return;
  float width = 0.0f, height = 0.0f;
  CMini3D::getExternalFrameBufferSize(&width, &height);
  if (viewport[0] == 0.0f && viewport[1] == 0.0f && viewport[2] == width && viewport[3] == height) return;
  viewport[0] = viewport[1] = 0.0f;
  viewport[2] = width;
  viewport[3] = height;
  view->SetViewport(GViewport(int(width), int(height), 0, 0, int(width), int(height), 1.0f));
}

void setUpContainerView(GFxMovieView* view) {
  view->SetBackgroundAlpha(0.0f);
  view->SetVariable("m_bWiiWideScreen", GFxValue(CMini3D::wideScreenFlag != 0));
  GFxValue wide;
  view->GetVariable(&wide, "m_bWiiWideScreen");
  view->SetViewScaleMode(GFxMovieView::SM_ExactFit);
  view->SetViewAlignment(GFxMovieView::Align_Center);
}

void takeMenuInput(GFxMovieView* view) {
  // The bindings are made only when the kit exists.
  if (!gScaleform) return;
  gScaleform->addWiiPointer(view);
  gController[0].setPointerOn(true);
  gScaleform->setControllerInputView(view, 0);
  gScaleform->setMapAnalogToDPad(true, 0);
  // The four direction bindings below differ from Return and Escape only in their last flag.
  gScaleform->setKeyMapping(0, GFxKey::Return, 0, true, false);
  gScaleform->setKeyMapping(1, GFxKey::Escape, 0, true, false);
  gScaleform->setKeyMapping(11, GFxKey::Up, 0, true, true);
  gScaleform->setKeyMapping(12, GFxKey::Down, 0, true, true);
  gScaleform->setKeyMapping(9, GFxKey::Left, 0, true, true);
  gScaleform->setKeyMapping(10, GFxKey::Right, 0, true, true);
}
