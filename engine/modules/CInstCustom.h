// A module: a component that holds child components and the links between their
// pins. Seen from its parent it is a component of type id 1 with a box and outer
// pins; each outer pin has a partner inside (CInstAllIn, CInstAllOut) and what
// arrives at an outer pin is handed to the partner's inner pin, so that a link
// crossing the module's boundary behaves like one link. The module also carries
// its GUI registrations, its built-in wirings, a synchronisation id and the
// contains-error mark, and reads and writes its record of the schematic archive.
//
// The class is spread over several files by concern: CInstCustom.cpp (life,
// lookups, synchronisation ids, error mark), CInstCustomPins.cpp (outer pins,
// box size, types across the boundary), CInstCustomForward.cpp (operations handed
// to the partners), CInstCustomRecord.cpp (archive record, built-in modules) and
// CInstCustomGui.cpp (GUI registrations, wirings, property editors).
#pragma once
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/CInst.h"

class CModuleContents;
class CInstAllIn;
class CInstAllOut;
class CFrontPanelWiring;
class CPropertiesWiring;
class CInstPresetManager;
class CInstModuleGui;
class CInstWirelessIn;
class CInstWirelessOut;

// The module help component, whose text is its module's tool tip.
constexpr int kModuleHelpTypeId = 170;
// A help component's text: its input 0 read afresh, each written backslash-n
// turned into a line break. The help component answers with this too.
CString ReadHelpText(CInst* help);

// A handle to a module that does not keep it alive: the module clears it as it
// goes, so a holder on another thread (a script's module object) finds either the
// module or nothing, never freed memory. Read the module only under the lock.
struct CModuleHandle {
  std::mutex mutex;
  CInstCustom* module = nullptr;
};

class CInstCustom : public CInst {
 public:
  // Type ids 542 and 543 (older module ids) are taken as 1. Without an engine the
  // parent's engine is used.
  CInstCustom(int typeId, CInstCustom* parent, const float* position, CSynth* engine = nullptr);
  ~CInstCustom() override;

  // ---- slots of the component base ----
  CString GetName() override;
  CString GetDescription() override;
  // The whole module record; the base's LoadData/SaveData are not used.
  void Load(CArchive& ar, int version) override;
  void Save(CArchive& ar) override;
  void Detach(CInst* context) override;
  void Attach(CInst* context) override;
  void Initialise() override;
  void InitialiseTree() override;
  // Width including the two units left of the position; rounded half away from zero.
  bool Resize(const CPointF& size) override;
  bool IsResizable() override { return true; }
  CRectF GetRect(float zoom) override;
  CRectF GetLabelRect(const CPointF& point) override;
  bool HasChildren() override { return true; }
  bool IsModule() override { return true; }
  bool HasError() override { return m_containsError; }
  int GetWirelessFlags() override;
  void InputLinkChanged(int in) override;
  void OutputLinkChanged(int out) override;
  CConnectorIn* SetInputType(int in, int type) override;
  CConnectorOut* SetOutputType(int out, int type) override;
  bool IsInputTemplate(int in) override;
  bool IsOutputTemplate(int out) override;
  bool IsInputStream(int in) override;
  bool IsOutputStream(int out) override;
  bool CanEditInputs(int) override { return true; }
  bool CanEditOutputs(int) override { return true; }
  bool CanChangeOutputType(int) override { return true; }
  bool CanChangeInputType(int) override { return true; }
  std::vector<int> GetInputTypeChoices(int in) override;
  std::vector<int> GetOutputTypeChoices(int out) override;
  // The module in its parent's view: in the plug-in run modes only its current GUI's
  // panel; in the authoring mode also its error outline and pins (CInstCustomPanels.cpp).
  void DrawAt(GpGraphics* g, const CPointF& position, float zoom, const CRectF* clip, int flags) override;
  // The children (or the listed ones) as this module's view shows them: under the
  // engine's window lock, shifted by the scroll origin `offset` so that schematic
  // pixels land in client pixels; `clip` is in client pixels.
  void DrawContents(GpGraphics* g, const CPointF& offset, float zoom, const CRectF* clip, int flags,
                    const std::vector<CInst*>& draw, const std::vector<CInst*>& leaveOut);
  void OnMouse(CGuiMouseEvent& event) override;
  bool IsPointInGui(float x, float y) override;
  bool InputUsesData(CMonoSoundProcess* process, int in) override;
  bool OutputUsesData(CMonoSoundProcess* process, int out) override;
  void NotifyTree() override;

