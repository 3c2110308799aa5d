#include "render/font.h"

// not yet built: the font cache's batched text; nothing to flush.
void flushAllFonts() {}
