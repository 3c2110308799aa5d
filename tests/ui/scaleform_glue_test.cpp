// The Flash kit glue: start-up, movie loading, the asset cache, the kit's
// file and the memory report.
#include <cstring>

#include "core/fatal_trap.h"
#include "core/memory_stream.h"
#include "kit_fixture.h"
#include "platform/render_fixture.h"

namespace {

// Reads in 64-byte chunks until Read returns zero or a negative count. If a read fails partway,
// the bytes read so far are kept, so the result cannot tell a short file from a failed read.
std::string readAll(GFile* file) {
  std::string bytes;
  uint8_t buffer[64];
  for (int n; (n = file->Read(buffer, int(sizeof(buffer)))) > 0;)
    bytes.append(reinterpret_cast<char*>(buffer), size_t(n));
  return bytes;
}

std::string openAndRead(const char* name, std::string* path = nullptr) {
  CGFxQELFileOpener* opener = static_cast<CGFxQELFileOpener*>(loader->GetFileOpener());
  GFile* file = opener->OpenFile(name, GFileConstants::Open_Read, 0);
  if (!file) return "<none>";
  if (path) *path = file->GetFilePath();
  std::string bytes = readAll(file);
  // The opened file belongs to the caller, so it is released once its bytes are copied out.
  file->Release();
  return bytes;
}

}  // namespace

TEST_F(KitTest, StartsOnceWithTheKitStatesAndStopsCleanly) {
  String error;
  CStrList warnings;
  // Preset so the check can tell that a load before init returns null without touching the error
  // text.
  error = "untouched";
  EXPECT_EQ(CScaleformGFx::load("flash\\menu.swf", 2, error, warnings), nullptr);
  EXPECT_STREQ(error, "untouched") << "load before init leaves the error alone";

  start(0x866666, 0x800000);
  // A second init returns false and keeps the first sizes, which the total below confirms:
  // 0x866666 + 0x800000 = 0x1066666.
  EXPECT_FALSE(CScaleformGFx::init(1024, 1024)) << "a second init changes nothing";
  EXPECT_EQ(gScaleform->m_nTotalHeapSize, 0x866666u + 0x800000u);
  const GMemoryHeapDesc& root = hostFlashKitRootHeap();
  EXPECT_EQ(root.Flags, 0u);
  EXPECT_EQ(root.MinAlign, 16u);
  EXPECT_EQ(root.Granularity, 16u * 1024);
  EXPECT_EQ(root.Reserve, 16u * 1024);
  EXPECT_EQ(root.Threshold, 256u * 1024);
  EXPECT_EQ(root.Limit, 0u);
  EXPECT_EQ(root.HeapId, 1u);
  EXPECT_EQ(renderConfig->GetRenderFlags(), 16u);
  EXPECT_EQ(loader->GetState(GFxState::State_RenderConfig), renderConfig);
  EXPECT_NE(dynamic_cast<GFxQELLog*>(loader->GetState(GFxState::State_Log)), nullptr);
  EXPECT_NE(renderer->m_pSync.GetPtr(), nullptr);
  // Every controller starts with the stick acting as a D-pad and no key mappings.
  for (const auto& c : gScaleform->m_aControllers) {
    EXPECT_TRUE(c.analogAsDPad);
    EXPECT_EQ(c.keyMappings.n(), 0);
  }

  // After kill, each kit global checked here is null and the kit heap holds no live allocation, so
  // a later init starts from nothing.
  CScaleformGFx::kill();
  EXPECT_EQ(gScaleform, nullptr);
  EXPECT_EQ(sysAlloc, nullptr);
  EXPECT_EQ(loader, nullptr);
  EXPECT_EQ(heapPtr, nullptr);
  EXPECT_EQ(hostFlashKitLiveAllocations(), 0) << "kill leaves nothing in the kit heap";
  EXPECT_TRUE(CScaleformGFx::init(1 << 16, 1 << 16)) << "after kill the kit starts again";
}

