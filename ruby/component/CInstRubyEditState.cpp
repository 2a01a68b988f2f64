// Saving and loading the Ruby component: its record in the schematic archive and the
// script's own state, which the prelude's doSave/doLoad marshal on the interpreter
// thread. A record is read whole before anything of the component changes, so a
// corrupt or truncated one raises the archive's error and leaves it as it was.
#include <algorithm>
#include <climits>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/AppSettings.h"
#include "base/RunMode.h"
#include "base/StoredValues.h"
#include "engine/detail/StoredConnectorType.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/pins/CConnectorOut.h"
#include "platform/archive.h"
#include "ruby/CRubyThreadEvent.h"
#include "ruby/component/CInstRubyEdit.h"
#include "ruby/runtime/RubyApi.h"
#include "ruby/runtime/RubyCalls.h"
#include "ruby/runtime/RubyValue.h"

using namespace qm::ruby;

namespace {

// The archive versions at which the record gained its fields.
constexpr int kVersionPins = 116;
constexpr int kVersionState = 118;
constexpr int kVersionPanes = 119;
constexpr int kVersionOff = 120;
constexpr int kVersionDenseMarkers = 144;
constexpr int kVersionMarkerPairs = 153;

// Everything a record holds, read before the component changes.
struct SRubyEditRecord {
  CString code;
  float width = 0, height = 0;
  bool hasPanes = false;
  float pane = 0, secondPane = 0;
  bool hasOff = false, off = false;
  bool hasPins = false;
  std::vector<std::pair<int, CString>> ins, outs;
  std::string state;
  bool hasMarkers = false;
  std::map<int, int> markers;
};

// A count from the file, checked against the bytes left (each entry takes at least
// minBytes) before anything is allocated for it; negative counts read as none.
int ReadCount(CArchive& ar, ULONGLONG minBytes) {
  int count = 0;
  ar >> count;
  if (count <= 0) return 0;
  if ((ULONGLONG)count * minBytes > ar.Remaining()) ar.ThrowException(CArchiveException::endOfFile);
  return count;
}

SRubyEditRecord ReadRecord(CArchive& ar, int version) {
  if (!ar.IsLoading()) ar.ThrowException(CArchiveException::writeOnly);
  SRubyEditRecord record;
  ar >> record.code >> record.width >> record.height;
  if (version >= kVersionPanes) {
    record.hasPanes = true;
    ar >> record.pane >> record.secondPane;
  }
  if (version >= kVersionOff) {
    BYTE off = 0;
    ar >> off;
    record.hasOff = true;
    record.off = off == 1;
  }
  if (version >= kVersionPins) {
    int n = 0, m = 0;
    ar >> n >> m;
    // Both counts are checked before either list is read.
    n = std::max(n, 0);
    m = std::max(m, 0);
    if (((ULONGLONG)n + (ULONGLONG)m) * 3 > ar.Remaining()) ar.ThrowException(CArchiveException::endOfFile);
    record.hasPins = true;
    for (auto* pins : {&record.ins, &record.outs}) {
      const int count = pins == &record.ins ? n : m;
      for (int i = 0; i < count; ++i) {
        WORD type = 0;
        CString name;
        ar >> type >> name;
        pins->emplace_back(qm::detail::ReadStoredConnectorType(ar, type), name);
      }
    }
  }
  if (version >= kVersionState) {
    const int size = ReadCount(ar, 1);
    if (size > 0) {
      record.state.resize((size_t)size);
      ar.ReadExact(record.state.data(), (UINT)size);
    }
  }
  if (version >= kVersionMarkerPairs) {
    const int count = ReadCount(ar, 8);
    record.hasMarkers = true;
    for (int i = 0; i < count; ++i) {
      int line = 0, value = 0;
      ar >> line >> value;
      record.markers[line] = value;
    }
  } else if (version >= kVersionDenseMarkers) {
    const int count = ReadCount(ar, 4);
    // A count of 0 or less leaves the markers as they were.
    record.hasMarkers = count > 0;
    for (int line = 0; line < count; ++line) {
      int value = 0;
      ar >> value;
      if (value != 0) record.markers[line] = value;
    }
  }
  return record;
}

}  // namespace

std::vector<std::pair<int, CString>> CInstRubyEdit::SavedPins(bool inputs) {
  std::vector<std::pair<int, CString>> pins;
  const int count = inputs ? GetInputCount() : GetOutputCount();
  for (int i = 0; i < count; ++i) {
    if (inputs) {
      CConnectorIn* pin = GetInput(i);
      pins.emplace_back(pin->GetType(), pin->GetDisplayName());
    } else {
      CConnectorOut* pin = GetOutput(i);
      pins.emplace_back(pin->GetType(), pin->GetDisplayName());
    }
  }
  return pins;
}

void CInstRubyEdit::SaveData(CArchive& ar) {
  const CMultiLineStateData code = m_code.GetState();
  ar << code.text << m_width << m_height << m_outputPaneHeight << m_secondPaneHeight;
  ar << (BYTE)(IsInterpreterOff() ? 1 : 0);
  const auto ins = SavedPins(true), outs = SavedPins(false);
  ar << (int)ins.size() << (int)outs.size();
  for (const auto& [type, name] : ins) ar << (WORD)type << name;
  for (const auto& [type, name] : outs) ar << (WORD)type << name;

  const std::string state = TakeScriptState();
  ar << (int)state.size();
  if (!state.empty()) ar.Write(state.data(), (UINT)state.size());

  ar << (int)code.lineFlags.size();
  for (const auto& [line, value] : code.lineFlags) ar << line << value;
}

