#pragma once
// CEffect: one loaded effect definition (the root of its module tree) and
// CEffectInstance: one running copy of it.
//
// The ".pyb" file (little-endian 32-bit words; strings NUL-terminated and
// padded to a multiple of 4): version (35), the asset-build dependency list,
// duration, node key, start delay, pre-warm time (floats, seconds), variable
// count V, V variable type codes, V variable payloads, the frame block
// (effects/pyrelle_frame.h), module count M (at most 96), M module type codes
// (1-33), M module payloads (each a common module header then the kind's
// fields), then the effect's own module header, whose children are the
// top-level modules. Every variable exists before any payload is read and
// every module before any module payload, so references may point forward.
//
// A broken file ends the program through the fatal report: a wrong version,
// a variable code that creates nothing ("PYRELLE - Out of memory"), a
// reference naming no variable, an unknown frame kind or shape, and tables
// the effect cannot hold (more than 96 modules, more than 32 children, a
// module code outside 1-33, a child index out of range, a module listed as a
// child twice, a child cycle).

#include <cstdint>

#include "core/bounding_box.h"
#include "core/matrix.h"
#include "core/ql_string.h"
#include "core/qlarray.h"
#include "core/vector.h"
#include "effects/pyrelle_frame.h"
#include "effects/pyrelle_module.h"

class CDisplayList;
class CDeformableModelInstance;
class CInStream;
class CPyrelleVariable;
class CFloatCodeInput;
class CVectorCodeInput;
class COrientCodeInput;
class CColorCodeInput;

inline constexpr int32_t kCurrentPyrelleBinaryVersion = 35;
inline constexpr int kPylMaxModules = 96;
inline constexpr int kPylMaxRenderGroups = 16;

class CEffect : public CPyrelleModule {
public:
  struct SRenderGroup {
    int moduleIndices[16];
    int count;                          // -1 ends the list
  };

  CEffect();
  ~CEffect() override;
  int getType() const override { return ePyrelleModule_Effect; }
  void cache() override;                // render order, top-level modules, code-input count; sets cached
  int getMemorySizeInBytes() const override;
  void loadBinary(CInStream& in) override;    // blocks 1-14 into an empty effect
  void removeVariablePointer(CPyrelleVariable* v) override;

  CPyrelleModule* createNewModule(int type);  // null for 0 and codes above 33
  CPyrelleVariable* createNewVariable(int type);   // fatal for codes that name no kind
  void readAndAssignVariableBinary(CPyrelleVariable*& variable, CInStream& in);
  CPyrelleModule* getModuleFromIndex(int index) const;   // null outside 0..M-1
  bool hasModuleOfType(int type) const;
  // Modules' setupInstance in order, the frame instances, the code-input
  // table; false when one of them cannot be had.
  bool setupEffectInstance(CEffectInstance* instance);
  // Advances one instance by dt seconds: start delay, pre-warm, age, the
  // finishing test of a released instance, duration, attachment, placement,
  // frames, then the module tree.
  void process(float dt, CEffectInstance* instance) override;
  // process(slice) while more than a slice remains, then once with the rest.
  void processWithTimeSlice(float total, float slice, CEffectInstance* instance);
  void processAttachment(CEffectInstance* instance);
  // Groups the drawing modules (class flag 0x10) by sort key: at most 16
  // groups of 16, keys ascending, module order within a key.
  void calculateRenderOrder();
  // Culls the drawing modules against the list's view, adds at most two
  // nodes for the instance, and decides hibernation.
  virtual void addToDisplayList(CDisplayList& list, CEffectInstance* instance);

  DynamicString effectName;             // without extension; set by the manager
  const char* getName() const { return effectName; }
  bool cached = false;
  bool caching = false;                 // set while cache() runs
  float duration = 0.0f;                // seconds; 0 = does not end by itself
  float nodeKey = 0.0f;
  float startDelay = 0.0f;
  float preWarmTime = 0.0f;
  int moduleCount = 0;
  CPyrelleModule* modules[kPylMaxModules] = {};
  Array<CPyrelleVariable*> variables;   // owned
  int codeInputCount = -1;              // code-input variables (8, 18, 30, 31); -1 until cache
  CPyrelleRefFrameArray frames;
  SRenderGroup renderGroups[kPylMaxRenderGroups];

private:
  void deleteContents();
};

