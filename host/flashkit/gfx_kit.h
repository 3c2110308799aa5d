#pragma once
// Host stand-in for the Flash player kit: the classes and operations the
// engine's Flash glue, containers and controls call, with the results they
// expect. Written for this project.
//
// Two kinds of movie definition. A file with the player's movie header
// ("LMOV", host/flashkit/gfx_movie_file.h) is played: its Lua source runs in a
// sandbox per view (gfx_player.h), draws through GX and talks to the program
// through invokes, variables and the external interface. Any other file, and
// a movie made by hostFlashKitCreateMovie, records: its views log each call
// the program makes (target path and typed arguments), answer the variables
// and return values a test sets per path, and hand the program the callbacks
// a test fires or queues. The renderer counts frames and displays.
//
// Memory: after GSystem::Init every allocation the kit makes (objects, movie
// bytes, logs, clip records) comes from the system allocator handed to it,
// normally a GSysAllocStatic over the program's two blocks; a movie that does
// not fit exhausts those blocks, never the engine heaps.
//
// Clips inside GFxValue are handles (slot, generation) into the kit's clip
// table. A clip is released with its view; a value naming a released clip
// reads as undefined.
//
// Ordering rule of the recording views: a callback is never delivered inside
// a call from the program. Responders (test stand-ins for simple movies) run
// when the program invokes their method and queue callbacks; queued callbacks
// are delivered by the next Advance, in order.
//
// Threads: the kit is not thread-safe; its users serialise with their own
// lock (the glue's kit mutex).

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <new>
#include <string>
#include <vector>

struct GXRenderModeObj;
class GFxPlayer;

// ---- Memory ---------------------------------------------------------------------------

class GSysAllocBase {
public:
  virtual ~GSysAllocBase() {}
  virtual void* Alloc(size_t size, size_t align) = 0;   // null when it cannot
  virtual bool ReallocInPlace(void* p, size_t oldSize, size_t newSize, size_t align) = 0;
  virtual bool Free(void* p, size_t size, size_t align) = 0;
};

// A first-fit allocator inside up to four caller blocks, tried in order. The
// bookkeeping lives in the blocks themselves: each chunk starts with a 16-byte
// header (its size, and the next free chunk while it is free); free chunks of
// a block form an address-ordered list and merge with free neighbours.
// Alignment is 16 bytes (larger requests are refused).
class GSysAllocStatic : public GSysAllocBase {
public:
  GSysAllocStatic(void* mem1 = nullptr, size_t size1 = 0, void* mem2 = nullptr, size_t size2 = 0,
                  void* mem3 = nullptr, size_t size3 = 0, void* mem4 = nullptr, size_t size4 = 0);
  void AddMemSegment(void* mem, size_t size);   // ignored when too small or four are held

  void* Alloc(size_t size, size_t align) override;
  bool ReallocInPlace(void* p, size_t oldSize, size_t newSize, size_t align) override;
  bool Free(void* p, size_t size, size_t align) override;
  size_t GetUsedSpace() const;                  // bytes taken by live chunks, headers included
  size_t GetTotalSpace() const;

private:
  struct Segment {
    uint8_t* base = nullptr;
    size_t size = 0;
    uint8_t* freeList = nullptr;
  };
  Segment* segmentOf(const void* p);
  Segment m_aSegments[4];
  int m_nSegments = 0;
  size_t m_nUsed = 0;
};

// Heap description (sizes in bytes; 0 limit means none).
struct GMemoryHeapDesc {
  unsigned Flags = 0;
  size_t MinAlign = 16;
  size_t Granularity = 16 * 1024;
  size_t Reserve = 16 * 1024;
  size_t Threshold = ~size_t(0);
  size_t Limit = 0;
  unsigned HeapId = 0;
};

class GMemoryHeap {
public:
  using HeapDesc = GMemoryHeapDesc;
  void ReleaseCachedMem() { ++m_nReleaseCalls; }
  // Live allocations of the kit (each is "reported"); 0 when none leaked.
  int DumpMemoryLeaks();
  int m_nReleaseCalls = 0;   // test read-back
};

