/*
 * CDynamicFloat and CKeyFrameControl are checked against binary records built by the tool writers.
 * Each test writes records into a Records buffer, turns the buffer into an input stream and calls
 * loadBinary. It then checks how far tell() moved, which fields were set, the range from
 * getMaxValue and getMinValue, and getMemorySizeInBytes. Damaged records go through
 * fatalMessageOf, which turns a fatal report into its message text. The last two tests set fields
 * by hand and call computeConst and compute directly, with no stream.
 */
#include <gtest/gtest.h>

#include <vector>

#include "effects/dynamic_float.h"
#include "core/memory_stream.h"
#include "core/fatal_capture.h"
#include "tools/param_record_writer.h"

namespace {

// Bytes written by the record writers, then read back.
struct Records {
  COutStreamMemory out;
  CInStreamMemory in;
  // Call only after every write for this buffer: the detach hands the bytes written so far to in,
  // and loadBinary reads them from the start.
  CInStream& reader() {
    out.detachToInStreamMemory(in);
    return in;
  }
};

}  // namespace

TEST(DynamicFloat, ConstructorDefaults) {
  CDynamicFloat f;
  EXPECT_EQ(f.mode, 0);
  EXPECT_EQ(f.timeScaled, 0);
  EXPECT_EQ(f.constant, 0.0f);
  EXPECT_EQ(f.timeOrigin, 0.0f);
  EXPECT_EQ(f.waveform.type, eWaveType_Constant);
  EXPECT_EQ(f.waveform.amplitude, 0.0f);
  EXPECT_EQ(f.keys.mode, 0);
  EXPECT_EQ(f.keys.keys.n(), 0);
  EXPECT_EQ(f.samples.n(), 0);
  EXPECT_EQ(f.samples.maxAlloc, 128);
  const float expected[14] = {0, 1, 0, 1, 0, 100, 0, 1000, 0.1f, 0.1f, 0.01f, 0.01f, 0, 0};
  for (int i = 0; i < 14; ++i) EXPECT_EQ(f.graphSettings.values[i], expected[i]) << i;
  // setYAxisMinMax writes its four arguments to slots 2, 3, 6 and 7 in that order and leaves the
  // rest alone, so slot 5 keeps its default of 100.
  f.graphSettings.setYAxisMinMax(-1, 2, -3, 4);
  EXPECT_EQ(f.graphSettings.values[2], -1.0f);
  EXPECT_EQ(f.graphSettings.values[3], 2.0f);
  EXPECT_EQ(f.graphSettings.values[6], -3.0f);
  EXPECT_EQ(f.graphSettings.values[7], 4.0f);
  EXPECT_EQ(f.graphSettings.values[5], 100.0f);
}

TEST(DynamicFloat, ConstantRecordReadsSixteenBytes) {
  Records r;
  writeDynamicFloatConstant(r.out, 2.5f, 1);
  writeInt32LE(r.out, 0x7777);  // whatever follows is left alone
  CInStream& in = r.reader();
  CDynamicFloat f;
  f.loadBinary(in);
  // 16 is the 12-byte head every record starts with plus one 4-byte constant; the trailing int is
  // never read.
  EXPECT_EQ(in.tell(), 16);
  EXPECT_EQ(f.mode, 0);
  EXPECT_EQ(f.timeScaled, 1);
  EXPECT_EQ(f.getMaxValue(), 2.5f);
  EXPECT_EQ(f.getMinValue(), 2.5f);
  EXPECT_EQ(f.getMemorySizeInBytes(), 0);
}

TEST(DynamicFloat, KeyframedRecords) {
  Records r;
  writeDynamicFloatHeader(r.out, 1);
  writeKeyFrameRecord(r.out, 2, {});
  writeDynamicFloatHeader(r.out, 1);
  writeKeyFrameRecord(r.out, 1, {{0, 1}, {1, -3}, {2, 4}});
  CInStream& in = r.reader();

  CDynamicFloat empty;
  empty.loadBinary(in);
  // 24 = a 12-byte head plus a 12-byte keyframe head with a count of zero; with no keys the range
  // is 0 both ways.
  EXPECT_EQ(in.tell(), 24);
  EXPECT_EQ(empty.keys.mode, 2);
  EXPECT_EQ(empty.getMaxValue(), 0.0f);
  EXPECT_EQ(empty.getMinValue(), 0.0f);
  EXPECT_EQ(empty.getMemorySizeInBytes(), 0);

  CDynamicFloat f;
  f.loadBinary(in);
  // The second record takes 48 bytes: a 12-byte head, a 12-byte keyframe head and three keys of 8
  // bytes (time and value), so tell reaches 72.
  EXPECT_EQ(in.tell(), 24 + 24 + 24);
  ASSERT_EQ(f.keys.keys.n(), 3);
  EXPECT_EQ(f.keys.keys[1].time, 1.0f);
  EXPECT_EQ(f.keys.keys[1].value, -3.0f);
  EXPECT_EQ(f.getMaxValue(), 4.0f);
  EXPECT_EQ(f.getMinValue(), -3.0f);
  // The memory size counts only key storage: 3 keys × 8 bytes = 24.
  EXPECT_EQ(f.getMemorySizeInBytes(), 24);
}

