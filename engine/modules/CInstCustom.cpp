/*
 * Runs the life of a module, a component that holds other components, and answers questions about
 * its contents. Children and links live in m_contents, and much of the work is a walk over
 * m_children that enters nested modules through AsModule. Partners among the children stand for
 * the module's outer pins, so the contents must go while the pin lists still exist. Sync ids are
 * references counted by the engine, and the error mark climbs from a module to its parents.
 * Holders of the handle lose the module at the start of destruction.
 */
#include "engine/modules/CInstCustom.h"

#include <algorithm>
#include <utility>

#include "base/AppSettings.h"
#include "base/RunMode.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/pins/CConnectorOut.h"
#include "engine/modules/CInstAllIn.h"
#include "engine/modules/CInstAllOut.h"
#include "engine/links/CLink.h"
#include "engine/modules/CModuleContents.h"
#include "engine/modules/CModuleWiring.h"
#include "engine/root/CSynth.h"

thread_local int CInstCustom::s_typesWhileLoading = 0;

namespace {

// Wireless flags of an external wireless output: input, output, enclosing scope.
constexpr int kExternalWirelessOutput = 0x1a;
// Answered by a module that directly holds such an output: scope bits 2 | 4 | 32.
constexpr int kHoldsExternalWirelessOutput = 38;

// Gives null for a null pointer, for a component that reports no children and for one that is not
// a CInstCustom, so callers can use the result as the test.
CInstCustom* AsModule(CInst* inst) { return inst && inst->HasChildren() ? dynamic_cast<CInstCustom*>(inst) : nullptr; }

}  // namespace

// Ids 542 and 543 are handed to the base class as 1, so such a module is an ordinary type 1 from
// then on.
CInstCustom::CInstCustom(int typeId, CInstCustom* parent, const float* position, CSynth* engine)
    : CInst((uint16_t)(typeId == 542 || typeId == 543 ? 1 : typeId), parent, position, engine),
      m_contents(new CModuleContents(this)),
      m_zoom(GetAppSettings().m_defaultZoom) {
  RegisterWithParent();
}

namespace {
// Handles are made on whichever thread first asks (a script asks on the
// interpreter thread).
std::mutex g_handleCreation;
}  // namespace

// The lock makes sure that two threads asking at once share one handle. The handle may outlive the
// module, so its users must check the module pointer under the handle's own mutex.
std::shared_ptr<CModuleHandle> CInstCustom::GetHandle() {
  std::lock_guard<std::mutex> lock(g_handleCreation);
  if (!m_handle) {
    m_handle = std::make_shared<CModuleHandle>();
    m_handle->module = this;
  }
  return m_handle;
}

CInstCustom::~CInstCustom() {
  {
    std::shared_ptr<CModuleHandle> handle;
    {
      std::lock_guard<std::mutex> lock(g_handleCreation);
      // The handle is moved out under the creation lock, which is released before the handle's
      // mutex is taken. The two locks are therefore not held together here.
      handle = std::move(m_handle);
    }
    if (handle) {
      std::lock_guard<std::mutex> lock(handle->mutex);
      // Done before anything is torn down. A thread that holds the handle's mutex delays the
      // destructor until it lets go, and later ones find null.
      handle->module = nullptr;
    }
  }
  if (m_engine) {
    m_engine->RemoveExeExportSettings(this);
    m_engine->RemoveVstExportSettings(this);
  }
  if (m_engine && GetRunMode() == RUNMODE_AUTHORING && !IsEngineClosing() && m_syncId > 0)
    m_engine->ReleaseSyncRef(m_syncId);
  // The wirings' GUIs unregister as they go: the module must not find the wiring
  // that is being deleted.
  delete std::exchange(m_frontPanelWiring, nullptr);
  delete std::exchange(m_propertiesWiring, nullptr);
  // Partners among the children take themselves out of the module's pin lists in their
  // destructors, so the lists are cleared after this and not before.
  delete m_contents;
  m_contents = nullptr;
  // The GUIs and partners were children: gone with the contents.
  m_guiList.clear();
  m_currentGui = m_frontPanelGui = nullptr;
  m_inputList.clear();
  m_outputList.clear();
}

// The module's texts are string resources that the runtime libraries do not carry.
CString CInstCustom::GetName() { return CString(); }
CString CInstCustom::GetDescription() { return CString(); }

void CInstCustom::Detach(CInst*) {
  if (GetRunMode() == RUNMODE_AUTHORING && m_engine) {
    // The reference is given back but m_syncId stays, so that Attach can take the same reference
    // again.
    if (m_syncId > 0) m_engine->ReleaseSyncRef(m_syncId);
    // A copy: components may leave the list while they detach.
    const std::vector<CInst*> registered = m_registered;
    for (CInst* inst : registered) inst->DetachWithModule(this);
  }
  if (HasError() && m_parent) m_parent->UpdateErrorState(true);
}

