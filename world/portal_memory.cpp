// What the level's world costs in memory, room by room and in sum, for the
// game's memory report.

#include <cstdio>
#include <cstring>

#include "core/stream.h"
#include "render/debug_draw_tools.h"
#include "render/mini3d.h"
#include "world/navmesh.h"
#include "world/portal.h"
#include "world/portbrek.h"

namespace {

// Fixed per-item byte costs stand in for measured sizes: the room record is counted once per room,
// the render part overhead once per render part, and the others are multiplied by their counts of
// collision parts, lights, doorways and materials.
constexpr int kRoomRecordBytes = 2572;
constexpr int kRenderPartOverheadBytes = 72;
constexpr int kCollisionPartBytes = 40;
constexpr int kLightBytes = 768;
constexpr int kDoorwayBytes = 280;
constexpr int kMaterialBytes = 3488;
// The header row and every printRow call share this one format, so the ten columns line up: the
// name left-aligned in 40 characters, the rest right-aligned.
constexpr const char* kRowFormat = "%-40s  %9s %9s %13s %20s %10s %20s %9s %9s %11s\n";

// An absent streaming texture adds 0; a present one counts at its format's full size.
int textureBytes(const SStreamingTexture& t) { return t.isPresent() ? t.format.getMemorySizeInBytes() : 0; }

// One 64-byte text cell per column of kRowFormat, filled first so that a single printf writes the
// whole row.
struct SRow {
  char text[10][64];
};

// Writes at most 64 bytes into out, with one decimal; for example, 1536 bytes gives 1536 / 1024 =
// 1.5 and prints as "    1.5K".
void kilobytes(char* out, double bytes) { std::snprintf(out, 64, "%7.1fK", bytes / 1024.0); }

// The Static cell is overhead plus collision, and the Streamed cell is render geometry plus
// lightmap, probe and streamed textures. The count cells read parts/polygons/size: for example, 3
// parts, 1200 polygons and 51200 bytes print as "  3/  1200/   50.0K".
void printRow(COutStream& out, const char* name, const CRoom::SStats& s, int pvsBytes, int collisionParts,
              int renderParts) {
  SRow r;
  std::snprintf(r.text[0], 64, "%s", name);
  kilobytes(r.text[1], double(s.overheadBytes) + s.collisionBytes);
  kilobytes(r.text[2], double(s.renderBytes) + s.lightmapBytes + s.probeTextureBytes + s.streamedTextureBytes);
  kilobytes(r.text[3], pvsBytes);
  std::snprintf(r.text[4], 64, "%3d/%6d/%7.1fK", collisionParts, s.collisionPolygons, s.collisionBytes / 1024.0);
  kilobytes(r.text[5], s.overheadBytes);
  std::snprintf(r.text[6], 64, "%3d/%6d/%7.1fK", renderParts, s.renderPolygons, s.renderBytes / 1024.0);
  kilobytes(r.text[7], s.lightmapBytes);
  kilobytes(r.text[8], s.probeTextureBytes);
  kilobytes(r.text[9], s.streamedTextureBytes);
  out.printf(kRowFormat, r.text[0], r.text[1], r.text[2], r.text[3], r.text[4], r.text[5], r.text[6], r.text[7],
             r.text[8], r.text[9]);
}

// The text goes into the caller's buffer, and that same pointer is returned. Each printf below
// therefore takes only one approx result, since two results in one call would share the buffer.
const char* approx(double bytes, char* buffer) {
  CEditorTools::formatMemorySizeStringApprox(bytes, buffer);
  return buffer;
}

}  // namespace

// Builds the counts in a zeroed local and copies it out whole, so the caller sees only this room's
// figures. Overhead starts at the room record plus each collision part; each render part then adds
// its header and the fixed part overhead, while its data counts as render bytes. For example, 2
// collision parts and one render part with a 100-byte header give 2572 + 80 + 100 + 72 = 2824
// overhead bytes.
void CRoom::getMemoryUsage(SStats* stats, EPlatform) const {
  // Every platform counts as the console here: the report only runs on it.
  SStats s{};
  s.overheadBytes = kRoomRecordBytes + kCollisionPartBytes * getCollisionPartCount();
  for (int i = 0; i < renderPartCount; ++i) {
    int header = 0, data = 0;
    renderParts[i].getMemoryUsage(header, data, 0);
    s.renderPolygons += renderParts[i].faceCount;
    s.renderBytes += data;
    s.overheadBytes += header + kRenderPartOverheadBytes;
  }
  s.collisionBytes = collisionTree.getMemoryUsage();
  if (lightmap.isPresent()) {
    SAPITextureFormat format{};
    textureStruct texture = lightmap.texture;
    // The lightmap counts one byte per texel, and only when the format query succeeds: a 256 by
    // 256 lightmap adds 65536 bytes.
    if (CMini3D::getTextureFormat(&texture, &format)) s.lightmapBytes = format.width * format.height;
  }
  for (const SStreamingTexture& t : streamedTextures) s.streamedTextureBytes += textureBytes(t);
  // Probes are found through the global portal set. With no set, or with an index outside its
  // probe list, the probe adds nothing instead of being read.
  if (gPortalSet)
    for (int i = 0; i < probeCount; ++i) {
      const int p = probes[i];
      if (p < 0 || p >= int(gPortalSet->probeList.size())) continue;
      const CLightingProbe& probe = gPortalSet->probeList[size_t(p)];
      s.probeTextureBytes += textureBytes(probe.ambientCube) + textureBytes(probe.environmentCube);
    }
  *stats = s;
}

