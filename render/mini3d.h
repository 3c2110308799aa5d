#pragma once
// CMini3D: the immediate-mode render API. Every member is static; the one
// object our3D is reached through g3D. The API keeps the camera, projection
// and window, a stack of object frames on top of the camera, the render
// states, lights and fog, and sends every change to the platform's back end
// through the table of render/back_end_table.h, testing each slot for null first
// (and hardware mode, APImode, where the call needs it).
//
// Conventions: row vectors; a 4x4 is three basis rows and a translation row
// (p' = p*M). View space: camera at the origin looking along +z, x right, y
// up. Angles in radians. Colours are 0xAARRGGBB words or floats 0..1.
//
// Instance stack invariant: vptr == &viewStack[iptr]; iptr is 0 at the base
// and at most 4 (a fifth push is fatal "Matrix overflow"; popping the base is
// fatal too). Every change of the current entry sets newMatrixFlag and clears
// matricesValid, whose bits say which cached derived matrices are current:
// 0x1 objectToWorld4x4, 0x2 worldToObject4x4, 0x8 objectToLightWithProjection4x4,
// 0x10 bOmniPos (0x4 reserved, cleared with 0x8).

#include <atomic>
#include <cstdint>

#include "core/matrix.h"
#include "core/ql_string.h"
#include "core/thread.h"
#include "render/render_records.h"

class CActorDrawInfo;
class CStrList;
struct textureStruct;
struct SBonePalette;

// Per-frame drawing counters; the back end adds to the first three.
struct SRenderStats {
  uint32_t primitives;       // triangles, quads or lines
  uint32_t vertices;
  uint32_t drawCalls;
  uint32_t textureSelects;
  uint32_t texelsSelected;   // width x height of each selected texture
  void reset() { primitives = vertices = drawCalls = textureSelects = texelsSelected = 0; }
};

inline constexpr int kBoneListEntries = 75;
// A bone palette: an entry count, then that many bone indices.
struct SBonePalette {
  int32_t count;                    // entries used, at most kBoneListEntries
  int32_t bones[kBoneListEntries];  // index into the bone transforms
};

// A 3x4 matrix of the bone palette: rotation row i followed by its translation.
using BoneMtx = float[3][4];
inline constexpr int kTempVertexBufferBytes = 0x20000;

enum EZoomMethod : int32_t { eZoomMethod_Default = 0, eZoomMethod_Horizontal = 1, eZoomMethod_Vertical = 2 };
enum ESourceBlend : int32_t { eSrcBlend_SrcAlpha = 0, eSrcBlend_One = 1, eSrcBlend_Zero = 2 };
enum EAlphaCmpFunc : int32_t { eAlphaCmp_Greater = 0, eAlphaCmp_GEqual = 1, eAlphaCmp_Less = 2,
                               eAlphaCmp_LEqual = 3, eAlphaCmp_Equal = 4 };
enum EZCmpFunc : int32_t { eZCmp_Less = 0, eZCmp_LEqual = 1, eZCmp_GEqual = 4 };
enum EFillMode : int32_t { eFillMode_Point = 0, eFillMode_Wire = 1, eFillMode_Solid = 2 };
enum ETextureStage : int32_t { eTextureStage0 = 0 };

class CMini3D {
public:
  // ---- life cycle ----
  static bool init();                      // owner threads, mutex, scratch buffer; true
  static void kill();                      // frees the scratch buffer and the software vertex list
  static bool setAcceleration(String& error);  // starts the back end; hardware mode on
  static void restoreVideoMode();          // hardware mode off, back end stopped
  static void toggle();                    // presents the frame
  static void beginScene();
  static void endScene();
  static void finishDMA();
  static void clear(int flags);            // 0x1 colour, 0x2 depth, 0x4, 0x8 window, 0x10 const colour, 0x20 fog colour
  static void setValidStates();            // every state to its default, sent to the back end

  // ---- camera and projection ----
  static void setViewPosition(const CVector& p);
  static void setViewOrientation(const CEulerAngles& a);
  static void setViewOrientation(const CMatrix& m);
  static CEulerAngles getViewOrientation();
  static void getViewOrientation(CMatrix& m);
  static void setZoom(float zoom, EZoomMethod method);
  static void setFocalLength(float focalLength, EZoomMethod method);
  static void setZoomValues(float zx, float zy);
  static float getPixelAspectRatio();
  static void setNearFarClippingPlane(float nearDistance, float farDistance);
  static void setProjectionMode(int mode);  // 0 perspective, else orthographic
  static void setWindow(float x1, float y1, float x2, float y2);  // pixels
  static void getWindow(float* x1, float* y1, float* x2, float* y2);
  static void getExternalFrameBufferSize(float* x, float* y);
  static void getOrientationForCubeMapFace(int face, CMatrix& out);  // face 0..5

