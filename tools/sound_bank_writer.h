#pragma once
// Sound banks in the audio kit stand-in's format (host/audio/ak_bank_format.h).

#include <cstdint>
#include <string>
#include <vector>

struct SoundBankMarker {
  uint32_t ms;
  std::string label;
};

struct SoundBankEvent {
  std::string name;
  uint32_t action = 1;      // kAkActionPlay ...
  uint32_t mediaID = 0;     // 0: no sound
  uint8_t bus = 0;          // kAkBusEffects ...
  bool loop = false;
  float volume = 1.0f;
  float tempo = 0.0f;       // beats per minute, 0 none
  std::vector<SoundBankMarker> markers;
};

struct SoundBankMedium {
  uint32_t id;
  uint32_t kind = 0;           // kAkMediaEmbedded, kAkMediaStreamed, kAkMediaPlugin
  std::vector<uint8_t> wav;    // embedded
  uint32_t fileID = 0;         // streamed: "<fileID>.wem"
  uint32_t company = 0, plugin = 0;
};

class CSoundBankWriter {
public:
  explicit CSoundBankWriter(const std::string& bankName) : name_(bankName) {}
  CSoundBankWriter& medium(const SoundBankMedium& m) { return media_.push_back(m), *this; }
  CSoundBankWriter& event(const SoundBankEvent& e) { return events_.push_back(e), *this; }
  // A play event of its own embedded WAV (media ID = the event's ID).
  CSoundBankWriter& playEvent(const std::string& name, const std::vector<uint8_t>& wav, uint8_t bus = 0,
                              float volume = 1.0f, bool loop = false);
  // An event with an action and no sound.
  CSoundBankWriter& actionEvent(const std::string& name, uint32_t action);
  std::vector<uint8_t> bytes() const;  // the bank's ID is the hash of its name

private:
  std::string name_;
  std::vector<SoundBankMedium> media_;
  std::vector<SoundBankEvent> events_;
};
