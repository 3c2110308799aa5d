#pragma once
// The particle system (module type 1) and the particle module kinds.
//
// A particle is one record of a packed layout computed once per loaded
// effect from what the system's children ask for: attributes in code order,
// no padding, every attribute 4-byte aligned in practice (all sizes are
// multiples of 4). Records are trivially copyable: removal copies the last
// record into the gap (or shifts the rest down when a child needs emission
// order), growth copies the block, the renderers' depth sort moves bytes. The
// one attribute that is an object, the per-particle skinned model, is kept
// out of the record: the record holds a slot index (-1 none) into a side
// table of the system, per effect instance.
//
// Instance block (in the effect instance's memory slot of the system): size
// in bytes, capacity, count (three ints, 12 bytes), then capacity records;
// records 0..count-1 are live.
//
// Every pass walks records linearly; a module that removes particles while
// walking does not advance past a removal (the gap was filled).

#include <cstdint>
#include <map>
#include <vector>

#include "core/matrix.h"
#include "core/ql_string.h"
#include "core/vector.h"
#include "effects/keyframed_argb.h"
#include "effects/pyrelle_module.h"

class CDeformableModelInstance;
class CModel;
class CColorBase;
class CFloatBase;
class COrientBase;
class CVectorBase;
class CCollisionInfo;
struct SPylFrameInstance;

enum EParticleAttrib : int {
  eParticleAttribPosition = 0,            // CVector, 12
  eParticleAttribVelocity = 1,            // CVector, 12; feet per second
  eParticleAttribInitialSize = 2,         // CVector, 12
  eParticleAttribSize = 3,                // CVector, 12
  eParticleAttribAge = 4,                 // float, seconds; negative before its birth within a frame
  eParticleAttribLifetime = 5,            // float, seconds
  eParticleAttribOrientation = 6,         // CEulerAngles, 12; radians
  eParticleAttribRotationRate = 7,        // CEulerAngles, 12; radians per second
  eParticleAttribInitialColor = 8,        // ARGB
  eParticleAttribTextureStartFrame = 9,   // float
  eParticleAttribTextureFrame = 10,       // float
  eParticleAttribMetaEffectHandle = 11,   // int effect handle, 0 none
  eParticleAttribDeformableModel = 12,    // int slot in the side table, -1 none
  eParticleAttribPrevPosition = 13,       // CVector, 12
  eParticleAttribFlipFlags = 14,          // int: bit 0 flip U, bit 1 flip V
  eParticleAttribColor = 15,              // ARGB
  eParticleAttribLodScale = 16,           // float
  eParticleAttribBirthValue = 17,         // CVector, 12
  eParticleAttribModelIndex = 18,         // int, -1 none
  eParticleAttribCount = 19,
};

struct SParticleAttribInfo {
  char typeName[64];
  int size;                               // bytes in a record
};
extern const SParticleAttribInfo attribInfo[eParticleAttribCount];

// Pass flags of a particle module.
enum : uint32_t {
  kParticlePassDeath = 0x01,
  kParticlePassEmission = 0x02,
  kParticlePassBefore = 0x04,             // particle pass before integration
  kParticlePassAfter = 0x08,              // particle pass after integration
  kParticlePassNew = 0x10,
  kParticlePassPostNew = 0x20,
  kParticlePassPostDeath = 0x40,
  kParticlePassKeepOrder = 0x80,          // removal keeps the emission order
};

inline constexpr int kParticleBlockHeaderBytes = 12;

struct SParticleSystemInstance {
  int32_t sizeInBytes;
  int32_t capacity;
  int32_t count;
  uint8_t* records() { return reinterpret_cast<uint8_t*>(this) + kParticleBlockHeaderBytes; }
};
static_assert(sizeof(SParticleSystemInstance) == kParticleBlockHeaderBytes, "three words, then the records");

// True for the kinds that live under a particle system and take its passes.
bool isParticleModuleType(int type);

class CParticleSystem;

