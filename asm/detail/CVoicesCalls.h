// A poly section's call in the sound code optimiser's sample loop (see COptimiser):
// the call takes the section's code and count from cells of the loop's frame, and the
// end point's saves around it go where nothing else reads them. Used inside asm/ only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "asm/detail/CCodeWriter.h"
#include "asm/detail/CJoinedCode.h"
#include "asm/detail/OptimiserCode.h"

namespace qm::assembler::optimiser {

class CVoicesCalls {
 public:
  CVoicesCalls(const CJoinedCode& joined, const Options& options);

  // A poly section's call in the loop's body (see MatchVoicesCall) takes the section's
  // code from a cell of the loop's frame: the code, or 0 where the section's count is
  // not above 0, as the run's start finds them (and the count beside it). Both cells
  // belong to the section and its end point, and only the engine writes them, under the
  // engine mutex that the run holds; so the call's own checks (the code against 0, the
  // count against 0) give what they gave at the start: mov rsi,[frame]; test rsi,rsi;
  // jz instead of six instructions; the end point's load of the count (mov rbx,count;
  // mov ebx,[rbx]), which must stand just before, takes it from the frame too. Only
  // where the body moves the stack only by pushes and pops before the call.
  // The cells go from `callsAt` in the frame, which `frame` grows to hold; the body's
  // scans pass over the host input's step at `step` (SIZE_MAX: none), whose new code
  // names no register they look for.
  void Find(int callsAt, size_t step, int& frame);

  // Nothing in the body but the end point reads rdx, and it writes rdx first: the
  // loop's top need not set it.
  bool RdxUnread() const { return m_rdxUnread; }

  // At the run's start: the cells of each call (and the end point's table into rdi,
  // where it goes there once).
  void WriteStart(CCodeWriter& out) const;

  // At instruction i of the walk: a save that goes, the count's load or the call,
  // written; how many instructions of the joined code it stands for, or 0.
  size_t Rewrite(size_t i, Kept& kept, std::map<int, Kept>& pending, CCodeWriter& out) const;

 private:
  // The end point saves rdx and rsi around the call and its collect (push rdx; push rsi
  // ... pop rsi; pop rdx): where nothing else in the body names either (nor uses them
  // without naming them), the saved values go unread, and the four instructions go.
  // Two pushes less keep the stack's alignment at the call; the sum's save of rbx goes
  // the same way, with 8 bytes more of frame for it. With rdx unread but by the end
  // point, which writes it first, the loop's top no longer sets it; with rdi named by
  // the end point alone, its table goes into rdi once, at the run's start.
  void FindCallSaves(size_t step);

  bool DroppedSave(size_t i, CCodeWriter& out) const;
  bool CountLoad(size_t i, CCodeWriter& out) const;
  bool Call(size_t i, Kept& kept, std::map<int, Kept>& pending, CCodeWriter& out) const;

  struct Site {
    size_t from;       // the instruction after mov rdi,table
    uint64_t cell;     // where the end point keeps the section's code
    uint64_t count;    // the section's count
    int at;            // the frame's cells: the code, then the count
    int depth;         // pushes since the loop's top
    size_t countLoad;  // the end point's mov rbx,count
    int countDepth;    // pushes since the loop's top there
  };

  const CJoinedCode& m_joined;
  const BYTE* const m_code;
  const std::vector<Instruction>& m_list;
  const Options& m_options;
  std::vector<Site> m_voicesCalls;
  std::vector<bool> m_droppedSaves;  // by instruction (see FindCallSaves)
  bool m_rdxUnread = false;          // nothing in the body reads rdx before it writes it
  bool m_tableAtStart = false;       // the end point's mov rdi,table once, at the run's start
  bool m_oddFrame = false;           // one push fewer in all: the frame is 8 bytes longer
};

}  // namespace qm::assembler::optimiser
