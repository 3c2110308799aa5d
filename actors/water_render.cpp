// Drawing a water actor: one display-list node per actor whose callback draws
// the height grid in blocks of 8 x 8 cells, in up to three passes: the scene
// behind seen through a tinted copy of the frame (refraction), the animated
// textures or the material (base), and the reflection map.

#include <cmath>
#include <cstdint>

#include "actors/water_actor_base.h"
#include "core/fatal.h"
#include "platform/render_textures.h"
#include "render/display_list.h"
#include "render/dyntex.h"
#include "render/material.h"
#include "render/mini3d.h"

// Holds the sixteen animated textures that render mode 1 draws. addToDisplayList copies what
// drawing needs into one node per set-up actor and records the frame it was added. The callback
// later saves the renderer's states, sets one directional light, and calls drawBlocks once per
// pass; each pass visits every 8 x 8 block through drawWaterGridGen2. That function culls the
// block against the view, keeps only a circle's cells inside its ellipse, and builds 81 vertices
// from the node's grids. It then emits the shared index list from blockTriangles. Mode 3 has no
// refraction pass and mode 0 no base pass.
textureStruct CWaterActorBase::animatedTextures[kAnimatedTextures];

namespace {

// 8 cells need 9 vertices per side, so a block's vertex at (row, column) has index row * 9 +
// column.
constexpr int kBlockVertices = CWaterActorBase::kBlockCells + 1;   // per side
constexpr int kRefractionTexture = 0;
constexpr int kPlanarStage = 0x21;
constexpr uint32_t kNodeFlags = 0x12;
constexpr int kKeepContents = 2;   // render-to-texture mode: draw over what the texture holds

using SRenderData = CWaterActorBase::SRenderData;

// Wraps in both directions: wrap(-1, 16) is 15 and wrap(16, 16) is 0, so a block's last vertex
// column on the grid's far edge reads column 0.
int wrap(int i, int n) { return ((i % n) + n) % n; }

float heightAt(const SRenderData& d, int column, int row) {
  return d.heights[size_t(wrap(row, d.rows)) * size_t(d.columns) + size_t(wrap(column, d.columns))];
}

// A tint alpha from an opacity that may be anything a level wrote.
uint32_t alphaByte(float opacity) {
  // NaN and negative opacities fail the test below and give 0; 0.25 gives 63.75, truncated to 63;
  // anything from 1 up gives 255.
  const float a = 255.0f * opacity;
  if (!(a > 0.0f)) return 0;
  return a >= 255.0f ? 255u : uint32_t(a);
}

}  // namespace

// Built on the first call and reused after; faces stays 0 until then.
const uint16_t* CWaterActorBase::blockTriangles() {
  static uint16_t indices[3 * kBlockTriangles];
  static int faces = 0;
  if (faces == 0) {
    int n = 0;
    for (int row = 0; row < kBlockCells; ++row)
      for (int column = 0; column < kBlockCells; ++column) {
        // The quad's corners are v, v + 1 on the same row and v + 9, v + 10 on the next, so row 1,
        // column 0 gives (19, 10, 9) and (18, 19, 9).
        const int v = row * kBlockVertices + column;
        const int quad[6] = {v + 10, v + 1, v, v + 9, v + 10, v};
        for (int k : quad) indices[n++] = uint16_t(k);
      }
    // 64 quads of 6 indices give n = 384, so faces is 128; any other count ends the program.
    faces = n / 3;
    if (faces != kBlockTriangles) GTFO("CWater::drawWaterGrid - Bad face count");
  }
  return indices;
}

bool CWaterActorBase::addToDisplayList(CDisplayList& list) {
  // Lists that compute no lights and draw no shadows get no water.
  if (list.sceneCount > 0 && list.scenes && list.scenes[0].kind == 3) return false;
  // Without underneathFlag, a camera at or below the lowest the surface is drawn (position minus
  // initRandDH) sees no water.
  if (!underneathFlag && CMini3D::vy <= pos.y - initRandDH) return false;
  if (shadow.empty() || heights[current].empty()) return false;   // not set up: nothing to draw
  // Paired with instanceRestore below, which runs whether or not a node was added.
  instance(list);
  CDisplayListNode* node = list.addNode(localBox, &CWaterActorBase::waterActorRenderCallbackGen2, int(kNodeFlags),
                                        this, int(sizeof(SRenderData)), nullptr);
  if (node) {
    auto* d = static_cast<SRenderData*>(node->userData);
    d->position = pos;
    d->rotation = rotation;
    d->frameCounter = frameCounter;
    // These are pointers into the actor's own vectors, so they stay valid only until the grids are
    // swapped or reallocated.
    d->heights = heights[current].data();
    d->size = size;
    d->cellSizeX = cellSizeX;
    d->cellSizeZ = cellSizeZ;
    d->columns = allocX;
    d->rows = allocZ;
    d->calmH = calmH;
    d->initRandDH = initRandDH;
    d->shadow = shadow.data();
    d->color = color;
    d->renderMode = basePassFlag;
    d->isReflective = isReflective;
    d->circleFlag = circleFlag;
    d->opacity = opacity;
    d->material = material;
    d->reflectionMap = &reflectionMap;
    // Marks the actor as drawn; the wave step runs only for water drawn last frame.
    lastVisibleFrame = gFrameNumber;
  }
  list.instanceRestore();
  return node != nullptr;
}

