// The optimiser of joined sound code: rewrites the machine code of a sound process or
// a poly section after the components' code is joined, so that the same samples
// come out, bit for bit, at less cost. It works on the 64-bit code the encoder writes
// and leaves any other code as it is. What it does, each kept only where it is exact:
// - the prologue and epilogue of a poly section's code keep xmm6 and xmm7 no longer:
//   its only caller, the main process's poly-to-mono code, keeps nothing in them across
//   the call (a sound process's own code still keeps them for whoever enters it);
// - a built-in wave table read per lane (x87 load and store, four bytes a lane) becomes
//   an SSE gather into a register and one 16-byte store;
// - a 16-byte value that the code stores and reads again within the same call is
//   read from a register that kept it (the store stays: later samples, the main
//   process and the analyser read the data block);
// - a lane index read from a stored vector that a register still holds comes from
//   that register;
// - the host input's sample (x87 load, four 4-byte stores) goes into the four lanes of
//   a register and out in one 16-byte store, which the next reader's 16-byte load can
//   take straight from the store (a signalling NaN input, which the x87 load quiets,
//   is the one value that comes out with other bits);
// - the host input's step over its channels keeps its index, channel and addresses in
//   registers of its own instead of saving and reloading rbx, rcx and rdx;
// - a sound process's code also gets a sample loop of its own, which the run's entry
//   routine enters once per run instead of calling the code per sample (see
//   CGeneratedRun): no saves or frame per sample, the routes moved in the loop's tail
//   (straight from the register that holds the output's slot when every route of the
//   run replaces its target with that slot's float), the host input's index in r15
//   for the run; a slot that a sample reads before it
//   stores it whole, for the next sample, stays in a register of its own for the run
//   (loaded at the run's start, copied at each store); and an oscillator's wave
//   choice, a division and a conversion from its frequency, is taken from a cache of
//   the last frequency's bits and wave (xmm15, xmm14) while the bits stay the same.
//   The loop takes these only where nothing in it can change what they hold: no call,
//   no change of rbp or of the float mode, no store the optimiser cannot place but the
//   host input's channel stores, whose offsets the loop's head checks against the
//   slots it keeps (a run whose offsets reach one is declined and runs per sample).
//   Given the host input's layout, the loop's head checks the channel table against it
//   instead and takes the channels' addresses once for the run: each sample then
//   stores every channel at its known slot, and the channel's register stands for the
//   slot where the next component reads it; a channel that nothing in the loop reads
//   is stored only while a route may read it, and once more at the run's end. One or
//   two routes that take the output's float leave the loop's tail without a loop.
// - a poly end point reads each voice block through rdx where its code swaps rbp and
//   rdx around the reads (three micro-operations per xchg), and the values kept for
//   the data block stay standing;
// - the sample loop also takes a poly section's call (the voices' code writes only
//   their own blocks; as any call, it ends what xmm8-xmm15 and r8-r11 keep, so no
//   state is carried and no channel deferred there) and the stores of mono-to-poly
//   bridges at fixed addresses, which keep the values registers hold for the data
//   block where the loop's head finds each address clear of the slots the body names
//   (a run where one reaches them is declined): so the host input's channels, its
//   index and one or two routes stay in registers in a synth's main process too;
// - at a label the code also falls through to, a value that the branches there keep
//   and the way falling through does not is loaded into the branches' register on the
//   way falling through, where the code reads it right after the label;
// - a gather takes its lanes from the register its index was stored from while
//   nothing but slot stores and gathers has run since, leaves the lanes' indices in
//   r8, r10, r11 and rax for a gather right after it through the same register, and
//   outside the sample loop a slot store that a gather's result (or another store)
//   overwrites before anything reads the slot in memory goes (no one sees the slot in
//   between: the engine reads the data block only between runs); lanes' indices from a
//   register (whose way to the general registers shifts, which the table read as written
//   does not) only where the code after the table read writes the flags before it reads
//   them (user's code may jump on a comparison made before its table read);
// - in a poly section's code, which runs every voice process of a sample in one call,
//   the first oscillator's wave choice is kept in each voice block, in the slots where
//   the code without the optimiser saves xmm6 and xmm7: the wave is worked out only
//   when the block's frequency bits differ from those kept (or the block keeps none:
//   the engine clears the kept wave when it builds the code or runs the voices' init
//   code on a block); the usual way, a wave kept, falls straight through and the miss
//   goes out of line after the code. Where the frequency is a header slot that nothing
//   in the code stores (the voice's own), the bits go uncompared: the wave is kept as
//   it is, valid while the byte at kHeaderWaveValid is 1, which the engine clears
//   whenever it writes other bits into a voice block;
// - in the same code, a block that a forward branch skips on most samples (a filter's
//   coefficients every fourth sample), made of slot loads and stores, packed arithmetic
//   and table reads, is passed by while the slots it reads that the code stores
//   elsewhere hold the bytes they held when it last ran: those bytes are kept in the
//   voice block from kHeldKeys, valid while the byte at kHeldValid is 1 (asm/CodeCache.h).
//   Its other inputs are the build's: the engine clears kHeldValid (with the kept
//   wave) whenever it writes a voice block's slots. Only where what the block leaves in
//   registers is written again before it is read wherever the branch goes, nothing
//   else stores the block's outputs, and it reads no header slot.
// The registers xmm8 to xmm15 hold the kept values (in the sample loop, those the
// carried state and the wave cache leave): the encoder never writes them, so
// no template code can use them; code that names them is left as it is. For the same
// reason r8 to r11 serve the rewrites as scratch (the table reads' address, the host
// input's step): they hold nothing across a rewrite, and the functions generated code
// calls may change them as the calling convention allows.
#pragma once
#include <vector>

