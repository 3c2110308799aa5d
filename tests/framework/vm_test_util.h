#pragma once
// Fixture for the script machine tests: a started machine, a game object for
// the frame time, and loading of assembled listings.

#include <gtest/gtest.h>

#include <string>

#include "core/memory_stream.h"
#include "framework/game_base.h"
#include "framework/script_program.h"
#include "framework/script_vm.h"
#include "tools/velmor_assembler.h"

class VmTest : public ::testing::Test {
protected:
  void SetUp() override { VelmorVirtualMachine::init(); }
  void TearDown() override { VelmorVirtualMachine::kill(); }

  // Loads object text as program `name`; returns the error text ("" on success).
  std::string loadText(const std::string& name, const std::string& text, const char* parent = nullptr) {
    String error;
    VelmorProgram* program = VelmorVirtualMachine::createProgram(name.c_str(), parent, error);
    if (!program) return std::string(error);
    CInStreamMemory in(text.data(), int(text.size()));
    if (!program->loadFromStream(in, error)) return std::string(error);
    return "";
  }
  // Assembles a listing (with an init function that just returns) and loads it.
  std::string loadListing(const std::string& name, const std::string& listing, const char* parent = nullptr) {
    std::string object, error;
    std::string full = listing + "\n__init:\n RET\n.export C __init \"void __" + name + "_init()\"\n";
    EXPECT_TRUE(velmorAssemble(full, object, error)) << error;
    return loadText(name, object, parent);
  }

  CGameBase game;
};
