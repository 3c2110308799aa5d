#include "cast/songmoveblockactor.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include <tinyxml2.h>

#include "cast/xmlhelperfunctions.h"
#include "core/fatal.h"
#include "core/file_stream.h"
#include "core/memory_stream.h"

CSongMoveBlockActor* wg_poSongMoveBlock = nullptr;

namespace {

// Larger song files are refused before anything is allocated for them.
constexpr int kSongFileMaxBytes = 16 << 20;

bool equalNoCase(const char* a, const char* b, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if ((x >= 'A' && x <= 'Z' ? x + 32 : x) != (y >= 'A' && y <= 'Z' ? y + 32 : y)) return false;
    if (!x) return true;
  }
  return true;
}

// An animation name sets the index to "named".
void readAnimation(const tinyxml2::XMLElement* measure, const char* name, int& index, char* text, int size) {
  if (bGetXMLString(measure, name, text, size)) index = kSongAnimationNamed;
}

// "APress" and "APress1" both fill slot 1; the later read wins.
void readFamily(const tinyxml2::XMLElement* measure, const char* family, int (&slots)[4]) {
  char name[32];
  bGetXMLInt(measure, family, slots[0]);
  for (int slot = 0; slot < 4; ++slot) {
    std::snprintf(name, sizeof name, "%s%d", family, slot + 1);
    bGetXMLInt(measure, name, slots[slot]);
  }
}

void readCheck(const char* text, SSongMoveBlock& block) {
  const size_t length = std::strlen(text);
  if (length == 2 && equalNoCase(text, "on", 3)) {
    block.bCheckOn = true;
  } else if (length >= 3 && equalNoCase(text, "off", 3)) {
    block.bCheckOff = true;
    block.bCheckEnd = true;
    block.bFinal = false;
    block.nCheckIndex = length == 4 ? text[3] - '0' : 0;
  } else if (length == 5 && equalNoCase(text, "final", 6)) {
    block.bCheckOff = true;
    block.bFinal = true;
    block.bCheckEnd = true;
    block.nCheckIndex = 0;
  }
}

void readMeasure(const tinyxml2::XMLElement* measure, SSongMoveBlock& block) {
  SSongMoveBlock& b = block;
  readAnimation(measure, "Animation", b.nAnimation, b.szAnimation, int(sizeof b.szAnimation));
  bGetXMLFloat(measure, "AnimationBlendTime", b.fAnimationBlendTime);
  bGetXMLFloat(measure, "BaseAnimSpeed", b.fBaseAnimSpeed);
  readAnimation(measure, "FailAnimation", b.nFailAnimation, b.szFailAnimation, int(sizeof b.szFailAnimation));
  bGetXMLFloat(measure, "FailAnimationBlendIn", b.fFailAnimationBlendIn);
  bGetXMLFloat(measure, "FailAnimationBaseAnimSpeed", b.fFailAnimationBaseAnimSpeed);
  readAnimation(measure, "MaleFacialAnimation", b.nMaleFacialAnimation, b.szMaleFacialAnimation,
                int(sizeof b.szMaleFacialAnimation));
  bGetXMLFloat(measure, "MaleFacialAnimationBlendIn", b.fMaleFacialAnimationBlendIn);
  bGetXMLFloat(measure, "MaleFacialAnimationBaseAnimSpeed", b.fMaleFacialAnimationBaseAnimSpeed);
  readAnimation(measure, "FemaleFacialAnimation", b.nFemaleFacialAnimation, b.szFemaleFacialAnimation,
                int(sizeof b.szFemaleFacialAnimation));
  bGetXMLFloat(measure, "FemaleFacialAnimationBlendIn", b.fFemaleFacialAnimationBlendIn);
  bGetXMLFloat(measure, "FemaleFacialAnimationBaseAnimSpeed", b.fFemaleFacialAnimationBaseAnimSpeed);
  readAnimation(measure, "CameraAnimation", b.nCameraAnimation, b.szCameraAnimation, int(sizeof b.szCameraAnimation));
  bGetXMLFloat(measure, "CameraAnimationBlendIn", b.fCameraAnimationBlendIn);
  bGetXMLFloat(measure, "CameraAnimationBaseAnimSpeed", b.fCameraAnimationBaseAnimSpeed);
  readAnimation(measure, "FailCameraAnimation", b.nFailCameraAnimation, b.szFailCameraAnimation,
                int(sizeof b.szFailCameraAnimation));
  bGetXMLFloat(measure, "FailCameraAnimationBlendIn", b.fFailCameraAnimationBlendIn);
  bGetXMLFloat(measure, "FailCameraAnimationBaseAnimSpeed", b.fFailCameraAnimationBaseAnimSpeed);
  bGetXMLFloat(measure, "BPM", b.fBPM);
  bGetXMLFloat(measure, "StopTime", b.fStopTime);
  if (const char* check = szGetXMLText(measure, "CheckOnOff")) readCheck(check, b);
  readFamily(measure, "APress", b.nAPress);
  readFamily(measure, "A1On", b.nA1On);
  readFamily(measure, "A1Off", b.nA1Off);
  readFamily(measure, "A2On", b.nA2On);
  readFamily(measure, "A2Off", b.nA2Off);
  readFamily(measure, "A2Cnt", b.nA2Cnt);
  readFamily(measure, "BPress", b.nBPress);
  readFamily(measure, "B1On", b.nB1On);
  readFamily(measure, "B1Off", b.nB1Off);
  readFamily(measure, "B2On", b.nB2On);
  readFamily(measure, "B2Off", b.nB2Off);
  readFamily(measure, "B2Cnt", b.nB2Cnt);
  readFamily(measure, "XPress", b.nXPress);
}