class GMemory {
public:
  static void* Alloc(size_t size);     // 16-byte aligned; null before GSystem::Init or when full
  static void Free(void* p);           // null is ignored
  static GMemoryHeap* GetGlobalHeap(); // null before GSystem::Init and after Destroy
};

class GSystem {
public:
  static void Init(const GMemoryHeapDesc& rootHeap, GSysAllocBase* allocator);
  // Frees the kit's own tables; the global heap (fetched before) can still
  // report what was left.
  static void Destroy();
  static bool IsInitialized();
};

// Test read-back of the kit system: the root heap description given to Init,
// the live allocation count and bytes.
const GMemoryHeapDesc& hostFlashKitRootHeap();
int hostFlashKitLiveAllocations();

// Kit-heap allocator for the kit's own containers.
template <class T>
struct GKitAllocator {
  using value_type = T;
  GKitAllocator() = default;
  template <class U>
  GKitAllocator(const GKitAllocator<U>&) {}
  T* allocate(size_t n);
  void deallocate(T* p, size_t) { GMemory::Free(p); }
  template <class U>
  bool operator==(const GKitAllocator<U>&) const { return true; }
};
using GKitString = std::basic_string<char, std::char_traits<char>, GKitAllocator<char>>;
template <class T>
using GKitVector = std::vector<T, GKitAllocator<T>>;

// Objects of the kit live in the kit heap.
class GNewOverrideBase {
public:
  static void* operator new(size_t size) noexcept;   // null when the kit heap cannot (no object made)
  static void operator delete(void* p) { GMemory::Free(p); }
};

class GRefCountBase : public GNewOverrideBase {
public:
  virtual ~GRefCountBase() {}
  void AddRef() { ++m_nRefCount; }
  void Release() {
    if (--m_nRefCount == 0) delete this;
  }
  int GetRefCount() const { return m_nRefCount; }

private:
  int m_nRefCount = 1;
};

// Counted reference. Construction from a raw pointer takes over the
// pointer's existing reference (as `new` gives one); assignment from a GPtr
// adds one.
template <class T>
T* GKitAllocator<T>::allocate(size_t n) {
  void* p = GMemory::Alloc(n * sizeof(T));
  if (!p) throw std::bad_alloc();
  return static_cast<T*>(p);
}

template <class T>
class GPtr {
public:
  GPtr() {}
  GPtr(T* p) : m_p(p) {}
  GPtr(const GPtr& o) : m_p(o.m_p) { if (m_p) m_p->AddRef(); }
  ~GPtr() { if (m_p) m_p->Release(); }
  GPtr& operator=(const GPtr& o) {
    if (o.m_p) o.m_p->AddRef();
    if (m_p) m_p->Release();
    m_p = o.m_p;
    return *this;
  }
  GPtr& operator=(T* p) {   // takes over p's reference
    if (m_p && m_p != p) m_p->Release();
    m_p = p;
    return *this;
  }
  T* operator->() const { return m_p; }
  T& operator*() const { return *m_p; }
  T* GetPtr() const { return m_p; }
  operator T*() const { return m_p; }
  void Clear() { *this = nullptr; }

private:
  T* m_p = nullptr;
};

// ---- Files -----------------------------------------------------------------------------

namespace GFileConstants {
enum : int { Open_Read = 1, Open_Write = 2, Open_Truncate = 4, Open_Create = 8, Open_Buffered = 32 };
enum : int { Seek_Set = 0, Seek_Cur = 1, Seek_End = 2 };
}  // namespace GFileConstants

