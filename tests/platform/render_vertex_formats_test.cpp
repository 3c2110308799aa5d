// Vertex formats: the fixed attribute formats, the packet header's byte
// layout, and the vertex description a packet header gives.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "host/gx/gx_host.h"
#include "platform/render_state_ops.h"
#include "platform/vertex_formats.h"

namespace {

// Each test starts from a known GX state. SetUp puts the host GX into manual GPU mode, gives
// GXInit a zeroed 0x40000-byte FIFO, and clears the vertex type cache and both global switches, so
// no earlier test's state leaks in. setupVertexDescs runs last, and the format tables checked
// below come from it.
class VertexFormats : public ::testing::Test {
 protected:
  void SetUp() override {
    hostGXSetGpuMode(kGXGpuManual);
    // The FIFO is a fixture member, so its storage lives until TearDown shuts the host down.
    fifo.assign(0x40000, 0);
    GXInit(fifo.data(), 0x40000);
    resetVertexTypeCache();
    directSkeletalPosNormMode = false;
    forceStateChanges = false;
    setupVertexDescs();
  }
  // Recording is switched off and cleared here, so calls recorded in one test never count towards
  // another test's hostGXCountRecorded.
  void TearDown() override {
    hostGXShutdown();
    hostGXRecord(false);
    hostGXClearRecord();
  }
  // Builds a packet header from the flags, index type and format a test chooses, with fixed
  // fraction bits: positions 7, uv1 12, uv2 11, and uv0 and uv3 at -1. The packet tests expect
  // position frac 7, TEX1/TEX2 frac 12/11 and a GX_F32 TEX0 from these values.
  static SGCPacketHeader header(uint32_t flags, uint8_t indexType, uint8_t format) {
    SGCPacketHeader h;
    h.vertexDataFlags = flags;
    h.indexType = indexType;
    h.vertexFormat = format;
    h.posFracBits = 7;
    h.uv0FracBits = -1;
    h.uv1FracBits = 12;
    h.uv2FracBits = 11;
    h.uv3FracBits = -1;
    return h;
  }
  // desc returns the host's current description of one attribute (GX_NONE, GX_DIRECT, GX_INDEX8 or
  // GX_INDEX16). fmt returns the attribute format stored for table f.
  static uint8_t desc(GXAttr a) { return hostGXGetState().vtxDesc[a]; }
  static const GXAttrFmtState& fmt(int f, GXAttr a) { return hostGXGetState().vtxAttrFmt[f][a]; }
  std::vector<uint8_t> fifo;
};

}  // namespace

// Formats 0 to 6 are fixed tables. Formats 0 and 6 store positions as F32 with frac 0, and the
// rest as S16 with frac 7, 7, 5, 3, 3. TEX3 is F32 frac 0 only in format 0, and S16 frac 10
// everywhere else, format 6 included.
TEST_F(VertexFormats, FixedAttributeFormatTables) {
  struct {
    int format;
    uint8_t posType, posFrac, clr0;
  } rows[] = {{0, GX_F32, 0, GX_RGBA8}, {1, GX_S16, 7, GX_RGB565}, {2, GX_S16, 7, GX_RGBA8},
              {3, GX_S16, 5, GX_RGB565}, {4, GX_S16, 3, GX_RGB565}, {5, GX_S16, 3, GX_RGBA8},
              {6, GX_F32, 0, GX_RGBA4}};
  // Each expectation streams the format number, so a failure names the row.
  for (auto r : rows) {
    EXPECT_EQ(fmt(r.format, GX_VA_POS).type, r.posType) << r.format;
    EXPECT_EQ(fmt(r.format, GX_VA_POS).frac, r.posFrac) << r.format;
    EXPECT_EQ(fmt(r.format, GX_VA_CLR0).type, r.clr0) << r.format;
    EXPECT_EQ(fmt(r.format, GX_VA_TEX3).type, r.format == 0 ? GX_F32 : GX_S16) << r.format;
    EXPECT_EQ(fmt(r.format, GX_VA_TEX3).frac, r.format == 0 ? 0 : 10) << r.format;
  }
  EXPECT_EQ(fmt(1, GX_VA_NRM).type, GX_S8);
  EXPECT_EQ(fmt(1, GX_VA_NRM).frac, 6);
  EXPECT_EQ(fmt(1, GX_VA_CLR1).type, GX_RGBA4);
}

