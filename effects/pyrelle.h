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
// frees them.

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
  void wake(CEffectInstance* instance);
  bool m_bInitialised = false;
};

extern CPyrelle thePyrelle;
inline CPyrelle* const gPyrelle = &thePyrelle;
