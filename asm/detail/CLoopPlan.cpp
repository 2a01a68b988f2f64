// What the sound code optimiser's sample loop keeps through a run, found in the loop's
// body before its walks (see CLoopPlan.h): the host input's channels and index, the
// wave cache, the carried state, the guarded stores and the poly sections' calls.
#include "asm/detail/CLoopPlan.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_set>

namespace qm::assembler::optimiser {

CLoopPlan::CLoopPlan(const CJoinedCode& joined, Options& options)
    : m_joined(joined), m_code(joined.Bytes()), m_list(joined.List()), m_options(options), m_calls(joined, options) {}

void CLoopPlan::Make(const CHostInputLayout* layout) {
  BodyStores body;
  if (!ScanBody(body)) {
    m_absoluteStores.clear();
    m_keepsAcross.clear();
    return;
  }
  if (body.callsVoices) {
    // The voices' code may change xmm8-xmm15 and read the data block's slots in
    // memory: nothing stays in a register through the run, and every channel is
    // stored each sample.
    m_options.wave = m_options.carry = m_options.defer = false;
  }
  m_hostSteps = std::move(body.steps);
  m_indexInRegister = m_options.hostInput && m_hostSteps.size() == 1;
  if (m_indexInRegister && m_options.channels && layout && layout->offsets.size() <= kMostFixedChannels) {
    // The channels' stores are stores at known slots like any other.
    m_fixedInput = true;
    m_fixedOffsets = layout->offsets;
    for (const int32_t slot : m_fixedOffsets) body.stores.push_back({slot, 16, m_hostSteps.front()});
  }
  m_targets = 8 + 8 * (int)m_fixedOffsets.size();
  m_frame = (m_targets + 20 + 15) & ~15;
  if (body.callsVoices) m_calls.Find(m_targets + 24, m_fixedInput ? m_hostSteps.front() : SIZE_MAX, m_frame);
  m_deferred.assign(m_fixedOffsets.size(), false);
  // The output's slot: the last one the body stores that it has not read before (a
  // slot read first is state for the next sample).
  std::unordered_set<int32_t> read;
  for (size_t i = kLoopBodyFrom; i < m_list.size() - kLoopEpilogue && m_options.forwarding && m_options.routes; ++i) {
    if (m_list[i].kind == Kind::SlotRead) read.insert(m_list[i].slot);
    if (m_list[i].kind == Kind::SlotStore && !read.count(m_list[i].slot)) m_outSlot = m_list[i].slot;
  }
  if (m_options.wave) FindWaveChoice(body);
  if (m_options.carry) FindCarried(body);
  if (m_fixedInput && m_options.defer) FindUnreadChannels();
  if (m_fixedInput) FindIndexReaders();
}

bool CLoopPlan::ScanBody(BodyStores& body) {
  const size_t end = m_list.size() - kLoopEpilogue;
  m_keepsAcross.assign(m_list.size(), false);
  for (size_t i = kLoopBodyFrom; i < end; ++i) {
    if (MatchHostStep(m_code, m_list, i) && m_joined.NoBranchFromOutsideInto(i, i + kHostStepLength)) {
      body.steps.push_back(i);
      i += kHostStepLength - 1;
      continue;
    }
    uint64_t address = 0;
    if (m_options.across && MatchAbsoluteStore(m_code, m_list, i, address) && !m_joined.AnyTargetWithin(i + 1, i + 2)) {
      m_absoluteStores.emplace_back(i + 1, address);
      m_keepsAcross[i + 1] = true;
      ++i;
      continue;
    }
    const Instruction& ins = m_list[i];
    if (ins.kind == Kind::Call && m_options.across && MatchVoicesCall(m_code, m_list, i)) {
      body.callsVoices = true;
      continue;
    }
    if (ins.kind == Kind::Call || ins.touchesFrame || ins.floatMode) return false;
    if (!ins.writesMemory) continue;
    const int width = ins.hasSlot ? WriteWidth(m_code + ins.start) : 0;
    if (width == 0) return false;
    body.stores.push_back({ins.slot, width, i});
  }
  return true;
}

// The first wave choice of the loop's body gets the cache (xmm14 and xmm15) when no
// store of the body reaches the constants it reads.
void CLoopPlan::FindWaveChoice(const BodyStores& body) {
  const size_t end = m_list.size() - kLoopEpilogue;
  WaveChoice wave;
  for (size_t i = kLoopBodyFrom; i < end && wave.at == SIZE_MAX; ++i)
    if (!MatchWaveChoice(m_code, m_list, i, wave) || m_joined.AnyTargetWithin(i + 1, i + kWaveChoiceLength))
      wave.at = SIZE_MAX;
  if (wave.at == SIZE_MAX) return;
  for (const int32_t c : {wave.one, wave.last, wave.mask})
    for (const BodyStores::Store& store : body.stores)
      if (store.slot < c + 16 && c < store.slot + store.width) return;
  if (!m_joined.XmmWrittenBeforeRead(wave, 4) || !m_joined.FlagsWrittenBeforeRead(wave.at + kWaveChoiceLength)) return;
  m_wave = wave;
  for (const int32_t c : {wave.one, wave.last, wave.mask}) m_guarded.push_back(c);
}

// State that a sample reads before it stores it, for the next sample to read, stays
// in a register of its own through the whole run (xmm13 down, as many as leave five
// for the kept values): loaded once at the run's start, copied at each store. Only
// slots that the body stores whole with one 16-byte store and nothing else reaches.
void CLoopPlan::FindCarried(const BodyStores& body) {
  const int room = kKeepCount - kLeastKept - (m_wave.at != SIZE_MAX ? 2 : 0);
  const size_t end = m_list.size() - kLoopEpilogue;
  // The stores by slot: none is wider than 16 bytes, so those that reach a slot lie
  // within 15 bytes below it and 16 above.
  std::vector<BodyStores::Store> bySlot = body.stores;
  std::sort(bySlot.begin(), bySlot.end(), [](const auto& a, const auto& b) { return a.slot < b.slot; });
  std::unordered_set<int32_t> stored;
  int looked = 0;
  for (size_t i = kLoopBodyFrom; i < end && (int)m_carried.size() < room && looked < kMostLooks; ++i) {
    const Instruction& ins = m_list[i];
    if (ins.kind == Kind::SlotStore) stored.insert(ins.slot);
    if (m_fixedInput && i == m_hostSteps.front()) stored.insert(m_fixedOffsets.begin(), m_fixedOffsets.end());
    if (ins.kind != Kind::SlotRead || stored.count(ins.slot) || CarriedRegister(ins.slot) >= 0) continue;
    ++looked;
    bool whole = false, other = false, copy = false;
    auto it = std::lower_bound(bySlot.begin(), bySlot.end(), ins.slot - 15,
                               [](const BodyStores::Store& a, int32_t slot) { return a.slot < slot; });
    for (; it != bySlot.end() && it->slot < ins.slot + 16; ++it) {
      if (ins.slot >= it->slot + it->width) continue;
      if (it->slot == ins.slot && m_list[it->at].kind == Kind::SlotStore) {
        whole = true;
        copy = copy || StoresALoadedValue(it->at);
      } else {
        other = true;
      }
    }
    // State that is only a copy of another slot (an edge detector's last input) waits
    // on no arithmetic: its register is better spent on the kept values.
    if (!whole || other || copy) continue;
    m_carried.push_back({ins.slot, kKeepCount - 1 - (m_wave.at != SIZE_MAX ? 2 : 0) - (int)m_carried.size()});
    m_guarded.push_back(ins.slot);
  }
}

// Whether the slot store at `store` writes what a plain load put into its register
// (as far back as the straight code shows).
bool CLoopPlan::StoresALoadedValue(size_t store) const {
  const std::string name = "xmm" + std::to_string(m_list[store].xmm);
  std::string text, mnemonic;
  std::vector<std::string_view> operands;
  for (size_t k = store; k-- > kLoopBodyFrom && k + kMostLooks > store;) {
    if (m_joined.BackwardTarget(k + 1) || m_joined.ForwardTarget(k + 1) || m_list[k].kind == Kind::Branch ||
        m_list[k].kind == Kind::Call)
      return false;
    m_joined.TextOf(k, text, mnemonic, operands);
    if (operands.empty() || operands[0] != name) continue;
    return m_list[k].kind == Kind::SlotRead && (mnemonic == "movaps" || mnemonic == "movups");
  }
  return false;
}

// The host input's channels whose slots nothing in the body reads: no instruction
// reads within 16 bytes of them, and the body reads memory nowhere but at [rbp+d] and
// in the built-in tables. Outside the body, the routes may read a slot each sample
// (unless they all take the output's register: the run's byte at [rsp] is then not
// 0) and the engine reads the block between runs, under the engine mutex; so each
// sample stores such a channel only while the routes may read it, and the run's end
// stores what its last step would have left.
void CLoopPlan::FindUnreadChannels() {
  const size_t channels = m_fixedOffsets.size();
  auto near = [](int32_t a, int32_t b) { return a < b + 16 && b < a + 16; };
  std::vector<bool> read(channels, m_outSlot == kNothing || !m_options.forwarding || !m_options.routes);
  for (size_t c = 0; c < channels; ++c)
    if (m_outSlot != kNothing && near(m_fixedOffsets[c], m_outSlot)) read[c] = true;
  const size_t end = m_list.size() - kLoopEpilogue;
  for (size_t i = kLoopBodyFrom; i < end; ++i) {
    if (i == m_hostSteps.front()) {
      i += kHostStepLength - 1;
      continue;
    }
    TableRead table;
    if (m_options.gathers && MatchTableRead(m_code, m_list, i, table) && !m_joined.AnyTargetWithin(i + 1, i + 15)) {
      for (size_t c = 0; c < channels; ++c)
        if (near(m_fixedOffsets[c], table.index)) read[c] = true;
      i += 14;
      continue;
    }
    const Instruction& ins = m_list[i];
    if (!ins.memory || (ins.writesMemory && ins.hasSlot)) continue;  // the body's stores are plain stores
    for (size_t c = 0; c < channels; ++c)
      if (!ins.hasSlot || near(m_fixedOffsets[c], ins.slot)) read[c] = true;
  }
  for (size_t c = 0; c < channels; ++c) m_deferred[c] = !read[c];
}

void CLoopPlan::FindIndexReaders() {
  m_indexAtTheEnd = false;
  if (!m_options.index || !m_fixedInput || m_hostSteps.size() != 1) return;
  const size_t step = m_hostSteps.front();
  const uint64_t index = Immediate64(m_code, m_list[step + kStepIndexStore]);
  // Every other mov r64,imm64 of the body, whatever it then does with the address.
  for (size_t i = kLoopBodyFrom; i < m_list.size() - kLoopEpilogue; ++i) {
    if (i == step) {
      i += kHostStepLength - 1;
      continue;
    }
    const Instruction& ins = m_list[i];
    const BYTE* b = m_code + ins.start;
    if (ins.length == 10 && (b[0] & 0xF8) == 0x48 && b[1] >= 0xB8 && b[1] <= 0xBF) {
      const uint64_t v = Immediate64(m_code, ins);
      if (v + 8 > index && v < index + 8) return;
    }
  }
  m_indexAtTheEnd = true;
}

// The register (counted from xmm8) that carries the slot through the run, or -1.
int CLoopPlan::CarriedRegister(int32_t slot) const {
  for (const auto& [carried, reg] : m_carried)
    if (carried == slot) return reg;
  return -1;
}

}  // namespace qm::assembler::optimiser
