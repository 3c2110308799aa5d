#include "core/file_info.h"

// not yet built: the file lookup chain; only the staging switch exists so far.
bool gUseStagingArea = false;
