// The code editor as its owners use it: it holds the code state (text, line markers,
// first line shown) that an owner gives it and hands it back, scrolls to a line and
// inserts text at its caret. Without a window it paints its text into a graphics
// (the component bodies of the schematic), coloured line by line from the owner's
// parser, with a margin of line numbers and line markers when it is wide enough, and
// notes whether more text follows below what fitted; while an owner edits in place it
// has a child window of its own, which keeps its edits for undo and redo in steps,
// tells the owner of each change and, when it loses the focus, of the end of the edit
// with the state before and after. Escape in the window restores the text as it was
// and ends the edit. Its context menu offers the owner's snippets, the default code
// and text files.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "editor/CMultiLineStateData.h"
#include "editor/HighlightRanges.h"
#include "platform/CEditCtrl.h"
#include "platform/CString.h"
#include "platform/gdiplus.h"
#include "platform/types.h"

class CX11Window;
class CMultiLineEditor;
struct HMENU__;
typedef HMENU__* HMENU;

// What colours an editor's text: one list of ranges per line of the editor's text, in
// line order (token kinds in `colour`).
class CMultiLineEditorParser {
 public:
  virtual ~CMultiLineEditorParser() = default;
  // Appends the lines' lists; the editor owns them afterwards.
  virtual void Parse(CMultiLineEditor& editor, std::vector<HighlightLine>& lines) = 0;
};

// What a code editor asks of the component whose code it shows.
class IMultiLineEditorOwner {
 public:
  /* 0 */ virtual ~IMultiLineEditorOwner() = default;
  // The name of the owner's snippet folder (its component type's name).
  /* 1 */ virtual CString GetSnippetFolderName() = 0;
  // The path of the schematic the owner belongs to; empty when there is none.
  /* 2 */ virtual CString GetSchematicPathText() { return CString(); }
  // The parser that colours the text; null leaves it plain.
  /* 3 */ virtual CMultiLineEditorParser* GetCodeParser() { return nullptr; }
  // Pixels per unit of the editor's font: twice the owner's zoom.
  /* 4 */ virtual float GetEditorScale() { return 16; }
  // The text in the editor's window changed.
  /* 5 */ virtual void OnTextChanged() {}
  // The window lost the focus: the state when editing began and now.
  /* 6 */ virtual void OnEditEnd(const CMultiLineStateData& before, const CMultiLineStateData& after) {}
  // UI colour `index` (0-15) in its text (flag 0) or fill (flag 1) form.
  /* 7 */ virtual Gdiplus::ARGB GetEditorColour(int index, int flag) { return 0xFF000000u; }
  // The colour of a token kind; 0xFFFFFF (no colour) for a kind the owner does not know.
  /* 8 */ virtual Gdiplus::ARGB GetSyntaxColour(int kind, int flag) { return 0xFFFFFFu; }
  // Adds the owner's items to the editor's context menu.
  /* 9 */ virtual void AddContextMenuItems(HMENU menu) {}
  // A command of the context menu: true when the owner handled it.
  /* 10 */ virtual bool OnEditorCommand(int id) { return false; }
};

// The commands of the editor's context menu.
enum : int {
  kEditorSetDefault = 61000,
  kEditorSaveSnippet = 61001,
  kEditorOpenSnippets = 61002,
  kEditorLoadFile = 61003,
  kEditorSaveFile = 61004,
  kEditorFirstSnippet = 61200,
};
// Line-mark bits: the error line (the code's first failing line) and the bookmarks.
enum : uint32_t { kLineMarkError = 1u << 0, kLineMarkBookmark0 = 1u << 21, kLineMarkBookmark = 1u << 31 };

// What the file commands ask the user: a chooser of the window layer, or a test's.
struct CTextFileChoice {
  bool save = false;
  CString title;
  CString folder;
  CString fileName;
  CString filter;  // "description|pattern|" pairs
  CString extension;
};
// Answers true with the chosen path; false for a cancel. Null: every choice is cancelled.
using TextFileChooser = std::function<bool(const CTextFileChoice&, CString& chosen)>;
void SetTextFileChooser(TextFileChooser chooser);
bool HasTextFileChooser();

