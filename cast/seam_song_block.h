#pragma once
// not yet built: the rhythm song block CSongMoveBlockActor (song files, the
// beat clock, pausing); only the counters the developer display shows.

class CSongMoveBlockActor {
public:
  int beatsPerMeasure = 4;
  float beatDuration = 0.5f;     // seconds
  int currentMeasure = 0;
  int currentBeat = 0;
  float currentBeatTimer = 0.0f; // seconds into the current beat
  float songTimer = 0.0f;        // seconds into the song
};

inline CSongMoveBlockActor* wg_poSongMoveBlock = nullptr;   // the active song block, null outside rhythm levels