class GFile : public GRefCountBase {
public:
  virtual const char* GetFilePath() = 0;
  virtual bool IsValid() = 0;
  virtual bool IsWritable() = 0;
  virtual int Tell() = 0;
  virtual int64_t LTell() = 0;
  virtual int GetLength() = 0;
  virtual int64_t LGetLength() = 0;
  virtual int GetErrorCode() = 0;
  virtual int Write(const uint8_t* buffer, int count) = 0;
  virtual int Read(uint8_t* buffer, int count) = 0;
  virtual int SkipBytes(int count) = 0;
  virtual int BytesAvailable() = 0;
  virtual bool Flush() = 0;
  virtual int Seek(int offset, int origin) = 0;
  virtual int64_t LSeek(int64_t offset, int origin) = 0;
  virtual bool ChangeSize(int newSize) = 0;
  virtual int CopyFromStream(GFile* source, int byteSize) = 0;
  virtual bool Close() = 0;
};

// ---- Shared states ---------------------------------------------------------------------

class GFxState : public GRefCountBase {
public:
  enum StateType {
    State_None,
    State_Log,
    State_RenderConfig,
    State_Translator,
    State_FontLib,
    State_FontMap,
    State_ExternalInterface,
    State_FileOpener,
    State_ZlibSupport,
  };
  explicit GFxState(StateType type) : m_eType(type) {}
  StateType GetStateType() const { return m_eType; }

private:
  StateType m_eType;
};

class GFxLog : public GFxState {
public:
  enum LogMessageType { Log_Message = 0, Log_Warning = 1, Log_Error = 2 };
  GFxLog() : GFxState(State_Log) {}
  virtual void LogMessageVarg(LogMessageType type, const char* format, va_list args);
};

class GFile;
class GFxFileOpenerBase : public GFxState {
public:
  GFxFileOpenerBase() : GFxState(State_FileOpener) {}
  virtual GFile* OpenFile(const char* name, int flags, int mode) = 0;
  virtual int64_t GetFileModifyTime(const char* name) = 0;
  virtual GFile* OpenFileEx(const char* name, GFxLog* log, int flags, int mode) = 0;
};

// Compressed movies are the player's business; the stand-in reads them as
// they are.
class GFxZlibSupport : public GFxState {
public:
  GFxZlibSupport() : GFxState(State_ZlibSupport) {}
};

class GFxMovieView;
class GFxValue;
class GFxExternalInterface : public GFxState {
public:
  GFxExternalInterface() : GFxState(State_ExternalInterface) {}
  virtual void Callback(GFxMovieView* view, const char* methodName, const GFxValue* args, unsigned argCount) = 0;
};

using GFxWChar = uint16_t;   // 16-bit text, as the console's wide characters

class GFxTranslator : public GFxState {
public:
  enum : unsigned { Cap_StripTrailingNewLines = 2 };

  class TranslateInfo {
  public:
    explicit TranslateInfo(const GFxWChar* key) : m_pKey(key) {}
    const GFxWChar* GetKey() const { return m_pKey; }
    void SetResult(const char* utf8);            // the translated text, as UTF-8
    bool IsTranslated() const { return m_bTranslated; }
    const char* GetResult() const { return m_sResult.c_str(); }

  private:
    const GFxWChar* m_pKey;
    GKitString m_sResult;
    bool m_bTranslated = false;
  };

  GFxTranslator() : GFxState(State_Translator) {}
  virtual unsigned GetCaps() const { return 0; }
  virtual void Translate(TranslateInfo* info) {}
  virtual bool OnWordWrapping(void* info) { return false; }
};

class GFxMovieDef;
struct GFxAtlasFont;
class GFxFontLib : public GFxState {
public:
  GFxFontLib() : GFxState(State_FontLib) {}
  ~GFxFontLib() override;
  // A played font movie registers the glyph atlases it lists; movies made
  // by a loader holding this library draw those fonts with them.
  void AddFontsFrom(GFxMovieDef* def, bool pin);
  GKitVector<GPtr<GFxMovieDef>> m_aSources;   // test read-back
  GKitVector<bool> m_aPinned;
  GKitVector<GFxAtlasFont*> m_aFonts;         // kit heap
};

