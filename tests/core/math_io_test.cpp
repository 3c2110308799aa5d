/*
 * Tests the little-endian stream form of the math records. Each float field is written as four
 * bytes, low byte first, in field order; CXForm's fourth column is included. Reading restores the
 * fields, consecutive records come off one stream in order, and a short input fails without
 * changing the target. A write into a fixed buffer too small for the record fails.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/bounding_box.h"
#include "core/math_io.h"
#include "core/memory_stream.h"
#include "math_test_helpers.h"

namespace {

// Copies each float's bits into an integer and emits its four bytes low byte first; this is the
// expected on-stream form.
std::vector<uint8_t> le(std::initializer_list<float> values) {
  std::vector<uint8_t> bytes;
  for (float f : values) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    for (int k = 0; k < 4; ++k) bytes.push_back(uint8_t(u >> (8 * k)));
  }
  return bytes;
}

template <class T>
std::vector<uint8_t> written(const T& value) {
  COutStreamMemory out;
  EXPECT_TRUE(writeLittleEndian(out, value));
  return std::vector<uint8_t>(out.buffer(), out.buffer() + out.length());
}

template <class T>
bool readBack(const std::vector<uint8_t>& bytes, T& value) {
  CInStreamMemory in(bytes.data(), int(bytes.size()));
  return readLittleEndian(in, value);
}

}  // namespace

TEST(MathRecords, WriteLittleEndianFloatsInFieldOrder) {
  EXPECT_EQ(written(CVector(1.0f, -2.0f, 0.5f)), le({1.0f, -2.0f, 0.5f}));
  std::vector<uint8_t> one = written(CVector(1.0f, 0, 0));
  EXPECT_EQ(one[0], 0x00);
  // 1.0f has the bit pattern 0x3f800000, so the low byte 0x00 comes first and 0x3f last.
  EXPECT_EQ(one[3], 0x3f);
  EXPECT_EQ(written(CEulerAngles(0.1f, 0.2f, 0.3f)), le({0.1f, 0.2f, 0.3f}));  // pitch, heading, bank
  CMatrix c = {{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}};
  EXPECT_EQ(written(c), le({1, 2, 3, 4, 5, 6, 7, 8, 9}));
  CXForm x = {{{1, 2, 3, 90}, {4, 5, 6, 91}, {7, 8, 9, 92}, {10, 11, 12, 93}}};
  // The 4x4 transform is written row by row, fourth column included.
  EXPECT_EQ(written(x), le({1, 2, 3, 90, 4, 5, 6, 91, 7, 8, 9, 92, 10, 11, 12, 93}));
  CBoundingBox3D b = {{-1, -2, -3}, {1, 2, 3}};
  EXPECT_EQ(written(b), le({-1, -2, -3, 1, 2, 3}));
}

TEST(MathRecords, ReadBackEveryRecord) {
  CVector v;
  ASSERT_TRUE(readBack(le({1.5f, -2, 3}), v));
  EXPECT_EQ(v, CVector(1.5f, -2, 3));
  CEulerAngles e;
  ASSERT_TRUE(readBack(le({0.1f, 0.2f, 0.3f}), e));
  EXPECT_EQ(e, CEulerAngles(0.1f, 0.2f, 0.3f));
  CMatrix c;
  ASSERT_TRUE(readBack(le({1, 2, 3, 4, 5, 6, 7, 8, 9}), c));
  EXPECT_EQ(c.m[1][2], 6.0f);
  EXPECT_EQ(c.m[2][0], 7.0f);
  CXForm x;
  ASSERT_TRUE(readBack(le({1, 2, 3, 90, 4, 5, 6, 91, 7, 8, 9, 92, 10, 11, 12, 93}), x));
  EXPECT_EQ(x.m[3][0], 10.0f);
  EXPECT_EQ(x.m[2][3], 92.0f) << "the fourth column is carried as read";
  CBoundingBox3D b;
  ASSERT_TRUE(readBack(le({-1, -2, -3, 1, 2, 3}), b));
  EXPECT_EQ(b.min, CVector(-1, -2, -3));
  EXPECT_EQ(b.max, CVector(1, 2, 3));

  // Consecutive records come off one stream in order.
  std::vector<uint8_t> two = le({1, 2, 3, 4, 5, 6});
  CInStreamMemory in(two.data(), int(two.size()));
  CVector a, d;
  ASSERT_TRUE(readLittleEndian(in, a));
  ASSERT_TRUE(readLittleEndian(in, d));
  EXPECT_EQ(d, CVector(4, 5, 6));
  // Both records have been read, so a third read finds the stream empty.
  EXPECT_FALSE(readLittleEndian(in, a));
}

TEST(MathRecords, ShortReadsFailAndLeaveTheValue) {
  std::vector<uint8_t> bytes = le({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15});
  // 0, 1 and 11 bytes are all short of the 12 a vector needs, so the read fails and the value
  // keeps its sevens. Likewise 60 bytes is one float short of a transform's 64, and 23 is one byte
  // short of a box's 24.
  for (int n : {0, 1, 11}) {
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + n);
    CVector v(7, 7, 7);
    EXPECT_FALSE(readBack(cut, v)) << n;
    EXPECT_EQ(v, CVector(7, 7, 7));
  }
  std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + 60);
  CXForm x = kXFormIdentity;
  EXPECT_FALSE(readBack(cut, x));
  EXPECT_TRUE(x == kXFormIdentity);
  CBoundingBox3D b = {{0, 0, 0}, {0, 0, 0}};
  EXPECT_FALSE(readBack(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 23), b));
  EXPECT_EQ(b.max, vzero);

  uint8_t small[8];
  COutStreamMemory full(small, sizeof(small));
  // The 8-byte buffer cannot hold the 12-byte record.
  EXPECT_FALSE(writeLittleEndian(full, CVector(1, 2, 3))) << "a fixed buffer too small for the record";
}
