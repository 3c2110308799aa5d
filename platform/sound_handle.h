#pragma once
// HSound: a named sound event resolved to the audio kit's 32-bit event ID
// (0 = no sound). Only what the core's dialog databases use is here so far.

#include <cstdint>

class HSound {
public:
  HSound() {}
  HSound(const HSound& other) : m_nID(other.m_nID) {}
  ~HSound() { m_nID = 0; }
  HSound& operator=(const HSound& other) { m_nID = other.m_nID; return *this; }
  HSound& operator=(int id) { m_nID = uint32_t(id); return *this; }
  explicit operator bool() const { return m_nID != 0; }

  void release() { m_nID = 0; }
  // An empty or missing name gives false and leaves the ID as it was.
  // not yet built: the audio kit's event IDs (GetIDFromString); no name resolves yet.
  bool find(const char* name) { return false; }
  bool cache(const char* name, bool unused = false) { return find(name); }
  float getLengthInSeconds() const { return 0.0f; }

  uint32_t m_nID = 0;  // the kit's event ID
};

static_assert(sizeof(HSound) == 4);