void CInstCustom::Attach(CInst*) {
  if (GetRunMode() == RUNMODE_AUTHORING && m_engine) {
    if (m_syncId > 0) m_engine->AddSyncRef(m_syncId);
    const std::vector<CInst*> registered = m_registered;
    for (CInst* inst : registered) inst->AttachUnlessRemoved(this);
  }
  if (HasError() && m_parent) m_parent->MarkError();
}

// Tells inputs with a fixed stream partner that their link changed, so their type can be sent out.
// A new stamp for each pin keeps one call from being taken for a repeat of another.
void CInstCustom::InitialiseOwnPins() {
  if (!m_engine) return;
  for (int i = 0; i < GetInputCount(); ++i)
    if (PartnerPassesFixedStreamTest(i)) L2R_LinkChanged(NextStamp(), i);
}

// Children are initialised before the module's own pins. During a load they are left out, because
// they would otherwise be initialised twice.
void CInstCustom::Initialise() {
  // While a load is under way the children are on the init-after-load list already.
  if (!m_engine || !m_engine->GetLoadState().m_initAfterLoadFlag)
    for (CInst* child : m_contents->m_children)
      if (child) child->Initialise();
  InitialiseOwnPins();
  if (IsCurrentGuiProperties()) RefreshGuiChildren();
}

// Goes depth first and, unlike Initialise, does not look at the load state. The children are
// visited even without an engine; the module's own steps need one.
void CInstCustom::InitialiseTree() {
  for (CInst* child : m_contents->m_children)
    if (child) child->InitialiseTree();
  if (!m_engine) return;
  InitialiseOwnPins();
  if (IsCurrentGuiProperties()) RefreshGuiChildren();
}

CRectF CInstCustom::GetRect(float zoom) {
  // The rectangle starts 2 units left of the box and is 2 wider, so the right edge stays put. With
  // x 10, width 8 and zoom 2 it starts at 16, is 20 wide and ends at 36.
  return CRectF{((float)m_x - 2) * zoom, (float)m_y * zoom, (GetBoxWidth() + 2) * zoom, GetBoxHeight() * zoom};
}

CRectF CInstCustom::GetLabelRect(const CPointF& point) {
  return CRectF{point.x - 1, point.y - 1.5f, GetBoxWidth(), 2};
}

// All three bits must be set in one child. A nested module answering 38 shares just bit 2 with the
// mask 0x1a, so it does not count and the answer covers direct children alone.
int CInstCustom::GetWirelessFlags() {
  for (CInst* child : m_contents->m_children)
    if (child && (child->GetWirelessFlags() & kExternalWirelessOutput) == kExternalWirelessOutput)
      return kHoldsExternalWirelessOutput;
  return 0;
}

void CInstCustom::OnMouse(CGuiMouseEvent& event) {
  if (m_currentGui) m_currentGui->OnMouse(event);
}

bool CInstCustom::IsPointInGui(float x, float y) { return m_currentGui && m_currentGui->IsPointInGui(x, y); }

void CInstCustom::NotifyTree() {
  for (CInst* child : m_contents->m_children)
    if (child) child->NotifyTree();
}

// ---- contents ----

void CInstCustom::LinkPins(CInst* source, int out, CInst* target, int in) {
  // A missing component or an index out of range is ignored without a report, and no link is made.
  if (!source || !target || out < 0 || in < 0 || out >= source->GetOutputCount() || in >= target->GetInputCount())
    return;
  auto* link = new CLink(this);
  link->SetTarget(target->GetInput(in));
  link->SetSource(source->GetOutput(out));
  m_contents->AddLink(link);
}

// Searches depth first in child order. If the first child is a module containing the type and the
// second child has that type itself, the one inside the module is returned.
CInst* CInstCustom::FindInstByType(int typeId) const {
  for (CInst* child : m_contents->m_children) {
    if (!child) continue;
    if (child->GetTypeId() == typeId) return child;
    if (CInstCustom* module = AsModule(child))
      if (CInst* found = module->FindInstByType(typeId)) return found;
  }
  return nullptr;
}

CInstPresetManager* CInstCustom::FindPresetManager() const {
  // The module's own preset manager wins over those in nested modules, which are searched in child
  // order.
  if (m_presetManager) return m_presetManager;
  for (CInst* child : m_contents->m_children)
    if (CInstCustom* module = AsModule(child))
      if (CInstPresetManager* found = module->FindPresetManager()) return found;
  return nullptr;
}

CInst* CInstCustom::FindToolTipInst() const {
  for (CInst* child : m_contents->m_children)
    if (child && child->GetTypeId() == kModuleHelpTypeId) return child;
  return nullptr;
}

CString CInstCustom::GetToolTipText() const {
  CInst* help = FindToolTipInst();
  return help ? ReadHelpText(help) : CString();
}

