// The copy codec moves blocks; it must leave every stream as the
// byte-at-a-time copy does: the same result, the same bytes written, the
// input stopped at the same byte, on memory and other streams, on outputs
// that fill at every point around the block size and on inputs that end or
// fail part way.
#include <gtest/gtest.h>

#include <string>

#include "tests/core/codec_test_util.h"

namespace {

// The copy as one byte at a time through getChar and putChar, the form the
// block copy must match.
int32_t byteCopy(CInStream* input, COutStream* output) {
  for (;;) {
    int c = input->getChar();
    if (c == -1) return 1;
    if (c < 0) return 0;
    int r = output->putChar(uint8_t(c));
    if (r != 0) {
      input->ungetChar(c);
      return r == -1 ? 2 : 0;
    }
  }
}

// An input that is not a memory stream: reads give at most `piece` bytes,
// and from byte `failAt` on every read fails (-2), as a file whose refill
// failed does.
class CPieceIn : public CInStream {
public:
  CPieceIn(const Bytes& data, int piece, int failAt) : m_in(data.data(), int(data.size())), m_piece(piece),
                                                       m_failAt(failAt) {}
  int close() override { return m_in.close(); }
  int getChar() override { return failing() ? -2 : m_in.getChar(); }
  int getCharAt(int position) override { return m_in.getCharAt(position); }
  int ungetChar(int character) override { return m_in.ungetChar(character); }
  int peek() override { return failing() ? -2 : m_in.peek(); }
  int read(void* destination, int count) override {
    if (failing()) return -2;
    if (count > m_piece) count = m_piece;
    if (m_failAt >= 0 && count > m_failAt - m_in.tell()) count = m_failAt - m_in.tell();
    return m_in.read(destination, count);
  }
  int seek(int offset, int origin) override { return m_in.seek(offset, origin); }
  int tell() override { return m_in.tell(); }
  int ok() override { return m_in.ok(); }
  int eof() override { return m_in.eof(); }

private:
  bool failing() { return m_failAt >= 0 && m_in.tell() >= m_failAt; }
  CInStreamMemory m_in;
  int m_piece, m_failAt;
};

// An output that is not a memory stream, over a fixed buffer: writes take
// what fits, and past `failAt` bytes every write and putChar fails (-2).
class CFixedOut : public COutStream {
public:
  CFixedOut(int room, int failAt) : m_out(m_bytes.data(), 0), m_failAt(failAt) {
    m_bytes.resize(size_t(room));
    m_out.open(m_bytes.data(), room);
  }
  int putChar(uint8_t c) override { return failing(1) ? -2 : m_out.putChar(c); }
  int write(const void* source, int count) override {
    if (count > 0 && failing(count)) return -2;
    return m_out.write(source, count);
  }
  int tell() override { return m_out.tell(); }
  Bytes written() const { return Bytes(m_bytes.begin(), m_bytes.begin() + m_out.length()); }

private:
  bool failing(int count) { return m_failAt >= 0 && m_out.tell() + count > m_failAt; }
  Bytes m_bytes;
  COutStreamMemory m_out;
  int m_failAt;
};

enum class EIn { Memory, Pieces, Failing };
enum class EOut { Fixed, Growable, Forwarded, Failing };

struct SOutcome {
  int32_t result;
  int inputAt;
  Bytes written;
  bool operator==(const SOutcome&) const = default;
};

SOutcome runCopy(bool blocks, const Bytes& data, EIn inKind, EOut outKind, int room) {
  const int failIn = int(data.size()) / 2 + 1;
  CInStreamMemory memoryIn(data.data(), int(data.size()));
  CPieceIn pieceIn(data, 1000, inKind == EIn::Failing ? failIn : -1);
  CInStream* in = inKind == EIn::Memory ? static_cast<CInStream*>(&memoryIn) : &pieceIn;
  Bytes fixed(size_t(room) + 1);
  COutStreamMemory fixedOut(fixed.data(), room), growable;
  CFixedOut other(room, outKind == EOut::Failing ? room / 2 + 3 : -1);
  COutStream* out = outKind == EOut::Fixed      ? static_cast<COutStream*>(&fixedOut)
                    : outKind == EOut::Growable ? static_cast<COutStream*>(&growable)
                                                : &other;
  CCodec copy;
  SOutcome o;
  o.result = blocks ? copy.convertData(in, out) : byteCopy(in, out);
  o.inputAt = in->tell();
  switch (outKind) {
    case EOut::Fixed: o.written.assign(fixed.begin(), fixed.begin() + fixedOut.length()); break;
    case EOut::Growable: o.written.assign(growable.buffer(), growable.buffer() + growable.length()); break;
    default: o.written = other.written(); break;
  }
  return o;
}

TEST(CopyCodec, BlocksLeaveEveryStreamAsTheByteCopyDoes) {
  for (int size : {0, 1, 4095, 4096, 4097, 10000}) {
    const Bytes data = randomBytes(size_t(size), uint32_t(size) + 3);
    for (EIn in : {EIn::Memory, EIn::Pieces, EIn::Failing})
      for (EOut out : {EOut::Fixed, EOut::Growable, EOut::Forwarded, EOut::Failing})
        for (int room : {0, 1, size - 1, size, size + 1, 4096, 4097, 9000}) {
          if (room < 0 || (out == EOut::Growable && room != 0)) continue;
          SCOPED_TRACE("size " + std::to_string(size) + " input " + std::to_string(int(in)) + " output " +
                       std::to_string(int(out)) + " room " + std::to_string(room));
          const SOutcome want = runCopy(false, data, in, out, room), got = runCopy(true, data, in, out, room);
          EXPECT_EQ(got.result, want.result);
          EXPECT_EQ(got.inputAt, want.inputAt);
          EXPECT_EQ(got.written.size(), want.written.size());
          EXPECT_TRUE(got.written == want.written);
        }
  }
}

TEST(CopyCodec, FullOutputAndShortInputReportExactCounts) {
  const Bytes data = randomBytes(9000, 11);
  CCodec* copy = getCodec(kCodecCopy, false);
  // Output full one byte before the input ends: 2, and the byte left over
  // stays with the input.
  Bytes out(8999);
  int32_t source = 9000, destination = 8999;
  EXPECT_EQ(copy->convertBufferToBuffer(data.data(), source, out.data(), destination, false), 0);
  EXPECT_EQ(source, 1);
  EXPECT_EQ(destination, 0);
  CInStreamMemory in(data.data(), 9000);
  COutStreamMemory sink(out.data(), 8999);
  EXPECT_EQ(copy->convertData(&in, &sink), 2);
  EXPECT_EQ(in.tell(), 8999);
  EXPECT_TRUE(Bytes(data.begin(), data.begin() + 8999) == out);
  // Output exactly as long as the input: the input ends first, so 1.
  source = destination = 9000;
  out.assign(9000, 0);
  EXPECT_EQ(copy->convertBufferToBuffer(data.data(), source, out.data(), destination, true), 1);
  EXPECT_EQ(source, 0);
  EXPECT_EQ(destination, 0);
  EXPECT_TRUE(out == data);
  // Input shorter than the room: all of it, the rest of the room reported.
  source = 4097;
  destination = 9000;
  EXPECT_EQ(copy->convertBufferToBuffer(data.data(), source, out.data(), destination, true), 1);
  EXPECT_EQ(source, 0);
  EXPECT_EQ(destination, 9000 - 4097);
  // Skipping counts what it passed over and stops the input there, from a
  // memory stream and from another kind.
  CInStreamMemory skipMemory(data.data(), 9000);
  EXPECT_EQ(copy->skipData(&skipMemory, 5000, false), 5000);
  EXPECT_EQ(skipMemory.tell(), 5000);
  CPieceIn skipOther(data, 1000, -1);
  EXPECT_EQ(copy->skipData(&skipOther, 5000, false), 5000);
  EXPECT_EQ(skipOther.tell(), 5000);
  CPieceIn skipAll(data, 1000, -1);
  EXPECT_EQ(copy->skipData(&skipAll, 20000, true), 9000);
  releaseCodec(copy);
}

}  // namespace
