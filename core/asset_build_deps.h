#pragma once
// Used by every binary asset loader: skips the list of source files an asset
// was built from (16-byte header and a NUL-terminated name per record, an
// empty name ends it, then padding to a multiple of 4 of the stream
// position). End of stream inside a name is fatal "Corrupt skipping asset
// build dependency list"; a stream cut inside a record header or the padding
// gives false, for the caller's own error.

class CInStream;

bool skipAssetBuildDependencyList(CInStream& in);