// Base of every particle module: what it needs of each particle and which
// passes it takes.
class CParticleSystemModule : public CPyrelleModule {
public:
  virtual void processDeath(CEffectInstance* instance, SParticleSystemInstance*& block, uint8_t* records) {}
  virtual void processEmission(CEffectInstance* instance, SParticleSystemInstance*& block, float dt) {}
  // dts: each particle's step (seconds); ageFractions: age / lifetime, or
  // null when the system keeps no age or no lifetime.
  virtual void processParticles(CEffectInstance* instance, SParticleSystemInstance*& block, const float* dts,
                                const float* ageFractions, uint8_t* records) {}
  virtual void processNew(CEffectInstance* instance, SParticleSystemInstance*& block, float dt, uint8_t* record) {}
  virtual void processPostNew(CEffectInstance* instance, SParticleSystemInstance*& block, float dt,
                              uint8_t* record) {}
  virtual void processPostDeath(CEffectInstance* instance, SParticleSystemInstance*& block, uint8_t* record) {}
  void render(SDisplayListCallbackInfo*, CEffectInstance*) override {}

  CParticleSystem* system() const;        // the parent when it is a particle system, else null
  // Addresses of attributes inside a record (no check: the module asked for them).
  float* attribFloat(uint8_t* record, int attrib) const;
  CVector* attribVector(uint8_t* record, int attrib) const;
  CEulerAngles* attribEulerAngles(uint8_t* record, int attrib) const;
  uint32_t* attribColor(uint8_t* record, int attrib) const;
  int32_t* attribInt(uint8_t* record, int attrib) const;
  float getAgeT(uint8_t* record) const;   // age / lifetime; 0 when the lifetime is 0
  // Reads a variable reference of the given category (0 float, 1 vector,
  // 2 orientation, 3 colour); none or another category gives fallback.
  CPyrelleVariable* readVariable(CInStream& in, int category, CPyrelleVariable* fallback);

  uint32_t attribMask = 0;                // bit i: attribute i (0..17)
  uint32_t attribMask2 = 0;               // bit 0: attribute 18
  uint32_t passFlags = 0;
};

// ---- the system -----------------------------------------------------------------

// Payload after the header: record size hint, n and n attribute offsets (both
// recomputed at cache; past 19 read and dropped), fixed-rate flag, fixed rate
// (steps per second), start delay (seconds), release mode.
class CParticleSystem : public CPyrelleModule {
public:
  CParticleSystem();
  ~CParticleSystem() override;
  int getType() const override { return ePyrelleModule_ParticleSystem; }
  void cache() override;                   // children, then the layout
  void process(float dt, CEffectInstance* instance) override;
  bool setupInstance(CEffectInstance* instance) override;
  void killInstance(CEffectInstance* instance) override;
  int getInstanceMemoryUsed(CEffectInstance* instance) override;
  int getMemorySizeInBytes() const override { return int(sizeof *this); }
  void loadBinary(CInStream& in) override;

  void calculateParticleFormat();
  void calculateInitialParticleAlloc();
  bool hasAttrib(int attrib) const { return attrib >= 0 && attrib < eParticleAttribCount && attribOffsets[attrib] >= 0; }
  SParticleSystemInstance* getBlock(CEffectInstance* instance) const;
  int getParticleCount(CEffectInstance* instance) const;
  // The new record (reset, new and post-new passes run), or null when the
  // block cannot grow; block follows a move.
  uint8_t* addParticle(CEffectInstance* instance, SParticleSystemInstance*& block, float dt);
  void removeParticle(CEffectInstance* instance, SParticleSystemInstance*& block, uint8_t* record);
  void removeAllParticles(CEffectInstance* instance);
  void resetParticle(CEffectInstance* instance, uint8_t* record);
  CParticleSystemModule* particleChild(int i) const;   // null for a child of another kind
  // The skinned model of a record's slot; null when it has none.
  CDeformableModelInstance* getDeformableModel(CEffectInstance* instance, const uint8_t* record) const;

  int recordSize = -1;                     // bytes; -1 until computed
  int attribOffsets[eParticleAttribCount];
  int initialCapacity = 32;                // particles
  bool keepOrder = false;
  bool fixedRateFlag = false;
  float fixedRate = 30.0f;                 // steps per second
  float startDelay = 0.0f;                 // seconds of the instance's age
  uint32_t releaseMode = 0;                // 1 wipes on release; 0 keeps the instance until empty

private:
  void freeModelSlot(CEffectInstance* instance, uint8_t* record);
  // Per instance: the skinned models of its particles, by slot (null free).
  std::map<const CEffectInstance*, std::vector<CDeformableModelInstance*>> m_models;
};

