// The collision trees' debug view: every visible leaf's triangles as lit,
// coloured polygons, with the faces' feature edges and vertices over them.

#include <cmath>

#include "collision/collide_primitive.h"
#include "collision/portbvt.h"
#include "core/random.h"
#include "render/display_list.h"
#include "render/mini3d.h"
#include "world/ground.h"

namespace {

// The line batch of the edges: the render API's temporary buffer while edges
// are drawn, null otherwise.
int renderEdgesVertexCount = 0;
// The room of the tree being drawn: only a tree's root names it.
CCollisionRoom* renderRoom = nullptr;
SD3DLVertex* renderEdgesVertexList = nullptr;
// A batch is drawn once it holds 254 vertices (127 lines); addRenderEdge writes two at a time, so
// the count stays even and the check there always leaves room for a whole pair.
constexpr int kEdgeBatch = 254;

// An untextured vertex of one colour, used both for the edge lines and for the leaf polygons.
SD3DLVertex lineVertex(const CVector& p, uint32_t colour) {
  SD3DLVertex v;
  v.x = p.x;
  v.y = p.y;
  v.z = p.z;
  v.reserved = 0;
  v.color = colour;
  v.color2 = 0;
  v.u = v.v = 0.0f;
  return v;
}

// Draws the pending lines, if any, and empties the batch; renderEdgesVertexList must already point
// at the buffer.
void flushEdges() {
  if (renderEdgesVertexCount > 0) CMini3D::lineList(renderEdgesVertexList, renderEdgesVertexCount, false);
  renderEdgesVertexCount = 0;
}

// Flushing before writing keeps the pair inside the batch: at 254 the lines are drawn and the pair
// goes to slots 0 and 1.
void addRenderEdge(const CVector& a, const CVector& b, uint32_t colour) {
  if (renderEdgesVertexCount >= kEdgeBatch) flushEdges();
  renderEdgesVertexList[renderEdgesVertexCount++] = lineVertex(a, colour);
  renderEdgesVertexList[renderEdgesVertexCount++] = lineVertex(b, colour);
}

// A colour of its own for a part or a face, the same every frame.
uint32_t hashColour(uint32_t key, uint32_t salt) {
  // The +1 keeps key 0 from multiplying to zero, the xor-shifts mix high bits down, and the mask
  // keeps 24 bits as an RGB colour without alpha.
  uint32_t h = (key + 1) * 2654435761u ^ salt;
  h ^= h >> 15;
  h *= 2246822519u;
  h ^= h >> 13;
  return h & 0xFFFFFFu;
}

// The user data is read as a pointer to the tree pointer that addToDisplayList stored; the first
// word serves as both face mode and flag mask, the second as colour mode.
void treeRenderCallback(SDisplayListCallbackInfo* info) {
  CBoundingVolumeTree* tree = nullptr;
  if (info && info->node && info->node->userData)
    tree = *static_cast<CBoundingVolumeTree* const*>(info->node->userData);
  if (!tree) return;
  CBoundingVolumeTree::SRenderOptions options;
  options.faceMode = options.flagMask = info->words1[0];
  options.colourMode = info->words1[1];
  options.drawEdges = true;
  tree->render(options);
}

bool visible(const CBoundingVolumeNode* node) {
  return node && CMini3D::setClippingWithFog(node->box.min, node->box.max);
}

}  // namespace

void CBoundingVolumeTree::addToDisplayList(CDisplayList& list) {
  if (!root) return;
  const int flags = list.checkBox(root->box, 0x42);
  // Only a box check reporting one of the bits in 0x807 puts the tree on the list.
  if (!(flags & 0x807)) return;
  // The node's user data holds the tree (a host pointer, pointer-sized).
  CBoundingVolumeTree* self = this;
  list.addNodeNoTrivialReject(root->box, treeRenderCallback, flags, nullptr, int(sizeof self), &self);
}

