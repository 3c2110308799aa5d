#pragma once
// Host stand-in for the console's flash-memory file library (NAND).
//
// Where files live: a save root directory on the host (hostNANDMount, else the
// environment's HOST_NAND_DIR, else $XDG_DATA_HOME/stagelight/nand, else
// $HOME/.local/share/stagelight/nand). Under it every title has one home
// directory, virtual path "/title/<title>/data" (title "stagelight" unless
// hostNANDSetTitle says otherwise), host path <root>/title/<title>/data. The
// home directory holds plain files only; the directories above it exist and
// can be made current and listed, but hold no files.
//
// Names: a path is absolute ("/title/x/data/NAME") or relative to the current
// directory (which starts as "/"). Each component is 1 to 12 bytes (13 with
// the NUL) of printable ASCII other than '/' and '\', and does not start with
// '.': "..", "." and anything that could leave the root are invalid names and
// never reach the host file system. Paths are at most kNANDMaxPath - 1 bytes.
//
// Writes are atomic: the first write to an open file copies it to a hidden
// temporary file beside it, all writes go there, and the close flushes the
// temporary file to the disk and renames it over the file. A crash or power cut
// before that rename leaves the previous file whole; stale temporary files are
// removed when the root is mounted. Reads after a write in the same open see
// the written bytes. After a failed write (injected ones, the quota's refusal,
// a file whose stored size cannot be looked up, and a write refused for its
// arguments, which answers kNANDResultInvalid, too) the close drops
// everything written since the open and returns kNANDResultMaxBlocks when the
// write failed for lack of blocks, else kNANDResultAccess, so the file stays as
// it was. Creating a file makes it empty at once.
//
// Transfers (NANDRead, NANDWrite, NANDReadAsync) need a 32-byte aligned
// buffer, as on the console; an unaligned one is an invalid argument.
//
// Result codes: 0 or a positive count on success, else one of kNANDResult*.
// Each condition gives the code whose meaning the engine's table attaches to
// it, and the stand-in produces no other negative code. A host file system
// that is full (ENOSPC, or EDQUOT for the user's disk quota) is the memory's
// lack of blocks: kNANDResultMaxBlocks from a write, a close or a create. Any
// other host I/O error (EROFS, EACCES, EPERM, EIO, ...) is kNANDResultAccess.
//
// The root: the one hostNANDMount was given, else the default one at the
// first call. While it cannot be mounted (its home directory cannot be made
// or reached) every call answers kNANDResultAccess, changes nothing (the
// current directory included) and tries that same root again; no other root
// is ever mounted in its place.
//
// Look-ups: a file is missing (kNANDResultNoExists) only where the host says
// that it, or a folder on its path, does not exist (ENOENT, ENOTDIR). Any
// other failure to look a file up (EACCES, EIO, ELOOP, ...) is
// kNANDResultAccess, since the file may well be there: so answer NANDOpen,
// NANDDelete, NANDCreate's check for an existing file, NANDReadDir of the
// home directory, and the counts of the home directory's files that NANDCheck,
// NANDCreate and NANDWrite make (a folder that cannot be listed is never taken
// for an empty one; NANDCheck then answers kNANDResultAccess).
//
// Quota: the home directory holds at most a number of file-system blocks
// (16,384 bytes, counted per file and rounded up) and of files; NANDCheck
// answers against them and a write or create beyond them fails. Tests set
// them with hostNANDSetQuota. NANDCheck also answers kNANDCheckSysBlocks when
// the host file system holding the home directory has less free space than
// the blocks asked for; a file system that reports 0 blocks in all gives no
// figures (a tmpfs without a size limit, many FUSE ones), and there the quota
// alone answers.
//
// Thread safety: every call may come from any thread. NANDReadAsync's
// callback runs on the stand-in's own worker thread, one read at a time, and
// may call back into the library (close the file, for instance).

#include <cstdint>
#include <vector>

inline constexpr int kNANDMaxPath = 64;       // bytes with the NUL
inline constexpr int kNANDMaxName = 13;       // bytes with the NUL
inline constexpr int kNANDFSBlockSize = 16384;

