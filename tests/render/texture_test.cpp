/*
 * Tests of the texture cache: loading .tex files of three kinds from a mounted disc tree, handing
 * out and reusing slots, the placeholder for missing or broken files, binding through the
 * recording back end, render targets, streamed entries, memory reports, damaged input and locking
 * beside a screen thread. TextureCacheTest mounts three files before each test and clears gCalls,
 * so a test sees only the back-end calls it causes itself. Its cache helper resets a
 * textureStruct, names it and calls CMini3D::cacheTexture. The tests share global state (slotList,
 * slotCountUsed, gCalls, gAPIDLLTable, gSpecialTextures, APImode), and several set back what they
 * change so later tests start from the same point.
 */
#include <cstring>
#include <functional>
#include <thread>

#include "core/heap.h"
#include "core/memory_stream.h"
#include "host/disc_test_tree.h"
#include "host/os/os_mutex.h"
#include "recording_back_end.h"
#include "render/dyntex.h"
#include "render/texture.h"
#include "tools/tex_file_writer.h"

namespace {

using Calls = std::vector<std::string>;

// Builds w*h texels of four bytes each, taken from rgba most significant byte first: 0x102030FF
// gives 10 20 30 FF for every texel.
std::vector<uint8_t> solid(int w, int h, uint32_t rgba) {
  std::vector<uint8_t> out(size_t(w) * h * 4);
  for (size_t i = 0; i < out.size(); i += 4)
    for (int k = 0; k < 4; ++k) out[i + size_t(k)] = uint8_t(rgba >> (24 - 8 * k));
  return out;
}

// Before each test, mounts art/gc.tex (type 17, one extra mip), art/plain.tex (type 3) and
// art/pal.tex (type 8, paletted).
class TextureCacheTest : public RenderApiTest {
 protected:
  void SetUp() override {
    RenderApiTest::SetUp();
    STexFileHeader h;
    h.type = 17;
    h.width = h.height = 8;
    h.mipCount = 1;
    // The GC payload holds the 8x8 level plus one smaller level, because mipCount is 1.
    tree.add("art/gc.tex", writeTexFile(h, texPayloadGC32Bit(solid(8, 8, 0x102030FF), 8, 8, 1)));
    h.type = 3;
    h.mipCount = 0;
    h.dependencies = {"source\\gc.tga", "x"};
    tree.add("art/plain.tex", writeTexFile(h, texPayload32Bit(solid(8, 8, 0x405060FF), 8, 8, 0)));
    h.type = 8;
    h.dependencies.clear();
    // Two palette entries, and all 64 indices point at entry 1.
    tree.add("art/pal.tex", writeTexFile(h, texPayloadPaletted(8, {0x80FF0000u, 0xFF00FF00u},
                                                              std::vector<uint8_t>(64, 1), 8, 8, 0)));
    // Mounting comes after every add; a file added later needs another mount, as the tests below
    // do.
    ASSERT_TRUE(tree.mount());
    // Setup may already have reached the back end, so the record is cleared here.
    gCalls.clear();
  }
  // Resetting t drops any slot left from earlier use. snprintf cuts a long name to the buffer. The
  // error text is copied out only when asked for; warnings are thrown away.
  bool cache(textureStruct& t, const char* name, String* errorOut = nullptr) {
    t = textureStruct{};
    std::snprintf(t.name, sizeof t.name, "%s", name);
    String error;
    CStrList warnings;
    const bool ok = CMini3D::cacheTexture(&t, error, warnings);
    if (errorOut) *errorOut = error;
    return ok;
  }
  DiscTestTree tree;
};

TEST_F(TextureCacheTest, FilesOfTheThreeKindsLoad) {
  APImode = 0;  // the texels stay with the slot to be looked at
  textureStruct gc, plain, pal;
  ASSERT_TRUE(cache(gc, "GC"));
  // The test expects "GC" and "plain.tga" to reach art/gc.tex and art/plain.tex.
  ASSERT_TRUE(cache(plain, "plain.tga"));
  ASSERT_TRUE(cache(pal, "pal"));
  const STextureEntry& g = slotList[gc.slot];
  EXPECT_EQ(g.type, 17);
  EXPECT_EQ(g.mipCount, 1);
  // 320 bytes are the 8x8 top level (256 bytes) plus the 4x4 level (64 bytes) at 4 bytes per
  // texel.
  EXPECT_EQ(std::memcmp(g.texels, texPayloadGC32Bit(solid(8, 8, 0x102030FF), 8, 8, 1).data(), 320), 0);
  const STextureEntry& p = slotList[plain.slot];
  uint32_t texel;
  std::memcpy(&texel, p.texels, 4);
  // Read as a native uint32, the texel is 0x405060FF with its alpha moved to the top.
  EXPECT_EQ(texel, 0xFF405060u);
  const STextureEntry& q = slotList[pal.slot];
  // The palette is laid out as 256 RGB triples (768 bytes) and then 256 alpha bytes, so entry 1
  // red is at 3 and entry 0 alpha at 768. The texels follow at 256*3+256 = 1024.
  const uint8_t* palette = static_cast<const uint8_t*>(q.palette);
  EXPECT_EQ(palette[3], 0x00);  // entry 1 red
  EXPECT_EQ(palette[4], 0xFF);  // entry 1 green
  EXPECT_EQ(palette[768 + 0], 0x80);  // entry 0 alpha
  EXPECT_EQ(static_cast<const uint8_t*>(q.texels)[63], 1);
  EXPECT_EQ(q.texels, palette + 1024) << "one block";
}

// APImode keeps its fixture value here, so the texture goes to the back end and not to a software
// copy.
TEST_F(TextureCacheTest, HardwarePathAllocatesUploadsAndBindsOnce) {
  textureStruct plain;
  ASSERT_TRUE(cache(plain, "plain"));
  // The last allocate argument is 0 here; the streamed header in a later test records 1.
  EXPECT_EQ(gCalls, (Calls{"allocateTexture(3,8x8,0)", "uploadTexture(3)"}));
  EXPECT_EQ(slotList[plain.slot].texels, nullptr) << "the software copy goes after the upload";
  gCalls.clear();
  CMini3D::stats.reset();
  // Binding the same texture to the same stage twice reaches the back end once. The stats count
  // one select of 8*8 = 64 texels.
  CMini3D::texture(&plain, ETextureStage(2));
  CMini3D::texture(&plain, ETextureStage(2));
  EXPECT_EQ(gCalls, Calls{"selectTexture(3,2)"});
  EXPECT_EQ(CMini3D::stats.textureSelects, 1u);
  EXPECT_EQ(CMini3D::stats.texelsSelected, 64u);
  // A render-target operation makes the next bind reprogram the stage.
  CMini3D::beginRenderToTexture(0, 1);
  CMini3D::texture(&plain, ETextureStage(2));
  CMini3D::endRenderToTexture();
  CMini3D::texture(&plain, ETextureStage(2));
  EXPECT_EQ(std::count(gCalls.begin(), gCalls.end(), "selectTexture(3,2)"), 3);
  // The black texture on stage 6 or 10 switches the stage off.
  gCalls.clear();
  CMini3D::selectBlackTexture(ETextureStage(10));
  EXPECT_EQ(gCalls, (Calls{"selectTexture(2,10)", "disableTextureStage(10)"}));
}

TEST_F(TextureCacheTest, NamesShareSlotsAndSlotsAreHandedOutInOrder) {
  textureStruct a, b;
  ASSERT_TRUE(cache(a, "plain"));
  // Name lookup ignores case, so both structs share one slot.
  ASSERT_TRUE(cache(b, "PLAIN"));
  EXPECT_EQ(a.slot, b.slot);
  // The next never-used slot.
  const int first = slotCountUsed;
  // A missing texture: its failed slot stays empty and the placeholder takes the next.
  textureStruct missing;
  String error;
  // A missing file still succeeds, with the error filled in and the placeholder cached.
  ASSERT_TRUE(cache(missing, "nothing", &error));
  EXPECT_STREQ((const char*)error, "'nothing': Error loading file");
  // Two slots are used: the failed load leaves slot first empty, and the placeholder takes
  // first+1.
  EXPECT_EQ(slotCountUsed, first + 2);
  EXPECT_EQ(missing.slot, first + 1);
  EXPECT_EQ(slotList[first].name[0], 0);
  EXPECT_EQ(slotList[missing.slot].type, 17);
  // Removing the highest slot lowers the count; a hole is reused only last.
  CMini3D::removeTextureFromCache(&missing);
  EXPECT_EQ(missing.slot, -1);
  EXPECT_EQ(slotCountUsed, first + 1);
  textureStruct gc;
  // gc reuses the slot just given back at the top, not the hole at first.
  ASSERT_TRUE(cache(gc, "gc"));
  EXPECT_EQ(gc.slot, first + 1) << "a never-used slot before the hole";
  const int hole = a.slot;
  // a sits below the top, so its removal leaves a hole and the count stays.
  CMini3D::removeTextureFromCache(&a);
  EXPECT_EQ(slotCountUsed, first + 2);
  // Fills every never-used slot up to slotCountTotal. The results are not checked; only the slots
  // used count.
  while (slotCountUsed < slotCountTotal) {
    textureStruct t;
    std::snprintf(t.name, sizeof t.name, "directHandle%d", slotCountUsed);
    String e;
    CStrList w;
    CMini3D::cacheTexture(&t, e, w);
  }
  // The holes: the failed attempts of the two placeholders (white and black
  // are missing here), the missing texture's and the removed one.
  textureStruct last;
  // With no never-used slot left, the lowest hole is handed out first.
  ASSERT_TRUE(cache(last, "plain"));
  EXPECT_EQ(last.slot, 1) << "the first hole";
  // Each remaining hole must be handed out in ascending order, so every new entry lands on exactly
  // index i.
  for (int i = 1; i < slotCountTotal; ++i)
    if (!slotList[i].name[0]) {
      textureStruct t;
      std::snprintf(t.name, sizeof t.name, "directHandle%d", 1000 + i);
      String e;
      CStrList w;
      CMini3D::cacheTexture(&t, e, w);
      EXPECT_EQ(t.slot, i);
    }
  // Slot 0 is never handed out; the nameless texture below is given slot 0.
  EXPECT_NE(hole, 0);
  textureStruct more;
  // With every slot full, one more file name is a fatal error.
  EXPECT_NE(fatalText([&] { cache(more, "plain.tga"); }).find("All texture cache slots used.  (Size is 768)!"),
            std::string::npos);
}

// A missing file gives a 64-wide checkerboard of 4x4 squares that alternate green and magenta.
TEST_F(TextureCacheTest, PlaceholderIsACheckerboard) {
  APImode = 0;
  textureStruct t;
  String error;
  ASSERT_TRUE(cache(t, "missing", &error));
  EXPECT_STREQ((const char*)error, "'missing': Error loading file");
  // Texel (x, y) of the GPU's tiled 32-bit layout as ARGB.
  const auto* bytes = static_cast<const uint8_t*>(slotList[t.slot].texels);
  auto texel = [&](int x, int y) {
    // Each 4x4 tile takes 64 bytes, 16 tiles to a row of 64 texels. In a tile, the first 32 bytes
    // hold alpha/red pairs and the next 32 green/blue pairs. Texel (5,6) is in tile 1*16+1, byte
    // 1088, at index 2*4+1 = 9, so bytes 18,19 and 50,51 of the tile.
    const uint8_t* tile = bytes + ((y / 4) * 16 + x / 4) * 64;
    const int i = (y % 4) * 4 + x % 4;
    return uint32_t(tile[2 * i]) << 24 | uint32_t(tile[2 * i + 1]) << 16 | uint32_t(tile[32 + 2 * i]) << 8 |
           tile[33 + 2 * i];
  };
  EXPECT_EQ(texel(0, 0), 0xff00ff00u);
  EXPECT_EQ(texel(4, 0), 0xffff00ffu);
  EXPECT_EQ(texel(4, 4), 0xff00ff00u);
  // 63/4 = 15 is odd, so the texel is magenta, like (4,0).
  EXPECT_EQ(texel(63, 0), 0xffff00ffu);
  EXPECT_EQ(slotList[t.slot].width, 64);
}

TEST_F(TextureCacheTest, NamesAreCheckedBeforeUse) {
  textureStruct t;
  // The name is empty. The preset slot 5 is replaced by 0 and a warning, and the call still
  // returns true.
  t.slot = 5;
  String error;
  CStrList warnings;
  EXPECT_TRUE(CMini3D::cacheTexture(&t, error, warnings));
  EXPECT_EQ(t.slot, 0);
  EXPECT_STREQ(warnings[0], "Tried to use a texture with no name");
  // Slot 0 does not count as cached, so selecting it is fatal.
  EXPECT_NE(fatalText([&] { CMini3D::texture(&t, eTextureStage0); })
                .find("Texture '' was selected for rendering without being cached"),
            std::string::npos);
  std::memset(t.name, 'a', sizeof t.name);  // 256 characters, no terminator
  const int used = slotCountUsed;
  // A name with no terminator fails and takes no slot.
  EXPECT_FALSE(CMini3D::cacheTexture(&t, error, warnings));
  EXPECT_NE(std::string((const char*)error).find(": texture name is too long"), std::string::npos);
  EXPECT_EQ(slotCountUsed, used);
  // setName rejects a name of 256 characters with a fatal error.
  EXPECT_NE(fatalText([] { textureStruct s; s.setName(std::string(256, 'b').c_str()); }).find("is too long"),
            std::string::npos);
  // Names leave "art" neither upwards nor by an absolute path: the placeholder stands in.
  STexFileHeader secret;
  secret.type = 3;
  secret.width = secret.height = 8;
  // secret.tex sits outside art, where every name below tries to reach it.
  tree.add("secret.tex", writeTexFile(secret, std::vector<uint8_t>(256, 7)));
  ASSERT_TRUE(tree.mount());
  // Names that climb up, start at the root or carry a drive all get the placeholder (type 17),
  // never the secret file's type 3.
  for (const char* hostile : {"..\\secret", "../secret", "\\secret", "c:\\secret", "sub\\..\\..\\secret"}) {
    textureStruct h;
    ASSERT_TRUE(cache(h, hostile, &error)) << hostile;
    EXPECT_EQ(slotList[h.slot].type, 17) << hostile << " must not load";
  }
}

TEST_F(TextureCacheTest, SpecialNamesAndRenderTargets) {
  // With two render targets, a reset puts them in slots 1 and 2 as type 20. Slot 2 gets back-end
  // handle 1, and "RENDERTEXTURE1" (any case) maps to it.
  gSpecialTextures.renderTextureCount = 2;
  CMini3D::resetTextureCache();
  EXPECT_EQ(slotList[1].type, 20);
  EXPECT_EQ(slotList[2].type, 20);
  EXPECT_EQ(slotList[2].hwHandle, 1);
  textureStruct t;
  ASSERT_TRUE(cache(t, "RENDERTEXTURE1"));
  EXPECT_EQ(t.slot, 2);
  // Index 2 is past the two targets, so the name is looked up as a file, is missing and gets the
  // placeholder.
  ASSERT_TRUE(cache(t, "renderTexture2"));
  EXPECT_EQ(slotList[t.slot].type, 17) << "out of range: a file (missing: the placeholder)";
  ASSERT_TRUE(cache(t, "renderCubeMap0"));
  EXPECT_EQ(slotList[t.slot].type, 17);
  gCalls.clear();
  CMini3D::texture(&CMini3D::renderTextureList[1], ETextureStage(3));
  EXPECT_EQ(gCalls, Calls{"selectRenderTexture(1,3)"});
  // Sets the special textures back for later tests.
  gSpecialTextures = {};

  CMini3D::beginRenderToTexture(3, 1);
  // A second begin before the end is fatal.
  EXPECT_NE(fatalText([] { CMini3D::beginRenderToTexture(2, 1); }).find("CMini3D::beginRenderToTexture - Already doing it"),
            std::string::npos);
  // Selecting the render texture being rendered to is fatal; target 2 is allowed.
  EXPECT_NE(fatalText([] { CMini3D::selectRenderTexture(3, eTextureStage0); })
                .find("Selecting render texture 3 and rendering to it"),
            std::string::npos);
  gCalls.clear();
  CMini3D::selectRenderTexture(2, eTextureStage0);
  CMini3D::endRenderToTexture();
  EXPECT_NE(fatalText([] { CMini3D::endRenderToTexture(); }).find("Wasn't doing it"), std::string::npos);
  // The viewport is recorded as origin plus size: 110-10 = 100 wide, 220-20 = 200 high.
  CMini3D::setWindow(10, 20, 110, 220);
  // An all-zero rectangle is replaced by the window 10,20,110,220. The second call, with one
  // non-zero value, is passed through unchanged, and the last argument is not recorded.
  CMini3D::copyBackBufferToRenderTexture(1, 0, 0, 0, 0, 0);
  CMini3D::copyBackBufferToRenderTexture(1, 0, 0, 0, 5, 0);
  EXPECT_EQ(gCalls, (Calls{"selectRenderTexture(2,0)", "endRenderToTexture()", "setViewport(10,20,100,200)",
                           "copyBackBufferToRenderTexture(1,10,20,110,220)",
                           "copyBackBufferToRenderTexture(1,0,0,0,5)"}));
  // Without the back end's render-to-texture entry, beginning is fatal.
  gAPIDLLTable.pAPIDLLbeginRenderToTexture = nullptr;
  EXPECT_NE(fatalText([] { CMini3D::beginRenderToTexture(0, 1); }).find("Need DX8 driver to render to texture"),
            std::string::npos);
}

TEST_F(TextureCacheTest, DirectHandlesSelectOnlyAllocatedBackEndTextures) {
  textureStruct plain, direct, wild;
  ASSERT_TRUE(cache(plain, "plain"));
  ASSERT_TRUE(cache(direct, "directHandle3"));
  // directHandle3 selects back-end texture 3; directHandle9999 makes no back-end call.
  ASSERT_TRUE(cache(wild, "directHandle9999"));
  gCalls.clear();
  CMini3D::texture(&direct, eTextureStage0);
  CMini3D::texture(&wild, ETextureStage(1));
  EXPECT_EQ(gCalls, Calls{"selectTexture(3,0)"});
}

TEST_F(TextureCacheTest, MemorySizesAndTheReport) {
  SAPITextureFormat f{17, 256, 256, 0, 8, 0, 0};
  // Nine levels from 256 down to 1 at 4 bytes each: 4*(65536+16384+...+1) = 349524.
  EXPECT_EQ(f.getMemorySizeInBytes(), 349524);
  f = {18, 64, 64, 0, 0, 0, 0};
  EXPECT_EQ(f.getMemorySizeInBytes(), 4608);
  f = {24, 4, 4, 0, 0, 0, 0};
  EXPECT_EQ(f.getMemorySizeInBytes(), 6 * 16 * 4);
  // Type 20, the type the render-target slots carried above, counts no memory.
  f = {20, 4, 4, 0, 0, 0, 0};
  EXPECT_EQ(f.getMemorySizeInBytes(), 0);
  EXPECT_STREQ(getTextureTypeName(59), "GC 8-bit Grayscale+Alpha");
  EXPECT_STREQ(getTextureTypeName(36), "(unknown format)");
  EXPECT_STREQ(getTextureTypeName(-4), "(unknown format)");
  EXPECT_EQ(getTextureClassForTextureType(53), 2);

  // The top level dropped: the row shows the full texture.
  STexFileHeader h;
  h.type = 17;
  h.width = h.height = 64;
  h.mipCount = 2;
  tree.add("art/big.tex", writeTexFile(h, texPayloadGC32Bit(solid(64, 64, 0xFFFFFFFF), 64, 64, 2)));
  ASSERT_TRUE(tree.mount());
  // With skipping forced, the 64x64 texture loses its top level and becomes 32 wide, while the 8x8
  // one keeps its top level. The flag is cleared before the ASSERT, so a failure cannot leave it
  // set.
  gForceSkipFirstMIP = true;
  textureStruct big, small;
  const bool ok = cache(big, "big") && cache(small, "gc");
  gForceSkipFirstMIP = false;
  ASSERT_TRUE(ok);
  EXPECT_EQ(slotList[big.slot].width, 32);
  EXPECT_EQ(slotList[big.slot].skippedFirstMip, 1);
  EXPECT_EQ(slotList[small.slot].width, 8) << "small textures keep their top level";
  std::string report;
  // Collects everything the report writes into the string.
  struct Out : COutStream {
    std::string* s;
    int putChar(uint8_t c) override { s->push_back(char(c)); return 0; }
    int write(const void* p, int n) override { s->append(static_cast<const char*>(p), size_t(n)); return n; }
  } out;
  out.s = &report;
  textureMemoryUsageReport(out, false);
  char row[200];
  // The row still shows 64x64, 2 mips and 4*(4096+1024+256) = 21504 bytes. The savings line is the
  // dropped 4*4096 = 16384 bytes, 16.0 K.
  std::snprintf(row, sizeof row, "%-64s%7d%7d%5d %-25s%10d  %s\n", "big", 64, 64, 2, "GC 32-bit", 4 * (4096 + 1024 + 256),
                "static");
  EXPECT_NE(report.find(row), std::string::npos) << report;
  EXPECT_NE(report.find("skipped mip savings 16.0 K"), std::string::npos) << report;
}

TEST_F(TextureCacheTest, StreamedEntriesLendAndTakeBackTheirTexels) {
  SAPITextureFormat f{17, 8, 8, 0, 0, 0, 0};
  textureStruct t;
  std::strcpy(t.name, "room");
  String error;
  CStrList warnings;
  // A header alone allocates a streamed texture (last argument 1) with no texels, so selecting it
  // is fatal until data is lent.
  ASSERT_TRUE(CMini3D::cacheTextureHeader(&f, &t, error, warnings));
  EXPECT_EQ(gCalls, Calls{"allocateTexture(17,8x8,1)"});
  EXPECT_FALSE(CMini3D::isTextureLoaded(&t));
  EXPECT_NE(fatalText([&] { CMini3D::texture(&t, eTextureStage0); })
                .find("Streamiing Texture 'room' was selected for rendering without it's data being loaded"),
            std::string::npos);
  uint8_t data[256] = {};
  CMini3D::loadStreamingTexture(&t, data);
  EXPECT_TRUE(CMini3D::isTextureLoaded(&t));
  // Loading twice and freeing twice are both fatal; each call expects the other state.
  EXPECT_NE(fatalText([&] { CMini3D::loadStreamingTexture(&t, data); }).find("room is already loaded"),
            std::string::npos);
  CMini3D::freeStreamingTexture(&t);
  EXPECT_NE(fatalText([&] { CMini3D::freeStreamingTexture(&t); }).find("room is not loaded"), std::string::npos);
  // Without the register entry, lending texels is fatal. The table entry is not restored in this
  // test.
  gAPIDLLTable.pAPIDLLregisterTexture = nullptr;
  EXPECT_NE(fatalText([&] { CMini3D::loadStreamingTexture(&t, data); }).find("Not in hardware mode"),
            std::string::npos);
  // A "1tex" chunk turns the streamed entry into a static one.
  STexFileHeader h;
  h.type = 17;
  h.width = h.height = 8;
  const std::vector<uint8_t> chunk = writeTexFile(h, texPayloadGC32Bit(solid(8, 8, 0xFFFFFFFF), 8, 8, 0));
  CInStreamMemory in(chunk.data(), int(chunk.size()));
  // "ROOM" finds the entry named "room", since lookup ignores case.
  cacheOptimizedTexture("ROOM", false, in);
  EXPECT_EQ(slotList[t.slot].cacheControl, eTextureStatic);
  EXPECT_TRUE(CMini3D::isTextureLoaded(&t));
}

// The streamed entry's texels belong to the room's block, which goes away
// with the room: once a chunk has made the entry static, nothing hands them out.
TEST_F(TextureCacheTest, AStreamedEntryMadeStaticForgetsTheLentTexels) {
  SAPITextureFormat f{17, 8, 8, 0, 0, 0, 0};
  textureStruct t;
  std::strcpy(t.name, "probe");
  String error;
  CStrList warnings;
  ASSERT_TRUE(CMini3D::cacheTextureHeader(&f, &t, error, warnings));
  std::vector<uint8_t> lent(256);
  CMini3D::loadStreamingTexture(&t, lent.data());
  // While streamed, the raw memory is the lent buffer itself.
  EXPECT_EQ(CMini3D::getRawTextureMemory(&t), lent.data());
  STexFileHeader h;
  h.type = 17;
  h.width = h.height = 8;
  const std::vector<uint8_t> chunk = writeTexFile(h, texPayloadGC32Bit(solid(8, 8, 0xFFFFFFFF), 8, 8, 0));
  CInStreamMemory in(chunk.data(), int(chunk.size()));
  cacheOptimizedTexture("probe", false, in);
  ASSERT_EQ(slotList[t.slot].cacheControl, eTextureStatic);
  EXPECT_EQ(CMini3D::getRawTextureMemory(&t), nullptr);
  EXPECT_EQ(slotList[t.slot].streamedData, nullptr);
  EXPECT_TRUE(CMini3D::isTextureLoaded(&t));
}

TEST_F(TextureCacheTest, BrokenFilesFailWithTheirError) {
  APImode = 0;
  STexFileHeader h;
  h.type = 3;
  h.width = h.height = 8;
  std::vector<uint8_t> good = writeTexFile(h, texPayload32Bit(solid(8, 8, 0xFFFFFFFF), 8, 8, 0));
  // Each case changes one thing in a good file. Every case is added before a single mount.
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"v6", [&] { auto b = good; b[0] = 6; return b; }()},
      {"short", std::vector<uint8_t>(good.begin(), good.end() - 1)},
      {"header", std::vector<uint8_t>(good.begin(), good.begin() + 30)},
      {"nolist", std::vector<uint8_t>(good.begin(), good.begin() + 10)},
      {"type99", [&] { auto b = good; b[24] = 99; return b; }()},
      {"huge", [&] { auto b = good; b[29] = 0x7F; return b; }()},
      // No level stored (mip count -1) before a top level's texels: nothing
      // the back end's upload of the top level could be read from.
      {"nolevels", [&] {
         STexFileHeader none = h;
         none.mipCount = -1;
         return writeTexFile(none, texPayload32Bit(solid(8, 8, 0xFFFFFFFF), 8, 8, 0));
       }()},
  };
  for (const Case& c : cases) {
    tree.add(std::string("art/") + c.name + ".tex", c.bytes);
  }
  ASSERT_TRUE(tree.mount());
  for (const Case& c : cases) {
    textureStruct t;
    String error;
    // Each broken file still caches successfully, with the generic error and the placeholder.
    EXPECT_TRUE(cache(t, c.name, &error)) << c.name;
    EXPECT_EQ(std::string((const char*)error), std::string("'") + c.name + "': Error loading file");
    EXPECT_EQ(slotList[t.slot].type, 17) << c.name << ": the placeholder";
  }
}

