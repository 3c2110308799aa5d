#pragma once
// Reference frames: the spaces effect modules work in. A frame yields, for one
// effect instance, a local-to-world transform and its inverse (CXForm, row
// vectors: v -> v x R + T). Each effect holds its own frames in a
// CPyrelleRefFrameArray; four shared frames (world, screen, velocity,
// face-camera) serve every effect. Each effect instance holds one frame
// instance per stored frame, recomputed when its age or the camera changes.
//
// Frame indices (files, module headers, getFrame): -1 screen, -2 world, -3
// none, -4 velocity, -5 face-camera, 0..count-1 the effect's own frames;
// anything else is no frame.
//
// Frame block (little-endian 32-bit words): count, count file kinds (3 effect,
// 4 child, 5 orient), then per frame its payload: kind 4 position parent,
// orientation parent, position variable, orientation variable; kind 5
// orientation parent, orientation variable, flag. Another kind is fatal
// "createNewReferenceFrame() - Out of memory\n".
//
// A child or orient frame whose parent index names no frame uses the world
// frame; a variable reference of -8 uses the matching zero constant.

#include <cstdint>

#include "core/matrix.h"
#include "core/qlarray.h"
#include "core/vector.h"

class CInStream;
class CEffect;
class CEffectInstance;
class CPyrelleRefFrameArray;
class CPyrelleVariable;
class CVectorBase;
class COrientBase;

inline constexpr int kPylMaxFrames = 96;

enum EPylFrameType : int32_t {
  ePylFrameType_World = 1,
  ePylFrameType_Screen = 2,
  ePylFrameType_Effect = 3,
  ePylFrameType_Child = 4,
  ePylFrameType_Orient = 5,
  ePylFrameType_Velocity = 6,
  ePylFrameType_FaceCamera = 7,
};

// The transforms of one frame in one effect instance.
struct SPylFrameInstance {
  CXForm localToParent;            // frame space -> world space
  CXForm parentToLocal;            // the inverse
  CEffectInstance* owner = nullptr;
  void reset();                    // identity transforms, no owner
};

// One per effect instance: a frame instance for each stored frame, carved
// from the instance's memory.
class SPylFrameInstanceArray {
public:
  SPylFrameInstanceArray() {}
  SPylFrameInstanceArray(const SPylFrameInstanceArray&) = delete;
  SPylFrameInstanceArray& operator=(const SPylFrameInstanceArray&) = delete;
  ~SPylFrameInstanceArray() { reset(); }

  // Frees what it holds, then takes count identity frame instances from the
  // instance's memory; false (holding none) above 96 or when memory runs out.
  bool setFrameInstanceCount(int count, CEffectInstance* instance);
  // -1, -2, -4, -5: the shared frame instances; else the index-th (in range).
  SPylFrameInstance* getFrameInstance(int index);
  void reset();                    // frees every frame instance
  int getInstanceMemoryUsed() const { return count * int(sizeof(SPylFrameInstance)); }

  CEffectInstance* owner = nullptr;
  int count = 0;
  SPylFrameInstance* instances[kPylMaxFrames] = {};
};

class CPyrelleRefFrame {
public:
  CPyrelleRefFrame() {}
  CPyrelleRefFrame(CPyrelleRefFrameArray* anArray, int anIndex) : array(anArray), index(anIndex) {}
  CPyrelleRefFrame(const CPyrelleRefFrame&) = delete;
  CPyrelleRefFrame& operator=(const CPyrelleRefFrame&) = delete;
  virtual ~CPyrelleRefFrame() {}
  virtual void computeXForms(float t, SPylFrameInstance* frameInstance) {}
  virtual int getFrameType() const = 0;
  virtual int getMemorySizeInBytes() const = 0;
  virtual bool isSameAsParent() const { return false; }
  virtual bool updateParentFrames(CPyrelleRefFrame* oldFrame, CPyrelleRefFrame* newFrame) { return false; }
  virtual void loadBinary(CInStream& in) {}
  virtual bool dependsOnFrame(const CPyrelleRefFrame* frame) const { return false; }
  virtual void removeVariablePointer(CPyrelleVariable* v) {}
  int getFrameIndex() const;       // -2, -1, -4, -5 for the shared frames, else index

  CPyrelleRefFrameArray* array = nullptr;   // null for the shared frames
  int index = 0;
};

class CPylWorldFrame : public CPyrelleRefFrame {
public:
  CPylWorldFrame() : CPyrelleRefFrame(nullptr, -2) {}
  void computeXForms(float t, SPylFrameInstance* f) override;
  int getFrameType() const override { return ePylFrameType_World; }
  int getMemorySizeInBytes() const override { return int(sizeof *this); }
};

class CPylScreenFrame : public CPyrelleRefFrame {
public:
  CPylScreenFrame() : CPyrelleRefFrame(nullptr, -1) {}
  void computeXForms(float t, SPylFrameInstance* f) override;   // from the render view's camera
  int getFrameType() const override { return ePylFrameType_Screen; }
  int getMemorySizeInBytes() const override { return int(sizeof *this); }
};