class GFxFontMap : public GFxState {
public:
  // Map flags: the stand-in's values for the two styles the game asks for.
  enum MapFontFlags : unsigned { MFF_Normal = 4, MFF_Original = 16 };
  struct Entry {
    GKitString from, to;
    unsigned flags;
    float scale;
  };
  GFxFontMap() : GFxState(State_FontMap) {}
  bool MapFont(const char* fontName, const char* newFontName, unsigned flags, float scaleFactor = 1.0f);
  const Entry* GetFontMapping(const char* fontName) const;   // null when unmapped
  GKitVector<Entry> m_aEntries;
};

class GFxFontCacheManager : public GRefCountBase {
public:
  void EnableDynamicCache(bool enable) { m_bDynamicCache = enable; }
  bool IsDynamicCacheEnabled() const { return m_bDynamicCache; }

private:
  bool m_bDynamicCache = true;
};

// ---- Renderer ----------------------------------------------------------------------------

class GRenderSync : public GRefCountBase {};

class GRenderer : public GRefCountBase {};

// Records frames: BeginFrame/EndFrame pairs and the views displayed in each.
class GRendererWii : public GRenderer {
public:
  // True: played movies draw nothing on Display (headless runs read their
  // display lists instead). Movies draw only while a GX FIFO is attached.
  void SetNullRenderer(bool on) { m_bNull = on; }
  bool IsNullRenderer() const { return m_bNull; }
  static GRendererWii* CreateRenderer();
  GRenderSync* GetRenderSync();                       // one object, created on first call (a new reference)
  bool SetVideoMode(const GXRenderModeObj* mode, GRenderSync* sync);
  void BeginFrame();
  void EndFrame();

  // Test read-back.
  int m_nFramesBegun = 0, m_nFramesEnded = 0;
  bool m_bInFrame = false;
  const GXRenderModeObj* m_pVideoMode = nullptr;
  GPtr<GRenderSync> m_pSync;
  int m_nDisplaysInFrame = 0;    // views displayed in the current (or last) frame
  int m_nDisplaysOutsideFrame = 0;

private:
  bool m_bNull = false;
};

class GFxRenderConfig : public GFxState {
public:
  GFxRenderConfig(GRenderer* renderer, unsigned flags = 0);
  void SetRenderFlags(unsigned flags) { m_nFlags = flags; }
  unsigned GetRenderFlags() const { return m_nFlags; }
  GRenderer* GetRenderer() const { return m_pRenderer; }

private:
  GPtr<GRenderer> m_pRenderer;
  unsigned m_nFlags;
};

// ---- Values -------------------------------------------------------------------------------

class GFxValue {
public:
  enum ValueType {
    VT_Undefined,
    VT_Null,
    VT_Boolean,
    VT_Number,
    VT_String,
    VT_Object,
    VT_Array,
    VT_DisplayObject,
  };

  class DisplayInfo {
  public:
    enum : unsigned { V_Visible = 1 };
    void SetVisible(bool visible) { m_bVisible = visible, m_nSet |= V_Visible; }
    bool GetVisible() const { return m_bVisible; }
    bool IsFlagSet(unsigned flag) const { return (m_nSet & flag) != 0; }

  private:
    bool m_bVisible = true;
    unsigned m_nSet = 0;
  };

  GFxValue() {}
  GFxValue(double n) : m_eType(VT_Number), m_fNumber(n) {}
  GFxValue(int n) : m_eType(VT_Number), m_fNumber(n) {}
  GFxValue(bool b) : m_eType(VT_Boolean), m_bBool(b) {}
  GFxValue(const char* s) : m_eType(s ? VT_String : VT_Null), m_pString(s) {}   // not copied
  GFxValue(ValueType type) : m_eType(type) {}

  // A clip whose view is gone reads as undefined.
  ValueType GetType() const;
  bool IsUndefined() const { return GetType() == VT_Undefined; }
  bool IsNull() const { return GetType() == VT_Null; }
  bool IsBool() const { return GetType() == VT_Boolean; }
  bool IsNumber() const { return GetType() == VT_Number; }
  bool IsString() const { return GetType() == VT_String; }
  bool IsObject() const { return GetType() == VT_Object; }
  bool IsArray() const { return GetType() == VT_Array; }
  bool IsDisplayObject() const { return GetType() == VT_DisplayObject; }

