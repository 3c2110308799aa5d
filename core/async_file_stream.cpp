#include "core/async_file_stream.h"

#include <cstring>

#include "core/fatal.h"
#include "core/heap.h"
#include "core/disc_read.h"

void CInStreamFileAsync::open(const SFileInfo& info, int bufferSize, void* buffer, int margin) {
  close();
  if (bufferSize < 0) bufferSize = 0;
  if (!buffer) {
    m_pOwnedBuffer = static_cast<uint8_t*>(ourMemAlign2(32, bufferSize > 0 ? bufferSize : 1));
    if (!m_pOwnedBuffer) GTFO("Out of memory");
    buffer = m_pOwnedBuffer;
  }
  m_nChunkSize = (bufferSize / 2) & ~31;
  m_chunks[0].data = static_cast<uint8_t*>(buffer);
  m_chunks[1].data = static_cast<uint8_t*>(buffer) + bufferSize / 2;
  m_nMargin = margin;
  m_info = info;
}

int CInStreamFileAsync::close() {
  if (m_nRequest) asyncLoadClose(m_nRequest);
  m_nRequest = 0;
  if (m_pOwnedBuffer) ourFree2(m_pOwnedBuffer);
  m_pOwnedBuffer = nullptr;
  std::memset(&m_info, 0, sizeof m_info);
  m_nPos = m_nChunkSize = m_nMargin = m_nLookahead = 0;
  m_chunks[0] = m_chunks[1] = SChunk();
  m_nLoadingChunk = -1;
  m_nRequestPos = m_nRequestSize = 0;
  return 1;
}

const CInStreamFileAsync::SChunk* CInStreamFileAsync::chunkHolding(int position) const {
  for (const SChunk& chunk : m_chunks)
    if (chunk.count > 0 && chunk.filePos <= position && position < chunk.filePos + chunk.count) return &chunk;
  return nullptr;
}

void CInStreamFileAsync::computeLookahead() {
  int p = m_nPos;
  while (const SChunk* chunk = chunkHolding(p)) p = chunk->filePos + chunk->count;
  m_nLookahead = p - m_nPos;
}

void CInStreamFileAsync::poll() {
  if (!ok()) return;
  if (m_nRequest) {
    int status = asyncLoadGetStatus(m_nRequest);
    if (status == 1 || status == 2) return;
    if (status != 3) GTFO("Error with async read request from '%s' in '%s'", m_info.name, m_info.physicalName);
    asyncLoadClose(m_nRequest);
    m_nRequest = 0;
    m_chunks[m_nLoadingChunk].filePos = m_nRequestPos;
    m_chunks[m_nLoadingChunk].count = m_nRequestSize;
    computeLookahead();
  }
  m_nLoadingChunk = -1;
  const int length = m_info.uncompressedSize;
  if (m_nLookahead >= m_nChunkSize || m_nPos + m_nLookahead >= length) return;

  int fill;
  if (m_chunks[0].count < 1) fill = 0;
  else if (m_chunks[1].count < 1) fill = 1;
  else if (m_chunks[0].filePos + m_chunks[0].count <= m_nPos) fill = 0;
  else if (m_chunks[1].filePos + m_chunks[1].count <= m_nPos) fill = 1;
  else fill = m_chunks[1].filePos > m_chunks[0].filePos ? 1 : 0;
  m_chunks[fill].count = 0;
  computeLookahead();

  m_nRequestPos = (m_nPos + m_nLookahead) & ~31;
  m_nRequestSize = length - m_nRequestPos < m_nChunkSize ? length - m_nRequestPos : m_nChunkSize;
  m_nRequest = asyncLoadBegin(m_info, m_nRequestPos, m_nRequestSize, m_chunks[fill].data);
  if (!m_nRequest) GTFO("Error issuing async read request from '%s' in '%s'", m_info.name, m_info.physicalName);
  m_nLoadingChunk = fill;
}

int CInStreamFileAsync::peek() {
  if (!ok()) return -2;
  const int length = m_info.uncompressedSize;
  if (m_nPos >= length) return -1;
  if (m_nLookahead < 1 || (m_nLookahead < m_nChunkSize && !m_nRequest && m_nPos + m_nLookahead < length)) poll();
  const SChunk* chunk = chunkHolding(m_nPos);
  return chunk ? chunk->data[m_nPos - chunk->filePos] : -1;
}

int CInStreamFileAsync::getChar() {
  int c = peek();
  if (c >= 0) {
    ++m_nPos;
    --m_nLookahead;
  }
  return c;
}

int CInStreamFileAsync::read(void* destination, int count) {
  if (!ok()) return -2;
  const int length = m_info.uncompressedSize;
  if (m_nPos >= length) return -1;
  if (count > length - m_nPos) count = length - m_nPos;
  uint8_t* out = static_cast<uint8_t*>(destination);
  int copied = 0;
  while (copied < count) {
    int remaining = count - copied;
    if (m_nLookahead < remaining ||
        (m_nLookahead + m_nMargin < m_nChunkSize && !m_nRequest && m_nPos + m_nLookahead < length))
      poll();
    const SChunk* chunk = chunkHolding(m_nPos);
    if (!chunk) break;
    int available = chunk->filePos + chunk->count - m_nPos;
    if (available > remaining) available = remaining;
    std::memcpy(out + copied, chunk->data + (m_nPos - chunk->filePos), size_t(available));
    copied += available;
    m_nPos += available;
    m_nLookahead -= available;
  }
  return copied;
}

int CInStreamFileAsync::seek(int offset, int origin) {
  if (!ok()) return 0;
  long long target;
  if (origin == 0) target = offset;
  else if (origin == 1) target = (long long)m_nPos + offset;
  else if (origin == 2) target = (long long)m_info.uncompressedSize + offset;
  else return 0;
  if (target < 0 || target > m_info.uncompressedSize) return 0;
  m_nPos = int(target);
  computeLookahead();
  poll();
  return 1;
}

int CInStreamFileAsync::eof() {
  if (!ok()) return -1;
  return m_nPos >= m_info.uncompressedSize ? 1 : 0;
}

int CInStreamFileAsync::getCharAt(int position) { GTFO("CInStreamFileAsync does not support getCharAt"); }
