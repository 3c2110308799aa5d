#include "core/engine_globals.h"

// Constant initialisers (not copies of each other), so that they hold before
// any other file's static initialisation reads them.
int clipDeltaT = 0x2000;
int deltaT = 0;
int prevDeltaT = 0x2000;  // clipDeltaT
float videoDeltaT = 1.0f / 30.0f;
int PIXX = 320;
int PIXY = 240;
int EFBX = 320;  // PIXX
int EFBY = 240;  // PIXY
std::atomic<bool> gQuitFlag{false};

void initFloat() {}
void killFloat() {}

bool getEmbeddedFile(const char*, CInStreamMemory&) { return false; }

void* CJobQueue::beginAddJob(int* jobIndex) {
  if (jobIndex) *jobIndex = 0;
  return nullptr;
}

int getJobThreadIndex() { return 0; }
