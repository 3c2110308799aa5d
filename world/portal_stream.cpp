// Room geometry streaming: each room's packets and textures are read as one
// block from the world file into a compacting heap when the room is needed,
// and freed or slid down when the space is wanted for others.
#include <climits>
#include <cmath>
#include <cstring>

#include "core/compacting_heap.h"
#include "core/fatal.h"
#include "core/file_info.h"
#include "core/file_name.h"
#include "core/heap.h"
#include "core/disc_read.h"
#include "core/thread.h"
#include "core/frame_times.h"
#include "render/baseview.h"
#include "render/mini3d.h"
#include "world/portal.h"
#include "render/visibility.h"

namespace {

// The one compacting heap for streamed room blocks. gBigHeap points at it only between
// initStreamingHeap and releaseStreamingHeap; null means there is no heap.
CGarbageHeap geomHeap;
CGarbageHeap* gBigHeap = nullptr;
// The raw 64-byte-aligned allocation behind the heap, with geomHeapSize as its size.
uint8_t* geomHeapPtr = nullptr;
int geomHeapSize = 0;
SFileInfo streamFileInfo;
// At most one read is in flight; 0 means none. currentStreamingRoom is the room it fills, or -1.
int streamAsyncHandle = 0;
int currentStreamingRoom = -1;
// Rebuilt on each processStreamingGeometry pass: 5 visible, 4 in a viewer's PVS, 3 needed by a
// cinematic, 2 and 1 spread from those, and 0 not wanted.
uint8_t roomPriorityList[kMaxRooms];
// Squared distance from the nearest view to the room's box; it breaks ties between rooms of equal
// priority.
float roomDistList[kMaxRooms];
CVector lastViewPosition(0.0f, 0.0f, 0.0f);
CPortalVisibility streamingVisibility;

constexpr int kHeapSlack = 131072;

// to must be a power of two: align(70, 64) is 128, and align(64, 64) stays 64.
size_t align(size_t offset, size_t to) { return (offset + to - 1) & ~(to - 1); }

// Walks the room's block as it is laid out: the parts' packet data, then each
// named texture on a 64-byte boundary, then padding to 32. With `attach` the
// parts and textures are bound to the block at `base`. Returns the bytes.
size_t walkRoomBlock(CPortalSet& set, CRoom* room, uint8_t* base, bool attach) {
  size_t offset = 0;
  for (int i = 0; i < room->renderPartCount; ++i) {
    CRenderPart& part = room->renderParts[i];
    // Brush-instance parts have no packet data in the block.
    if (part.flags & CRenderPart::kFlagBrushInstance) continue;
    if (attach) {
      part.loadStreamingData(base + offset);
      part.streamedData = base + offset;
    }
    offset += size_t(part.dataSize > 0 ? part.dataSize : 0);
  }
  auto texture = [&](SStreamingTexture& t, uint8_t** where) {
    if (!t.isPresent()) return;
    // Each texture starts on a 64-byte boundary. 200 bytes of packets put the lightmap at 256.
    offset = align(offset, 64);
    if (attach) {
      CMini3D::loadStreamingTexture(&t.texture, base + offset);
      if (where) *where = base + offset;
    }
    const int bytes = t.format.getMemorySizeInBytes();
    offset += size_t(bytes > 0 ? bytes : 0);
  };
  texture(room->lightmap, nullptr);
  for (SStreamingTexture& t : room->streamedTextures) texture(t, nullptr);
  for (int k = 0; k < room->probeCount; ++k) {
    CLightingProbe& probe = set.probeList[size_t(room->probes[k])];
    texture(probe.ambientCube, &probe.ambientCubeBlock);
    texture(probe.environmentCube, &probe.environmentCubeBlock);
  }
  return align(offset, 32);
}

bool isResident(const CRoom* room) { return room->isStreamingGeometryLoaded(); }

}  // namespace