// Result codes (raw library codes).
inline constexpr int32_t kNANDResultOk = 0;
inline constexpr int32_t kNANDResultAccess = -64;     // the memory could not be read or written (host I/O error)
inline constexpr int32_t kNANDResultBusy = -3;        // no free file descriptor
inline constexpr int32_t kNANDResultDamaged = -4;     // the memory is damaged
inline constexpr int32_t kNANDResultCorrupt = -5;     // uncorrectable data error in the file
inline constexpr int32_t kNANDResultExists = -6;      // create: the file exists already
inline constexpr int32_t kNANDResultInvalid = -8;     // bad name, argument, position or alignment
inline constexpr int32_t kNANDResultMaxBlocks = -9;   // no free blocks
inline constexpr int32_t kNANDResultMaxFiles = -11;   // no free file entries
inline constexpr int32_t kNANDResultNoExists = -12;   // no such file or directory

// Access modes of NANDOpen.
inline constexpr uint8_t kNANDAccessRead = 1;
inline constexpr uint8_t kNANDAccessWrite = 2;
inline constexpr uint8_t kNANDAccessReadWrite = 3;

// NANDCheck answer bits.
inline constexpr uint32_t kNANDCheckHomeBlocks = 0x1;  // the title's block quota would be exceeded
inline constexpr uint32_t kNANDCheckHomeFiles = 0x2;   // the title's file quota would be exceeded
inline constexpr uint32_t kNANDCheckSysBlocks = 0x4;   // the memory as a whole lacks blocks
inline constexpr uint32_t kNANDCheckSysFiles = 0x8;    // the memory as a whole lacks file entries

// An open file. All zero is "no file"; callers may zero-fill it before an open.
struct NANDFileInfo {
  int32_t handle;   // the stand-in's descriptor + 1; 0 when not open
  uint8_t access;
};

struct NANDCommandBlock;
using NANDCallback = void (*)(int32_t result, NANDCommandBlock* block);

// The record of one asynchronous read; the caller keeps it alive until the
// callback has run.
struct NANDCommandBlock {
  void* userData;
  NANDFileInfo* info;
};

// The save banner's working block: header, banner picture and up to eight
// icon frames, big-endian, as the console's data-management screen reads it.
inline constexpr int kNANDBannerSize = 61600;
inline constexpr uint32_t kNANDBannerSignature = 0x5749424E;  // "WIBN"
inline constexpr int kNANDBannerTitleUnits = 32;
struct alignas(32) NANDBanner {
  uint8_t bytes[kNANDBannerSize];
};

int32_t NANDGetHomeDir(char* path);       // path: kNANDMaxPath bytes
int32_t NANDGetCurrentDir(char* path);    // path: kNANDMaxPath bytes
int32_t NANDChangeDir(const char* path);  // a directory; kNANDResultNoExists for others

// Opens an existing file; kNANDResultNoExists when there is none.
int32_t NANDOpen(const char* path, NANDFileInfo* info, uint8_t access);
int32_t NANDClose(NANDFileInfo* info);    // completes the atomic write; clears the handle
// Byte count (0 at the end of the file) or a negative code.
int32_t NANDRead(NANDFileInfo* info, void* buffer, uint32_t length);
int32_t NANDWrite(NANDFileInfo* info, const void* buffer, uint32_t length);
// whence 0 from the start, 1 from the position, 2 from the end; the new
// position, or kNANDResultInvalid when it would lie outside 0..file length.
int32_t NANDSeek(NANDFileInfo* info, int32_t offset, int32_t whence);
// 0 when the read has been queued; later callback(count or code, block) on
// the worker thread. The buffer and block must stay valid until then.
int32_t NANDReadAsync(NANDFileInfo* info, void* buffer, uint32_t length, NANDCallback callback,
                      NANDCommandBlock* block);

// Creates an empty file (permission and attribute bits are kept by nobody);
// kNANDResultExists when it exists, kNANDResultMaxFiles beyond the quota.
int32_t NANDCreate(const char* path, uint8_t permission, uint8_t attribute);
int32_t NANDDelete(const char* path);     // kNANDResultNoExists when missing

// The entries of a directory, sorted by name. With a null nameList, *count
// receives the number of entries; otherwise at most *count names are written
// one after another, each NUL-terminated (at most kNANDMaxName bytes), and
// *count receives how many were written.
int32_t NANDReadDir(const char* path, char* nameList, uint32_t* count);

// Whether fsBlocks more blocks and files more files fit: 0 when the check ran,
// with *answer 0 when both fit, else kNANDCheck* bits for what is lacking.
int32_t NANDCheck(uint32_t fsBlocks, uint32_t files, uint32_t* answer);