TEST_F(KitTest, MoviesNamedSwfAreReadFromTheirGfxFile) {
  disc.file("flash/menu.gfx", "movie bytes");
  start();
  String error;
  CStrList warnings;
  // The kit is asked for the .swf name but reads the .gfx file. The URL keeps the backslashes
  // while the disc path uses forward slashes, and load flag 2 is passed through unchanged.
  GFxMovieDef* def = CScaleformGFx::load("flash\\menu.swf", 2, error, warnings);
  ASSERT_NE(def, nullptr);
  EXPECT_STREQ(def->GetFileURL(), "flash\\menu.gfx");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(def->GetFileBytes()), def->GetFileSize()), "movie bytes");
  EXPECT_EQ(def->GetLoadFlags(), 2u);
  EXPECT_TRUE(error.isEmpty());
  def->Release();

  EXPECT_EQ(CScaleformGFx::load("flash\\missing.swf", 2, error, warnings), nullptr);
  // The failure message names the .gfx form that was tried, and no warning is added.
  EXPECT_STREQ(error, "Unable to load 'flash\\missing.gfx'.  Debug log may have more info.");
  EXPECT_EQ(warnings.count, 0);

  // A name past its 256-character copy fails the same way and is not cut.
  const std::string longName = "flash\\" + std::string(300, 'a') + ".swf";
  // Cleared so the message checked below can only come from this load.
  error = "";
  EXPECT_EQ(CScaleformGFx::load(longName.c_str(), 2, error, warnings), nullptr);
  // Here the message carries the whole name with its .swf suffix, so no .gfx rename took place,
  // and the opener refuses the name as well.
  EXPECT_EQ(std::string(error), "Unable to load '" + longName + "'.  Debug log may have more info.");
  EXPECT_EQ(openAndRead(longName.c_str()), "<none>");
}

TEST_F(KitTest, KitBlocksTooSmallForAMovieStopTheProgram) {
  disc.file("flash/big.gfx", patternBytes(64 * 1024));
  // A 64 KB movie against two 8 KB heaps cannot fit.
  start(8 * 1024, 8 * 1024);
  // Served from the asset cache: the report unwinds this test with no disc
  // file left open.
  ASSERT_TRUE(CScaleformGFx::addAssetCache("flash\\big.gfx"));
  CScaleformGFx::loadAssetCache();
  String error;
  CStrList warnings;
  // fatalMessageOf runs the load and returns the text of the fatal stop it raises.
  EXPECT_EQ(fatalMessageOf([&] { CScaleformGFx::load("flash\\big.swf", 2, error, warnings); }),
            "Out of heap space for Scaleform GFX.  You may need to increase the heap size or reduce the complexity of "
            "the movies.");
  // The peak use stays within the 16 KB given to both heaps together, and is above zero because
  // allocation had begun before the stop.
  EXPECT_LE(scaleformHighWaterMark, 16u * 1024);
  EXPECT_GT(scaleformHighWaterMark, 0u);
}

TEST_F(KitTest, TheAssetCacheRegistersOnceAndRefusesWhenFull) {
  start();
  EXPECT_TRUE(CScaleformGFx::addAssetCache("flash\\Icon.tga"));
  // Names are matched without regard to case: the second add succeeds but takes no new entry, as
  // the count of used entries below shows.
  EXPECT_TRUE(CScaleformGFx::addAssetCache("FLASH\\icon.TGA")) << "the same name in other case is present";
  int used = 0;
  for (const SScaleformAssetCache& e : gasAssetCache) used += e.name[0] != 0;
  EXPECT_EQ(used, 1);
  // Starts at 1 because one entry is already used, so the loop fills the table exactly.
  for (int i = 1; i < kScaleformAssetCacheSize; ++i) {
    const std::string name = "flash\\asset" + std::to_string(i) + ".tga";
    ASSERT_TRUE(CScaleformGFx::addAssetCache(name.c_str()));
  }
  EXPECT_FALSE(CScaleformGFx::addAssetCache("flash\\one_more.tga")) << "the 1,025th name is refused";
  EXPECT_EQ(g_nScaleformAssetCacheMax, kScaleformAssetCacheSize);
  EXPECT_FALSE(CScaleformGFx::addAssetCache(std::string(600, 'x').c_str())) << "a name past the entry is refused";

  // Non-null data and a nonzero size are preset so the lookup is seen overwriting them with null
  // and 0 for an entry that is registered but not loaded.
  uint8_t* data = reinterpret_cast<uint8_t*>(1);
  uint32_t size = 7;
  EXPECT_TRUE(CScaleformGFx::getAssetCache("flash\\ICON.tga", &data, &size)) << "registered, not loaded";
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(size, 0u);
  CScaleformGFx::unloadAssetCache();
  EXPECT_FALSE(CScaleformGFx::getAssetCache("flash\\icon.tga", &data, &size));
  // Unloading drops the registrations too, so the lookup fails and a name fits again in what was a
  // full table.
  EXPECT_TRUE(CScaleformGFx::addAssetCache("flash\\one_more.tga")) << "unloading frees every entry";
}

