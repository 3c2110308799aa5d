/*
 * Turns a line-based scene text into a world description for the world writer. parseSceneText
 * reads one keyword per line into an SSceneDesc and checks counts, ranges and shapes as it goes.
 * buildSceneWorld then copies the global settings and builds each room from its axis-aligned box:
 * floor, walls with doorway holes cut out, ceiling, optional doorway frames, baked vertex light,
 * collision triangles, a PVS and an adjacency list. After the rooms it adds the breakers and
 * lights. SMeshBuild collects the vertices, 16-bit triangle indices, collision triangles and
 * bounds of one render part, and cut and facePoint supply the rectangles and points it draws.
 */
#include "tools/world_writer_scene.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "tools/packet_writer.h"

namespace {

// Tolerance in feet. It decides when a doorway lies in a face's plane, when a box is too thin to
// draw, when two rooms touch, and when nav points weld into one vertex.
constexpr float kPlaneTolerance = 0.01f;
constexpr float kSceneNavMaxClearance = 10.0f;   // feet: the most a mesh edge stores
constexpr float kLightCell = 2.0f;               // feet: the widest cell of a drawn face
// Drawn faces carry position, normal, texture coordinates and their baked
// light as an RGBA colour, and are vertex-lit parts (kind 2).
constexpr uint32_t kScenePacketFlags = 0x1 | 0x8 | 0x10 | 0x20000 | 0x40000;
constexpr int32_t kVertexLitPart = 2;
// bakeVertexLight negates this vector to get the direction toward the moon, (0.577, 0.577, 0.577).
// A floor normal (0, 1, 0) therefore takes 0.577 of the moon colour, and a downward normal takes
// none.
const CVector kSceneMoonDirection(-0.57735026f, -0.57735026f, -0.57735026f);   // the world file's default

// Used only when light is baked. Otherwise a default-constructed SPacketLayout goes to
// writeGCPacket.
SPacketLayout scenePacketLayout() {
  SPacketLayout layout;
  layout.flags = kScenePacketFlags;
  return layout;
}

// A rectangle in a face's two in-plane coordinates; cut and quad expect u0 <= u1 and v0 <= v1.
struct SRect {
  float u0, v0, u1, v1;
};

// A face of a box: the plane's axis and coordinate, the two in-plane axes,
// and the inward normal.
struct SFace {
  int axis;
  float at;
  int uAxis, vAxis;
  float normalSign;
};

// Fixes the plane coordinate and writes u and v into the face's in-plane axes. For the floor face
// {1, 0, 0, 2}, facePoint(f, 3, 4) gives (3, 0, 4).
CVector facePoint(const SFace& f, float u, float v) {
  CVector p(0.0f, 0.0f, 0.0f);
  p[f.axis] = f.at;
  p[f.uAxis] = u;
  p[f.vAxis] = v;
  return p;
}

// The rectangle less the holes (each clipped to it), as rectangles.
std::vector<SRect> cut(const SRect& r, const std::vector<SRect>& holes) {
  // Each hole splits every piece it overlaps into up to four non-overlapping pieces: full-width
  // strips below and above the overlap, then left and right strips over the overlap's v-range
  // only. Piece (0,0,10,8) with hole (4,0,6,7) leaves (0,7,10,8), (0,0,4,7) and (6,0,10,7); there
  // is no strip below because p.v0 equals v0.
  std::vector<SRect> pieces{r};
  for (const SRect& h : holes) {
    std::vector<SRect> next;
    for (const SRect& p : pieces) {
      const float u0 = std::max(p.u0, h.u0), u1 = std::min(p.u1, h.u1);
      const float v0 = std::max(p.v0, h.v0), v1 = std::min(p.v1, h.v1);
      // A hole that only meets a piece along an edge has zero-area overlap and leaves the piece
      // whole.
      if (u0 >= u1 || v0 >= v1) {
        next.push_back(p);
        continue;
      }
      if (p.v0 < v0) next.push_back({p.u0, p.v0, p.u1, v0});
      if (v1 < p.v1) next.push_back({p.u0, v1, p.u1, p.v1});
      if (p.u0 < u0) next.push_back({p.u0, v0, u0, v1});
      if (u1 < p.u1) next.push_back({u1, v0, p.u1, v1});
    }
    // Each later hole cuts the pieces left by the earlier ones, so holes may overlap each other.
    pieces = next;
  }
  return pieces;
}

// One render part under construction. Indices are uint16_t, so a build can address at most 65536
// vertices.
struct SMeshBuild {
  std::vector<SPacketVertex> vertices;
  std::vector<uint16_t> triangles;
  std::vector<STreeTriangle> collision;
  CBoundingBox3D box;
  // With the default the cell count rounds to 1, so each rectangle draws as 4 vertices and 2
  // triangles.
  float cell = 1e30f;   // the widest drawn cell: one cell a face unless light is baked
  // The box starts empty, so the first added vertex sets it.
  SMeshBuild() { box.setEmpty(); }