  void SetUndefined() { *this = GFxValue(); }
  void SetNull() { *this = GFxValue(VT_Null); }
  void SetNumber(double n) { *this = GFxValue(n); }
  void SetBoolean(bool b) { *this = GFxValue(b); }
  void SetString(const char* s) { *this = GFxValue(s); }

  double GetNumber() const { return m_eType == VT_Number ? m_fNumber : 0.0; }
  bool GetBool() const { return m_eType == VT_Boolean && m_bBool; }
  const char* GetString() const { return m_eType == VT_String ? m_pString : nullptr; }

  // Object, array and display-object operations; false on other values and
  // on released clips.
  bool GetMember(const char* name, GFxValue* out) const;
  bool SetMember(const char* name, const GFxValue& value);
  bool Invoke(const char* method, GFxValue* result, const GFxValue* args, unsigned argCount);
  bool Invoke(const char* method, GFxValue* result = nullptr) { return Invoke(method, result, nullptr, 0); }
  bool SetDisplayInfo(const DisplayInfo& info);
  bool GetDisplayInfo(DisplayInfo* info) const;
  bool GotoAndPlay(const char* frameLabel);
  bool GotoAndStop(const char* frameLabel);

  // The clip's path ("_root.menu") and view; empty / null for other values.
  const char* clipPath() const;
  GFxMovieView* clipView() const;

  // Internal: a clip handle.
  static GFxValue makeClip(ValueType type, uint32_t slot, uint32_t generation);
  uint32_t clipSlotIndex() const { return m_clip.slot; }

private:
  ValueType m_eType = VT_Undefined;
  union {
    double m_fNumber = 0.0;
    bool m_bBool;
    const char* m_pString;
    struct {
      uint32_t slot, generation;
    } m_clip;
  };
};

// ---- Events ---------------------------------------------------------------------------------

class GFxEvent {
public:
  enum EventType {
    None = 0,
    MouseMove = 1,
    MouseDown = 2,
    MouseUp = 3,
    MouseWheel = 4,
    KeyDown = 5,
    KeyUp = 6,
    // The stand-in's own: the pointer is given back at (x, y) without having
    // moved there (the HOME menu had the Remote). Played movies take the
    // place as no move; see host/README.md.
    MousePlace = 7,
  };
  explicit GFxEvent(EventType type = None) : Type(type) {}
  EventType Type;
};

namespace GFxKey {
enum Code : int { Return = 13, Escape = 27, Left = 37, Up = 38, Right = 39, Down = 40 };
}

class GFxKeyEvent : public GFxEvent {
public:
  GFxKeyEvent(EventType type, int keyCode, uint8_t ascii = 0, uint32_t wchar = 0, uint8_t modifiers = 0,
              uint8_t keyboardIndex = 0)
      : GFxEvent(type), KeyCode(keyCode), AsciiCode(ascii), WcharCode(wchar), Modifiers(modifiers),
        KeyboardIndex(keyboardIndex) {}
  int KeyCode;
  uint8_t AsciiCode;
  uint32_t WcharCode;
  uint8_t Modifiers;
  uint8_t KeyboardIndex;
};

class GFxMouseEvent : public GFxEvent {
public:
  GFxMouseEvent(EventType type, unsigned button, float x, float y, float scrollDelta = 0.0f, unsigned mouseIndex = 0)
      : GFxEvent(type), x(x), y(y), ScrollDelta(scrollDelta), Button(button), MouseIndex(mouseIndex) {}
  float x, y, ScrollDelta;
  unsigned Button, MouseIndex;
};

// ---- Movies ----------------------------------------------------------------------------------

struct GViewport {
  int BufferWidth = 0, BufferHeight = 0;
  int Left = 0, Top = 0, Width = 0, Height = 0;
  float Scale = 1.0f;
  unsigned Flags = 0;
  GViewport() {}
  GViewport(int bufferWidth, int bufferHeight, int left, int top, int width, int height, float scale = 1.0f)
      : BufferWidth(bufferWidth), BufferHeight(bufferHeight), Left(left), Top(top), Width(width), Height(height),
        Scale(scale) {}
};