TEST(DynamicFloat, WaveformRangeIsBiasPlusMinusAmplitudeWhateverTheType) {
  for (int32_t type : {0, 1, 3, 6, 99}) {
    Records r;
    writeDynamicFloatHeader(r.out, 2);
    // After the type come bias 1.5, amplitude 0.25, frequency 2 and phase 0.125; the range is 1.5
    // ± 0.25 even for the unknown type 99.
    writeWaveformRecord(r.out, type, 1.5f, 0.25f, 2.0f, 0.125f);
    CInStream& in = r.reader();
    CDynamicFloat f;
    f.loadBinary(in);
    // A 12-byte head plus a waveform record of six 4-byte fields.
    EXPECT_EQ(in.tell(), 12 + 24);
    EXPECT_EQ(f.waveform.type, type);
    EXPECT_EQ(f.waveform.frequency, 2.0f);
    EXPECT_EQ(f.waveform.phaseShift, 0.125f);
    EXPECT_EQ(f.getMaxValue(), 1.75f) << type;
    EXPECT_EQ(f.getMinValue(), 1.25f) << type;
  }
}

TEST(DynamicFloat, UnknownModeReadsOnlyTheHeadAndKeepsTheOtherFields) {
  Records r;
  writeDynamicFloatHeader(r.out, 7);
  writeFloatLE(r.out, 9.0f);
  CInStream& in = r.reader();
  CDynamicFloat f;
  f.constant = 3.0f;
  f.loadBinary(in);
  EXPECT_EQ(in.tell(), 12);
  EXPECT_EQ(f.mode, 7);
  // An unknown mode leaves the constant set before loading and reports a range of 0.
  EXPECT_EQ(f.constant, 3.0f);
  EXPECT_EQ(f.getMaxValue(), 0.0f);
  EXPECT_EQ(f.getMinValue(), 0.0f);
}

TEST(DynamicFloat, ShortStreamReadsZeros) {
  Records r;
  writeDynamicFloatHeader(r.out, 0);
  r.out.write("\x01\x02", 2);  // half a constant
  CInStream& in = r.reader();
  CDynamicFloat f;
  f.constant = 5.0f;
  f.loadBinary(in);
  // A short read gives zero, so the 5.0 set before loading is overwritten.
  EXPECT_EQ(f.constant, 0.0f);

  Records k;  // a keyframe head without its count: no keys
  writeDynamicFloatHeader(k.out, 1);
  writeInt32LE(k.out, 1);
  writeInt32LE(k.out, 1);
  CDynamicFloat g;
  g.loadBinary(k.reader());
  // The keyframe head is read, and the missing count leaves no keys.
  EXPECT_EQ(g.keys.mode, 1);
  EXPECT_EQ(g.keys.keys.n(), 0);
}

TEST(DynamicFloat, WrongVersionsAndDamagedCountsAreFatal) {
  struct Case {
    const char* expected;
    void (*write)(COutStream&);
  } cases[] = {
      {"Wrong CDynamicFloat binary version", [](COutStream& o) { writeDynamicFloatHeader(o, 0, 0, 2); }},
      {"Wrong CDynamicFloat binary version", [](COutStream& o) {}},
      {"Wrong CKeyFrameControl binary version",
       [](COutStream& o) { writeDynamicFloatHeader(o, 1); writeKeyFrameRecord(o, 1, {}, 0); }},
      {"Wrong CWaveformControl binary version",
       [](COutStream& o) { writeDynamicFloatHeader(o, 2); writeWaveformRecord(o, 1, 0, 0, 0, 0, 3); }},
      {"CKeyFrameControl - Bad key count -1",
       [](COutStream& o) { writeDynamicFloatHeader(o, 1); writeInt32LE(o, 1); writeInt32LE(o, 1); writeInt32LE(o, -1); }},
      {"CKeyFrameControl - Bad key count 1000000",  // far more keys than bytes
       [](COutStream& o) {
         writeDynamicFloatHeader(o, 1); writeInt32LE(o, 1); writeInt32LE(o, 1); writeInt32LE(o, 1000000);
         writeFloatLE(o, 0); writeFloatLE(o, 1);
       }},
  };
  // Each case gets a fresh buffer and compares the text between "Msg: " and "\nFile: " of the
  // caught report.
  for (const Case& c : cases) {
    Records r;
    c.write(r.out);
    CInStream& in = r.reader();
    EXPECT_EQ(fatalMessageOf([&] {
                CDynamicFloat f;
                f.loadBinary(in);
              }),
              c.expected);
  }
}

