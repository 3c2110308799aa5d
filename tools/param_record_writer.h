#pragma once
// Writers of the little-endian parameter records that effect and model files
// carry: waveform records, keyframe controls, dynamic floats and user-data
// lists. Each takes the record's version so that tests can write bad ones.
// Results are false when the stream took fewer bytes than written.

#include <cstdint>
#include <string>
#include <vector>

class COutStream;

bool writeInt32LE(COutStream& out, int32_t value);
bool writeFloatLE(COutStream& out, float value);

bool writeWaveformRecord(COutStream& out, int32_t type, float bias, float amplitude, float frequency,
                         float phaseShift, int32_t version = 1);

struct SKeyFrameRecordKey {
  float time;
  float value;
};
bool writeKeyFrameRecord(COutStream& out, int32_t mode, const std::vector<SKeyFrameRecordKey>& keys,
                         int32_t version = 1);

// The 12-byte head of a dynamic float; the mode's body follows (the constant,
// a keyframe record, a waveform record, or nothing).
bool writeDynamicFloatHeader(COutStream& out, int32_t mode, int32_t timeScaled = 0, int32_t version = 1);
bool writeDynamicFloatConstant(COutStream& out, float constant, int32_t timeScaled = 0);

struct SUserDataRecordItem {
  std::string name;      // hashed with computeStringHashIgnoreCase(name, 0)
  int32_t type;          // 0 text, 1 integer, 2 float, others: no value bytes
  int32_t intValue = 0;
  float floatValue = 0.0f;
  std::string text;      // type 0: written with its NUL, padded with zeros to a multiple of 4

  static SUserDataRecordItem integer(const char* name, int32_t v) { return {name, 1, v, 0.0f, ""}; }
  static SUserDataRecordItem real(const char* name, float v) { return {name, 2, 0, v, ""}; }
  static SUserDataRecordItem string(const char* name, const char* t) { return {name, 0, 0, 0.0f, t}; }
  static SUserDataRecordItem typed(const char* name, int32_t type) { return {name, type, 0, 0.0f, ""}; }
};
bool writeUserDataList(COutStream& out, const std::vector<SUserDataRecordItem>& items, int32_t version = 1);
