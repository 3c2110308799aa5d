// The render API: life cycle, camera, instance stack, threads, render
// states, lights, fog, clipping and the primitives. 2D drawing is in 2d.cpp,
// the back-end binding in back_end_table.cpp.

#include "render/mini3d.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "core/engine_globals.h"
#include "core/fatal.h"
#include "core/heap.h"
#include "render/actor_draw_info.h"
#include "platform/program_entry.h"
#include "render/font.h"
#include "render/back_end_table.h"

// ---- globals shared with the back end --------------------------------------------
int32_t APImode = 0;
int32_t bitsPerPixel = 32;
int winX1 = 0, winY1 = 0, winX2 = 639, winY2 = 479;
std::atomic<int32_t> gFrameNumber{0};
int32_t gWindowedMode = 0, rendererVideoCard = 0;
int32_t gPolyFlag = 0;
int32_t gOpacity = 255;
uint32_t theFogColor32 = 0;
uint8_t g_bInvertCullMode = 0;

CMini3D our3D;
CMini3D* g3D = &our3D;

// ---- statics with their start-up values ---------------------------------------------
float CMini3D::vx = 0, CMini3D::vy = 0, CMini3D::vz = 0;
float CMini3D::vp = 0, CMini3D::vh = 0, CMini3D::vb = 0;
float CMini3D::vm1 = 1, CMini3D::vm2 = 0, CMini3D::vm3 = 0, CMini3D::vm4 = 0, CMini3D::vm5 = 1, CMini3D::vm6 = 0,
      CMini3D::vm7 = 0, CMini3D::vm8 = 0, CMini3D::vm9 = 1;
float CMini3D::im1 = 1, CMini3D::im2 = 0, CMini3D::im3 = 0, CMini3D::im4 = 0, CMini3D::im5 = 1, CMini3D::im6 = 0,
      CMini3D::im7 = 0, CMini3D::im8 = 0, CMini3D::im9 = 1;
float CMini3D::cameraToWorld4x4[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
float CMini3D::zoomX = 1, CMini3D::zoomY = 1, CMini3D::invAspect1 = 1, CMini3D::invAspect2 = 1;
float CMini3D::nearClip = 1.0f, CMini3D::farClip = 1600.0f;
int32_t CMini3D::projectionMode = 0;
float CMini3D::winX1 = 0, CMini3D::winY1 = 0, CMini3D::winX2 = 640, CMini3D::winY2 = 480;
float CMini3D::screenSizeX = 320, CMini3D::screenSizeY = -240;
float CMini3D::screenCenterX = 320, CMini3D::screenCenterY = 240;
float CMini3D::scale2D = 1.0f;
int32_t CMini3D::wideScreenFlag = 0;
int32_t CMini3D::inCubeMapRender = 0, CMini3D::renderToTextureFlag = 0, CMini3D::inShadowMapRender = 0,
        CMini3D::inShadowCubeRender = 0;
int32_t CMini3D::renderToTextureNumber = 0;
CVector CMini3D::viewPlaneNormal[4];

SViewStack CMini3D::viewStack[10];
SViewStack* CMini3D::vptr = &CMini3D::viewStack[0];
int32_t CMini3D::iptr = 0;
int32_t CMini3D::matricesValid = 0;
int32_t CMini3D::newMatrixFlag = 1;
float CMini3D::objectToWorld4x4[16], CMini3D::worldToObject4x4[16];

void* CMini3D::tempVertexBuffer = nullptr;
void* CMini3D::vertexListAlloc = nullptr;
STLVertex* CMini3D::vertexList = nullptr;
STLVertex* CMini3D::vertexListT = nullptr;
MutexHandle CMini3D::mutex = nullptr;
uint8_t CMini3D::threadSafeMode = 0;
ThreadHandle CMini3D::currentOwnerThread = nullptr, CMini3D::defaultOwnerThread = nullptr;
int32_t CMini3D::lockCount = 0;
SRenderStats CMini3D::stats = {};
float CMini3D::z2d = 3.0f;
int32_t CMini3D::allowMaterialRenderStateChanges = 1, CMini3D::saveLightEnable = 1, CMini3D::boneCacheID = 0;
int32_t CMini3D::saveSrcBlend = 0, CMini3D::saveDestBlend = 0, CMini3D::savePolyType = 0xC0, CMini3D::saveCullMode = 0;
uint32_t CMini3D::saveFogColor = 0;
float CMini3D::saveFogMin = 100.0f, CMini3D::saveFogMax = 1000.0f, CMini3D::saveFogMaxValue = 1.0f;
BoneMtx CMini3D::theBoneList[kBoneListEntries];

int32_t CMini3D::polyFlag = 0xC0, CMini3D::basePolyFlag = 0x205, CMini3D::fogFlag = 0, CMini3D::blendFlag = 0;
int32_t CMini3D::srcBlend = 0, CMini3D::destBlendFlag = 0;
int32_t CMini3D::alphaRef = 0, CMini3D::alphaCmpFunc = 0, CMini3D::zCmpFunc = 1;
float CMini3D::depthBias = 0;
int32_t CMini3D::fillMode = 2, CMini3D::cullMode = 0, CMini3D::clipFlag = 0, CMini3D::useLighting = 1;
int32_t CMini3D::mtb = 0;
int32_t CMini3D::textureTransformActive = 0;
float CMini3D::ambientRed = 0.5f, CMini3D::ambientGreen = 0.5f, CMini3D::ambientBlue = 0.5f;
float CMini3D::lightRed[8] = {1}, CMini3D::lightGreen[8] = {1}, CMini3D::lightBlue[8] = {1};
CVector CMini3D::iLightDir[8] = {};
CVector CMini3D::wOmniPos = {0, 0, 0}, CMini3D::bOmniPos = {0, 0, 0};
float CMini3D::fogRed = 0, CMini3D::fogGreen = 0, CMini3D::fogBlue = 0;
float CMini3D::fogMin = 0, CMini3D::fogMax = 1600, CMini3D::fogMaxValue = 1.0f, CMini3D::invFogMaxMin = 1.0f / 1600.0f;
float CMini3D::constantColorA = 1, CMini3D::constantColorR = 1, CMini3D::constantColorG = 1,
      CMini3D::constantColorB = 1;
uint32_t CMini3D::constantColorARGB = 0xFFFFFFFFu;
float CMini3D::worldToLight4x4[16], CMini3D::worldToLightWithProjection4x4[16],
    CMini3D::objectToLightWithProjection4x4[16];

namespace {

SAPIDLLTable& T = gAPIDLLTable;
bool hw() { return APImode != 0; }

// The two 4/3 factors of the pixel aspect are distinct floats.
const float kFourThirdsA = std::bit_cast<float>(0x3FAAAAABu);
const float kFourThirdsB = std::bit_cast<float>(0x3FAAAAAAu);
const float kOneEighteenth = std::bit_cast<float>(0x3D638E39u);


// Row vector d times the 3x3 of m.
CVector rowTimes(const CVector& d, const float m[3][3]) {
  return CVector(d.x * m[0][0] + d.y * m[1][0] + d.z * m[2][0], d.x * m[0][1] + d.y * m[1][1] + d.z * m[2][1],
                 d.x * m[0][2] + d.y * m[1][2] + d.z * m[2][2]);
}

void rotation(const SViewStack& e, float r[3][3]) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r[i][j] = e.matrix[i][j];
}

// out = a^T * b (3x3).
void transposeTimes(float out[3][3], const float a[3][3], const float b[3][3]) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) out[i][j] = a[0][i] * b[0][j] + a[1][i] * b[1][j] + a[2][i] * b[2][j];
}
void times(float out[3][3], const float a[3][3], const float b[3][3]) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) out[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
}