// A renderer input: nothing, an effect variable or a particle attribute.
// Binary form (20 bytes): component count, kind (0 none, 1 variable, 2
// attribute), variable reference, attribute code, use-instance-time flag.
struct SPYLGeneralParam {
  uint32_t componentCount = 1;             // 3 vector input, 1 scalar input
  int32_t kind = 0;
  CPyrelleVariable* variable = nullptr;
  int32_t attribCode = 0;
  uint32_t useInstanceTime = 0;

  void loadBinary(CEffect* effect, CInStream& in);
  float getScalar(CEffectInstance* instance, const CParticleSystemModule* module, uint8_t* record) const;
  CVector getVector(CEffectInstance* instance, const CParticleSystemModule* module, uint8_t* record) const;
};

// A particle's rotation before billboarding (column form): its Euler angles
// (or identity), placed by the frame kind of the module's own frame: along
// its velocity, facing away from the camera, or in the module frame.
CMatrix getParticleToWorld(const CParticleSystemModule* module, CEffectInstance* instance, uint8_t* record);
// The basis whose third column is the unit direction d (x horizontal).
CMatrix pylLookInDirection(const CVector& d);

// ---- emitters ---------------------------------------------------------------------

// Creates particles at a rate or in bursts at points of its shape (no shape:
// the frame origin with a random unit normal). Payload: emit-along-normal
// flag, normal speed, rate, burst flag, burst count, burst interval, scale
// distance (feet), minimum rate (per second).
class CEmitterModule : public CParticleSystemModule {
public:
  CEmitterModule();
  ~CEmitterModule() override;
  int getType() const override { return ePyrelleModule_Emitter; }
  int getMemorySizeInBytes() const override;
  void loadBinary(CInStream& in) override;
  bool setupInstance(CEffectInstance* instance) override;
  int getInstanceMemoryUsed(CEffectInstance*) override { return 148; }
  void processEmission(CEffectInstance* instance, SParticleSystemInstance*& block, float dt) override;
  void processNew(CEffectInstance* instance, SParticleSystemInstance*& block, float dt, uint8_t* record) override;

  bool emitAlongNormal = true;
  CFloatBase* normalSpeed;
  CFloatBase* rate;                        // particles per second
  bool burstMode = false;
  CFloatBase* burstCount;
  CFloatBase* burstInterval;               // seconds
  float scaleDistance = 0.0f;              // feet
  float minimumRate = 0.0f;                // particles per second
};

// Per instance of an emitter (148 bytes).
struct SEmitterInstance {
  uint32_t sizeWord;                       // 0x80000094
  float clock;                             // -10000 until the first frame
  CXForm previous;                         // emitter to system, last frame
  CXForm current;
  float birthOffset;                       // seconds into the frame of the particle being made
  float nextBurstInterval;
  float distanceScale;
};
static_assert(sizeof(SEmitterInstance) == 148, "the emitter's instance block");

inline constexpr int kSkeletalEmitterMaxBones = 75;

// Lays particles along the enabled bones of the skinned model the instance is
// attached to as a skeletal emitter; each lives one frame. Payload: 80 bytes
// of text, entry count (at most 75, else fatal), then per entry enabled flag,
// width, density (particles per foot).
class CSkeletalEmitterModule : public CParticleSystemModule {
public:
  struct SBoneEntry {
    bool enabled = false;
    float width = 1.0f;
    float density = 10.0f;
  };
  CSkeletalEmitterModule();
  int getType() const override { return ePyrelleModule_SkeletalEmitter; }
  int getMemorySizeInBytes() const override;
  void loadBinary(CInStream& in) override;
  void cache() override {}
  bool setupInstance(CEffectInstance* instance) override;
  int getInstanceMemoryUsed(CEffectInstance*) override { return 8; }
  void processDeath(CEffectInstance* instance, SParticleSystemInstance*& block, uint8_t* records) override;
  void processEmission(CEffectInstance* instance, SParticleSystemInstance*& block, float dt) override;

  char text[80] = {};
  int entryCount = 0;
  SBoneEntry entries[kSkeletalEmitterMaxBones];
};

