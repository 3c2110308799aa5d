#pragma once
// The song of a rhythm level: one XML file under "data\songs\" read into one
// record per measure. The dancers, the camera animator, the judge, the HUD and
// the cast video gizmo read the records of the active song block.

#include <atomic>

#include "core/ql_string.h"
#include "framework/actor.h"
#include "platform/sound_handle.h"

inline constexpr int kSongAnimationNone = -1;
inline constexpr int kSongAnimationNamed = -2;  // the consumer resolves the name on its own skeleton
inline constexpr float kSongBaseAnimSpeed = 118.743698f;
inline constexpr int kSongMaxMeasures = 10000;  // a larger count is refused, not allocated
inline constexpr int kSongMaxTapCount = 1000;   // a tap count of a song file is held to this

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

  // Beat marks: a beat number 1-4 of the measure per slot, -1 unset (a file's
  // number outside 1-4 too). Tap counts (A2Cnt, B2Cnt): -1 or 0 to kSongMaxTapCount.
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

class CCastMember;
class CCastObject;

inline constexpr int kSongMaxDancers = 32;
inline constexpr float kSongTimeNotStarted = -999.0f;  // song time until the first music beat

// Runs one song of a rhythm level: takes over the dancers and the camera
// animator, plays the music and keeps a clock in measures and beats that
// follows the music's beat notifications, correcting its drift.
class CSongMoveBlockActor : public CActor {
public:
  static CEntityClassType registryEntry;  // "CSongMoveBlockActor", version 2, parent CActor
  static int fileVersion;

  CSongMoveBlockActor() {}
  // Stops the music and leaves the sound engine before the fields go, so
  // that no beat notification reaches a half-destroyed block.
  ~CSongMoveBlockActor() override;
  CSongMoveBlockActor(const CSongMoveBlockActor&) = delete;
  CSongMoveBlockActor& operator=(const CSongMoveBlockActor&) = delete;

  const CEntityClassType* getClassType() const override { return &registryEntry; }
  void createNetworkEntity(ENetCreateMode mode, CEntity* source) override { CActor::createNetworkEntity(mode, source); }
  bool setup(String& error, CStrList& warnings) override;
  void process(float dt) override;
  bool addToDisplayList(CDisplayList&) override { return false; }
  // The audio kit's thread: counts the beat and copies the beat time, nothing else.
  void soundBeatCallback() override;

  static CEntity* CreateFunc();
  static void initClass(CEntityClassTypeRegistry* registry);
  static void initProperties();

  // Reads the song file at `path` (on the disc) into the header and the
  // measure records. A file that cannot be opened, parsed or lacks its
  // required header leaves the song without measures, with the debug line
  // "CSongMoveBlockActor::ReadXMLData(<path>): unable to open".
  void ReadXMLData(const char* path);
  // The same read over a document in memory; `path` only names it in the debug line.
  void ReadXMLBuffer(const char* buffer, int length, const char* path);
  // Reads "data\songs\" + the song file's name once (an empty name reads nothing).
  void vLoad();
  // Takes the member as a dancer (and the camera animator when there is
  // none yet) and, before the song has started, resets the clock and queues
  // the music. A song without measures refuses to start.
  void vActivate(CCastMember* member, CCastObject* cameraAnimator, const char* musicName);
  void Pause() {
    m_bPaused = true;
    m_nSyncHold = 2;
  }
  void UnPause() { m_bPaused = false; }

  float fGetBaseAnimSpeed() const { return m_bLoaded ? m_fBaseAnimSpeed : 0.0f; }
  const char* szGetBackgroundVideo() const { return m_bLoaded ? m_szBackgroundMovie : nullptr; }

  CCastMember* m_apoDancers[kSongMaxDancers] = {};
  CCastObject* m_poCameraAnimator = nullptr;
  int m_nNumDancers = 0;
  bool m_bSongStarted = false;
  bool m_bMusicPending = false;
  std::atomic<int> m_nMusicBeats{0};  // written by the audio thread
  std::atomic<float> m_fLastBeatNotifyTime{0.0f};
  int m_nBeatsSeen = 0;
  float m_fSongTime = kSongTimeNotStarted;
  std::atomic<float> m_fBeatTime{0.0f};  // read by the audio thread
  float m_fSecondsPerBeat = 0.0f;
  int m_nMeasure = 0;
  int m_nBeat = 0;
  int m_nBeatsPerMeasure = 4;
  bool m_bNewBeat = false;
  bool m_bPaused = false;
  int m_nSyncHold = 0;
  float m_fSyncRemaining = 0.0f;
  float m_fSyncOffset = 0.0f;
  bool m_bCheckOn = false;
  bool m_bNextCheckOff = false;
  bool m_bNextFinal = false;
  bool m_bFinalReached = false;
  bool m_bFailing = false;  // set and cleared by the judge at check points
  bool m_bCompletionShown = false;
  HSound m_oMusic;
  HSoundInstance m_oMusicInstance;
  String m_szXMLSongFile;  // "Name of song XML file to read"
  int m_nNumMeasures = 0;
  int m_nNumFailMeasures = 0;
  SSongMoveBlock* m_poMeasures = nullptr;  // m_nNumMeasures records; owned
  bool m_bLoaded = false;
  float m_fBaseAnimSpeed = 0.0f;
  char m_szBackgroundMovie[32] = "";
  int m_anCameraZoom[4] = {0, 0, 0, 0};
  // Read by the HUD; nothing here sets them.
  bool m_bSubtitlesOnTop = false;   // subtitles go to the top of the screen while set
  bool m_bInventoryHidden = false;  // the inventory stays hidden while set

  // The clock's fields under the names the HUD, the dancers and the camera
  // animator read them by.
  int& beatsPerMeasure = m_nBeatsPerMeasure;
  float& beatDuration = m_fSecondsPerBeat;  // seconds
  int& currentMeasure = m_nMeasure;
  int& currentBeat = m_nBeat;
  bool& m_bBeatCrossed = m_bNewBeat;
  float& songTimer = m_fSongTime;
  // The beat time as the clock left it this frame, as a plain value for the
  // main thread's readers (the atomic one is shared with the audio thread).
  float currentBeatTimer = 0.0f;

private:
  void clearSong();
  void startCorrection(float amount);
  void countLostBeats(float secondsPerBeat);
  void countBeat();
  void endSong();
};

// The active song block; null when none.
extern CSongMoveBlockActor* wg_poSongMoveBlock;

// The judge's totals and switches that the song's readers also show.
#include "cast/debug_rhythm_game_ui.h"