void setRotation(SViewStack& e, const float r[3][3]) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) e.matrix[i][j] = r[i][j];
}

// The view position of an object-space point in the current entry.
CVector toView(const float p[3]) {
  const SViewStack& e = *CMini3D::vptr;
  const CVector d(p[0] - e.cameraPos.x, p[1] - e.cameraPos.y, p[2] - e.cameraPos.z);
  float r[3][3];
  rotation(e, r);
  return rowTimes(d, r);
}

// p times the entry's full zoomed matrix (rotation rows and translation row).
CVector fullTransform(const CVector& p) {
  const float(*m)[4] = CMini3D::vptr->matrix;
  return CVector(p.x * m[0][0] + p.y * m[1][0] + p.z * m[2][0] + m[3][0],
                 p.x * m[0][1] + p.y * m[1][1] + p.z * m[2][1] + m[3][1],
                 p.x * m[0][2] + p.y * m[1][2] + p.z * m[2][2] + m[3][2]);
}

int sideCode(const CVector& v) {
  const bool ortho = CMini3D::projectionMode != 0;
  const float lim = ortho ? 1.0f : std::fabs(v.z);
  int code = 0;
  if (v.x > lim) code |= 0x1;
  if (v.x < -lim) code |= 0x2;
  if (v.y > lim) code |= 0x4;
  if (v.y < -lim) code |= 0x8;
  return code;
}

uint32_t argbWord(float a, float r, float g, float b) {
  auto byte = [](float f) { return uint32_t(int32_t(255.0f * f)) & 0xFF; };
  return byte(a) << 24 | byte(r) << 16 | byte(g) << 8 | byte(b);
}

void sendConstantColor() {
  if (T.pAPIDLLsetConstantColor && hw())
    T.pAPIDLLsetConstantColor(CMini3D::constantColorA, CMini3D::constantColorR, CMini3D::constantColorG,
                              CMini3D::constantColorB);
}

// Every primitive begins so: statistics, the pending matrix, the flags.
void beginPrimitive(int primitives, int vertices) {
  CMini3D::stats.primitives += uint32_t(primitives);
  CMini3D::stats.vertices += uint32_t(vertices);
  CMini3D::stats.drawCalls += 1;
  CMini3D::loadMatrix();
  CMini3D::setupFlags();
}

// A copy of pre-transformed vertices with the screen position scaled by scale2D.
SD3DTLVertex* scaledCopy(const SD3DTLVertex* v, int count) {
  auto* copy = static_cast<SD3DTLVertex*>(ourMalloc2(count * int(sizeof(SD3DTLVertex))));
  if (!copy) GTFO("Out of memory");
  std::memcpy(copy, v, size_t(count) * sizeof(SD3DTLVertex));
  for (int i = 0; i < count; ++i) {
    copy[i].x *= CMini3D::scale2D;
    copy[i].y *= CMini3D::scale2D;
  }
  return copy;
}

void lerpInto(STLVertex& a, const STLVertex& b, float t) {
  auto l = [t](float& x, float y) { x = x + t * (y - x); };
  l(a.u, b.u);
  l(a.v, b.v);
  l(a.b, b.b);
  l(a.g, b.g);
  l(a.r, b.r);
  l(a.a, b.a);
  l(a.fog, b.fog);
  l(a.extra[0], b.extra[0]);
  l(a.extra[1], b.extra[1]);
}

// Moves a onto the four side planes in turn, towards b.
void clipTowards(STLVertex& a, const STLVertex& b) {
  auto cut = [&](float da, float db, bool onX, float sign) {
    const float t = da / (da - db);
    const float z = a.z + t * (b.z - a.z);
    if (onX) {
      a.y = a.y + t * (b.y - a.y);
      a.x = sign * z;
    } else {
      a.x = a.x + t * (b.x - a.x);
      a.y = sign * z;
    }
    lerpInto(a, b, t);
    a.z = z;
  };
  if (a.x > a.z) cut(a.z - a.x, b.z - b.x, true, 1.0f);
  if (a.x < -a.z) cut(a.z + a.x, b.z + b.x, true, -1.0f);
  if (a.y > a.z) cut(a.z - a.y, b.z - b.y, false, 1.0f);
  if (a.y < -a.z) cut(a.z + a.y, b.z + b.y, false, -1.0f);
}

void projectOnScreen(STLVertex& v) {
  v.rhw = 1.0f / v.z;
  v.sx = CMini3D::screenCenterX + v.x * CMini3D::screenSizeX * v.rhw;
  v.sy = CMini3D::screenCenterY + v.y * CMini3D::screenSizeY * v.rhw;
}

}  // namespace

// The same rotation serves the camera and Euler-angle instances; rows as the
// camera's matrix is stored. Zero angles skip the trigonometry.
CMatrix matrixFromAngles(const CEulerAngles& a) {
  auto sc = [](float angle, float& s, float& c) {
    if (angle == 0.0f) {
      s = 0.0f;
      c = 1.0f;
    } else {
      s = std::sin(angle);
      c = std::cos(angle);
    }
  };
  float sp, cp, sh, ch, sb, cb;
  sc(a.pitch, sp, cp);
  sc(a.heading, sh, ch);
  sc(a.bank, sb, cb);
  CMatrix m;
  m.m[0][0] = cb * ch + sb * sh * sp;
  m.m[0][1] = -sb * ch + cb * sh * sp;
  m.m[0][2] = sh * cp;
  m.m[1][0] = sb * cp;
  m.m[1][1] = cb * cp;
  m.m[1][2] = -sp;
  m.m[2][0] = -sh * cb + sb * ch * sp;
  m.m[2][1] = sb * sh + cb * ch * sp;
  m.m[2][2] = ch * cp;
  return m;
}

// ---- life cycle ---------------------------------------------------------------------------
bool CMini3D::init() {
  currentOwnerThread = defaultOwnerThread = getCurrentThread();
  if (!mutex) mutex = createMutex();
  if (!tempVertexBuffer) tempVertexBuffer = ourMemAlign(32, kTempVertexBufferBytes);
  initVertexDescs();
  return true;
}

void CMini3D::kill() {
  ourFree(tempVertexBuffer);
  ourFree(vertexListAlloc);
  tempVertexBuffer = nullptr;
  vertexListAlloc = nullptr;
  vertexList = vertexListT = nullptr;
}

