#pragma once
// Skinned models: geometry split into bone packets per level of detail, a
// material palette, named parts that switch on and off, tags on bones, morph
// target names, per-bone rest data and the skeleton the model is built for.
// Read from ".bfm" files (folder "skeletal", version 23) or package chunks in
// two passes: the header (padded to 16 bytes from its start), then every
// packet's GPU data, level by level.
//
// Limits, checked when a header is read (a file beyond one stops the program
// through the fatal report): 4 levels of detail, 200 parts, 75 bones, 128
// entries per bone palette, 12 show-parts and 12 hide-parts per packet, part
// and palette indices inside their tables.

#include <cstdint>
#include <vector>

#include "anim/skeleton.h"
#include "core/bounding_box.h"
#include "core/matrix.h"
#include "render/render_records.h"

class CActorDrawInfo;
class CInStream;
class CMaterial;
class CStrList;
class String;
struct SDisplayListCallbackInfo;
struct SGetPoseInfo;
struct SRenderContext;
struct SMorph;

// A render packet with the material it uses, the bone palette it is skinned
// with and the parts whose visibility decides whether it is drawn.
class CBonePacket : public CRenderPacket {
public:
  static constexpr int kVersion = 6;
  static constexpr int kMaxPartRefs = 12;

  int32_t materialIndex = 0;                 // into the model's palette
  int32_t showPartCount = 0;
  int16_t showParts[kMaxPartRefs] = {};
  int32_t hidePartCount = 0;
  int16_t hideParts[kMaxPartRefs] = {};
  int32_t paletteIndex = -1;                 // -1 until loaded

  // Version, material, palette, the part lists, then the render packet
  // header. Fatal on a wrong version or a list longer than 12.
  void loadHeader(CInStream& in);
};

// The bones one group of packets is skinned with; the render API's bone
// table takes the first 75.
struct SDeformableBonePalette {
  static constexpr int kMaxEntries = 128;
  int32_t count = 0;
  int32_t bones[kMaxEntries] = {};
};

struct SDeformableModelRenderOptions {
  bool renderOpaque = true;
  bool renderTransparent = true;
  int32_t lod = -1;                        // below 0: level 0
  CMaterial* const* materialOverride = nullptr;  // replaces the model's palette
  CRenderPacket* const* auxPackets = nullptr;    // recorded, never drawn
  class CDeformableModel* modelOverride = nullptr;  // drawn in place of the instance's own model

  void setDefaults() { *this = SDeformableModelRenderOptions(); }
};

struct SDeformableModelDisplayListData {
  class CDeformableModel* model = nullptr;
  const CXForm* boneTransforms = nullptr;      // this frame's, one per bone
  const CXForm* lastBoneTransforms = nullptr;  // the previous frame's
  int32_t packetCount = 0;
  CBonePacket* const* packets = nullptr;       // in drawing order
  CMaterial* const* materials = nullptr;       // parallel to packets
  SMorph* morph = nullptr;                     // always null

  void render(SDisplayListCallbackInfo* info) const;
};

class CDeformableModel {
public:
  static constexpr int kVersion = 23;
  static constexpr int kMaxLods = 4;
  static constexpr int kMaxParts = 200;
  static constexpr int kNameSize = 80;
  static constexpr int kPartNameBytes = 30;  // of the part record's 32 in the file
  static constexpr int kTagNameSize = 24;
  static constexpr int kMorphNameSize = 64;
  static constexpr int kRenderListSize = 600;  // packets one palette group draws per call
  static const char* const kDirectory;         // "skeletal"

  struct SLod {
    int32_t threshold = 0;   // size (pixels or screen percent) below which the level may be chosen
    int32_t disabled = 0;    // non-zero: never chosen
    int32_t packetCount = 0;
    CBonePacket* packets = nullptr;
  };
  struct SPart {
    char name[32] = "";
    int32_t boneIndex = 0;   // the skeleton bone the part follows
    CBoundingBox3D box;      // in the bone's space
  };
  struct STag {
    char name[kTagNameSize] = "";
    int32_t boneIndex = 0;
    CXForm offset;           // relative to the bone
  };

  // Results of the last approxRayTrace (normal, part) and approxFindDistanceToPoint (part).
  static CVector intersectionNormal;
  static int32_t intersectedPart;

