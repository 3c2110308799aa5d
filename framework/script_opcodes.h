#pragma once
// The Velmor instruction set, shared by the interpreter and the assembler.
//
// Instruction word (16 bits), followed by the operands' extra words in
// operand order:
//   bits 0-6    opcode (0..65)
//   bits 7-9    mode of operand 1 (dest)
//   bits 10-12  mode of operand 2 (src1)
//   bits 13-15  mode of operand 3 (src2)
//
// Operand modes (extra words; what the operand addresses):
//   0 (0) the static block of zeros        1 (0) the static word 1
//   2 (1) 16-bit immediate, sign-extended   3 (1) fp + signed 16-bit offset
//   4 (2) 32-bit immediate, high word first 5 (2) 32-bit VM memory address
//   6 (2) fp + signed 32-bit offset         7 (2) [fp + s16] pointer + s16

#include <cstdint>

enum EVelmorOpcode : uint8_t {
  VOP_RET = 0,          // return; a negative return address ends the thread
  VOP_FRAME = 1,        // check fp + int(dest) stays below 4,080
  VOP_INVALID2 = 2,     // not an instruction
  VOP_DESTRUCT = 3,     // pop and destroy the destructor entry of dest
  VOP_DESTRUCTSTR = 4,  // release string dest, pop its entry
  VOP_TRY = 5,          // push the two TRY markers
  VOP_MOV = 6,          // 4 bytes src1 -> dest
  VOP_MOVV = 7,         // 12 bytes src1 -> dest
  VOP_MOVS = 8,         // string src1 -> dest (shared)
  VOP_F2I = 9,          // floor(float) -> int
  VOP_I2F = 10,         // int -> float
  VOP_I2S = 11,         // "%d"
  VOP_F2S = 12,         // "%g"
  VOP_B2S = 13,         // "true" / "false"
  VOP_V2S = 14,         // "{%g, %g, %g}"
  VOP_LEA = 15,         // dest = address of src1
  VOP_ENDTRY = 16,      // pop the two TRY markers
  VOP_ADDI = 17, VOP_ADDF, VOP_ADDV, VOP_ADDS,
  VOP_SUBI = 21, VOP_SUBF, VOP_SUBV,
  VOP_MULI = 24, VOP_MULF, VOP_MULVF,
  VOP_DOT = 27,
  VOP_DIVI = 28, VOP_DIVF, VOP_DIVVF,
  VOP_MODI = 31, VOP_MODF,
  VOP_JLTI = 33, VOP_JLTF, VOP_JLEI, VOP_JLEF,
  VOP_JEQI = 37, VOP_JEQF, VOP_JEQV, VOP_JEQS, VOP_JEQB,
  VOP_JNEI = 42, VOP_JNEF, VOP_JNEV, VOP_JNES, VOP_JNEB,
  VOP_SLTI = 47, VOP_SLTF, VOP_SLEI, VOP_SLEF,
  VOP_SEQI = 51, VOP_SEQF, VOP_SEQV, VOP_SEQS, VOP_SEQB,
  VOP_SNEI = 56, VOP_SNEF, VOP_SNEV, VOP_SNES, VOP_SNEB,
  VOP_CALL = 61,        // call the function whose value is the word at dest
  VOP_PUSHDTOR = 62,    // register dest with destructor src2 on thread src1
  VOP_CONSTRUCTSTR = 63,// empty string dest, registered with the string destructor
  VOP_CAST = 64,        // entity src1 if of class hash src2, else null
  VOP_ALLOCTHREAD = 65, // new thread at src1 with src2 argument bytes
  VOP_COUNT = 66
};

inline constexpr int kVelmorModeExtraWords[8] = {0, 0, 1, 1, 2, 2, 2, 2};

// Mnemonics in opcode order ("" for opcode 2).
inline constexpr const char* kVelmorOpcodeNames[VOP_COUNT] = {
  "RET", "FRAME", "", "DESTRUCT", "DESTRUCTSTR", "TRY", "MOV", "MOVV", "MOVS", "F2I",
  "I2F", "I2S", "F2S", "B2S", "V2S", "LEA", "ENDTRY", "ADDI", "ADDF", "ADDV",
  "ADDS", "SUBI", "SUBF", "SUBV", "MULI", "MULF", "MULVF", "DOT", "DIVI", "DIVF",
  "DIVVF", "MODI", "MODF", "JLTI", "JLTF", "JLEI", "JLEF", "JEQI", "JEQF", "JEQV",
  "JEQS", "JEQB", "JNEI", "JNEF", "JNEV", "JNES", "JNEB", "SLTI", "SLTF", "SLEI",
  "SLEF", "SEQI", "SEQF", "SEQV", "SEQS", "SEQB", "SNEI", "SNEF", "SNEV", "SNES",
  "SNEB", "CALL", "PUSHDTOR", "CONSTRUCTSTR", "CAST", "ALLOCTHREAD"};

inline int velmorInstructionLength(uint16_t word) {
  return 1 + kVelmorModeExtraWords[(word >> 7) & 7] + kVelmorModeExtraWords[(word >> 10) & 7] +
         kVelmorModeExtraWords[(word >> 13) & 7];
}