  // Pulls and stream steps asked of an outer output: handed to the output
  // partner's inner input pin (CInstCustomForward.cpp).
#include "engine/data/pull_slots.def"
  void R2L_InitData(int stamp, CMonoSoundProcess* process, int out) override;
  void R2L_SetInOutType(int stamp, int type, int out) override;

  // Pushes arriving at an outer input: handed to the input partner's inner output pin.
#include "engine/data/push_slots.def"
  void L2R_LinkChanged(int stamp, int in) override;
  int L2R_BusGetInputType(const CString& name, int stamp, int in) override;
  bool L2R_StreamIsActive(int value, int in) override;

  // ---- slot 176 ----
  // Drops vanished pins, sorts the partners by position (top to bottom, then left
  // to right; equal positions keep their order), renumbers and places the outer
  // pins, and keeps the box tall enough for them.
  virtual void UpdatePinOrder();
  // Whether this module stands for an obsolete primitive type of an older schematic,
  // rebuilt from its replacement module.
  virtual bool IsDeprecated() const { return false; }

  // ---- contents and pins ----
  CModuleContents* GetContents() const { return m_contents; }
  // Links an output of one child to an input of another; nothing for an index out of range.
  void LinkPins(CInst* source, int out, CInst* target, int in);
  void ResolveInputTypes();
  void ResolveOutputTypes();
  // The outer connector of a partner; null when the partner is not in the list.
  CConnectorIn* GetOuterInput(const CInstAllIn* partner) const;
  CConnectorOut* GetOuterOutput(const CInstAllOut* partner) const;
  float GetBoxWidth() const;
  float GetBoxHeight() const;
  bool IsInstrumentShape();
  bool HasOnlyAudioAndMidiPins();

  // ---- lookups ----
  // Depth first, pre-order; the module itself is not tested.
  CInst* FindInstByType(int typeId) const;
  CInstPresetManager* FindPresetManager() const;
  void FindComponentsByType(std::vector<CInst*>& list, int typeId, int maximum) const;
  // The module's help component: the first direct child of its type, not deeper.
  CInst* FindToolTipInst() const;
  // Its help text, or empty without one.
  CString GetToolTipText() const;