// What a search looks for, and how.
struct CTextSearch {
  CString text;
  bool matchCase = false;
  bool wholeWord = false;  // only where no letter, digit or underscore touches it
  bool up = false;         // towards the start of the text
};
// The fields, check boxes and buttons of the find, replace and go-to-line dialogs.
enum : int {
  kSearchWhatField = 1001, kSearchWholeWordCheck = 1002, kSearchMatchCaseCheck = 1003, kSearchUpRadio = 1004,
  kSearchDownRadio = 1005, kReplaceWithField = 1006, kReplaceFindNextButton = 1010, kReplaceButton = 1011,
  kReplaceAllButton = 1012, kGoToLineField = 1001
};

class CMultiLineEditor {
 public:
  explicit CMultiLineEditor(IMultiLineEditorOwner* owner);
  ~CMultiLineEditor();
  CMultiLineEditor(const CMultiLineEditor&) = delete;
  CMultiLineEditor& operator=(const CMultiLineEditor&) = delete;

  // Takes the state and shows its first line (limited to the text's lines); it is
  // also the state an Escape goes back to. Drops the back buffer.
  void SetState(const CMultiLineStateData& state);
  void GetState(CMultiLineStateData& state) const { state = m_state; }
  const CMultiLineStateData& GetState() const { return m_state; }
  // Colours the text anew through the owner's parser.
  void Refresh() { Recolour(); }
  const CString& GetText() const { return m_state.text; }
  // Replaces the whole text (in the window too, as one undoable edit).
  void SetText(const CString& text);
  // Lines of the text: one more than its line feeds.
  int GetLineCount() const;
  CString GetLineText(int line) const;
  // The line holding the character offset; -1 past the text.
  int LineOfOffset(int offset) const;
  int GetFirstVisibleLine() const { return m_state.firstVisibleLine; }
  // Whole lines that fit the last drawing's (or the window's) height; 0 before either.
  int GetVisibleLineCount() const { return m_visibleLines; }
  // Shows the line first, limited to the text's lines.
  void ScrollToLine(int line);
  // Inserts text at the caret (replacing the selection), which then stands after it.
  void InsertText(const CString& text);
  // The selection [start, end) in bytes of the text (start == end: none).
  void SetSelection(int start, int end);
  void GetSelection(int& start, int& end) const;
  int GetCaret() const;

  // ---- line marks ----
  uint32_t GetLineMarks(int line) const;
  void SetLineMarks(int line, uint32_t marks);
  // Marks the line as the error line (the mark leaves every other line).
  void MarkErrorLine(int line);
  void ClearErrorLine();
  int GetErrorLine() const;

  // ---- colouring ----
  // Empties every line's list and lets the owner's parser fill them.
  void Recolour();
  // A line's ranges as drawn: the view's own (selection, cursor word) overlaid with
  // the parser's token kinds. The caller owns the list.
  HighlightLine GetLineHighlights(int line) const;
  const std::vector<HighlightLine>& GetParsedLines() const { return m_parsed; }

  // ---- snippets, default code and files ----
  // The "{default}.txt" text of the owner's snippet folder below the user's data
  // folder; empty without one.
  CString LoadDefaultCode() const;
  // The folder of the owner's snippets below the user's data folder (created when
  // missing), or below the install folder.
  CString GetSnippetFolder(bool install = false) const;
  // The context menu: the window layer's edit commands in its first sub-menu, with the
  // snippet sub-menu, the file commands and the owner's items on top. The caller
  // destroys it.
  HMENU BuildContextMenu();
  // The snippet sub-menu: one item per "*.txt" file below the owner's snippet folder
  // ("{default}" left out), one sub-menu per folder holding items, ids from 61200 in
  // walk order, then the default-code and snippet commands.
  HMENU BuildSnippetMenu();
  const std::vector<CString>& GetSnippetFiles() const { return m_snippetFiles; }
  // A command of the context menu; false for an id nobody handles.
  bool OnCommand(int id);
  // Inserts the file's text, replacing everything or the selection; false when the
  // file cannot be read.
  bool InsertTextFile(const CString& path, bool replaceAll);
  // Saves the selection (or everything without one) to the file, creating its folders.
  bool SaveTextFile(const CString& path, bool selectionOnly) const;
  bool LoadFile();
  bool SaveFile();
  bool SaveSnippet();