class CPylVelocityFrame : public CPyrelleRefFrame {
public:
  CPylVelocityFrame() : CPyrelleRefFrame(nullptr, -4) {}
  int getFrameType() const override { return ePylFrameType_Velocity; }
  int getMemorySizeInBytes() const override { return int(sizeof *this); }
};

class CPylFaceCameraFrame : public CPyrelleRefFrame {
public:
  CPylFaceCameraFrame() : CPyrelleRefFrame(nullptr, -5) {}
  int getFrameType() const override { return ePylFrameType_FaceCamera; }
  int getMemorySizeInBytes() const override { return int(sizeof *this); }
};

// The effect instance's own placement.
class CPylEffectFrame : public CPyrelleRefFrame {
public:
  using CPyrelleRefFrame::CPyrelleRefFrame;
  void computeXForms(float t, SPylFrameInstance* f) override;
  int getFrameType() const override { return ePylFrameType_Effect; }
  int getMemorySizeInBytes() const override { return int(sizeof *this); }
};

// A position carried through one parent, a rotation placed in another.
class CPylChildFrame : public CPyrelleRefFrame {
public:
  CPylChildFrame(CPyrelleRefFrameArray* anArray, int anIndex);
  void computeXForms(float t, SPylFrameInstance* f) override;
  int getFrameType() const override { return ePylFrameType_Child; }
  int getMemorySizeInBytes() const override { return int(sizeof *this); }
  bool updateParentFrames(CPyrelleRefFrame* oldFrame, CPyrelleRefFrame* newFrame) override;
  void loadBinary(CInStream& in) override;
  bool dependsOnFrame(const CPyrelleRefFrame* frame) const override;
  void removeVariablePointer(CPyrelleVariable* v) override;

  CPyrelleRefFrame* positionParent;
  CVectorBase* position;
  CPyrelleRefFrame* orientationParent;
  COrientBase* orientation;
};

// A rotation placed in a parent's rotation, origin at (0, 0, 0).
class CPylOrientFrame : public CPyrelleRefFrame {
public:
  CPylOrientFrame(CPyrelleRefFrameArray* anArray, int anIndex);
  void computeXForms(float t, SPylFrameInstance* f) override;
  int getFrameType() const override { return ePylFrameType_Orient; }
  int getMemorySizeInBytes() const override { return int(sizeof *this); }
  bool updateParentFrames(CPyrelleRefFrame* oldFrame, CPyrelleRefFrame* newFrame) override;
  void loadBinary(CInStream& in) override;
  bool dependsOnFrame(const CPyrelleRefFrame* frame) const override;
  void removeVariablePointer(CPyrelleVariable* v) override;

  CPyrelleRefFrame* orientationParent;
  COrientBase* orientation;
  bool flag = false;                // kept with the frame; nothing computes with it
};

class CPyrelleRefFrameArray {
public:
  explicit CPyrelleRefFrameArray(CEffect* anOwner = nullptr) : owner(anOwner) {}
  CPyrelleRefFrameArray(const CPyrelleRefFrameArray&) = delete;
  CPyrelleRefFrameArray& operator=(const CPyrelleRefFrameArray&) = delete;
  ~CPyrelleRefFrameArray() { clear(); }

  void loadBinary(CInStream& in);
  int getFrameCount() const { return frames.n(); }
  CPyrelleRefFrame* getFrame(int index) const;   // decoding above; null for none
  // Brings the instance's frame instances up to date for age t (nothing when
  // t and the camera are those of the last update).
  void computeAllXForms(float t, CEffectInstance* instance);
  void removeVariablePointer(CPyrelleVariable* v);
  int getMemorySizeInBytes() const;
  void clear();                     // deletes every frame

  CEffect* owner;
  Array<CPyrelleRefFrame*> frames;
};

// The shared frames and their frame instances; built by static initialisation.
extern CPylWorldFrame thePylWorldFrame;
extern CPylScreenFrame thePylScreenFrame;
extern CPylVelocityFrame thePylVelocityFrame;
extern CPylFaceCameraFrame thePylFaceCameraFrame;
extern CPyrelleRefFrame* const gPylWorldFrame;
extern CPyrelleRefFrame* const gPylScreenFrame;
extern CPyrelleRefFrame* const gPylVelocityFrame;
extern CPyrelleRefFrame* const gPylFaceCameraFrame;
extern SPylFrameInstance thePylWorldFrameInstance;
extern SPylFrameInstance thePylScreenFrameInstance;
extern SPylFrameInstance thePylVelocityFrameInstance;
extern SPylFrameInstance thePylFaceCameraFrameInstance;
extern SPylFrameInstance* const gPylWorldFrameInstance;
extern SPylFrameInstance* const gPylScreenFrameInstance;
extern SPylFrameInstance* const gPylVelocityFrameInstance;
extern SPylFrameInstance* const gPylFaceCameraFrameInstance;
