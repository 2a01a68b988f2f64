// The Ruby component (type id 1110): a component whose pins the user edits and whose
// Ruby code runs in a script object of its own on the interpreter thread. The object
// lives on the user-interface and audio threads; every piece of Ruby work goes to the
// interpreter as a request through PostRequest. Spread by concern over
// CInstRubyEdit.cpp (life, pins, switching off), CInstRubyEditCalls.cpp (requests,
// calls into the script, instance variables) and CInstRubyEditOutput.cpp (running
// the code, errors, console, watch list and the output pane). Member objects hold the
// code with its editors (CRubyCodeEditing), the output pane's texts (CRubyOutputTexts)
// and what the pins pass to their links (CRubyPinTraffic).
#pragma once
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "catalogue/GraphicsObj.h"
#include "editor/CMultiLineEditor.h"
#include "editor/CMultiLineStateData.h"
#include "engine/CInst.h"
#include "engine/ScriptValue.h"
#include "engine/gui/CGuiItemPath.h"
#include "engine/root/EngineListeners.h"
#include "platform/CString.h"
#include "platform/gdiplus.h"
#include "ruby/CRubyThread.h"
#include "ruby/component/RubyCodeEditing.h"
#include "ruby/component/RubyOutputTexts.h"
#include "ruby/component/RubyPinTraffic.h"
#include "ruby/component/RubyRoots.h"
#include "ruby/runtime/CScriptValue.h"
#include "ruby/runtime/RubyFrame.h"
#include "window/CEditStyled.h"

class CRubyThreadEvent;
class CMidiMessage;
struct SRubyAudioCall;
class CInstRubyEdit;
class CFontDesc;
class CFontStore;
namespace Gdiplus {
class Bitmap;
class Graphics;
class Matrix;
class Region;
}  // namespace Gdiplus
namespace qm::ruby {
struct RubyCallRecord;
}

// The callbacks the component records after each run of its code.
enum ERubyCallback : int {
#define CALLBACK_FLAG(flag, method) RUBY_CALLBACK_##flag,
#include "ruby/data/callback_flags.def"
#undef CALLBACK_FLAG
  RUBY_CALLBACK_COUNT
};
// The script method a callback flag stands for.
const char* RubyCallbackName(ERubyCallback which);

// How events that name a component without being owned by it reach it: retiring the
// component empties the reference, so such an event fires into nothing afterwards.
struct SRubyEditRef {
  std::atomic<CInstRubyEdit*> component{nullptr};
  // Audio calls of the component that the interpreter runs now: the component waits for
  // them when it goes, since no poster waits for an audio call.
  std::atomic<int> running{0};
};
// The component while it is in the schematic; null once it was retired.
CInstRubyEdit* LiveRubyEdit(const std::shared_ptr<SRubyEditRef>& ref);

// What the body's hit test answers: the part under the point and its tool tip.
class CRubyBodyHit : public CGraphicsObj {
 public:
  // Only answers hit tests; never drawn.
  void Draw(GpGraphics*, float, const CPointF&) override {}
  int code = 0;
  CString text;
};

// Colours a component's code through its script's parse method (the "Parse" request,
// which runs while the interpreter is off too).
class CRubyParser : public CMultiLineEditorParser {
 public:
  explicit CRubyParser(CInstRubyEdit* owner) : m_owner(owner) {}
  void Parse(CMultiLineEditor& editor, std::vector<HighlightLine>& lines) override;

 private:
  CInstRubyEdit* m_owner;
};

// The text shown when a component is switched off with its message.
inline constexpr const char* kInterpreterOffMessage =
    "Ruby interpreter switched off: the script did not answer in time. Switch it on to restart.";