  CDeformableModel();
  virtual ~CDeformableModel();
  virtual void addRef() {}
  virtual void removeRef() {}
  CDeformableModel(const CDeformableModel&) = delete;
  CDeformableModel& operator=(const CDeformableModel&) = delete;

  void allocMemory(int lodCount, int materialCount, int partCount, int tagCount, int morphNameCount);
  void freeMemory();
  void freeBonePackets();

  // The ".bfm" under the name (the placeholder when missing); false only
  // when neither opens or the name is longer than 79 characters.
  bool load(const char* modelName, String& error);
  void loadHeader(CInStream& in, const char* modelName);  // every fault is fatal
  void loadData(CInStream& in);
  static bool loadBinaryHeaderVersion(CInStream& in, String& error, int platform = 0);
  bool cache(bool flag, String& error, CStrList& warnings);
  bool cache(String& error, CStrList& warnings) { return cache(false, error, warnings); }

  bool setSkeletonPtr(CSkeleton* newSkeleton, String& error);
  CSkeleton* getSkeletonPtr() const;  // fatal without one
  CSkeleton* peekSkeletonPtr() const { return skeleton; }
  int getMaterialGeometryTypes() const { return 2; }
  SPart& part(int index) { return parts[index]; }
  int findPartByName(const char* partName, char* error = nullptr) const;  // error: 256 bytes
  int findTagByName(const char* tagName) const;

  int determineLod(const CBoundingBox3D& box, int& size) const;
  int determineLod(const CActorDrawInfo* actor, int& size) const;

  // partEnable: one flag per part. Decals are accepted and not drawn.
  void render(const CXForm* bones, const bool* partEnable, SMorph* morph, SRenderContext& context,
              const SDeformableModelRenderOptions& options, int decalCount = 0, const void* decals = nullptr);
  void renderCommon(const CXForm* bones, const bool* partEnable, SMorph* morph,
                    const SDeformableModelRenderOptions& options, SRenderContext& context);
  void renderDisplayListData(SDisplayListCallbackInfo* info, const SDeformableModelDisplayListData& data,
                             const void* decalData = nullptr);
  // Whether renderCommon would draw the packet (mode 13 and the pass aside).
  bool isPacketVisible(const CBonePacket& packet, const bool* partEnable) const;

  void calcBoundingBox(CBoundingBox3D& out, const CXForm* bones, const bool* partEnable) const;
  float approxRayTrace(const CVector& start, const CVector& delta, const CXForm* bones,
                       const bool* partEnable) const;
  float approxFindDistanceToPoint(const CVector& point, const CXForm* bones, const bool* partEnable,
                                  CVector* closest = nullptr) const;
  void getPoseFrame(const SGetPoseInfo& request) const;
  int getMemoryUsage(int flags, bool headerOnlyBytes) const;

  int32_t lodOverride = -1;
  int32_t lodCount = 0;
  SLod lods[kMaxLods];
  int32_t materialCount = 0;
  std::vector<CMaterial*> materialPal;
  CVector boneOffsets[MAX_BONES];
  CVector bonePivots[MAX_BONES];
  int32_t partCount = 0;
  SPart parts[kMaxParts];
  int32_t paletteCount = 0;
  std::vector<SDeformableBonePalette> palettes;
  int32_t morphNameCount = 0;
  std::vector<char> morphNameBlock;  // morphNameCount x 64 bytes
  const char* morphName(int i) const { return &morphNameBlock[size_t(i) * kMorphNameSize]; }
  CBoundingBox3D boneBoxes[MAX_BONES];
  int32_t boneValuesA[MAX_BONES] = {};
  int32_t tagCount = 0;
  std::vector<STag> tags;
  char skeletonName[128] = "";
  int32_t boneCount = 0;  // from the file
  char name[kNameSize] = "";
  int32_t boneValuesB[MAX_BONES] = {};  // first child, -1 for none
  int32_t headerSize = 0;
  bool headerOnly = false;
  int32_t partFlags[kMaxParts];  // bit 0: the part counts for the box and the queries

protected:
  CSkeleton* skeleton = nullptr;  // holds one reference

private:
  void resetBoneArrays();
  CXForm partTransform(int partIndex, const CXForm* bones) const;
  bool partCounts(int partIndex, const bool* partEnable) const;
};