class GFxLoader;

class GFxMovieDef : public GRefCountBase {
public:
  struct MemoryParams {
    GMemoryHeapDesc Desc;
    float HeapLimitMultiplier = 0.25f;
    unsigned MaxCollectionRoots = 0;       // 0: the player's default
    unsigned FramesBetweenCollections = 0; // 0: the player's default
  };

  ~GFxMovieDef() override;
  // A new view (one reference, the caller's), or null when the kit heap is full.
  GFxMovieView* CreateInstance(const MemoryParams& params, bool initFirstFrame = true);
  GFxFontCacheManager* GetFontCacheManager() { return m_pFontCache; }
  const char* GetFileURL() const { return m_sName.c_str(); }
  const uint8_t* GetFileBytes() const { return m_pBytes; }
  size_t GetFileSize() const { return m_nSize; }
  unsigned GetLoadFlags() const { return m_nLoadFlags; }
  GFxTranslator* GetTranslator() const { return m_pTranslator; }
  bool IsPlayed() const { return m_bPlayed; }   // a ".gfx" movie the player runs

private:
  friend class GFxLoader;
  friend class GFxMovieView;
  friend GFxMovieDef* hostFlashKitCreateMovie(const char* name, GFxLoader* loader);
  friend GFxFileOpenerBase* gfxMovieOpener(GFxMovieDef* def);
  friend GFxFontMap* gfxMovieFontMap(GFxMovieDef* def);
  friend GFxFontLib* gfxMovieFontLib(GFxMovieDef* def);
  friend const GKitString& gfxMovieSource(GFxMovieDef* def);
  GFxMovieDef() {}
  GKitString m_sName;
  uint8_t* m_pBytes = nullptr;   // kit heap
  size_t m_nSize = 0;
  GKitVector<uint8_t> m_aBytes;
  unsigned m_nLoadFlags = 0;
  GPtr<GFxFontCacheManager> m_pFontCache;
  GPtr<GFxTranslator> m_pTranslator;   // the loader's states when the movie was made
  GPtr<GFxRenderConfig> m_pRenderConfig;
  bool m_bPlayed = false;
  GKitString m_sSource;                  // the movie's Lua source
  GPtr<GFxFileOpenerBase> m_pOpener;     // what the movie loads goes through it
  GPtr<GFxFontMap> m_pFontMap;
  GPtr<GFxFontLib> m_pFontLib;
};

class GFxLoader : public GNewOverrideBase {
public:
  enum LoadConstants : unsigned { LoadAll = 0, LoadWaitCompletion = 2 };

  GFxLoader(GFxFileOpenerBase* opener, GFxZlibSupport* zlib = nullptr, void* jpegSupport = nullptr);
  ~GFxLoader();
  void SetState(GFxState::StateType type, GFxState* state);   // adds a reference; null clears
  GFxState* GetState(GFxState::StateType type) const;
  void SetLog(GFxLog* log) { SetState(GFxState::State_Log, log); }
  void SetRenderConfig(GFxRenderConfig* config) { SetState(GFxState::State_RenderConfig, config); }
  void SetTranslator(GFxTranslator* translator) { SetState(GFxState::State_Translator, translator); }
  void SetFontLib(GFxFontLib* lib) { SetState(GFxState::State_FontLib, lib); }
  void SetFontMap(GFxFontMap* map) { SetState(GFxState::State_FontMap, map); }
  GFxTranslator* GetTranslator() const { return static_cast<GFxTranslator*>(GetState(GFxState::State_Translator)); }

  // Reads the file whole through the opener (read mode): a file with the
  // movie header is played, checked first (header, sizes, source text that
  // compiles); any other file records. Null when it does not open, fails its
  // checks (one line to the debug output) or the kit heap cannot hold it. A
  // new reference, the caller's.
  GFxMovieDef* CreateMovie(const char* fileName, unsigned loadConstants = LoadAll, size_t memoryArena = 0);

