/*
 * Builds the requests that carry work to the interpreter thread and defines what each does there.
 * A constructor stamps the request with its sequence number, owner and library on the posting
 * thread; Run executes later on the interpreter thread. Requests that touch a component go through
 * one process-wide IRubyComponentCalls pointer, while the global-value requests call the Ruby API
 * directly.
 */
#include "ruby/CRubyThreadEvent.h"

#include <atomic>
#include <cstring>
#include <utility>

#include "base/AppSettings.h"
#include "ruby/CRubyThread.h"
#include "ruby/runtime/RubyApi.h"
#include "ruby/runtime/RubyFrame.h"
#include "ruby/script/ScriptMethods.h"

using qm::ruby::Rb;

namespace {

// Requests are made on several threads at once; each takes a number of its own.
std::atomic<int32_t> g_requestSequence{0};
// Null until SetRubyComponentCalls installs an object; each Run that uses it loads it once and
// returns early on null.
std::atomic<IRubyComponentCalls*> g_componentCalls{nullptr};

enum EWhenOff { NEVER, ALWAYS, SAVE_IO };
struct SRequestName {
  const char* name;
  EWhenOff whenOff;
};
constexpr SRequestName kRequestNames[] = {
#define REQUEST(name, whenOff) {name, whenOff},
#include "ruby/data/request_names.def"
#undef REQUEST
};

}  // namespace

CRubyThreadEvent::CRubyThreadEvent(CInst* owner)
    : m_sequence(g_requestSequence.fetch_add(1, std::memory_order_relaxed)),
      m_owner(owner),
      m_library(qm::ruby::OwnRubyLibrary()) {}

// Events already taken by a poster leave both lists empty, so only leftovers are freed here.
CRubyThreadEvent::~CRubyThreadEvent() {
  if (!m_producedTimed.empty() || !m_producedGui.empty())
    CRubyThread::FreeProducedEvents(std::move(m_producedTimed), std::move(m_producedGui));
}

CRubyThreadEventCustom::CRubyThreadEventCustom(CInst* owner, const CString& name, std::function<void()> fn,
                                               bool runsWhenOff)
    : CRubyThreadEvent(owner), m_fn(std::move(fn)), m_runsWhenOff(runsWhenOff), m_name(name) {}

void CRubyThreadEventCustom::Run() {
  if (m_fn) m_fn();
}

// The first row with an equal name decides, and a name without a row gives false. A SAVE_IO row
// reads the setting on every call, so a changed setting applies to the next request.
bool RequestRunsWhenOff(const CString& name) {
  for (const SRequestName& row : kRequestNames) {
    if (name != row.name) continue;
    if (row.whenOff == SAVE_IO) return GetAppSettings().m_allowSaveIoWhenRubyOff;
    return row.whenOff == ALWAYS;
  }
  return false;
}

void SetRubyComponentCalls(IRubyComponentCalls* calls) { g_componentCalls.store(calls); }
IRubyComponentCalls* GetRubyComponentCalls() { return g_componentCalls.load(); }

void CRubyThreadEventSetOutValue::Run() {
  IRubyComponentCalls* calls = GetRubyComponentCalls();
  if (!m_owner || !calls) return;
  // The kept value is read and stored as the output before its key is released, so it stays held
  // while in use.
  VALUE value = m_useKeptValue ? calls->GetKeptValue(m_owner, m_keptValueKey) : m_value;
  calls->SetOutputValue(m_owner, m_outIndex, value);
  calls->ReleaseKeptValue(m_owner, m_keptValueKey);
}

void CRubyThreadEventCreateGlobalValue::Run() {
  if (!m_slot) return;
  switch (m_kind) {
    case 0: *m_slot = Rb().rb_float_new(0.0); break;
    case 1: *m_slot = Rb().rb_ary_new(); break;
    case 2: *m_slot = qm::ruby::NewRubyFrame(); break;
    default: return;  // unknown kinds leave the slot alone and unregistered
  }
  // Ruby records the slot's address, not its value: the slot must stay in place until a
  // FreeGlobalValue request unregisters the same address.
  Rb().rb_gc_register_address(m_slot);
}

void CRubyThreadEventFreeGlobalValue::Run() {
  if (m_slot) Rb().rb_gc_unregister_address(m_slot);
}

void CRubyThreadEventRunDraw::Run() {
  if (IRubyComponentCalls* calls = GetRubyComponentCalls(); calls && m_owner)
    calls->RunDrawMethod(m_owner, m_inputIndex, m_inputName, m_serial);
}

// Nil marks absent arguments, since a zero VALUE would be Ruby's false.
CRubyThreadEventRunScheduledMethod::CRubyThreadEventRunScheduledMethod(CInst* owner)
    : CRubyThreadEvent(owner), m_args(qm::kQnil) {}

void CRubyThreadEventRunScheduledMethod::Run() {
  IRubyComponentCalls* calls = GetRubyComponentCalls();
  if (!m_owner || !calls) return;
  calls->CallScriptMethodWithArray(m_owner, m_method, m_args);
  // Key 0 is a valid key; the default of -1 means nothing was kept, so nothing is released.
  if (m_keptValueKey >= 0) calls->ReleaseKeptValue(m_owner, m_keptValueKey);
}