// Byte i is 0xA0+i, so each field's expected value shows which bytes it came from and in what
// order. displayListSize, flags and size are bytes 0-3, 4-7 and 8-11, most significant first. The
// stride is byte 12 and posFracBits is byte 13, read signed so 0xFF gives -1. vertexFormat is byte
// 16, version byte 17 and skinOffsetUnits byte 22.
TEST_F(VertexFormats, PacketHeaderBytesAreBigEndian) {
  uint8_t bytes[kSGCPacketHeaderSize];
  for (int i = 0; i < kSGCPacketHeaderSize; ++i) bytes[i] = uint8_t(0xA0 + i);
  bytes[13] = 0xFF;  // float positions
  SGCPacketHeader h = SGCPacketHeader::read(bytes);
  EXPECT_EQ(h.displayListSize, 0xA0A1A2A3u);
  EXPECT_EQ(h.vertexDataFlags, 0xA4A5A6A7u);
  EXPECT_EQ(h.vertexDataSize, 0xA8A9AAABu);
  EXPECT_EQ(h.vertexStride, 0xAC);
  EXPECT_EQ(h.posFracBits, -1);
  EXPECT_EQ(h.vertexFormat, 0xB0);
  EXPECT_EQ(h.version, 0xB1);
  EXPECT_EQ(h.skinOffsetUnits, 0xB6);
  uint8_t back[kSGCPacketHeaderSize];
  // write must give back the first 23 bytes unchanged, including those not asserted field by
  // field, and zero every byte after them.
  h.write(back);
  for (int i = 0; i < 23; ++i) EXPECT_EQ(back[i], bytes[i]) << i;
  for (int i = 23; i < kSGCPacketHeaderSize; ++i) EXPECT_EQ(back[i], 0) << i;
}

// The first call with a fixed type sets POS, NRM, CLR0 and TEX0 to direct. Repeating the same type
// is served from the cache with no GXClearVtxDesc, until forceStateChanges makes the call describe
// it again once.
TEST_F(VertexFormats, FixedTypesUseTheirDescriptionOnceUnlessForced) {
  setVertexType(eWiiVertexLitColored, nullptr);
  EXPECT_EQ(desc(GX_VA_POS), GX_DIRECT);
  EXPECT_EQ(desc(GX_VA_NRM), GX_DIRECT);
  EXPECT_EQ(desc(GX_VA_CLR0), GX_DIRECT);
  EXPECT_EQ(desc(GX_VA_TEX0), GX_DIRECT);
  // Recording starts only after the first call, so just the later calls are counted.
  hostGXRecord(true);
  setVertexType(eWiiVertexLitColored, nullptr);
  EXPECT_EQ(hostGXCountRecorded("GXClearVtxDesc"), 0u);
  forceStateChanges = true;
  setVertexType(eWiiVertexLitColored, nullptr);
  EXPECT_EQ(hostGXCountRecorded("GXClearVtxDesc"), 1u);
  // Switching to the coloured type drops the normal but keeps direct colour.
  setVertexType(eWiiVertexColored, nullptr);
  EXPECT_EQ(desc(GX_VA_NRM), GX_NONE);
  EXPECT_EQ(desc(GX_VA_CLR0), GX_DIRECT);
  EXPECT_EQ(vtxFlagList[1], 0x60011u);
}

