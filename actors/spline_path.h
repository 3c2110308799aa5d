#pragma once
// CSplinePath: a keyed path actor. Each key is a point with an orientation,
// two tangents, two ease values and a travel time to the next key; setupPath
// turns the keys into one cubic segment per key, a start time per key and a
// time table that makes travel along each segment run at an even speed.
// Evaluation by time, the level text's "Keys" block, editor drawing and the
// script natives live here too. Abstract: level files place only derived
// classes (the camera path, the AI's path).
//
// Keys live in one allocation each, of the key size the constructor is given
// (a derived class appends fields to the base record), constructed in place by
// initKey and destroyed by killKey; changing the key count never moves a live
// record, so key pointers stay valid until their key is dropped.
//
// Units: feet, seconds; orientations in radians at run time, degrees in text.

#include <cstdint>

#include "core/quaternion.h"
#include "core/spline.h"
#include "framework/actor.h"

class CReader;
class CWriter;

class CSplinePath : public CActor {
public:
  static CEntityClassType registryEntry;   // "CSplinePath": abstract, version 1, parent CActor
  static int fileVersion;

  enum ETangentsMode : int32_t {
    eTangentsFree = 0,
    eTangentsMirror = 1,
    eTangentsSmooth = 2,
    eTangentsLine = 3,
    eTangentsLineIn = 4,
    eTangentsLineOut = 5,
  };

  // The base key record; member initialisers hold initKey's values.
  struct SSplineKey {
    CVector position{0, 0, 0};        // local frame; key 0 at the origin after setup
    CEulerAngles orient{0, 0, 0};     // local frame, radians
    CVector tanIn{0, 0, 0};
    CVector tanOut{0, 0, 0};
    float easeIn = 0.0f;
    float easeOut = 0.0f;
    float duration = 1.0f;            // seconds to the next key
    float easeInFactor = 1.0f;        // exp(-easeIn), computed
    float easeOutFactor = 1.0f;       // exp(-easeOut), computed
    String keyName;
    int32_t tangentMode = eTangentsSmooth;
    float startTime = 0.0f;           // computed
    C3DCubicSpline spline{};          // from this key to the next, computed
    CQuat orientQuat{1, 0, 0, 0};     // computed
    CQuat squadControl{1, 0, 0, 0};   // computed
    bool orientationFollowPath = false;
  };

  // One entry of the time table: a time and the spline parameter reached then
  // (key index plus the parameter along that key's segment).
  struct STimeEntry {
    float time;
    float param;
  };

  struct SEvalResult {
    float time = 0.0f;                // after looping
    float weightA = 0.0f;             // 1 - w
    float weightB = 0.0f;             // w, the plain time fraction of the segment
    const SSplineKey* keyA = nullptr;
    const SSplineKey* keyB = nullptr;
  };

  static constexpr uint32_t kDefaultKeyColor = 0x6437FFFFu;
  static constexpr uint32_t kDefaultLineColor = 0xC037FFFFu;
  static constexpr int kEditorSortValue = 82;
  static constexpr int kMaxKeyCount = 10000;   // from level text

  // Fatal "Invalid key size" below the base record.
  explicit CSplinePath(int keySize);
  ~CSplinePath() override;

  const CEntityClassType* getClassType() const override { return &registryEntry; }
  int getMemorySizeInBytes() override;
  void createNetworkEntity(ENetCreateMode mode, CEntity* source) override { CActor::createNetworkEntity(mode, source); }
  bool writeText(CWriter& writer, String& error) override;
  bool readBlockText(const char* name, CReader& reader, String& error) override;
  bool setup(String& error, CStrList& warnings) override;
  bool addToDisplayList(CDisplayList& list) override;
  void basicDisplayListCallback(SDisplayListCallbackInfo* info, void* data) override;