bool CMini3D::setAcceleration(String& error) {
  if (!initAccelerator(nullptr, error)) return false;
  APImode = 1;
  setValidStates();
  initTextureHeap();
  return true;
}

void CMini3D::restoreVideoMode() {
  APImode = 0;
  killAccelerator();
}

void CMini3D::toggle() {
  if (T.pAPIDLLtoggle && hw()) {
    // While a screen thread draws (thread-safe mode), a present of another
    // thread (the portal set flushing its streamed geometry during an unload)
    // waits for the frame being built: two command streams must not mix.
    const bool locked = lockMutex();
    T.pAPIDLLtoggle();
    if (locked) unlockMutex();
  }
  idleCheck();
  ++gFrameNumber;
  z2d = 3.0f;
  stats.reset();
}

void CMini3D::beginScene() {
  if (T.pAPIDLLbeginScene && hw()) T.pAPIDLLbeginScene();
}

void CMini3D::endScene() {
  flushAllFonts();
  if (T.pAPIDLLendScene && hw()) T.pAPIDLLendScene();
}

void CMini3D::finishDMA() {
  flushAllFonts();
  if (T.pAPIDLLfinishDMA && hw()) T.pAPIDLLfinishDMA();
}

void CMini3D::clear(int flags) {
  if (!(flags & 0x17)) return;
  uint32_t colour = 0;
  if (flags & 0x10) {
    colour = constantColorARGB;
  } else if (flags & 0x20) {
    auto byte = [](float f) { return uint32_t(int32_t(255.0f * f)) & 0xFF; };
    colour = byte(fogRed) << 16 | byte(fogGreen) << 8 | byte(fogBlue);
  }
  if (hw()) {
    if (T.pAPIDLLclear) T.pAPIDLLclear(flags, colour);
  } else if (bitsPerPixel != 32) {
    GTFO("Only 32-bit rendering supported!");
  }
}

void CMini3D::setValidStates() {
  projectionMode = 0;
  nearClip = 1.0f;
  farClip = 2550.0f;
  setWindow(0.0f, 0.0f, float(PIXX), float(PIXY));
  setZoom(1.0f, eZoomMethod_Default);
  setAmbientLight(0.5f, 0.5f, 0.5f);
  vx = vy = vz = 0.0f;
  setViewOrientation(kZeroEulerAngles);
  vptr->cameraPos = CVector(vx, vy, vz);
  gen4x4(*vptr);
  setLightVector(CVector(-1.0f, -1.0f, 1.0f), 0);
  for (int i = 1; i < 8; ++i) {
    setLightColor(0.0f, 0.0f, 0.0f, i);
    iLightDir[i].zero();
  }
  setFog(0, 0, 0, 100.0f, 1000.0f, 1.0f);
  setOpacity(1.0f);
  setAlphaRef(0);
  setAlphaCompareFunc(eAlphaCmp_Greater);
  setDestBlend(0);
  setSrcBlend(eSrcBlend_SrcAlpha);
  blendFlag = 0;
  setMultiTextureBlend(0);
  fogFlag = 0;
  setFillMode(eFillMode_Solid);
  cullMode = g_bInvertCullMode ? 1 : 0;
  if (T.pAPIDLLenableCulling && hw()) T.pAPIDLLenableCulling(cullMode);
  setTextureClamp(0, 0);
  setTextureTransform(nullptr, -1);
  setZCmpFunc(eZCmp_LEqual);
  constantColorA = constantColorR = constantColorG = constantColorB = 1.0f;
  sendConstantColor();
  constantColorARGB = 0xFFFFFFFFu;
  gOpacity = 255;
}

// ---- camera and projection -------------------------------------------------------------
void CMini3D::setViewPosition(const CVector& p) {
  vx = p.x;
  vy = p.y;
  vz = p.z;
}

void CMini3D::setViewOrientation(const CEulerAngles& a) { setViewOrientation(matrixFromAngles(a)); }

void CMini3D::setViewOrientation(const CMatrix& m) {
  const CEulerAngles e = m.extractPBH();
  vp = e.pitch;
  vh = e.heading;
  vb = e.bank;
  float* vm[9] = {&vm1, &vm2, &vm3, &vm4, &vm5, &vm6, &vm7, &vm8, &vm9};
  for (int k = 0; k < 9; ++k) *vm[k] = m.m[k / 3][k % 3];

  float r[3][3];
  for (int i = 0; i < 3; ++i) {
    r[i][0] = m.m[i][0] * zoomX;
    r[i][1] = m.m[i][1] * zoomY;
    r[i][2] = m.m[i][2];
  }
  setRotation(*vptr, r);

  // Adjugate over determinant.
  const float det = r[0][0] * (r[1][1] * r[2][2] - r[1][2] * r[2][1]) -
                    r[0][1] * (r[1][0] * r[2][2] - r[1][2] * r[2][0]) +
                    r[0][2] * (r[1][0] * r[2][1] - r[1][1] * r[2][0]);
  const float k = 1.0f / det;
  float inv[3][3];
  inv[0][0] = (r[1][1] * r[2][2] - r[1][2] * r[2][1]) * k;
  inv[0][1] = (r[0][2] * r[2][1] - r[0][1] * r[2][2]) * k;
  inv[0][2] = (r[0][1] * r[1][2] - r[0][2] * r[1][1]) * k;
  inv[1][0] = (r[1][2] * r[2][0] - r[1][0] * r[2][2]) * k;
  inv[1][1] = (r[0][0] * r[2][2] - r[0][2] * r[2][0]) * k;
  inv[1][2] = (r[0][2] * r[1][0] - r[0][0] * r[1][2]) * k;
  inv[2][0] = (r[1][0] * r[2][1] - r[1][1] * r[2][0]) * k;
  inv[2][1] = (r[0][1] * r[2][0] - r[0][0] * r[2][1]) * k;
  inv[2][2] = (r[0][0] * r[1][1] - r[0][1] * r[1][0]) * k;
  float* im[9] = {&im1, &im2, &im3, &im4, &im5, &im6, &im7, &im8, &im9};
  for (int n = 0; n < 9; ++n) *im[n] = inv[n / 3][n % 3];
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) cameraToWorld4x4[i][j] = inv[i][j];
    cameraToWorld4x4[i][3] = 0.0f;
  }
  cameraToWorld4x4[3][0] = vx;
  cameraToWorld4x4[3][1] = vy;
  cameraToWorld4x4[3][2] = vz;
  cameraToWorld4x4[3][3] = 1.0f;

  gen4x4(*vptr);

  viewPlaneNormal[0] = CVector(-1.0f, 0.0f, invAspect1).normalized();
  viewPlaneNormal[1] = CVector(1.0f, 0.0f, invAspect1).normalized();
  viewPlaneNormal[2] = CVector(0.0f, -1.0f, invAspect2).normalized();
  viewPlaneNormal[3] = CVector(0.0f, 1.0f, invAspect2).normalized();

  if (T.pAPIDLLsetProjection && hw()) T.pAPIDLLsetProjection(zoomX, zoomY, nearClip, farClip, projectionMode);
}