TEST_F(KitTest, CachedFilesAreServedFromMemoryUntilUnloaded) {
  disc.file("flash/icon.tga", "cached bytes");
  disc.file("flash/empty.tga", "");
  start();
  ASSERT_TRUE(CScaleformGFx::addAssetCache("flash\\icon.tga"));
  ASSERT_TRUE(CScaleformGFx::addAssetCache("flash\\empty.tga"));
  ASSERT_TRUE(CScaleformGFx::addAssetCache("flash\\absent.tga"));
  // Three cases: a file with bytes, an empty file and a file absent from the disc.
  CScaleformGFx::loadAssetCache();

  uint8_t* data = nullptr;
  uint32_t size = 0;
  ASSERT_TRUE(CScaleformGFx::getAssetCache("flash\\icon.tga", &data, &size));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data), size), "cached bytes");
  ASSERT_TRUE(CScaleformGFx::getAssetCache("flash\\empty.tga", &data, &size));
  // An empty file is stored as null data, just like the absent one.
  EXPECT_EQ(data, nullptr) << "an empty file keeps no data";
  ASSERT_TRUE(CScaleformGFx::getAssetCache("flash\\absent.tga", &data, &size));
  EXPECT_EQ(data, nullptr);

  // The disc changes under the cache: cached reads still see the old bytes.
  disc.file("flash/icon.tga", "disc bytes!!");
  std::string path = "?";
  // The opener matches cached names without case and serves the old bytes from memory, with an
  // empty path.
  EXPECT_EQ(openAndRead("FLASH\\ICON.TGA", &path), "cached bytes");
  EXPECT_EQ(path, "") << "cached data has no path";
  // An entry with null data falls through to the disc, which supplies both the bytes and the path.
  EXPECT_EQ(openAndRead("flash\\empty.tga", &path), "") << "no data: read from the disc";
  EXPECT_EQ(path, "flash\\empty.tga");
  EXPECT_EQ(openAndRead("flash\\absent.tga"), "<none>");

  CScaleformGFx::unloadAssetCache();
  // Once unloaded, reads go to the disc and see its current bytes.
  EXPECT_EQ(openAndRead("flash\\icon.tga", &path), "disc bytes!!");
  EXPECT_EQ(path, "flash\\icon.tga");
}