// Zero-fills the block, writes the signature and flags and copies at most 32
// UTF-16 units of each text (NUL-terminated; a single blank for an empty or
// null text), big-endian.
void NANDInitBanner(NANDBanner* banner, uint32_t flags, const uint16_t* title, const uint16_t* comment);

// ---- test and tool controls ------------------------------------------------

// Uses `root` as the save root (created when missing), creates the home
// directory, removes stale temporary files, closes every open file, makes "/"
// current and clears injected failures and disk figures. Quotas, title and a
// refused mount stay. False when the directories cannot be made; the library
// then answers kNANDResultAccess, trying `root` again at each call.
bool hostNANDMount(const char* root);
void hostNANDSetTitle(const char* title);  // takes effect at the next mount; 1..12 name characters
// The home directory's host path (mounting the default root when none is).
const char* hostNANDHomePath();
// Title quota; defaults 8,192 blocks and 64 files.
void hostNANDSetQuota(uint32_t fsBlocks, uint32_t files);
// The memory as a whole: answer bits NANDCheck adds (kNANDCheckSys*), 0 to clear.
void hostNANDSetSystemShortage(uint32_t answerBits);

enum ENANDHostOp : int {
  eNANDHostOpOpen,
  eNANDHostOpClose,
  eNANDHostOpRead,       // NANDRead and the transfer of NANDReadAsync
  eNANDHostOpWrite,
  eNANDHostOpSeek,
  eNANDHostOpReadAsync,  // the start; the callback then reports the code
  eNANDHostOpCreate,
  eNANDHostOpDelete,
  eNANDHostOpReadDir,
  eNANDHostOpCheck,
  eNANDHostOpGetHomeDir,
  eNANDHostOpGetCurrentDir,
  eNANDHostOpChangeDir,
  eNANDHostOpCount,
};
// After `skip` more successful calls of `op`, the next call fails with `code`
// (one of kNANDResult*) and changes nothing; then the operation works again.
void hostNANDInjectFailure(ENANDHostOp op, int32_t code, int skip = 0);
// The next close that would complete a write stops after the temporary file is
// flushed and before the rename, as a power cut there would: it returns
// kNANDResultAccess, the file keeps its previous content and the temporary
// file stays until the next mount.
void hostNANDInjectCrashBeforeRename();
// After `skip` more of them, the next `times` host file calls that `op` makes
// fail with `error` in errno (a negative `times`: every one until the
// injections are cleared or the root mounted), as the host's file system would
// refuse them: the stand-in answers as it answers a real refusal. The calls:
// the look-up and the opening of the file in eNANDHostOpOpen, the removal in
// eNANDHostOpDelete, the opening of the home directory's listing in
// eNANDHostOpReadDir and in eNANDHostOpCheck (its count of the files), the
// data write of eNANDHostOpWrite, the flush of a written file in
// eNANDHostOpClose, the making of the file in eNANDHostOpCreate; other
// operations ignore it.
void hostNANDInjectErrno(ENANDHostOp op, int error, int skip = 0, int times = 1);
// The host's figures for the file system holding the home directory, in bytes,
// in place of what statvfs reports, until the injections are cleared or the
// root mounted; a negative total goes back to statvfs.
void hostNANDSetDiskFigures(int64_t totalBytes, int64_t availableBytes);
// From hostNANDRecordCalls(true) until hostNANDRecordCalls(false), every call
// of the library is noted in order, as the operation its injections use;
// hostNANDRecordedCalls gives them. Turning it on drops what was noted.
void hostNANDRecordCalls(bool on);
std::vector<ENANDHostOp> hostNANDRecordedCalls();
// While `error` is not 0, the root cannot be mounted, as when the host
// refuses its home directory with that errno (a folder closed to this user, a
// lost mount): hostNANDMount answers false and every call kNANDResultAccess.
// 0, or hostNANDClearInjections, lets the next call mount the root.
void hostNANDRefuseMount(int error);
void hostNANDClearInjections();  // the refused mount too

// Asynchronous reads: while held, queued reads wait (their callbacks do not
// run); releasing lets them go. hostNANDWaitAsync returns once no read is
// queued or running (with reads held it returns when only held ones remain).
void hostNANDHoldAsync(bool hold);
void hostNANDWaitAsync();
int hostNANDOpenFileCount();  // files open now