// Every case uses index type 2 and format 7. Index type 2 makes the position, normal and TEX0
// GX_INDEX16 (type 1 gives GX_INDEX8, checked below). The flags pick NRM or NBT, which colours and
// extra uv slots appear, and format 7's CLR0 type. Position S16 frac 7 comes from header()'s
// posFracBits.
TEST_F(VertexFormats, PacketDescriptionFollowsTheFlags) {
  struct {
    uint32_t flags;
    GXAttr normal;
    uint8_t clr0, clr1, tex1, tex2, tex3;
    uint8_t clr0Format;
  } cases[] = {
      // colour 0 with alpha and colour 1; uv sets A and B on slots 1 and 2
      {0x19 | 0x20000 | 0x40000 | 0x80000 | 0x20 | 0x40, GX_VA_NRM, GX_INDEX16, GX_INDEX16, GX_INDEX16, GX_INDEX16,
       GX_NONE, GX_RGBA8},
      // colour without alpha: RGB565; NBT normal
      {0x99 | 0x20000, GX_VA_NBT, GX_INDEX16, GX_NONE, GX_NONE, GX_NONE, GX_NONE, GX_RGB565},
      // light map with alpha but no colour 0: only colour 0 even with 0x80000
      {0x19 | 0x400 | 0x40000 | 0x80000 | 0x20, GX_VA_NRM, GX_INDEX16, GX_NONE, GX_INDEX16, GX_INDEX16, GX_NONE,
       GX_RGB565},
      // no colour at all
      {0x19 | 0x400, GX_VA_NRM, GX_NONE, GX_NONE, GX_INDEX16, GX_NONE, GX_NONE, GX_RGBA4},
  };
  for (auto c : cases) {
    SGCPacketHeader h = header(c.flags, 2, 7);
    setVertexType(eWiiVertexPacket, &h);
    EXPECT_EQ(desc(GX_VA_POS), GX_INDEX16) << std::hex << c.flags;
    EXPECT_EQ(desc(c.normal), GX_INDEX16) << std::hex << c.flags;
    EXPECT_EQ(desc(GX_VA_CLR0), c.clr0) << std::hex << c.flags;
    EXPECT_EQ(desc(GX_VA_CLR1), c.clr1) << std::hex << c.flags;
    EXPECT_EQ(desc(GX_VA_TEX0), GX_INDEX16) << std::hex << c.flags;
    EXPECT_EQ(desc(GX_VA_TEX1), c.tex1) << std::hex << c.flags;
    EXPECT_EQ(desc(GX_VA_TEX2), c.tex2) << std::hex << c.flags;
    EXPECT_EQ(desc(GX_VA_TEX3), c.tex3) << std::hex << c.flags;
    EXPECT_EQ(fmt(7, GX_VA_CLR0).type, c.clr0Format) << std::hex << c.flags;
    EXPECT_EQ(fmt(7, GX_VA_POS).type, GX_S16);
    EXPECT_EQ(fmt(7, GX_VA_POS).frac, 7);
    EXPECT_EQ(fmt(7, GX_VA_TEX0).type, GX_F32);
  }
  // The first extra set takes the light map's fraction bits when present.
  SGCPacketHeader h = header(0x19 | 0x400 | 0x20, 1, 7);
  // The expected fractions 12 and 11 are header()'s uv1FracBits and uv2FracBits.
  setVertexType(eWiiVertexPacket, &h);
  EXPECT_EQ(desc(GX_VA_POS), GX_INDEX8);
  EXPECT_EQ(fmt(7, GX_VA_TEX1).frac, 12);
  EXPECT_EQ(fmt(7, GX_VA_TEX2).frac, 11);
}

// With no header a packet type has nothing to describe, so not a single GX call is recorded and
// the coloured description stays.
TEST_F(VertexFormats, PacketWithoutHeaderChangesNothing) {
  setVertexType(eWiiVertexColored, nullptr);
  hostGXRecord(true);
  setVertexType(eWiiVertexPacket, nullptr);
  EXPECT_TRUE(hostGXRecorded().empty());
}

// In direct skeletal mode positions and normals are direct while colour stays indexed.
// setVertexType clears the switch each time it is used, so it covers one call only.
TEST_F(VertexFormats, DirectSkinnedPositionsLastOneSetUpOnly) {
  SGCPacketHeader h = header(0x19 | 0x20000 | 0x40000, 2, 2);
  directSkeletalPosNormMode = true;
  setVertexType(eWiiVertexPacket, &h);
  EXPECT_EQ(desc(GX_VA_POS), GX_DIRECT);
  EXPECT_EQ(desc(GX_VA_NRM), GX_DIRECT);
  EXPECT_EQ(desc(GX_VA_CLR0), GX_INDEX16);
  EXPECT_FALSE(directSkeletalPosNormMode);
  // A second direct draw with the same packet keeps the description and still
  // consumes the switch, so the next plain packet draw is indexed again.
  directSkeletalPosNormMode = true;
  setVertexType(eWiiVertexPacket, &h);
  EXPECT_FALSE(directSkeletalPosNormMode);
  EXPECT_EQ(desc(GX_VA_POS), GX_DIRECT);
  // Same header, switch off: the description goes back to indexed, so the cache has to tell the
  // direct layout apart from the indexed one.
  setVertexType(eWiiVertexPacket, &h);
  EXPECT_EQ(desc(GX_VA_POS), GX_INDEX16);
  EXPECT_EQ(desc(GX_VA_NRM), GX_INDEX16);
}

// A repeated header with format 3 is taken from the cache with no GXClearVtxDesc. Changing the
// format to 6 describes the packet again once.
TEST_F(VertexFormats, SamePacketLayoutIsNotDescribedAgainUnlessFormatSixOrSeven) {
  SGCPacketHeader h = header(0x19 | 0x20000, 1, 3);
  setVertexType(eWiiVertexPacket, &h);
  hostGXRecord(true);
  setVertexType(eWiiVertexPacket, &h);
  EXPECT_EQ(hostGXCountRecorded("GXClearVtxDesc"), 0u);
  h.vertexFormat = 6;
  setVertexType(eWiiVertexPacket, &h);
  EXPECT_EQ(hostGXCountRecorded("GXClearVtxDesc"), 1u);
  EXPECT_EQ(hostGXCountRecorded("GXSetVtxAttrFmt"), 0u);  // format 7 only for packets that name it
}
