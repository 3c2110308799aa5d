#pragma once
// The file-system set-up of the game base (CGameBase::initFileSystem):
//   1. every get-file-info hook is removed;
//   2. a loose "skipmip.yes" makes textures skip their largest mip level
//      (the texture cache's gForceSkipFirstMIP);
//   3. checkUseStagingArea decides: with the staging area gUsePods is false,
//      gUseStagingArea true and getStagingAreaFileInfo is the first hook;
//      otherwise gUsePods is true, gUseStagingArea false and getFileInfoPod
//      is the first hook;
//   4. getLocalFileInfo is added last;
//   5. with archives in use the default set is mounted (CPod::init on gPod).

#include "framework/game_base.h"
