#pragma once
// not yet built: character appearance variants (part records, part
// variants, material swaps, decals, voice and lip-sync, dressing an instance
// part by part). Until the characters are built, a variant reads its
// version-13 block as far as the character infos need: the counts, the part
// records by their sizes, the model and variant names, the material and
// decal entries by their sizes, and the part rules; dressing an instance
// sets only its model.
//
// Block (little-endian, strings NUL-terminated without padding): version
// 13; part, material, decal and rule counts; part records (variant count,
// flags, four ints, name, then per variant: material count, flags, name,
// second name, material entries); model name; variant name; cloth flag;
// voice name; second text; voice bone; lip-sync name; material entries;
// decal entries; rule records. A material entry is two strings.

#include <vector>

#include "anim/character_info.h"
#include "core/ql_string.h"

class CInStream;
class CDeformableModelInstance;

class CCharacterInfoVariant {
public:
  static constexpr int kVersion = 13;  // kCharacterInfoVariantVersionBinary

  // Fatal on a wrong version, a truncated block or counts it cannot hold.
  void loadBinary(CInStream& in);
  // False with "No model or parts" without an instance.
  bool setupModelInstance(CDeformableModelInstance* instance, String& error) const;

  int32_t partCount = 0;
  DynamicString modelName;
  DynamicString variantName;
  std::vector<CCharacterInfoRule> rules;
};