// The text a component shows, in its output pane and in each view it would draw on,
// when the process has no Ruby interpreter for it (no library, or one that another
// library runs): its script never runs, so the author sees why the area stays empty.
inline constexpr const char* kInterpreterMissingMessage = "Ruby interpreter not available: this script does not run.";
// Draws that message into `view` (pixels) as the component shows it, a grid square
// being `scale` pixels; the fonts resolve through `fonts` (may be null).
void DrawInterpreterMissingMessage(Gdiplus::Graphics& graphics, const Gdiplus::RectF& view, float scale,
                                   const CFontStore* fonts);

class CInstRubyEdit : public CInst, public IMultiLineEditorOwner, public IKeyboardListener, public IEditorOwner {
 public:
  static constexpr const char* kClassName = "CInstRubyEdit";
  // The body's hit codes.
  enum : int { kHitCode = 1, kHitOutputPane = 2, kHitSwitch = 3, kHitGripper = 7, kHitSplitter = 9 };
  static constexpr int kDisplayTextLimit = kRubyDisplayTextLimit;
  // What methodArgCount answers for a method the script object does not respond to.
  static constexpr long kNoSuchMethod = -999;
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  CInstRubyEdit(int typeId, CInstCustom* parent, const float* position);
  ~CInstRubyEdit() override;

  // ---- CInst ----
  CString GetName() override;
  CString GetDescription() override;
  void Detach(CInst* context) override;
  void Attach(CInst* context) override;
  void Initialise() override;
  bool Resize(const CPointF& size) override;
  bool IsResizable() override { return true; }
  CRectF GetRect(float zoom) override;
  CRectF GetLabelRect(const CPointF& position) override;
  bool HasError() override;
  void LoadData(CArchive& ar, int version) override;
  void SaveData(CArchive& ar) override;
  bool CanEditInputs(int) override { return true; }
  bool CanEditOutputs(int) override { return true; }
  int CanAddInputs() override { return 0; }
  int CanAddOutputs() override { return 0; }
  bool CanChangeOutputType(int) override { return true; }
  bool CanChangeInputType(int) override { return true; }
  std::vector<int> GetInputTypeChoices(int in) override;
  std::vector<int> GetOutputTypeChoices(int out) override;
  void RemoveInput(int index) override;
  void InsertInput(int index) override;
  void MoveInput(int from, int to) override;
  void RemoveOutput(int index) override;
  void InsertOutput(int index) override;
  void MoveOutput(int from, int to) override;

  // ---- engine inputs and outputs (CInstRubyEditIO.cpp) ----
  // A trigger reached an input: its value goes to the script's event.
  void L2R_TriggerId(int stamp, int in) override;
  void L2R_Midi(int stamp, const CMidiMessage& message, int in) override;
  void T_Event(CTimedEventBase* event, int in) override;
  CConnectorIn* SetInputType(int in, int type) override;
  // The typed pulls read the engine-side copy of each output's converted value, never
  // the script's objects, so they are safe on any thread while the script runs.
  bool R2L_GetBoolean(int stamp, int out) override;
  int R2L_GetInt(int stamp, int out) override;
  float R2L_GetFloat(int stamp, int out) override;
  CString R2L_GetString(int stamp, int out) override;
  CRectF* R2L_GetArea(int stamp, int out) override;
  GpStringFormat* R2L_GetStringFormat(int stamp, int out) override;
  CPointF R2L_GetPoint(int stamp, int out) override;
  PointArrayRef R2L_GetPointArray(int stamp, int out) override;
  ARGB* R2L_GetColor(int stamp, int out) override;
  CPaintTool* R2L_GetPaintTool(int stamp, int out) override;
  CFontDesc* R2L_GetFont(int stamp, float scale, int out) override;
  CPoolBitmap* R2L_GetBitmap(int stamp, int out) override;
  IntArrayRef R2L_GetIntArray(int stamp, int out) override;
  FloatArrayRef R2L_GetFloatArray(int stamp, int out) override;
  StringArrayRef R2L_GetStringArray(int stamp, int out) override;
  // Interpreter thread: element index of @outs (and the output's named variable).
  void SetOutputValue(int index, VALUE value);
  // Interpreter thread: the keep-alive hash, by stamp key.
  void KeepValue(int key, VALUE value);
  VALUE GetKeptValue(int key);
  void ReleaseKeptValue(int key);
  // Interpreter thread: drops the component's queued events (editor refreshes stay)
  // and those the running request deferred (of the user-interface ones only the
  // kind-1 requests unless all).
  void ClearEvents(bool all);
  // An output set at the current time while an input event waits for the script:
  // fired once the event call has returned.
  bool IsInInputEvent() const {
    return m_inInputEvent.load(std::memory_order_acquire) && !m_inAudioCall.load(std::memory_order_acquire);
  }
  void AddPendingOutput(int index, int key);
  // Interpreter thread: copies every output's value from @outs again (after a run
  // of the code or a call of a method, which may have changed @outs directly); the
  // pulls' cached objects are made again.
  void RefreshOutputSnapshots();
  // Refreshes the copies when the scope ends, however it ends.
  struct SRefreshOutputs {
    CInstRubyEdit* component;
    ~SRefreshOutputs() { component->RefreshOutputSnapshots(); }
  };
  std::shared_ptr<SRubyEditRef> GetRef() const { return m_ref; }

