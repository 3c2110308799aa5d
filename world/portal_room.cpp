// Rooms, their render and collision parts, doorways and the scene graph.
#include <cmath>
#include <cstring>
#include <new>

#include "core/fatal.h"
#include "core/str_list.h"
#include "core/string_utils.h"
#include "render/mini3d.h"
#include "world/portal.h"
#include "core/block_reader.h"
#include "world/portbrek.h"

using blockio::BlockReader;

// Returns true when v is already listed, so duplicates are never stored; false only when v is new
// and the list already holds kMaxGraphNeighbours entries, in which case v is dropped.
bool SGraphNode::addNeighbour(int32_t v) {
  for (int i = 0; i < neighbourCount; ++i)
    if (neighbours[i] == v) return true;
  if (neighbourCount >= kMaxGraphNeighbours) return false;
  neighbours[neighbourCount++] = v;
  return true;
}

// ---------------------------------------------------------------- doorways

void SDoorway::getBoundingBox(CBoundingBox3D& box, CMatrix* matrix) const {
  // With a matrix, the box is fitted to the points' best orientation and the orientation goes out
  // through matrix; without one, the box is axis-aligned in world space, and it stays empty when
  // pointCount is 0.
  if (matrix) {
    findBestOrientedBoundingBox(pointCount, points, int(sizeof(CVector)), &box, matrix);
    return;
  }
  box.setEmpty();
  for (int i = 0; i < pointCount; ++i) box.add(points[i]);
}

// Counts the axes thinner than 0.5 units. Only a box with exactly one thin axis, a flat opening,
// is not degenerate. For example, 10 x 0.2 x 8 gives thin = 1 and false, while a near-point (3
// thin axes) or a solid box (0 thin axes) gives true.
bool SDoorway::isDegenerate(const CBoundingBox3D& box) {
  int thin = 0;
  if (box.max.x - box.min.x < 0.5f) ++thin;
  if (box.max.y - box.min.y < 0.5f) ++thin;
  if (box.max.z - box.min.z < 0.5f) ++thin;
  return thin != 1;
}

// Each point that projects inside the view (outcode 0) gets nine 1 x 1 pixel quads: one at its
// centre and one at each diagonal offset of 1 and 2 pixels, which makes an X-shaped marker. Points
// with any outcode bit set are skipped.
void SDoorway::renderDebug(uint32_t color) const {
  CMini3D::setDefaultMaterialStates();
  CMini3D::selectWhiteTexture(eTextureStage0);
  // Splits the quad 0-1-2-3 into the triangles 0-1-2 and 0-2-3.
  static const uint16_t quad[6] = {0, 1, 2, 0, 2, 3};
  for (int i = 0; i < pointCount; ++i) {
    const float p[3] = {points[i].x, points[i].y, points[i].z};
    STLVertex screen{};
    CMini3D::rotatePoint(p, screen);
    if (screen.outcode != 0) continue;
    auto marker = [&](float cx, float cy) {
      SD3DTLVertex v[4];
      const float corners[4][2] = {{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}};
      for (int k = 0; k < 4; ++k) v[k] = {cx + corners[k][0], cy + corners[k][1], screen.z, screen.rhw, color, 0, 0, 0};
      CMini3D::polyList(v, 4, quad, 2);
    };
    marker(screen.sx, screen.sy);
    for (float offset : {1.0f, 2.0f})
      for (float sx : {-offset, offset})
        for (float sy : {-offset, offset}) marker(screen.sx + sx, screen.sy + sy);
  }
}

// ---------------------------------------------------------------- parts

bool CRenderPart::loadBinaryBasic(CInStream& stream) {
  // Fields are read in record order. The name is kept only as a case-insensitive hash. A
  // brush-instance part ends with its instance index; any other part goes on to its header.
  BlockReader r{stream};
  materialIndex = r.half();
  char name[32];
  r.text(name, 32);
  flags = r.word();
  type = r.integer();
  sortType = r.integer();
  // Stored little-endian like every other field of the record.
  sortBias = r.real();
  // A single check of the reader's flag covers every field read above, so a short record fails
  // before nameHash is set.
  if (!r.ok) return false;
  nameHash = uint32_t(computeStringHashIgnoreCase(name, 0));
  if (flags & kFlagBrushInstance) {
    brushInstance = r.integer();
    return r.ok;
  }
  // -1 marks a part that is not a brush instance. findBackdropParts only collects parts whose
  // index is not negative.
  brushInstance = -1;
  loadHeader(stream);
  return true;
}

// ---------------------------------------------------------------- rooms