int CPortalSet::getStreamedPVSSizeFromRooms(const int* roomList, int count) const {
  // Each room is counted once, even when several listed rooms share it in their PVS. For example,
  // A (100 bytes) with PVS {B, C}, B (50) and C (30) give 180 for the list {A, B}, not 100 + 50 +
  // 30 + 50 + 30. Negative and out-of-range entries are skipped.
  bool counted[kMaxRooms] = {};
  // Each size is the file's word: the sum is taken wide and held at INT_MAX,
  // which no heap can be made for.
  int64_t total = 0;
  auto add = [&](int r) {
    if (r < 0 || r >= roomCount || counted[r]) return;
    counted[r] = true;
    total += rooms[r]->streamSize;
  };
  for (int i = 0; i < count; ++i) {
    const int r = roomList[i];
    if (r < 0 || r >= roomCount) continue;
    add(r);
    for (int k = 0; k < rooms[r]->pvsCount; ++k) add(rooms[r]->pvs[k]);
  }
  return total > INT_MAX ? INT_MAX : int(total);
}

// Takes the worst case over every room alone, or over every ordered pair of distinct rooms, which
// is roomCount * (roomCount - 1) sums. No rooms gives 0.
int CPortalSet::calculateStreamingHeapSize(bool pairs) const {
  int largest = 0;
  for (int a = 0; a < roomCount; ++a) {
    if (!pairs) {
      const int size = getStreamedPVSSizeFromRooms(&a, 1);
      if (size > largest) largest = size;
      continue;
    }
    for (int b = 0; b < roomCount; ++b) {
      if (a == b) continue;
      const int two[2] = {a, b};
      const int size = getStreamedPVSSizeFromRooms(two, 2);
      if (size > largest) largest = size;
    }
  }
  return largest;
}

int CPortalSet::getStreamingHeapSize() const { return geomHeapSize; }

bool CPortalSet::initStreamingHeap(int size, String& error) {
  // Any of these cases counts as success without allocating. An existing heap is kept even if it
  // is too small; checkStreamingHeap catches that.
  if (streamingHeapPinned || size < 1 || geomHeapPtr) return true;
  // The size may come straight from the world file: the heap and its
  // alignment margin must fit in the allocator's int, and a heap the memory
  // cannot hold is the level's error (the packet allocator would end the
  // program). Freed as packet memory.
  const int64_t heapSize = int64_t(size) + kHeapSlack;
  // With size 1,000,000, heapSize is 1,131,072 and 1,131,136 bytes are requested. A total above
  // INT_MAX leaves the pointer null and reports the error.
  if (heapSize + 64 <= INT_MAX) geomHeapPtr = static_cast<uint8_t*>(ourMemAlign2(64, int(heapSize) + 64));
  if (!geomHeapPtr) {
    error.printf("Can't allocate %dKB for streaming geometry heap", int(heapSize / 1024));
    return false;
  }
  geomHeapSize = int(heapSize);
  geomHeap.init(uintptr_t(geomHeapPtr), geomHeapSize, 64, kMaxRooms, CGarbageHeap::eTableMem2);
  gBigHeap = &geomHeap;
  return true;
}

void CPortalSet::releaseStreamingHeap() {
  if (!geomHeapPtr || streamingHeapPinned) return;
  // The heap's bookkeeping is torn down before its memory is returned.
  geomHeap.kill();
  gBigHeap = nullptr;
  CRenderPacket::freePacketMemory(geomHeapPtr);
  geomHeapPtr = nullptr;
  geomHeapSize = 0;
}

void CPortalSet::checkStreamingHeap() {
  int parts = 0;
  for (int i = 0; i < roomCount; ++i) parts += rooms[i]->renderPartCount;
  // The heap must hold the largest single room plus its PVS. A missing or smaller heap ends the
  // program. A level with no parts or no streamed bytes turns streaming off and frees the heap.
  const int needed = calculateStreamingHeapSize(false);
  if (parts > 0 && needed >= 1) {
    if (!geomHeapPtr) GTFO("CPortalSet::checkStreamingHeap - Didn't allocated geom heap, but we need one!");
    if (geomHeapSize < needed) GTFO("Portal streaming heap allocated for %d bytes but needs %d bytes!", geomHeapSize, needed);
    resetStreamingGeometry(true);
    return;
  }
  resetStreamingGeometry(false);
  releaseStreamingHeap();
}