// With perRoom, a header, one row per room and a TOTAL row come first; the summary below is always
// printed. Totals are summed field by field.
void CPortalSet::getMemoryUsageReport(COutStream& out, bool perRoom) const {
  if (perRoom)
    out.printf(kRowFormat, "Room", "Static", "Streamed", "PVS Streamed", "Col #/poly/sz", "Overhead", "Ren #/poly/sz",
               "Lightmap", "Probes", "Stream tex");
  CRoom::SStats total{};
  int largestPvs = 0, collisionParts = 0, renderParts = 0;
  for (int r = 0; r < roomCount; ++r) {
    const CRoom* room = rooms[r];
    CRoom::SStats s;
    room->getMemoryUsage(&s, EPlatform(10));
    // Passes this room's index as a one-element list, giving the streamed PVS size for this room
    // alone.
    const int pvs = getStreamedPVSSizeFromRooms(&r, 1);
    // The TOTAL row shows the largest single room's PVS size, not a sum.
    if (pvs > largestPvs) largestPvs = pvs;
    if (perRoom) printRow(out, room->name, s, pvs, room->getCollisionPartCount(), room->getRenderPartCount());
    collisionParts += room->getCollisionPartCount();
    renderParts += room->getRenderPartCount();
    total.renderPolygons += s.renderPolygons;
    total.renderBytes += s.renderBytes;
    total.collisionPolygons += s.collisionPolygons;
    total.collisionBytes += s.collisionBytes;
    total.lightmapBytes += s.lightmapBytes;
    total.probeTextureBytes += s.probeTextureBytes;
    total.streamedTextureBytes += s.streamedTextureBytes;
    total.overheadBytes += s.overheadBytes;
  }
  if (perRoom) {
    printRow(out, "TOTAL", total, largestPvs, collisionParts, renderParts);
    out.printf("\n");
  }

  // Lights, doorways and materials are fixed sizes times their counts; the nav mesh adds 0 when
  // none exists.
  const int lightBytes = kLightBytes * int(lights.size());
  const int doorwayBytes = kDoorwayBytes * int(doorwayList.size());
  const int navBytes = gNavMesh ? gNavMesh->getMemoryUsage() : 0;
  int breakerParts = 0;
  double breakerBytes = 0;
  // Each breaker reports its size including references through the out argument; only that figure
  // is summed, along with its logical part count.
  for (const auto& b : breakers) {
    int withReferences = 0;
    b->getMemoryUsage(&withReferences);
    breakerBytes += withReferences;
    breakerParts += int(b->logicalParts.size());
  }
  const int materialBytes = kMaterialBytes * materialCount;
  char a[64];
  // The sum starts from a double, so every int term is added as a double.
  out.printf("Non-streamed data: %s\n", approx(double(total.overheadBytes) + total.collisionBytes + lightBytes +
                                                   doorwayBytes + navBytes + breakerBytes + materialBytes,
                                               a));
  out.printf("\tPart overhead for %d rooms and %d parts: %s\n", roomCount, renderParts + collisionParts,
             approx(total.overheadBytes, a));
  out.printf("\tCollision geometry: %d parts, %d polys, %s\n", collisionParts, total.collisionPolygons,
             approx(total.collisionBytes, a));
  out.printf("\t%d lights: %s\n", int(lights.size()), approx(lightBytes, a));
  out.printf("\t%d doorways: %s\n", int(doorwayList.size()), approx(doorwayBytes, a));
  out.printf("\tNavMesh: %s\n", approx(navBytes, a));
  out.printf("\t%d breakers: %d parts, %.1fK overhead\n", int(breakers.size()), breakerParts, breakerBytes / 1024.0);
  out.printf("\t%d materials: %s\n", materialCount, approx(materialBytes, a));
  // Streamed data adds only render geometry and lightmaps. Probe textures are listed below it, and
  // streamed textures appear only in the per-room table.
  out.printf("Streamed data: %s\n", approx(double(total.renderBytes) + total.lightmapBytes, a));
  out.printf("\tRender geometry: %d parts, %d polys, %s\n", renderParts, total.renderPolygons,
             approx(total.renderBytes, a));
  out.printf("\tLightmaps: %s\n", approx(total.lightmapBytes, a));
  out.printf("\tLight probes: %s\n", approx(total.probeTextureBytes, a));
  out.printf("Streaming geometry heap: %s\n", approx(getStreamingHeapSize(), a));
}