// The help component must not be null. Its text is pulled through its first input with a new
// stamp, and a component without inputs gives an empty string.
CString ReadHelpText(CInst* help) {
  CConnectorIn* text = help->GetInputCount() > 0 ? help->GetInput(0) : nullptr;
  if (!text) return CString();
  CString result = text->R2L_GetString(help->NextStamp());
  // Help texts are typed on one line; a written backslash-n breaks it.
  result.Replace("\\n", "\n");
  return result;
}

void CInstCustom::FindComponentsByType(std::vector<CInst*>& list, int typeId, int maximum) const {
  m_contents->FindComponentsByType(list, typeId, maximum);
}

bool CInstCustom::IsInstrumentShape() {
  // The count test comes first and guarantees that GetInput(0) exists.
  if (GetInputCount() != 1 || GetOutputCount() != 2 || GetInput(0)->GetType() != CT_MIDI) return false;
  for (CConnectorOut* out : m_outputs)
    if (out->GetType() != CT_MONO && out->GetType() != CT_STREAM) return false;
  return true;
}

bool CInstCustom::HasOnlyAudioAndMidiPins() {
  // At least one pin on each side and a front panel are required, so a module without pins does
  // not pass the loops below by having nothing to check.
  if (GetInputCount() < 1 || GetOutputCount() < 1 || !HasFrontPanelGui()) return false;
  auto fits = [](int t) { return t == CT_MONO || t == CT_STREAM || t == CT_MIDI; };
  for (CConnectorIn* in : m_inputs)
    if (!fits(in->GetType())) return false;
  for (CConnectorOut* out : m_outputs)
    if (!fits(out->GetType())) return false;
  return true;
}

// ---- synchronisation ids ----

void CInstCustom::SetSyncId(int16_t id) {
  // An unchanged id returns early, so its count is not touched. Ids of 0 or below hold no
  // reference: going from 5 to 0 releases 5 and adds nothing.
  if (id == m_syncId) return;
  if (m_engine) {
    if (m_syncId > 0) m_engine->ReleaseSyncRef(m_syncId);
    if (id > 0) m_engine->AddSyncRef(id);
  }
  m_syncId = id;
}

int CInstCustom::GetSyncCount() const {
  if (m_syncId <= 0) return 0;
  // Without an engine to count, the module counts itself.
  if (!m_engine) return 1;
  return m_engine->GetSyncCount(m_syncId);
}

namespace {
bool TreeCarriesSyncId(CInstCustom* module, const CInstCustom* skip, int16_t id) {
  // Skipping a module also skips the modules nested in it.
  if (module == skip) return false;
  if (module->GetSyncId() == id) return true;
  for (CInst* child : module->GetContents()->m_children)
    if (CInstCustom* sub = AsModule(child))
      if (TreeCarriesSyncId(sub, skip, id)) return true;
  return false;
}
}  // namespace

// With a root, looks in that tree for another module with the same id, leaving out this one and
// its contents. Without a root the engine's count decides, and it must exceed 1 because this
// module is one of those counted.
bool CInstCustom::HasSyncedCopies(CInst* root) const {
  if (m_syncId <= 0) return false;
  if (root) {
    CInstCustom* module = AsModule(root);
    return module && TreeCarriesSyncId(module, this, m_syncId);
  }
  return m_engine && m_engine->GetSyncCount(m_syncId) > 1;
}

void CInstCustom::ClearSyncIds() {
  // A negative id is reset as well, but has no reference to release.
  if (m_syncId != 0) {
    if (m_syncId > 0 && m_engine) m_engine->ReleaseSyncRef(m_syncId);
    m_syncId = 0;
  }
  for (CInst* child : m_contents->m_children)
    if (CInstCustom* module = AsModule(child)) module->ClearSyncIds();
}

// ---- error mark ----

void CInstCustom::MarkError() {
  // exchange returns the earlier value, so a module already marked stops the climb. This relies on
  // its parents having been marked at that time.
  if (m_containsError.exchange(true)) return;
  if (m_parent) m_parent->MarkError();
  if (IsInCurrentModule()) Redraw(nullptr);
}

void CInstCustom::UpdateErrorState(bool propagate) {
  // The mark stays while one frozen link or one child with an error remains. m_contents is tested
  // because the destructor sets it to null.
  if (!m_containsError) return;
  if (m_contents) {
    for (CLink* link : m_contents->m_links)
      if (link->IsTriggerFrozen() || link->IsPullFrozen()) return;
    for (CInst* child : m_contents->m_children)
      if (child && child->HasError()) return;
  }
  // Of two callers arriving together, one sees true and goes on. The mark is cleared before the
  // parent looks, since the parent asks its children HasError and would otherwise keep its own
  // mark.
  if (!m_containsError.exchange(false)) return;
  if (propagate && m_parent) m_parent->UpdateErrorState(true);
  if (IsInCurrentModule()) Redraw(nullptr);
}
