// Render packets and meshes: headers, data, banks, streamed blocks, reports,
// and every fatal stop of a bad or hostile file.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/memory_stream.h"
#include "host/gx/gx.h"
#include "host/gx/gx_host.h"
#include "host/os/os_memory.h"
#include "render/mesh.h"
#include "render/morph.h"
#include "platform/vertex_formats.h"
#include "render/render_records.h"
#include "tests/core/fatal_capture.h"
#include "tools/packet_writer.h"
#include "tools/rendpkt_writer.h"

namespace {

// Loading invalidates the GPU's vertex cache: a GPU with a FIFO to take it.
class RenderPacket : public ::testing::Test {
 protected:
  // The host GPU runs in manual mode on a zeroed 0x10000-byte FIFO. TearDown shuts it down before
  // the fixture's fifo vector is destroyed, so the GPU never outlives its buffer.
  void SetUp() override {
    hostGXSetGpuMode(kGXGpuManual);
    fifo.assign(0x10000, 0);
    GXInit(fifo.data(), uint32_t(fifo.size()));
  }
  void TearDown() override { hostGXShutdown(); }
  std::vector<uint8_t> fifo;
};
using Mesh = RenderPacket;

// A real GPU block of one triangle (its byte 17 is the packet data version).
std::vector<uint8_t> gpuBlock() {
  // Vertex 0 stays at the origin, vertex 1 moves to x = 1 and vertex 2 to y = 1. The indices 0, 1,
  // 2 then name each record exactly once.
  std::vector<SPacketVertex> v(3);
  v[1].position[0] = 1;
  v[2].position[1] = 1;
  return writeGCPacket(SPacketLayout(), v, {0, 1, 2});
}

// A bone-vertex block of the same triangle, with its skin records.
std::vector<uint8_t> skinnedBlock() {
  std::vector<SPacketVertex> v(3);
  v[1].position[0] = 1;
  v[2].position[1] = 1;
  return writeSkinnedPacket(0, 8, v, {}, {0, 1, 2});
}

// A valid three-vertex, one-face packet of the given type. Cases that need a bad file change one
// field of it after it is built.
SRenderPacketDesc packetDesc(int vertexType = 6) {
  SRenderPacketDesc p;
  p.vertexType = vertexType;
  p.vertexCount = 3;
  p.faceCount = 1;
  p.packetInfo = 0x1234;
  // Only the bone packet type gets the skinned block. Every other type, including the unsupported
  // 5 in the hostile cases, carries the plain GPU block.
  p.gpuData = vertexType == CRenderPacket::kBonePacket ? skinnedBlock() : gpuBlock();
  return p;
}

// Header bytes come first and data bytes follow, the order in which loadPacket reads them back.
std::vector<uint8_t> packetFile(const SRenderPacketDesc& p) {
  std::vector<uint8_t> out;
  appendRenderPacketHeader(out, p);
  appendRenderPacketData(out, p);
  return out;
}

// Returns the fatal report, or an empty string when both reads finish. The stream lives only
// inside the lambda, and loadHeader must run before loadData because the data read depends on the
// sizes in the header.
std::string loadPacket(const std::vector<uint8_t>& file, CRenderPacket& packet) {
  return fatalMessageOf([&] {
    CInStreamMemory in(file.data(), int(file.size()));
    packet.loadHeader(in);
    packet.loadData(in);
  });
}

TEST_F(RenderPacket, LoadsBothVertexTypesIntoTheirBanksAligned) {
  for (int type : {4, 6}) {
    SCOPED_TRACE(type);
    SRenderPacketDesc desc = packetDesc(type);
    CRenderPacket packet;
    ASSERT_EQ(loadPacket(packetFile(desc), packet), "");
    EXPECT_EQ(packet.vertexType, type);
    EXPECT_EQ(packet.dataSize, int(desc.gpuData.size()));
    EXPECT_EQ(packet.vertexCount, 3);
    EXPECT_EQ(packet.faceCount, 1);
    EXPECT_EQ(packet.packetInfo, 0x1234);
    EXPECT_EQ(packet.morphTargetCount, 0);
    EXPECT_EQ(packet.indices, nullptr);
    ASSERT_NE(packet.data, nullptr);
    // The GPU block must start on a 64-byte boundary.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(packet.data) % 64, 0u);
    // Type 4 data is placed in host region 1 and type 6 data in region 2.
    EXPECT_TRUE(hostMemoryRegion(type == 4 ? 1 : 2).contains(packet.data));
    EXPECT_EQ(std::memcmp(packet.data, desc.gpuData.data(), desc.gpuData.size()), 0);
    // freeMemory must clear both the pointer and the size, so the packet is left with no data.
    packet.freeMemory();
    EXPECT_EQ(packet.data, nullptr);
    EXPECT_EQ(packet.dataSize, 0);
  }
}

TEST_F(RenderPacket, MorphTargetsReadTheirRecordsInOrder) {
  SRenderPacketDesc desc = packetDesc();
  // Target 0 promises 2 vertices in 56 bytes, so each record is 28 bytes; target 2 promises 1
  // vertex in 28 bytes. Index 55 and index 27 are therefore the last bytes of each list.
  desc.morphs.resize(3);
  desc.morphs[0] = {2, 5, 2, std::vector<uint8_t>(56, 0xAB)};
  desc.morphs[1] = {-1, 7, 0, {}};  // no vertices: nothing read
  desc.morphs[2] = {4, 1, 1, std::vector<uint8_t>(28, 0xCD)};
  CRenderPacket packet;
  ASSERT_EQ(loadPacket(packetFile(desc), packet), "");
  ASSERT_EQ(packet.morphTargetCount, 3);
  EXPECT_EQ(packet.morphTargets[0].index, 2);
  EXPECT_EQ(packet.morphTargets[0].vertexChannel, 5);
  EXPECT_EQ(packet.morphTargets[0].getVertexCount(), 2);
  EXPECT_EQ(packet.morphTargets[0].vertexList[55], 0xAB);
  EXPECT_EQ(packet.morphTargets[1].vertexList, nullptr);
  EXPECT_EQ(packet.morphTargets[2].index, 4);
  EXPECT_EQ(packet.morphTargets[2].vertexList[0], 0xCD);
  EXPECT_EQ(packet.morphTargets[2].vertexList[27], 0xCD);
}

// A second header with a smaller vertex count (2 after 4) must keep the list already allocated
// rather than replace it.
TEST(MorphTarget, ASmallerLaterCountKeepsTheList) {
  CMorphTarget target;
  EXPECT_EQ(target.index, -1);
  EXPECT_EQ(target.vertexChannel, -1);
  std::vector<uint8_t> headers;
  SRenderPacketDesc desc;
  desc.morphs = {{1, 2, 4, {}}, {1, 2, 2, {}}};
  appendRenderPacketHeader(headers, desc);
  // Adds 4 × 28 = 112 zero bytes after the headers, so the reads the counts promise stay inside
  // the stream.
  headers.resize(headers.size() + 4 * 28);  // room for the records the counts promise
  CInStreamMemory in(headers.data(), int(headers.size()));
  // Skips 28 bytes so that reading starts at the first target's header.
  in.seek(28, 0);
  ASSERT_TRUE(target.loadHeader(in));
  const uint8_t* list = target.vertexList;
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list[4 * 28 - 1], 0);  // new records are zeroed
  ASSERT_TRUE(target.loadHeader(in));
  EXPECT_EQ(target.getVertexCount(), 2);
  EXPECT_EQ(target.vertexList, list);
}