  // ---- find, replace, go to line and bookmarks ----
  // Selects the next match after the selection (searching up: the one before it),
  // going once round the end of the text, and shows it; false when there is none
  // (the selection stays). The search becomes the last one.
  bool FindText(const CTextSearch& search);
  // The last search again, down or up (F3, Shift+F3); false without one or a match.
  bool FindAgain(bool up);
  // Replaces the selection when it is a match, then finds the next; false when no
  // match follows.
  bool ReplaceNext(const CTextSearch& search, const CString& with);
  // Replaces every match as one edit (one undo step in the window); how many.
  int ReplaceAll(const CTextSearch& search, const CString& with);
  // The caret at the start of the line (from 0, limited to the text's lines), shown.
  void GoToLine(int line);
  // Bookmark n (0-9; -1 the unnumbered one) set on the caret's line, or taken off it
  // when the line has it; a numbered bookmark leaves the line that had it.
  void ToggleBookmark(int n);
  // The caret to the line of bookmark n; false when no line has it.
  bool GoToBookmark(int n);
  // The caret to the next (previous) line with the unnumbered bookmark, round the
  // text; false when no line has one.
  bool GoToNextBookmark(bool up);
  // Every unnumbered bookmark taken off.
  void ClearBookmarks();
  // The dialogs (modal windows of our own, or a test's script in their place). Find
  // looks for the selection within a line, else for the last search, and says when
  // nothing matches; Replace stays open while the user finds and replaces.
  void ShowFindDialog();
  void ShowReplaceDialog();
  void ShowGoToLineDialog();
  // The editor's own keys in its window: Ctrl+F find, F3 and Shift+F3 find again,
  // Ctrl+H replace, Ctrl+G go to line, Ctrl+Shift+digit and Ctrl+digit set and go to
  // a numbered bookmark, Ctrl+F2 sets the unnumbered bookmark, F2 and Shift+F2 go to
  // the next and previous, Ctrl+Shift+F2 clears them. True when the key was one.
  bool OnEditorKey(int key, bool shift, bool control);
  // While one of the editor's dialogs or messages shows, the edit goes on and the
  // view stays active.
  bool IsDialogOpen() const { return m_dialogOpen > 0; }
  // The process's last search (the dialogs start from it).
  static CTextSearch GetLastSearch();

  // ---- drawing without a window ----
  // One line's height in pixels at the owner's scale.
  float GetLineHeight() const;
  // Draws the lines from the first visible one into the pixel rectangle, as many as
  // fit, with a margin when the rectangle is wide and tall enough; nothing while the
  // editor has a window. The picture is kept until the state, the size or the theme
  // changes, or InvalidateBackBuffer.
  void Draw(GpGraphics* g, const Gdiplus::Rect& rect);
  // Whether the last drawing left lines out below.
  bool HasMoreBelow() const { return m_moreBelow; }
  // Forgets the kept picture and what the last drawing measured.
  void InvalidateBackBuffer();
  // Whether the last drawing had a margin; how many times the text was painted anew.
  bool HadMargin() const { return m_hadMargin; }
  int GetPaintCount() const { return m_paintCount; }

  // ---- the window while editing ----
  bool CreateWindow(const Gdiplus::Rect& rect, CX11Window* parent, int controlId);
  void ShowWindow(bool show);
  void DestroyWindow();
  void Focus();
  // Gives the focus back to the window that had it before, else to the parent: the
  // edit ends.
  void ReleaseFocus();
  // A press at the window's client point: the caret goes there.
  void ClickAt(int x, int y);
  bool HasWindow() const;
  // The window (null without one), for tests and the owner's notification.
  CX11Window* GetWindow() const;
  IMultiLineEditorOwner* GetOwner() const { return m_owner; }
  // Escape: the text as it was when editing began, and the end of the edit.
  void RestoreAndEnd();

