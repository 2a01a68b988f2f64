// Test components and wiring helpers shared by the engine tests: descriptors made on
// unused type ids, a component that records what reaches it and answers values a
// test sets, and links made the way the editor and the loader make them.
#pragma once
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "catalogue/CInstTypeDef.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/pins/CConnectorOut.h"
#include "engine/CInst.h"
#include "engine/modules/CInstCustom.h"
#include "engine/links/CLink.h"
#include "engine/modules/CModuleContents.h"
#include "engine/gui/CGuiMouseEvent.h"
#include "engine/root/CSynth.h"

namespace qm::test {

struct PinSpec {
  int type;
  float x = 0;
};

// A descriptor on an unused type id with the given pins (inputs on x 0, outputs
// at the given x). Replaces whatever that id held before.
inline CInstTypeDef* MakeTypeDef(int id, std::vector<int> inputs, std::vector<PinSpec> outputs, float width = 6) {
  CInstTypeDef* def = NewTypeDef(GetTypeDefTable(), id);
  def->body = CRectF{0, 0, width, 8};
  float y = 1;
  for (int t : inputs) def->AddInputPin(y += 2, t, "", "");
  y = 1;
  for (const PinSpec& p : outputs) {
    def->AddOutputPin(y += 2, p.type, "", "");
    def->outputs.back()->x = p.x;
  }
  return def;
}

// Records what arrives and answers what the test sets.
class ProbeInst : public CInst {
 public:
  using CInst::CInst;

  struct Call {
    const char* what;
    int stamp;
    int pin;
  };
  std::vector<Call> calls;
  int Count(const char* what) const {
    int n = 0;
    for (const Call& c : calls) n += std::string(c.what) == what;
    return n;
  }

  float floatValue = 0;
  int intValue = 0;
  bool boolValue = false;
  CString stringValue;
  CPointF pointValue;
  ARGB* colour = nullptr;
  std::vector<float> floatArray;
  std::vector<int> intArray;
  bool hasFloatArray = false;
  bool hasIntArray = false;
  std::atomic<int> asked{0};  // how often a value was asked of this component
  std::vector<ProbeInst*>* order = nullptr;  // receivers append themselves here
  bool forwardRequests = false;              // pass a request from input 0 on to output 0
  bool stopMouse = false;                    // take mouse events and stop their routing
  bool midiQueued = false;
  CMousePositionInfo* hitAnswer = nullptr;
  std::function<void(int stamp, int in)> onTrigger;
  std::function<float(int stamp, int out)> onGetFloat;
  std::function<IntArrayRef(int stamp, int out)> onGetIntArray;

  void L2R_TriggerId(int stamp, int in) override {
    calls.push_back({"trigger", stamp, in});
    if (order) order->push_back(this);
    if (onTrigger) onTrigger(stamp, in);
  }
  void InputLinkChanged(int in) override { calls.push_back({"inputLinkChanged", 0, in}); }
  bool IsMidiQueued() override { return midiQueued; }
  void L2R_Request(int stamp, int kind, CRequestList& list, int in) override {
    calls.push_back({"request", stamp, in});
    list.push_back(this);
    if (forwardRequests && GetOutput(0)) GetOutput(0)->L2R_Request(stamp, kind, list);
  }
  void R2L_Request(int stamp, int kind, CRequestList& list, int out) override {
    calls.push_back({"requestBack", stamp, out});
  }
  void L2R_BusRequest(const CString&, int stamp, int, CRequestList&, int in) override {
    calls.push_back({"busRequest", stamp, in});
  }
  void L2R_Mouse(int stamp, CGuiMouseEvent& event, int in) override {
    calls.push_back({"mouse", stamp, event.kind});
    if (order) order->push_back(this);
    if (stopMouse) event.taken = event.stopRouting = 1;
  }
  CMousePositionInfo* L2R_GetMousePositionInfo(int, const CPointF&, int) override { return hitAnswer; }
  void L2R_Draw(int stamp, GpGraphics*, const CPointF&, float, const CRectF*, DWORD, int) override {
    calls.push_back({"draw", stamp, 0});
    if (order) order->push_back(this);
  }
  void R2L_AttachView(int stamp, CLink*, int out) override { calls.push_back({"attachView", stamp, out}); }
  void L2R_LinkChanged(int stamp, int in) override {
    calls.push_back({"linkChanged", stamp, in});
    CInst::L2R_LinkChanged(stamp, in);
  }
  void R2L_SetInOutType(int stamp, int type, int out) override {
    calls.push_back({"setInOutType", stamp, type});
    CInst::R2L_SetInOutType(stamp, type, out);
  }
  void L2R_Midi(int stamp, const CMidiMessage&, int in) override { calls.push_back({"midi", stamp, in}); }
  float R2L_GetFloat(int stamp, int out) override {
    ++asked;
    return onGetFloat ? onGetFloat(stamp, out) : floatValue;
  }
  int R2L_GetInt(int, int) override { ++asked; return intValue; }
  bool R2L_GetBoolean(int, int) override { ++asked; return boolValue; }
  CString R2L_GetString(int, int) override { ++asked; return stringValue; }
  CPointF R2L_GetPoint(int, int) override { ++asked; return pointValue; }
  ARGB* R2L_GetColor(int, int) override { ++asked; return colour; }
  FloatArrayRef R2L_GetFloatArray(int, int) override {
    ++asked;
    return hasFloatArray ? LendArray(floatArray) : nullptr;
  }
  IntArrayRef R2L_GetIntArray(int stamp, int out) override {
    ++asked;
    if (onGetIntArray) return onGetIntArray(stamp, out);
    return hasIntArray ? LendArray(intArray) : nullptr;
  }
};

// The editor's linking: both ends take the link, the module keeps it and both
// pins hear of it.
inline CLink* Connect(CInstCustom* module, CInst* from, int out, CInst* to, int in, bool notify = true) {
  auto* link = new CLink(module);
  link->SetTarget(to->GetInput(in));
  link->SetSource(from->GetOutput(out));
  module->GetContents()->AddLink(link);
  if (notify) {
    from->GetOutput(out)->OnLinksChanged();
    to->GetInput(in)->OnLinksChanged();
  }
  return link;
}

// A module of its own for a test, in an engine or without one.
struct Bench {
  explicit Bench(bool withEngine = true) {
    if (withEngine) engine = std::make_unique<CSynth>();
    const float at[2] = {0, 0};
    module = withEngine ? engine->GetRootModule() : (owned = std::make_unique<CInstCustom>(1, nullptr, at)).get();
  }
  template <class T = ProbeInst>
  T* Add(int typeId, float x = 0, float y = 0) {
    const float at[2] = {x, y};
    T* inst = new T((uint16_t)typeId, module, at);
    module->GetContents()->AddComponent(inst);
    return inst;
  }
  CLink* Link(CInst* from, int out, CInst* to, int in, bool notify = true) {
    return Connect(module, from, out, to, in, notify);
  }
  std::unique_ptr<CSynth> engine;
  std::unique_ptr<CInstCustom> owned;
  CInstCustom* module;
};

}  // namespace qm::test
