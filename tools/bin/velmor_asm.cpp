// velmor_asm <listing> <output.velmor>: assembles a Velmor listing into an object file.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "tools/velmor_assembler.h"

int main(int argc, char** argv) {
  // Exit code 2 means wrong usage, and 1 means a read, assembly or write failure.
  if (argc != 3) {
    std::fprintf(stderr, "usage: velmor_asm <listing> <output.velmor>\n");
    return 2;
  }
  // Binary mode keeps the listing's line endings unchanged.
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "velmor_asm: can't open %s\n", argv[1]);
    return 1;
  }
  std::stringstream listing;
  listing << in.rdbuf();
  std::string object, error;
  if (!velmorAssemble(listing.str(), object, error)) {
    std::fprintf(stderr, "%s: %s\n", argv[1], error.c_str());
    return 1;
  }
  std::ofstream out(argv[2], std::ios::binary);
  out << object;
  // Checked after writing, so a failed open and a failed write both land here.
  if (!out) {
    std::fprintf(stderr, "velmor_asm: can't write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