  // The face's rectangle facing along its inward normal: two collision
  // triangles, and for drawing a grid of cells at most kLightCell on a side,
  // so that the light baked into the vertices varies across a wall or floor.
  void quad(const SFace& f, const SRect& r) {
    CVector p[4] = {facePoint(f, r.u0, r.v0), facePoint(f, r.u1, r.v0), facePoint(f, r.u1, r.v1),
                    facePoint(f, r.u0, r.v1)};
    CVector n(0.0f, 0.0f, 0.0f);
    n[f.axis] = f.normalSign;
    // Counter-clockwise seen from the normal's side: (B - A) x (C - A) along n.
    const bool flip = ((p[1] - p[0]) % (p[2] - p[0])) * n < 0.0f;
    const int order[6] = {0, 1, 2, 0, 2, 3};
    for (int t = 0; t < 2; ++t) {
      int a = order[3 * t], b = order[3 * t + 1], c = order[3 * t + 2];
      if (flip) std::swap(b, c);
      // Collision always gets the whole rectangle as two triangles tagged part 0, however finely
      // the drawn grid is split.
      collision.push_back({p[a], p[b], p[c], 0});
    }
    // Cells per side: ceil(width / cell - 0.001), at least 1. A 5 ft side with 2 ft cells gives
    // ceil(2.4990) = 3 cells of 1.667 ft. A 4 ft side gives ceil(1.9995) = 2, because the small
    // offset stops an exact multiple from gaining a cell through rounding.
    const int nu = std::max(1, int(std::ceil((r.u1 - r.u0) / cell - 1e-3f)));
    const int nv = std::max(1, int(std::ceil((r.v1 - r.v0) / cell - 1e-3f)));
    // New vertices follow those of faces already added, so indices are offset by base.
    const uint16_t base = uint16_t(vertices.size());
    for (int j = 0; j <= nv; ++j)
      for (int i = 0; i <= nu; ++i) {
        // The last column and row take r.u1 and r.v1 exactly, so edges of pieces that meet share
        // identical coordinates rather than rounded ones.
        const float u = i == nu ? r.u1 : r.u0 + (r.u1 - r.u0) * float(i) / float(nu);
        const float v = j == nv ? r.v1 : r.v0 + (r.v1 - r.v0) * float(j) / float(nv);
        const CVector q = facePoint(f, u, v);
        SPacketVertex vertex;
        for (int a = 0; a < 3; ++a) {
          vertex.position[a] = q[a];
          vertex.normal[a] = n[a];
        }
        // Texture coordinates come from world plane coordinates over 8. Textures repeat every 8
        // feet and stay aligned across the separate pieces of a cut wall.
        vertex.uv0[0] = u / 8.0f;
        vertex.uv0[1] = v / 8.0f;
        vertices.push_back(vertex);
        box.add(q);
      }
    for (int j = 0; j < nv; ++j)
      for (int i = 0; i < nu; ++i) {
        // The grid is row-major with nu + 1 vertices per row. The corners go u0v0, u1v0, u1v1,
        // u0v1, like p[] above, so the same order and flip give the same winding.
        const int corner[4] = {j * (nu + 1) + i, j * (nu + 1) + i + 1, (j + 1) * (nu + 1) + i + 1,
                               (j + 1) * (nu + 1) + i};
        for (int t = 0; t < 2; ++t) {
          int a = order[3 * t], b = order[3 * t + 1], c = order[3 * t + 2];
          if (flip) std::swap(b, c);
          for (int k : {a, b, c}) triangles.push_back(uint16_t(base + corner[k]));
        }
      }
  }
};

// The light a vertex keeps: the room's ambient, each of the room's lights by
// the renderer's linear fall-off and the angle it strikes at, and the moon
// over an outdoor room. Stored at half strength: the vertex-lit blend doubles
// it, so a vertex can show up to twice its texture's brightness.
void bakeVertexLight(const SSceneDesc& s, const SSceneRoom& room, const std::vector<int32_t>& lights,
                     std::vector<SPacketVertex>& vertices) {
  // Outdoor rooms start from the moon ambient instead of the scene ambient.
  const float* ambient = room.outdoor ? s.moonAmbient : s.ambient;
  for (SPacketVertex& v : vertices) {
    const CVector at(v.position[0], v.position[1], v.position[2]);
    const CVector normal(v.normal[0], v.normal[1], v.normal[2]);
    float c[3] = {ambient[0], ambient[1], ambient[2]};
    for (int32_t index : lights) {
      const SSceneLight& l = s.lights[size_t(index)];
      // Half the space diagonal of a cube of side size: size 4 gives 0.5 * 1.732 * 4 = 3.46 ft.
      const float fallOff = 0.5f * std::sqrt(3.0f) * l.size;   // an omni light's reach from its cube
      CVector toLight = l.position - at;
      const float d = toLight.length();
      // Vertices at or beyond the reach get nothing, and so does every vertex for a light of zero
      // or negative size.
      if (d >= fallOff || fallOff <= 0.0f) continue;
      // Cosine between the normal and the direction to the light, floored at 0. A light exactly at
      // the vertex counts fully to avoid dividing by zero.
      const float facing = d > 0.0f ? std::max(0.0f, (toLight * (1.0f / d)) * normal) : 1.0f;
      const float strength = (1.0f - d / fallOff) * facing * l.intensity;
      // color is packed 0xRRGGBB, and k = 0, 1, 2 shifts by 16, 8 and 0 for red, green and blue. A
      // pure red light at strength 0.5 adds 0.5 to red only.
      for (int k = 0; k < 3; ++k) c[k] += strength * float((l.color >> (16 - 8 * k)) & 0xFF) / 255.0f;
    }
    if (room.outdoor && s.moon) {
      const CVector toMoon = CVector(0.0f, 0.0f, 0.0f) - kSceneMoonDirection;
      const float facing = std::max(0.0f, toMoon * normal);
      for (int k = 0; k < 3; ++k) c[k] += facing * float(s.moonColor[k]) / 255.0f;
    }
    // Scaling by 128 stores half strength: c = 1.0 becomes 128, and c = 2.0 becomes 256, which
    // clamps to 255. std::lround returns long, hence the long bounds.
    for (int k = 0; k < 3; ++k) v.color0[k] = uint8_t(std::clamp(std::lround(c[k] * 128.0f), 0L, 255L));
    v.color0[3] = 255;
  }
}

// Linear search that returns the first material with this name, or -1 when there is none; callers
// store the result in an int16_t.
int materialIndex(const SSceneDesc& s, const std::string& name) {
  for (size_t i = 0; i < s.materials.size(); ++i)
    if (s.materials[i].first == name) return int(i);
  return -1;
}

// True when the boxes overlap or come within kPlaneTolerance on all three axes, so rooms that
// share a wall plane count as touching.
bool touches(const CBoundingBox3D& a, const CBoundingBox3D& b) {
  for (int k = 0; k < 3; ++k)
    if (a.max[k] < b.min[k] - kPlaneTolerance || b.max[k] < a.min[k] - kPlaneTolerance) return false;
  return true;
}

// The wall axis (0 for x, 2 for z) of a doorway standing in a wall across x
// or z, else -1.
int doorwayWallAxis(const SSceneDoorway& d) {
  CBoundingBox3D box;
  box.setEmpty();
  for (const CVector& p : d.polygon) box.add(p);
  // The doorway's box must be flat along the tested axis and have both width across it and height.
  // A doorway at x = 5 with z from 2 to 4 and y from 0 to 7 gives 0, and a flat floor opening
  // gives -1.
  for (int axis : {0, 2})
    if (box.max[axis] - box.min[axis] <= kPlaneTolerance && box.max[2 - axis] - box.min[2 - axis] > kPlaneTolerance &&
        box.max.y - box.min.y > kPlaneTolerance)
      return axis;
  return -1;
}

// A doorway's frame on the side of `room`: its jambs and lintel, cut to the
// room's box, every face drawn but those against the wall and the floor.
void addDoorwayFrame(const SSceneDoorway& d, const CBoundingBox3D& room, SMeshBuild& mesh) {
  // parseSceneText accepts a frame only when doorwayWallAxis is not negative, so axis is 0 or 2
  // here and across is the other horizontal axis.
  const int axis = doorwayWallAxis(d), across = 2 - axis;
  CBoundingBox3D opening;
  opening.setEmpty();
  for (const CVector& p : d.polygon) opening.add(p);
  const float at = opening.min[axis], w = d.frameWidth;
  // The frame extends frameDepth into whichever side holds the room's centre. A wall at x = 10 and
  // a room from x = 10 to 20 give a centre of 15, so the frame spans 10 to 10 + depth.
  const bool above = (room.min[axis] + room.max[axis]) / 2.0f > at;
  const float near0 = above ? at : at - d.frameDepth, near1 = above ? at + d.frameDepth : at;
  const float u0 = opening.min[across], u1 = opening.max[across], y0 = opening.min.y, y1 = opening.max.y;
  // In (across, y): the left jamb, the right jamb, and a lintel above the opening that spans both
  // jambs' widths.
  const float pieces[3][4] = {{u0 - w, y0, u0, y1}, {u1, y0, u1 + w, y1}, {u0 - w, y1, u1 + w, y1 + w}};
  for (const auto& piece : pieces) {
    CBoundingBox3D b;
    b.min[axis] = near0, b.max[axis] = near1;
    b.min[across] = piece[0], b.max[across] = piece[2];
    b.min.y = piece[1], b.max.y = piece[3];
    // Clipped to the room box, so the frame never reaches past the room's walls, floor or ceiling.
    for (int k = 0; k < 3; ++k) b.min[k] = std::max(b.min[k], room.min[k]), b.max[k] = std::min(b.max[k], room.max[k]);
    // A piece clipped to nothing or near-nothing on any axis is skipped.
    if (b.max[0] - b.min[0] <= kPlaneTolerance || b.max[1] - b.min[1] <= kPlaneTolerance ||
        b.max[2] - b.min[2] <= kPlaneTolerance)
      continue;
    // Unlike room faces, these normals point outward: -1 on the min side and +1 on the max side.
    const SFace faces[6] = {{0, b.min.x, 2, 1, -1.0f}, {0, b.max.x, 2, 1, 1.0f}, {1, b.min.y, 0, 2, -1.0f},
                            {1, b.max.y, 0, 2, 1.0f},  {2, b.min.z, 0, 1, -1.0f}, {2, b.max.z, 0, 1, 1.0f}};
    for (const SFace& f : faces) {
      // Faces lying in the wall plane and bottom faces at floor level are hidden, so they are not
      // drawn.
      if ((f.axis == axis && std::fabs(f.at - at) <= kPlaneTolerance) ||
          (f.axis == 1 && f.normalSign < 0.0f && f.at <= room.min.y + kPlaneTolerance))
        continue;
      mesh.quad(f, {b.min[f.uAxis], b.min[f.vAxis], b.max[f.uAxis], b.max[f.vAxis]});
    }
  }
}

}  // namespace

