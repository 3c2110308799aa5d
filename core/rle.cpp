/*
 * Implements both run-length codecs as resumable stream stages: each convertData call goes as far
 * as input and output allow and returns 1 when the input is used up, 2 when the output is full, 0
 * on error. The compressor gathers units in packetBuffer, turns them into a packet in outPacket as
 * soon as a run or literal stretch ends, and drains that packet before reading on. The
 * decompressor follows the current packet through remaining, runMode and a one-unit buffer. end
 * flushes the last packet or run.
 */
#include "core/rle.h"

#include <cstring>

#include "core/fatal.h"
#include "core/memory_stream.h"

CRLECompress::CRLECompress(int32_t unitSize) : unitSize(unitSize) {}

void CRLECompress::start() {
  runMode = false;
  packetFill = 0;
  outLength = 0;
  outPos = 0;
}

void CRLECompress::queuePacket(int32_t units, bool run) {
  // The header holds the count minus one, so 1..128 units fit in seven bits; a run carries one
  // unit as payload, a literal all of them.
  outPacket[0] = uint8_t((run ? 0x80 : 0x00) | (units - 1));
  int32_t payload = run ? unitSize : units * unitSize;
  std::memcpy(outPacket + 1, packetBuffer, size_t(payload));
  outLength = 1 + payload;
  outPos = 0;
  int32_t used = units * unitSize;
  // The units that ended the packet, at most two, slide to the front, so the buffer always begins
  // at the next packet.
  std::memmove(packetBuffer, packetBuffer + used, size_t(packetFill - used));
  packetFill -= used;
}

int32_t CRLECompress::emit(COutStream* output) {
  while (outPos < outLength) {
    int r = output->write(outPacket + outPos, outLength - outPos);
    // A write of 0 or -1 counts as a full output; the unsent rest stays in outPacket for the next
    // call.
    if (r == -1 || r == 0) return 2;
    if (r < 0) return 0;
    outPos += r;
  }
  outLength = 0;
  outPos = 0;
  return 1;
}

int32_t CRLECompress::convertData(CInStream* input, COutStream* output) {
  for (;;) {
    int32_t r = emit(output);
    // A pending packet must leave before more input is read, so packets reach the output in order.
    if (r != 1) return r;
    uint8_t* slot = packetBuffer + packetFill;
    for (int32_t i = 0; i < unitSize; ++i) {
      int c = input->getChar();
      if (c < 0) {
        // A cut unit is put back last byte first, so the input reads it again in order; end of
        // input on a unit boundary gives 1.
        for (int32_t k = i; k > 0; --k) input->ungetChar(slot[k - 1]);
        return c == -1 && i == 0 ? 1 : 0;
      }
      slot[i] = uint8_t(c);
    }
    packetFill += unitSize;
    const int32_t units = packetFill / unitSize;
    if (units == 2) {
      runMode = std::memcmp(unit(0), unit(1), size_t(unitSize)) == 0;
    } else if (units > 2) {
      bool same = std::memcmp(unit(units - 1), unit(units - 2), size_t(unitSize)) == 0;
      // Example: with A A B, the equal pair sets runMode, then B differs, so header 0x81 with
      // payload A goes out and B stays. With A B C C, A and B go out under 0x01 and C C starts a
      // run.
      if (runMode && !same) {
        queuePacket(units - 1, true);
        runMode = false;
      } else if (!runMode && same) {
        queuePacket(units - 2, false);
        runMode = true;
      } else if (units == kMaxUnits) {
        queuePacket(units, runMode);
        runMode = false;
      }
    }
  }
}

int32_t CRLECompress::end(COutStream* output) {
  int32_t r = emit(output);
  if (r != 1) return r;
  if (packetFill > 0) {
    int32_t units = packetFill / unitSize;
    // The last packet is a run only when at least two buffered units are equal.
    queuePacket(units, units > 1 && runMode);
    runMode = false;
    // If the output fills here, the packet waits in outPacket and a later end call sends it,
    // finding nothing buffered.
    return emit(output);
  }
  return 1;
}

// ---------------------------------------------------------------------------

CRLEDecompress::CRLEDecompress(int32_t unitSize) : unitSize(unitSize) {}

void CRLEDecompress::start() {
  runMode = false;
  remaining = 0;
  unitFill = 0;
  loaded = false;
  unitOut = 0;
}

int32_t CRLEDecompress::writeUnit(COutStream* output) {
  while (unitOut < unitSize) {
    int r = output->putChar(unitBuffer[unitOut]);
    // unitOut keeps the bytes already written, so a full output resumes mid-unit.
    if (r == -1) return 2;
    if (r != 0) return 0;
    ++unitOut;
  }
  unitOut = 0;
  return 1;
}