  // ---- instance stack ----
  static void setOrigin(const CVector& o);
  static CVector getOrigin();
  static CVector getViewVector();
  static void instance(const CEulerAngles& angles, const CVector& pos);
  static void instance(const CMatrix& m, const CVector& pos, bool useInverse);
  static void instance(const CXForm& x);
  static void translate(const CVector& t);
  static void setOriginAndInstance(const CVector& o, const CMatrix& m);
  static void instanceRestore();
  static void loadMatrix();
  static float* getObjectToWorldMatrix();  // 4x4, cached
  static float* getWorldToObjectMatrix();  // 4x4, cached

  // ---- threads ----
  static void beginThreadsafe() { threadSafeMode = 1; }
  static void endThreadsafe() { threadSafeMode = 0; }
  static void acquireThreadOwnership() { currentOwnerThread = getCurrentThread(); }
  static void releaseThreadOwnership() { currentOwnerThread = ThreadHandle{}; }
  static bool isOkToRender() { return currentOwnerThread == getCurrentThread(); }
  static bool lockMutex();                 // false outside thread-safe mode
  static void unlockMutex();
  // The render lock for one scope (held only in thread-safe mode); released
  // however the scope ends, a fatal report's unwinding included.
  struct SLockScope {
    bool locked = lockMutex();
    SLockScope() = default;
    SLockScope(const SLockScope&) = delete;
    SLockScope& operator=(const SLockScope&) = delete;
    ~SLockScope() {
      if (locked) unlockMutex();
    }
  };

  static void* alloc32(int n);             // n x 32 bytes, 32-byte aligned, MEM1
  static void free32(void* p);

  // ---- states (polygon flags, blending, depth, fill, cull, clipping) ----
  static void setupFlags();                // gPolyFlag from polyFlag, basePolyFlag, fog and blend
  static void setSrcBlend(ESourceBlend blend);
  static void setDestBlend(int blend);
  static void setAlphaRef(int ref);
  static void setAlphaCompareFunc(EAlphaCmpFunc func);
  static void setZCmpFunc(EZCmpFunc func);
  static void setDepthBias(float bias);
  static void setFillMode(EFillMode mode);
  static void setOpacity(float a);
  static void setMaxSpecularPower(float power);
  static void setShaderGPRAllocation(int value);
  static void setARGB(float a, float r, float g, float b);
  static void setRGB(float r, float g, float b);
  static void setARGB(uint32_t argb);
  static void setRGB(uint32_t rgb);
  static void getARGB(float* a, float* r, float* g, float* b);
  static void setFog(int r, int g, int b, float start, float end, float maximum);
  static uint32_t getFogColor();
  static void setCullMode(int mode);
  static void enableClipping();
  static void disableClipping();
  static int getClipEnable() { return clipFlag; }
  static bool setClipping(const CVector& min, const CVector& max);
  static bool setClippingWithFog(const CVector& min, const CVector& max) { return setClipping(min, max); }
  static void setCustomClipPlaneEnable(int plane, bool on);
  static void setCustomClipPlane(int plane, const CVector& normal, float distance);
  static bool checkSphereVis(const float centre[3], float radius);

  // ---- lights ----
  static void setAmbientLight(float r, float g, float b);
  static void getAmbientLight(float* r, float* g, float* b);
  static void setLightVector(const CVector& v, int index);
  static CVector getLightVector(int index);  // in the current object's space
  static void setLightColor(float r, float g, float b, int index);
  static void getLightColor(float* r, float* g, float* b, int index);
  static bool isLightActive(int index);    // fatal outside 0..7
  static void setLightEnable(int on);
  static void setSelfIlluminationColor(float r, float g, float b);
  static void setOmniLight(const CVector& position, float radius, float r, float g, float b);
  static void setOmniLight(const CVector& position, float radius, uint32_t argb);
  static CVector getOmniPosObjectSpace();
  static void lightPoint(const SVertex& v, float out[4]);  // blue, green, red, alpha
  static void setWorldToLightMatrix(const float worldToLight[16], const float* projection, float nearDistance,
                                    float farDistance);
  static float* getObjectToLightMatrixWithProjection();