  GFxFileOpenerBase* GetFileOpener() const { return m_pOpener; }
  // Test read-back: the names asked for, in order.
  GKitVector<GKitString> m_aRequested;

private:
  GPtr<GFxFileOpenerBase> m_pOpener;
  GPtr<GFxZlibSupport> m_pZlib;
  GPtr<GFxState> m_aStates[9];
};

class GFxMovieView : public GRefCountBase {
public:
  enum ScaleModeType { SM_NoScale = 0, SM_ShowAll = 1, SM_ExactFit = 2, SM_NoBorder = 3 };
  enum AlignType { Align_Center = 0, Align_TopCenter, Align_BottomCenter, Align_CenterLeft };
  enum SetVarType { SV_Normal, SV_Sticky, SV_Permanent };
  enum HandleEventResult { HE_NotHandled = 0, HE_Handled = 1 };

  ~GFxMovieView() override;

  // ---- what the program calls ----
  bool SetVariable(const char* path, const GFxValue& value, SetVarType type = SV_Sticky);
  // An unset path that is not marked missing reads as a recording clip. A
  // played movie's strings (here, in Invoke results and in callbacks) stay
  // valid until its next Advance; its tables and clips are handles.
  bool GetVariable(GFxValue* out, const char* path);
  bool Invoke(const char* path, GFxValue* result, const GFxValue* args, unsigned argCount);
  bool Invoke(const char* path, GFxValue* result = nullptr) { return Invoke(path, result, nullptr, 0); }
  void Advance(float deltaSeconds, unsigned frameCatchUpCount = 2);
  void Display();
  void ForceCollectGarbage();   // recorded as "collect garbage"
  HandleEventResult HandleEvent(const GFxEvent& event);
  void SetViewport(const GViewport& viewport);
  void GetViewport(GViewport* viewport) const { *viewport = m_viewport; }
  void SetBackgroundAlpha(float alpha) { m_fBackgroundAlpha = alpha; }
  float GetBackgroundAlpha() const { return m_fBackgroundAlpha; }
  void SetViewScaleMode(ScaleModeType mode) { m_eScaleMode = mode; }
  ScaleModeType GetViewScaleMode() const { return m_eScaleMode; }
  void SetViewAlignment(AlignType align) { m_eAlign = align; }
  AlignType GetViewAlignment() const { return m_eAlign; }
  void SetExternalInterface(GFxExternalInterface* handler);   // adds a reference; null clears
  GFxExternalInterface* GetExternalInterface() const { return m_pInterface; }
  GFxMovieDef* GetMovieDef() const { return m_pDef; }

  // ---- played movies ----
  // One line per visible item in drawing order, indented by depth; empty for
  // a recording movie or a stopped one.
  std::string DumpDisplayList() const;
  bool IsPlayed() const { return m_pPlayer != nullptr; }
  bool IsStopped() const;                 // a played movie that failed: inert from then on
  std::string StopReason() const;         // why it stopped ("" while it runs)

  // ---- test controls: the recording movie ----
  using Responder = std::function<void(GFxMovieView& view, const GFxValue* args, unsigned argCount)>;
  void setValue(const char* path, const GFxValue& value);   // what GetVariable answers (strings copied)
  void setReturn(const char* path, const GFxValue& value);  // what an Invoke of the path returns
  void markMissing(const char* path);                       // no clip there; invokes on it fail
  GFxValue clip(const char* path);                          // the recording clip at the path
  void fire(const char* command, const std::vector<GFxValue>& args = {});   // calls back now
  void queue(const char* command, const std::vector<GFxValue>& args = {});  // at the next Advance
  void respond(const char* method, Responder responder);   // runs when the program invokes `method`
  // Recording: an invoke without a responder is a failure. Played: an
  // invoke of a missing method, or the movie stopping, is a failure.
  void setStrict(bool strict) { m_bStrict = strict; }
  std::vector<std::string> log() const;                    // one line per call, oldest first
  std::vector<std::string> log(const char* prefix) const;  // the lines starting with `prefix`
  void clearLog() { m_aLog.clear(); }
  std::vector<std::string> strictFailures() const;
  size_t queuedCallbacks() const { return m_aQueue.size(); }
  const GFxMovieDef::MemoryParams& memoryParams() const { return m_params; }
  bool initFirstFrame() const { return m_bInitFirstFrame; }
  bool isVisible(const char* path) const;                   // the last visibility set (true when never set)