  // ---- the body in the schematic (CInstRubyEditBody.cpp) ----
  void DrawAt(GpGraphics* g, const CPointF& position, float zoom, const CRectF* clip, int flags) override;
  void DrawBody(GpGraphics* g, const CPointF& position, float zoom, const CRectF* clip, int flags) override;
  void DrawConnectors(GpGraphics* g, const CPointF& position, float zoom, bool shadow, const CRectF* clip,
                      int flags) override;
  // The part of the body under a point relative to the component (a CRubyBodyHit), or null.
  CGraphicsObj* HitTest(const CPointF& point) override;

  // ---- drop lists and edit boxes (CInstRubyEditDialogs.cpp), user-interface thread ----
  void ShowDropList(int viewInput, int id, const CPointF& at, const CString& items, int checked,
                    const CString& columnStyle, const std::vector<int32_t>& disabled);
  // The chosen item's number, negative for a cancel.
  void DropListDone(int number);
  bool ShowEditBox(int viewInput, int id, const CRectF& area, const CString& text, const CFontDesc* font,
                   DWORD textColour, DWORD backColour, bool multiLine, bool password);
  void OnEditTextChanged(const std::string& text) override;
  void OnEditEnd(const std::string& textAtFocus, const std::string& finalText, bool tab, bool extra) override;
  // Shows the box over the engine's window and waits for the user; the button's name
  // goes to messageBoxFinished, which then answers 0; without that method the box's
  // own answer. 0 without an engine.
  int ShowMessageBox(int id, const CString& text, const CString& caption, UINT style);
  // Closes the edit box without a word to the script.
  void CloseEditBox();
  CEditAutoClose* GetEditBox() const { return m_popups.editBox.get(); }

  // ---- the front panel: view traffic, the draw entry and the mouse
  // (CInstRubyEditView.cpp); user-interface thread unless said otherwise ----
  // The script draws through View input `in`, then the draw goes on through the
  // pass-through View outputs.
  void L2R_Draw(int stamp, GpGraphics* g, const CPointF& origin, float scale, const CRectF* update, DWORD flags,
                int in) override;
  void L2R_GetGuiItems(int stamp, CGuiItemList& items, int in) override;
  void L2R_Mouse(int stamp, CGuiMouseEvent& event, int in) override;
  CMousePositionInfo* L2R_GetMousePositionInfo(int stamp, const CPointF& point, int in) override;
  void L2R_ViewAreaChanged(int stamp, int in) override;
  void L2R_Request(int stamp, int kind, CRequestList& list, int in) override;
  void R2L_AttachView(int stamp, CLink* link, int out) override;
  void R2L_DetachView(int stamp, int out) override;
  void R2L_Redraw(int stamp, int out) override;
  void R2L_RedrawArea(int stamp, const CRectF* area, int out) override;
  CRectF* R2L_GetViewArea(int stamp, int out) override;
  CSchematicControlArea* R2L_GetWndArea(int stamp, const CRectF* area, float scale, int out) override;
  void R2L_Request(int stamp, int kind, CRequestList& list, int out) override;
  // Any thread: sets or clears output out's pass-through bit (outputs 0 to 63).
  void SetViewPassthrough(int out, bool pass);
  // Interpreter thread: the script's draw for View input `index`, with the drawing
  // state L2R_Draw prepared for the draw numbered `serial`.
  void RunDrawMethod(int index, const CString& name, uint32_t serial);
  // kInterpreterMissingMessage over the view of input `in`.
  void DrawMissingMessage(int stamp, GpGraphics* g, const CPointF& origin, float scale, int in);

