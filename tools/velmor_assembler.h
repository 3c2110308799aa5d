#pragma once
// Velmor assembler: turns a readable listing into the text of a `.velmor`
// object file (format version 1). Used by the tests, the benchmark and
// tools/bin/velmor_asm.
//
// Listing, one item per line; ';' starts a comment:
//   .data <bytes>                      data block size (default 0)
//   .string "<text>"                   next string-table entry (escapes \t \n \" \' \\)
//   .assume <K> "<symbol>" <value>     ASSUMPTIONS line
//   .export C <label> "<symbol>"       function at a label
//   .export <D|M|S|I> <value> "<symbol>"   data offset, member offset, size, enum value
//   .raw <word> [<word> ...]           code words as they stand (hexadecimal)
//   <label>:                           names the next instruction's address
//   <OPCODE> [op1 [, op2 [, op3]]]     operands dest, src1, src2; missing ones are mode 0
// Operands (modes of the instruction word):
//   zero | one                         mode 0 | mode 1
//   #<n>                               immediate: mode 2 when it fits 16 bits, else 4
//   #@<label>                          branch offset to a label from this instruction (mode 2)
//   #<K>"<symbol>"                     32-bit immediate patched with the symbol's value (mode 4 + fixup)
//   fp[<n>]                            local or argument: mode 3, or 6 beyond 16 bits
//   fp[<n>]-><m>                       member <m> of the pointer at fp[<n>] (mode 7)
//   [<n>]                              VM memory address (mode 5)
//   [<K>"<symbol>"+<n>]                VM memory address patched with the symbol's value (mode 5 + fixup)
// Numbers are decimal or 0x hexadecimal, optionally negative.

#include <string>

// False with a message naming the listing line on a malformed listing.
bool velmorAssemble(const std::string& listing, std::string& objectText, std::string& error);
