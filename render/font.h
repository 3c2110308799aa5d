#pragma once
// Bitmap fonts and the font cache.
// not yet built: CBitFont, CFontCache and the batched text; only the flush the
// render API calls exists.

// Draws all batched font text (nothing is batched yet).
void flushAllFonts();