void CWaterActorBase::waterActorRenderCallbackGen2(SDisplayListCallbackInfo* info) {
  if (!info || !info->node || !info->node->userData) return;
  // Cube-map, render-to-texture and shadow renders draw no water.
  if (CMini3D::inCubeMapRender || CMini3D::renderToTextureFlag || CMini3D::inShadowMapRender ||
      CMini3D::inShadowCubeRender)
    return;
  const SRenderData& d = *static_cast<const SRenderData*>(info->node->userData);
  if (d.columns <= 0 || d.rows <= 0 || !d.heights || !d.shadow) return;

  float ca, cr, cg, cb;
  CMini3D::getARGB(&ca, &cr, &cg, &cb);
  // Every state saved here is put back at the end of the callback, so later nodes see the renderer
  // as it was.
  const int32_t savedPolyFlag = CMini3D::polyFlag, savedBlend = CMini3D::blendFlag;
  const int32_t savedDestBlend = CMini3D::destBlendFlag, savedSrcBlend = CMini3D::srcBlend;
  const int savedMultiTexture = CMini3D::getMultiTextureBlend();
  const int32_t savedLighting = CMini3D::useLighting, savedCull = CMini3D::cullMode;
  CMini3D::setDefaultMaterialStates();

  // Mode 3 draws only the material and the reflection, with no copy of the scene behind.
  const bool refraction = d.renderMode != 3;
  if (refraction) {
    // The frame behind the water, then the tint blended over it in place.
    if (d.opacity != 1.0f) {
      CMini3D::endScene();
      float x1, y1, x2, y2;
      CMini3D::getWindow(&x1, &y1, &x2, &y2);
      // At opacity 1 no copy is made, and the tint below goes over what the texture already holds.
      CMini3D::copyBackBufferToRenderTexture(kRefractionTexture, x1, y1, x2, y2, 0);
      CMini3D::beginScene();
    }
    {
      CSaveMini3DCamera camera;
      float x1, y1, x2, y2;
      CMini3D::getWindow(&x1, &y1, &x2, &y2);
      const bool known = gSpecialTextures.renderTextureCount > kRefractionTexture;
      const int w = known ? gSpecialTextures.renderTextureSize[kRefractionTexture][0] : 0;
      const int h = known ? gSpecialTextures.renderTextureSize[kRefractionTexture][1] : 0;
      CMini3D::beginRenderToTexture(kRefractionTexture, kKeepContents);
      CMini3D::setWindow(0.0f, 0.0f, float(w), float(h));
      CMini3D::blendFlag = 1;
      CMini3D::setDestBlend(0);
      // The tint's alpha comes from the opacity: opacity 0.25 with color 0x00245240 gives
      // 0x3F245240.
      CMini3D::setARGB(alphaByte(d.opacity) << 24 | (d.color & 0x00FFFFFFu));
      CMini3D::boxFill(0, 0, w - 1, h - 1);
      CMini3D::setARGB(0xFF000000u);
      CMini3D::setDestBlend(1);
      CMini3D::boxFill(0, 0, w - 1, h - 1);
      CMini3D::endRenderToTexture();
      CMini3D::setWindow(x1, y1, x2, y2);
    }
    CMini3D::selectRenderTexture(kRefractionTexture, eTextureStage0);
  }

  // One half-grey directional light plus half-grey ambient; lights 1 to 7 are turned off.
  CMini3D::setLightVector(CVector(-0.5f, -1.0f, -0.5f), 0);
  CMini3D::setLightColor(0.5f, 0.5f, 0.5f, 0);
  for (int i = 1; i < 8; ++i) CMini3D::setLightColor(0.0f, 0.0f, 0.0f, i);
  CMini3D::setAmbientLight(0.5f, 0.5f, 0.5f);
  CMini3D::setOriginAndInstance(d.position, d.rotation);
  CMini3D::setARGB(0xFFFFFFFFu);
  CMini3D::setTextureClamp(3, 0);
  CMini3D::setCullMode(2);
  CMini3D::setAlphaRef(0);
  CMini3D::setMultiTextureBlend(0);
  CMini3D::setLightEnable(1);
  CMini3D::polyFlag = 0xC0;

  auto drawBlocks = [&](int pass) {
    // Columns and rows are multiples of 8, so the blocks tile the grid exactly: a 32 x 16 grid
    // makes 8 blocks per pass.
    for (int row = 0; row < d.rows; row += kBlockCells)
      for (int column = 0; column < d.columns; column += kBlockCells) drawWaterGridGen2(info, row, column, pass);
  };

  if (refraction) {
    CMini3D::blendFlag = 0;
    CMini3D::disableTextureStage(eTextureStage0);
    CMini3D::selectRenderTexture(kRefractionTexture, ETextureStage(kPlanarStage));
    CMini3D::setTextureClamp(7, kPlanarStage);
    // The refraction pass gets its coordinates from the vertices, which drawWaterGridGen2 computes
    // for every pass but the base one.
    gUsePlanarReflectionUVMapping = 0;
    drawBlocks(ePass_Refraction);
    CMini3D::disableTextureStage(ETextureStage(kPlanarStage));
    gUsePlanarReflectionUVMapping = 1;   // as disabling the stage leaves it on any back end
  }

  CMini3D::blendFlag = 1;
  bool base = false;
  if (d.renderMode == 1) {
    // frameCounter runs 0 .. 30, so frames 0 .. 15 are used; out-of-range counters are clamped to
    // the first or last texture.
    const int frame = d.frameCounter / 2;
    CMini3D::texture(&animatedTextures[frame < 0 ? 0 : frame >= kAnimatedTextures ? kAnimatedTextures - 1 : frame],
                     eTextureStage0);
    CMini3D::setOpacity(kBaseOpacity);
    base = true;
  } else if ((d.renderMode == 2 || d.renderMode == 3) && d.material) {
    d.material->select();
    // Mode 2 lays the material faintly over the refraction at the base opacity; mode 3 has no
    // refraction and uses the level's opacity.
    CMini3D::setOpacity(d.renderMode == 2 ? kBaseOpacity : d.opacity);
    base = true;
  }
  if (base) drawBlocks(ePass_Base);

  // A level may name no map: there is nothing to reflect then.
  if (d.isReflective && d.reflectionMap && d.reflectionMap->name[0]) {
    // The reflection goes through the planar stage with a black texture on stage 0 and a white one
    // on stage 6, at opacity 0.25.
    CMini3D::blendFlag = 1;
    CMini3D::setDestBlend(1);
    gUsePlanarReflectionUVMapping = 1;
    CMini3D::texture(const_cast<textureStruct*>(d.reflectionMap), ETextureStage(kPlanarStage));
    CMini3D::setTextureClamp(7, kPlanarStage);
    CMini3D::selectBlackTexture(eTextureStage0);
    CMini3D::selectWhiteTexture(ETextureStage(6));
    CMini3D::setOpacity(kReflectionOpacity);
    drawBlocks(ePass_Reflection);
    // Later draws must not pick up the reflection's stages.
    CMini3D::disableTextureStage(ETextureStage(kPlanarStage));
    CMini3D::disableTextureStage(ETextureStage(6));
  }

  CMini3D::instanceRestore();
  CMini3D::polyFlag = savedPolyFlag;
  CMini3D::blendFlag = savedBlend;
  CMini3D::setSrcBlend(ESourceBlend(savedSrcBlend));
  CMini3D::setDestBlend(savedDestBlend);
  CMini3D::setMultiTextureBlend(savedMultiTexture);
  CMini3D::setLightEnable(savedLighting);
  CMini3D::setCullMode(savedCull);
  CMini3D::setARGB(ca, cr, cg, cb);
}