  // Internal, for GFxValue.
  bool clipInvoke(const char* path, GFxValue* result, const GFxValue* args, unsigned argCount);
  bool clipGetMember(const char* path, GFxValue* out);
  bool clipSetMember(const char* path, const GFxValue& value);
  void clipSetVisible(const char* path, bool visible);
  void clipGoto(const char* path, const char* label, bool play);
  void noteStrictFailure(const char* line);
  GFxPlayer* player() const { return m_pPlayer; }

  // Every view alive, for tests (the glue's views are made inside the program).
  static std::vector<GFxMovieView*> liveViews();
  // Runs on every new view before the program sees it (test set-up of responders).
  static std::function<void(GFxMovieView&)> onCreate;
  // Values as the trace and the call log write them.
  GKitString describe(const GFxValue& v) const;
  GKitString describeArgs(const GFxValue* args, unsigned n) const;

private:
  friend class GFxMovieDef;
  GFxMovieView() {}
  // A value kept by the view; a string value points at its own copy, which
  // stays put while the record lives.
  struct Stored : GNewOverrideBase {
    GKitString path;
    GKitString text;
    GFxValue value;
    void set(const GFxValue& v);
  };
  struct Queued {
    GKitString command;
    GKitVector<Stored*> args;
  };
  struct ResponderEntry {
    GKitString method;
    Responder fn;
  };
  void append(const GKitString& line);
  static Stored* find(const GKitVector<Stored*>& table, const char* path);
  static void store(GKitVector<Stored*>& table, const char* path, const GFxValue& value);
  static void freeAll(GKitVector<Stored*>& table);
  bool missing(const char* path) const;
  void deliver(const Queued& q);

  GPtr<GFxMovieDef> m_pDef;
  GPtr<GFxExternalInterface> m_pInterface;
  GViewport m_viewport;
  float m_fBackgroundAlpha = 1.0f;
  ScaleModeType m_eScaleMode = SM_ShowAll;
  AlignType m_eAlign = Align_Center;
  GFxMovieDef::MemoryParams m_params;
  bool m_bInitFirstFrame = false;
  bool m_bStrict = false;
  GKitVector<GKitString> m_aLog;
  GKitVector<GKitString> m_aStrictFailures;
  GKitVector<Stored*> m_aValues, m_aReturns;
  GKitVector<GKitString> m_aMissing;
  GKitVector<Queued> m_aQueue;
  std::vector<ResponderEntry> m_aResponders;   // test controls
  GKitVector<std::pair<GKitString, bool>> m_aVisibility;
  GFxPlayer* m_pPlayer = nullptr;   // played movies
};

// Test control: a recording movie definition made without a file (no bytes),
// with the states of `loader` when given; null before GSystem::Init.
GFxMovieDef* hostFlashKitCreateMovie(const char* name, GFxLoader* loader = nullptr);

// Settings of the player. Each view's Lua memory is held under the budget
// (bytes, 2 MB to start) before the kit heap is asked; a movie that wants
// more stops alone.
void hostFlashKitSetMovieBudget(size_t bytes);
size_t hostFlashKitMovieBudget();
// Test control: from the Nth allocation of movies' Lua memory from now on,
// every one fails, until this is called with 0.
void hostFlashKitFailMovieAllocation(int n);
// Test control: true draws and measures every text with the player's
// built-in 8 x 16 font, as if no font library held an atlas (tests and golden
// frames stay apart from the font rasteriser).
void hostFlashKitUseBuiltInFont(bool builtIn);
bool hostFlashKitBuiltInFont();