TEST_F(TextureCacheTest, StageStateCalls) {
  CMini3D::textureTransformActive = 0;
  // With no transform active, clearing records nothing.
  CMini3D::setTextureTransform(nullptr, -1);
  const float m[8] = {1, 0, 0, 0, 0, 1, 0, 0};
  // The stage -3 reaches the back end as 0.
  CMini3D::setTextureTransform(m, -3);
  CMini3D::setTextureTransform(nullptr, -1);
  // Repeated clears, repeated blend 12, and the first blend 0 record nothing, so only changes are
  // sent. With APImode 0 the clamp records nothing either.
  CMini3D::setTextureTransform(nullptr, -1);
  CMini3D::setMultiTextureBlend(0);
  CMini3D::setMultiTextureBlend(12);
  CMini3D::setMultiTextureBlend(12);
  APImode = 0;
  CMini3D::setTextureClamp(1, 0);
  APImode = 1;
  EXPECT_EQ(gCalls, (Calls{"setTextureTransform(m,0)", "setTextureTransform(null,-1)", "setMultiTextureBlend(12)"}));
  // Sets the blend back for later tests.
  CMini3D::setMultiTextureBlend(0);

  int links[4] = {};
  STextureDecal d[3] = {};
  // Links three decals as a list at heads[4].
  d[0].next = &d[1];
  d[1].prev = &d[0];
  d[1].next = &d[2];
  d[2].prev = &d[1];
  ourTextureDecalManager.heads[4] = &d[0];
  // Every decal in the list has both links cleared, but heads[4] still points at d[0]. The kills
  // of 0 and 0xFFFF must simply return.
  ourTextureDecalManager.kill(0x10000 | 5);
  for (const STextureDecal& x : d) EXPECT_TRUE(x.prev == nullptr && x.next == nullptr);
  EXPECT_EQ(ourTextureDecalManager.heads[4], &d[0]) << "the head stays";
  ourTextureDecalManager.kill(0);
  ourTextureDecalManager.kill(0xFFFF);
  // Clears the head so the manager holds no pointer into this stack frame.
  ourTextureDecalManager.heads[4] = nullptr;
  (void)links;
}

}  // namespace