TEST_F(KitTest, TheKitFileReadsSeeksAndSkipsOnBothStreams) {
  disc.file("flash/data.bin", patternBytes(100));
  disc.file("flash/cached.bin", patternBytes(100));
  start();
  ASSERT_TRUE(CScaleformGFx::addAssetCache("flash\\cached.bin"));
  CScaleformGFx::loadAssetCache();
  CGFxQELFileOpener* opener = static_cast<CGFxQELFileOpener*>(loader->GetFileOpener());
  for (int flag : {GFileConstants::Open_Write, GFileConstants::Open_Truncate, GFileConstants::Open_Create})
    EXPECT_EQ(opener->OpenFileEx("flash\\data.bin", nullptr, GFileConstants::Open_Read | flag, 0), nullptr) << flag;
  EXPECT_EQ(opener->GetFileModifyTime("flash\\data.bin"), 0);

  const std::string expected = patternBytes(100);
  // The same checks run on a disc-backed file and on a cache-backed file, so both kinds of stream
  // must behave alike.
  for (const char* name : {"flash\\data.bin", "flash\\cached.bin"}) {
    SCOPED_TRACE(name);
    GFile* file = opener->OpenFile(name, GFileConstants::Open_Read, 0);
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(file->IsValid());
    EXPECT_FALSE(file->IsWritable());
    EXPECT_EQ(file->GetLength(), 100);
    EXPECT_EQ(file->LGetLength(), 100);
    EXPECT_EQ(file->Seek(10, GFileConstants::Seek_Cur), 10);
    // Seek treats the offset as absolute whatever the origin says, so two Seek_Cur 10 calls both
    // land at 10.
    EXPECT_EQ(file->Seek(10, GFileConstants::Seek_Cur), 10) << "the origin is not used";
    EXPECT_EQ(file->Tell(), 10);
    EXPECT_EQ(file->BytesAvailable(), 90);
    uint8_t byte = 0;
    EXPECT_EQ(file->Read(&byte, 1), 1);
    EXPECT_EQ(byte, uint8_t(expected[10]));
    EXPECT_EQ(file->SkipBytes(20), 20);
    // 10, then 1 byte read, then 20 skipped, gives 31.
    EXPECT_EQ(file->LTell(), 31);
    EXPECT_EQ(file->SkipBytes(200), -1) << "past the end";
    // Only the low 32 bits of the offset are used: 2^32 + 50 lands at 50.
    EXPECT_EQ(file->LSeek((int64_t(1) << 32) + 50, 0), 50) << "the low 32 bits";
    EXPECT_EQ(file->Write(&byte, 1), -1);
    EXPECT_EQ(file->CopyFromStream(nullptr, 1), -1);
    EXPECT_FALSE(file->Flush());
    EXPECT_FALSE(file->ChangeSize(3));
    EXPECT_EQ(file->GetErrorCode(), 0);
    // Close leaves the object invalid, so every later seek, skip or read returns -1. Release is
    // still needed to free it.
    EXPECT_TRUE(file->Close());
    EXPECT_FALSE(file->IsValid());
    EXPECT_EQ(file->Seek(3, 0), -1);
    EXPECT_EQ(file->SkipBytes(1), -1);
    EXPECT_EQ(file->Read(&byte, 1), -1);
    file->Release();
  }
}

TEST_F(KitTest, TheMemoryReportIsOneLine) {
  COutStreamMemory out;
  start();
  gScaleform->getMemoryUsageReport(out, true);
  const std::string text(reinterpret_cast<char*>(out.buffer()), size_t(out.length()));
  char expected[128];
  // One line: the label left-justified in 40 columns, two spaces, then the used space in KB, 8
  // wide with 2 decimals. For example, 2048 bytes gives "    2.00KB".
  std::snprintf(expected, sizeof(expected), "%-40s  %8.2fKB\n", "Total for Scaleform system",
                double(sysAlloc->GetUsedSpace()) / 1024.0);
  EXPECT_EQ(text, expected);
}

// Drawing resets the back end's GPU states afterwards, so it runs over a
// started render device.
class KitDrawTest : public RenderDeviceTest {
protected:
  void SetUp() override {
    RenderDeviceTest::SetUp();
    // The screen must be set up before init, since the renderer takes the GX render mode object
    // checked below.
    ASSERT_EQ(setupScreen(), 1);
    ASSERT_TRUE(CScaleformGFx::init(1 << 20, 1 << 20));
    EXPECT_EQ(renderer->m_pVideoMode, getGXRenderModeObj());
  }
  void TearDown() override {
    // The kit is stopped before the render device is torn down, the reverse of the set-up order.
    CScaleformGFx::kill();
    RenderDeviceTest::TearDown();
  }
};

TEST_F(KitDrawTest, DrawingIsBracketedByTheRendererFrame) {
  GFxMovieView* view = newRecordingView();
  CScaleformGFx::beginRendering();
  EXPECT_TRUE(renderer->m_bInFrame);
  view->Display();
  CScaleformGFx::endRendering();
  EXPECT_FALSE(renderer->m_bInFrame);
  EXPECT_EQ(renderer->m_nFramesBegun, 1);
  EXPECT_EQ(renderer->m_nFramesEnded, 1);
  // The one Display call is counted inside the frame opened by beginRendering and closed by
  // endRendering.
  EXPECT_EQ(renderer->m_nDisplaysInFrame, 1);
  view->Release();
}
