#pragma once
// The song of a rhythm level: one XML file under "data\songs\" read into one
// record per measure. The dancers, the camera animator, the judge, the HUD and
// the cast video gizmo read the records of the active song block.

#include "framework/actor.h"

inline constexpr int kSongAnimationNone = -1;
inline constexpr int kSongAnimationNamed = -2;  // the consumer resolves the name on its own skeleton
inline constexpr float kSongBaseAnimSpeed = 118.743698f;
inline constexpr int kSongMaxMeasures = 10000;  // a larger count is refused, not allocated

struct SSongMoveBlock {
  int nAnimation = kSongAnimationNone;
  char szAnimation[64] = "";
  float fAnimationBlendTime = 0.0f;
  float fBaseAnimSpeed = -1.0f;  // -1 or less: the song's base speed

  int nFailAnimation = kSongAnimationNone;
  char szFailAnimation[128] = "";
  float fFailAnimationBlendIn = -1.0f;
  float fFailAnimationBaseAnimSpeed = -1.0f;

  int nMaleFacialAnimation = kSongAnimationNone;
  char szMaleFacialAnimation[128] = "";
  float fMaleFacialAnimationBlendIn = -1.0f;
  float fMaleFacialAnimationBaseAnimSpeed = 120.0f;

  int nFemaleFacialAnimation = kSongAnimationNone;
  char szFemaleFacialAnimation[128] = "";
  float fFemaleFacialAnimationBlendIn = -1.0f;
  float fFemaleFacialAnimationBaseAnimSpeed = 120.0f;

  // No element of the file fills the failure facial slots.
  int nFailMaleFacialAnimation = kSongAnimationNone;
  char szFailMaleFacialAnimation[128] = "";
  float fFailMaleFacialAnimationBlendIn = -1.0f;
  float fFailMaleFacialAnimationBaseAnimSpeed = 120.0f;

  int nFailFemaleFacialAnimation = kSongAnimationNone;
  char szFailFemaleFacialAnimation[128] = "";
  float fFailFemaleFacialAnimationBlendIn = -1.0f;
  float fFailFemaleFacialAnimationBaseAnimSpeed = 120.0f;

  int nCameraAnimation = kSongAnimationNone;
  char szCameraAnimation[128] = "";
  float fCameraAnimationBlendIn = -1.0f;
  float fCameraAnimationBaseAnimSpeed = -1.0f;

  int nFailCameraAnimation = kSongAnimationNone;
  char szFailCameraAnimation[128] = "";
  float fFailCameraAnimationBlendIn = -1.0f;
  float fFailCameraAnimationBaseAnimSpeed = -1.0f;

  float fBPM = 0.0f;  // 0 or less: the song's base speed
  float fStopTime = 0.0f;
  int nBeatsPerMeasure = 4;

  bool bCheckOn = false;
  bool bCheckOff = false;
  bool bFinal = false;
  int nCheckIndex = 0;
  bool bCheckEnd = false;  // bCheckOff or bFinal was given

  // Beat marks: a beat number 1-4 of the measure per slot, -1 unset.
  int nAPress[4] = {-1, -1, -1, -1};
  int nA1On[4] = {-1, -1, -1, -1};
  int nA1Off[4] = {-1, -1, -1, -1};
  int nA2On[4] = {-1, -1, -1, -1};
  int nA2Off[4] = {-1, -1, -1, -1};
  int nA2Cnt[4] = {-1, -1, -1, -1};
  int nA2Length[4] = {-1, -1, -1, -1};  // beats of the tap run that starts in that slot
  int nBPress[4] = {-1, -1, -1, -1};
  int nB1On[4] = {-1, -1, -1, -1};
  int nB1Off[4] = {-1, -1, -1, -1};
  int nB2On[4] = {-1, -1, -1, -1};
  int nB2Off[4] = {-1, -1, -1, -1};
  int nB2Cnt[4] = {-1, -1, -1, -1};
  int nB2Length[4] = {-1, -1, -1, -1};
  int nXPress[4] = {-1, -1, -1, -1};
};

class CSongMoveBlockActor : public CActor {
public:
  CSongMoveBlockActor() {}
  ~CSongMoveBlockActor() override;
  CSongMoveBlockActor(const CSongMoveBlockActor&) = delete;
  CSongMoveBlockActor& operator=(const CSongMoveBlockActor&) = delete;

  // Reads the song file at `path` (on the disc) into the header and the
  // measure records. A file that cannot be opened, parsed or lacks its
  // required header leaves the song without measures, with the debug line
  // "CSongMoveBlockActor::ReadXMLData(<path>): unable to open".
  void ReadXMLData(const char* path);
  // The same read over a document in memory; `path` only names it in the debug line.
  void ReadXMLBuffer(const char* buffer, int length, const char* path);

  float fGetBaseAnimSpeed() const { return m_bLoaded ? m_fBaseAnimSpeed : 0.0f; }
  const char* szGetBackgroundVideo() const { return m_bLoaded ? m_szBackgroundMovie : nullptr; }

  float m_fSecondsPerBeat = 0.0f;
  String m_szXMLSongFile;
  int m_nNumMeasures = 0;
  int m_nNumFailMeasures = 0;
  SSongMoveBlock* m_poMeasures = nullptr;  // m_nNumMeasures records; owned
  bool m_bLoaded = false;
  float m_fBaseAnimSpeed = 0.0f;
  char m_szBackgroundMovie[32] = "";
  int m_anCameraZoom[4] = {0, 0, 0, 0};

  // not yet built: the beat clock that advances these (the rhythm game's
  // song block); the developer display reads them.
  int beatsPerMeasure = 4;
  float beatDuration = 0.5f;     // seconds
  int currentMeasure = 0;        // the measure playing now (the dancers read the next one)
  bool m_bFailing = false;       // the player is failing the current check
  int currentBeat = 0;
  bool m_bBeatCrossed = false;   // a beat of the song began in the current frame
  float currentBeatTimer = 0.0f; // seconds into the current beat
  float songTimer = 0.0f;        // seconds into the song
  bool m_bSubtitlesOnTop = false; // subtitles go to the top of the screen while set

private:
  void clearSong();
};

// The active song block; null when none.
extern CSongMoveBlockActor* wg_poSongMoveBlock;

// not yet built: the rhythm judge; what exists is what the HUD reads of it.
inline bool bScoringOn = false;            // beats are being scored
inline float fTotalScore = 0.0f;           // the song's total (the second player's in a two-player game)
inline float fPlayerOneTotalScore = 0.0f;  // the first player's total in a two-player game