  // ---- IMultiLineEditorOwner, IKeyboardListener ----
  CString GetSnippetFolderName() override { return GetName(); }
  // ---- editing in place and the body's mouse (CInstRubyEditEditing.cpp) ----
  static constexpr int kFirstTemplateId = 61100;
  CString GetSchematicPathText() override;
  CMultiLineEditorParser* GetCodeParser() override { return &m_parser; }
  float GetEditorScale() override;
  void OnTextChanged() override;
  void OnEditEnd(const CMultiLineStateData& before, const CMultiLineStateData& after) override;
  Gdiplus::ARGB GetEditorColour(int index, int flag) override;
  Gdiplus::ARGB GetSyntaxColour(int kind, int flag) override;
  void AddContextMenuItems(HMENU menu) override;
  bool OnEditorCommand(int id) override { return InsertCallbackTemplate(id); }
  // The template of callback id - 61100 inserted at the editor's caret; false for an
  // id outside the templates.
  bool InsertCallbackTemplate(int id);
  // Opens the editor over the code area, the caret at the point (module grid units;
  // none unless both coordinates are above 0). False when it is open already or
  // there is no schematic window.
  bool OpenCodeEditor(const CPointF& point);
  // The editor's window rectangle (window pixels).
  Gdiplus::Rect CodeEditorRect() const;
  // The script's parse(text, lineFormat), its lines appended to `lines`.
  void ParseCode(const CString& text, std::vector<HighlightLine>& lines);
  void OnMouse(CGuiMouseEvent& event) override;
  void SetData(CStateData* data) override;
  CStateData* GetData() override;
  CMultiLineEditor& GetEditor() { return m_code.Editor(); }
  CMultiLineEditor& GetCodeView() { return m_code.CodeView(); }
  float GetOutputPaneScroll() const { return m_outputPaneScroll; }
  void SetOutputPaneHeights(float first, float second) {
    m_outputPaneHeight = first;
    m_secondPaneHeight = second;
  }
  float GetSecondPaneHeight() const { return m_secondPaneHeight; }
  float GetOutputPaneSetting() const { return m_outputPaneHeight; }
  bool IsEditorRedrawRequested() const { return m_code.IsRedrawRequested(); }
  bool OnKeyDown(int character, int virtualKey, int repeat, int flags) override;
  bool OnKeyUp(int character, int virtualKey, int repeat, int flags) override;