  // ---- GUI registrations and wirings (CInstCustomGui.cpp) ----
  // Module GUI components register when they are made or attached and leave when
  // they are detached or destroyed; the current GUI is the face the box shows.
  void AddModuleGui(CInst* gui);
  void RemoveModuleGui(CInst* gui);
  static bool IsPropertiesGui(const CInst* gui);
  CInst* GetFrontPanelGui() const;
  CInst* GetPropertiesGui() const;
  bool HasFrontPanelGui() const { return GetFrontPanelGui() != nullptr; }
  bool HasPropertiesGui() const { return GetPropertiesGui() != nullptr; }
  // A registered GUI of the kind that is not the built-in wiring's.
  bool HasOwnGuiOfKind(bool properties) const;
  int CountFrontPanelGuis() const;
  CInst* GetCurrentGui() const { return m_currentGui; }
  bool IsCurrentGuiProperties() const;
  // The current GUI as the editor sees it: whether it is shown framed (true without
  // one); whether its anchored edges share a bit with the mask (1 left, 2 top, 4 right,
  // 8 bottom; false without one); its inner area (zeros without one), and a new inner
  // area, laid out and redrawn (nothing without one).
  bool IsGuiShown() const;
  bool TestGuiFlags(uint8_t mask) const;
  CRectF GetGuiArea() const;
  void SetGuiArea(const CRectF& area);
  // The GUI-group components on a panel: every component on the view chain below the
  // module GUI (the front panel's with `nested`, else the properties GUI's with
  // `properties`, else the current one) whose view output reaches a module GUI, in
  // link order; `owner` gets that module GUI. False when the module has no such GUI.
  bool HitTestGui(std::vector<CInst*>& components, CInstModuleGui** owner, bool nested, bool properties) const;
  bool IsFrontPanelWiringOn() const;
  bool IsPropertiesWiringOn() const;
  bool UsesBuiltInFrontPanel() const;
  bool UsesBuiltInProperties() const;
  CFrontPanelWiring* GetFrontPanelWiring() const { return m_frontPanelWiring; }
  CPropertiesWiring* GetPropertiesWiring() const { return m_propertiesWiring; }
  // The wirings' items, null while the wiring was never made; and whether a
  // component is that item (false for null).
  CInstModuleGui* GetFrontPanelGuiInst() const;
  CInstWirelessIn* GetFrontPanelWirelessIn() const;
  CInstWirelessOut* GetFrontPanelWirelessOut() const;
  CInstModuleGui* GetPropertiesGuiInst() const;
  CInstWirelessOut* GetPropertiesWirelessOut() const;
  bool IsFrontPanelGuiInst(const CInst* c) const;
  bool IsFrontPanelWirelessIn(const CInst* c) const;
  bool IsFrontPanelWirelessOut(const CInst* c) const;
  bool IsPropertiesGuiInst(const CInst* c) const;
  bool IsPropertiesWirelessOut(const CInst* c) const;
  void EnableFrontPanelWiring();
  void EnablePropertiesWiring();
  void DisableFrontPanelWiring();
  void DisablePropertiesWiring();
  void RefreshLayout();
  void RefreshGuiChildren();
  // The editor's toggles of the face shown in the parent (CInstCustomPanels.cpp); both
  // need an engine and a parent. Animated while the setting asks for it.
  void ShowFrontPanel();
  void ShowProperties();
  // Lets every property component of the tree build (destroy) its property
  // control; sub-modules with a properties GUI of their own are left alone.
  void CreatePropertyEditors();
  void DestroyPropertyEditors();

  // ---- synchronisation ids ----
  void SetSyncId(int16_t id);
  int16_t GetSyncId() const { return m_syncId; }
  int GetSyncCount() const;
  bool HasSyncedCopies(CInst* root) const;
  void ClearSyncIds();

  // The module's handle, made on first use; the module clears it when it is deleted.
  std::shared_ptr<CModuleHandle> GetHandle();

  // ---- error mark ----
  // Marks this module and every ancestor as containing an error.
  void MarkError();
  // Clears the mark unless a link of this module is frozen or a child reports an
  // error; with propagate, the parent re-checks after a change.
  void UpdateErrorState(bool propagate);

  // ---- wireless search and relinking (CInstCustomWireless.cpp) ----
  // Offers the output every wireless input it reaches in this module's tree.
  void FindWirelessTargets(CInstWirelessOut* output);
  // Whether a direct child is an Ext output that matches the output.
  bool HasMatchingExternalOutput(CInstWirelessOut* output);
  // The outputs that compete with the output (or carry the given type and label),
  // from this module up to the first level that has any.
  void FindSameNameOutputs(CInstWirelessOut* output, int type, const CString& label,
                           std::vector<CInstWirelessOut*>& list);
  // The outputs that may feed the input (or carry the type and label), the root's
  // level first, down to this module's.
  void FindOutputsForInput(CInstWirelessIn* input, int type, const CString& label,
                           std::vector<CInstWirelessOut*>& list);
  void CollectUnlinkedWirelessInputs(std::vector<CInstWirelessIn*>& list);
  // The Ext outputs among the direct children.
  void CollectWirelessOutputs(std::vector<CInstWirelessOut*>& list);
  // Re-matches after the child was placed, moved, relabelled or retyped.
  void RelinkWireless(CInst* component, int oldType, const CString& oldLabel);
  void RelinkWirelessOutputs();
  void RelinkPropertiesWireless();