void CRoom::reset() {
  neighbourCount = 0;
  pointCount = 0;
  collisionParts.clear();
  std::memset(name, 0, sizeof name);
  lightmap = SStreamingTexture();
  streamedTextures.clear();
  probeCount = 0;
  std::memset(probes, 0, sizeof probes);
  probePositions.clear();
  outdoor = reservedFlag = simpleVisibility = inOpenList = false;
  reservedWords[0] = reservedWords[1] = 0;
  skyLayerSelection = 0;
  renderParts.reset();
  renderPartCount = 0;
  boundingBox.min = boundingBox.max = CVector(0.0f, 0.0f, 0.0f);
  referencePoint = CVector(0.0f, 0.0f, 0.0f);
  simulationDistance = 0.0f;
  simulationPoint = CVector(0.0f, 0.0f, 0.0f);
  doorwayCount = adjacentCount = pvsCount = lightListCount = 0;
  streamOffset = -1;
  streamSize = 0;
  streamBlock = nullptr;
  streamHoldCount = 0;
  streamedIn = neededByCinematic = skyVisible = false;
}

void CRoom::freeMemory() {
  // Streamed data is released first, while renderParts still exists, because freeStreamingGeometry
  // walks the parts to unbind them.
  freeStreamingGeometry();
  if (collisionTree.root) CBoundingVolumeNode::freeSetBVT();
  collisionTree.release();
  reset();
}

// Always discards the previous parts and tree first. A count of 0 or less leaves that array empty.
// A failed render-part allocation ends the program.
void CRoom::allocGeometryMemory(int renderCount, int collisionCount) {
  renderParts.reset();
  renderPartCount = 0;
  collisionParts.clear();
  if (collisionTree.root) CBoundingVolumeNode::freeSetBVT();
  collisionTree.release();
  if (renderCount > 0) {
    renderParts.reset(new (std::nothrow) CRenderPart[size_t(renderCount)]);
    if (!renderParts) GTFO("Out of memory");
    renderPartCount = renderCount;
  }
  if (collisionCount > 0) collisionParts.resize(size_t(collisionCount));
}

// On any failure, fail writes the message with the room's index and frees everything the room had
// read, but keeps index. The counts are checked against the bytes left in the stream before
// anything is sized by them. roomCount bounds the room numbers in the PVS and adjacency lists.
bool CRoom::loadBinaryBasic(CInStream& stream, String& error, int roomCount) {
  freeMemory();
  BlockReader r{stream};
  auto fail = [&](const char* why) {
    error.printf("Rooms: room %d %s", index, why);
    int keep = index;
    freeMemory();
    index = keep;
    return false;
  };
  r.text(name, 64);
  outdoor = r.integer() != 0;
  reservedFlag = r.integer() != 0;
  simpleVisibility = r.integer() != 0;
  skyVisible = r.integer() != 0;
  reservedWords[0] = r.integer();
  reservedWords[1] = r.integer();
  r.integer();   // dropped
  skyLayerSelection = r.integer();
  if (!r.ok || !lightmap.loadBinary(stream)) return fail("cut short");
  int32_t textureCount = r.integer();
  if (!r.ok) return fail("cut short");
  // The product is taken in 64 bits so that a huge count cannot wrap around to a small byte total.
  if (textureCount < 0 || !r.mayHold(int64_t(textureCount) * SStreamingTexture::kRecordSize))
    return fail("has more streamed textures than the file holds");
  for (int32_t i = 0; i < textureCount; ++i) {
    SStreamingTexture t;
    if (!t.loadBinary(stream)) return fail("cut short");
    streamedTextures.push_back(t);
  }
  probeCount = r.integer();
  if (!r.ok) return fail("cut short");
  if (probeCount < 0 || probeCount > kMaxRoomProbes) {
    // Zeroed before failing, so the count is never left outside the probes array.
    probeCount = 0;
    return fail("lists more than 64 probes");
  }
  for (int i = 0; i < probeCount; ++i) probes[i] = r.integer();
  int32_t renderCount = r.integer();
  int32_t collisionCount = r.integer();
  if (!r.ok) return fail("cut short");
  // Each render part takes at least 54 bytes and each collision part 64.
  if (renderCount < 0 || collisionCount < 0 ||
      !r.mayHold(int64_t(renderCount) * 54 + int64_t(collisionCount) * CCollisionPart::kRecordSize))
    return fail("has more parts than the file holds");
  // Reached only after the byte check, so the arrays are never larger than the file could fill.
  allocGeometryMemory(renderCount, collisionCount);
  for (int i = 0; i < renderPartCount; ++i)
    if (!renderParts[i].loadBinaryBasic(stream)) return fail("cut short");
  for (CCollisionPart& part : collisionParts)
    if (!part.loadBinary(stream)) return fail("cut short");
  collisionTree.loadBinary(stream, this);

  // Reads a count, bounds it by capacity, then reads the entries. When rooms is set, each entry
  // must be below roomCount: with roomCount 10, an entry 12 fails with "names room 12 in its PVS".
  // Negative entries pass at this point.
  auto list = [&](int32_t& count, int32_t* entries, int capacity, const char* what, bool rooms) {
    count = r.integer();
    if (!r.ok) return fail("cut short");
    if (count < 0 || count > capacity) {
      count = 0;
      String why;
      why.printf("has %s longer than %d", what, capacity);
      return fail(why);
    }
    for (int i = 0; i < count; ++i) entries[i] = r.integer();
    if (!r.ok) return fail("cut short");
    // Room entries must name a room; doorway entries (negative) are checked
    // once the doorways are read.
    for (int i = 0; i < count; ++i)
      if (rooms && entries[i] >= roomCount) {
        String why;
        why.printf("names room %d in its %s", entries[i], what);
        return fail(why);
      }
    return true;
  };
  // The three lists are read in the file's order: PVS, light list, then adjacency.
  if (!list(pvsCount, pvs, kMaxRoomPvs, "PVS", true)) return false;
  if (!list(lightListCount, lightList, kMaxRoomLights, "light list", false)) return false;
  if (!list(adjacentCount, adjacent, kMaxRoomAdjacent, "adjacency list", true)) return false;
  for (int i = 0; i < adjacentCount; ++i)
    if (adjacent[i] < 0) return fail("names a negative room in its adjacency list");
  streamOffset = r.integer();
  streamSize = r.integer();
  boundingBox.min = r.vector();
  boundingBox.max = r.vector();
  if (!r.ok) return fail("cut short");
  // The streamed block is read later from this same file: one that runs past
  // its end is refused now, and no block can then size the heap beyond the file.
  const int length = stream.getLength();
  // For example, with a length of 1000, offset 900 and size 200 give 1100 > 1000, which fails. A
  // negative length, meaning the length is unknown, skips the check.
  if (streamSize > 0 && streamOffset >= 0 && length >= 0 && int64_t(streamOffset) + streamSize > length)
    return fail("cut short");
  resetState();
  return true;
}

