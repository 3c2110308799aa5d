// Feeds navigation blocks to the navigation mesh's loader, then runs the
// queries over whatever loaded: closest polygons, path queries with and
// without a radius, part switching and the clearance recomputation it
// forces. The first input byte picks the mode: a raw block, or a good block
// written by the block writer with the rest of the input laid over it at an
// offset the input gives (so the search starts inside the records).
// The loader must refuse or load, and nothing may read outside the mesh.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/memory_stream.h"
#include "fuzz/fuzz_support.h"
#include "tools/nav_mesh_writer.h"
#include "world/navmesh.h"

namespace {

const std::vector<uint8_t>& seedBlock() {
  static const std::vector<uint8_t> block = [] {
    SNavMeshDesc d;
    addNavGridFloor(d, 6, 4, 4.0f, 0.0f, 0.0f, 0.0f, 0, [](int c, int r) { return c != 2 || r == 1; });
    d.polygons[3].part = 1;
    d.polygons[4].altitudeMin = -3.0f;
    d.parts.resize(2);
    d.parts[0].name = "floor";
    d.parts[1].name = "door";
    d.parts[1].terrainType = 1 | 4 | 16;
    d.parts[1].links = {{{1, 2, 3, 4}}};
    buildNavMeshTopology(d, 3.0f);
    return writeNavMeshBlock(d);
  }();
  return block;
}

float coordinate(fuzzsupport::Cursor& in) { return float(int(in.take(64)) - 8) * 0.5f; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 1 << 16) return 0;
  std::vector<uint8_t> block;
  fuzzsupport::Cursor in(data + 1, size - 1);
  if (data[0] & 1) {
    block.assign(data + 1, data + size);
  } else {
    block.assign(seedBlock().begin() + 4, seedBlock().end());
    const size_t at = in.take(uint32_t(block.size()));
    const std::vector<uint8_t> patch = in.bytes(16);
    for (size_t i = 0; i < patch.size() && at + i < block.size(); ++i) block[at + i] = patch[i];
  }
  static CNavMesh mesh;
  fuzzsupport::endsInFatal([&] {
    CInStreamMemory stream(block.data(), int(block.size()));
    if (!mesh.loadBinary(stream)) return;
    for (int i = 0; i < 4 && in.left() > 0; ++i) {
      SNavMeshPathQuery q;
      q.start = CVector(coordinate(in), 0.0f, coordinate(in));
      q.goal = CVector(coordinate(in), float(in.take(3)), coordinate(in));
      q.desiredRadius = float(in.take(4));
      q.minimumRadius = float(in.take(3));
      q.closestPolyInfo.altitudeMode = in.take(4) == 0;
      q.closestPolyInfo.terrainMask = int32_t(in.take(32));
      q.mode = int32_t(in.take(3));
      q.routeSlot = int32_t(in.take(20)) - 2;
      if (in.take(3) == 0) {
        q.forbiddenTransitionCount = 1;
        q.forbiddenTransitions[0][0] = 0;
        q.forbiddenTransitions[0][1] = 1;
      }
      mesh.solve(&q);
      mesh.enablePartByName(in.take(2) ? "door" : "floor", in.take(2) != 0);
      STerrainTypeInfo info;
      info.sea = int32_t(in.take(2));
      info.land = int32_t(in.take(2));
      mesh.setPartTerrainTypeByName("door", &info);
      SNavPoly* poly = mesh.getPolyContaining(q.start, 5, false);
      if (poly) (void)mesh.embedPointInPoly(q.goal, poly, float(in.take(4)), in.take(2) != 0);
    }
    mesh.reset();
  });
  return 0;
}