int32_t CRLEDecompress::nextPacket(CInStream* input) {
  if (remaining != 0) return kGoOn;
  int h = input->getChar();
  if (h == -1) return 1;
  if (h < 0) return 0;
  remaining = (h & 0x7F) + 1;
  runMode = (h & 0x80) != 0;
  loaded = false;
  unitFill = 0;
  unitOut = 0;
  return kGoOn;
}

int32_t CRLEDecompress::plainUnit(CInStream* input, COutStream* output) {
  if (!loaded) {
    while (unitFill < unitSize) {
      int c = input->getChar();
      if (c == -1) return 1;  // the partial unit stays here for the next call
      if (c < 0) return 0;
      unitBuffer[unitFill++] = uint8_t(c);
    }
    loaded = true;
  }
  int32_t r = writeUnit(output);
  if (r != 1) return r;
  --remaining;
  // A run keeps its unit loaded for every copy; a literal unit is used up, so the next must be
  // read.
  if (!runMode) {
    loaded = false;
    unitFill = 0;
  }
  return kGoOn;
}

int32_t CRLEDecompress::convertData(CInStream* input, COutStream* output) {
  CInStreamMemory* memory = dynamic_cast<CInStreamMemory*>(input);   // can step back exactly
  uint8_t chunk[CRLECompress::kMaxUnits * 4];
  for (;;) {
    if (int32_t r = nextPacket(input); r != kGoOn) return r;
    // Only when the run's unit is whole and none of it half-written; at most 128 copies, which fit
    // chunk.
    if (runMode && loaded && unitOut == 0 && remaining > 1) {
      const int want = remaining * unitSize;
      for (int i = 0; i < want; i += unitSize) std::memcpy(chunk + i, unitBuffer, size_t(unitSize));
      const int w = output->write(chunk, want);
      if (w == want) {
        remaining = 0;
        continue;
      }
      if (w < -1) return 0;
      if (w > 0) {
        // Example: unitSize 2, remaining 5, output takes 7 bytes: three copies go, remaining 2,
        // unitOut 1.
        remaining -= w / unitSize;
        unitOut = w % unitSize;
      }
      return 2;   // as the plain form's next byte would find the output full
    }
    if (!runMode && !loaded && unitFill == 0 && memory) {
      const int want = remaining * unitSize;
      const int got = memory->read(chunk, want);
      if (got == -1) return 1;
      if (got < 0) return 0;
      const int whole = got - got % unitSize;
      const int w = whole > 0 ? output->write(chunk, whole) : 0;
      if (w == whole) {
        remaining -= whole / unitSize;
        unitFill = got - whole;   // a unit cut short by the input's end waits here
        std::memcpy(unitBuffer, chunk + whole, size_t(unitFill));
        // A unit cut by the input's end returns 1; unitFill is now above 0, so the next call
        // finishes it through plainUnit.
        if (remaining == 0 || unitFill == 0) continue;
        return 1;
      }
      // The output took only part: keep the unit it stopped in, as the plain
      // form would hold it, and give back the input after it.
      const int done = w > 0 ? w / unitSize : 0;
      remaining -= done;
      std::memcpy(unitBuffer, chunk + done * unitSize, size_t(unitSize));
      unitFill = unitSize;
      loaded = true;
      unitOut = w > 0 ? w % unitSize : 0;
      // Example: unitSize 2, got 10, output takes 5: done 2, bytes 4..5 kept with unitOut 1, and a
      // seek of -4 leaves the input at byte 6.
      memory->seek((done + 1) * unitSize - got, 1);
      return w < -1 ? 0 : 2;
    }
    if (int32_t r = plainUnit(input, output); r != kGoOn) return r;
  }
}

int32_t CRLEDecompress::convertDataPlain(CInStream* input, COutStream* output) {
  for (;;) {
    if (int32_t r = nextPacket(input); r != kGoOn) return r;
    if (int32_t r = plainUnit(input, output); r != kGoOn) return r;
  }
}

int32_t CRLEDecompress::end(COutStream* output) {
  if (remaining == 0) return 1;
  // A literal still owed units, or a run whose unit never came, is incomplete.
  if (!runMode || !loaded) {
    if (!acceptTrailingPadding) return 0;
    start();
    return 1;
  }
  // On a full output end can be called again: remaining and unitOut keep the place.
  while (remaining > 0) {
    int32_t r = writeUnit(output);
    if (r != 1) return r;
    --remaining;
  }
  return 1;
}

int32_t CRLEDecompress::convertBufferToBuffer(const void* source, int32_t& sourceSize, void* destination,
                                              int32_t& destinationSize, bool finish) {
  int32_t r = convertBufferToBufferThroughStreams(this, source, sourceSize, destination, destinationSize, finish);
  // A negative destinationSize is fatal, reported as that many excess bytes.
  if (destinationSize < 0)
    GTFO("CRLEDecompress::convertBufferToBuffer decompressed %d too many bytes", -destinationSize);
  return r;
}
