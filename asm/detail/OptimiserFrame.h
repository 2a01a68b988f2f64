// The frame of a poly section's voice code: what its loop over the voice blocks keeps
// on the stack around the voices. Used inside asm/ only.
#pragma once
#include <vector>

#include "asm/detail/OptimiserCode.h"

namespace qm::assembler::optimiser {

// A poly section's voice code enters as push rbp; mov rbp,rdx; the saves of xmm6 and
// xmm7; push rbx; push rbp; and loops over the blocks from dec ebx; mov rdx,[rdi+rbx*8];
// mov rbp,rdx, ending pop rbp; pop rbx; the restores; pop rbp; ret. Where the walk
// leaves out the saves and restores, rbp is set from the block table before anything
// reads it, so the first mov rbp,rdx and the second push rbp with its pop only move
// rbp to a value that the last pop replaces: they go, three instructions less per call.
// Only where nothing but push and pop names the stack and nothing calls out (the frame
// is 8 bytes shallower), and nothing jumps into the instructions that go or around them.
// Whether the instruction names the stack pointer other than as push and pop do.
bool NamesTheStack(const BYTE* code, int size, const Instruction& ins);

void FoldVoiceFrame(const BYTE* code, int size, std::vector<Instruction>& list);

}  // namespace qm::assembler::optimiser