// A part that is not an instance keeps its own box. An instance part's box is built from its
// mesh's eight corners, each multiplied as a row vector by the orientation and moved by the
// position. An instance or mesh index out of range leaves that part's box empty.
void CRoom::computeBoundingBox(const CPortalSet& set) {
  for (int i = 0; i < renderPartCount; ++i) {
    CRenderPart& part = renderParts[i];
    if (!(part.flags & CRenderPart::kFlagBrushInstance)) {
      part.worldBox = part.box;
      continue;
    }
    part.worldBox.setEmpty();
    if (part.brushInstance < 0 || part.brushInstance >= int(set.hardwareBrushInstances.size())) continue;
    const CPortalSet::SHardwareBrushInstance& inst = set.hardwareBrushInstances[size_t(part.brushInstance)];
    if (inst.meshIndex < 0 || inst.meshIndex >= int(set.hardwareBrushMeshes.size())) continue;
    const CBoundingBox3D& local = set.hardwareBrushMeshes[size_t(inst.meshIndex)]->box;
    for (int c = 0; c < 8; ++c) {
      CVector p = local.corner(c);
      const float (*m)[3] = inst.orientation.m;
      CVector w(p.x * m[0][0] + p.y * m[1][0] + p.z * m[2][0], p.x * m[0][1] + p.y * m[1][1] + p.z * m[2][1],
                p.x * m[0][2] + p.y * m[1][2] + p.z * m[2][2]);
      part.worldBox.add(w + inst.position);
    }
  }
  const CBoundingBox3D& b = boundingBox;
  // An inverted room box gives the room no points and a zero reference point.
  if (b.min.x > b.max.x || b.min.y > b.max.y || b.min.z > b.max.z) {
    referencePoint = CVector(0.0f, 0.0f, 0.0f);
    pointCount = 0;
    return;
  }
  // The reference point sits at the box's x/z centre, at most 5 units above the floor, rounded to
  // the nearest whole unit. A room spanning y 0..4 gives y 2; a room spanning y 0..40 gives y 5.
  float h = 0.5f * (b.max.y - b.min.y);
  if (h > 5.0f) h = 5.0f;
  CVector centre = b.center();
  referencePoint = CVector(std::floor(centre.x + 0.5f), std::floor(b.min.y + h + 0.5f), std::floor(centre.z + 0.5f));
  pointCount = 8;
  for (int c = 0; c < 8; ++c) points[c] = b.corner(c);
}

