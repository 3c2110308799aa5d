/*
 * Writes little-endian parameter records to a COutStream, each a version word followed by its
 * fields, all built on writeInt32LE and writeFloatLE. Every writer chains its writes with &&, so
 * the first short write stops the record and makes the result false.
 */
#include "tools/param_record_writer.h"

#include <cstring>

#include "core/stream.h"
#include "core/string_utils.h"

// Low byte first, so -2 becomes FE FF FF FF; true only when the stream took all four bytes.
bool writeInt32LE(COutStream& out, int32_t value) {
  const uint32_t v = uint32_t(value);
  const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
  return out.write(b, 4) == 4;
}

// The float's IEEE bit pattern, copied bit for bit and written as a 32-bit integer.
bool writeFloatLE(COutStream& out, float value) {
  int32_t bits;
  std::memcpy(&bits, &value, 4);
  return writeInt32LE(out, bits);
}

bool writeWaveformRecord(COutStream& out, int32_t type, float bias, float amplitude, float frequency,
                         float phaseShift, int32_t version) {
  return writeInt32LE(out, version) && writeInt32LE(out, type) && writeFloatLE(out, bias) &&
         writeFloatLE(out, amplitude) && writeFloatLE(out, frequency) && writeFloatLE(out, phaseShift);
}

bool writeKeyFrameRecord(COutStream& out, int32_t mode, const std::vector<SKeyFrameRecordKey>& keys,
                         int32_t version) {
  // The count is the vector's size; once ok is false, && skips every later write.
  bool ok = writeInt32LE(out, version) && writeInt32LE(out, mode) && writeInt32LE(out, int32_t(keys.size()));
  for (const SKeyFrameRecordKey& k : keys) ok = ok && writeFloatLE(out, k.time) && writeFloatLE(out, k.value);
  return ok;
}

// Fields are written as version, timeScaled, mode, which is not the parameter order.
bool writeDynamicFloatHeader(COutStream& out, int32_t mode, int32_t timeScaled, int32_t version) {
  return writeInt32LE(out, version) && writeInt32LE(out, timeScaled) && writeInt32LE(out, mode);
}

bool writeDynamicFloatConstant(COutStream& out, float constant, int32_t timeScaled) {
  return writeDynamicFloatHeader(out, 0, timeScaled) && writeFloatLE(out, constant);
}

bool writeUserDataList(COutStream& out, const std::vector<SUserDataRecordItem>& items, int32_t version) {
  bool ok = writeInt32LE(out, version) && writeInt32LE(out, int32_t(items.size()));
  for (const SUserDataRecordItem& item : items) {
    // Each item starts with the case-insensitive name hash and the type; types other than 0, 1 and
    // 2 write nothing more.
    ok = ok && writeInt32LE(out, computeStringHashIgnoreCase(item.name.c_str(), 0)) && writeInt32LE(out, item.type);
    if (item.type == 1) {
      ok = ok && writeInt32LE(out, item.intValue);
    } else if (item.type == 2) {
      ok = ok && writeFloatLE(out, item.floatValue);
    } else if (item.type == 0) {
      // Text goes out with its NUL and is zero-padded to a multiple of 4: ab takes 3 bytes plus
      // one pad byte, abc exactly 4.
      const int size = int(item.text.size()) + 1;
      ok = ok && out.write(item.text.c_str(), size) == size;
      for (int pad = size; pad % 4 != 0; ++pad) ok = ok && out.putChar(0) == 0;
    }
  }
  return ok;
}
