#pragma once
// Writer of transition tables (".atb", version 1): an N x N table of named
// cells, each row a header and N cells, every cell a name in a fixed
// 128-byte field followed by two float32 parameters.

#include <cstdint>
#include <string>
#include <vector>

struct SAtbCell {
  std::string name;
  float parameters[2] = {0.2f, 0.2f};
};

struct SAtbRow {
  SAtbCell header;
  std::vector<SAtbCell> cells;  // one per row of the table
};

std::vector<uint8_t> writeAtbFile(const std::vector<SAtbRow>& rows, int32_t version = 1);