// Four blank-separated one-based numbers, stored zero-based; a missing one reads as 0.
void readCameraZoom(const char* text, int (&zoom)[4]) {
  const char* p = text;
  for (int n = 0; n < 4; ++n) {
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') ++p;
    int value = 0;
    if (*p) {
      const char* end = p;
      while (*end && *end != ' ' && *end != '\t' && *end != '\n' && *end != '\r') ++end;
      CInStreamMemory in(p, int(end - p));
      in.scanf("%i", &value);
      p = end;
    }
    zoom[n] = value - 1;
  }
}

struct SOpenRun {
  int measure = -1;  // -1: no run open
  int slot = 0;
  int beats = 0;
};

void closeRun(SOpenRun& run, SSongMoveBlock* measures, int (SSongMoveBlock::*length)[4], const char* error,
              int measure, int beat) {
  if (run.measure < 0) {
    REDTEXT(DEBUG_CHANNEL_GENERAL, error, measure, beat);
    return;
  }
  (measures[run.measure].*length)[run.slot] = run.beats;
  run.measure = -1;
}

// A tap run's length is the number of beats from its start mark to its end mark.
void pairTapRuns(SSongMoveBlock* measures, int count) {
  SOpenRun a, b;
  for (int m = 0; m < count; ++m) {
    SSongMoveBlock& block = measures[m];
    for (int v = 1; v <= 4; ++v) {
      for (int s = 0; s < 4; ++s) {
        if (block.nA2On[s] == v) a = SOpenRun{m, s, 0};
        if (block.nA2Off[s] == v)
          closeRun(a, measures, &SSongMoveBlock::nA2Length, "ERROR A2Off without previous A2On Measure:%d Beat:%d", m, v);
        if (block.nB2On[s] == v) b = SOpenRun{m, s, 0};
        if (block.nB2Off[s] == v)
          closeRun(b, measures, &SSongMoveBlock::nB2Length, "ERROR B2Off without previous B2On Measure:%d Beat:%d", m, v);
      }
      if (a.measure >= 0) ++a.beats;
      if (b.measure >= 0) ++b.beats;
    }
  }
  if (a.measure >= 0) REDTEXT(DEBUG_CHANNEL_GENERAL, "ERROR A2On without a A2Off Measure:%d index:%d", a.measure, a.slot);
  if (b.measure >= 0) REDTEXT(DEBUG_CHANNEL_GENERAL, "ERROR B2On without a B2Off Measure:%d index:%d", b.measure, b.slot);
}

}  // namespace