namespace {

// Every truncation and seeded byte noise of a good file: each load ends with
// a result (or a fatal report) and reads nothing outside its data.
TEST_F(TextureCacheTest, HostileChunksEndCleanly) {
  APImode = 0;
  STexFileHeader h;
  h.type = 17;
  h.width = h.height = 8;
  h.mipCount = 1;
  h.dependencies = {"a", "bb"};
  const std::vector<uint8_t> good = writeTexFile(h, texPayloadGC32Bit(solid(8, 8, 0x11223344), 8, 8, 1));
  uint32_t seed = 12345;
  // fatalText catches a fatal report. Removing "hostile" afterwards makes every feed start with no
  // entry of that name.
  auto feed = [&](const std::vector<uint8_t>& bytes) {
    fatalText([&] {
      CInStreamMemory in(bytes.data(), int(bytes.size()));
      cacheOptimizedTexture("hostile", false, in);
    });
    textureStruct t;
    std::strcpy(t.name, "hostile");
    CMini3D::removeTextureFromCache(&t);
  };
  // Every prefix of the good file, from empty to one byte short.
  for (size_t n = 0; n < good.size(); ++n) feed(std::vector<uint8_t>(good.begin(), good.begin() + long(n)));
  // 300 rounds of a linear congruential generator. Each round overwrites four bytes, with the
  // index from the bits above bit 8 and the value from the top byte; the fixed seed makes every
  // run the same.
  for (int round = 0; round < 300; ++round) {
    std::vector<uint8_t> bytes = good;
    for (int k = 0; k < 4; ++k) {
      seed = seed * 1103515245u + 12345u;
      bytes[(seed >> 8) % bytes.size()] = uint8_t(seed >> 24);
    }
    feed(bytes);
  }
  std::vector<uint8_t> noise(200);
  for (uint8_t& b : noise) b = uint8_t((seed = seed * 1103515245u + 12345u) >> 24);
  // Only the first four bytes of the noise are fixed; the rest come from the generator.
  noise[0] = 7, noise[1] = noise[2] = noise[3] = 0;
  feed(noise);
}

}  // namespace

