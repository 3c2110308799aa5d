/*
 * Reads a character-info variant from a binary stream, keeping only the part count, model and
 * variant names and the rules while reading past everything else. Helpers read little-endian
 * 32-bit values, check each record count against the bytes left, and skip zero-terminated strings;
 * truncation or a count that cannot fit is reported through GTFO. The reads must follow the file
 * layout exactly, since no section carries a length to skip by. setupModelInstance then only hands
 * on the model name.
 */
#include "characters/character_info_variant.h"

#include <climits>
#include <cstring>

#include "anim/skeleton_modelinstance.h"
#include "core/fatal.h"
#include "core/stream.h"

namespace {

int64_t bytesLeft(CInStream& in) {
  // An unknown length or position assumes INT_MAX bytes left so no count is rejected; a position
  // past the end gives 0.
  const int length = in.getLength(), at = in.tell();
  if (length < 0 || at < 0) return INT_MAX;
  return length > at ? int64_t(length) - at : 0;
}

uint32_t readU32(CInStream& in) {
  uint8_t b[4];
  if (in.read(b, 4) != 4) GTFO("CCharacterInfoVariant::loadBinary - truncated at byte %d", in.tell());
  // Little-endian: the bytes 01 00 00 00 give 1.
  return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

// A count of records each at least minBytes long that the stream still holds.
int32_t readCount(CInStream& in, int minBytes) {
  const uint32_t n = readU32(in);
  // The product is formed in 64 bits; a count of 100 with minBytes 25 needs 2500 bytes left.
  if (int64_t(n) * minBytes > bytesLeft(in)) GTFO("CCharacterInfoVariant::loadBinary - count %u does not fit the file", n);
  return int32_t(n);
}

// Reads up to and including the terminating zero byte; end of stream first is fatal.
void skipString(CInStream& in) {
  for (;;) {
    const int c = in.getChar();
    if (c == 0) return;
    if (c < 0) GTFO("CCharacterInfoVariant::loadBinary - truncated at byte %d", in.tell());
  }
}

void skipMaterialEntries(CInStream& in, int count) {
  for (int i = 0; i < count; ++i) {
    skipString(in);  // not yet built: the material, from the material cache
    skipString(in);  // the model material it replaces
  }
}

}  // namespace

void CCharacterInfoVariant::loadBinary(CInStream& in) {
  uint8_t b[4] = {};
  // A short read gives 0 rather than stopping, so it reaches the version check.
  const int32_t version = in.read(b, 4) == 4 ? int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 |
                                                       uint32_t(b[3]) << 24)
                                             : 0;
  if (version != kVersion)
    GTFO("CCharacterInfoVariant::loadBinary - Bad version %d should be %d", version, kVersion);
  // The second argument is each record's smallest size, used only for the fit check.
  partCount = readCount(in, 25);
  const int32_t materialCount = readCount(in, 2), decalCount = readCount(in, 2), ruleCount = readCount(in, 12);
  for (int p = 0; p < partCount; ++p) {
    const int32_t variantCount = readCount(in, 10);
    // Five 32-bit values are read and discarded.
    for (int i = 0; i < 5; ++i) readU32(in);  // flags and the four kept integers
    skipString(in);
    for (int v = 0; v < variantCount; ++v) {
      const int32_t materials = readCount(in, 2);
      readU32(in);  // flags
      skipString(in);
      skipString(in);
      skipMaterialEntries(in, materials);
    }
  }
  modelName.readBinary(in, 0);
  variantName.readBinary(in, 0);
  readU32(in);  // cloth flag
  for (int i = 0; i < 4; ++i) skipString(in);  // voice name, second text, voice bone, lip-sync name
  skipMaterialEntries(in, materialCount);
  skipMaterialEntries(in, decalCount);
  // Earlier rules are dropped, then one rule per count loads itself in order.
  rules.clear();
  rules.resize(size_t(ruleCount));
  for (CCharacterInfoRule& rule : rules) rule.loadBinary(in);
}

bool CCharacterInfoVariant::setupModelInstance(CDeformableModelInstance* instance, String& error) const {
  // A null instance fails with an error; otherwise only the model name is set.
  if (!instance) {
    error = "No model or parts";
    return false;
  }
  instance->setModelName(modelName);  // not yet built: parts, materials and rules
  return true;
}