TEST_F(RenderPacket, BadAndHostileFilesStopWithTheirReports) {
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    std::string message;
  };
  // Builds the default packet, applies one change to it and serializes the result, so each case
  // differs from a good file in a single field.
  auto with = [](auto change) {
    SRenderPacketDesc p = packetDesc();
    change(p);
    return packetFile(p);
  };
  std::vector<Case> cases = {
      {"version 8", with([](SRenderPacketDesc& p) { p.version = 8; }), "CRenderPacket::loadBinary - Unknown version : 8"},
      {"version 10", with([](SRenderPacketDesc& p) { p.version = 10; }),
       "CRenderPacket::loadBinary - Unknown version : 10"},
      {"type 5", with([](SRenderPacketDesc& p) { p.vertexType = 5; }),
       "Unsupported vertex type.  Please rebuild assets non-incrementally."},
      {"data version 6", with([](SRenderPacketDesc& p) { p.gpuData[17] = 6; }),
       "Render packet version out of date.  Rebuild all sets/model non-incrementally!"},
      {"no data", with([](SRenderPacketDesc& p) { p.dataSize = 0; }), "No data has been stored. Plonk!!"},
      {"data past the end", with([](SRenderPacketDesc& p) { p.dataSize = 0x7FFFFFF0; }),
       "CRenderPacket::loadData - 2147483632 bytes of data do not fit the file"},
      {"morph count past the end", with([](SRenderPacketDesc& p) { p.morphCount = 0x10000000; }),
       "CRenderPacket::loadHeader - 268435456 morph targets do not fit the file"},
      {"morph vertices past the end", with([](SRenderPacketDesc& p) { p.morphs = {{0, 0, 0x7FFFFFF, {}}}; }),
       "CMorphTarget::setMorphCount - 134217727 is not valid"},
      {"negative morph vertices", with([](SRenderPacketDesc& p) { p.morphs = {{0, 0, -1, {}}}; }),
       "CMorphTarget::setMorphCount - -1 is not valid"},
      {"morph records cut off", with([](SRenderPacketDesc& p) { p.morphs = {{0, 0, 1, std::vector<uint8_t>(27)}}; }),
       "CMorphTarget::loadData - unable to read vertexList."},
      {"header cut off", std::vector<uint8_t>{9, 0, 0, 0, 1, 0}, "CRenderPacket::loadHeader - unable to read the header."},
  };
  // The header claims one morph target but only four bytes of it follow. The count check then
  // stops the load before any field of the target is read.
  SRenderPacketDesc cutMorph = packetDesc();
  cutMorph.morphCount = 1;
  std::vector<uint8_t> header;
  appendRenderPacketHeader(header, cutMorph);
  header.insert(header.end(), {1, 0, 2, 0});
  cases.push_back({"morph header cut off", header, "CRenderPacket::loadHeader - 1 morph targets do not fit the file"});
  // Each case gets a fresh packet, so no state from an earlier case carries into the next report.
  for (const Case& c : cases) {
    CRenderPacket packet;
    EXPECT_EQ(loadPacket(c.file, packet), c.message) << c.what;
  }
  // A target read on its own names the field that was cut off.
  const uint8_t part[4] = {1, 0, 2, 0};
  // The four bytes run out before vertexChannel is complete, so the report names that field.
  CMorphTarget target;
  EXPECT_EQ(fatalMessageOf([&] {
              CInStreamMemory in(part, 4);
              target.loadHeader(in);
            }),
            "CMorphTarget::loadHeader - unable to read vertexChannel.");
}