namespace {

TEST_F(TextureCacheTest, RenderTextureDebugViewDrawsTheTargetAndRestoresFlags) {
  CMini3D::blendFlag = 1;
  CMini3D::polyFlag = 0x40;
  gCalls.clear();
  // Draws render target 2 with a four-vertex list and puts blendFlag and polyFlag back as they
  // were.
  CMini3D::renderRenderTextureToScreen(2);
  EXPECT_EQ(gCalls, (Calls{"selectRenderTexture(2,0)", "polyListD3DTL(4,2)"}));
  EXPECT_EQ(CMini3D::blendFlag, 1);
  EXPECT_EQ(CMini3D::polyFlag, 0x40);
  // Sets the flags back to the values later tests start from.
  CMini3D::blendFlag = 0;
  CMini3D::polyFlag = 0xC0;
}

// The loading screen caches, draws and removes its textures under the render
// lock while the main thread loads the level's: a change the main thread makes
// to the cache must hold the same lock, or the screen thread's own changes land
// in the middle of it (two threads handed one slot; an entry cleared while the
// other fills it, which gave the back end a texture with no type). Each back-end
// texture call made mid-change lets a second thread try to take the lock, as a
// screen thread starting a frame would.
TEST_F(TextureCacheTest, ChangesBesideAScreenThreadHoldTheRenderLock) {
  // The hooks below become plain function pointers, so they cannot capture; the counters are
  // static to be shared with them.
  static int calls, enteredBeside;
  static auto besideThread = [] {
    ++calls;
    // A separate thread only tries the lock, so it can never block. Joining means its result is
    // known before the hook returns.
    std::thread screen([] {
      if (OSTryLockMutex(CMini3D::mutex)) {
        ++enteredBeside;
        OSUnlockMutex(CMini3D::mutex);
      }
    });
    screen.join();
  };
  SAPIDLLTable& t = gAPIDLLTable;
  // The original table is put back at the end.
  const SAPIDLLTable saved = t;
  t.pAPIDLLallocateTexture = [](const SAPITextureFormat* f, bool streamed) {
    besideThread();
    return APIDLLallocateTexture(f, streamed);
  };
  t.pAPIDLLuploadTexture = [](int h, const SAPITexture* x) {
    besideThread();
    return APIDLLuploadTexture(h, x);
  };
  t.pAPIDLLfreeTexture = [](int h) {
    besideThread();
    return APIDLLfreeTexture(h);
  };
  t.pAPIDLLregisterTexture = [](int, void*) {
    besideThread();
    return 1;
  };
  t.pAPIDLLunregisterTexture = [](int) {
    besideThread();
    return 0;
  };

  textureStruct plain, room, memory;
  SAPITextureFormat f{17, 8, 8, 0, 0, 0, 0};
  std::strcpy(room.name, "room");
  std::strcpy(memory.name, "memory");
  std::vector<uint8_t> lent(256);
  STexFileHeader h;
  h.type = 17;
  h.width = h.height = 8;
  const std::vector<uint8_t> chunk = writeTexFile(h, texPayloadGC32Bit(solid(8, 8, 0xFFFFFFFF), 8, 8, 0));
  // The order matters: plain is removed after it is cached, and the room header must exist before
  // its texels are lent, freed and replaced by the chunk.
  const std::pair<const char*, std::function<void()>> changes[] = {
      {"cacheTexture", [&] { ASSERT_TRUE(cache(plain, "plain")); }},
      {"removeTextureFromCache", [&] { CMini3D::removeTextureFromCache(&plain); }},
      {"cacheTextureHeader", [&] {
         String error;
         CStrList warnings;
         ASSERT_TRUE(CMini3D::cacheTextureHeader(&f, &room, error, warnings));
       }},
      {"loadStreamingTexture", [&] { CMini3D::loadStreamingTexture(&room, lent.data()); }},
      {"freeStreamingTexture", [&] { CMini3D::freeStreamingTexture(&room); }},
      {"cacheOptimizedTexture", [&] {
         CInStreamMemory in(chunk.data(), int(chunk.size()));
         cacheOptimizedTexture("room", false, in);
       }},
      {"memoryTexture", [&] {
         SAPITexture tex;
         tex.type = 17;
         tex.width = tex.height = 8;
         tex.transparency = tex.mipCount = 0;
         tex.parameter = 0.0f;
         tex.parameter2 = 0;
         tex.texels = ourMalloc2(256);  // the cache takes it and frees it after the upload
         CMini3D::memoryTexture(&memory, tex);
       }},
      {"freeAllTextures", [&] { freeAllTextures(); }},
  };
  // Turns on locking; each change must leave lockCount at 0, so it has released the lock it took.
  CMini3D::beginThreadsafe();
  for (const auto& [name, change] : changes) {
    calls = enteredBeside = 0;
    change();
    EXPECT_GT(calls, 0) << name << " reached the back end";
    EXPECT_EQ(enteredBeside, 0) << name << ": a screen thread took the render lock mid-change";
    EXPECT_EQ(CMini3D::lockCount, 0) << name;
  }
  CMini3D::endThreadsafe();
  t = saved;
}

}  // namespace
