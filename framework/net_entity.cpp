/*
 * Stores the recent values of one property for each slot in a single flat buffer that the
 * constructor sizes. Each slot owns depth consecutive values. push writes at the slot's write
 * position and advances that position around the ring. getCurrentHistory steps back one position
 * from it. m_count grows up to depth and tells a slot that was never written apart from a full
 * ring whose write position has wrapped to 0.
 */
#include "framework/net_entity.h"

#include <cstring>

CNetworkBase* gNetwork = nullptr;   // no transport is ever created

CNetworkHistory::CNetworkHistory(int valueSize, int slots, int depth)
    : m_valueSize(valueSize > 0 ? valueSize : 0), m_slots(slots > 0 ? slots : 0), m_depth(depth > 0 ? depth : 0) {
  // Negative arguments are clamped to zero, so the buffer can be empty. In that case push and
  // getCurrentHistory store and return nothing.
  m_buffer.assign(size_t(m_valueSize) * size_t(m_slots) * size_t(m_depth), 0);
  m_writePosition.assign(size_t(m_slots), 0);
  m_count.assign(size_t(m_slots), 0);
}

void CNetworkHistory::push(int slot, const void* value) {
  if (slot < 0 || slot >= m_slots || m_depth == 0 || !value) return;
  int32_t& position = m_writePosition[size_t(slot)];
  std::memcpy(&m_buffer[(size_t(slot) * size_t(m_depth) + size_t(position)) * size_t(m_valueSize)], value,
              size_t(m_valueSize));
  // With depth 3, successive pushes write at positions 0, 1, 2, then 0 again, replacing the oldest
  // value.
  position = (position + 1) % m_depth;
  if (m_count[size_t(slot)] < m_depth) ++m_count[size_t(slot)];
}

const void* CNetworkHistory::getCurrentHistory(int slot) const {
  if (slot < 0 || slot >= m_slots || m_valueSize == 0) return nullptr;
  const int32_t count = m_count[size_t(slot)];
  if (count == 0) return nullptr;
  int32_t latest = m_writePosition[size_t(slot)] - 1;
  // The write position is back at 0 only after depth pushes, and by then count equals depth.
  // Example with depth 3 after three pushes: position 0, so latest is -1 + 3 = 2.
  if (latest < 0) latest += count;
  return &m_buffer[(size_t(slot) * size_t(m_depth) + size_t(latest)) * size_t(m_valueSize)];
}