void CWaterActorBase::drawWaterGridGen2(SDisplayListCallbackInfo* info, int firstRow, int firstColumn, int pass) {
  if (!info || !info->node || !info->node->userData) return;
  const SRenderData& d = *static_cast<const SRenderData*>(info->node->userData);
  const float halfX = d.size.x * 0.5f, halfZ = d.size.z * 0.5f;
  // The block's box in actor space spans its 8 cells and the full wave range of plus or minus
  // initRandDH; a block that setClipping rejects is not drawn.
  const CVector boxMin(float(firstColumn) * d.cellSizeX - halfX, -d.initRandDH, float(firstRow) * d.cellSizeZ - halfZ);
  const CVector boxMax(float(firstColumn + kBlockCells) * d.cellSizeX - halfX, d.initRandDH,
                       float(firstRow + kBlockCells) * d.cellSizeZ - halfZ);
  if (!CMini3D::setClipping(boxMin, boxMax)) return;

  const uint16_t* triangles = blockTriangles();
  uint16_t kept[3 * kBlockTriangles];
  int triangleCount = kBlockTriangles;
  if (d.circleFlag) {
    triangleCount = 0;
    for (int r = 0; r < kBlockCells; ++r)
      for (int c = 0; c < kBlockCells; ++c) {
        // Each cell is kept when its centre is inside the ellipse: with 16 columns of 1 foot,
        // halfX is 8 and cell 0's centre is at -7.5, so u is -0.9375.
        const float x = (float(firstColumn + c) + 0.5f) * d.cellSizeX - halfX;
        const float z = (float(firstRow + r) + 0.5f) * d.cellSizeZ - halfZ;
        const float u = x / halfX, v = z / halfZ;
        // Written negated so a NaN position fails and drops the cell.
        if (!(u * u + v * v <= 1.0f)) continue;
        // blockTriangles stores 6 indices per quad in row-major cell order, so this copies the
        // cell's two triangles.
        const uint16_t* quad = triangles + 6 * (r * kBlockCells + c);
        for (int k = 0; k < 6; ++k) kept[3 * triangleCount + k] = quad[k];
        triangleCount += 2;
      }
    // A block with no cell inside the ellipse issues no draw call.
    if (triangleCount == 0) return;
    triangles = kept;
  }

  const float(*m)[4] = CMini3D::vptr->matrix;
  SVertex vertices[kBlockVertices * kBlockVertices];
  // The normal's vertical part is the mean cell size, set against height differences taken two
  // cells apart.
  const float rise = (d.cellSizeX + d.cellSizeZ) * 0.5f;
  for (int r = 0; r < kBlockVertices; ++r)
    for (int c = 0; c < kBlockVertices; ++c) {
      const int i = firstColumn + c, j = firstRow + r;
      SVertex& v = vertices[r * kBlockVertices + c];
      v.x = float(i) * d.cellSizeX - halfX;
      v.y = heightAt(d, i, j) - d.calmH;
      v.z = float(j) * d.cellSizeZ - halfZ;
      // Vertices on the grid's outer edge point straight up; inner ones use central differences,
      // which wrap and never read outside the grid.
      if (i == 0 || i == d.columns || j == 0 || j == d.rows) {
        v.nx = 0.0f, v.ny = 1.0f, v.nz = 0.0f;
      } else {
        CVector n(heightAt(d, i + 1, j) - heightAt(d, i - 1, j), rise, heightAt(d, i, j + 1) - heightAt(d, i, j - 1));
        n.normalize();
        // The normal is scaled by the cell's shade factor, so its length darkens the lit result;
        // 1.0 leaves it unit length.
        n *= d.shadow[size_t(wrap(j, d.rows)) * size_t(d.columns) + size_t(wrap(i, d.columns))];
        v.nx = n.x, v.ny = n.y, v.nz = n.z;
      }
      if (pass == ePass_Base) {
        // Each block maps its texture once: u and v run 0 .. 1 over 8 cells.
        v.u = float(c) * 0.125f;
        v.v = float(r) * 0.125f;
      } else {
        // The undisplaced point's place on screen.
        const float px = v.x * m[0][0] + v.z * m[2][0] + m[3][0];
        const float py = v.x * m[0][1] + v.z * m[2][1] + m[3][1];
        // The depth term is clamped to at least 1, so points near or behind the eye do not blow up
        // the divide.
        const float pw = std::fmax(v.x * m[0][2] + v.z * m[2][2] + m[3][2], 1.0f);
        v.u = 0.5f + 0.5f * px / pw;
        // For example px / pw = 0.5 gives u = 0.75; v is flipped, and the reflection takes a 0.375
        // vertical scale where refraction takes 0.5.
        v.v = 0.5f - (pass == ePass_Reflection ? 0.375f : 0.5f) * py / pw;
      }
    }
  CMini3D::polyList(vertices, kBlockVertices * kBlockVertices, triangles, triangleCount);
}
