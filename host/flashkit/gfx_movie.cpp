// The recording movies: values and their clip table, the loader, movie
// definitions and views.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "host/flashkit/gfx_internal.h"
#include "host/flashkit/gfx_movie_file.h"
#include "host/flashkit/gfx_player.h"
#include "host/os/host_allocator.h"
#include "host/os/os_fatal.h"
#include "host/trace/trace.h"

namespace {

// What the trace remembers of one view: setters the program calls every
// frame are written only when their value changes, and a clearing call
// ("vClear...", also made every frame while nothing is shown) only when
// something else of the view was written since it last was.
struct ViewTrace {
  // A stamp, not a total: each clear remembers the value this had when the clear was written, and
  // the clear is written again only once this has moved on.
  uint64_t changes = 0;   // lines written for the view other than clears
  HostMap<HostString, uint64_t> clearedAt;     // clear path -> `changes` when it was written
  // traceFlash sets this after every call, even one that wrote nothing, so a later count below it
  // can only mean the trace was restarted.
  size_t linesSeen = 0;   // the trace's length after this view's last line: shorter means a new trace
};
// Serialises traceFlash and forgetViewTrace, so the line counts taken before and after a write,
// and the map, stay consistent between their callers.
std::mutex gViewTraceLock;
HostMap<const void*, ViewTrace> gViewTraces;   // the host's memory, like the trace

// Sorts each call into a clear, a setter or a plain line. The method is the text after the last
// dot, e.g. "root.menu.vSetTitle" gives "vSetTitle", a setter. Any kind other than "flash-invoke"
// counts as a setter, as do invokes whose method begins "vSet", "Set" or "set". An invoke
// beginning "vClear" is a clear, and every other invoke is always written.
void traceFlash(const void* view, const char* kind, const char* path, const char* rest) {
  const char* dot = std::strrchr(path, '.');
  const char* method = dot ? dot + 1 : path;
  // Clears are remembered by this full text, arguments included, so the same clear with other
  // arguments is tracked on its own.
  const HostString text = HostString(path) + rest;
  const bool invoke = !std::strcmp(kind, "flash-invoke");
  const bool setter = !invoke || !std::strncmp(method, "vSet", 4) || !std::strncmp(method, "Set", 3) ||
                      !std::strncmp(method, "set", 3);
  const bool clear = invoke && !std::strncmp(method, "vClear", 6);
  std::lock_guard<std::mutex> guard(gViewTraceLock);
  ViewTrace& state = gViewTraces[view];
  const size_t before = hostTraceLineCount();
  // Resetting the state also drops `changes` and every remembered clear, so the first clear after
  // a restart is always written.
  if (before < state.linesSeen) state = ViewTrace();   // a new trace remembers nothing of the last
  if (clear) {
    auto found = state.clearedAt.find(text);
    // Written when this exact clear has never been written, or when lines were written since.
    // Example: changes is 5 and the clear is stored at 5; the next frame's clear is skipped; a
    // setter then writes, changes becomes 6, and the following clear is written again.
    if (found == state.clearedAt.end() || found->second != state.changes) {
      hostTrace(kind, text);
      state.clearedAt[text] = state.changes;
    }
  } else if (setter) {
    // The key is "<view> <kind> " followed by the path, so a setter's last value is kept
    // separately per view and per kind. The 48 bytes hold a pointer and the longest kind used
    // here.
    char key[48];
    std::snprintf(key, sizeof key, "%p %s ", view, kind);
    hostTraceOnChange(kind, HostString(key) + path, text);
    // Whether the setter wrote anything is read from the trace's length, so an unchanged value
    // that was skipped does not count as a change.
    if (hostTraceLineCount() != before) ++state.changes;
  } else {
    hostTrace(kind, text);
    ++state.changes;
  }
  state.linesSeen = hostTraceLineCount();
}

// Called from the view's destructor, so a later view at the same address cannot inherit this
// view's remembered clears or setter values.
void forgetViewTrace(const void* view) {
  std::lock_guard<std::mutex> guard(gViewTraceLock);
  gViewTraces.erase(view);
  // Its setters' last values too: views come and go with every screen and
  // level, and a new one at the same address starts afresh.
  char key[48];
  // Every setter key written by traceFlash begins with exactly this "<view> " text.
  std::snprintf(key, sizeof key, "%p ", view);
  hostTraceForgetKeys(key);
}

// One entry of the global clip table. A GFxValue of clip type holds only an index into the table
// plus a generation, and it is valid only while the entry is live and the generations match.
struct ClipSlot {
  GFxMovieView* view;
  GKitString path;
  uint32_t generation;
  bool live;
  int32_t playerRef;   // >= 0: a value of a played view's handle table
};

struct ClipTable : GNewOverrideBase {
  GKitVector<ClipSlot> slots;
};

// Created lazily by clip() and gfxPlayerHandle, and deleted by gfxResetClips. Slots are reused,
// never removed, so an index stays within range for the life of the table.
ClipTable* gClips = nullptr;
uint32_t gNextGeneration = 0;   // never reset: a handle of an earlier kit session stays stale
// A view joins in CreateInstance and leaves in its destructor.
HostVector<GFxMovieView*> gLiveViews;

// Returns null when there is no table, the index is out of range, the slot is dead, or the slot
// was reused with a newer generation. This makes every stale handle behave as undefined.
const ClipSlot* slotOf(uint32_t slot, uint32_t generation) {
  if (!gClips || slot >= gClips->slots.size()) return nullptr;
  const ClipSlot& s = gClips->slots[slot];
  return s.live && s.generation == generation ? &s : nullptr;
}

// Null becomes the empty string.
GKitString kitString(const char* s) { return GKitString(s ? s : ""); }

GKitString format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
GKitString format(const char* fmt, ...) {
  // Output longer than 511 characters is cut short by vsnprintf.
  char buffer[512];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(buffer, sizeof(buffer), fmt, args);
  va_end(args);
  return GKitString(buffer);
}

// Whether `path` is `prefix` or lies under it.
bool under(const GKitString& prefix, const char* path) {
  const size_t n = prefix.size();
  // The check on the character after the prefix keeps sibling names apart. With prefix
  // "root.menu", both "root.menu" and "root.menu.item" match, but "root.menuBar" does not.
  return std::strncmp(prefix.c_str(), path, n) == 0 && (path[n] == 0 || path[n] == '.');
}

}  // namespace

