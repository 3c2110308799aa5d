#pragma once
// not yet built: the placed cast member's developer text (its debugRender).
// What exists is what the game's frame calls for every member of its active
// cast list: the member's switch (never set) and its draw (nothing).

class CCastMember;

inline bool castMemberDebugFlag(const CCastMember&) { return false; }
inline void castMemberDebugRender(CCastMember&) {}