  // ---- primitives ----
  static void polyList(const SVertex* v, int vertexCount, const uint16_t* indices, int triangleCount);
  static void polyList(const SD3DLVertex* v, int vertexCount, const uint16_t* indices, int triangleCount);
  static void polyList(const SD3DTLVertex* v, int vertexCount, const uint16_t* indices, int triangleCount);
  static void polyList(const SVertexBasis* v, int vertexCount, const uint16_t* indices, int triangleCount);
  static void quadList(const CVertexDesc* desc, const void* vertices, int vertexCount);
  static void lineList(const SD3DLVertex* v, int vertexCount, bool strip);
  static void line(const CVector& a, const CVector& b);
  // Fills the first palette->count entries (at most 75) of theBoneList from
  // bones[palette->bones[i]] less the bone's offset; bones holds boneCount
  // transforms and an entry naming a bone outside them becomes the identity.
  static void setBoneMatrixPalette(const CXForm* bones, int boneCount, const SBonePalette* palette,
                                   const CVector* offsets);
  static void setLastBoneMatrixPalette(const CXForm*, int, const SBonePalette*, const CVector*) {}
  static void rotatePoint(const float p[3], STLVertex& out);
  static void rotatePoint(const float p[3], STVertex& out);
  static uint8_t returnCode(const float p[3]);
  static float rotateZ(const float p[3]);
  static float getPixelHeight(float size, const float* point);
  static float getScreenHeightPercent(const CActorDrawInfo* actor);

  // ---- 2D (render/2d.cpp) ----
  static void boxFill(int x1, int y1, int x2, int y2);
  static void boxOutline(int x1, int y1, int x2, int y2);
  static void drawSprite(const int source[4], const int destination[4], int flags);
  static float getNext2DZ();

  // ---- texture cache (render/texture.cpp) ----
  static void initTextureHeap();
  static bool cacheTexture(textureStruct* t, String& error, CStrList& warnings);
  static void cacheTextureUngracefully(textureStruct* t);   // fatal with the error text
  static void cacheTextureHeader(textureStruct* t);         // streamed, from the file's header
  static bool cacheTextureHeader(const SAPITextureFormat* format, textureStruct* t, String& error, CStrList& warnings);
  static void loadStreamingTexture(textureStruct* t, unsigned char* data);
  static void freeStreamingTexture(textureStruct* t);
  static void memoryTexture(textureStruct* t, const SAPITexture& tex);  // the cache owns the texels after
  static void removeTextureFromCache(textureStruct* t);     // null: only forgets the stage bindings
  static bool isTextureInCache(textureStruct* t);
  static bool isTextureLoaded(textureStruct* t);
  static bool getTextureFormat(textureStruct* t, SAPITextureFormat* out);
  static int getTextureTransparency(textureStruct* t);
  static void* getRawTextureMemory(textureStruct* t);
  static void texture(textureStruct* t, ETextureStage stage);  // binds a cached texture
  static void disableTextureStage(ETextureStage stage);
  static void invalidateTextureStage(int stage);
  static void invalidateAllTextureStages();
  static void setTextureClamp(int mode, int stage);         // hardware mode only
  static void setTextureTransform(const float* matrix2x4, int stage);  // null, -1: clear
  static void setMultiTextureBlend(int mode);               // sent only on change
  static int getMultiTextureBlend();
  static void setTextureFilterMode(int mode, ETextureStage stage);
  static void setDefaultMaterialStates();
  static void selectWhiteDiffuseMaterial();           // stock material 0 (render/material.cpp)
  static void selectWhiteSelfIlluminatedMaterial();   // stock material 1

  // ---- render targets and special textures (render/dyntex.cpp) ----
  static void resetTextureCache();          // under the render mutex; re-caches the targets
  static void createSpecialTextures();
  static void freeSpecialTextures();
  static void cache2DTextures();
  static void getWhiteTexture(textureStruct* out);
  static void selectWhiteTexture(ETextureStage stage);
  static void selectBlackTexture(ETextureStage stage);
  static void selectBlackCubeTexture(ETextureStage stage);
  static void beginRenderToTexture(int target, int mode);
  static void endRenderToTexture();
  static void selectRenderTexture(int target, ETextureStage stage);
  static void copyBackBufferToRenderTexture(int target, float x1, float y1, float x2, float y2, int blend);
  static void renderRenderTextureToScreen(int target);
  static int selectDynamicTexture(int index, ETextureStage stage);
  static void endCubeMapRender();
  static void endShadowMapRender();
  static void endShadowCubeRender();
  static textureStruct renderTextureList[64];  // "renderTexture%d"
  static textureStruct cubeMapList[16];        // "renderCubeMap%d"