std::string CInstRubyEdit::TakeScriptState() {
  // Shared with the request: a poster that gives up waiting takes nothing, and a
  // request that runs later writes into a block nobody reads.
  struct SState {
    std::mutex mutex;
    bool abandoned = false;
    std::string bytes;
  };
  auto shared = std::make_shared<SState>();
  PostRequest(new CRubyThreadEventCustom(
      this, "Save",
      [this, shared] {
        std::string bytes;
        RunGuarded([&] { SaveOrLoadState(bytes, false); });
        std::lock_guard<std::mutex> lock(shared->mutex);
        if (!shared->abandoned) shared->bytes = std::move(bytes);
      },
      RequestRunsWhenOff("Save")));
  std::lock_guard<std::mutex> lock(shared->mutex);
  shared->abandoned = true;
  return std::move(shared->bytes);
}

void CInstRubyEdit::SaveOrLoadState(std::string& bytes, bool load) {
  if (!m_roots->self) {
    bytes.clear();
    return;
  }
  CreateInsOuts();
  SetupInputVariables();
  RubyCallRecord record;
  record.receiver = m_roots->self;
  record.method = Intern(load ? "doLoad" : "doSave");
  if (load) {
    record.argc = 1;
    record.argv[0] = NewRubyString(bytes.data(), bytes.size());
  }
  int state = 0;
  const VALUE result = Rb().rb_protect(&CallRubyMethodWithTimeout, reinterpret_cast<VALUE>(&record), &state);
  if (state) {
    if (GetErrorText().IsEmpty() && !IsInterpreterOff()) {
      ReportException(load ? "loadState" : "saveState");
      InvalidateOutputPane();
    }
    Rb().rb_set_errinfo(qm::kQnil);
    if (!load) bytes.clear();
    return;
  }
  if (load) {
    RefreshOutputSnapshots();
    return;
  }
  bytes = RubyType(result) == RT_STRING ? RubyStringBytes(result) : std::string();
}

void CInstRubyEdit::LoadData(CArchive& ar, int version) {
  SRubyEditRecord record = ReadRecord(ar, version);
  // A mark is numbered from line 1 where it shows: a line a damaged record numbers
  // below 0, or at 2^31 - 1 (one past the last that can be shown), marks nothing.
  std::erase_if(record.markers, [](const auto& marker) { return marker.first < 0 || marker.first == INT_MAX; });

  m_code.LoadText(record.code, record.hasMarkers ? &record.markers : nullptr);
  m_textChangeCounter.fetch_add(1, std::memory_order_acq_rel);
  Resize(CPointF{record.width + 4, record.height + 2});

  if (record.hasPanes) {
    m_outputPaneHeight = record.pane;
    m_secondPaneHeight = record.secondPane;
  }
  if (record.hasOff) {
    bool off = record.off;
    if (GetRunMode() == RUNMODE_AUTHORING) {
      if (GetAppSettings().m_forceOnAllRuby) off = false;
      if (GetAppSettings().m_forceOffAllRuby) off = true;
    }
    SetInterpreterOff(off, false);
  }
  if (record.hasPins) LoadPins(record.ins, record.outs);

  m_code.ShowInCodeView();

  if (record.code.Find("def ") >= 0) {
    PostInitCode(false, true);
  } else {
    // Code without methods is not run at load; a line the editor marked shows as the
    // error line instead.
    for (const auto& [line, value] : record.markers) {
      if ((value & 0xFF) == 0) continue;
      SetError(FormatString("Line %d: ", line + 1) + "error", line);
      break;
    }
  }
  if (!record.state.empty()) {
    auto bytes = std::make_shared<std::string>(std::move(record.state));
    PostRequest(new CRubyThreadEventCustom(
        this, "Load", [this, bytes] { RunGuarded([&] { SaveOrLoadState(*bytes, true); }); },
        RequestRunsWhenOff("Load")));
  }
}

void CInstRubyEdit::LoadPins(const std::vector<std::pair<int, CString>>& ins,
                             const std::vector<std::pair<int, CString>>& outs) {
  const int n = (int)ins.size(), m = (int)outs.size();
  while (GetInputCount() > n) {
    delete m_inputs.back();
    m_inputs.pop_back();
  }
  while (GetOutputCount() > m) {
    delete m_outputs.back();
    m_outputs.pop_back();
  }
  for (int i = 0; i < n; ++i) {
    if (i >= GetInputCount()) m_inputs.push_back(new CConnectorIn(this, i, 0, 2 * i + 1));
    m_inputs[i]->SetType(ins[i].first);
    m_inputs[i]->SetLabel(ins[i].second);
  }
  for (int i = 0; i < m; ++i) {
    if (i >= GetOutputCount()) m_outputs.push_back(new CConnectorOut(this, i, qm::PinOffset(m_width + 2), 2 * i + 1));
    m_outputs[i]->SetType(outs[i].first);
    m_outputs[i]->SetLabel(outs[i].second);
  }
  // The script's arrays follow the pins at once (the loaded state, if any, replaces them).
  PostPinEdit("LoadPins",
              FormatString("@ins.slice!(%d..-1); @ins.concat([nil] * (%d - @ins.size)); "
                           "@outs.slice!(%d..-1); @outs.concat([nil] * (%d - @outs.size))",
                           n, n, m, m),
              true, false);
}

std::map<int, int> CInstRubyEdit::GetMarkers() const { return m_code.GetMarkers(); }