void CPortalSet::resetStreamingGeometry(bool enable) {
  // Nothing drawn from streamed data may still be in use.
  if (streamingGeometryIsEnabled)
    for (int i = 0; i < 3; ++i) CMini3D::toggle();
  streamingGeometryIsEnabled = enable;
  // Frees every room's data and closes any read before the enable flag is acted on, so a disabled
  // set holds no streamed blocks.
  for (int i = 0; i < roomCount; ++i) rooms[i]->freeStreamingGeometry();
  if (streamAsyncHandle) asyncLoadClose(streamAsyncHandle);
  streamAsyncHandle = 0;
  currentStreamingRoom = -1;
  // Room 0 alone decides whether the set has streamed blocks. Streaming then also needs the set's
  // .bst file to exist.
  if (roomCount == 0 || rooms[0]->streamOffset < 0) streamingGeometryIsEnabled = false;
  if (!streamingGeometryIsEnabled) return;
  std::memset(&streamFileInfo, 0, sizeof streamFileInfo);
  mergeFilename(streamFileInfo.name, nullptr, kSetDirectory, setName, "bst", int(sizeof streamFileInfo.name));
  if (!getFileInfo(&streamFileInfo)) streamingGeometryIsEnabled = false;
}

void CRoom::freeStreamingGeometry() {
  for (int i = 0; i < renderPartCount; ++i) {
    if (renderParts[i].streamedData) renderParts[i].freeStreamingData();
    renderParts[i].streamedData = nullptr;
  }
  // Textures are bound only once a read has finished (streamedIn), so a block still being read is
  // only freed here.
  if (streamedIn && gPortalSet) {
    auto release = [](SStreamingTexture& t) {
      if (t.isPresent()) CMini3D::freeStreamingTexture(&t.texture);
    };
    release(lightmap);
    for (SStreamingTexture& t : streamedTextures) release(t);
    for (int k = 0; k < probeCount; ++k) {
      if (probes[k] < 0 || probes[k] >= int(gPortalSet->probeList.size())) continue;
      CLightingProbe& probe = gPortalSet->probeList[size_t(probes[k])];
      release(probe.ambientCube);
      release(probe.environmentCube);
      probe.ambientCubeBlock = probe.environmentCubeBlock = nullptr;
    }
  }
  if (streamBlock && gBigHeap) gBigHeap->freeMemory(uintptr_t(streamBlock));
  streamBlock = nullptr;
  streamHoldCount = 0;
  streamedIn = false;
}

void CPortalSet::finishedStreamingRoom(int index) {
  CRoom* room = getRoom(index);
  if (!room || !room->streamBlock) return;
  // The layout is checked before anything is bound to the block.
  const size_t bytes = walkRoomBlock(*this, room, room->streamBlock, false);
  if (bytes != size_t(room->streamSize))
    GTFO("Room stream data size mismatch! (expected %d, but read %d)", room->streamSize, int(bytes));
  walkRoomBlock(*this, room, room->streamBlock, true);
  room->streamedIn = true;
}

// Called by garbageCollect for each block it moves. The room is found by its old address, and a
// block with no owner is fatal. A finished room's textures are freed and then rebound, along with
// its part data, at the new address.
void CPortalSet::garbageMan(uintptr_t newAddress, uintptr_t oldAddress) {
  CPortalSet& set = *gPortalSet;
  CRoom* room = nullptr;
  for (int i = 0; i < set.roomCount && !room; ++i)
    if (uintptr_t(set.rooms[i]->streamBlock) == oldAddress) room = set.rooms[i];
  if (!room) GTFO("garbageMan - Didn't find the old address");
  room->streamBlock = reinterpret_cast<uint8_t*>(newAddress);
  if (!room->streamedIn) return;   // a read in flight is never moved
  auto release = [](SStreamingTexture& t) {
    if (t.isPresent()) CMini3D::freeStreamingTexture(&t.texture);
  };
  release(room->lightmap);
  for (SStreamingTexture& t : room->streamedTextures) release(t);
  for (int k = 0; k < room->probeCount; ++k) {
    release(set.probeList[size_t(room->probes[k])].ambientCube);
    release(set.probeList[size_t(room->probes[k])].environmentCube);
  }
  walkRoomBlock(set, room, room->streamBlock, true);
}