// Loads a model and creates no particles; the rate and burst fields count in
// the system's capacity estimate. Payload: the emitter's first six fields,
// model name, five words, three flags, two variables.
class COrderedMeshEmitterModule : public CParticleSystemModule {
public:
  COrderedMeshEmitterModule();
  ~COrderedMeshEmitterModule() override;
  int getType() const override { return ePyrelleModule_OrderedMeshEmitter; }
  int getMemorySizeInBytes() const override;
  void loadBinary(CInStream& in) override;
  void cache() override;
  bool setupInstance(CEffectInstance* instance) override;
  int getInstanceMemoryUsed(CEffectInstance*) override { return 412; }

  bool emitAlongNormal = true;
  CFloatBase* normalSpeed;
  CFloatBase* rate;
  bool burstMode = false;
  CFloatBase* burstCount;
  CFloatBase* burstInterval;
  DynamicString modelName;
  CModel* model = nullptr;
  uint32_t words[5] = {};                  // the last one a selection mode
  bool flags[3] = {};
  CFloatBase* values[2];
};

// ---- initial values (evaluated at the instance's age) -----------------------------

class CInitialVelocityModule : public CParticleSystemModule {
public:
  CInitialVelocityModule();
  int getType() const override { return ePyrelleModule_InitialVelocity; }
  int getMemorySizeInBytes() const override { return int(sizeof *this); }
  void loadBinary(CInStream& in) override;
  void processNew(CEffectInstance* instance, SParticleSystemInstance*& block, float dt, uint8_t* record) override;
  CVectorBase* velocity;
};

class CInitialSizeModule : public CParticleSystemModule {
public:
  CInitialSizeModule();
  int getType() const override { return ePyrelleModule_InitialSize; }
  int getMemorySizeInBytes() const override { return int(sizeof *this); }
  void loadBinary(CInStream& in) override;
  void processNew(CEffectInstance* instance, SParticleSystemInstance*& block, float dt, uint8_t* record) override;
  bool aspectFlag = true;                  // y = x * aspect, z = 0
  CFloatBase* aspect;
  CFloatBase* width;
  CFloatBase* height;
  CFloatBase* depth;
};

// Mode 0 the variable's angles; 1 placed in the effect-to-renderer rotation
// interpolated over the frame; 2 along the particle's velocity.
class CInitialOrientationModule : public CParticleSystemModule {
public:
  CInitialOrientationModule();
  int getType() const override { return ePyrelleModule_InitialOrientation; }
  int getMemorySizeInBytes() const override { return int(sizeof *this); }
  void loadBinary(CInStream& in) override;
  void cache() override;
  bool setupInstance(CEffectInstance* instance) override;
  int getInstanceMemoryUsed(CEffectInstance*) override { return 80; }
  void processParticles(CEffectInstance* instance, SParticleSystemInstance*& block, const float* dts,
                        const float* ageFractions, uint8_t* records) override;
  void processPostNew(CEffectInstance* instance, SParticleSystemInstance*& block, float dt,
                      uint8_t* record) override;
  COrientBase* orientation;
  uint32_t mode = 0;
  CPyrelleModule* renderer = nullptr;      // the system's first renderer, found at cache
};

struct SInitialOrientationInstance {
  uint32_t sizeWord;                       // 0x80000050
  CMatrix previous;
  CMatrix current;
  int32_t state;                           // 0 none last frame, 1 an earlier frame, 2 this frame
};
static_assert(sizeof(SInitialOrientationInstance) == 80, "the initial orientation's instance block");

class CInitialRotationRateModule : public CParticleSystemModule {
public:
  CInitialRotationRateModule();
  int getType() const override { return ePyrelleModule_InitialRotationRate; }
  int getMemorySizeInBytes() const override { return int(sizeof *this); }
  void loadBinary(CInStream& in) override;
  void processNew(CEffectInstance* instance, SParticleSystemInstance*& block, float dt, uint8_t* record) override;
  COrientBase* rate;
};

// Multiplies the initial colour channel by channel; several modules multiply.
class CInitialColorModule : public CParticleSystemModule {
public:
  CInitialColorModule();
  int getType() const override { return ePyrelleModule_InitialColor; }
  int getMemorySizeInBytes() const override { return int(sizeof *this); }
  void loadBinary(CInStream& in) override;
  void processPostNew(CEffectInstance* instance, SParticleSystemInstance*& block, float dt,
                      uint8_t* record) override;
  CColorBase* color;
};