  virtual void renderEditor();
  virtual void initKey(void* key) const;   // constructs the record in place
  virtual void killKey(void* key) const;   // destroys it
  virtual void setupPath();
  virtual bool readKeyProperty(int keyIndex, const char* name, CReader& reader, String& error);
  virtual bool writeKey(int keyIndex, CWriter& writer, String& error);
  virtual bool shouldRender() const { return false; }
  virtual bool shouldRenderKeyAsGizmo(int) { return true; }
  virtual uint32_t getRenderKeyColor(int) const { return renderKeyColor; }
  uint32_t getRenderLineColor() const { return renderLineColor; }

  static bool isTangentsModeLineOut(int mode) { return mode == eTangentsLine || mode == eTangentsLineOut; }
  static bool isTangentsModeLineIn(int mode) { return mode == eTangentsLine || mode == eTangentsLineIn; }

  // Kills the keys that drop out (last first), creates the new ones; 0 also
  // frees the time table. The path is not rebuilt.
  void setKeyCount(int count);
  int getKeyCount() const { return keyCount; }
  int getKeySize() const { return keySize; }
  SSplineKey* getKey(int index) const;            // null outside 0 .. count - 1
  void setKeyDuration(int index, float seconds);  // ignored for an invalid index
  C3DCubicSpline* getSplineFromKey(int index) const;   // null for an invalid index
  int getTimeTableCount() const { return timeTableCount; }
  const STimeEntry* getTimeTable() const { return timeTable; }
  float getTotalTime() const;                     // last key's start + duration; 0 without keys

  // Rebases the keys on key 0 (the actor moves to it) and sets the box.
  void updateBoundingBoxAndPosFromKeyData();

  // ---- evaluation ----
  // Into a record the caller initialised (usually by initKey), in the local frame.
  void bEval(float t, SSplineKey* outKey, SEvalResult* outResult) const;
  float getKeyForTime(float time) const;
  float getTimeForKey(float key) const;
  CVector getWPosForTime(float t) const;
  CVector getVelocity(float t, bool forward) const;
  float findClosestTimeToPoint(const CVector& wPos, int* ioKey, float* ioParam, float tolerance) const;

  // ---- key text ----
  bool readKey(int keyIndex, CReader& reader, String& error);

  // ---- what the natives do ----
  CVector getWKeyPos(int index) const;                     // zero for an invalid index
  CEulerAngles getWKeyOrient(int index) const;             // zero for an invalid index
  int findKeyByName(const char* keyName) const;            // -1 when none
  void warpKey(int index, const CVector& wPos, const CEulerAngles& wOrient);
  // World orientation of local angles under the actor's rotation.
  CEulerAngles localToWorldOrient(const CEulerAngles& local) const;

  static void initClass(CEntityClassTypeRegistry* registry);
  static void initProperties();
  static void initClass_IMPL();   // the script natives

  uint32_t renderKeyColor = kDefaultKeyColor;     // "renderKeyColor"
  uint32_t renderLineColor = kDefaultLineColor;   // "renderLineColor"
  int32_t loopType = 0;                           // "loopType": 0 hold, 1 loop, 2 ping-pong
  int32_t orientInterpolation = 1;                // "orientInterpolation": 0 Euler linear, 1 Euler spline, 2 slerp, 3 squad
  float keyGizmoSize = 0.3f;

protected:
  // The base key record of every key: what a derived key starts with.
  SSplineKey& key(int index) const { return *keys[index]; }

private:
  void holdKey(const SSplineKey& key, float t, SSplineKey* outKey, SEvalResult* outResult) const;
  void buildTimeTable();

  int32_t keySize;
  int32_t keyCount = 0;
  SSplineKey** keys = nullptr;   // keyCapacity slots, keyCount live
  int32_t keyCapacity = 0;
  STimeEntry* timeTable = nullptr;
  int32_t timeTableCount = 0;
};

// The Bezier helpers of a cubic segment.
void setupBezier(C3DCubicSpline& spline, const CVector& p0, const CVector& p1, const CVector& p2, const CVector& p3);
void extractBezier(const C3DCubicSpline& spline, CVector& p0, CVector& p1, CVector& p2, CVector& p3);
float approxLength(const C3DCubicSpline& spline, float tolerance);
CVector splineDerivative(const C3DCubicSpline& spline, float s);
