// Drives the tagged-text reader over arbitrary bytes: the first byte picks a
// sequence of reader calls, the rest is the text. Every call must return with
// a result, stay inside its buffers and keep the depth within its bounds.
#include <cstddef>
#include <cstdint>

#include "core/memory_stream.h"
#include "framework/tagged_text.h"
#include "core/vector.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1 << 20)) return 0;
  uint8_t plan = data[0];
  CInStreamMemory in(data + 1, int(size - 1));
  CReader reader(in);
  String error;
  char tag[kRWMaxTagLength + 1];
  int lastPosition = -1;
  for (int step = 0; step < 4096; ++step) {
    int kind = reader.peek(tag, error);
    if (kind == eTaggedEnd) break;
    bool ok = false;
    switch ((plan >> (step % 4 * 2)) & 3) {
      case 0: ok = reader.skip(error); break;
      case 1:
        if (kind == eTaggedBlockStart) {
          ok = reader.beginBlock("block", error);
        } else if (reader.depth() > 0) {
          ok = reader.endBlock(error);
        }
        break;
      case 2:
        if (CInStream* value = reader.beginProperty(error)) {
          int i;
          float f;
          CVector v;
          CEulerAngles e;
          String s;
          char buffer[16];
          CRWBase::readText_int(*value, &i, error);
          value->seek(0, 0);
          CRWBase::readText_float(*value, &f, error, true);
          value->seek(0, 0);
          CRWBase::readText_CVector(*value, &v, error);
          value->seek(0, 0);
          CRWBase::readText_CEulerAngles(*value, &e, error, true);
          value->seek(0, 0);
          CRWBase::readText_String(*value, &s, error);
          value->seek(0, 0);
          CRWBase::readText_cstring(*value, buffer, int(sizeof buffer), error);
          ok = reader.endProperty(error);
        }
        break;
      default: ok = reader.expectPropertyTag(nullptr, error); break;
    }
    if (reader.depth() < 0 || reader.depth() > kRWMaxDepth) __builtin_trap();
    if (!ok) {
      // A failed call may leave the stream where it was: step past one byte.
      if (in.tell() == lastPosition && in.getChar() < 0) break;
      lastPosition = in.tell();
    }
  }
  return 0;
}
