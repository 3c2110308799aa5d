#pragma once
// Run-length codecs over units of 1, 2 or 4 bytes. The stream is a sequence of
// packets: a header byte h gives n = (h & 0x7F) + 1 units (1..128); with bit
// 0x80 set one unit follows and stands for n copies of itself, otherwise the n
// units follow as they are.

#include <cstdint>

#include "core/codec.h"

class CRLECompress : public CCodec {
public:
  static constexpr int32_t kMaxUnits = 128;

  explicit CRLECompress(int32_t unitSize = 1);
  void start() override;
  // A final piece shorter than a unit is put back and fails the conversion.
  int32_t convertData(CInStream* input, COutStream* output) override;
  int32_t end(COutStream* output) override;

private:
  const uint8_t* unit(int32_t index) const { return packetBuffer + index * unitSize; }
  void queuePacket(int32_t units, bool run);  // the first `units` buffered units
  int32_t emit(COutStream* output);           // 1 all out, 2 output full, 0 error

  int32_t unitSize;
  bool runMode = false;
  int32_t packetFill = 0;  // bytes buffered
  uint8_t packetBuffer[kMaxUnits * 4];
  // A packet on its way out; written byte by byte so a full output can resume.
  uint8_t outPacket[1 + kMaxUnits * 4];
  int32_t outLength = 0;
  int32_t outPos = 0;
};

class CRLEDecompress : public CCodec {
public:
  explicit CRLEDecompress(int32_t unitSize = 1);
  void start() override;
  // Writes a run in one write and, from a memory stream, reads a packet of
  // literal units in one read (stepping back over what a full output did not
  // take); the plain form below moves a byte at a time. Both leave the same
  // bytes, results and state.
  int32_t convertData(CInStream* input, COutStream* output) override;
  int32_t convertDataPlain(CInStream* input, COutStream* output);
  // Finishes a pending run; a packet whose units never arrived gives 0, or,
  // with trailing padding accepted, is dropped.
  int32_t end(COutStream* output) override;
  int32_t convertBufferToBuffer(const void* source, int32_t& sourceSize, void* destination,
                                int32_t& destinationSize, bool finish) override;

  // For the stage after a Huffman decoder in a chain: the zero padding of the
  // Huffman stream's last byte can decode as a few stray bytes after the last
  // packet, so a packet left incomplete at the end is dropped, not an error.
  // Kept across start.
  void setAcceptTrailingPadding(bool accept) { acceptTrailingPadding = accept; }

private:
  int32_t writeUnit(COutStream* output);  // 1 written, 2 full, 0 error
  // The plain decoder's steps: each returns kGoOn to carry on, else what
  // convertData returns (1 input used up, 2 output full, 0 error).
  static constexpr int32_t kGoOn = 3;
  int32_t nextPacket(CInStream* input);                      // reads a header when the packet is done
  int32_t plainUnit(CInStream* input, COutStream* output);   // one unit of the packet

  int32_t unitSize;
  bool acceptTrailingPadding = false;
  bool runMode = false;
  int32_t remaining = 0;  // units of the current packet still to produce
  uint8_t unitBuffer[4];
  int32_t unitFill = 0;   // bytes of the unit read so far
  bool loaded = false;    // the run's unit is complete
  int32_t unitOut = 0;    // bytes of the current unit already written
};