int CPortalSet::findRoomToFree(int limit) const {
  int best = -1;
  for (int i = 0; i < roomCount; ++i) {
    const CRoom* r = rooms[i];
    // Only finished, non-empty, unheld rooms can be freed, and never the room being read.
    if (!r->streamedIn || r->streamSize == 0 || r->streamHoldCount > 0 || i == currentStreamingRoom) continue;
    // Only priorities below limit are eligible: limit 2 allows 0 and 1. The lowest priority goes
    // first, and the farthest room among equals.
    if (roomPriorityList[i] > limit - 1) continue;
    if (best < 0 || roomPriorityList[i] < roomPriorityList[best] ||
        (roomPriorityList[i] == roomPriorityList[best] && roomDistList[i] > roomDistList[best]))
      best = i;
  }
  return best;
}

void CPortalSet::processStreamingGeometry(bool safe) {
  // A safe pass may wait for DMA and compact the heap; it does nothing while rendering is not
  // allowed.
  if (safe && !CMini3D::isOkToRender()) return;
  bool force = streamingRefreshRequest;
  streamingRefreshRequest = false;
  for (int i = 0; i < roomCount; ++i)
    if (rooms[i]->streamHoldCount > 0) --rooms[i]->streamHoldCount;
  std::memset(roomPriorityList, 0, sizeof roomPriorityList);
  const bool doorwayFree = doorwayList.empty();

  if (gGameViewCount > 0 && gGameViewList[0]) {
    const CVector d = gGameViewList[0]->position - lastViewPosition;
    // Outside a cinematic, a view jump of more than 20 units (400 squared) forces a blocking pass.
    if (!force && !cinematicPlaying && (d * d > 400.0f || (doorwayFree && d * d > 10000.0f))) force = true;
    lastViewPosition = gGameViewList[0]->position;
  }
  for (int v = 0; v < gGameViewCount; ++v) {
    const CBaseView* view = gGameViewList[v];
    if (!view) continue;
    const float width = view->window[2] - view->window[0], height = view->window[3] - view->window[1];
    // A zero-height window falls back to 4:3. A wider window widens zoomX: at 16:9 it is divided
    // by 0.75.
    const float aspect = height > 0.0f ? width / height : 4.0f / 3.0f;
    float zoomX = view->fieldOfView / 18.0f;
    if (aspect > 4.0f / 3.0f) zoomX /= (4.0f / 3.0f) / aspect;
    const CVector diagonal = setBounds.max - setBounds.min;
    // The far plane is the set's diagonal clamped to 2048..30000.
    const float far = std::fmin(30000.0f, std::fmax(2048.0f, diagonal.length()));
    CXForm pose;
    pose.setupLocalToParent(view->visibilityPosition, view->orientation);
    CMatrix orientation;
    // The pose's rotation is transposed into the orientation that setView takes.
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) orientation.m[i][j] = pose.m[j][i];
    streamingVisibility.setWindow(view->window[0], view->window[1], width, height);
    streamingVisibility.setProjection(0, zoomX, zoomX * aspect, 0.25f, far);
    streamingVisibility.setView(view->visibilityPosition, orientation);
    streamingVisibility.setVisPos(view->visibilityPosition);
    streamingVisibility.setDefaultClipRegion2D();
    streamingVisibility.computeVisibility();
    streamingVisibility.copyToPortalGlobals();
    for (int i = 0; i < visibleRoomCount; ++i)
      if (visibleRooms[i] >= 0 && visibleRooms[i] < roomCount) roomPriorityList[visibleRooms[i]] = 5;
    if (cinematicPlaying) continue;
    const CRoom* home = getRoom(findRoomForPoint(view->visibilityPosition));
    if (!home) continue;
    for (int k = 0; k < home->pvsCount; ++k) {
      const int e = home->pvs[k];
      if (e >= 0 && e < roomCount && roomPriorityList[e] < 4) roomPriorityList[e] = 4;
    }
  }
  // Bytes of every room ranked 4 or 5, checked against the budget below.
  int64_t neededBytes = 0;
  for (int i = 0; i < roomCount; ++i)
    if (roomPriorityList[i] >= 4) neededBytes += rooms[i]->streamSize;
  if (cinematicPlaying) {
    for (int i = 0; i < roomCount; ++i)
      if (rooms[i]->neededByCinematic && roomPriorityList[i] < 3) roomPriorityList[i] = 3;
  } else if (doorwayFree) {
    // Levels without doorways spread from the viewer's adjacent rooms ranked 4 or more into their
    // PVS rooms. Those get 2 only when the adjacent room is visible and neededBytes fits within
    // 80% of the heap, and 1 otherwise. With a heap of 1,000,000, needing 900,000 bytes gives 1.
    const int budget = int(0.8 * double(geomHeapSize));
    if (const CRoom* viewer = getRoom(viewerRoom)) {
      for (int k = 0; k < viewer->adjacentCount; ++k) {
        const int a = viewer->adjacent[k];
        if (a < 0 || a >= roomCount || roomPriorityList[a] < 4) continue;
        for (int j = 0; j < rooms[a]->pvsCount; ++j) {
          const int e = rooms[a]->pvs[j];
          if (e < 0 || e >= roomCount) continue;
          if (roomPriorityList[a] < 5 || budget < neededBytes) {
            if (roomPriorityList[e] == 0) roomPriorityList[e] = 1;
          } else if (roomPriorityList[e] < 2) {
            roomPriorityList[e] = 2;
          }
        }
      }
    }
  } else {
    uint8_t spread[kMaxRooms];
    // The spread reads a copy, so a room raised in this pass does not spread further. Neighbours
    // of visible rooms get 2, and neighbours of PVS rooms get 1.
    std::memcpy(spread, roomPriorityList, sizeof spread);
    for (int i = 0; i < roomCount; ++i) {
      if (spread[i] < 4) continue;
      const uint8_t p = spread[i] == 5 ? 2 : 1;
      for (int k = 0; k < rooms[i]->adjacentCount; ++k) {
        const int a = rooms[i]->adjacent[k];
        if (a >= 0 && a < roomCount && roomPriorityList[a] < p) roomPriorityList[a] = p;
      }
    }
  }
  // Priorities are kept even when streaming is off; nothing is read.
  if (!streamingGeometryIsEnabled) return;

  for (int i = 0; i < roomCount; ++i) {
    roomDistList[i] = 1e30f;
    const CBoundingBox3D& b = rooms[i]->boundingBox;
    for (int v = 0; v < gGameViewCount; ++v) {
      if (!gGameViewList[v]) continue;
      const CVector& p = gGameViewList[v]->position;
      // Clamping the view position into the box gives the box's nearest point, at distance 0 from
      // inside. With no views, the distance stays 1e30.
      CVector closest(std::fmax(b.min.x, std::fmin(p.x, b.max.x)), std::fmax(b.min.y, std::fmin(p.y, b.max.y)),
                      std::fmax(b.min.z, std::fmin(p.z, b.max.z)));
      const CVector d = closest - p;
      if (d * d < roomDistList[i]) roomDistList[i] = d * d;
    }
  }

  // Waits for DMA before clearing the holds, so rooms still being drawn become freeable.
  auto dropHolds = [&] {
    CMini3D::finishDMA();
    for (int i = 0; i < roomCount; ++i) rooms[i]->streamHoldCount = 0;
  };
  int iterations = 0;
  bool firstForced = true;
  // A room whose read failed waits for a later pass, so that a forced pass
  // cannot retry it for ever.
  bool failed[kMaxRooms] = {};
  // A pass without force makes one round. A forced pass keeps polling every 5 ms. It ends once no
  // room ranked 2 or more is left to read, or once a read below priority 5 has started.
  for (;;) {
    ++iterations;
    bool pending = false;
    if (streamAsyncHandle) {
      const int status = asyncLoadGetStatus(streamAsyncHandle);
      // Statuses 1 and 2 count as still reading and 3 as done. Anything else frees the block and
      // marks the room as failed for this pass.
      if (status == 1 || status == 2) {
        pending = true;
      } else {
        asyncLoadClose(streamAsyncHandle);
        streamAsyncHandle = 0;
        if (status == 3 && currentStreamingRoom >= 0) {
          finishedStreamingRoom(currentStreamingRoom);
        } else if (currentStreamingRoom >= 0) {
          // A failed read leaves the room to be chosen again on a later pass.
          failed[currentStreamingRoom] = true;
          CRoom* r = rooms[currentStreamingRoom];
          if (r->streamBlock && gBigHeap) gBigHeap->freeMemory(uintptr_t(r->streamBlock));
          r->streamBlock = nullptr;
        }
        currentStreamingRoom = -1;
      }
    }
    if (!pending) {
      int chosen = -1;
      int64_t wanted = 0;
      for (int i = 0; i < roomCount; ++i) {
        const uint8_t p = roomPriorityList[i];
        // Only rooms ranked 2 or more are read, and never one that failed this pass, one already
        // resident or one with a read in flight. wanted sums the missing rooms ranked 4 or more.
        if (p < 2 || failed[i] || isResident(rooms[i]) || rooms[i]->streamBlock) continue;
        if (p >= 4) wanted += rooms[i]->streamSize;
        if (chosen < 0) {
          chosen = i;
          continue;
        }
        const uint8_t q = roomPriorityList[chosen];
        if (force && q == 5) continue;   // the first visible room in room order wins
        if (p > q || (p == q && !(force && p == 5) && roomDistList[i] < roomDistList[chosen])) chosen = i;
      }
      // On the first forced choice, rooms of priority 0 are freed until the wanted bytes are free,
      // then the heap is compacted in a safe pass.
      if (force && firstForced && chosen >= 0) {
        firstForced = false;
        if (safe) dropHolds();
        for (int r; gBigHeap && gBigHeap->totalFreeBytes() < wanted && (r = findRoomToFree(1)) >= 0;)
          rooms[r]->freeStreamingGeometry();
        if (safe && gBigHeap) gBigHeap->garbageCollect(&CPortalSet::garbageMan);
      }
      if (chosen < 0 || !gBigHeap) break;
      CRoom* room = rooms[chosen];
      const int priority = roomPriorityList[chosen];
      uintptr_t block = gBigHeap->allocMemory(room->streamSize);
      bool harder = false;
      while (!block) {
        // A room ranked 3 or more may evict rooms of 0 and 1, a lower one only rooms of 0. On a
        // doorway-free level, a visible room may retry with limit 4, evicting up to 3.
        const int limit = harder ? 4 : (priority >= 3 ? 2 : 1);
        const int victim = findRoomToFree(limit);
        if (victim >= 0) {
          rooms[victim]->freeStreamingGeometry();
          block = gBigHeap->allocMemory(room->streamSize);
          continue;
        }
        if (!harder && doorwayFree && priority == 5) {
          harder = true;
          continue;
        }
        break;
      }
      if (!block) {
        // As a last resort for rooms ranked 3 or more (only 5 on doorway-free levels), every
        // streamed room below 3 is freed and the heap compacted before one more allocation.
        if (priority < 3 || (doorwayFree && priority < 5)) break;
        if (safe) dropHolds();
        for (int i = 0; i < roomCount; ++i)
          if (rooms[i]->streamedIn && roomPriorityList[i] < 3) rooms[i]->freeStreamingGeometry();
        if (safe) gBigHeap->garbageCollect(&CPortalSet::garbageMan);
        block = gBigHeap->allocMemory(room->streamSize);
        if (!block) break;
      }
      room->streamBlock = reinterpret_cast<uint8_t*>(block);
      streamAsyncHandle = asyncLoadBegin(streamFileInfo, room->streamOffset, room->streamSize, room->streamBlock);
      // A zero handle means the read did not start; the block goes back to the heap.
      if (!streamAsyncHandle) {
        gBigHeap->freeMemory(block);
        room->streamBlock = nullptr;
        break;
      }
      currentStreamingRoom = chosen;
      // A read below priority 5 ends the pass. A visible room lets a forced pass wait and go on to
      // the next one.
      if (priority < 5) break;
    }
    if (!force) break;
    sleepThread(0.005);
  }
  // After a pass that looped, the frame timer is restarted.
  if (iterations > 1 && gFrameTimes) gFrameTimes->initFrameTime();
}