// Saves the eight lights and the ambient, draws with two fixed lights and the rest zeroed, then
// restores them so later drawing sees the scene's own lighting.
void CBoundingVolumeTree::render(const SRenderOptions& options) {
  float ambient[3];
  CMini3D::getAmbientLight(&ambient[0], &ambient[1], &ambient[2]);
  CVector direction[8];
  float colour[8][3];
  for (int i = 0; i < 8; ++i) {
    direction[i] = CMini3D::getLightVector(i);
    CMini3D::getLightColor(&colour[i][0], &colour[i][1], &colour[i][2], i);
  }
  CMini3D::setLightVector(CVector(0.5f, -1.0f, 1.0f), 0);
  CMini3D::setLightColor(0.48f, 0.48f, 0.5f, 0);
  CMini3D::setLightVector(CVector(-1.0f, 0.8f, 0.5f), 1);
  CMini3D::setLightColor(0.52f, 0.52f, 0.5f, 1);
  for (int i = 2; i < 8; ++i) {
    CMini3D::setLightVector(CVector(0.0f, 0.0f, 0.0f), i);
    CMini3D::setLightColor(0.0f, 0.0f, 0.0f, i);
  }
  CMini3D::setAmbientLight(0.4f, 0.4f, 0.4f);
  CMini3D::setOrigin(CVector(0.0f, 0.0f, 0.0f));
  CMini3D::setDefaultMaterialStates();
  CMini3D::selectWhiteTexture(eTextureStage0);
  // Leaves without a room of their own take the root's room; it is cleared after the fill pass,
  // since the edge pass reads no parts.
  renderRoom = root ? root->room : nullptr;
  renderRecursive(root, options);
  renderRoom = nullptr;
  if (options.drawEdges) {
    CMini3D::setOrigin(CVector(0.0f, 0.0f, 0.0f));
    renderEdgesVertexCount = 0;
    // The edge batch borrows the temp vertex buffer only after the fill pass is done with it; with
    // no buffer the edges are skipped.
    renderEdgesVertexList = static_cast<SD3DLVertex*>(CMini3D::tempVertexBuffer);
    if (renderEdgesVertexList) {
      renderEdgesRecursive(root);
      flushEdges();
    }
    renderEdgesVertexCount = 0;
    renderEdgesVertexList = nullptr;
  }
  for (int i = 0; i < 8; ++i) {
    CMini3D::setLightVector(direction[i], i);
    CMini3D::setLightColor(colour[i][0], colour[i][1], colour[i][2], i);
  }
  CMini3D::setAmbientLight(ambient[0], ambient[1], ambient[2]);
}

void CBoundingVolumeTree::renderRecursive(CBoundingVolumeNode* node, const SRenderOptions& options) {
  if (!visible(node)) return;
  if (!node->isLeaf()) {
    renderRecursive(node->left, options);
    renderRecursive(node->right, options);
    return;
  }
  const CBoundingVolumeLeaf* leaf = node->leaf;
  auto* out = static_cast<SD3DLVertex*>(CMini3D::tempVertexBuffer);
  if (!leaf || !out) return;
  uint16_t indices[3 * kBvtMaxLeafFaces];
  int vertexCount = 0;
  // Each face adds three vertices with identity indices; the cap keeps the index array in bounds.
  for (int f = 0; f < leaf->faceCount && f < kBvtMaxLeafFaces; ++f) {
    const uint32_t word = leaf->faces[f];
    const int partIndex = facePart(word);
    const CCollisionRoom* room = node->room ? node->room : renderRoom;
    const CCollisionPart* part =
        room && partIndex < room->getCollisionPartCount() ? &room->collisionParts[size_t(partIndex)] : nullptr;
    const uint32_t partFlags = part ? part->flags : 0;
    SCollisionTri tri;
    leaf->getTri(f, &tri);
    uint32_t alpha = 0xFF;
    // Faces of parts flagged 0x4000 draw at half alpha; face mode 2 draws only those faces.
    if (partFlags & 0x4000) alpha = 0x80;
    else if (options.faceMode == 2) continue;
    uint32_t base = 0xFFFFFF;
    switch (options.colourMode) {
      case 3: base = hashColour(uint32_t(partIndex), 0x5EED0003u); break;
      case 4: base = hashColour(uint32_t(f) + (uint32_t(reinterpret_cast<uintptr_t>(leaf)) << 4), 0x5EED0004u); break;
      case 5:
        base = (((partFlags & 0x504E80u) ^ 0x404E80u) & uint32_t(options.flagMask)) ? 0xB26666u : 0x808080u;
        break;
      case 6: {
        const int ground = part ? part->surface : 0;
        base = getGroundTypeDebugColor(ground) & 0xFFFFFF;
        // Ground 32 faces whose normal y exceeds 0.9397 get alpha 0 about half the time, so they
        // flicker.
        if (ground == 32 && tri.ny > 0.9397f && randomUnit() < 0.5f) alpha = 0;
        break;
      }
      default: break;
    }
    // A suspicious triangle takes a new random colour every frame.
    if (tri.isSuspicious()) base = uint32_t(nextRandomNumber()) & 0xFFFFFF;
    const SVertex probe{tri.v0.x, tri.v0.y, tri.v0.z, tri.nx, tri.ny, tri.nz, 0.0f, 0.0f};
    float light[4];
    // Lit once at the first vertex with the face normal, so each face is flat-shaded. Example: red
    // 128 under light 1.5 gives 192; under 2.5 it clamps to 255.
    CMini3D::lightPoint(probe, light);   // blue, green, red, alpha
    auto channel = [](uint32_t value, float intensity) {
      const float lit = float(value) * intensity;
      return lit > 0.0f ? (lit < 255.0f ? uint32_t(lit) : 255u) : 0u;
    };
    const uint32_t lit = alpha << 24 | channel(base >> 16 & 255, light[2]) << 16 | channel(base >> 8 & 255, light[1]) << 8 |
                         channel(base & 255, light[0]);
    for (const CVector& p : {tri.v0, tri.v1, tri.v2}) {
      indices[vertexCount] = uint16_t(vertexCount);
      out[vertexCount++] = lineVertex(p, lit);
    }
  }
  if (vertexCount == 0) return;
  CMini3D::setDefaultMaterialStates();
  CMini3D::selectWhiteTexture(eTextureStage0);
  CMini3D::polyList(out, vertexCount, indices, vertexCount / 3);
}

