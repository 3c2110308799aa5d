/*
 * Chooses where files are looked up from two loose marker files: the staging-area hook or the
 * archive hook goes first, loose local files last, and archives are mounted only when in use.
 */
#include "framework/file_system_setup.h"

#include "core/file_info.h"
#include "core/pod.h"
#include "render/texture.h"

namespace {

// Asks the loose-file look-up directly, so a marker file packed inside an archive does not count.
bool localFileExists(const char* name) {
  SFileInfo info{};
  info.setName(nullptr, name);
  return getLocalFileInfo(&info);
}

}  // namespace

bool CGameBase::checkUseStagingArea() { return localFileExists("staging.yes"); }

void CGameBase::initFileSystem() {
  resetGetFileInfoHooks();
  if (localFileExists("skipmip.yes")) gForceSkipFirstMIP = true;
  const bool staging = checkUseStagingArea();
  removeGetFileInfoHook(&getFileInfoPod);
  removeGetFileInfoHook(&getStagingAreaFileInfo);
  if (staging) {
    gUsePods = false;
    gUseStagingArea = true;
    addGetFileInfoHook(&getStagingAreaFileInfo);
  } else {
    gUsePods = true;
    gUseStagingArea = false;
    addGetFileInfoHook(&getFileInfoPod);
  }
  // Added after the staging or archive hook, so loose files come last in the chain.
  addGetFileInfoHook(&getLocalFileInfo);
  if (gUsePods) gPod->init();
}