// Hostile GPU data: the GPU walks a packet's display list and reads the
// vertex records its indices name without bounds, so a list or an index that
// reaches past the data stops the load (loaded or streamed), while a list
// naming the last record still loads.
TEST_F(RenderPacket, DisplayListsReachingPastTheirDataStop) {
  // Only vertex 2 is moved; with three records, index 3 is the first index past the vertex data.
  std::vector<SPacketVertex> v(3);
  v[2].position[1] = 1;
  auto packet = [&](const SPacketLayout& layout, std::vector<uint16_t> triangles) {
    SRenderPacketDesc p = packetDesc();
    p.gpuData = writeGCPacket(layout, v, triangles);
    return p;
  };
  // Writes a 32-bit value at byte offset `at`, most significant byte first; for example 0x10000
  // becomes 00 01 00 00. The cases use offset 0 to enlarge the display list and offset 8 to
  // enlarge or shrink the vertex data.
  auto patched = [](SRenderPacketDesc p, size_t at, uint32_t value) {
    for (int k = 0; k < 4; ++k) p.gpuData[at + size_t(k)] = uint8_t(value >> (24 - 8 * k));
    return p;
  };
  // indexType 1 makes the display list use the 8-bit indices of the "8-bit" cases.
  SPacketLayout bytes8;
  bytes8.indexType = 1;
  // Extra colour, alpha, light-map and UV attributes make each vertex record larger. The
  // past-the-end check must therefore scale with the layout's record size, not just the vertex
  // count.
  SPacketLayout rich;
  rich.flags = kVtxFlagColor0 | kVtxFlagAlpha | kVtxFlagColor1 | kVtxFlagLightMapUV | kVtxFlagUVSetA;
  rich.posFracBits = 6;
  const std::string past = "Render packet data is broken: display list names a vertex past the vertex data.";
  const struct {
    const char* what;
    SRenderPacketDesc desc;
    std::string message;
  } cases[] = {
      {"last vertex", packet(SPacketLayout(), {0, 1, 2}), ""},
      {"last vertex, 8-bit, many attributes", packet(rich, {2, 1, 0}), ""},
      {"vertex past the end", packet(SPacketLayout(), {0, 1, 3}), past},
      {"8-bit index past the end", packet(bytes8, {0, 255, 1}), past},
      {"many attributes past the end", packet(rich, {0, 3, 1}), past},
      {"list past the data", patched(packet(SPacketLayout(), {0, 1, 2}), 0, 0x10000), "Render packet data is broken: display list runs past the data."},
      {"vertex data past the data", patched(packet(SPacketLayout(), {0, 1, 2}), 8, 0x7FFFFFFF),
       "Render packet data is broken: vertex data runs past the data."},
      {"vertex data cut to two records", patched(packet(SPacketLayout(), {0, 1, 2}), 8, 2 * uint32_t(packetVertexRecordSize(SPacketLayout()))), past},
  };
  // Each case runs twice: once through the full load, and once streamed from a block the test
  // owns. Both runs must give the same report.
  for (const auto& c : cases) {
    CRenderPacket loaded;
    EXPECT_EQ(loadPacket(packetFile(c.desc), loaded), c.message) << c.what;
    std::vector<uint8_t> header;
    appendRenderPacketHeader(header, c.desc);
    void* block = CRenderPacket::allocPacketMemory(int(c.desc.gpuData.size()));
    std::memcpy(block, c.desc.gpuData.data(), c.desc.gpuData.size());
    CRenderPacket streamed;
    EXPECT_EQ(fatalMessageOf([&] {
                CInStreamMemory in(header.data(), int(header.size()));
                streamed.loadHeader(in);
                streamed.loadStreamingData(block);
              }),
              c.message)
        << c.what << " (streamed)";
    // The block is the test's own, so freeStreamingData releases only the packet's hold on it and
    // freePacketMemory returns the block itself.
    streamed.freeStreamingData();
    CRenderPacket::freePacketMemory(block);
  }
}