CEulerAngles CMini3D::getViewOrientation() { return CEulerAngles(vp, vh, vb); }

void CMini3D::getViewOrientation(CMatrix& m) {
  const float vm[9] = {vm1, vm2, vm3, vm4, vm5, vm6, vm7, vm8, vm9};
  for (int k = 0; k < 9; ++k) m.m[k / 3][k % 3] = vm[k];
}

float CMini3D::getPixelAspectRatio() {
  if (inCubeMapRender || renderToTextureFlag || inShadowMapRender) return 1.0f;
  float k = kFourThirdsA;
  if (wideScreenFlag == 1) k = k * 1.03125f * kFourThirdsB;
  return k * (float(PIXY) / float(PIXX));
}

void CMini3D::setZoom(float zoom, EZoomMethod method) {
  const float w = winX2 - winX1, h = winY2 - winY1;
  const float a = getPixelAspectRatio() * w / h;
  if (method == eZoomMethod_Horizontal) {
    zoomX = zoom;
    zoomY = zoom * a;
  } else if (method == eZoomMethod_Vertical) {
    zoomY = zoom;
    zoomX = zoom / a;
  } else {
    if (a > kFourThirdsA) zoom *= kFourThirdsA / a;
    zoomX = zoom;
    zoomY = zoom * a;
  }
  invAspect1 = 1.0f / zoomX;
  invAspect2 = 1.0f / zoomY;
}

void CMini3D::setFocalLength(float f, EZoomMethod method) { setZoom(f * kOneEighteenth, method); }

void CMini3D::setZoomValues(float zx, float zy) {
  zoomX = zx;
  zoomY = zy;
  invAspect1 = 1.0f / zoomX;
  invAspect2 = 1.0f / zoomY;
}

void CMini3D::setNearFarClippingPlane(float n, float f) {
  nearClip = n;
  farClip = f;
}

void CMini3D::setProjectionMode(int mode) { projectionMode = mode; }

void CMini3D::setWindow(float x1, float y1, float x2, float y2) {
  flushAllFonts();
  winX1 = x1 * scale2D;
  winY1 = y1 * scale2D;
  winX2 = x2 * scale2D;
  winY2 = y2 * scale2D;
  screenSizeX = (winX2 - winX1) / 2.0f;
  screenSizeY = -(winY2 - winY1) / 2.0f;
  screenCenterX = winX1 + (winX2 - winX1) / 2.0f;
  screenCenterY = winY1 + (winY2 - winY1) / 2.0f;
  ::winX1 = int(winX1);
  ::winY1 = int(winY1);
  ::winX2 = int(winX2) - 1;
  ::winY2 = int(winY2) - 1;
  if (T.pAPIDLLsetViewport && hw())
    T.pAPIDLLsetViewport(::winX1, ::winY1, ::winX2 - ::winX1 + 1, ::winY2 - ::winY1 + 1);
}

void CMini3D::getWindow(float* x1, float* y1, float* x2, float* y2) {
  *x1 = winX1 / scale2D;
  *y1 = winY1 / scale2D;
  *x2 = winX2 / scale2D;
  *y2 = winY2 / scale2D;
}

void CMini3D::getExternalFrameBufferSize(float* x, float* y) {
  *x = float(EFBX);
  *y = float(EFBY);
}

void CMini3D::getOrientationForCubeMapFace(int face, CMatrix& out) {
  static const CVector kFaces[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  const CVector d = kFaces[face];
  const float l = std::sqrt(d.x * d.x + d.z * d.z);
  CVector c0, c1;
  if (l < 0.0001f) {
    c0 = CVector(1, 0, 0);
    c1 = CVector(0, 0, -d.y);
  } else {
    c0 = CVector(d.z / l, 0, -d.x / l);
    c1 = CVector(-d.y * d.x / l, l, -d.y * d.z / l);
  }
  for (int i = 0; i < 3; ++i) {
    out.m[i][0] = c0[i];
    out.m[i][1] = c1[i];
    out.m[i][2] = d[i];
  }
}

// ---- instance stack --------------------------------------------------------------------
void CMini3D::gen4x4(SViewStack& e) {
  float r[3][3];
  rotation(e, r);
  const CVector t = -rowTimes(e.cameraPos, r);
  for (int i = 0; i < 3; ++i) e.matrix[i][3] = 0.0f;
  e.matrix[3][0] = t.x;
  e.matrix[3][1] = t.y;
  e.matrix[3][2] = t.z;
  e.matrix[3][3] = 1.0f;
  for (int i = 0; i < 4; ++i) {
    e.unzoomedMatrix[i][0] = e.matrix[i][0] * invAspect1;
    e.unzoomedMatrix[i][1] = e.matrix[i][1] * invAspect2;
    e.unzoomedMatrix[i][2] = e.matrix[i][2];
    e.unzoomedMatrix[i][3] = e.matrix[i][3];
  }
  newMatrixFlag = 1;
  matricesValid = 0;
}

SViewStack& CMini3D::push() {
  if (++iptr > 4) GTFO("Matrix overflow");
  return viewStack[iptr];
}

void CMini3D::setOrigin(const CVector& o) {
  vptr->cameraPos = CVector(vx, vy, vz) - o;
  gen4x4(*vptr);
}

CVector CMini3D::getOrigin() { return CVector(vx, vy, vz) - vptr->cameraPos; }
CVector CMini3D::getViewVector() { return vptr->cameraPos; }

void CMini3D::instance(const CEulerAngles& angles, const CVector& pos) {
  const CMatrix m = matrixFromAngles(angles);
  instance(m, pos, false);
}

void CMini3D::instance(const CMatrix& m, const CVector& pos, bool useInverse) {
  const SViewStack& cur = *vptr;
  SViewStack& n = push();
  float r[3][3], rot[3][3];
  rotation(cur, r);
  const CVector d = cur.cameraPos - pos;
  if (useInverse) {
    CMatrix inv = m;
    inv.invert();
    float invT[3][3];
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) invT[i][j] = inv.m[j][i];
    n.cameraPos = rowTimes(d, invT);
  } else {
    n.cameraPos = rowTimes(d, m.m);
  }
  transposeTimes(rot, m.m, r);
  setRotation(n, rot);
  vptr = &n;
  gen4x4(n);
}

void CMini3D::instance(const CXForm& x) {
  const SViewStack& cur = *vptr;
  SViewStack& n = push();
  float r[3][3], xr[3][3], rot[3][3];
  rotation(cur, r);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) xr[i][j] = x.m[i][j];
  const CVector d = cur.cameraPos - x.getTrans();
  n.cameraPos = CVector(d * x.getRow(0), d * x.getRow(1), d * x.getRow(2));
  times(rot, xr, r);
  setRotation(n, rot);
  vptr = &n;
  gen4x4(n);
}

