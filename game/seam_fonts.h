#pragma once
// not yet built: the game application's fonts; only the title font the
// tagged-text parser defaults to. Null until the game loads its fonts; a null
// font measures and draws nothing.

class CBitFont;

inline CBitFont* gTitleFont = nullptr;
inline CBitFont* gDebugFont = nullptr;   // developer tables; not yet built: null until the game loads its fonts
