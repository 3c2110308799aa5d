/*
 * Collects media and events in call order, then serializes them into a bank image in the format's
 * layout. The builder methods return the writer so calls can be chained. bytes() reads the
 * collected lists without changing them, so it can be called more than once. Event and bank IDs
 * are hashed from names when the bank is written; only playEvent hashes a medium's ID up front.
 */
#include "tools/sound_bank_writer.h"

#include <cstring>

#include "host/audio/ak_bank_format.h"
#include "host/audio/ak_sound_engine.h"

namespace {
void put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
void putF(std::vector<uint8_t>& out, float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  put32(out, bits);
}
void putText(std::vector<uint8_t>& out, const std::string& s) {
  // Texts are stored with a one-byte length, so anything longer than 255 bytes is cut to its first
  // 255.
  size_t n = s.size() > 255 ? 255 : s.size();
  out.push_back(uint8_t(n));
  out.insert(out.end(), s.begin(), s.begin() + long(n));
}
}  // namespace

CSoundBankWriter& CSoundBankWriter::playEvent(const std::string& name, const std::vector<uint8_t>& wav, uint8_t bus,
                                              float volume, bool loop) {
  SoundBankMedium m;
  // The medium is given the hash of the event name, and the event refers to that same value. This
  // is how the event finds its sound.
  m.id = AK::SoundEngine::GetIDFromString(name.c_str());
  m.wav = wav;
  // The medium keeps the default kind 0, which bytes() writes as embedded data.
  media_.push_back(m);
  SoundBankEvent e;
  e.name = name;
  e.mediaID = m.id;
  e.bus = bus;
  e.volume = volume;
  e.loop = loop;
  events_.push_back(e);
  return *this;
}

CSoundBankWriter& CSoundBankWriter::actionEvent(const std::string& name, uint32_t action) {
  SoundBankEvent e;
  e.name = name;
  e.action = action;
  // mediaID keeps its default of 0, so the event has no sound.
  events_.push_back(e);
  return *this;
}

std::vector<uint8_t> CSoundBankWriter::bytes() const {
  // The header is the 4-byte magic, the version, the bank ID, the medium count and the event
  // count.
  std::vector<uint8_t> out(kAkBankMagic, kAkBankMagic + 4);
  put32(out, kAkBankVersion);
  put32(out, AK::SoundEngine::GetIDFromString(name_.c_str()));
  put32(out, uint32_t(media_.size()));
  put32(out, uint32_t(events_.size()));
  for (const SoundBankMedium& m : media_) {
    put32(out, m.id);
    put32(out, m.kind);
    // Every medium is written as ID, kind, payload length and payload. Embedded media carry the
    // WAV bytes. Streamed media carry the 4-byte file ID. Any other kind is written as an 8-byte
    // company and plugin pair.
    if (m.kind == kAkMediaEmbedded) {
      put32(out, uint32_t(m.wav.size()));
      out.insert(out.end(), m.wav.begin(), m.wav.end());
    } else if (m.kind == kAkMediaStreamed) {
      put32(out, 4);
      put32(out, m.fileID);
    } else {
      put32(out, 8);
      put32(out, m.company);
      put32(out, m.plugin);
    }
  }
  for (const SoundBankEvent& e : events_) {
    // The ID is hashed from the name here and stored ahead of the name itself.
    put32(out, AK::SoundEngine::GetIDFromString(e.name.c_str()));
    putText(out, e.name);
    put32(out, e.action);
    put32(out, e.mediaID);
    // The bus and loop flag take one byte each, followed by volume and tempo as raw float bits.
    out.push_back(e.bus);
    out.push_back(e.loop ? 1 : 0);
    putF(out, e.volume);
    putF(out, e.tempo);
    put32(out, uint32_t(e.markers.size()));
    // Each marker is its time in milliseconds followed by a length-prefixed label.
    for (const SoundBankMarker& mk : e.markers) {
      put32(out, mk.ms);
      putText(out, mk.label);
    }
  }
  return out;
}