TEST(DynamicFloat, ComputeConstByMode) {
  CDynamicFloat f;
  f.constant = 2.0f;
  EXPECT_EQ(f.computeConst(3.0f), 2.0f);
  // Scaled by t - timeOrigin: 2 × (3 - 0) gives the 6 checked below.
  f.timeScaled = 1;
  EXPECT_EQ(f.computeConst(3.0f), 6.0f);   // scaled by t - origin
  f.mode = 7;
  EXPECT_EQ(f.computeConst(3.0f), 0.0f);   // unknown mode: 0, unscaled
  f.mode = 2;
  f.timeScaled = 0;
  // Mode 2 reads the waveform: at amplitude 1 and frequency 1, on-on-off gives 1 at t 0.5 and 0 at
  // t 0.7, and square gives 0 at t 0.25 and 1 at t 0.75.
  f.waveform.type = eWaveType_OnOnOff;
  f.waveform.amplitude = 1.0f;
  f.waveform.frequency = 1.0f;
  EXPECT_EQ(f.computeConst(0.5f), 1.0f);
  EXPECT_EQ(f.computeConst(0.7f), 0.0f);
  f.waveform.type = eWaveType_Square;
  EXPECT_EQ(f.computeConst(0.25f), 0.0f);
  EXPECT_EQ(f.computeConst(0.75f), 1.0f);
  // Mode 1 uses the keys: keyframe mode 1 interpolates between (1, 10) and (3, 20), so t 2,
  // halfway between them, gives 15.
  f.mode = 1;
  f.keys.mode = 1;
  f.keys.keys.add() = {1.0f, 10.0f};
  f.keys.keys.add() = {3.0f, 20.0f};
  EXPECT_EQ(f.computeConst(2.0f), 15.0f);
}

TEST(KeyFrameControl, ComputeClampedLoopedAndOtherModes) {
  struct Case {
    int mode;
    std::vector<CKeyFrameControl::SKeyFrame> keys;
    float t, expected;
  };
  const std::vector<CKeyFrameControl::SKeyFrame> two = {{0.0f, 4.0f}, {2.0f, 8.0f}};
  // Mode 1 clamps to the end keys and interpolates between them: t 0.5 is a quarter of the way, 4
  // + 4 × 0.25 = 5. Mode 2 wraps t by the last key's time of 2: t 3 becomes 1, giving 6, and t 4
  // becomes 0, giving 4.
  const Case cases[] = {
      {1, {}, 1.0f, 0.0f},                        // no keys
      {0, {{5.0f, 3.0f}}, 0.0f, 3.0f},            // one key: its value whatever the mode
      {0, two, 1.0f, 0.0f},                       // mode 0
      {1, two, -1.0f, 4.0f},                      // before the first key
      {1, two, 9.0f, 8.0f},                       // after the last
      {1, two, 0.5f, 5.0f},
      {2, two, 3.0f, 6.0f},                       // looping: t 3 is t 1
      {2, two, 4.0f, 4.0f},
      // Before key 0: keys 0 and 1, their zero span counted as 1: 6 x -0.25 + 2 x 1.25.
      {2, {{0.5f, 2.0f}, {0.5f, 6.0f}, {1.0f, 0.0f}}, 0.25f, 1.0f},
      {2, {{0.0f, 1.0f}, {0.0f, 9.0f}}, 3.0f, 1.0f},                  // a last key at time 0: the first value
      {9, two, 1.0f, 4.0f},                       // other modes: the first value
  };
  for (const Case& c : cases) {
    CKeyFrameControl k;
    k.mode = c.mode;
    for (const auto& key : c.keys) k.keys.add() = key;
    EXPECT_FLOAT_EQ(k.compute(c.t), c.expected) << "mode " << c.mode << " t " << c.t;
  }
}
