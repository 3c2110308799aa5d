// datatool: packs and lists pod archives and packages.
//   datatool pod-pack <out.pod> [--version 300|400|500] [--priority N] [--next NAME]
//                     [--compress TYPE] <member-name>=<host-file> ...
//   datatool pod-list <file.pod>
//   datatool pkg-pack <out.pkg> <tag>:<name>=<host-file> ...
//   datatool pkg-list <file.pkg>
//   datatool mkdisc <disc.manifest> <out-dir>   (also writes <out-dir>-staging and <out-dir>-e2e)
//   datatool check <disc-dir> ...   (a level's line names the classes it places, its sections' too)
//   datatool classes                 (the classes the game registers with a create function)

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "anim/skeleton_graph.h"
#include "host/os/os_fatal.h"
#include "tools/disc/disc_check.h"
#include "tools/disc/nav_clearances.h"
#include "tools/disc_builder.h"
#include "tools/package_writer.h"
#include "tools/pod_writer.h"

namespace {

// Reads the whole file as raw bytes. Returns false only if it cannot be opened, and an empty file
// gives an empty vector.
bool readHost(const std::string& path, std::vector<uint8_t>& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// Creates or truncates the file, then returns whether the stream is still good after the write.
bool writeHost(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return bool(out);
}

// Exit code 2 marks a usage error, while the verbs return 1 when reading, writing or checking
// fails.
int usage() {
  std::fprintf(stderr,
               "usage: datatool pod-pack <out.pod> [--version V] [--priority N] [--next NAME] [--compress T] "
               "name=file ...\n"
               "       datatool pod-list <file.pod>\n"
               "       datatool pkg-pack <out.pkg> tag:name=file ...\n"
               "       datatool pkg-list <file.pkg>\n"
               "       datatool mkdisc <disc.manifest> <out-dir>   (and <out-dir>-staging, <out-dir>-e2e)\n"
               "       datatool check <disc-dir> ...\n"
               "       datatool classes\n");
  return 2;
}

// Options may sit between members and take effect as the loop meets them. --compress sets the
// compression of every member after it, so "--compress 2 a=x --compress 0 b=y" packs a with 2 and
// b with 0. An option given last, with no value, falls through to the member branch and fails
// there for lack of '='.
int podPack(int argc, char** argv) {
  SPodWriterOptions options;
  int32_t compression = 0;
  std::vector<SPodMember> members;
  for (int i = 3; i < argc; ++i) {
    std::string arg = argv[i];
    if (i + 1 < argc && arg == "--version") options.version = std::atoi(argv[++i]);
    else if (i + 1 < argc && arg == "--priority") options.priority = std::atoi(argv[++i]);
    else if (i + 1 < argc && arg == "--next") options.nextArchive = argv[++i];
    else if (i + 1 < argc && arg == "--compress") compression = std::atoi(argv[++i]);
    else {
      size_t eq = arg.find('=');
      // One argument without '=' ends the whole pack with the usage message, and nothing is
      // written.
      if (eq == std::string::npos) return usage();
      SPodMember m;
      m.name = arg.substr(0, eq);
      m.compression = compression;
      if (!readHost(arg.substr(eq + 1), m.data)) {
        std::fprintf(stderr, "datatool: cannot read %s\n", arg.substr(eq + 1).c_str());
        return 1;
      }
      members.push_back(std::move(m));
    }
  }
  std::vector<uint8_t> out;
  std::string error;
  // When error is empty, for example when only the host write failed, a generic message is printed
  // instead.
  if (!writePodArchive(members, options, out, &error) || !writeHost(argv[2], out)) {
    std::fprintf(stderr, "datatool: %s\n", error.empty() ? "cannot write the archive" : error.c_str());
    return 1;
  }
  return 0;
}

int podList(const char* path) {
  std::vector<uint8_t> b;
  // Accepts only "POD" followed by a digit from 3 to 5, with at least the 288 header bytes that
  // are read below.
  if (!readHost(path, b) || b.size() < 288 || std::memcmp(b.data(), "POD", 3) != 0 || b[3] < '3' || b[3] > '5') {
    std::fprintf(stderr, "datatool: %s is not a pod archive\n", path);
    return 1;
  }
  // The fourth byte gives the version, so '4' gives 400.
  const int version = (b[3] - '0') * 100;
  const uint32_t count = getLE32(b, 88);
  const uint32_t directory = getLE32(b, 264);
  const uint32_t tableSize = getLE32(b, 272);
  // Version 300 entries are 20 bytes and carry only a name offset and a size. Later versions use
  // 28-byte entries with two more values at +12 and +16.
  const size_t entrySize = version == 300 ? 20 : 28;
  // The name table starts right after the directory. For example, 10 entries of 28 bytes at
  // directory 288 put it at 568.
  const size_t table = directory + size_t(count) * entrySize;
  // A version 500 header holds the next archive's name at 288, printed up to 80 characters when
  // the file reaches 368 bytes.
  if (version == 500 && b.size() >= 368) std::printf("next archive: %.80s\n", reinterpret_cast<const char*>(&b[288]));
  std::printf("version %d, priority %d, %u entries\n", version, int32_t(getLE32(b, 100)), count);
  // This one check covers both the directory entries and the name table, since the table ends past
  // the directory.
  if (table + tableSize > b.size()) {
    std::fprintf(stderr, "datatool: directory past the end of the file\n");
    return 1;
  }
  for (uint32_t i = 0; i < count; ++i) {
    const size_t e = directory + i * entrySize;
    const uint32_t nameOffset = getLE32(b, e);
    std::string name;
    // Stops at a NUL or at the table's end, or reads nothing if the offset lies past the table. A
    // bad offset therefore prints an empty name rather than bytes outside the table.
    for (size_t p = table + nameOffset; nameOffset < tableSize && p < table + tableSize && b[p]; ++p) name += char(b[p]);
    const uint32_t size = getLE32(b, e + 4);
    // For version 300 the size is printed in both columns and the last column is 0.
    std::printf("%10u %10u %2u  %s\n", size, version == 300 ? size : getLE32(b, e + 12),
                version == 300 ? 0u : getLE32(b, e + 16), name.c_str());
  }
  return 0;
}

int pkgPack(int argc, char** argv) {
  std::vector<SPackageChunk> chunks;
  for (int i = 3; i < argc; ++i) {
    std::string arg = argv[i];
    size_t colon = arg.find(':');
    size_t eq = arg.find('=');
    // The tag must be exactly the four characters before the first ':', and the first '=' must
    // come after that colon. For example, "_ccf:world\curve=c.bin" gives tag _ccf and name
    // world\curve.
    if (colon != 4 || eq == std::string::npos || eq < colon) return usage();
    SPackageChunk c;
    c.tag = arg.substr(0, 4);
    c.name = arg.substr(5, eq - 5);
    if (!readHost(arg.substr(eq + 1), c.payload)) {
      std::fprintf(stderr, "datatool: cannot read %s\n", arg.substr(eq + 1).c_str());
      return 1;
    }
    chunks.push_back(std::move(c));
  }
  std::vector<uint8_t> out;
  // No message is printed here, so a failure shows only as exit code 1.
  if (!writePackage(chunks, out) || !writeHost(argv[2], out)) return 1;
  return 0;
}

int pkgList(const char* path) {
  std::vector<uint8_t> bytes;
  std::vector<SPackageChunkInfo> chunks;
  // Any chunks listPackage returned are printed even when it fails, and the error line follows
  // them.
  const bool ok = readHost(path, bytes) && listPackage(bytes, chunks);
  for (const SPackageChunkInfo& c : chunks) std::printf("%s %10u  %s\n", c.tag.c_str(), c.size, c.name.c_str());
  if (!ok) std::fprintf(stderr, "datatool: %s is not a well-formed package\n", path);
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // The classes verb takes no path, so it is tested before the argc < 3 usage check.
  if (argc == 2 && std::strcmp(argv[1], "classes") == 0) {
    const int status = listCreatableClasses(stdout);
    hostExit(status, nullptr);   // as the check: no static destructors
  }
  if (argc < 3) return usage();
  const std::string verb = argv[1];
  if (verb == "pod-pack") return podPack(argc, argv);
  if (verb == "pod-list") return podList(argv[2]);
  if (verb == "pkg-pack") return pkgPack(argc, argv);
  if (verb == "pkg-list") return pkgList(argv[2]);
  // mkdisc takes exactly two paths, and any other count falls through to the usage message at the
  // end.
  if (verb == "mkdisc" && argc == 4) {
    std::string error;
    // Skeleton files carry the graph class table of the engine that reads them.
    initAnimationSystemClasses();
    // Each class's name hash is paired with its latest file version. Both this list and the names
    // are handed over before buildDisc runs.
    std::vector<std::pair<int32_t, int32_t>> classes;
    for (int i = 0; i < gSkeletalBlendClassTypeRegistry->count; ++i)
      classes.push_back({gSkeletalBlendClassTypeRegistry->types[i]->nameHash,
                         gSkeletalBlendClassTypeRegistry->types[i]->latestFileVersion});
    setDiscSkeletonClasses(classes);
    std::vector<std::string> classNames;
    for (int i = 0; i < gSkeletalBlendClassTypeRegistry->count; ++i)
      classNames.push_back(gSkeletalBlendClassTypeRegistry->types[i]->name);
    setDiscSkeletonClassNames(classNames);
    setDiscNavClearances(computeNavClearances);
    // Each step's name is printed and flushed at once, so progress shows even if a later step ends
    // the process.
    const bool ok = buildDisc(argv[2], argv[3], error, [](const std::string& step) {
      std::printf("%s\n", step.c_str());
      std::fflush(stdout);
    });
    if (!ok) std::fprintf(stderr, "datatool: %s\n", error.c_str());
    else std::printf("built %s, %s-staging and %s-e2e\n", argv[3], argv[3], argv[3]);
    return ok ? 0 : 1;
  }
  if (verb == "check") {
    // Several discs are checked one after the other in one process, as the
    // variants of one build are. The disc, audio and video stand-ins keep
    // threads running: end without static destructors, as the program does.
    int failed = 0;
    // The results of checkDisc are summed over the discs, and any nonzero total gives exit status
    // 1.
    for (int i = 2; i < argc; ++i) failed += checkDisc(argv[i], stdout);
    std::fflush(stdout);
    hostExit(failed ? 1 : 0, nullptr);
  }
  // Unknown verbs, and mkdisc with the wrong number of arguments, end here.
  return usage();
}
