#pragma once
// CPyrelleModule: the base of every element of an effect's tree (the effect
// itself, particle systems and their modules, sounds, camera shakes, regions
// and shape modules), with the shape modules (types 26-29), the region (25)
// and the sound and camera-shake modules (22, 33).
//
// Invariants: the children lists form a forest rooted in the effect; every
// module of a loaded effect has at most one parent, and no module is its own
// ancestor (the reader refuses files that break this). A module's destructor
// deletes its children and its shape; the effect, which also holds every
// module in its module table, detaches the lists before deleting, so a file
// refused half-way leaks nothing.
//
// Common module header (little-endian 32-bit words): frame index (-3 none),
// shape type (-1 none) and the shape's payload, linked module index, enabled
// (non-zero true), sort key, child count (at most 32), child indices.

#include <cstdint>

#include "core/ql_string.h"
#include "core/vector.h"
#include "platform/sound_handle.h"

class CInStream;
class CBoundingBox3D;
class CEffect;
class CEffectInstance;
class CPyrelleRefFrame;
class CPyrelleShape;
class CPyrelleVariable;
struct SDisplayListCallbackInfo;

inline constexpr int kPylMaxChildren = 32;

enum EPyrelleModuleType : int32_t {
  ePyrelleModule_Effect = 0,
  ePyrelleModule_ParticleSystem = 1,
  ePyrelleModule_Emitter = 2,
  ePyrelleModule_InitialVelocity = 3,
  ePyrelleModule_InitialSize = 4,
  ePyrelleModule_InitialOrientation = 5,
  ePyrelleModule_InitialRotationRate = 6,
  ePyrelleModule_InitialColor = 7,
  ePyrelleModule_Lifetime = 8,
  ePyrelleModule_Acceleration = 9,
  ePyrelleModule_Drag = 10,
  ePyrelleModule_Attraction = 11,
  ePyrelleModule_SizeMultiplier = 12,
  ePyrelleModule_Color = 13,
  ePyrelleModule_AnimatedTexture = 14,
  ePyrelleModule_OrientWithVelocity = 15,
  ePyrelleModule_QuadRenderer = 16,
  ePyrelleModule_StripRenderer = 17,
  ePyrelleModule_MetaEffect = 18,
  ePyrelleModule_CollisionPlane = 19,
  ePyrelleModule_ModelRenderer = 20,
  ePyrelleModule_DeformableModelRenderer = 21,
  ePyrelleModule_SoundEffect = 22,
  ePyrelleModule_Collision = 23,
  ePyrelleModule_SkeletalEmitter = 24,
  ePyrelleModule_Region = 25,
  ePyrelleModule_SphereShape = 26,
  ePyrelleModule_BoxShape = 27,
  ePyrelleModule_CylinderShape = 28,
  ePyrelleModule_ConeShape = 29,
  ePyrelleModule_OrderedMeshEmitter = 30,
  ePyrelleModule_RotationalAcceleration = 31,
  ePyrelleModule_RotationalDrag = 32,
  ePyrelleModule_CameraShake = 33,
  ePyrelleModule_Count = 34,
};

class CPyrelleModule {
public:
  CPyrelleModule() {}
  CPyrelleModule(const CPyrelleModule&) = delete;
  CPyrelleModule& operator=(const CPyrelleModule&) = delete;
  virtual ~CPyrelleModule();                                        // deletes each child, then the shape
  virtual int getType() const { return -1; }
  virtual void cache();                                             // enabled: each child's
  virtual void process(float dt, CEffectInstance* instance);        // enabled: each child's
  virtual void render(SDisplayListCallbackInfo* info, CEffectInstance* instance);  // enabled: each child's
  virtual void calculateBoundingBox(CBoundingBox3D& box, CEffectInstance* instance);  // the empty box
  virtual uint32_t getDisplayListFlags() const { return 0; }
  virtual bool setupInstance(CEffectInstance* instance);            // slot := null; true
  virtual void killInstance(CEffectInstance* instance);             // frees the slot's block
  virtual int getInstanceMemoryUsed(CEffectInstance* instance) { return 0; }
  virtual int getMemorySizeInBytes() const = 0;
  virtual void loadBinary(CInStream& in);                           // the common module header
  virtual void removeVariablePointer(CPyrelleVariable* v) {}

  void addChild(CPyrelleModule* child);   // appends; fatal past 32
  void detachChildren() { childCount = 0; }