class CLifetimeModule : public CParticleSystemModule {
public:
  CLifetimeModule();
  int getType() const override { return ePyrelleModule_Lifetime; }
  int getMemorySizeInBytes() const override { return int(sizeof *this); }
  void loadBinary(CInStream& in) override;
  void processNew(CEffectInstance* instance, SParticleSystemInstance*& block, float dt, uint8_t* record) override;
  void processDeath(CEffectInstance* instance, SParticleSystemInstance*& block, uint8_t* records) override;
  CFloatBase* lifetime;                    // seconds
};

// ---- forces and over-life ----------------------------------------------------------

// Velocity += acceleration * dt, inside the linked region when one is set.
class CAccelerationModule : public CParticleSystemModule {
public:
  CAccelerationModule();
  int getType() const override { return ePyrelleModule_Acceleration; }
  int getMemorySizeInBytes() const override { return int(sizeof *this); }
  void loadBinary(CInStream& in) override;
  void processParticles(CEffectInstance* instance, SParticleSystemInstance*& block, const float* dts,
                        const float* ageFractions, uint8_t* records) override;
  CVectorBase* acceleration;               // feet per second squared
};

class CDragModule : public CParticleSystemModule {
public:
  CDragModule();
  int getType() const override { return ePyrelleModule_Drag; }
  int getMemorySizeInBytes() const override { return int(sizeof *this); }
  void loadBinary(CInStream& in) override;
  void processParticles(CEffectInstance* instance, SParticleSystemInstance*& block, const float* dts,
                        const float* ageFractions, uint8_t* records) override;
  CFloatBase* coefficient;
  uint32_t mode = 0;                       // 0 linear, else proportional to speed
};

class CAttractionModule : public CParticleSystemModule {
public:
  CAttractionModule();
  int getType() const override { return ePyrelleModule_Attraction; }
  int getMemorySizeInBytes() const override { return int(sizeof *this); }
  void loadBinary(CInStream& in) override;
  void processParticles(CEffectInstance* instance, SParticleSystemInstance*& block, const float* dts,
                        const float* ageFractions, uint8_t* records) override;
  CFloatBase* strength;
  uint32_t falloff = 0;                    // 0 none, 1 over distance, 2 over squared distance
};

class CSizeMultiplierModule : public CParticleSystemModule {
public:
  CSizeMultiplierModule();
  int getType() const override { return ePyrelleModule_SizeMultiplier; }
  int getMemorySizeInBytes() const override { return int(sizeof *this); }
  void loadBinary(CInStream& in) override;
  void processParticles(CEffectInstance* instance, SParticleSystemInstance*& block, const float* dts,
                        const float* ageFractions, uint8_t* records) override;
  CFloatBase* multiplier[3];               // x, y, z over the age fraction
};

class CColorModule : public CParticleSystemModule {
public:
  CColorModule();
  int getType() const override { return ePyrelleModule_Color; }
  int getMemorySizeInBytes() const override { return int(sizeof *this) + track.getMemorySizeInBytes(); }
  void loadBinary(CInStream& in) override;
  void processParticles(CEffectInstance* instance, SParticleSystemInstance*& block, const float* dts,
                        const float* ageFractions, uint8_t* records) override;
  CKeyFramedARGB track;                    // over the age fraction
  bool modulate = false;                   // by the initial colour
};

class CAnimatedTextureModule : public CParticleSystemModule {
public:
  CAnimatedTextureModule();
  int getType() const override { return ePyrelleModule_AnimatedTexture; }
  int getMemorySizeInBytes() const override { return int(sizeof *this); }
  void loadBinary(CInStream& in) override;
  void processNew(CEffectInstance* instance, SParticleSystemInstance*& block, float dt, uint8_t* record) override;
  void processParticles(CEffectInstance* instance, SParticleSystemInstance*& block, const float* dts,
                        const float* ageFractions, uint8_t* records) override;
  uint32_t mode = 0;                       // 0 clamp, 1 loop, 2 ping-pong
  float framesPerSecond = 1.0f;
  int32_t frameCount = 4;
  bool frameBlending = false;
  CFloatBase* startFrame;
};

class COrientWithVelocityModule : public CParticleSystemModule {
public:
  int getType() const override { return ePyrelleModule_OrientWithVelocity; }
  int getMemorySizeInBytes() const override { return int(sizeof *this); }
};

