#include "core/rle.h"

#include <cstring>

#include "core/fatal.h"

CRLECompress::CRLECompress(int32_t unitSize) : unitSize(unitSize) {}

void CRLECompress::start() {
  runMode = false;
  packetFill = 0;
  outLength = 0;
  outPos = 0;
}

void CRLECompress::queuePacket(int32_t units, bool run) {
  outPacket[0] = uint8_t((run ? 0x80 : 0x00) | (units - 1));
  int32_t payload = run ? unitSize : units * unitSize;
  std::memcpy(outPacket + 1, packetBuffer, size_t(payload));
  outLength = 1 + payload;
  outPos = 0;
  int32_t used = units * unitSize;
  std::memmove(packetBuffer, packetBuffer + used, size_t(packetFill - used));
  packetFill -= used;
}

int32_t CRLECompress::emit(COutStream* output) {
  while (outPos < outLength) {
    int r = output->write(outPacket + outPos, outLength - outPos);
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
    if (r != 1) return r;
    uint8_t* slot = packetBuffer + packetFill;
    for (int32_t i = 0; i < unitSize; ++i) {
      int c = input->getChar();
      if (c < 0) {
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
    queuePacket(units, units > 1 && runMode);
    runMode = false;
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
    if (r == -1) return 2;
    if (r != 0) return 0;
    ++unitOut;
  }
  unitOut = 0;
  return 1;
}

int32_t CRLEDecompress::convertData(CInStream* input, COutStream* output) {
  for (;;) {
    if (remaining == 0) {
      int h = input->getChar();
      if (h == -1) return 1;
      if (h < 0) return 0;
      remaining = (h & 0x7F) + 1;
      runMode = (h & 0x80) != 0;
      loaded = false;
      unitFill = 0;
      unitOut = 0;
    }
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
    if (!runMode) {
      loaded = false;
      unitFill = 0;
    }
  }
}

int32_t CRLEDecompress::end(COutStream* output) {
  if (remaining == 0) return 1;
  if (!runMode || !loaded) {
    if (!acceptTrailingPadding) return 0;
    start();
    return 1;
  }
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
  if (destinationSize < 0)
    GTFO("CRLEDecompress::convertBufferToBuffer decompressed %d too many bytes", -destinationSize);
  return r;
}