// A played view's handle, with its view held while the player runs: a
// callback may drop the program's last reference.
struct PlayerCall {
  GFxMovieView* view = nullptr;
  int32_t ref = -1;
  // Takes the view only when the slot is a player handle and the view still has a player.
  // Otherwise the object tests false, and the callers below fall through to the recording route.
  explicit PlayerCall(const ClipSlot* s) {
    if (s && s->playerRef >= 0 && s->view->player()) {
      view = s->view;
      ref = s->playerRef;
      // Matched by Release in the destructor, so the view outlives any callback the player makes
      // during the call.
      view->AddRef();
    }
  }
  ~PlayerCall() {
    if (view) view->Release();
  }
  GFxPlayer* operator->() const { return view->player(); }
  explicit operator bool() const { return view != nullptr; }
};

// The table comes from the kit heap through GNewOverrideBase, so it is deleted only while an
// allocator is set. The pointer is cleared either way, and the next clip() starts a fresh table.
// Handles made before then stay stale, because gNextGeneration keeps counting.
void gfxResetClips() {
  if (gClips && GSystem::IsInitialized()) delete gClips;
  gClips = nullptr;
}

// ---- GFxValue ---------------------------------------------------------------------------------

GFxValue GFxValue::makeClip(ValueType type, uint32_t slot, uint32_t generation) {
  GFxValue v;
  v.m_eType = type;
  v.m_clip.slot = slot;
  v.m_clip.generation = generation;
  return v;
}

GFxValue::ValueType GFxValue::GetType() const {
  // Clip kinds degrade to VT_Undefined once their slot is dead or reused, so callers need only
  // test the type.
  if (m_eType == VT_Object || m_eType == VT_Array || m_eType == VT_DisplayObject)
    return slotOf(m_clip.slot, m_clip.generation) ? m_eType : VT_Undefined;
  return m_eType;
}

const char* GFxValue::clipPath() const {
  // The clip kinds are ordered at or after VT_Object, and GetType returns one of them only when
  // slotOf found a live slot. That guarantees the slot dereferenced below exists.
  if (GetType() < VT_Object) return "";
  return slotOf(m_clip.slot, m_clip.generation)->path.c_str();
}

GFxMovieView* GFxValue::clipView() const {
  if (GetType() < VT_Object) return nullptr;
  return slotOf(m_clip.slot, m_clip.generation)->view;
}

// Player handles go straight to the player by reference. Otherwise the member becomes a path, e.g.
// clip "root.menu" with name "title" gives "root.menu.title", and is read as a view variable.
bool GFxValue::GetMember(const char* name, GFxValue* out) const {
  if (GetType() >= VT_Object && name && out)
    if (PlayerCall p{slotOf(m_clip.slot, m_clip.generation)}) return p->handleGetMember(p.ref, name, out);
  GFxMovieView* view = clipView();
  if (!view || !name) return false;
  const GKitString path = GKitString(clipPath()) + "." + name;
  return view->clipGetMember(path.c_str(), out);
}