void CBoundingVolumeTree::renderEdgesRecursive(CBoundingVolumeNode* node) {
  if (!visible(node)) return;
  if (!node->isLeaf()) {
    renderEdgesRecursive(node->left);
    renderEdgesRecursive(node->right);
    return;
  }
  const CBoundingVolumeLeaf* leaf = node->leaf;
  if (!leaf) return;
  const CVector camera = CMini3D::vptr->cameraPos;
  for (int f = 0; f < leaf->faceCount; ++f) {
    SCollisionTri tri;
    leaf->getTri(f, &tri);
    // Bits 1, 2 and 4 draw edges ab, bc and ca in black; bits 8, 16 and 32 mark vertices a, b and
    // c with two white ticks a tenth of the way along their edges. Flags 9 give edge ab and ticks
    // at a.
    const uint32_t flags = tri.flags & 63;
    if (!flags) continue;
    CVector a = tri.v0, b = tri.v1, c = tri.v2;
    const CVector n = (b - a) % (c - b);
    // A face is kept only when n·a <= n·camera, with n from (b - a) % (c - b); a NaN result also
    // drops it.
    if (!(n * a <= n * camera)) continue;
    // Each pull moves the corners 0.5% toward the camera: edges use the once-pulled corners and
    // ticks the twice-pulled ones, so ticks sit in front of edges and edges in front of the fill.
    for (CVector* p : {&a, &b, &c}) *p += (camera - *p) * 0.005f;
    if (flags & 1) addRenderEdge(a, b, 0xFF000000u);
    if (flags & 2) addRenderEdge(b, c, 0xFF000000u);
    if (flags & 4) addRenderEdge(c, a, 0xFF000000u);
    for (CVector* p : {&a, &b, &c}) *p += (camera - *p) * 0.005f;
    const CVector corners[3] = {a, b, c};
    for (int v = 0; v < 3; ++v) {
      if (!(flags & (8u << v))) continue;
      const CVector& p = corners[v];
      const CVector& next = corners[(v + 1) % 3];
      const CVector& prev = corners[(v + 2) % 3];
      addRenderEdge(p, p + (next - p) * 0.1f, 0xFFFFFFFFu);
      addRenderEdge(p, p + (prev - p) * 0.1f, 0xFFFFFFFFu);
    }
  }
}