void CRoom::resetState() {
  // Switches every render and collision part back on.
  for (int i = 0; i < renderPartCount; ++i) renderParts[i].flags &= ~kRoomPartOff;
  for (CCollisionPart& part : collisionParts) part.flags &= ~kRoomPartOff;
  simulationDistance = 0.0f;
  neededByCinematic = false;
}

// Caches only the texture headers of the lightmap and the streamed textures. Every failure is
// added to errors rather than stopping early, and the result is false if any one failed.
bool CRoom::cache(CStrList& errors, CStrList& warnings) {
  bool ok = true;
  auto header = [&](SStreamingTexture& t) {
    if (!t.isPresent()) return;
    String error;
    if (!CMini3D::cacheTextureHeader(&t.format, &t.texture, error, warnings)) {
      errors.add(error);
      ok = false;
    }
  };
  header(lightmap);
  for (SStreamingTexture& t : streamedTextures) header(t);
  return ok;
}

bool CRoom::isVisible() const { return CMini3D::setClippingWithFog(boundingBox.min, boundingBox.max); }

// ---------------------------------------------------------------- the set's rooms

bool CPortalSet::computeSceneGraph() {
  // Doorways are linked to their two rooms. Rooms are linked to doorway entries tagged with
  // kGraphDoorwayBit, so room and doorway numbers share one int space. Outdoor rooms are also
  // linked to their adjacent outdoor rooms. Returns false if any neighbour list overflowed; the
  // rest of the graph is still built.
  bool fits = true;
  for (SDoorway& d : doorwayList) d.neighbourCount = 0;
  for (int i = 0; i < roomCount; ++i) rooms[i]->neighbourCount = 0;
  for (size_t j = 0; j < doorwayList.size(); ++j) {
    SDoorway& d = doorwayList[j];
    d.addNeighbour(d.roomA);
    d.addNeighbour(d.roomB);
    const int32_t entry = int32_t(uint32_t(j) | kGraphDoorwayBit);
    // addNeighbour comes before `&& fits` so that it still runs after an earlier overflow.
    fits = rooms[d.roomA]->addNeighbour(entry) && fits;
    fits = rooms[d.roomB]->addNeighbour(entry) && fits;
  }
  for (int i = 0; i < roomCount; ++i) {
    CRoom* room = rooms[i];
    if (!room->outdoor) continue;
    for (int k = 0; k < room->adjacentCount; ++k) {
      const int other = room->adjacent[k];
      if (other >= 0 && other < roomCount && rooms[other]->outdoor) fits = room->addNeighbour(other) && fits;
    }
  }
  return fits;
}

// Every backdrop part loses its drawn-in-front flag. Only instance parts are collected, and any
// beyond kMaxBackdropParts are left out.
void CPortalSet::findBackdropParts() {
  backdropPartCount = 0;
  for (int i = 0; i < roomCount; ++i) {
    CRoom* room = rooms[i];
    for (int p = 0; p < room->renderPartCount; ++p) {
      CRenderPart& part = room->renderParts[p];
      if (!(part.flags & CRenderPart::kFlagBackdrop)) continue;
      part.flags &= ~CRenderPart::kFlagDrawnInFront;
      if (part.brushInstance >= 0 && backdropPartCount < kMaxBackdropParts) backdropParts[backdropPartCount++] = &part;
    }
  }
}

void CPortalSet::pointRoomPartsToBreakerParts() {
  // Clears old links first, so a collision part that no breaker names ends at -1. If two breakers
  // name the same part, the later one wins.
  for (int i = 0; i < roomCount; ++i)
    for (CCollisionPart& part : rooms[i]->collisionParts) part.breakerIndex = -1;
  for (size_t b = 0; b < breakers.size(); ++b)
    for (const SBreakerPartReference& ref : breakers[b]->references) {
      CRoom* room = getRoom(ref.room);
      if (room && ref.isCollisionPart() && ref.partIndex() < room->getCollisionPartCount())
        room->collisionParts[size_t(ref.partIndex())].breakerIndex = int32_t(b);
    }
}

// Checks only a's adjacency list. b is compared but not range-checked.
bool CPortalSet::areRoomsAdjacent(int a, int b) const {
  if (a < 0 || a >= roomCount) return false;
  const CRoom* room = rooms[a];
  for (int i = 0; i < room->adjacentCount; ++i)
    if (room->adjacent[i] == b) return true;
  return false;
}

bool CPortalSet::canPossiblySeeRoomFromOtherRoom(int a, int b) const {
  if (a < 0 || a >= roomCount) return false;
  // A room always counts as able to see itself. Negative PVS entries (doorways) never match.
  if (a == b) return true;
  const CRoom* room = rooms[a];
  for (int i = 0; i < room->pvsCount; ++i)
    if (room->pvs[i] >= 0 && room->pvs[i] == b) return true;
  return false;
}