class CRotationalAccelerationModule : public CParticleSystemModule {
public:
  CRotationalAccelerationModule();
  int getType() const override { return ePyrelleModule_RotationalAcceleration; }
  int getMemorySizeInBytes() const override { return int(sizeof *this); }
  void loadBinary(CInStream& in) override;
  void processParticles(CEffectInstance* instance, SParticleSystemInstance*& block, const float* dts,
                        const float* ageFractions, uint8_t* records) override;
  COrientBase* acceleration;               // radians per second squared
};

class CRotationalDragModule : public CParticleSystemModule {
public:
  CRotationalDragModule();
  int getType() const override { return ePyrelleModule_RotationalDrag; }
  int getMemorySizeInBytes() const override { return int(sizeof *this); }
  void loadBinary(CInStream& in) override;
  void processParticles(CEffectInstance* instance, SParticleSystemInstance*& block, const float* dts,
                        const float* ageFractions, uint8_t* records) override;
  CFloatBase* coefficient;
};

// ---- collision ----------------------------------------------------------------------

// Fields both collision kinds share.
class CParticleCollisionBase : public CParticleSystemModule {
public:
  CParticleCollisionBase();
  void cache() override;                   // caches the contact effect
  // The velocity after a contact with unit normal n (same space as v).
  CVector bounce(CEffectInstance* instance, const CVector& v, const CVector& n) const;
  float radiusOf(uint8_t* record) const;   // feet
  void startContactEffect(CEffectInstance* instance, const CVector& position, const CMatrix& orientation) const;

  int32_t sizeMode = 1;                    // 0 fixed radius, else from the particle's size
  float radius = 1.0f;                     // feet
  float sizeScale = 1.0f;
  bool killOnContact = false;
  bool separateRestitution = false;
  CFloatBase* restitution;
  CFloatBase* normalRestitution;
  CFloatBase* tangentialRestitution;
  DynamicString contactEffectName;
};

// Against the module's own plane (local z = 0, normal +z) or the floor found
// under the effect. Payload: size mode, radius, size scale, find floor,
// floor offset, kill on contact, separate restitution, the three restitution
// variables, scatter, contact effect name.
class CCollisionPlaneModule : public CParticleCollisionBase {
public:
  CCollisionPlaneModule();
  int getType() const override { return ePyrelleModule_CollisionPlane; }
  int getMemorySizeInBytes() const override { return int(sizeof *this); }
  void loadBinary(CInStream& in) override;
  bool setupInstance(CEffectInstance* instance) override;
  int getInstanceMemoryUsed(CEffectInstance*) override { return 148; }
  void processParticles(CEffectInstance* instance, SParticleSystemInstance*& block, const float* dts,
                        const float* ageFractions, uint8_t* records) override;
  void processDeath(CEffectInstance* instance, SParticleSystemInstance*& block, uint8_t* records) override;

  bool findFloor = false;
  float floorOffset = 0.0f;                // feet along the floor's normal
  float scatter = 0.0f;                    // percent of pi
};

struct SCollisionPlaneInstance {
  uint32_t sizeWord;                       // 0x80000094
  uint8_t floorFound;
  uint8_t pad[3];
  CXForm floorParentToLocal;
  CXForm floorLocalToParent;
  CVector lastProbe;                       // the effect's position at the last probe
};
static_assert(sizeof(SCollisionPlaneInstance) == 148, "the collision plane's instance block");

using PylCollisionHook = void (*)(CCollisionInfo& query, void* user);

// Against the world, sweeping each particle as a sphere from its previous to
// its new position. Payload: module name, size mode, radius, size scale, kill
// on contact, separate restitution, the three restitution variables, contact
// effect name.
class CCollisionModule : public CParticleCollisionBase {
public:
  CCollisionModule();
  int getType() const override { return ePyrelleModule_Collision; }
  int getMemorySizeInBytes() const override { return int(sizeof *this); }
  void loadBinary(CInStream& in) override;
  bool setupInstance(CEffectInstance* instance) override;
  int getInstanceMemoryUsed(CEffectInstance*) override { return 16; }
  void processParticles(CEffectInstance* instance, SParticleSystemInstance*& block, const float* dts,
                        const float* ageFractions, uint8_t* records) override;
  void processDeath(CEffectInstance* instance, SParticleSystemInstance*& block, uint8_t* records) override;

private:
  bool sweep(CEffectInstance* instance, uint8_t* record, CCollisionInfo& query, CVector& p0, CVector& p1);
};