  // ---- camera and projection state ----
  static float vx, vy, vz;                 // camera position, world space
  static float vp, vh, vb;                 // camera pitch, heading, bank
  static float vm1, vm2, vm3, vm4, vm5, vm6, vm7, vm8, vm9;  // camera rotation as given, row-major
  static float im1, im2, im3, im4, im5, im6, im7, im8, im9;  // inverse of the zoomed rotation
  static float cameraToWorld4x4[4][4];
  static float zoomX, zoomY, invAspect1, invAspect2;
  static float nearClip, farClip;
  static int32_t projectionMode;
  static float winX1, winY1, winX2, winY2;  // window corners, pixels (after scale2D)
  static float screenSizeX, screenSizeY;   // half width, minus half height
  static float screenCenterX, screenCenterY;
  static float scale2D;
  static int32_t wideScreenFlag;           // 1 on a 16:9 display (set by the back end)
  // Textures on this console are read whole when cached: no managed cache
  // reads in the background, so a streamed cinematic has nothing to hold back.
  static void suspendManagedTextureCacheIO(bool) {}
  static int32_t inCubeMapRender, renderToTextureFlag, inShadowMapRender, inShadowCubeRender;
  static int32_t renderToTextureNumber;
  static int32_t textureTransformActive;   // a texture transform was sent and not cleared
  static CVector viewPlaneNormal[4];       // right, left, top, bottom; unzoomed view space, inwards

  // ---- instance stack ----
  static SViewStack viewStack[10];
  static SViewStack* vptr;
  static int32_t iptr;
  static int32_t matricesValid;
  static int32_t newMatrixFlag;
  static float objectToWorld4x4[16], worldToObject4x4[16];

  // ---- frame and owner ----
  static void* tempVertexBuffer;           // kTempVertexBufferBytes, 32-byte aligned
  static void* vertexListAlloc;
  static STLVertex* vertexList;            // ten records (software path)
  static STLVertex* vertexListT;
  static MutexHandle mutex;
  static uint8_t threadSafeMode;
  static ThreadHandle currentOwnerThread, defaultOwnerThread;
  static int32_t lockCount;
  static SRenderStats stats;
  static float z2d;
  static int32_t allowMaterialRenderStateChanges, saveLightEnable, boneCacheID;
  // The state material selection falls back to (filled by the mesh renderers).
  static int32_t saveSrcBlend, saveDestBlend, savePolyType, saveCullMode;
  static uint32_t saveFogColor;  // 0xRRGGBB
  static float saveFogMin, saveFogMax, saveFogMaxValue;
  static BoneMtx theBoneList[kBoneListEntries];
  static constexpr int boneListSize = kBoneListEntries;

  // ---- render states ----
  static int32_t polyFlag, basePolyFlag, fogFlag, blendFlag, srcBlend, destBlendFlag;
  static int32_t alphaRef, alphaCmpFunc, zCmpFunc;
  static float depthBias;
  static int32_t fillMode, cullMode, clipFlag, useLighting;
  static int32_t mtb;                      // the multi-texture blend mode
  static float ambientRed, ambientGreen, ambientBlue;
  static float lightRed[8], lightGreen[8], lightBlue[8];
  static CVector iLightDir[8];
  static CVector wOmniPos, bOmniPos;
  static float fogRed, fogGreen, fogBlue;
  static float fogMin, fogMax, fogMaxValue, invFogMaxMin;
  static float constantColorA, constantColorR, constantColorG, constantColorB;
  static uint32_t constantColorARGB;
  static float worldToLight4x4[16], worldToLightWithProjection4x4[16], objectToLightWithProjection4x4[16];

private:
  static void gen4x4(SViewStack& e);
  static SViewStack& push();
  static void allocVertexList();
  static void softwarePolyList(const void* v, int stride, int vertexCount, bool lit);
  static void drawLine(const SD3DLVertex& a, const SD3DLVertex& b, STLVertex& pa, STLVertex& pb);
};

extern CMini3D our3D;
extern CMini3D* g3D;

// The rotation of pitch, heading and bank as the camera and Euler-angle
// instances use it, rows as the camera's matrix is stored: column 0 is the
// turned x axis, column 1 the y axis, column 2 the forward axis.
CMatrix matrixFromAngles(const CEulerAngles& a);

// Globals shared with the back end.
extern int32_t APImode;                  // 1 in hardware mode
extern int32_t bitsPerPixel;             // 32
extern int winX1, winY1, winX2, winY2;   // the window as inclusive integer pixels
// Counted by whichever thread presents (the loading screen's among them) and
// read by the main thread's actors meanwhile.
extern std::atomic<int32_t> gFrameNumber;
extern int32_t gWindowedMode, rendererVideoCard;
extern int32_t gPolyFlag;                // the composed flags handed to the back end
extern int32_t gOpacity;                 // constant-colour alpha, 0..255
extern uint32_t theFogColor32;           // 0x00RRGGBB
extern uint8_t g_bInvertCullMode;        // swap front and back culling

// Captures the camera and projection; the destructor restores them (not the window).
class CSaveMini3DCamera {
public:
  CSaveMini3DCamera();
  ~CSaveMini3DCamera();

private:
  CVector m_pos;
  CMatrix m_rot;
  int32_t m_projectionMode;
  float m_zoomX, m_zoomY, m_near, m_far;
};

// The static 2D layer's hooks (nothing to do on this platform).
void init2d();
void kill2d();