  // ---- life, pins, switching off ----
  void SetInterpreterOff(bool off, bool message);
  bool IsInterpreterOff() const { return m_interpreterOff.load(std::memory_order_acquire); }
  // No interpreter took the component when it was made (kInterpreterMissingMessage).
  bool IsInterpreterMissing() const { return m_interpreterMissing; }
  // An input's value reaches the script: its event method, else a new run of the code.
  // The poster waits for the script, except inside an audio block, where the call
  // goes to the interpreter without waiting (PostEventFromAudio). `stamp`: the posting
  // number of the event that brought the value (a recorder's frame is taken by it).
  void CallEvent(int16_t index, const qm::ruby::CScriptValue& value, double time,
                 int64_t stamp = qm::ruby::kNoStamp);
  // Inside an audio block: hands the value (or the MIDI message) to the interpreter
  // thread without allocating or waiting; what the script outputs comes back later
  // as timed events.
  void PostEventFromAudio(int16_t index, const qm::ruby::CScriptValue* value, const CMidiMessage* midi, double time,
                          int64_t stamp = qm::ruby::kNoStamp);
  // mayQueue: at construction and load, while the interpreter works for others (a
  // plug-in of another library runs its script), the code runs in its turn and the
  // host's creation of this one goes on.
  void PostInitCode(bool first, bool mayQueue = false);
  // Used instead of deleting the component: it leaves its pins, engine and parent and
  // lets its script object go; it is deleted once that object is collected.
  void Retire();
  bool IsRetired() const { return m_retired.load(std::memory_order_acquire); }
  float GetOutputPaneHeight() const;
  bool IsViewPassthrough(int out) const;
  CString GetErrorText() const;
  float GetWidth() const { return m_width; }
  float GetHeight() const { return m_height; }
  // Takes a new code text and restarts the script with it.
  void SetCode(const CString& code);
  const CMultiLineStateData& GetCodeState() const { return m_code.State(); }

  // The script's marshalled state, taken by a "Save" request (empty when refused).
  std::string TakeScriptState();
  // Interpreter thread: the prelude's doSave (bytes receives the state, empty when
  // none was taken) or doLoad (bytes holds the state).
  void SaveOrLoadState(std::string& bytes, bool load);
  // The per-line markers of the code view.
  std::map<int, int> GetMarkers() const;

  // ---- requests and calls into the script ----
  // With mayQueue, a request made while the interpreter works for other posters is
  // queued to run in its turn instead (CRubyThread::PostOrQueue), and false comes back.
  // posted (when given) says what became of the request; Refused too when this
  // component's gate turned it away.
  bool PostRequest(CRubyThreadEvent* request, bool mayQueue = false, CRubyThread::EPosted* posted = nullptr);
  qm::ruby::CScriptValue CallMethod(const CString& method, int argc, const qm::ruby::CScriptValue* argv);
  // Interpreter thread:
  VALUE CallScriptMethod(const CString& method, int argc, const qm::ruby::CScriptValue* argv);
  // Interpreter thread: what methodArgCount answers for the method (0 when it fails).
  long ScriptMethodArity(const CString& method);
  // Interpreter thread: calls the recorded method under protection and the script's
  // time-out; an exception becomes the error text (with the context) when none stands.
  VALUE InvokeScript(qm::ruby::RubyCallRecord& record, const CString& context);
  void CallScriptMethodWithArray(const CString& method, VALUE args);
  void SetupInputVariables();
  void CreateInsOuts();
  int FindInputIndex(VALUE reference);
  int FindOutputIndex(VALUE reference);
  VALUE GetScriptObject() const { return m_roots->self; }
  bool HasCallback(ERubyCallback which) const { return m_callbacks[which].load(std::memory_order_acquire); }
  int GetScriptTimeout() const { return m_timeout.load(std::memory_order_relaxed); }
  void SetScriptTimeout(int ms) { m_timeout.store(ms, std::memory_order_relaxed); }
  void BeginScriptCall() { m_traffic.MarkChanged(); }

  // ---- running the code, errors and the output pane ----
  void RunCode(bool callInit, bool system);  // interpreter thread
  void Restart();
  void RefreshCallbackFlags();                  // interpreter thread
  void ReportException(const CString& context);  // interpreter thread
  void SetError(const CString& text, int line);
  void SetResultText(const CString& text);
  void ClearErrors();
  void SetConsoleLineLimit(int lines);
  int GetConsoleLineLimit() const;
  void AppendConsoleText(const CString& text);
  void ClearConsole();
  void SetWatch(const CString& name, const CString& value);
  CString GetOutputPaneText() const;
  CString GetResultText() const;
  CString GetConsoleText() const;
  int GetErrorLine() const;
  void RenderOutputPane(Gdiplus::Graphics* g, float zoom, float paneWidth);
  // The cached rendering of the output pane (null while it is empty).
  const Gdiplus::Bitmap* GetOutputPaneBitmap() const { return m_paneCache.bitmap.get(); }
  bool IsOutputPaneEmpty() const { return m_paneCache.empty; }
  void InvalidateOutputPane();
  void RefreshEditor();