void CMini3D::translate(const CVector& t) {
  const SViewStack& cur = *vptr;
  SViewStack& n = push();
  n = cur;
  n.cameraPos -= t;
  vptr = &n;
  gen4x4(n);
}

void CMini3D::setOriginAndInstance(const CVector& o, const CMatrix& m) {
  const SViewStack& base = viewStack[0];
  SViewStack& n = viewStack[1];
  float r[3][3], rot[3][3];
  rotation(base, r);
  n.cameraPos = rowTimes(CVector(vx, vy, vz) - o, m.m);
  transposeTimes(rot, m.m, r);
  setRotation(n, rot);
  iptr = 1;
  vptr = &n;
  gen4x4(n);
}

void CMini3D::instanceRestore() {
  // Popping the base would make the array's element before the first current.
  if (iptr <= 0) GTFO("CMini3D::instanceRestore - Matrix underflow");
  --iptr;
  vptr = &viewStack[iptr];
  newMatrixFlag = 1;
  matricesValid = 0;
}

void CMini3D::loadMatrix() {
  if (!newMatrixFlag) return;
  newMatrixFlag = 0;
  if (T.pAPIDLLsetTransform && hw()) T.pAPIDLLsetTransform(vptr);
}

float* CMini3D::getObjectToWorldMatrix() {
  if (matricesValid & 0x1) return objectToWorld4x4;
  float* o = objectToWorld4x4;
  const CVector cam(vx, vy, vz);
  const CVector c = vptr->cameraPos;
  if (iptr == 0) {
    const float id[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::memcpy(o, id, sizeof id);
    o[12] = cam.x - c.x;
    o[13] = cam.y - c.y;
    o[14] = cam.z - c.z;
  } else {
    float r[3][3], rim[3][3];
    rotation(*vptr, r);
    const float im[3][3] = {{im1, im2, im3}, {im4, im5, im6}, {im7, im8, im9}};
    times(rim, r, im);
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) o[i * 4 + j] = rim[i][j];
      o[i * 4 + 3] = 0.0f;
    }
    const CVector t = rowTimes(-rowTimes(c, r), im) + cam;
    o[12] = t.x;
    o[13] = t.y;
    o[14] = t.z;
    o[15] = 1.0f;
  }
  matricesValid |= 0x1;
  return o;
}

