/*
 * Runs CInStreamPipe by decoding into a codec-heap buffer one fill at a time. peek, getChar and
 * read consume buffered bytes and call fillBuffer when the buffer runs dry. fillBuffer calls end
 * once convertData reports 1, and marks the stream finished when end also returns 1. position
 * counts the decoded bytes handed out, so position - bufferPos is where the buffer starts in the
 * decoded data, which seek uses to stay inside it.
 */
#include "core/codec_stream.h"

#include <cstring>

#include "core/codec.h"
#include "core/codec_heap.h"
#include "core/fatal.h"
#include "core/memory_stream.h"

void CInStreamPipe::open(CCodec* newCodec, CInStream* newSource, bool owns, int32_t newBufferSize) {
  // Releasing any previous buffer, plus the codec and source when owned, lets one pipe be
  // reopened.
  close();
  buffer = static_cast<uint8_t*>(codecHeapAlloc(newBufferSize));
  if (!buffer) GTFO("CInStreamPipe::open - out of memory for %d byte buffer", newBufferSize);
  codec = newCodec;
  source = newSource;
  ownsCodecAndSource = owns ? 1 : 0;
  bufferSize = newBufferSize;
  bufferFill = 0;
  bufferPos = 0;
  position = 0;
  codecFinished = 0;
  // Unknown until the caller sets it after open; seeking from the end needs it.
  length = -1;
  if (codec) codec->start();
}

int CInStreamPipe::close() {
  if (ownsCodecAndSource) {
    releaseCodec(codec);
    delete source;
  }
  codec = nullptr;
  source = nullptr;
  ownsCodecAndSource = 0;
  codecHeapFree(buffer);
  buffer = nullptr;
  bufferSize = 0;
  bufferFill = 0;
  bufferPos = 0;
  position = 0;
  codecFinished = 0;
  length = -1;
  return 1;
}

int CInStreamPipe::fillBuffer() {
  // The buffer is emptied before decoding, so after an end or a failure peek and read see nothing
  // left.
  bufferFill = 0;
  bufferPos = 0;
  if (codecFinished || !codec || !source) return -1;
  COutStreamMemory out(buffer, bufferSize);
  int32_t r = codec->convertData(source, &out);
  if (r == 0) {
    GTFO("Codec failure in CInStreamPipe");
    return -2;
  }
  // 1 is taken to mean the codec has consumed all input, so end flushes what it holds into the
  // same buffer; any other end result leaves the stream unfinished.
  if (r == 1) {
    int32_t e = codec->end(&out);
    if (e == 0) {
      GTFO("Codec failure in CInStreamPipe");
      return -2;
    }
    if (e == 1) codecFinished = 1;
  }
  bufferFill = out.tell();
  // A fill that produced no bytes reads as the end of the stream.
  return bufferFill == 0 ? -1 : 0;
}

int CInStreamPipe::getChar() {
  int c = peek();
  if (c >= 0) {
    ++bufferPos;
    ++position;
  }
  return c;
}

int CInStreamPipe::peek() {
  if (!buffer) return -2;
  if (bufferPos >= bufferFill) {
    int r = fillBuffer();
    if (r < 0) return r;
  }
  return buffer[bufferPos];
}

int CInStreamPipe::read(void* destination, int count) {
  if (!buffer) return -2;
  auto* out = static_cast<uint8_t*>(destination);
  int done = 0;
  while (done < count) {
    if (bufferPos >= bufferFill) {
      int r = fillBuffer();
      // Results below -1 are passed out; -1 ends the copy with what has been read so far.
      if (r < -1) return r;
      if (r == -1) break;
    }
    int n = bufferFill - bufferPos;
    if (n > count - done) n = count - done;
    // A null destination still advances the position, so read can skip bytes.
    if (out) std::memcpy(out + done, buffer + bufferPos, size_t(n));
    bufferPos += n;
    position += n;
    done += n;
  }
  // -1 only when nothing at all could be read; a short read returns its count.
  return done == 0 && count > 0 ? -1 : done;
}

int CInStreamPipe::ungetChar(int character) {
  // The character is not stored back; only a byte already behind bufferPos can be stepped over, so
  // nothing before the current fill can be unread.
  if (bufferPos <= 0) return 0;
  --bufferPos;
  --position;
  return 1;
}

int CInStreamPipe::seek(int offset, int origin) {
  if (!buffer) return 0;
  // Computed in 64 bits, so position plus offset cannot wrap before the range check.
  long long target;
  switch (origin) {
    case 0: target = offset; break;
    case 1: target = (long long)position + offset; break;
    case 2:
      if (length < 0) GTFO("Tried to SEEK_END on a CInStreamPipe without giving it the logical file size");
      target = (long long)length + offset;
      break;
    default: return 0;
  }
  if (target < 0 || target > 0x7fffffff) return 0;
  if (length >= 0 && target > length) return 0;
  // The buffer holds decoded bytes from bufferStart up to bufferStart + bufferFill, and its end is
  // accepted too. Example: position 1000, bufferPos 200 and bufferFill 512 give bufferStart 800,
  // so a seek to 1300 only sets bufferPos to 500.
  const long long bufferStart = (long long)position - bufferPos;
  if (target >= bufferStart && target <= bufferStart + bufferFill) {
    bufferPos = int32_t(target - bufferStart);
    position = int32_t(target);
    return 1;
  }
  // Where the codec's output stands, which is the buffer end (1312 in the example above); a
  // forward target is skipped to from there.
  long long decoded = (long long)position + (bufferFill - bufferPos);
  bufferFill = 0;
  bufferPos = 0;
  codecFinished = 0;
  // A target behind the buffer cannot be decoded again without restarting the codec at the start
  // of the source.
  if (target < position) {
    if (!source->seek(0, 0)) return 0;
    position = 0;
    decoded = 0;
    codec->start();
  }
  int32_t distance = int32_t(target - decoded);
  // skipData decodes and discards up to the target; a short count fails the seek and leaves the
  // buffer empty.
  if (distance > 0 && codec->skipData(source, distance, false) != distance) return 0;
  position = int32_t(target);
  return 1;
}

int CInStreamPipe::getCharAt(int at) {
  if (!buffer) return -2;
  int here = position;
  // Reads at an absolute offset and seeks back, so the read position is kept; a failed seek gives
  // -1.
  if (!seek(at, 0)) return -1;
  int c = getChar();
  seek(here, 0);
  return c;
}

int CInStreamPipe::ok() { return buffer && codec && source ? source->ok() : 0; }

int CInStreamPipe::eof() {
  if (!buffer) return 1;
  // Before the first fill this is 0 even for empty data, because only a fill sets codecFinished.
  if (bufferPos < bufferFill) return 0;
  return codecFinished ? 1 : 0;
}
