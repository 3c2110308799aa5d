#pragma once
// CPyrelle: the effects manager. It caches loaded effects by name (at most
// 256, for one level), runs up to 256 effect instances from a fixed pool and
// hands out handles to them, and owns the garbage heap per-instance module
// memory comes from.
//
// Effect handle: (slot << 16) | serial, slot 0-255, serial 1-65535; 0 is no
// effect. A handle resolves while its slot's instance carries its serial;
// otherwise it is stale and every operation taking it returns false and does
// nothing. Destroying an instance clears its serial; a reused slot gets a new
// serial, so an old handle never names a later instance.
//
// Instances are never freed while the game's display list is pending (its
// nodes point into them): they are marked Inactive and the next process pass
// frees them. Nor while effect code runs (a process pass, or a pre-warm):
// the pass or the module holding the instance would use it freed; a kill then
// also marks it Inactive, and the end of the pass (or the next pass) frees
// it. A reset starts nothing: destroying an instance runs its particles'
// deaths, and a meta-effect naming its own effect would otherwise refill the
// pool as fast as the reset empties it.

#include <cstdint>

#include "core/compacting_heap.h"
#include "core/matrix.h"
#include "core/vector.h"

class CBitFont;
class CDeformableModelInstance;
class CDisplayList;
class CEffect;
class CEffectInstance;
class COutStream;
class CInStream;
class CStrList;
class CXForm;
class String;
struct CDisplayListNode;

inline constexpr int kPyrelleHeapSize = 204800;      // bytes of gPyrelleHeap
inline constexpr int kPyrelleHeapRawSize = 204928;   // the block it is carved from (room to align to 128)
inline constexpr int kPyrelleMaxCachedEffects = 256;
inline constexpr int kPyrelleMaxInstances = 256;
inline constexpr float kPyrellePrerunDT = 1.0f / 30.0f;   // seconds per pre-warm slice
// The most slices a pre-warm runs (one minute): a longer pre-warm time (a
// mistaken or damaged file's, up to infinity) is advanced by this much.
inline constexpr int kPyrellePrerunMaxSlices = 1800;
// Arena bytes of a display list an effect node never takes: the frame's
// other callers (the effect wrapper's chain records, models, skinned models,
// primitives) still find them, since the arena's allocator stops the program
// when it is full. An effect node that would cut into them is not drawn in
// that view, like a node refused by a full node table.
inline constexpr int kPyrelleDisplayListArenaReserve = 96 * 1024;

// Set by setViewForProcess (and each display-list pass); the frames' update
// test compares them with what each instance saw last.
extern CVector gPYLCurrentViewPos;
extern CEulerAngles gPYLCurrentViewOrient;
extern CGarbageHeap gPyrelleHeap;
extern bool gProcessVFX;   // false: nothing is processed and nothing starts
extern bool gRenderVFX;    // false: nothing is drawn

using PyrelleChainCallback = void (*)(CDisplayList& list, CDisplayListNode* node, void* user);

class CPyrelle {
public:
  static const char* const kStateNames[6];        // by state + 1 ("Invalid" first)
  static const uint32_t kStateColors[6];          // 0xAARRGGBB, likewise
  static uint8_t lodAlpha[256][256];              // read by the quad renderer

  CPyrelle() {}
  ~CPyrelle() { kill(); }
  CPyrelle(const CPyrelle&) = delete;
  CPyrelle& operator=(const CPyrelle&) = delete;

  void init();                                     // a second call does nothing
  void kill();
  void resetEffectInstances();                     // every live instance, any group or state
  void resetEffectCache();                         // the instances, then every cached effect

  // Loads "fx\<name>.pyb" (the placeholder when missing) and caches it; an
  // effect already loaded (from a package) is only cached. False with the
  // reason in error.
  bool cacheEffect(const char* name, String& error, CStrList& warnings);
  bool cacheEffectUngracefully(const char* name);
  CEffect* getEffect(const char* name);            // extension ignored, any case; null when not loaded
  int getCachedEffectCount() const;

  // 0 when processing is off, the pool is full or the name is not loaded;
  // fatal for an effect loaded but not cached.
  int startEffect(const char* name, int group, bool useGarbageHeap);
  bool killEffect(int handle);
  bool releaseEffect(int handle);
  bool isEffectActive(int handle);
  // Coordinates outside -32767..32767 (or NaN) are ignored; true all the same.
  bool setEffectPosition(int handle, const CVector& position);
  bool setEffectOrientation(int handle, const CEulerAngles& angles);   // radians
  bool setEffectOrientation(int handle, const CMatrix& orientation);
  bool setEffectPositionAndOrientation(int handle, const CXForm& transform);
  bool setEffectPositionAndOrientation(int handle, const CVector& position, const CEulerAngles& angles);
  bool setEffectPositionAndOrientation(int handle, const CVector& position, const CMatrix& orientation);
  bool setEffectDuration(int handle, float seconds);                    // 0: none
  bool setEffectSetupDisplayListChainDataCallback(int handle, PyrelleChainCallback callback, void* user);
  // Clears the callback of every live instance whose chain user is `user`
  // (meta-effect children copy their parent's): for an owner that goes away
  // while its effects still draw.
  void clearSetupDisplayListChainDataCallbacks(const void* user);
  // The pointers are the caller's and must outlive the attachment.
  bool attachEffectPositionAndOrientation(int handle, const CVector* position, const CMatrix* orientation);
  // Tags longer than 23 characters are cut to 23.
  bool attachEffectToDeformableModelTag(int handle, const CDeformableModelInstance* model, const CVector* modelPosition,
                                        const CMatrix* modelOrientation, const char* tag);
  bool attachEffectToDeformableModelBone(int handle, const CDeformableModelInstance* model,
                                         const CVector* modelPosition, const CMatrix* modelOrientation, int bone);
  bool attachEffectSkeletalEmitterToDeformableModel(int handle, const CDeformableModelInstance* model,
                                                    const CVector* modelPosition, const CMatrix* modelOrientation);
  bool detachEffect(int handle);

  void setViewForProcess(const CVector& position, const CEulerAngles& angles);
  void process(float dt, int group);               // dt in seconds
  void addToDisplayList(CDisplayList& list, int group);
  void addDebugToDisplayList(CDisplayList& list);
  void renderText(CDisplayList* list, int x, int y, CBitFont* font, uint32_t colour, uint32_t flags,
                  const char* format, ...) __attribute__((format(printf, 8, 9)));
  void getMemoryUsageReport(COutStream& out, bool detailed);
  static void packageHandler__pyl(int32_t tag, const char* name, CInStream& stream);

  // The instance a handle names; null when stale.
  CEffectInstance* getEffectInstance(int handle);
  int getHandle(CEffectInstance* instance);        // 0 for null
  int getLiveInstanceCount();                      // any group or state

  bool m_bShowDebugTable = false;
  float m_fProcessMs = -1.0f;                      // smoothed; -1 before the first sample
  float m_fRenderMs = -1.0f;
  int m_nLastSerial = 65535;

private:
  void freeInstance(CEffectInstance* instance);
  void freeInactiveInstances();
  void wake(CEffectInstance* instance);
  bool m_bInitialised = false;
  bool m_bResetting = false;         // destroying every instance: nothing starts
  int m_nEffectCodeDepth = 0;        // > 0 while a pass or pre-warm runs effect code: kills wait
};

extern CPyrelle thePyrelle;
inline CPyrelle* const gPyrelle = &thePyrelle;
