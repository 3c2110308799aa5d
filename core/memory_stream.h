#pragma once
// Streams over memory. CInStreamMemory reads a borrowed or owned block;
// COutStreamMemory writes into a growable MEM2 block (owned) or a fixed buffer
// of the caller's, and can hand a growable block to a CInStreamMemory without
// copying (detachToInStreamMemory).

#include "core/stream.h"

class CInStreamMemory : public CInStream {
public:
  CInStreamMemory() {}
  CInStreamMemory(const void* data, int size) { open(data, size); }
  ~CInStreamMemory() override { close(); }

  virtual void open(const void* data, int size);  // borrows the block
  virtual void attach(void* data, int size);      // takes a block of the engine heaps; freed on close

  int close() override;
  int getChar() override;
  int getCharAt(int position) override;
  int ungetChar(int character) override;
  int peek() override;
  int read(void* destination, int count) override;
  int seek(int offset, int origin) override;
  int tell() override;
  int ok() override;
  int eof() override;
  int getLength() override;

  const uint8_t* data() const { return m_pData; }

private:
  const uint8_t* m_pData = nullptr;  // null: not open
  int m_nSize = 0;
  int m_nPos = 0;
  bool m_bOwned = false;
};

class COutStreamMemory : public COutStream {
public:
  COutStreamMemory() {}
  COutStreamMemory(void* buffer, int size) { open(buffer, size); }
  ~COutStreamMemory() override { close(); }

  virtual int close();                         // frees a growable buffer; returns 0
  virtual void open(void* buffer, int size);   // fixed buffer of the caller's, not growable

  int putChar(uint8_t character) override;     // 0; -1 fixed buffer full; -2 out of memory
  int write(const void* source, int count) override;
  // Origin 2 counts from the capacity. A growable stream may seek past the
  // capacity; the next write grows to reach it, and the skipped bytes read 0.
  int seek(int offset, int origin) override;
  int tell() override { return m_nPos; }

  // Hands the buffer and its length (highest position written) to `in`, which
  // then owns it; this stream is left closed and empty. Growable streams only.
  void detachToInStreamMemory(CInStreamMemory& in);

  uint8_t* buffer() const { return m_pBuffer; }
  int capacity() const { return m_nCapacity; }
  int length() const { return m_nLength; }

private:
  bool grow(long long required);  // to exactly `required` bytes; false past the int range or out of memory
  void clearGap();                // zeroes what a seek past the length skipped (growable only)

  uint8_t* m_pBuffer = nullptr;
  int m_nCapacity = 0;
  int m_nPos = 0;
  int m_nLength = 0;        // highest position written so far
  bool m_bGrowable = true;  // the buffer is ours, in MEM2
};