// Builds the world description from a parsed scene. Global settings are copied first, then every
// room is built in order, and then breakers and lights are added. Room i of the scene becomes
// w.rooms[i], which breakers rely on.
SWorldDesc buildSceneWorld(const SSceneDesc& s) {
  SWorldDesc w;
  for (int k = 0; k < 3; ++k) w.lighting.ambient[k] = s.ambient[k];
  for (int k = 0; k < 3; ++k) w.lighting.moonAmbient[k] = s.moonAmbient[k];
  for (int k = 0; k < 3; ++k) w.moonColor[k] = s.moonColor[k];
  w.scene.moonEnabledWord = s.moon ? 1u : 0u;
  w.scene.fogEnabled = s.fog ? 1 : 0;
  for (int k = 0; k < 3; ++k) w.scene.fogColor[k] = s.fogColor[k];
  w.scene.fogBegin = s.fogBegin;
  w.scene.fogEnd = s.fogEnd;
  w.scene.fogMaximum = s.fogMaximum;
  w.scene.waterEnabled = s.water ? 1 : 0;
  w.scene.waterHeight = s.waterHeight;
  for (int k = 0; k < 3; ++k) w.scene.waterColor[k] = s.waterColor[k];
  w.scene.waterOpacity = s.waterOpacity;
  w.skyLayers = s.skyLayers;
  // The nav block is written only when polygons exist, which is also the only case in which
  // parseSceneText builds the topology.
  if (!s.navMesh.polygons.empty()) w.navigationBlock = writeNavMeshBlock(s.navMesh);
  // At most 50 sky groups are copied; parseSceneText already caps sky layers at 50.
  for (size_t i = 0; i < s.skyLayerGroups.size() && i < 50; ++i) w.skyGroups[i] = s.skyLayerGroups[i];
  // Records keep the order of s.materials, so the index from materialIndex also indexes
  // w.materials.
  for (const auto& m : s.materials) {
    SMaterialRecord record;
    record.textures[0] = m.second;
    w.materials.push_back(record);
  }
  for (const SSceneDoorway& d : s.doorways) {
    SDoorwayRecord r;
    r.roomA = d.roomA;
    r.roomB = d.roomB;
    r.polygon = d.polygon;
    w.doorways.push_back(r);
  }

  const int roomCount = int(s.rooms.size());
  // Rooms reachable from each room through doorways.
  std::vector<std::vector<int>> linked(static_cast<size_t>(roomCount));
  // Several doorways between the same rooms add repeated links. The PVS search and the adjacency
  // list below each skip rooms already listed.
  for (const SSceneDoorway& d : s.doorways) {
    linked[size_t(d.roomA)].push_back(d.roomB);
    linked[size_t(d.roomB)].push_back(d.roomA);
  }
  for (int i = 0; i < roomCount; ++i) {
    const SSceneRoom& sr = s.rooms[size_t(i)];
    SRoomDesc r;
    r.name = sr.name;
    r.outdoor = sr.outdoor ? 1 : 0;
    r.skyLayerSelection = sr.skyGroup;
    r.bounds = sr.box;
    const CBoundingBox3D& b = sr.box;

    // Doorway holes per face.
    auto holesIn = [&](const SFace& f) {
      std::vector<SRect> holes;
      for (const SSceneDoorway& d : s.doorways) {
        if (d.roomA != i && d.roomB != i) continue;
        CBoundingBox3D db;
        db.setEmpty();
        for (const CVector& p : d.polygon) db.add(p);
        if (std::fabs(db.min[f.axis] - f.at) > kPlaneTolerance || std::fabs(db.max[f.axis] - f.at) > kPlaneTolerance)
          continue;
        holes.push_back({db.min[f.uAxis], db.min[f.vAxis], db.max[f.uAxis], db.max[f.vAxis]});
      }
      return holes;
    };
    SMeshBuild floor, walls, ceiling;
    // Baking needs several vertices across a face to show variation, so every part is split into
    // cells of at most kLightCell.
    if (s.bakeLight) floor.cell = walls.cell = ceiling.cell = kLightCell;
    // The floor normal points up into the room and the ceiling normal points down.
    const SFace floorFace{1, b.min.y, 0, 2, 1.0f}, ceilingFace{1, b.max.y, 0, 2, -1.0f};
    floor.quad(floorFace, {b.min.x, b.min.z, b.max.x, b.max.z});
    // Outdoor rooms leave the ceiling build empty, so part() below adds no ceiling part.
    if (!sr.outdoor) ceiling.quad(ceilingFace, {b.min.x, b.min.z, b.max.x, b.max.z});
    // Wall normals point inward: +x on the min-x wall, -x on the max-x wall, and the same for z.
    const SFace wallFaces[4] = {{0, b.min.x, 2, 1, 1.0f}, {0, b.max.x, 2, 1, -1.0f},
                                {2, b.min.z, 0, 1, 1.0f}, {2, b.max.z, 0, 1, -1.0f}};
    for (const SFace& f : wallFaces) {
      const SRect whole{b.min[f.uAxis], b.min[f.vAxis], b.max[f.uAxis], b.max[f.vAxis]};
      for (const SRect& piece : cut(whole, holesIn(f))) walls.quad(f, piece);
    }
    for (size_t l = 0; l < s.lights.size(); ++l) {
      const CVector& p = s.lights[l].position;
      // Bounds are inclusive, so a light on a shared wall is listed for both rooms.
      if (p.x >= b.min.x && p.x <= b.max.x && p.y >= b.min.y && p.y <= b.max.y && p.z >= b.min.z && p.z <= b.max.z)
        r.lightList.push_back(int32_t(l));
    }
    auto part = [&](const char* name, SMeshBuild& m, const std::string& material) {
      // An empty build produces no render part.
      if (m.triangles.empty()) return;
      SRenderPartDesc p;
      p.name = name;
      if (s.bakeLight) {
        // Light is baked into the vertices in place before the packet is written, using only this
        // room's lights.
        bakeVertexLight(s, sr, r.lightList, m.vertices);
        p.type = kVertexLitPart;
      }
      p.materialIndex = int16_t(materialIndex(s, material));
      p.packet.gpuData = writeGCPacket(s.bakeLight ? scenePacketLayout() : SPacketLayout(), m.vertices, m.triangles);
      p.packet.vertexCount = int32_t(m.vertices.size());
      // Three indices per triangle.
      p.packet.faceCount = int32_t(m.triangles.size() / 3);
      p.box = m.box;
      r.renderParts.push_back(p);
    };
    part("floor", floor, sr.floorMaterial);
    part("walls", walls, sr.wallMaterial);
    part("ceiling", ceiling, sr.ceilingMaterial);
    // Frames are drawn only: their collision triangles are left out.
    for (size_t d = 0; d < s.doorways.size(); ++d) {
      const SSceneDoorway& doorway = s.doorways[d];
      // A frame is built for each room the doorway joins, each time clipped to that room's box and
      // facing into it.
      if (doorway.frameMaterial.empty() || (doorway.roomA != i && doorway.roomB != i)) continue;
      SMeshBuild frame;
      if (s.bakeLight) frame.cell = kLightCell;
      addDoorwayFrame(doorway, b, frame);
      part(("frame_" + std::to_string(d)).c_str(), frame, doorway.frameMaterial);
    }
    // The shell is the room's first collision part, index 0, which matches the part 0 that quad
    // gives every room triangle.
    SCollisionPartDesc shell;
    shell.name = "shell";
    shell.surface = sr.groundType;
    shell.bounds = b;
    r.collisionParts.push_back(shell);
    for (const SMeshBuild* m : {&floor, &walls, &ceiling})
      r.triangles.insert(r.triangles.end(), m->collision.begin(), m->collision.end());

    // PVS: every room reachable through doorways, and those doorways.
    std::vector<int> seen{i};
    // Breadth-first search: seen grows while it is scanned, and every room connected to i by any
    // chain of doorways is added once.
    for (size_t k = 0; k < seen.size(); ++k)
      for (int o : linked[size_t(seen[k])])
        if (std::find(seen.begin(), seen.end(), o) == seen.end()) seen.push_back(o);
    for (int o : seen)
      if (o != i) r.pvs.push_back(o);
    // Doorways whose rooms were reached are listed with the top bit set, which keeps them apart
    // from the room indices pushed above.
    for (size_t d = 0; d < s.doorways.size(); ++d)
      if (std::find(seen.begin(), seen.end(), s.doorways[d].roomA) != seen.end())
        r.pvs.push_back(int32_t(uint32_t(d) | 0x80000000u));
    for (int o : linked[size_t(i)])
      if (std::find(r.adjacent.begin(), r.adjacent.end(), o) == r.adjacent.end()) r.adjacent.push_back(o);
    // Outdoor rooms are also adjacent to every other outdoor room whose box touches theirs, even
    // with no doorway between them.
    if (sr.outdoor)
      for (int o = 0; o < roomCount; ++o)
        if (o != i && s.rooms[size_t(o)].outdoor && touches(b, s.rooms[size_t(o)].box) &&
            std::find(r.adjacent.begin(), r.adjacent.end(), o) == r.adjacent.end())
          r.adjacent.push_back(o);
    w.rooms.push_back(r);
  }
  // sb.room was checked against the rooms by the parser, and w.rooms holds one entry per scene
  // room, so the index is in range.
  for (const SSceneBreaker& sb : s.breakers) {
    SRoomDesc& room = w.rooms[size_t(sb.room)];
    SBreakerDesc b;
    b.name = sb.name;
    b.maxHitPoints = sb.hitPoints;
    b.damageThreshold = sb.threshold;
    b.breakSound = sb.sound;
    b.breakEffect = sb.effect;
    b.chunkSound = sb.chunkSound;
    // The breaker's box grows to hold every piece.
    b.box.setEmpty();
    for (size_t k = 0; k < sb.pieces.size(); ++k) {
      const SScenePiece& piece = sb.pieces[k];
      const CBoundingBox3D& pb = piece.box;
      b.box.add(pb);
      SMeshBuild mesh;
      // All six outward faces of each piece are drawn and also given collision triangles.
      const SFace faces[6] = {{0, pb.min.x, 2, 1, -1.0f}, {0, pb.max.x, 2, 1, 1.0f}, {1, pb.min.y, 0, 2, -1.0f},
                              {1, pb.max.y, 0, 2, 1.0f},  {2, pb.min.z, 0, 1, -1.0f}, {2, pb.max.z, 0, 1, 1.0f}};
      for (const SFace& f : faces) mesh.quad(f, {pb.min[f.uAxis], pb.min[f.vAxis], pb.max[f.uAxis], pb.max[f.vAxis]});
      const std::string partName = sb.name + "_" + std::to_string(k);
      SRenderPartDesc part;
      part.name = partName;
      if (s.bakeLight) {
        // The piece takes the light of its room's lights and that room's indoor or outdoor
        // ambient.
        bakeVertexLight(s, s.rooms[size_t(sb.room)], room.lightList, mesh.vertices);
        part.type = kVertexLitPart;
      }
      part.materialIndex = int16_t(materialIndex(s, sb.material));
      part.packet.gpuData = writeGCPacket(s.bakeLight ? scenePacketLayout() : SPacketLayout(), mesh.vertices,
                                          mesh.triangles);
      part.packet.vertexCount = int32_t(mesh.vertices.size());
      part.packet.faceCount = int32_t(mesh.triangles.size() / 3);
      part.box = mesh.box;
      // Both indices are positions in the room's lists after the room's own parts, so breaker
      // parts never take index 0.
      const int16_t renderIndex = int16_t(room.renderParts.size());
      room.renderParts.push_back(part);
      SCollisionPartDesc collision;
      collision.name = partName;
      collision.bounds = pb;
      const int16_t collisionIndex = int16_t(room.collisionParts.size());
      room.collisionParts.push_back(collision);
      for (STreeTriangle t : mesh.collision) {
        // Each piece's triangles are retagged with its own collision part instead of the shell's
        // 0.
        t.part = collisionIndex;
        room.triangles.push_back(t);
      }
      SBreakerPartDesc p;
      p.kind = piece.kind;
      p.level = piece.level;
      p.position = pb.center();
      p.size = pb.max - pb.min;
      b.parts.push_back(p);
      // Two references per piece: one to its render part, and one to its collision part with the
      // top bit set.
      b.references.push_back({int16_t(k), int16_t(sb.room), renderIndex});
      b.references.push_back({int16_t(k), int16_t(sb.room), int16_t(uint16_t(collisionIndex) | 0x8000u)});
    }
    w.breakers.push_back(b);
  }
  for (const SSceneLight& l : s.lights) {
    SPortalLightDesc d;
    d.name = l.name;
    d.type = l.type;
    d.position = l.position;
    d.color = l.color;
    // A single size becomes a cube of that side.
    d.size = CVector(l.size, l.size, l.size);
    d.intensity = l.intensity;
    w.lights.push_back(d);
  }
  return w;
}