// The display-list node callback: the node's modules draw, farthest first.
void effectRenderCallback(SDisplayListCallbackInfo* info);

// One value slot of a code-input variable in an instance.
struct SPylCodeInputSlot {
  CPyrelleVariable* variable;
  float floatValue;
  CVector vectorValue;
  CEulerAngles orientValue;
  uint32_t colorValue;
};

class CEffectInstance {
public:
  enum EState { eInactive = 0, eQueued = 1, eReleased = 2, eActive = 3, eHibernating = 4 };

  CEffectInstance();
  CEffectInstance(const CEffectInstance&) = delete;
  CEffectInstance& operator=(const CEffectInstance&) = delete;
  ~CEffectInstance();

  void reset();                         // fields to their start values (frame instances freed)
  // Ends what setupEffectInstance began: every module's killInstance, the
  // code-input table and the frame instances.
  void destroy();
  SPylFrameInstance* getFrameInstance(const CPyrelleModule* module);   // the module's frame's
  // With the garbage-heap flag: gPyrelleHeap (null when it cannot); otherwise
  // the MEM2 heap, fatal when that fails.
  void* allocInstanceMemory(int bytes);
  void freeInstanceMemory(void* block);
  // With the garbage-heap flag a new block (null, the old one untouched, when
  // it cannot) with the smaller size copied; otherwise a MEM2 resize, fatal
  // when that fails.
  void* reallocInstanceMemory(void* block, int oldBytes, int newBytes);
  int getInstanceMemoryUsed();
  float getCodeInputValue(const CFloatCodeInput* v) const;      // 0 without a slot
  CVector getCodeInputValue(const CVectorCodeInput* v) const;   // (0, 0, 0)
  CEulerAngles getCodeInputValue(const COrientCodeInput* v) const;   // (0, 0, 0)
  uint32_t getCodeInputValue(const CColorCodeInput* v) const;   // 0xFFFFFFFF

  uint32_t serial = 0;
  int group = 0;
  CEffect* effect = nullptr;
  void* moduleMemory[kPylMaxModules] = {};
  CVector position{0, 0, 0};
  CMatrix orientation;                  // world rotation, column form
  float age = 0.0f;
  float duration = 0.0f;
  int state = eInactive;
  float startDelayRemaining = 0.0f;
  SPylFrameInstanceArray frameInstances;
  CVector cachedViewPosition;           // kMaxVector after reset: the first update always computes
  CEulerAngles cachedViewAngles;
  float cachedFrameTime = -1.0f;
  int attachmentKind = 0;                 // 0 none, 1 position/matrix, 3 model tag or bone, 4 skeletal emitter
  const void* attachmentTarget = nullptr; // kind 1: the CVector (or null); 3, 4: the CDeformableModelInstance
  const void* attachmentPointer2 = nullptr;   // kind 1: the CMatrix (or null); 3, 4: the model's world position
  const CMatrix* attachmentPointer3 = nullptr;   // kinds 3, 4: the model's world orientation
  int boneIndex = -1;                     // kind 3: the bone, or -1 for the tag
  char tagName[24] = {};                  // kind 3 with bone -1; at most 23 characters
  CBoundingBox3D bounds;                  // the drawing modules' boxes of the last display-list pass
  void (*chainCallback)(CDisplayList&, struct CDisplayListNode*, void*) = nullptr;
  void* chainUser = nullptr;
  bool useGarbageHeap = true;
  int codeInputCount = 0;
  SPylCodeInputSlot* codeInputs = nullptr;

private:
  const SPylCodeInputSlot* findCodeInput(const CPyrelleVariable* v) const;
};
