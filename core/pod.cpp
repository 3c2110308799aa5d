#include "core/pod.h"

namespace {
CPod ourPodSystem;
}

CPod* gPod = &ourPodSystem;

// not yet built: dismounting and mounting the default archive set.
void CPod::init() {}

// not yet built: the archive directories; nothing is mounted, so nothing is found.
bool getFileInfoPod(SFileInfo* info) { return false; }
