// Feeds arbitrary bytes to the world file loader (as a whole file, and as the
// body after a good header and dependency list; a set that loads streams its
// rooms in from inside each), then to the triangle-tree
// block loader and the BSP loader, once for a room
// (whose parts the faces must name) and once for a model, then filters every
// leaf's faces through the triangle cache and builds the set tree over the
// loaded rooms; last it reads them as the world file's scene blocks. The
// loaders must end with a result or a fatal report and never read or write
// outside the block they sized.
#include <cstddef>
#include <cstdint>
#include <vector>

#include <filesystem>

#include "collision/portbvt.h"
#include "core/memory_stream.h"
#include "core/str_list.h"
#include "fuzz/fuzz_support.h"
#include "game/game_view.h"
#include "host/gx/gx.h"
#include "host/gx/gx_host.h"
#include "tools/tex_file_writer.h"
#include "tools/world_writer.h"
#include "world/portal.h"

namespace {

void touchLeaves(CBoundingVolumeNode* node) {
  std::vector<CBoundingVolumeNode*> pending{node};
  while (!pending.empty()) {
    CBoundingVolumeNode* n = pending.back();
    pending.pop_back();
    if (!n) continue;
    if (n->isLeaf()) {
      n->leaf->cacheTriList(nullptr);
      continue;
    }
    pending.push_back(n->left);
    pending.push_back(n->right);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  {
    // Brush meshes invalidate the GPU's vertex cache as they load.
    static std::vector<uint8_t> fifo(0x10000, 0);
    static const bool gpu = [] {
      hostGXSetGpuMode(kGXGpuManual);
      GXInit(fifo.data(), uint32_t(fifo.size()));
      return true;
    }();
    (void)gpu;
    std::vector<uint8_t> file;
    if (size > 0 && (data[0] & 1) == 0) {
      writeWorldHeader(file);
      writeAssetBuildDependencyList(file, {});
      file.insert(file.end(), data + 1, data + size);
    } else {
      file.assign(data, data + size);
    }
    std::filesystem::create_directories(fuzzsupport::discRoot("world_fuzz") / "sets");
    fuzzsupport::writeDiscFile("world_fuzz", "sets/fuzz.bst", file.data(), file.size());
    static const bool mounted = hostDiscMount(fuzzsupport::discRoot("world_fuzz").string().c_str());
    if (mounted) {
      fuzzsupport::endsInFatal([&] {
        String error;
        CStrList warnings;
        if (thePortalSet.load("fuzz.pst", error, warnings)) {
          String sceneError;
          thePortalSet.initScene(sceneError);
          thePortalSet.resetState();
          thePortalSet.findLightingProbeForPoint(CVector(1.0f, 2.0f, 3.0f), -1);
          // Stream the rooms in from inside each (a forced pass, then a few
          // more), so that the streamed blocks are read and bound.
          static CGameView view;
          gGameViewList[0] = &view;
          gGameViewCount = 1;
          for (int r = 0; r < thePortalSet.roomCount && r < 4; ++r) {
            const CBoundingBox3D& box = thePortalSet.getRoom(r)->boundingBox;
            view.position = view.visibilityPosition = (box.min + box.max) * 0.5f;
            thePortalSet.streamingRefreshRequest = true;
            for (int pass = 0; pass < 4; ++pass) thePortalSet.processStreamingGeometry(false);
          }
        }
      });
      gGameViewCount = 0;
      gGameViewList[0] = nullptr;
      thePortalSet.unload();
    }
  }
  CRoom rooms[2];
  for (CRoom& r : rooms) {
    r.collisionParts.resize(3);
    r.collisionParts[1].flags = kRoomPartOff;
  }
  fuzzsupport::endsInFatal([&] {
    CInStreamMemory in(data, int(size));
    for (CRoom& r : rooms) {
      r.collisionTree.loadBinary(in, &r);
      if (r.collisionTree.root) r.boundingBox = r.collisionTree.root->box;
      testRoom = &r;
      bvt_setRoomPartFlagsToIgnore(0x1000);
      touchLeaves(r.collisionTree.root);
    }
    testRoom = nullptr;
    CRoom* list[] = {&rooms[0], &rooms[1]};
    CBoundingVolumeNode::buildSetBVT(list, 2);
  });
  testRoom = nullptr;
  CBoundingVolumeNode::freeSetBVT();
  fuzzsupport::endsInFatal([&] {
    CInStreamMemory in(data, int(size));
    CBoundingVolumeTree model;
    model.loadBinary(in, nullptr);
    touchLeaves(model.root);
  });
  // The same bytes as a BSP block, then lookups through whatever loaded.
  static CPortalSet set;
  set.roomCount = 3;
  fuzzsupport::endsInFatal([&] {
    CInStreamMemory in(data, int(size));
    if (!set.loadBspBinary(in)) return;
    int rooms[kMaxRooms];
    CBoundingBox3D box;
    box.min = CVector(-100.0f, -100.0f, -100.0f);
    box.max = CVector(100.0f, 100.0f, 100.0f);
    set.findRoomsForBoundingBox(box, rooms, kMaxRooms);
    set.findRoomForPoint(CVector(1.0f, 2.0f, 3.0f));
  });
  set.resetBsp();
  // And as the lighting defaults and scene parameters blocks.
  {
    CInStreamMemory in(data, int(size));
    String error;
    if (set.loadLightingDefaultsBinary(in, error)) set.loadSceneParametersBinary(in, error);
  }
  return 0;
}