struct SCollisionModuleInstance {
  uint32_t sizeWord;                       // 0x80000010
  PylCollisionHook afterHit;               // empty at set-up; nothing here sets them
  PylCollisionHook beforeTest;
  void* user;
};

// ---- meta-effects ----------------------------------------------------------------------

// Starts one instance of a named effect per particle at a point of its life
// (percent), moves it with the particle while attached and releases it when
// the particle dies. Payload: effect name, start point variable, attached flag.
class CMetaEffectModule : public CParticleSystemModule {
public:
  CMetaEffectModule();
  int getType() const override { return ePyrelleModule_MetaEffect; }
  int getMemorySizeInBytes() const override { return int(sizeof *this); }
  void loadBinary(CInStream& in) override;
  void cache() override;
  void processParticles(CEffectInstance* instance, SParticleSystemInstance*& block, const float* dts,
                        const float* ageFractions, uint8_t* records) override;
  void processPostDeath(CEffectInstance* instance, SParticleSystemInstance*& block, uint8_t* record) override;
  void processOneParticle(CEffectInstance* instance, uint8_t* record, float t);

  DynamicString effectName;
  CFloatBase* startPoint;                  // percent of the particle's life
  bool attached = true;
};

// ---- renderers -------------------------------------------------------------------------

// not yet built: drawing particles as quads (the kind's payload and behaviour).
class CQuadRendererModule : public CParticleSystemModule {
public:
  CQuadRendererModule() { classFlags |= 0x30; }
  int getType() const override { return ePyrelleModule_QuadRenderer; }
  bool displayListOptionA = false;   // node flag 0x80000000
  bool displayListOptionB = false;   // clear: node flag 0x10000000
  int getMemorySizeInBytes() const override { return int(sizeof *this); }
};

// not yet built: drawing particles as strips (the kind's payload and behaviour).
class CStripRendererModule : public CParticleSystemModule {
public:
  CStripRendererModule() { classFlags |= 0x30; }
  int getType() const override { return ePyrelleModule_StripRenderer; }
  bool displayListOptionA = false;   // node flag 0x80000000
  int getMemorySizeInBytes() const override { return int(sizeof *this); }
};

// not yet built: drawing particles as models (the kind's payload and behaviour).
class CModelRendererModule : public CParticleSystemModule {
public:
  CModelRendererModule() { classFlags |= 0x30; }
  int getType() const override { return ePyrelleModule_ModelRenderer; }
  int getMemorySizeInBytes() const override { return int(sizeof *this); }
};

// not yet built: drawing particles as skinned models (the kind's payload and behaviour).
class CDeformableModelRendererModule : public CParticleSystemModule {
public:
  CDeformableModelRendererModule() { classFlags |= 0x30; }
  int getType() const override { return ePyrelleModule_DeformableModelRenderer; }
  int getMemorySizeInBytes() const override { return int(sizeof *this); }
};

// ---- inline bodies -------------------------------------------------------------------

inline CParticleSystem* CParticleSystemModule::system() const {
  return parent && parent->getType() == ePyrelleModule_ParticleSystem ? static_cast<CParticleSystem*>(parent)
                                                                       : nullptr;
}
inline float* CParticleSystemModule::attribFloat(uint8_t* record, int attrib) const {
  return reinterpret_cast<float*>(record + system()->attribOffsets[attrib]);
}
inline CVector* CParticleSystemModule::attribVector(uint8_t* record, int attrib) const {
  return reinterpret_cast<CVector*>(record + system()->attribOffsets[attrib]);
}
inline CEulerAngles* CParticleSystemModule::attribEulerAngles(uint8_t* record, int attrib) const {
  return reinterpret_cast<CEulerAngles*>(record + system()->attribOffsets[attrib]);
}
inline uint32_t* CParticleSystemModule::attribColor(uint8_t* record, int attrib) const {
  return reinterpret_cast<uint32_t*>(record + system()->attribOffsets[attrib]);
}
inline int32_t* CParticleSystemModule::attribInt(uint8_t* record, int attrib) const {
  return reinterpret_cast<int32_t*>(record + system()->attribOffsets[attrib]);
}