// Mirrors GetMember. On the recording route the member is written through SetVariable on the
// joined path, which both records the write and traces it.
bool GFxValue::SetMember(const char* name, const GFxValue& value) {
  if (GetType() >= VT_Object && name)
    if (PlayerCall p{slotOf(m_clip.slot, m_clip.generation)}) return p->handleSetMember(p.ref, name, value);
  GFxMovieView* view = clipView();
  if (!view || !name) return false;
  const GKitString path = GKitString(clipPath()) + "." + name;
  return view->clipSetMember(path.c_str(), value);
}

bool GFxValue::Invoke(const char* method, GFxValue* result, const GFxValue* args, unsigned argCount) {
  if (GetType() >= VT_Object && method)
    if (PlayerCall p{slotOf(m_clip.slot, m_clip.generation)}) {
      // A played movie's clips are called here, not through the view.
      if (hostTraceOn())
        traceFlash(p.view, "flash-invoke", (GKitString(clipPath()) + "." + method).c_str(),
                   p.view->describeArgs(args, argCount).c_str());
      return p->handleInvoke(p.ref, method, result, args, argCount);
    }
  GFxMovieView* view = clipView();
  if (!view || !method) return false;
  const GKitString path = GKitString(clipPath()) + "." + method;
  return view->clipInvoke(path.c_str(), result, args, argCount);
}

bool GFxValue::SetDisplayInfo(const DisplayInfo& info) {
  if (GetType() == VT_DisplayObject)
    if (PlayerCall p{slotOf(m_clip.slot, m_clip.generation)})
      return !info.IsFlagSet(DisplayInfo::V_Visible) || p->handleSetVisible(p.ref, info.GetVisible());
  GFxMovieView* view = GetType() == VT_DisplayObject ? clipView() : nullptr;
  if (!view) return false;
  // A recording view keeps the visibility per path, so GetDisplayInfo and isVisible report it
  // back.
  if (info.IsFlagSet(DisplayInfo::V_Visible)) view->clipSetVisible(clipPath(), info.GetVisible());
  return true;
}

bool GFxValue::GetDisplayInfo(DisplayInfo* info) const {
  if (GetType() == VT_DisplayObject && info)
    if (PlayerCall p{slotOf(m_clip.slot, m_clip.generation)}) {
      bool visible = true;
      if (!p->handleGetVisible(p.ref, &visible)) return false;
      *info = DisplayInfo();
      info->SetVisible(visible);
      return true;
    }
  GFxMovieView* view = GetType() == VT_DisplayObject ? clipView() : nullptr;
  if (!view || !info) return false;
  *info = DisplayInfo();
  info->SetVisible(view->isVisible(clipPath()));
  return true;
}

bool GFxValue::GotoAndPlay(const char* frameLabel) {
  if (GetType() == VT_DisplayObject && frameLabel)
    if (PlayerCall p{slotOf(m_clip.slot, m_clip.generation)}) return p->handleGoto(p.ref, frameLabel, true);
  GFxMovieView* view = GetType() == VT_DisplayObject ? clipView() : nullptr;
  if (!view || !frameLabel) return false;
  // A recording view only logs the jump as "play <path> <label>"; no frame state is kept.
  view->clipGoto(clipPath(), frameLabel, true);
  return true;
}

bool GFxValue::GotoAndStop(const char* frameLabel) {
  if (GetType() == VT_DisplayObject && frameLabel)
    if (PlayerCall p{slotOf(m_clip.slot, m_clip.generation)}) return p->handleGoto(p.ref, frameLabel, false);
  GFxMovieView* view = GetType() == VT_DisplayObject ? clipView() : nullptr;
  if (!view || !frameLabel) return false;
  view->clipGoto(clipPath(), frameLabel, false);
  return true;
}

// ---- GFxLoader ----------------------------------------------------------------------------------

GFxLoader::GFxLoader(GFxFileOpenerBase* opener, GFxZlibSupport* zlib, void* jpegSupport)
    : m_pOpener(gfxRef(opener)), m_pZlib(gfxRef(zlib)) {}

GFxLoader::~GFxLoader() {}

void GFxLoader::SetState(GFxState::StateType type, GFxState* state) {
  // Only types 1 to 8 are stored; any other type is ignored here and reads back as null in
  // GetState.
  if (type <= GFxState::State_None || type >= GFxState::StateType(9)) return;
  m_aStates[type] = gfxRef(state);
}

GFxState* GFxLoader::GetState(GFxState::StateType type) const {
  if (type <= GFxState::State_None || type >= GFxState::StateType(9)) return nullptr;
  return m_aStates[type];
}