// Parses the scene text line by line into scene. It stops at the first bad line with an error of
// the form "line-number: reason", and scene keeps whatever was already added. Names must be
// declared before lines that refer to them.
bool parseSceneText(const std::string& text, SSceneDesc& scene, std::string& error) {
  std::istringstream lines(text);
  std::string line;
  int number = 0;
  auto fail = [&](const std::string& why) {
    error = std::to_string(number) + ": " + why;
    return false;
  };
  auto roomIndex = [&](const std::string& name) {
    for (size_t i = 0; i < scene.rooms.size(); ++i)
      if (scene.rooms[i].name == name) return int(i);
    return -1;
  };
  auto navPart = [&](const std::string& name) {
    for (size_t i = 0; i < scene.navMesh.parts.size(); ++i)
      if (scene.navMesh.parts[i].name == name) return int32_t(i);
    SNavPartDesc d;
    d.name = name;
    scene.navMesh.parts.push_back(d);
    return int32_t(scene.navMesh.parts.size() - 1);
  };
  while (std::getline(lines, line)) {
    ++number;
    const size_t hash = line.find('#');
    // Everything from '#' onward is ignored, and a line left blank is skipped.
    if (hash != std::string::npos) line.erase(hash);
    std::istringstream in(line);
    std::string word;
    if (!(in >> word)) continue;
    if (word == "material") {
      std::string name, texture;
      if (!(in >> name)) return fail("material without a name");
      in >> texture;
      // The texture is optional; when it is missing, texture stays empty.
      scene.materials.push_back({name, texture});
    } else if (word == "ambient") {
      if (!(in >> scene.ambient[0] >> scene.ambient[1] >> scene.ambient[2])) return fail("ambient needs r g b");
    } else if (word == "bakelight") {
      scene.bakeLight = true;
    } else if (word == "moonambient") {
      if (!(in >> scene.moonAmbient[0] >> scene.moonAmbient[1] >> scene.moonAmbient[2]))
        return fail("moonambient needs r g b");
    } else if (word == "moon") {
      if (!(in >> scene.moonColor[0] >> scene.moonColor[1] >> scene.moonColor[2])) return fail("moon needs r g b");
      scene.moon = true;
    } else if (word == "fog") {
      if (!(in >> scene.fogColor[0] >> scene.fogColor[1] >> scene.fogColor[2] >> scene.fogBegin >> scene.fogEnd >>
            scene.fogMaximum))
        return fail("fog needs r g b begin end maximum");
      scene.fog = true;
    } else if (word == "water") {
      if (!(in >> scene.waterHeight >> scene.waterColor[0] >> scene.waterColor[1] >> scene.waterColor[2] >>
            scene.waterOpacity) ||
          !std::isfinite(scene.waterHeight) || !(scene.waterOpacity >= 0.0f && scene.waterOpacity <= 1.0f))
        return fail("water needs a height, r g b and an opacity of 0 to 1");
      for (int c : scene.waterColor)
        if (c < 0 || c > 255) return fail("water needs a height, r g b and an opacity of 0 to 1");
      scene.water = true;
    } else if (word == "room") {
      SSceneRoom r;
      if (!(in >> r.name >> r.box.min.x >> r.box.min.y >> r.box.min.z >> r.box.max.x >> r.box.max.y >> r.box.max.z))
        return fail("room needs a name and two corners");
      // Room names must be unique, because doorways and breakers look rooms up by name.
      if (roomIndex(r.name) >= 0) return fail("room " + r.name + " named twice");
      std::string option;
      while (in >> option) {
        const size_t eq = option.find('=');
        const std::string key = option.substr(0, eq), value = eq == std::string::npos ? "" : option.substr(eq + 1);
        // outdoor is matched as a whole word; every other option is key=value, and atoi gives 0
        // for a value that is not a number.
        if (option == "outdoor") r.outdoor = true;
        else if (key == "floor") r.floorMaterial = value;
        else if (key == "wall") r.wallMaterial = value;
        else if (key == "ceiling") r.ceilingMaterial = value;
        else if (key == "ground") r.groundType = std::atoi(value.c_str());
        else if (key == "sky") r.skyGroup = std::atoi(value.c_str());
        else return fail("unknown room option " + option);
      }
      for (int k = 0; k < 3; ++k)
        if (r.box.min[k] > r.box.max[k]) return fail("room " + r.name + " has its corners the wrong way round");
      // The limit is checked after the options, so a bad option is reported before the count.
      if (scene.rooms.size() >= 20) return fail("more than 20 rooms");
      scene.rooms.push_back(r);
    } else if (word == "sky") {
      std::string kind;
      const char* const kinds[] = {"dome", "billboard", "cloud", "stars", "model"};
      SSkyLayerDesc l;
      l.kind = 0;
      // kind is the 1-based position in kinds; 0 means not found.
      if (in >> kind)
        for (int k = 0; k < 5; ++k)
          if (kind == kinds[k]) l.kind = k + 1;
      if (!l.kind) return fail("sky needs a kind: dome, billboard, cloud, stars or model");
      // Clouds start at y 100 and models at y -1 unless an at= option replaces the start.
      if (l.kind == 3) l.start = CVector(0.0f, 100.0f, 0.0f);
      if (l.kind == 5) l.start = CVector(0.0f, -1.0f, 0.0f);
      int group = 0;
      std::string option;
      while (in >> option) {
        const size_t eq = option.find('=');
        if (eq == std::string::npos) return fail("unknown sky option " + option);
        const std::string key = option.substr(0, eq), value = option.substr(eq + 1);
        float v[3] = {0.0f, 0.0f, 0.0f};
        // n counts the numbers read. needs() demands exactly that many, so at=1,2 or opacity=0.5,1
        // fails.
        const int n = std::sscanf(value.c_str(), "%f,%f,%f", &v[0], &v[1], &v[2]);
        auto needs = [&](int count) { return n == count; };
        if (key == "texture") l.textureName = value;
        else if (key == "material") l.materialName = value;
        else if (key == "model") l.modelName = value;
        else if (key == "opacity" && needs(1)) l.opacity = v[0];
        else if (key == "fog" && needs(1)) l.fogAmount = v[0];
        else if (key == "group" && needs(1)) group = int(v[0]);
        else if (key == "count" && needs(1)) l.starCount = int(v[0]);
        else if (key == "at" && needs(3)) l.position = l.start = CVector(v[0], v[1], v[2]);
        else if (key == "velocity" && needs(3)) l.velocity = CVector(v[0], v[1], v[2]);
        else if (key == "spin" && needs(3)) l.spinRate = CVector(v[0], v[1], v[2]);
        else if (key == "size" && needs(2)) l.width = v[0], l.height = v[1];
        else if (key == "radius" && needs(1)) l.wrapRadius = l.orbitRadius = v[0];
        else if (key == "fade" && needs(1)) l.fadeDistance = v[0];
        else return fail("unknown or incomplete sky option " + option);
      }
      if (scene.skyLayers.size() >= 50) return fail("more than 50 sky layers");
      scene.skyLayers.push_back(l);
      scene.skyLayerGroups.push_back(group);
    } else if (word == "doorway") {
      std::string a, b;
      if (!(in >> a >> b)) return fail("doorway needs two rooms");
      SSceneDoorway d;
      d.roomA = roomIndex(a);
      d.roomB = roomIndex(b);
      if (d.roomA < 0 || d.roomB < 0) return fail("doorway names a room not given before it");
      CVector p;
      while (in >> p.x >> p.y >> p.z) d.polygon.push_back(p);
      // Points are read in threes until the first token that is not a number or until the end of
      // the line.
      if (d.polygon.size() < 3 || d.polygon.size() > 11) return fail("doorway needs 3 to 11 points");
      scene.doorways.push_back(d);
    } else if (word == "frame") {
      // A frame belongs to the most recently declared doorway.
      if (scene.doorways.empty()) return fail("frame before any doorway");
      SSceneDoorway& d = scene.doorways.back();
      if (!d.frameMaterial.empty()) return fail("the doorway has a frame already");
      // The material must already be declared, so the frame's material index is never -1 later.
      if (!(in >> d.frameMaterial) || materialIndex(scene, d.frameMaterial) < 0)
        return fail("frame needs a material given before it");
      if (doorwayWallAxis(d) < 0) return fail("a frame needs its doorway in a wall across x or z");
      std::string option;
      while (in >> option) {
        const size_t eq = option.find('=');
        const std::string key = option.substr(0, eq), value = eq == std::string::npos ? "" : option.substr(eq + 1);
        float* field = key == "width" ? &d.frameWidth : key == "depth" ? &d.frameDepth : nullptr;
        char* end = nullptr;
        const float v = std::strtof(value.c_str(), &end);
        // The whole value must parse, leaving *end at the terminator. It must be above 0 and at
        // most 100; NaN fails the v > 0 test.
        if (!field || value.empty() || *end || !(v > 0.0f) || v > 100.0f) return fail("unknown or bad frame option " + option);
        *field = v;
      }
    } else if (word == "light") {
      SSceneLight l;
      std::string type;
      int rgb[3];
      if (!(in >> l.name >> type >> l.position.x >> l.position.y >> l.position.z >> rgb[0] >> rgb[1] >> rgb[2] >>
            l.size))
        return fail("light needs a name, a type, a position, a colour and a size");
      // omni is stored as type 1 and spot as type 0.
      if (type == "omni") l.type = 1;
      else if (type == "spot") l.type = 0;
      else return fail("unknown light type " + type);
      in >> l.intensity;
      // Each channel is clamped to 0..255 and packed as 0xRRGGBB, the layout bakeVertexLight
      // unpacks.
      auto clamp = [](int c) { return uint32_t(c < 0 ? 0 : (c > 255 ? 255 : c)); };
      l.color = clamp(rgb[0]) << 16 | clamp(rgb[1]) << 8 | clamp(rgb[2]);
      scene.lights.push_back(l);
    } else if (word == "breaker") {
      SSceneBreaker b;
      std::string room;
      if (!(in >> b.name >> room)) return fail("breaker needs a name and a room");
      b.room = roomIndex(room);
      if (b.room < 0) return fail("breaker names a room not given before it");
      std::string option;
      while (in >> option) {
        const size_t eq = option.find('=');
        const std::string key = option.substr(0, eq), value = eq == std::string::npos ? "" : option.substr(eq + 1);
        // atof gives 0 for a value that is not a number.
        if (key == "hp") b.hitPoints = float(std::atof(value.c_str()));
        else if (key == "threshold") b.threshold = float(std::atof(value.c_str()));
        else if (key == "sound") b.sound = value;
        else if (key == "effect") b.effect = value;
        else if (key == "chunksound") b.chunkSound = value;
        else if (key == "material") b.material = value;
        else return fail("unknown breaker option " + option);
      }
      scene.breakers.push_back(b);
    } else if (word == "piece") {
      // Pieces attach to the most recently declared breaker.
      if (scene.breakers.empty()) return fail("piece before any breaker");
      SScenePiece p;
      std::string kind;
      CBoundingBox3D& b = p.box;
      if (!(in >> kind >> b.min.x >> b.min.y >> b.min.z >> b.max.x >> b.max.y >> b.max.z))
        return fail("piece needs a kind and two corners");
      // level=N gives kind 2 with level N; every other kind must match a whole word.
      if (kind == "intact") p.kind = 1;
      else if (kind.rfind("level=", 0) == 0) p.kind = 2, p.level = std::atoi(kind.c_str() + 6);
      else if (kind == "broken") p.kind = 3;
      else if (kind == "chunk") p.kind = 4;
      else if (kind == "chance") p.kind = 5;
      else if (kind == "fixed") p.kind = 6;
      else return fail("unknown piece kind " + kind);
      // At most 64 pieces per breaker.
      if (scene.breakers.back().pieces.size() >= 64) return fail("more than 64 pieces in a breaker");
      scene.breakers.back().pieces.push_back(p);
    } else if (word == "nav") {
      std::string part;
      if (!(in >> part)) return fail("nav needs a part and its points");
      std::vector<CVector> points;
      CVector p;
      while (in >> p.x >> p.y >> p.z) points.push_back(p);
      // A token that is not a number stops the loop before the end of the line, so the line fails.
      if (!in.eof()) return fail("nav point is not three numbers");
      if (points.size() < 3 || points.size() > 12) return fail("nav needs 3 to 12 points");
      // Shoelace sum in XZ: the mesh wants it negative (interior on the inner side of every edge).
      float area = 0.0f;
      // Twice the signed area. The square (0,0), (1,0), (1,1), (0,1) in xz sums to 2, which is
      // positive, so it is reversed.
      for (size_t k = 0; k < points.size(); ++k) {
        const CVector& a = points[k];
        const CVector& b = points[(k + 1) % points.size()];
        area += a.x * b.z - b.x * a.z;
      }
      if (std::fabs(area) < 1e-4f) return fail("nav polygon has no area");
      if (area > 0.0f) std::reverse(points.begin(), points.end());
      for (size_t k = 0; k < points.size(); ++k) {
        const CVector& a = points[k];
        const CVector& b = points[(k + 1) % points.size()];
        const CVector& c = points[(k + 2) % points.size()];
        // Cross product of consecutive edges. After the reversal every turn must be at most 1e-4,
        // so collinear points pass and any turn the other way fails.
        const float turn = (b.x - a.x) * (c.z - b.z) - (b.z - a.z) * (c.x - b.x);
        if (turn > 1e-4f) return fail("nav polygon is not convex");
      }
      SNavPolyDesc poly;
      poly.part = navPart(part);
      for (const CVector& q : points) {
        int32_t index = -1;
        // A point within kPlaneTolerance on every axis of an existing vertex reuses that vertex,
        // so polygons that meet share indices.
        for (size_t v = 0; v < scene.navMesh.vertices.size() && index < 0; ++v) {
          const CVector& o = scene.navMesh.vertices[v];
          if (std::fabs(o.x - q.x) < kPlaneTolerance && std::fabs(o.y - q.y) < kPlaneTolerance &&
              std::fabs(o.z - q.z) < kPlaneTolerance)
            index = int32_t(v);
        }
        if (index < 0) {
          index = int32_t(scene.navMesh.vertices.size());
          scene.navMesh.vertices.push_back(q);
        }
        // Two points of one polygon that weld to the same vertex are refused.
        if (std::find(poly.vertices.begin(), poly.vertices.end(), index) != poly.vertices.end())
          return fail("nav polygon repeats a point");
        poly.vertices.push_back(index);
      }
      scene.navMesh.polygons.push_back(poly);
    } else if (word == "navpart") {
      std::string part;
      if (!(in >> part)) return fail("navpart needs a name");
      // navpart finds the part or creates it, so it may come before or after the nav lines that
      // use the part.
      SNavPartDesc& d = scene.navMesh.parts[size_t(navPart(part))];
      std::string option;
      while (in >> option) {
        const size_t eq = option.find('=');
        const std::string key = option.substr(0, eq), value = eq == std::string::npos ? "" : option.substr(eq + 1);
        if (key == "terrain") d.terrainType = std::atoi(value.c_str());
        else if (key == "cost") d.costMultiplier = float(std::atof(value.c_str()));
        else return fail("unknown navpart option " + option);
      }
    } else {
      return fail("unknown line " + word);
    }
  }
  // Topology is built once, after every polygon has been read.
  if (!scene.navMesh.polygons.empty()) buildNavMeshTopology(scene.navMesh, kSceneNavMaxClearance);
  return true;
}