 private:
  friend class CRubyEditLifetime;
  void OnInputChanged(int stamp, int in);
  // Interpreter thread: stores the input's value in @ins, then calls event or runs the code.
  void RunEventBody(int16_t index, const qm::ruby::CScriptValue& value, double time, bool eventMethod, int64_t stamp);
  // Interpreter thread: an audio block's call (PostEventFromAudio).
  static void RunAudioEvent(SRubyAudioCall& call);
  // Waits (a bounded time, then one log line) while the interpreter runs an audio call of
  // this component; not on the interpreter's own thread, whose call would wait for itself.
  void WaitForAudioCalls();
  void RunAudioEventBody(SRubyAudioCall& call);
  // The error bookkeeping around a request of the name: the standing error that the
  // same kind of request produced is cleared before; after, true when the parent's
  // error mark no longer matches.
  CString BeginRequestErrors(const CString& name);
  bool EndRequestErrors(const CString& name, const CString& before);
  void UpdateParentErrorMark();
  // The body's parts, in grid units, for the component at `at`.
  struct SBodyLayout {
    float pane = 0;  // the output pane's share of the height, splitter included
    CRectF code, splitter, output, onOff, inGripper, outGripper;
  };
  SBodyLayout BodyLayout(const CPointF& at) const;
  // The output pane's scroll bar in pixels at the zoom.
  struct SScrollBar {
    Gdiplus::RectF track, thumb;
    float maxScroll = 0;  // grid units
  };
  SScrollBar OutputScrollBar(const CRectF& pane, float zoom) const;
  // The connector argument of the view callbacks for input `in`.
  qm::ruby::CScriptValue ViewConnector(int in);
  // The script's isInMousePoint, mouseCursor and mouseTooltip for a point of input in:
  // the component's record when the script claims the point, else null.
  CMousePositionInfo* ScriptPositionInfo(const CPointF& point, int in);
  // Calls a mouse callback; true when it answered handled.
  bool CallMouseMethod(ERubyCallback which, int argc, const qm::ruby::CScriptValue* argv);
  // Interpreter thread: makes the script object once.
  bool EnsureScriptObject();
  // Runs a pin edit on the script's arrays, then the code again unless rerun is false.
  void PostPinEdit(const char* name, const CString& code, bool inputs, bool rerun = true);
  // An edit of the outputs: from holds, for each output as it will stand, its index
  // now (-1 for a new one).
  void PostOutputEdit(const char* name, const CString& code, const std::vector<int>& from);
  std::vector<int> OutputIndices() const;
  std::vector<std::pair<int, CString>> SavedPins(bool inputs);
  void LoadPins(const std::vector<std::pair<int, CString>>& ins, const std::vector<std::pair<int, CString>>& outs);
  void RedrawSwitchAreas();
  void RedrawBody();
  float MaxPaneScroll() const;
  void LimitPaneScroll();
  int CodeViewLines(float zoom) const;
  bool HoldsCapture() const;
  void TakeCapture();
  // "*Add" a pin after the last one or "*Delete" the last one, as an undoable step of
  // the schematic window.
  void PinCommand(const char* command, bool input);
  // The body part that holds the splitter, the output pane and the switch.
  CRectF LowerPartArea() const;
  static CString ConnectorName(CInst* inst, int index, bool input);

