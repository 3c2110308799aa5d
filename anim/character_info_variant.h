#pragma once
// CCharacterInfoVariant: one named appearance of a character. It says which
// parts of the skinned model are shown, which variant of each part is
// selected, which model materials are swapped, which decals belong to it,
// which part-visibility rules hold, and the voice, voice bone and lip-sync
// names. The character-info manager makes an array of them per ".cib" file
// and calls loadBinary once per variant block.
//
// Invariants: part record i describes model part i. After loadBinary exactly
// the first variant of every shown part is selected. The selection bits
// (shown bits of parts, selected bits of variants) live here and are shared
// by every actor that uses the variant, so the dressing operations, though
// constant, update them.
//
// Block (little-endian; strings NUL-terminated, unpadded): version 13; part,
// material, decal and rule counts; part records (variant count, flags, four
// ints, name, variant records: material count, flags, name, second name,
// material entries); model name; variant name; cloth flag; voice name;
// second text; voice bone; lip-sync name; material entries; decal entries;
// rule records. A material entry is the material's name (empty: none) and the
// name of the model material it replaces. Every count is checked against the
// bytes left before a list is sized.

#include <cstdint>

#include "anim/character_info.h"
#include "core/ql_string.h"
#include "core/qlarray.h"

class CInStream;
class CMaterial;
class CDeformableModelInstance;
class CStrList;

class CCharacterInfoVariant {
public:
  static constexpr int kVersion = 13;  // kCharacterInfoVariantVersionBinary

  // Part flag bits.
  static constexpr uint32_t kPartShown = 0x0002;
  static constexpr uint32_t kPartGroupMask = 0x3F80;   // exclusion group, bits 7 to 13
  static constexpr uint32_t kGroupHead = 0x0080;       // short-hair fallback under "part_quibhead"
  static constexpr uint32_t kGroupTrousers = 0x0100;   // trousers fallback under a full-body part
  static constexpr uint32_t kGroupShirt = 0x0200;      // a full-body part gives way to the shirt fallback
  static constexpr uint32_t kPartFullBody = 0x8000;
  static constexpr uint32_t kVariantSelected = 0x1;

  struct SMaterial {
    SMaterial() {}
    SMaterial(const SMaterial& other);
    SMaterial& operator=(const SMaterial& other);
    ~SMaterial();
    CMaterial* material = nullptr;   // counted reference; null when the block names none
    DynamicString target;            // the model material it replaces
  };
  struct SPartVariant {
    DynamicString name;
    DynamicString secondName;        // kept
    Array<SMaterial> materials;
    uint32_t flags = 0;              // bit 0: selected
  };
  struct SPartInfo {
    uint32_t flags = kPartShown;
    int32_t values[4] = {-1, -1, 0, 0};   // kept
    DynamicString name;
    Array<SPartVariant> variants;
  };

  CCharacterInfoVariant() {}
  ~CCharacterInfoVariant() { freeMemory(); }
  CCharacterInfoVariant(const CCharacterInfoVariant&) = delete;
  CCharacterInfoVariant& operator=(const CCharacterInfoVariant&) = delete;

  void allocMemory(int partCount, int materialCount, int decalCount, int ruleCount);
  void freeMemory();   // names, material references and the four lists; voice names and cloth flag stay
  // Fatal on a wrong version, a truncated block, counts the stream cannot
  // hold, or a named material or decal that does not load.
  void loadBinary(CInStream& in);
  // Readies the textures of the materials and decals (false at the first
  // that fails, with its error) and of the part variants (failures ignored).
  bool cache(String& error, CStrList& warnings) const;
  bool setupModelInstance(CDeformableModelInstance* instance, String& error) const;
  bool setupPartVariant(CDeformableModelInstance* instance, int part, int variant, String& error,
                        bool applyRules) const;
  void vUpdateVariantsToLatestPartStatus(CDeformableModelInstance* instance) const;
  const char* getVoiceName() const { return voiceName; }
  const char* getVoiceBone() const { return voiceBone; }
  bool hasLipsync() const { return ((const char*)lipSyncName)[0] != 0; }

  mutable Array<SPartInfo> parts;
  DynamicString modelName;
  DynamicString variantName;
  int32_t clothFlag = 0;
  DynamicString voiceName;
  DynamicString secondText;   // kept
  DynamicString voiceBone;
  DynamicString lipSyncName;
  Array<SMaterial> materials;
  Array<SMaterial> decals;
  Array<CCharacterInfoRule> rules;

private:
  bool checkInstance(const CDeformableModelInstance* instance, String& error) const;
  bool dressPart(CDeformableModelInstance* instance, int part, int variant, String& error, bool applyRules,
                 int depth) const;
  // Dresses the named part in the named variant while `dressing` is being dressed.
  bool dressFallback(CDeformableModelInstance* instance, int dressing, const char* partName, const char* wanted,
                     String& error, int depth) const;
  void applyRules(CDeformableModelInstance* instance) const;
};
