#pragma once
// The engine's one point of contact with the Flash kit: its memory (two fixed
// blocks from the engine heaps), loader, log, renderer and render
// configuration; loading movie definitions; the kit mutex around every draw;
// controller and pointer input into movie views; the memory report; and an
// in-memory cache of files that movies load.
//
// init, kill, load, beginRendering, endRendering, lockMutex, unlockMutex and
// the asset-cache operations are class-wide; the input operations are called
// on the one record, gScaleform (null before init and after kill).
//
// Main thread only, except that the kit mutex serialises drawing and loading
// with the cursor and tutorial.

#include <cstdint>

#include "core/file_stream.h"
#include "core/memory_stream.h"
#include "core/qlarray.h"
#include "host/flashkit/gfx_kit.h"
#include "core/thread.h"

class COutStream;
class CStrList;
class String;
struct SController;

// One asset-cache entry: an empty name is a free entry; data (MEM2) is null
// until loaded.
struct SScaleformAssetCache {
  char name[512];
  uint8_t* data;
  uint32_t size;
};
inline constexpr int kScaleformAssetCacheSize = 1024;

// Load flags the callers pass.
inline constexpr unsigned kScaleformLoadMovie = 2;   // containers' movies
inline constexpr unsigned kScaleformLoadFonts = 0;

class CScaleformGFx {
public:
  // One mapping of a controller button to a kit key.
  struct SKeyMapping {
    int button;         // 0..47 of the platform controller's button bank
    GFxKey::Code key;
    bool consume;       // a press clears the button's pressed-since-read latch
    bool repeat;        // repeats while held (0.5 s, then every 0.1 s)
    bool down;          // a key-down was sent and no key-up yet
  };

  // Menu-input state of one controller port.
  struct SScaleformController {
    SScaleformController();
    ~SScaleformController();
    // One frame: stick and D-pad directions, then the mapped buttons.
    void handleInput(SController& controller, float seconds);
    void clear();                       // stick directions and timer 0; key-up for every key down
    void setView(GFxMovieView* view);   // takes a reference, releases the old one
    SKeyMapping* firstMapping(int button);
    void sendKey(GFxEvent::EventType type, SKeyMapping* mapping);

    bool analogAsDPad;
    Array<SKeyMapping> keyMappings;
    GFxMovieView* movieView;            // counted reference, or null
    int stickX, stickY;                 // -1, 0, +1
    float repeatTimer;                  // seconds
  };

  static bool init(unsigned mem1Size, unsigned mem2Size);   // false on a second call; failures are fatal
  static void kill();
  // The movie `name` with its extension changed to ".gfx", or null with
  // "Unable to load ..." in error (nothing touched before init).
  static GFxMovieDef* load(const char* name, unsigned loadFlags, String& error, CStrList& warnings);
  // The heap every game movie instance is made with: 16-byte aligned, 8 KB
  // granules and reserve, no limit, a quarter of the movie's size.
  static GFxMovieDef::MemoryParams movieMemoryParams();
  static void beginRendering();
  static void endRendering();
  static void lockMutex();
  static void unlockMutex();

  void getMemoryUsageReport(COutStream& out, bool verbose);

  // The asset cache: names compared ignoring case, first match wins.
  static bool addAssetCache(const char* name);   // false when full (or the name is 512 characters or more)
  static void loadAssetCache();
  static void unloadAssetCache();
  static bool getAssetCache(const char* name, uint8_t** data, uint32_t* size);   // data may be null

  // Input. Controller indices above 7 and buttons above 47 are ignored.
  void setControllerInputView(GFxMovieView* view, int controller);
  void setKeyMapping(int button, GFxKey::Code key, int controller, bool consume, bool repeat);
  void setMapAnalogToDPad(bool on, int controller);
  void clearControllerInput(int controller);
  void removeFromInput(GFxMovieView* view);
  void addWiiPointer(GFxMovieView* view);
  void removeWiiPointer(GFxMovieView* view);
  void handleAllControllerInput(float seconds);
  void updateWiiPointerPosition(float x, float y);   // screen pixels
  // The pointer is there now without having moved there (given back by the
  // HOME menu): the views take the place as no move.
  void placeWiiPointer(float x, float y);
  void handleMousePress(float x, float y, bool pressed);

  static uint8_t allowInputFlag;   // 1; gates all controller input to movies

  uint32_t m_nTotalHeapSize;
  MutexHandle m_mutex;
  Array<GFxMovieView*> m_aPointerViews;   // each at most once; not counted references
  Array<GFxMovieView*> m_aSpareViews;     // never used
  SScaleformController m_aControllers[8];

private:
  CScaleformGFx();
  ~CScaleformGFx();
  void sendMouse(GFxEvent::EventType type, float x, float y);
};

// The kit's system allocator over the two blocks: a failed Alloc is fatal,
// and every success raises the high-water mark.
class GSysAllocStaticWrapper : public GSysAllocStatic {
public:
  using GSysAllocStatic::GSysAllocStatic;
  void* Alloc(size_t size, size_t align) override;
  bool ReallocInPlace(void* p, size_t oldSize, size_t newSize, size_t align) override;
};

// The kit's file: reads through the engine's file stream, or from the asset
// cache when the name is cached with data.
class CGFxQELFile : public GFile {
public:
  // False for a name of 256 characters or more, or one that does not open.
  bool OpenFile(const char* name);

  const char* GetFilePath() override { return m_szPath; }
  bool IsValid() override;
  bool IsWritable() override { return false; }
  int Tell() override;
  int64_t LTell() override { return Tell(); }
  int GetLength() override;
  int64_t LGetLength() override { return GetLength(); }
  int GetErrorCode() override { return 0; }
  int Write(const uint8_t* buffer, int count) override { return -1; }
  int Read(uint8_t* buffer, int count) override;
  int SkipBytes(int count) override;
  int BytesAvailable() override;
  bool Flush() override { return false; }
  int Seek(int offset, int origin) override;   // from the start whatever the origin
  int64_t LSeek(int64_t offset, int origin) override;
  bool ChangeSize(int newSize) override { return false; }
  int CopyFromStream(GFile* source, int byteSize) override { return -1; }
  bool Close() override;

private:
  CInStreamFile m_file;
  CInStreamMemory m_memory;
  CInStream* m_pActive = nullptr;   // whichever of the two is open
  char m_szPath[256] = "";
};

class CGFxQELFileOpener : public GFxFileOpenerBase {
public:
  GFile* OpenFile(const char* name, int flags, int mode) override;
  int64_t GetFileModifyTime(const char* name) override;
  // Null for the write (2), truncate (4) and create (8) flags.
  GFile* OpenFileEx(const char* name, GFxLog* log, int flags, int mode) override;
};

// Drops every kit log message.
class GFxQELLog : public GFxLog {
public:
  void LogMessageVarg(LogMessageType type, const char* format, va_list args) override {}
};

extern CScaleformGFx* gScaleform;
extern void* heapPtr;                      // the MEM1 block given to the kit
extern void* heapPtr2;                     // the MEM2 block
extern GSysAllocStaticWrapper* sysAlloc;   // non-null: the kit is initialised
extern GFxLoader* loader;
extern GRendererWii* renderer;
extern GRenderSync* renderSync;
extern GFxRenderConfig* renderConfig;
extern uint32_t scaleformHighWaterMark;    // bytes
extern int32_t g_nScaleformAssetCacheMax;
extern SScaleformAssetCache gasAssetCache[kScaleformAssetCacheSize];