#include "platform/types.h"

// What joined code the optimiser works on.
enum : int { kSoundCodeAsIs = 0, kSoundCodeProcess = 1, kSoundCodeVoices = 2 };

// What the engine expects the host input's channel table to hold while the code runs:
// each channel's slot, in channel order (their count is the channel count). With it the
// sample loop writes the channels' slots at these places and keeps their values in
// registers for the components that read them; a run whose table holds anything else
// is declined before its first sample.
struct CHostInputLayout {
  std::vector<int32_t> offsets;
};

// Rewrites `size` bytes of joined code of the kind into `out`; false (out undefined)
// when the code holds anything the optimiser does not follow, and the code should be
// used as it is. With `loopEntry`, a sound process's code also gets a sample loop of
// its own after the per-sample code, at *loopEntry (-1: none; see CGeneratedRun).
// The same code, kind and layout give the same result from one call to the next, so
// the process keeps each result (up to a bound in bytes) and gives it to every later
// call for them: instances and rebuilds of the same sound optimise it once.
// `addresses`, when given, lists where the code holds 64-bit addresses (see
// CCodeBufferBound::ListAddresses): code that differs from a kept one only there
// shares its result, where the optimiser carries those addresses through unchanged.
bool OptimiseSoundCode(const BYTE* code, int size, int kind, std::vector<BYTE>& out, int* loopEntry = nullptr,
                       const CHostInputLayout* input = nullptr, const std::vector<int>* addresses = nullptr);

// The result for the code as OptimiseSoundCode gives it, from the results kept only
// (no pass runs): -1 none is kept, 0 the code is to be used as it is, 1 `out` (and
// *loopEntry) hold the result.
int FindKeptSoundCode(const BYTE* code, int size, int kind, std::vector<BYTE>& out, int* loopEntry = nullptr,
                      const CHostInputLayout* input = nullptr, const std::vector<int>* addresses = nullptr);

// How many codes went through the optimiser's passes in this process (a kept result
// handed out again runs none; a first sharing trial runs them twice), or how many of
// them while the thread held the engine mutex, and how many results were handed out
// as a kept one with another code's addresses put in: read by tests to tell a kept
// result from a new one and a build in the engine's hold from one outside it.
int GetSoundCodeOptimiseCount(bool underEngineMutex = false);
int GetSoundCodeShareCount();
// Forgets every kept result: the next build of any code runs the passes (tests and
// benchmarks of first builds).
void ForgetKeptSoundCode();

// What a build of `size` bytes of joined code makes of them, as bytes that two builds
// share exactly when they make the same code: the kind (kSoundCodeAsIs while the
// optimiser is off), whether a sample loop is asked for, the layout, the rewrites
// left out, and the code itself.
std::vector<BYTE> DescribeSoundCode(const BYTE* code, int size, int kind, bool loop, const CHostInputLayout* input);

// The process-wide switch: on unless the environment variable QM_SOUND_OPTIMISER is
// "0" or "off" or the engine turned it off. The authoring run mode shows the code in
// listings and runs it guarded, so there the switch is always off.
bool IsSoundCodeOptimiserOn();
void SetSoundCodeOptimiser(bool on);