float* CMini3D::getWorldToObjectMatrix() {
  if (matricesValid & 0x2) return worldToObject4x4;
  float* o = worldToObject4x4;
  if (iptr == 0) {
    const float id[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::memcpy(o, id, sizeof id);
    o[12] = vptr->cameraPos.x - vx;
    o[13] = vptr->cameraPos.y - vy;
    o[14] = vptr->cameraPos.z - vz;
  } else {
    invertMatrix3x4(o, getObjectToWorldMatrix());
  }
  matricesValid |= 0x2;
  return o;
}

// ---- threads -------------------------------------------------------------------------------
bool CMini3D::lockMutex() {
  if (!threadSafeMode) return false;
  ::lockMutex(mutex);
  if (lockCount == 0) currentOwnerThread = getCurrentThread();
  ++lockCount;
  return true;
}

void CMini3D::unlockMutex() {
  if (!threadSafeMode) return;
  if (--lockCount == 0) currentOwnerThread = defaultOwnerThread;
  ::unlockMutex(mutex);
}

void* CMini3D::alloc32(int n) { return ourMemAlign(32, n * 32); }
void CMini3D::free32(void* p) {
  if (p) ourFree(p);
}

// ---- render states ---------------------------------------------------------------------
void CMini3D::setupFlags() {
  gPolyFlag = polyFlag | basePolyFlag;
  if (fogFlag) gPolyFlag |= 0x8;
  if (blendFlag) gPolyFlag |= 0x122;
}

void CMini3D::setSrcBlend(ESourceBlend blend) {
  srcBlend = blend;
  if (T.pAPIDLLsetSrcBlend) T.pAPIDLLsetSrcBlend(blend);
}
void CMini3D::setDestBlend(int blend) {
  destBlendFlag = blend;
  if (T.pAPIDLLsetDestBlend) T.pAPIDLLsetDestBlend(blend);
}
void CMini3D::setAlphaRef(int ref) {
  alphaRef = ref;
  if (T.pAPIDLLsetAlphaRef) T.pAPIDLLsetAlphaRef(ref);
}
void CMini3D::setAlphaCompareFunc(EAlphaCmpFunc func) {
  alphaCmpFunc = func;
  if (T.pAPIDLLsetAlphaCompareFunc) T.pAPIDLLsetAlphaCompareFunc(func);
}
void CMini3D::setZCmpFunc(EZCmpFunc func) {
  zCmpFunc = func;
  if (T.pAPIDLLsetZCmpFunc) T.pAPIDLLsetZCmpFunc(func);
}
void CMini3D::setDepthBias(float bias) {
  depthBias = bias;  // the back end has no depth-bias operation
}
void CMini3D::setFillMode(EFillMode mode) {
  if (fillMode == mode) return;
  fillMode = mode;
  if (T.pAPIDLLsetFillMode) T.pAPIDLLsetFillMode();
}
void CMini3D::setOpacity(float a) {
  if (!(a > 0.0f)) a = 0.0f;
  if (a > 1.0f) a = 1.0f;
  constantColorA = a;
  gOpacity = int32_t(255.0f * a);
  constantColorARGB = (constantColorARGB & 0x00FFFFFFu) | uint32_t(gOpacity) << 24;
  if (T.pAPIDLLsetOpacity && hw()) T.pAPIDLLsetOpacity(a);
}
void CMini3D::setMaxSpecularPower(float power) {
  if (T.pAPIDLLsetMaxSpecularPower) T.pAPIDLLsetMaxSpecularPower(power);
}
void CMini3D::setShaderGPRAllocation(int) {}  // the back end has no such operation

void CMini3D::setARGB(float a, float r, float g, float b) {
  constantColorA = a;
  constantColorR = r;
  constantColorG = g;
  constantColorB = b;
  constantColorARGB = argbWord(a, r, g, b);
  gOpacity = int32_t(255.0f * a);
  sendConstantColor();
}
void CMini3D::setRGB(float r, float g, float b) { setARGB(constantColorA, r, g, b); }
void CMini3D::setARGB(uint32_t c) {
  constantColorA = float(c >> 24) / 255.0f;
  constantColorR = float((c >> 16) & 0xFF) / 255.0f;
  constantColorG = float((c >> 8) & 0xFF) / 255.0f;
  constantColorB = float(c & 0xFF) / 255.0f;
  constantColorARGB = c;
  gOpacity = int32_t(c >> 24);
  sendConstantColor();
}
void CMini3D::setRGB(uint32_t c) { setARGB(c | (constantColorARGB & 0xFF000000u)); }
void CMini3D::getARGB(float* a, float* r, float* g, float* b) {
  *a = constantColorA;
  *r = constantColorR;
  *g = constantColorG;
  *b = constantColorB;
}

void CMini3D::setFog(int r, int g, int b, float start, float end, float maximum) {
  const float k = 1.0f / 255.0f;
  fogRed = float(r) * k;
  fogGreen = float(g) * k;
  fogBlue = float(b) * k;
  theFogColor32 = uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
  fogMin = start;
  fogMax = end;
  fogMaxValue = maximum;
  if (T.pAPIDLLsetFog && hw()) T.pAPIDLLsetFog(fogRed, fogGreen, fogBlue, start, end, maximum);
  newMatrixFlag = 1;
  invFogMaxMin = maximum / (end - start);
}
uint32_t CMini3D::getFogColor() { return theFogColor32; }

void CMini3D::setCullMode(int mode) {
  if (g_bInvertCullMode) {
    if (mode == 1) mode = 0;
    else if (mode == 0) mode = 1;
  }
  cullMode = mode;
  if (T.pAPIDLLenableCulling && hw()) T.pAPIDLLenableCulling(mode);
}

void CMini3D::enableClipping() {
  clipFlag = 0x1F;
  if (T.pAPIDLLenableClipping && hw()) T.pAPIDLLenableClipping(0x1F);
}
void CMini3D::disableClipping() {
  clipFlag = 0;
  if (T.pAPIDLLenableClipping && hw()) T.pAPIDLLenableClipping(0);
}

bool CMini3D::setClipping(const CVector& min, const CVector& max) {
  clipFlag = 0;
  int mask = 0xFF;
  for (int k = 0; k < 8; ++k) {
    const CVector corner(k & 1 ? max.x : min.x, k & 2 ? max.y : min.y, k & 4 ? max.z : min.z);
    const CVector v = fullTransform(corner);
    int code = 0;
    if (v.z < nearClip) code |= 0x10;
    if (v.z > farClip) code |= 0x20;
    if (v.x > v.z) code |= 0x1;
    if (v.x < -v.z) code |= 0x2;
    if (v.y > v.z) code |= 0x4;
    if (v.y < -v.z) code |= 0x8;
    clipFlag |= code;
    mask &= code;
  }
  if (mask) return false;
  if (T.pAPIDLLenableClipping && hw()) T.pAPIDLLenableClipping(clipFlag);
  return true;
}

void CMini3D::setCustomClipPlaneEnable(int, bool) {}  // the back end has no custom clip planes
void CMini3D::setCustomClipPlane(int, const CVector&, float) {}

bool CMini3D::checkSphereVis(const float centre[3], float radius) {
  const SViewStack& e = *vptr;
  const CVector d(centre[0] - e.cameraPos.x, centre[1] - e.cameraPos.y, centre[2] - e.cameraPos.z);
  float r[3][3];
  rotation(e, r);
  const CVector v = rowTimes(d, r);
  if (v.z + radius < nearClip || v.z - radius > farClip) return false;
  const CVector p(v.x * invAspect1, v.y * invAspect2, v.z);
  for (const CVector& n : viewPlaneNormal)
    if (n * p < -radius) return false;
  return true;
}

// ---- lights ---------------------------------------------------------------------------------
void CMini3D::setAmbientLight(float r, float g, float b) {
  ambientRed = r;
  ambientGreen = g;
  ambientBlue = b;
  if (T.pAPIDLLsetAmbientLightColor && hw()) T.pAPIDLLsetAmbientLightColor(r, g, b);
}
void CMini3D::getAmbientLight(float* r, float* g, float* b) {
  if (r) *r = ambientRed;
  if (g) *g = ambientGreen;
  if (b) *b = ambientBlue;
}
void CMini3D::setLightVector(const CVector& v, int index) { iLightDir[index] = v.normalized(); }

CVector CMini3D::getLightVector(int index) {
  if (iptr == 0) return iLightDir[index];
  const float* m = getWorldToObjectMatrix();
  const float r[3][3] = {{m[0], m[1], m[2]}, {m[4], m[5], m[6]}, {m[8], m[9], m[10]}};
  return rowTimes(iLightDir[index], r);
}

void CMini3D::setLightColor(float r, float g, float b, int index) {
  lightRed[index] = r;
  lightGreen[index] = g;
  lightBlue[index] = b;
  if (T.pAPIDLLsetLightColor) T.pAPIDLLsetLightColor(index, r, g, b);
}
void CMini3D::getLightColor(float* r, float* g, float* b, int index) {
  if (r) *r = lightRed[index];
  if (g) *g = lightGreen[index];
  if (b) *b = lightBlue[index];
}
bool CMini3D::isLightActive(int index) {
  if (index < 0 || index > 7) GTFO("CMini3D::isLightActive - Bad index");
  const CVector& d = iLightDir[index];
  return d.x != 0.0f || d.y != 0.0f || d.z != 0.0f;
}
void CMini3D::setLightEnable(int on) {
  if (useLighting == on) return;
  useLighting = on;
  if (T.pAPIDLLenableLighting) T.pAPIDLLenableLighting(on);
}
void CMini3D::setSelfIlluminationColor(float r, float g, float b) {
  if (T.pAPIDLLsetSelfIlluminationColor) T.pAPIDLLsetSelfIlluminationColor(r, g, b);
}
void CMini3D::setOmniLight(const CVector& position, float radius, float r, float g, float b) {
  wOmniPos = position;
  matricesValid &= ~0x10;
  // The back end reads the position back through getOmniPosObjectSpace.
  if (T.pAPIDLLsetOmniLight) T.pAPIDLLsetOmniLight(radius, r, g, b);
}
void CMini3D::setOmniLight(const CVector& position, float radius, uint32_t argb) {
  setOmniLight(position, radius, float((argb >> 16) & 0xFF) / 255.0f, float((argb >> 8) & 0xFF) / 255.0f,
               float(argb & 0xFF) / 255.0f);
}
CVector CMini3D::getOmniPosObjectSpace() {
  if (!(matricesValid & 0x10)) {
    transformVectorBy4x4Matrix(bOmniPos, wOmniPos, getWorldToObjectMatrix());
    matricesValid |= 0x10;
  }
  return bOmniPos;
}

void CMini3D::lightPoint(const SVertex& v, float out[4]) {
  out[0] = ambientBlue;
  out[1] = ambientGreen;
  out[2] = ambientRed;
  out[3] = constantColorA;
  const CVector n(v.nx, v.ny, v.nz);
  for (int i = 0; i < 8; ++i) {
    const float dot = n * getLightVector(i);
    if (dot < 0.0f) {
      out[0] += -dot * lightBlue[i];
      out[1] += -dot * lightGreen[i];
      out[2] += -dot * lightRed[i];
    }
  }
  for (int c = 0; c < 3; ++c)
    if (out[c] > 1.0f) out[c] = 1.0f;
}

void CMini3D::setWorldToLightMatrix(const float w[16], const float* p, float n, float f) {
  float built[16];
  if (!p) {
    const float d = f - n;
    const float m[16] = {0.5f, 0, 0, 0, 0, -0.5f, 0, 0, 0.5f, 0.5f, 1.0f / d, 1, 0, 0, -n / d, 0};
    std::memcpy(built, m, sizeof m);
    p = built;
  }
  matrixMult(worldToLightWithProjection4x4, w, p);
  std::memcpy(worldToLight4x4, w, sizeof worldToLight4x4);
  matricesValid &= ~(0x4 | 0x8);
}

float* CMini3D::getObjectToLightMatrixWithProjection() {
  if (!(matricesValid & 0x8)) {
    matrixMult(objectToLightWithProjection4x4, getObjectToWorldMatrix(), worldToLightWithProjection4x4);
    matricesValid |= 0x8;
  }
  return objectToLightWithProjection4x4;
}

// ---- primitives -------------------------------------------------------------------------
void CMini3D::allocVertexList() {
  if (vertexList) return;
  vertexListAlloc = ourMemAlign(64, 10 * int(sizeof(STLVertex)));
  if (!vertexListAlloc) GTFO("CMini3D::allocVertexList - Out of memory!");
  vertexList = vertexListT = static_cast<STLVertex*>(vertexListAlloc);
}

// Transforms into the software list; there is no software rasteriser after it.
void CMini3D::softwarePolyList(const void* v, int stride, int vertexCount, bool plain) {
  allocVertexList();
  if (vertexCount > 10) GTFO("CMini3D::polyList - Too many verticies : %d", vertexCount);
  const uint8_t* at = static_cast<const uint8_t*>(v);
  for (int i = 0; i < vertexCount; ++i, at += stride) {
    STLVertex& o = vertexList[i];
    float p[3];
    std::memcpy(p, at, sizeof p);
    rotatePoint(p, o);
    if (plain) {
      SVertex sv;
      std::memcpy(&sv, at, sizeof sv);
      o.u = sv.u;
      o.v = sv.v;
      float lit[4] = {1, 1, 1, 1};
      if (useLighting) lightPoint(sv, lit);
      o.b = lit[0];
      o.g = lit[1];
      o.r = lit[2];
      o.a = lit[3];
    } else {
      SD3DLVertex lv;
      std::memcpy(&lv, at, sizeof lv);
      o.u = lv.u;
      o.v = lv.v;
      o.b = float(lv.color & 0xFF) / 255.0f;
      o.g = float((lv.color >> 8) & 0xFF) / 255.0f;
      o.r = float((lv.color >> 16) & 0xFF) / 255.0f;
      o.a = float(lv.color >> 24) / 255.0f;
    }
    o.fog = 0.0f;
    if (fogFlag) {
      float fog = (o.z - fogMin) * invFogMaxMin;
      if (!(fog > 0.0f)) fog = 0.0f;
      if (fog > fogMaxValue) fog = fogMaxValue;
      o.fog = fog;
    }
  }
  GTFO("CMini3D::polyList - No software rendering available");
}

void CMini3D::polyList(const SVertex* v, int vertexCount, const uint16_t* indices, int triangleCount) {
  beginPrimitive(triangleCount, vertexCount);
  if (T.pAPIDLLpolyListV && hw()) T.pAPIDLLpolyListV(v, vertexCount, indices, triangleCount, gPolyFlag);
  else softwarePolyList(v, int(sizeof(SVertex)), vertexCount, true);
}

void CMini3D::polyList(const SD3DLVertex* v, int vertexCount, const uint16_t* indices, int triangleCount) {
  beginPrimitive(triangleCount, vertexCount);
  if (T.pAPIDLLpolyListD3DL && hw()) T.pAPIDLLpolyListD3DL(v, vertexCount, indices, triangleCount, gPolyFlag);
  else softwarePolyList(v, int(sizeof(SD3DLVertex)), vertexCount, false);
}

void CMini3D::polyList(const SD3DTLVertex* v, int vertexCount, const uint16_t* indices, int triangleCount) {
  beginPrimitive(triangleCount, vertexCount);
  if (!T.pAPIDLLpolyListD3DTL || !hw()) GTFO("CMini3D::polyList - No software rendering available");
  if (scale2D != 1.0f) {
    SD3DTLVertex* copy = scaledCopy(v, vertexCount);
    T.pAPIDLLpolyListD3DTL(copy, vertexCount, indices, triangleCount, gPolyFlag);
    ourFree(copy);
  } else {
    T.pAPIDLLpolyListD3DTL(v, vertexCount, indices, triangleCount, gPolyFlag);
  }
}

void CMini3D::polyList(const SVertexBasis* v, int vertexCount, const uint16_t* indices, int triangleCount) {
  beginPrimitive(triangleCount, vertexCount);
  if (T.pAPIDLLpolyListBasis && hw()) T.pAPIDLLpolyListBasis(v, vertexCount, indices, triangleCount, gPolyFlag);
}

void CMini3D::quadList(const CVertexDesc* desc, const void* vertices, int vertexCount) {
  beginPrimitive(vertexCount / 4, vertexCount);
  if (!T.pAPIDLLquadList || !hw()) return;
  if (desc == kSD3DTLVertexDesc && scale2D != 1.0f) {
    SD3DTLVertex* copy = scaledCopy(static_cast<const SD3DTLVertex*>(vertices), vertexCount);
    T.pAPIDLLquadList(desc, copy, vertexCount, gPolyFlag);
    ourFree(copy);
  } else {
    T.pAPIDLLquadList(desc, vertices, vertexCount, gPolyFlag);
  }
}

void CMini3D::drawLine(const SD3DLVertex& sa, const SD3DLVertex& sb, STLVertex& a, STLVertex& b) {
  if (a.outcode & b.outcode) return;
  if (a.outcode || b.outcode) {
    clipTowards(a, b);
    clipTowards(b, a);
    for (const STLVertex* e : {&a, &b})
      if (std::fabs(e->x) > e->z || std::fabs(e->y) > e->z || e->z <= 0.0f) return;
    projectOnScreen(a);
    projectOnScreen(b);
  }
  SD3DTLVertex out[2];
  const SD3DLVertex* src[2] = {&sa, &sb};
  const STLVertex* p[2] = {&a, &b};
  for (int i = 0; i < 2; ++i) {
    float sx = p[i]->sx, sy = p[i]->sy;
    if (sx >= winX2 - 1.0f) sx = winX2 - 1.0f;
    if (sy >= winY2 - 1.0f) sy = winY2 - 1.0f;
    out[i] = {sx, sy, p[i]->z, p[i]->rhw, src[i]->color, src[i]->color2, src[i]->u, src[i]->v};
  }
  if (T.pAPIDLLlineListD3DTL && hw()) T.pAPIDLLlineListD3DTL(out, 2, gPolyFlag, 0);
}

void CMini3D::lineList(const SD3DLVertex* v, int vertexCount, bool strip) {
  if (vertexCount < 2) return;
  beginPrimitive(vertexCount / 2, vertexCount);
  if (T.pAPIDLLlineListD3DL && hw()) {
    T.pAPIDLLlineListD3DL(v, vertexCount, gPolyFlag, strip ? 1 : 0);
    return;
  }
  const int segments = strip ? vertexCount - 1 : vertexCount / 2;
  STLVertex prevB{};
  for (int s = 0; s < segments; ++s) {
    const SD3DLVertex& va = strip ? v[s] : v[2 * s];
    const SD3DLVertex& vb = strip ? v[s + 1] : v[2 * s + 1];
    STLVertex a{}, b{};
    if (strip && s > 0) a = prevB;
    else rotatePoint(&va.x, a);
    rotatePoint(&vb.x, b);
    prevB = b;
    drawLine(va, vb, a, b);
  }
}

void CMini3D::line(const CVector& a, const CVector& b) {
  auto* v = static_cast<SD3DLVertex*>(tempVertexBuffer);
  v[0] = {a.x, a.y, a.z, 0, constantColorARGB, 0, 0.5f, 0.5f};
  v[1] = {b.x, b.y, b.z, 0, constantColorARGB, 0, 0.5f, 0.5f};
  selectWhiteTexture(eTextureStage0);
  setDefaultMaterialStates();
  float sa, sr, sg, sb;
  getARGB(&sa, &sr, &sg, &sb);
  setARGB(1.0f, 1.0f, 1.0f, 1.0f);
  lineList(v, 2, true);
  setARGB(sa, sr, sg, sb);
}

void CMini3D::setBoneMatrixPalette(const CXForm* bones, int boneCount, const SBonePalette* palette,
                                   const CVector* offsets) {
  if (!palette) return;
  // The table holds 75 entries; a longer palette would write past it.
  int n = palette->count;
  if (n > kBoneListEntries) n = kBoneListEntries;
  for (int i = 0; i < n; ++i) {
    const int bone = palette->bones[i];
    // The caller holds boneCount transforms: an entry naming a bone past them
    // gets the identity rather than what lies beyond.
    if (bone < 0 || bone >= boneCount) {
      for (int j = 0; j < 3; ++j)
        for (int k = 0; k < 4; ++k) theBoneList[i][j][k] = j == k ? 1.0f : 0.0f;
      continue;
    }
    const CXForm& x = bones[bone];
    const CVector& o = offsets[bone];
    for (int j = 0; j < 3; ++j) {
      theBoneList[i][j][0] = x.m[0][j];
      theBoneList[i][j][1] = x.m[1][j];
      theBoneList[i][j][2] = x.m[2][j];
      theBoneList[i][j][3] = x.m[3][j] - (o.x * x.m[0][j] + o.y * x.m[1][j] + o.z * x.m[2][j]);
    }
  }
}

void CMini3D::rotatePoint(const float p[3], STLVertex& out) {
  const CVector v = toView(p);
  out.x = v.x;
  out.y = v.y;
  out.z = v.z;
  out.outcode = sideCode(v);
  if (projectionMode == 0) {
    if (v.z <= nearClip) {
      out.outcode |= 0x10;
      return;
    }
    if (out.outcode) return;
    out.rhw = 1.0f / v.z;
    out.sx = screenCenterX + v.x * screenSizeX * out.rhw;
    out.sy = screenCenterY + v.y * screenSizeY * out.rhw;
  } else {
    if (v.z < nearClip) out.outcode |= 0x10;
    if (out.outcode) return;
    out.rhw = 1.0f / v.z;
    out.sx = screenCenterX + v.x * screenSizeX;
    out.sy = screenCenterY + v.y * screenSizeY;
  }
}

void CMini3D::rotatePoint(const float p[3], STVertex& out) {
  const CVector v = toView(p);
  out.x = v.x;
  out.y = v.y;
  out.z = v.z;
  out.outcode = sideCode(v);
  if (projectionMode == 0) {
    if (v.z <= nearClip) {
      out.outcode |= 0x10;
      return;
    }
    out.rhw = 1.0f / v.z;
    out.sx = screenCenterX + v.x * screenSizeX * out.rhw;
    out.sy = screenCenterY + v.y * screenSizeY * out.rhw;
  } else {
    if (v.z < nearClip) out.outcode |= 0x10;
    if (out.outcode) return;
    out.rhw = 1.0f / v.z;
    out.sx = screenCenterX + v.x * screenSizeX;
    out.sy = screenCenterY + v.y * screenSizeY;
  }
}

uint8_t CMini3D::returnCode(const float p[3]) {
  const CVector v = toView(p);
  int code = sideCode(v);
  if (v.z < nearClip) code |= 0x10;
  return uint8_t(code);
}

float CMini3D::rotateZ(const float p[3]) { return toView(p).z; }

float CMini3D::getPixelHeight(float size, const float* point) {
  const float h = size * zoomY * (-screenSizeY) * 0.5f;
  if (projectionMode != 0) return h;
  float depth;
  if (point) {
    depth = rotateZ(point);
  } else {
    const float zero[3] = {0, 0, 0};
    depth = rotateZ(zero);
  }
  if (depth < 0.0f) depth = -depth;
  if (depth < nearClip) depth = nearClip;
  return h / depth;
}

float CMini3D::getScreenHeightPercent(const CActorDrawInfo* actor) {
  const CBoundingBox3D& box = actor->localBox;
  const CVector centre = actor->pos + (box.min + box.max) * 0.5f;
  const float half = (box.max.y - box.min.y) * 0.5f;
  const CVector top = fullTransform(centre + CVector(0, half, 0));
  const CVector bottom = fullTransform(centre - CVector(0, half, 0));
  // An actor at or behind the camera plane has no screen height (the
  // division would give an infinite or sign-flipped answer).
  if (!(top.z > 0.0f) || !(bottom.z > 0.0f)) return 0.0f;
  const float syTop = screenCenterY + top.y * screenSizeY / top.z;
  const float syBottom = screenCenterY + bottom.y * screenSizeY / bottom.z;
  return 100.0f * (syBottom - syTop) / (2.0f * -screenSizeY);
}

// ---- CSaveMini3DCamera ---------------------------------------------------------------------
CSaveMini3DCamera::CSaveMini3DCamera()
    : m_pos(CMini3D::vx, CMini3D::vy, CMini3D::vz),
      m_projectionMode(CMini3D::projectionMode),
      m_zoomX(CMini3D::zoomX),
      m_zoomY(CMini3D::zoomY),
      m_near(CMini3D::nearClip),
      m_far(CMini3D::farClip) {
  CMini3D::getViewOrientation(m_rot);
}

CSaveMini3DCamera::~CSaveMini3DCamera() {
  CMini3D::setProjectionMode(m_projectionMode);
  CMini3D::setZoomValues(m_zoomX, m_zoomY);
  CMini3D::setNearFarClippingPlane(m_near, m_far);
  CMini3D::setViewPosition(m_pos);
  CMini3D::setViewOrientation(m_rot);
}