  // ---- built-in modules ----
  // Reads the built-in "MODULE" schematic of the id into this module and
  // initialises its children at once. Throws std::runtime_error for an unknown
  // id and the archive's exceptions for a bad record.
  void LoadBuiltInModule(int resourceId);

  // How many modules of this thread's load are resolving their pin types at the end
  // of their load (nested loads count each). Per thread: instances that load on
  // two threads at once must not end each other's state.
  static thread_local int s_typesWhileLoading;

  std::vector<CInst*> m_guiList;          // registered module GUIs; not owned
  int m_width = 6;                        // box size without a current GUI
  int m_height = 3;
  // Largest box side the editor makes: pin offsets are 16-bit.
  static constexpr int kMinBoxSize = 2;
  static constexpr int kMaxBoxSize = 32767;
  std::vector<CInst*> m_registered;       // hear Detach/Attach with the module (run mode 0)
  std::vector<CInstAllOut*> m_outputList; // partner of each outer output
  std::vector<CInstAllIn*> m_inputList;   // partner of each outer input
  float m_scrollX = 0;
  float m_scrollY = 0;
  CInstPresetManager* m_presetManager = nullptr;
  CInst* m_currentGui = nullptr;          // null: the plain box
  CInst* m_frontPanelGui = nullptr;       // the front-panel state
  CModuleContents* m_contents;            // owned
  float m_zoom;
  uint8_t m_shiftX = 0;
  uint8_t m_shiftY = 0;
  int16_t m_syncId = 0;
  CFrontPanelWiring* m_frontPanelWiring = nullptr;  // owned
  CPropertiesWiring* m_propertiesWiring = nullptr;  // owned
  bool m_minimised = false;
  // The editor edits the front panel in place over the selected module (not stored).
  bool m_editPanelOn = false;
  // The editor leaves the panel of a module with this lock alone (not stored).
  bool m_guiEditLock = false;
  bool m_skipOnSave = false;
  bool m_moving = false;
  bool m_pinPropertySymbol = false;  // the shown properties panel stays open
  bool m_hideSyncIcon = false;
  bool m_purgeable = false;  // the editor may drop the module; its box says so
  // Set and cleared by the link guards of whatever thread runs a wave.
  std::atomic<bool> m_containsError{false};

 private:
  std::shared_ptr<CModuleHandle> m_handle;  // guarded by the handles' creation lock
  // The partners' inner pins for an outer pin index; null out of range or unbound.
  CConnectorOut* InnerPinOfInput(int in) const;
  CConnectorIn* InnerPinOfOutput(int out) const;
  bool PartnerPassesFixedStreamTest(int in) const;
  bool NeedsInitialisation() const;
  void InitialiseOwnPins();
  // Switches the face to target, growing or shrinking the box step by step in the
  // window; keepInWindow moves the module so that a growing panel stays visible.
  void AnimateFace(CInst* target, bool keepInWindow);
  // The authoring mode's box behind the face, by the kind of the current GUI.
  void DrawModuleBody(GpGraphics* g, const CPointF& position, const CRectF& box, float zoom);
  void RedrawSelectionChange(const CRectF& before, const CRectF& after, int margin);
  void KeepInWindow(bool growing, bool horizontal, int step);
  void SetGuiOuterSize(float width, float height);
  void ApplyGuiEdgeAnchors();
  // The current GUI when it is a module GUI component (it gives the box its size).
  CInstModuleGui* CurrentModuleGui() const;
};