CSongMoveBlockActor::~CSongMoveBlockActor() {
  clearSong();
  if (wg_poSongMoveBlock == this) wg_poSongMoveBlock = nullptr;
}

void CSongMoveBlockActor::clearSong() {
  delete[] m_poMeasures;
  m_poMeasures = nullptr;
  m_nNumMeasures = 0;
  m_nNumFailMeasures = 0;
  m_fBaseAnimSpeed = 0.0f;
  m_fSecondsPerBeat = 0.0f;
  m_szBackgroundMovie[0] = '\0';
  for (int& zoom : m_anCameraZoom) zoom = 0;
}

void CSongMoveBlockActor::ReadXMLData(const char* path) {
  clearSong();
  CInStreamFile file;
  if (!path || !file.open(path, eFileModeBinary)) {
    REDTEXT(DEBUG_CHANNEL_GENERAL, "CSongMoveBlockActor::ReadXMLData(%s): unable to open\n", path ? path : "");
    return;
  }
  const int length = file.getLength();
  std::unique_ptr<char[]> buffer;
  if (length >= 0 && length <= kSongFileMaxBytes) buffer.reset(new (std::nothrow) char[size_t(length) + 1]);
  if (!buffer || file.read(buffer.get(), length) != length) {
    REDTEXT(DEBUG_CHANNEL_GENERAL, "CSongMoveBlockActor::ReadXMLData(%s): unable to open\n", path);
    return;
  }
  file.close();
  ReadXMLBuffer(buffer.get(), length, path);
}

void CSongMoveBlockActor::ReadXMLBuffer(const char* buffer, int length, const char* path) {
  clearSong();
  if (!path) path = "";
  tinyxml2::XMLDocument document;
  const tinyxml2::XMLElement* info = nullptr;
  int measureCount = -1;
  float fileSpeed = 0.0f;
  if (buffer && length >= 0 && document.Parse(buffer, size_t(length)) == tinyxml2::XML_SUCCESS) {
    if (const tinyxml2::XMLElement* root = document.FirstChildElement("Root")) info = root->FirstChildElement("SongInfo");
  }
  // The header has no defaults for these: without them the song is unreadable.
  if (!info || !bGetXMLFloat(info, "BaseAnimSpeed", fileSpeed) || !bGetXMLInt(info, "NumberMeasures", measureCount) ||
      measureCount < 0 || measureCount > kSongMaxMeasures) {
    REDTEXT(DEBUG_CHANNEL_GENERAL, "CSongMoveBlockActor::ReadXMLData(%s): unable to open\n", path);
    return;
  }
  int failMeasures = 0;
  bGetXMLInt(info, "NumberFailMeasures", failMeasures);
  bGetXMLString(info, "BackgroundMovie", m_szBackgroundMovie, int(sizeof m_szBackgroundMovie));
  if (const char* zoom = szGetXMLText(info, "CameraZoom")) readCameraZoom(zoom, m_anCameraZoom);

  // Whatever the file says, the songs are played at one tempo.
  m_fBaseAnimSpeed = kSongBaseAnimSpeed;
  m_fSecondsPerBeat = 60.0f / m_fBaseAnimSpeed;
  m_nNumFailMeasures = failMeasures;
  m_nNumMeasures = measureCount;
  m_poMeasures = measureCount ? new SSongMoveBlock[size_t(measureCount)] : nullptr;

  int read = 0;
  if (const tinyxml2::XMLElement* measures = document.FirstChildElement("Root")->FirstChildElement("Measures")) {
    for (const tinyxml2::XMLElement* measure = measures->FirstChildElement("Measure"); measure && read < measureCount;
         measure = measure->NextSiblingElement("Measure"))
      readMeasure(measure, m_poMeasures[read++]);
  }
  pairTapRuns(m_poMeasures, read);
}