// Streaming borrows the caller's block: loading and freeing the streamed data must leave every
// byte of it unchanged.
TEST_F(RenderPacket, StreamedBlocksStayTheCallers) {
  SRenderPacketDesc desc = packetDesc();
  std::vector<uint8_t> header;
  appendRenderPacketHeader(header, desc);
  void* block = CRenderPacket::allocPacketMemory(int(desc.gpuData.size()));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 64, 0u);
  EXPECT_TRUE(hostMemoryRegion(2).contains(block));
  std::memcpy(block, desc.gpuData.data(), desc.gpuData.size());
  {
    CRenderPacket packet;
    CInStreamMemory in(header.data(), int(header.size()));
    packet.loadHeader(in);
    EXPECT_FALSE(packet.isStreamingDataLoaded());
    packet.loadStreamingData(block);
    EXPECT_TRUE(packet.isStreamingDataLoaded());
    packet.freeStreamingData();
    EXPECT_FALSE(packet.isStreamingDataLoaded());
  }
  EXPECT_EQ(std::memcmp(block, desc.gpuData.data(), desc.gpuData.size()), 0);
  // Setting the data version byte to 6 makes the block out of date. The stale packet has only
  // dataSize set and no header, so the version check depends on the block alone.
  static_cast<uint8_t*>(block)[17] = 6;
  CRenderPacket stale;
  stale.dataSize = int(desc.gpuData.size());
  EXPECT_EQ(fatalMessageOf([&] { stale.loadStreamingData(block); }),
            "Render packet version out of date.  Rebuild all sets/model non-incrementally!");
  stale.freeStreamingData();
  CRenderPacket::freePacketMemory(block);
  // Freeing a null block must return without a fatal stop.
  CRenderPacket::freePacketMemory(nullptr);
}

// A new mesh starts with an inverted box (min 1e37, max -1e37), so the first loaded bounds replace
// both corners.
TEST_F(Mesh, NewMeshIsEmptyAndLoadsItsBox) {
  CMesh mesh;
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(mesh.box.min[i], 1e37f);
    EXPECT_EQ(mesh.box.max[i], -1e37f);
  }
  SRenderPacketDesc desc = packetDesc();
  const float lo[3] = {-1, -2, -3}, hi[3] = {4, 5, 6.5f};
  std::vector<uint8_t> file;
  appendMeshHeader(file, desc, lo, hi);
  appendRenderPacketData(file, desc);
  ASSERT_EQ(fatalMessageOf([&] {
              CInStreamMemory in(file.data(), int(file.size()));
              mesh.loadHeader(in);
              mesh.loadData(in);
            }),
            "");
  EXPECT_EQ(mesh.box.min, CVector(-1, -2, -3));
  EXPECT_EQ(mesh.box.max, CVector(4, 5, 6.5f));
  int headerBytes = 0, dataBytes = 0;
  // Through the mesh, header usage is 24 bytes. The same call through a CRenderPacket reference
  // reports sizeof(CRenderPacket), so the base version runs there.
  mesh.getMemoryUsage(headerBytes, dataBytes, 0);
  EXPECT_EQ(headerBytes, 24);
  EXPECT_EQ(dataBytes, int(desc.gpuData.size()));
  CRenderPacket& asPacket = mesh;
  asPacket.getMemoryUsage(headerBytes, dataBytes, 0);
  EXPECT_EQ(headerBytes, int(sizeof(CRenderPacket)));
  // freeMemory also returns the box to its empty state, not just the data.
  mesh.freeMemory();
  EXPECT_EQ(mesh.box.max.x, -1e37f);
  EXPECT_EQ(mesh.data, nullptr);

  std::vector<uint8_t> old;
  // The last argument writes mesh version 1, and loadHeader accepts only 2.
  appendMeshHeader(old, desc, lo, hi, 1);
  EXPECT_EQ(fatalMessageOf([&] {
              CInStreamMemory in(old.data(), int(old.size()));
              mesh.loadHeader(in);
            }),
            "CMesh::loadHeader - Bad version 1 must be 2");
}

}  // namespace