GFxMovieDef* GFxLoader::CreateMovie(const char* fileName, unsigned loadConstants, size_t memoryArena) {
  if (!fileName) return nullptr;
  try {
    // The name is kept before any check, so a request is listed even when the file then fails to
    // open or is refused.
    m_aRequested.push_back(kitString(fileName));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  if (!m_pOpener) return nullptr;
  GFile* file = m_pOpener->OpenFile(fileName, GFileConstants::Open_Read | GFileConstants::Open_Buffered, 0);
  if (!file) return nullptr;
  GFxMovieDef* def = new GFxMovieDef();
  // Kept as one flag so that any failed step skips the rest and reaches the single cleanup below,
  // which closes the file and releases the definition.
  bool ok = def != nullptr;
  try {
    // The whole file, as the player keeps it; no file the player could take
    // is larger than a movie, so a larger one is refused before it is read.
    const int length = ok ? file->GetLength() : -1;
    if (length < 0 || size_t(length) > size_t(kGfxMovieHeaderSize) + kGfxMovieMaxText) {
      if (length >= 0) OSReport("Flash movie '%s' refused: %d bytes\n", fileName, length);
      ok = false;
    }
    if (ok) def->m_aBytes.resize(size_t(length));
    // Read loops until the whole length has arrived, since a read may return fewer bytes; a read
    // of zero or less fails the load.
    for (int got = 0; ok && got < length;) {
      const int n = file->Read(def->m_aBytes.data() + got, length - got);
      if (n <= 0) ok = false;
      else got += n;
    }
    if (ok) {
      def->m_sName = kitString(fileName);
      def->m_pFontCache = new GFxFontCacheManager();
      ok = def->m_pFontCache != nullptr;
    }
  } catch (const std::bad_alloc&) {
    ok = false;
  }
  // Once opened, the file is closed and released on every path, whether the load succeeded or not.
  file->Close();
  file->Release();
  // Bytes that are not a player movie stay as the definition's raw bytes, and its views run as
  // recording views with no player.
  if (ok && gfxIsMovieFile(def->m_aBytes.data(), def->m_aBytes.size())) {
    // A movie the player runs: checked whole before anyone sees it.
    HostString text;
    std::string error;
    GKitString compileError;
    try {
      if (!gfxReadMovieFile(def->m_aBytes.data(), def->m_aBytes.size(), text, error)) {
        OSReport("Flash movie '%s' refused: %s\n", fileName, error.c_str());
        ok = false;
      } else {
        def->m_sSource.assign(text.data(), text.size());
        if (!gfxCheckMovieSource(fileName, def->m_sSource, compileError)) {
          OSReport("Flash movie '%s' refused: %s\n", fileName, compileError.c_str());
          ok = false;
        }
      }
    } catch (const std::bad_alloc&) {
      ok = false;
    }
    if (ok) {
      def->m_bPlayed = true;
      // A played movie keeps only its checked source text, so the file bytes are dropped. m_pBytes
      // and m_nSize below then describe an empty buffer.
      def->m_aBytes.clear();
      def->m_aBytes.shrink_to_fit();
      // Only played movies hold the opener and the font states, which the player reads through
      // gfxMovieOpener, gfxMovieFontMap and gfxMovieFontLib.
      def->m_pOpener = gfxRef(m_pOpener.GetPtr());
      def->m_pFontMap = gfxRef(static_cast<GFxFontMap*>(GetState(GFxState::State_FontMap)));
      def->m_pFontLib = gfxRef(static_cast<GFxFontLib*>(GetState(GFxState::State_FontLib)));
    }
  }
  if (!ok) {
    if (def) def->Release();
    return nullptr;
  }
  def->m_pBytes = def->m_aBytes.data();
  def->m_nSize = def->m_aBytes.size();
  def->m_nLoadFlags = loadConstants;
  def->m_pTranslator = gfxRef(GetTranslator());
  def->m_pRenderConfig = gfxRef(static_cast<GFxRenderConfig*>(GetState(GFxState::State_RenderConfig)));
  return def;
}

GFxMovieDef* hostFlashKitCreateMovie(const char* name, GFxLoader* loader) {
  // Builds a definition with no bytes and no source, so its views always record. The loader is
  // optional and supplies only the translator and render configuration.
  GFxMovieDef* def = new GFxMovieDef();
  if (!def) return nullptr;
  def->m_sName = kitString(name);
  def->m_pFontCache = new GFxFontCacheManager();
  if (loader) {
    def->m_pTranslator = gfxRef(loader->GetTranslator());
    def->m_pRenderConfig = gfxRef(static_cast<GFxRenderConfig*>(loader->GetState(GFxState::State_RenderConfig)));
  }
  return def;
}

// ---- GFxMovieDef ------------------------------------------------------------------------------------

GFxMovieDef::~GFxMovieDef() {}

GFxMovieView* GFxMovieDef::CreateInstance(const MemoryParams& params, bool initFirstFrame) {
  GFxMovieView* view = new GFxMovieView();
  if (!view) return nullptr;
  view->m_pDef = gfxRef(this);
  view->m_params = params;
  view->m_bInitFirstFrame = initFirstFrame;
  if (m_bPlayed) {
    // Views of played definitions get a player. If that fails, the view is released and no view is
    // returned.
    view->m_pPlayer = GFxPlayer::create(view, this);
    if (!view->m_pPlayer) {
      view->Release();
      return nullptr;
    }
  }
  // The view is registered and the onCreate hook runs before the first frame, so a hook can attach
  // responders or an interface that the first frame will already reach.
  gLiveViews.push_back(view);
  if (GFxMovieView::onCreate) GFxMovieView::onCreate(*view);
  if (view->m_pPlayer && initFirstFrame) {
    // The reference guard keeps the view alive if a callback during the first frame drops the
    // caller's reference.
    view->AddRef();
    view->m_pPlayer->firstFrame();
    view->Release();
  }
  return view;
}

// ---- GFxMovieView ------------------------------------------------------------------------------------

std::function<void(GFxMovieView&)> GFxMovieView::onCreate;

std::vector<GFxMovieView*> GFxMovieView::liveViews() { return {gLiveViews.begin(), gLiveViews.end()}; }

GFxMovieView::~GFxMovieView() {
  // Teardown order: forget the trace state, unregister the view, delete the player, then kill
  // every slot of this view. Handles of both kinds then read as undefined, and the path memory is
  // released at once. Stored values and queued arguments go last.
  forgetViewTrace(this);
  gLiveViews.erase(std::remove(gLiveViews.begin(), gLiveViews.end(), this), gLiveViews.end());
  delete m_pPlayer;
  m_pPlayer = nullptr;
  if (gClips)
    for (ClipSlot& s : gClips->slots)
      if (s.view == this && s.live) s.live = false, s.path.clear(), s.path.shrink_to_fit();
  freeAll(m_aValues);
  freeAll(m_aReturns);
  for (Queued& q : m_aQueue) freeAll(q.args);
}

// A string is copied into `text`, and the value is rebuilt on that copy, so it no longer points at
// the caller's buffer.
void GFxMovieView::Stored::set(const GFxValue& v) {
  value = v;
  if (v.GetType() == GFxValue::VT_String) {
    text = v.GetString();
    value = GFxValue(text.c_str());
  }
}

GFxMovieView::Stored* GFxMovieView::find(const GKitVector<Stored*>& table, const char* path) {
  for (Stored* s : table)
    if (s->path == path) return s;
  return nullptr;
}

// Overwrites the entry for an existing path, or appends a new one; a failed allocation stores
// nothing.
void GFxMovieView::store(GKitVector<Stored*>& table, const char* path, const GFxValue& value) {
  Stored* s = find(table, path);
  if (!s) {
    s = new Stored();
    if (!s) return;
    s->path = path;
    table.push_back(s);
  }
  s->set(value);
}

void GFxMovieView::freeAll(GKitVector<Stored*>& table) {
  for (Stored* s : table) delete s;
  table.clear();
}

void GFxMovieView::append(const GKitString& line) { m_aLog.push_back(line); }

GKitString GFxMovieView::describe(const GFxValue& v) const {
  // Numbers use %.9g, so 0.5 prints as "0.5" and 1/3 as "0.333333333". Strings are quoted without
  // escaping, and clips print as "clip(root.menu)". A stale clip reads as undefined.
  switch (v.GetType()) {
    case GFxValue::VT_Undefined: return "undefined";
    case GFxValue::VT_Null: return "null";
    case GFxValue::VT_Boolean: return v.GetBool() ? "true" : "false";
    case GFxValue::VT_Number: return format("%.9g", v.GetNumber());
    case GFxValue::VT_String: return format("\"%s\"", v.GetString());
    default: return GKitString("clip(") + v.clipPath() + ")";
  }
}

// For example, the arguments 1 and "a" give (1, "a"), and no arguments give ().
GKitString GFxMovieView::describeArgs(const GFxValue* args, unsigned n) const {
  GKitString out = "(";
  for (unsigned i = 0; i < n; ++i) {
    if (i) out += ", ";
    out += describe(args[i]);
  }
  return out + ")";
}

bool GFxMovieView::missing(const char* path) const {
  // A path is missing when it equals, or lies under, any path given to markMissing.
  for (const GKitString& m : m_aMissing)
    if (under(m, path)) return true;
  return false;
}

bool GFxMovieView::SetVariable(const char* path, const GFxValue& value, SetVarType type) {
  if (!path) return false;
  // Traced before the route is chosen, so both player and recording views trace sets.
  if (hostTraceOn()) traceFlash(this, "flash-set", path, (" = " + describe(value)).c_str());
  if (m_pPlayer) {
    AddRef();
    const bool ok = m_pPlayer->setVariable(path, value);
    Release();
    return ok;
  }
  // Logged before the missing check, so even a refused set appears in the log.
  append(GKitString("set ") + path + " = " + describe(value));
  if (missing(path)) return false;
  store(m_aValues, path, value);
  return true;
}

bool GFxMovieView::GetVariable(GFxValue* out, const char* path) {
  if (!path || !out) return false;
  if (m_pPlayer) {
    AddRef();
    const bool ok = m_pPlayer->getVariable(out, path);
    Release();
    return ok;
  }
  append(GKitString("get ") + path);
  // Lookup order: a stored value first, then a missing path, which yields undefined and false, and
  // finally a clip handle for the path. For example, "root.menu" with nothing set returns a
  // display object for "root.menu".
  if (const Stored* s = find(m_aValues, path)) {
    *out = s->value;
    return true;
  }
  if (missing(path)) {
    out->SetUndefined();
    return false;
  }
  *out = clip(path);
  return true;
}

bool GFxMovieView::Invoke(const char* path, GFxValue* result, const GFxValue* args, unsigned argCount) {
  if (!path) return false;
  if (hostTraceOn()) traceFlash(this, "flash-invoke", path, describeArgs(args, argCount).c_str());
  if (m_pPlayer) {
    AddRef();
    const bool ok = m_pPlayer->invoke(path, result, args, argCount);
    Release();
    return ok;
  }
  append(GKitString("invoke ") + path + describeArgs(args, argCount));
  // Cleared first, so a refused call or a path with no set return leaves the result undefined.
  if (result) result->SetUndefined();
  if (missing(path)) return false;
  // Responders get copies: they may invoke again, and the caller's arguments
  // may name its own scratch slots.
  GKitVector<Stored*> copies;
  for (unsigned i = 0; i < argCount; ++i) {
    Stored* s = new Stored();
    // If an allocation fails, the arguments from that point on are dropped.
    if (!s) break;
    s->set(args[i]);
    copies.push_back(s);
  }
  GKitVector<GFxValue> values;
  for (Stored* s : copies) values.push_back(s->value);
  bool answered = false;
  // Indexing with a fresh size() each pass, and calling a copy of the function, keep this loop
  // working when a responder adds responders. Each responder registered for the exact path runs,
  // in the order it was added.
  for (size_t i = 0; i < m_aResponders.size(); ++i) {
    if (m_aResponders[i].method != path) continue;
    answered = true;
    Responder fn = m_aResponders[i].fn;
    fn(*this, values.data(), unsigned(values.size()));
  }
  freeAll(copies);
  // An unanswered call is still reported as a success; only strict views note it.
  if (!answered && m_bStrict) m_aStrictFailures.push_back(GKitString("unexpected invoke ") + path);
  if (result)
    if (const Stored* r = find(m_aReturns, path)) *result = r->value;
  return true;
}

void GFxMovieView::deliver(const Queued& q) {
  GKitVector<GFxValue> values;
  for (Stored* s : q.args) values.push_back(s->value);
  append(GKitString("callback ") + q.command.c_str() + describeArgs(values.data(), unsigned(values.size())));
  // Logged and traced before the interface runs, so the log keeps delivery order even when the
  // callback triggers more calls.
  if (hostTraceOn()) hostTrace("flash-callback", (q.command + describeArgs(values.data(), unsigned(values.size()))).c_str());
  if (m_pInterface) m_pInterface->Callback(this, q.command.c_str(), values.data(), unsigned(values.size()));
}

void GFxMovieView::Advance(float deltaSeconds, unsigned frameCatchUpCount) {
  if (m_pPlayer) {
    AddRef();
    m_pPlayer->advance(deltaSeconds);
    Release();
    return;
  }
  append(format("advance %.9g %u", double(deltaSeconds), frameCatchUpCount));
  AddRef();   // a callback may drop the program's last reference
  GKitVector<Queued> due;
  // Swapped out first: commands queued by callbacks during delivery wait for the next Advance. The
  // catch-up count is only logged.
  due.swap(m_aQueue);
  for (const Queued& q : due) deliver(q);
  for (Queued& q : due) freeAll(q.args);
  Release();
}

void GFxMovieView::ForceCollectGarbage() {
  if (!m_pPlayer) append("collect garbage");
}

void GFxMovieView::Display() {
  if (!m_pPlayer) append("display");
  // Displays are counted for every view, split by whether the renderer is inside a frame. Only
  // player views with a non-null renderer draw.
  GFxRenderConfig* config = m_pDef ? m_pDef->m_pRenderConfig.GetPtr() : nullptr;
  GRendererWii* renderer = config ? static_cast<GRendererWii*>(config->GetRenderer()) : nullptr;
  if (!renderer) return;
  if (renderer->m_bInFrame) ++renderer->m_nDisplaysInFrame;
  else ++renderer->m_nDisplaysOutsideFrame;
  if (m_pPlayer && !renderer->IsNullRenderer()) gfxDrawPlayer(this, m_pPlayer);
}

GFxMovieView::HandleEventResult GFxMovieView::HandleEvent(const GFxEvent& event) {
  if (m_pPlayer) {
    AddRef();
    const bool handled = m_pPlayer->handleEvent(event);
    Release();
    return handled ? HE_Handled : HE_NotHandled;
  }
  // A recording view logs key and mouse events and reports them handled; every other event is
  // reported not handled.
  switch (event.Type) {
    case GFxEvent::KeyDown:
    case GFxEvent::KeyUp: {
      const GFxKeyEvent& k = static_cast<const GFxKeyEvent&>(event);
      append(format("key %s %d", event.Type == GFxEvent::KeyDown ? "down" : "up", k.KeyCode));
      return HE_Handled;
    }
    case GFxEvent::MouseMove:
    case GFxEvent::MouseDown:
    case GFxEvent::MouseUp:
    case GFxEvent::MousePlace: {
      const GFxMouseEvent& m = static_cast<const GFxMouseEvent&>(event);
      const char* kind = event.Type == GFxEvent::MouseMove   ? "move"
                         : event.Type == GFxEvent::MouseDown ? "down"
                         : event.Type == GFxEvent::MouseUp   ? "up"
                                                             : "place";
      append(format("mouse %s %.9g %.9g", kind, double(m.x), double(m.y)));
      return HE_Handled;
    }
    default: return HE_NotHandled;
  }
}

void GFxMovieView::SetViewport(const GViewport& viewport) {
  // Stored for both kinds of view; only recording views log it.
  m_viewport = viewport;
  if (!m_pPlayer) append(format("viewport %d %d %d %d %.9g", viewport.Left, viewport.Top, viewport.Width, viewport.Height,
                double(viewport.Scale)));
}

void GFxMovieView::SetExternalInterface(GFxExternalInterface* handler) { m_pInterface = gfxRef(handler); }

// ---- Test controls ----------------------------------------------------------------------------------

void GFxMovieView::setValue(const char* path, const GFxValue& value) { store(m_aValues, path, value); }
void GFxMovieView::setReturn(const char* path, const GFxValue& value) { store(m_aReturns, path, value); }
void GFxMovieView::markMissing(const char* path) { m_aMissing.push_back(kitString(path)); }

GFxValue GFxMovieView::clip(const char* path) {
  if (!gClips) {
    gClips = new ClipTable();
    if (!gClips) return GFxValue();
  }
  GKitVector<ClipSlot>& slots = gClips->slots;
  // A recording view's path maps to one slot. Asking again for the same path returns the same
  // index and generation, so the handles compare equal.
  for (uint32_t i = 0; i < slots.size(); ++i)
    if (slots[i].live && slots[i].view == this && slots[i].playerRef < 0 && slots[i].path == path)
      return GFxValue::makeClip(GFxValue::VT_DisplayObject, i, slots[i].generation);
  // Reuses the first dead slot, or appends one. Example: with slots [live, dead, live], index 1 is
  // reused under a new generation, and older handles to index 1 go stale.
  uint32_t index = 0;
  while (index < slots.size() && slots[index].live) ++index;
  if (index == slots.size()) slots.push_back(ClipSlot{});
  // Pre-increment, so generations start at 1 and keep rising across tables.
  slots[index] = ClipSlot{this, kitString(path), ++gNextGeneration, true, -1};
  return GFxValue::makeClip(GFxValue::VT_DisplayObject, index, slots[index].generation);
}

// Delivers at once, under a reference guard, and frees the argument copies afterwards.
void GFxMovieView::fire(const char* command, const std::vector<GFxValue>& args) {
  Queued q;
  q.command = kitString(command);
  for (const GFxValue& a : args) {
    Stored* s = new Stored();
    s->set(a);
    q.args.push_back(s);
  }
  AddRef();
  deliver(q);
  freeAll(q.args);
  Release();
}

// Held until the next Advance of this view, which delivers it once.
void GFxMovieView::queue(const char* command, const std::vector<GFxValue>& args) {
  Queued q;
  q.command = kitString(command);
  for (const GFxValue& a : args) {
    Stored* s = new Stored();
    s->set(a);
    q.args.push_back(s);
  }
  m_aQueue.push_back(std::move(q));
}

void GFxMovieView::respond(const char* method, Responder responder) {
  m_aResponders.push_back(ResponderEntry{kitString(method), std::move(responder)});
}

std::vector<std::string> GFxMovieView::log() const {
  std::vector<std::string> out;
  for (const GKitString& line : m_aLog) out.emplace_back(line.c_str());
  return out;
}

// For example, log("invoke ") returns just the invoke lines, in order.
std::vector<std::string> GFxMovieView::log(const char* prefix) const {
  std::vector<std::string> out;
  const size_t n = std::strlen(prefix);
  for (const GKitString& line : m_aLog)
    if (line.compare(0, n, prefix) == 0) out.emplace_back(line.c_str());
  return out;
}

std::vector<std::string> GFxMovieView::strictFailures() const {
  std::vector<std::string> out;
  for (const GKitString& line : m_aStrictFailures) out.emplace_back(line.c_str());
  return out;
}

bool GFxMovieView::isVisible(const char* path) const {
  for (const auto& v : m_aVisibility)
    if (v.first == path) return v.second;
  // A path never set is visible.
  return true;
}

bool GFxMovieView::clipInvoke(const char* path, GFxValue* result, const GFxValue* args, unsigned argCount) {
  return Invoke(path, result, args, argCount);
}

bool GFxMovieView::clipGetMember(const char* path, GFxValue* out) { return GetVariable(out, path); }
bool GFxMovieView::clipSetMember(const char* path, const GFxValue& value) { return SetVariable(path, value); }

void GFxMovieView::clipSetVisible(const char* path, bool visible) {
  append(GKitString("visible ") + path + " = " + (visible ? "true" : "false"));
  for (auto& v : m_aVisibility)
    if (v.first == path) return void(v.second = visible);
  m_aVisibility.emplace_back(kitString(path), visible);
}

void GFxMovieView::clipGoto(const char* path, const char* label, bool play) {
  append(GKitString(play ? "play " : "stop ") + path + " " + label);
}

// ---- Played movies ----------------------------------------------------------------------------------

GFxValue gfxPlayerHandle(GFxMovieView* view, GFxValue::ValueType type, int32_t ref, const char* path) {
  // A player handle is matched by view and reference, not by path, so one player object keeps one
  // slot. The path is kept only for descriptions and traces. The first dead slot seen in the scan
  // is the one reused.
  if (!gClips) {
    gClips = new ClipTable();
    if (!gClips) return GFxValue();
  }
  GKitVector<ClipSlot>& slots = gClips->slots;
  uint32_t free = uint32_t(slots.size());
  for (uint32_t i = 0; i < slots.size(); ++i) {
    if (slots[i].live && slots[i].view == view && slots[i].playerRef == ref)
      return GFxValue::makeClip(type, i, slots[i].generation);
    if (!slots[i].live && free == slots.size()) free = i;
  }
  try {
    if (free == slots.size()) slots.push_back(ClipSlot{});
  } catch (const std::bad_alloc&) {
    return GFxValue();
  }
  slots[free] = ClipSlot{view, kitString(path), ++gNextGeneration, true, ref};
  return GFxValue::makeClip(type, free, slots[free].generation);
}

void gfxDropPlayerHandle(GFxMovieView* view, int32_t ref) {
  if (!gClips) return;
  for (ClipSlot& s : gClips->slots)
    if (s.live && s.view == view && s.playerRef == ref) s.live = false;
}

int32_t gfxPlayerRef(const GFxValue& value, const GFxMovieView* view) {
  // A live clip type implies slotOf found the slot, so the table exists and the index is valid.
  // Recording clips return -1 through their playerRef, and handles of another view return -1 too.
  if (value.GetType() < GFxValue::VT_Object) return -1;   // also: the slot is live
  const ClipSlot& s = gClips->slots[value.clipSlotIndex()];
  return s.view == view ? s.playerRef : -1;
}

void gfxNoteStrictFailure(GFxMovieView* view, const char* line) {
  if (view) view->noteStrictFailure(line);
}

void GFxMovieView::noteStrictFailure(const char* line) {
  // Notes count only on strict views. A failed allocation drops the note instead of throwing.
  if (!m_bStrict) return;
  try {
    m_aStrictFailures.push_back(GKitString(line));
  } catch (const std::bad_alloc&) {
  }
}

GFxFileOpenerBase* gfxMovieOpener(GFxMovieDef* def) { return def ? def->m_pOpener.GetPtr() : nullptr; }
GFxFontMap* gfxMovieFontMap(GFxMovieDef* def) { return def ? def->m_pFontMap.GetPtr() : nullptr; }
GFxFontLib* gfxMovieFontLib(GFxMovieDef* def) { return def ? def->m_pFontLib.GetPtr() : nullptr; }
// Empty for every definition that is not a played movie.
const GKitString& gfxMovieSource(GFxMovieDef* def) { return def->m_sSource; }

// A recording view has no display list to dump, never reports itself stopped, and gives an empty
// stop reason.
std::string GFxMovieView::DumpDisplayList() const { return m_pPlayer ? gfxDumpPlayer(m_pPlayer) : std::string(); }
bool GFxMovieView::IsStopped() const { return m_pPlayer && m_pPlayer->inert(); }
std::string GFxMovieView::StopReason() const { return m_pPlayer ? m_pPlayer->failure().c_str() : ""; }