  float m_width = 0, m_height = 0;
  // The five values the collector keeps for the component's whole life (self, @in,
  // @ins, @outs, the keep-alive hash).
  std::unique_ptr<SRubyRoots> m_roots;
  mutable std::mutex m_mutex;  // the code state, the last request's name
  // The code state, the in-place editor and the body's code view.
  CRubyCodeEditing m_code;
  std::atomic<int32_t> m_textChangeCounter{0};
  int32_t m_compiledCounter = -1;  // interpreter thread
  bool m_created = false;          // interpreter thread: @ins, @outs and the keep-alive hash exist
  // The same, for the pin edits on the user-interface side.
  std::atomic<bool> m_insMade{false}, m_outsMade{false};
  float m_outputPaneScroll = 0;
  std::atomic<int32_t> m_timeout{-1000};
  std::atomic<bool> m_interpreterOff{false};
  bool m_interpreterMissing = false;  // set once, in the constructor
  CString m_lastRequestName;       // guarded by m_mutex
  CRubyParser m_parser{this};
  std::atomic<bool> m_retired{false};
  // The output pane's last rendering and what it was rendered for.
  struct SPaneCache {
    std::unique_ptr<Gdiplus::Bitmap> bitmap;
    float zoom = 0, width = 0;
    bool off = false;
    bool empty = false;  // the layout was empty: no bitmap
  } m_paneCache;
  float m_outputPaneHeight = 6;
  float m_secondPaneHeight = 0.5f;
  CRubyOutputTexts m_out;      // what the output pane shows
  std::atomic<bool> m_callbacks[RUBY_CALLBACK_COUNT] = {};
  // The drawing state of the draw request under way, guarded by its mutex, which the
  // interpreter holds for the whole script draw and the poster takes before the
  // graphics goes: a draw whose poster stopped waiting finds no graphics.
  struct SDrawState {
    std::mutex mutex;
    Gdiplus::Graphics* graphics = nullptr;
    float scale = 8;
    CRectF viewRect;
    std::unique_ptr<Gdiplus::Region> region;
    std::unique_ptr<Gdiplus::Matrix> matrix;
    uint32_t serial = 0;
  } m_draw;
  // The record the mouse-position query and the hit test answer with.
  CMousePositionInfo m_mouseInfo;
  CRubyBodyHit m_hitRecord;
  // The body's mouse: the part under the pointer and the drag under way.
  struct SBodyDrag {
    int hitCode = 0;
    // The parts being dragged (the body's mouse code sets them while it holds the capture).
    bool splitter = false, inGripper = false, outGripper = false, scrollbar = false;
    float start = 0;        // pointer offset at the start of a gripper or scroll drag
    float accumulator = 0;  // the scroll position at the start of a scroll drag
  } m_drag;
  float m_outputPaneResolution = 8;
  // The script's drop lists and edit boxes: the id of the one opened last, the open
  // list's text and the box.
  struct SPopups {
    int32_t id = 0;
    CString dropListText;
    std::unique_ptr<CEditAutoClose> editBox;
    bool creatingEditBox = false;
  } m_popups;
  bool m_pointerInside = false;
  bool m_dragHover = false;
  // The thread that retired the component receives it back for deletion.
  void* m_reaper = nullptr;
  std::shared_ptr<SRubyEditRef> m_ref;
  // Runs of the code asked for at construction or load that may still wait in the
  // interpreter's queue, and the script's ready call waiting for the last of them.
  std::atomic<int> m_lateRuns{0};
  std::atomic<bool> m_readyPending{false};
  std::atomic<bool> m_inInputEvent{false};
  std::atomic<bool> m_inAudioCall{false};  // the interpreter runs an audio block's call
  std::mutex m_pendingMutex;
  std::vector<int32_t> m_pendingOutputs, m_pendingKeys;
  // The View outputs that pass the view traffic on, the outputs' converted values and
  // the pulls' cache.
  CRubyPinTraffic m_traffic{*this};
};

// Deletes the retired components whose script objects were collected and that could
// not be handed to their thread's loop; on the user-interface thread.
void DeleteReleasedRubyComponents();