  // Copies the install folder's snippet tree below the user's data folder, never
  // overwriting; done once per process by the first editor in the authoring mode.
  static void CopySnippetTree(const CString& from, const CString& to);
  // The roots below which the "Snippets" folders lie: the user's data folder and the
  // install folder by default (empty texts restore them); copyAgain lets the next
  // editor copy the tree once more. For tests.
  static void SetSnippetRoots(const CString& userRoot, const CString& installRoot, bool copyAgain);

 private:
  class CEditorWindow;
  // Keeps the edit open while a dialog, message box or chooser of the editor shows;
  // the focus comes back to the editing window when the last one closes.
  class CDialogScope {
   public:
    explicit CDialogScope(CMultiLineEditor& editor);
    ~CDialogScope();
    CDialogScope(const CDialogScope&) = delete;
    CDialogScope& operator=(const CDialogScope&) = delete;

   private:
    CMultiLineEditor& m_editor;
  };
  // Selects [start, end) and brings its end into view.
  void SelectShown(int start, int end);
  // Replaces bytes [from, to) of the text as one edit (one undo step in the window)
  // and leaves the selection [selStart, selEnd).
  void ReplaceText(int from, int to, const CString& text, int selStart, int selEnd);
  void OnWindowTextChanged(const std::string& text);
  // Line marks follow their lines when an edit adds or removes lines before them.
  void ShiftLineMarks(const std::string& before, const std::string& after);
  void OnWindowFocusLost();
  void OnWindowFocusGained();
  // No longer the editor with the focus (the thread's mouse hook goes with it).
  void LeaveCurrent();
  // A press in another of the thread's windows while an editor has the focus.
  static void EditorMouseHook(UINT message, CX11Window* target);
  void OnWindowContextMenu(int screenX, int screenY);
  // The window's colours of a shown line: runs from the line's ranges over the line's
  // colours (by its marks, the cursor line's while focused); answers the line's fill.
  Gdiplus::ARGB WindowLineRuns(int line, int start, int end, std::vector<CEditCtrl::TextRun>& runs);
  void ClearParsed();
  // Once per process in the authoring mode: the install folder's snippets copied.
  static void PrepareSnippetTree();
  void RenderLines(Gdiplus::Graphics& graphics, int width, int height);
  // The highlighted span of the view: the window's selection, else none.
  CHighlightSpan CurrentSpan() const;
  bool InsertSnippet(int index);
  bool SetDefaultCode();
  // The load or save dialog of the file commands, from the folder they last used (the
  // schematic's, else the documents folder); the folder chosen is remembered.
  bool ChooseTextFile(bool save, CString& chosen);

  IMultiLineEditorOwner* m_owner;
  CMultiLineStateData m_state;
  CMultiLineStateData m_stateAtStart;  // when editing began (Escape goes back to it)
  std::unique_ptr<CEditorWindow> m_window;
  std::unique_ptr<CEditorWindow> m_retired;  // destroyed, its object kept a while
  CX11Window* m_parent = nullptr;
  unsigned long m_previousFocus = 0;  // the window-system window that had the focus
  int m_selStart = 0, m_selEnd = 0;  // byte offsets into the text; the caret at m_selEnd
  int m_visibleLines = 0;
  bool m_moreBelow = false;
  bool m_loading = false;  // the window is being given the text
  bool m_ending = false;   // an Escape is ending the edit
  bool m_endSent = false;  // the owner heard of the end of this edit
  int m_dialogOpen = 0;    // dialogs and messages of the editor showing
  bool m_releasing = false;  // ReleaseFocus is ending the edit
  std::vector<HighlightLine> m_parsed;
  std::vector<CString> m_snippetFiles;
  std::unique_ptr<Gdiplus::Bitmap> m_backBuffer;
  uint32_t m_themeGeneration = 0;
  bool m_hadMargin = false;
  int m_paintCount = 0;
};
