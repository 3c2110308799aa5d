#pragma once
// Character infos: the appearances (variants) of one character, read from
// "data\<name>.cib" (version 16, variant blocks version 13) or "_cib"
// package chunks, kept by a manager of at most 64 infos until the next level
// change. An info also resolves a list of animation names into indices of
// its first variant's skeleton.
//
// ".cib" (little-endian): version 16; variant block version 13; the
// asset-build dependency list; the character name in 80 bytes; the variant
// count V; V variant blocks.
//
// Part rules switch model parts of an instance when a variant dresses it:
//   1 show one listed part at random (the others hidden)
//   2 as 1, with one more outcome that shows none
//   3 show the parts when every master part is shown, else hide them
//   4 hide the parts when every master part is shown
//   5 show the parts when every master part is shown
// Rule record: kind, part count N, N int16 parts, master count M, M int16
// masters; the master list ends at its first negative entry.

#include <cstdint>

#include "core/ql_string.h"

class CInStream;
class CStrList;
class CDeformableModelInstance;
class CCharacterInfoVariant;

class CCharacterInfoRule {
public:
  CCharacterInfoRule() = default;
  ~CCharacterInfoRule();
  CCharacterInfoRule(CCharacterInfoRule&& other) noexcept;
  CCharacterInfoRule& operator=(CCharacterInfoRule&& other) noexcept;
  CCharacterInfoRule(const CCharacterInfoRule&) = delete;
  CCharacterInfoRule& operator=(const CCharacterInfoRule&) = delete;

  // Fatal on a negative count or one the stream cannot hold.
  void loadBinary(CInStream& in);
  void apply(CDeformableModelInstance* instance) const;
  // False without masters, without an instance or with an empty list.
  bool allMastersVisible(const CDeformableModelInstance* instance) const;

  int32_t kind = 0;
  int32_t partCount = 0;
  int16_t* parts = nullptr;
  int16_t* masters = nullptr;
  int32_t masterCapacity = 0;
};

class CCharacterInfo {
public:
  static constexpr int kVersion = 16;
  static constexpr int kNameSize = 80;

  CCharacterInfo() = default;
  ~CCharacterInfo();
  CCharacterInfo(const CCharacterInfo&) = delete;
  CCharacterInfo& operator=(const CCharacterInfo&) = delete;

  // Version checks give the error and false; a broken variant block is fatal.
  bool loadBinary(CInStream& in, String& error);
  void freeMemory();
  // Null past the end; a random variant for a negative index (null without variants).
  CCharacterInfoVariant* getVariant(int index) const;
  // "random" (any case) picks at random; otherwise the first variant of that name.
  CCharacterInfoVariant* getVariant(const char* variantName) const;
  bool setupAnimations(const char* const* names, int count, String& error);
  bool setupVariantModelInstance(CCharacterInfoVariant* variant, CDeformableModelInstance* instance,
                                 String& error) const;

  char name[kNameSize] = "";
  int32_t variantCount = 0;
  CCharacterInfoVariant* variants = nullptr;
  int32_t animationCount = 0;
  int16_t* animationIndices = nullptr;  // -1 where the skeleton has no such animation
};

class CCharacterInfoManager {
public:
  static constexpr int kMaxInfos = 64;

  ~CCharacterInfoManager() { kill(); }
  // Finds or loads the info; with names, rebuilds its animation table (a
  // failure leaves the info listed with no table and answers null).
  static CCharacterInfo* getCharacterInfo(const char* infoName, const char* const* animationNames, int count,
                                          String& error, CStrList& warnings);
  static void packageHandler__cib(int32_t tag, const char* chunkName, CInStream& stream);
  static void kill();
  static void reset() { kill(); }

  static int infoCount;
  static CCharacterInfo* infoList[kMaxInfos];
};

extern CCharacterInfoManager theCharacterInfoManager;