  DynamicString name;
  uint32_t classFlags = 0;                  // 0x2 systems, regions, shapes, the effect; 0x10 drawn in render groups
  CPyrelleRefFrame* referenceFrame = nullptr;
  CPyrelleShape* shape = nullptr;           // owned
  CPyrelleModule* linkedModule = nullptr;
  int moduleIndex = -1;                     // also the slot of the module's per-instance memory
  bool enabled = true;
  int sortKey = 1;
  CEffect* owner = nullptr;
  CPyrelleModule* parent = nullptr;
  int childCount = 0;
  CPyrelleModule* children[kPylMaxChildren] = {};
};

// ---- shape modules and the region ------------------------------------------

// One shape of the module's kind placed in the module's frame.
class CShapeModule : public CPyrelleModule {
public:
  explicit CShapeModule(CPyrelleShape* own);
  ~CShapeModule() override;
  int getMemorySizeInBytes() const override { return int(sizeof *this); }
  void loadBinary(CInStream& in) override;    // the header, then the own shape's payload
  // p a world point, carried into the module's frame.
  virtual bool containsPoint(CEffectInstance* instance, const CVector& p) const;

  CPyrelleShape* ownShape;                    // owned; separate from the header's shape
};

class CSphereShapeModule : public CShapeModule {
public:
  CSphereShapeModule();
  int getType() const override { return ePyrelleModule_SphereShape; }
};

class CBoxShapeModule : public CShapeModule {
public:
  CBoxShapeModule();
  int getType() const override { return ePyrelleModule_BoxShape; }
};

class CCylinderShapeModule : public CShapeModule {
public:
  CCylinderShapeModule();
  int getType() const override { return ePyrelleModule_CylinderShape; }
};

class CConeShapeModule : public CShapeModule {
public:
  CConeShapeModule();
  int getType() const override { return ePyrelleModule_ConeShape; }
};

// A point lies in the region when it lies in any of its children (shape
// modules); children of another kind contain nothing.
class CPyrelleRegion : public CPyrelleModule {
public:
  CPyrelleRegion() { classFlags |= 0x2; }
  int getType() const override { return ePyrelleModule_Region; }
  int getMemorySizeInBytes() const override { return int(sizeof *this); }
  bool containsPoint(CEffectInstance* instance, const CVector& p) const;
};

// ---- sound and camera shake ----------------------------------------------------

// Plays a start sound at the instance's position in the first pass that
// finds the instance Active, and an end sound in the first later pass that
// finds it Released (or at kill, when it ends unreleased after its start
// sound); keeps the instance's sound game object where the instance is.
// Payload after the header: start sound name, end sound name (NUL-terminated,
// padded to a multiple of 4).
class CPyrelleSoundEffect : public CPyrelleModule {
public:
  ~CPyrelleSoundEffect() override;
  int getType() const override { return ePyrelleModule_SoundEffect; }
  void cache() override;                              // resolves both names; children are not cached
  void process(float dt, CEffectInstance* instance) override;
  bool setupInstance(CEffectInstance* instance) override;
  void killInstance(CEffectInstance* instance) override;
  int getInstanceMemoryUsed(CEffectInstance*) override { return 16; }
  int getMemorySizeInBytes() const override { return int(sizeof *this); }
  void loadBinary(CInStream& in) override;

  DynamicString startSoundName;
  DynamicString endSoundName;
  HSound startSound;                                  // empty until cache resolves it
  HSound endSound;
};

// Shakes every game view once when the instance's age passes the start time.
// Payload after the header: start time, duration, strength, ramp-up time,
// ramp-down time, speed (floats; seconds where times).
class CPyrelleCameraShake : public CPyrelleModule {
public:
  int getType() const override { return ePyrelleModule_CameraShake; }
  void process(float dt, CEffectInstance* instance) override;
  bool setupInstance(CEffectInstance* instance) override;   // copies the values; clears fired
  int getInstanceMemoryUsed(CEffectInstance*) override { return 24; }
  int getMemorySizeInBytes() const override { return int(sizeof *this); }
  void loadBinary(CInStream& in) override;

  float startTime = 0.0f;
  bool fired = false;                                 // one flag for every instance of the effect
  float strength = 0.0f;
  float duration = 0.0f;
  float rampUpTime = 0.0f;
  float rampDownTime = 0.0f;
  float speed = 0.0f;
};
