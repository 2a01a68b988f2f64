// Our declarations of the flat drawing interface (the one libgdiplus exports), resolved
// at run time by its soname so that a machine without the library still loads the
// plug-in: every call then answers GdiplusNotInitialized and nothing is drawn.
// One process-wide recursive lock serialises every call: the library's text path is
// not safe under concurrent use, and archive records load on other threads.
#pragma once
#include <cstdint>
#include <mutex>

#include "platform/types.h"

// Opaque handles of the library. Declared as classes in the global namespace, as the
// engine's forward declarations name them.
class GpGraphics;
class GpImage;
class GpPath;
class GpRegion;
class GpBrush;
class GpPen;
class GpFont;
class GpFontFamily;
class GpFontCollection;
class GpStringFormat;
class GpImageAttributes;
class GpMatrix;
class GpCustomLineCap;
typedef GpImage GpBitmap;
typedef GpBrush GpSolidFill;
typedef GpBrush GpLineGradient;
typedef GpBrush GpPathGradient;
typedef GpBrush GpHatch;
typedef GpBrush GpTexture;

namespace Gdiplus {

typedef float REAL;
typedef uintptr_t ULONG_PTR;
typedef DWORD ARGB;
// The library's WCHAR is a 16-bit unit.
typedef char16_t WCHAR;
typedef int PixelFormat;
typedef uint32_t PROPID;

enum Status {
  Ok = 0, GenericError = 1, InvalidParameter = 2, OutOfMemory = 3, ObjectBusy = 4,
  InsufficientBuffer = 5, NotImplemented = 6, Win32Error = 7, WrongState = 8, Aborted = 9,
  FileNotFound = 10, ValueOverflow = 11, AccessDenied = 12, UnknownImageFormat = 13,
  FontFamilyNotFound = 14, FontStyleNotFound = 15, NotTrueTypeFont = 16,
  UnsupportedGdiplusVersion = 17, GdiplusNotInitialized = 18, PropertyNotFound = 19,
  PropertyNotSupported = 20
};

enum Unit { UnitWorld = 0, UnitDisplay = 1, UnitPixel = 2, UnitPoint = 3 };
enum FillMode { FillModeAlternate = 0, FillModeWinding = 1 };
enum CombineMode { CombineModeReplace = 0, CombineModeIntersect = 1, CombineModeUnion = 2,
                   CombineModeXor = 3, CombineModeExclude = 4, CombineModeComplement = 5 };
enum SmoothingMode { SmoothingModeDefault = 0, SmoothingModeHighSpeed = 1,
                     SmoothingModeHighQuality = 2, SmoothingModeNone = 3, SmoothingModeAntiAlias = 4 };
enum TextRenderingHint { TextRenderingHintSystemDefault = 0, TextRenderingHintAntiAlias = 4,
                         TextRenderingHintClearTypeGridFit = 5 };
enum CompositingMode { CompositingModeSourceOver = 0, CompositingModeSourceCopy = 1 };
enum MatrixOrder { MatrixOrderPrepend = 0, MatrixOrderAppend = 1 };
enum WrapMode { WrapModeTile = 0, WrapModeTileFlipX = 1, WrapModeTileFlipY = 2,
                WrapModeTileFlipXY = 3, WrapModeClamp = 4 };
enum BrushType { BrushTypeSolidColor = 0, BrushTypeHatchFill = 1, BrushTypeTextureFill = 2,
                 BrushTypePathGradient = 3, BrushTypeLinearGradient = 4 };
enum PenType { PenTypeSolidColor = 0, PenTypeHatchFill = 1, PenTypeTextureFill = 2,
               PenTypePathGradient = 3, PenTypeLinearGradient = 4, PenTypeUnknown = -1 };
enum DashStyle { DashStyleSolid = 0, DashStyleDash = 1, DashStyleDot = 2, DashStyleDashDot = 3,
                 DashStyleDashDotDot = 4, DashStyleCustom = 5 };
enum LineCap { LineCapFlat = 0, LineCapSquare = 1, LineCapRound = 2, LineCapTriangle = 3,
               LineCapNoAnchor = 16, LineCapSquareAnchor = 17, LineCapRoundAnchor = 18,
               LineCapDiamondAnchor = 19, LineCapArrowAnchor = 20, LineCapAnchorMask = 240,
               LineCapCustom = 255 };
enum DashCap { DashCapFlat = 0, DashCapRound = 2, DashCapTriangle = 3 };
enum LineJoin { LineJoinMiter = 0, LineJoinBevel = 1, LineJoinRound = 2, LineJoinMiterClipped = 3 };
enum PenAlignment { PenAlignmentCenter = 0, PenAlignmentInset = 1 };
enum StringAlignment { StringAlignmentNear = 0, StringAlignmentCenter = 1, StringAlignmentFar = 2 };
enum StringFormatFlags { StringFormatFlagsNoWrap = 0x1000, StringFormatFlagsLineLimit = 0x2000 };
enum ColorAdjustType { ColorAdjustTypeDefault = 0, ColorAdjustTypeBitmap = 1 };
enum ColorMatrixFlags { ColorMatrixFlagsDefault = 0 };
enum CoordinateSpace { CoordinateSpaceWorld = 0, CoordinateSpacePage = 1, CoordinateSpaceDevice = 2 };
enum ImageLockMode { ImageLockModeRead = 1, ImageLockModeWrite = 2, ImageLockModeUserInputBuf = 4 };
enum PathPointType { PathPointTypeStart = 0, PathPointTypeLine = 1, PathPointTypeBezier = 3,
                     PathPointTypePathTypeMask = 7, PathPointTypePathMarker = 0x20,
                     PathPointTypeCloseSubpath = 0x80 };

constexpr PixelFormat PixelFormat8bppIndexed = 0x00030803;
constexpr PixelFormat PixelFormat24bppRGB = 0x00021808;
constexpr PixelFormat PixelFormat32bppRGB = 0x00022009;
constexpr PixelFormat PixelFormat32bppARGB = 0x0026200A;
constexpr PixelFormat PixelFormat32bppPARGB = 0x000E200B;

// Built with braces or, as the library's own classes are, with parentheses; the layout
// is the flat interface's.
struct PointF {
  REAL X = 0, Y = 0;
  constexpr PointF() = default;
  constexpr PointF(REAL x, REAL y) : X(x), Y(y) {}
};
struct Point {
  int X = 0, Y = 0;
  constexpr Point() = default;
  constexpr Point(int x, int y) : X(x), Y(y) {}
};
struct RectF {
  REAL X = 0, Y = 0, Width = 0, Height = 0;
  constexpr RectF() = default;
  constexpr RectF(REAL x, REAL y, REAL width, REAL height) : X(x), Y(y), Width(width), Height(height) {}
};
struct Rect {
  int X = 0, Y = 0, Width = 0, Height = 0;
  constexpr Rect() = default;
  constexpr Rect(int x, int y, int width, int height) : X(x), Y(y), Width(width), Height(height) {}
};

// The lock record as this library fills it: the first six fields are the common
// ones; the library may keep more behind them, so the record carries room for that.
struct BitmapData {
  UINT Width = 0;
  UINT Height = 0;
  int Stride = 0;
  int PixelFormat = 0;  // a PixelFormat value
  void* Scan0 = nullptr;
  UINT_PTR Reserved = 0;
  BYTE LibraryTail[96] = {};
};

struct ColorMatrix { REAL m[5][5]; };

// A palette of an indexed bitmap: flags, entry count, then the entries.
enum PaletteFlags { PaletteFlagsHasAlpha = 1, PaletteFlagsGrayScale = 2, PaletteFlagsHalftone = 4 };
struct ColorPalette {
  UINT Flags;
  UINT Count;
  ARGB Entries[256];
};

struct GdiplusStartupInput {
  uint32_t GdiplusVersion = 1;
  void* DebugEventCallback = nullptr;
  BOOL SuppressBackgroundThread = FALSE;
  BOOL SuppressExternalCodecs = FALSE;
};

struct ImageCodecInfo {
  GUID Clsid;
  GUID FormatID;
  const WCHAR* CodecName;
  const WCHAR* DllName;
  const WCHAR* FormatDescription;
  const WCHAR* FilenameExtension;
  const WCHAR* MimeType;
  DWORD Flags;
  DWORD Version;
  DWORD SigCount;
  DWORD SigSize;
  const BYTE* SigPattern;
  const BYTE* SigMask;
};

// Stream callbacks of the library's in-memory image load and save. They carry no
// context pointer; the caller keeps its stream in thread-local state.
typedef int (*GetHeaderDelegate)(BYTE* buffer, int size);
typedef int (*GetBytesDelegate)(BYTE* buffer, int size, BOOL peek);
typedef long (*SeekDelegate)(int offset, int whence);
typedef int (*PutBytesDelegate)(BYTE* buffer, int size);
typedef void (*CloseDelegate)();
typedef long (*SizeDelegate)();

// Every function we use, resolved once; a member is null when the library or the
// symbol is missing.
struct FlatApi {
#define GDIP_FN(ret, name, args) ret(*name) args = nullptr;
#include "platform/data/gdiplus_functions.def"
#undef GDIP_FN
};

// The resolved interface, or null when the library cannot be loaded (logged once).
const FlatApi* GetFlatApi();

namespace detail {
// Loads a library by soname and resolves every function into the process's one
// table; null, with one logged line, when it cannot be loaded.
const FlatApi* ResolveFlatApi(const char* soname);
}  // namespace detail
// The lock that every call holds.
std::recursive_mutex& FlatLock();

// Calls one function under the lock; GdiplusNotInitialized when it is missing.
template <class Fn, class... Args>
Status FlatCall(Fn FlatApi::*fn, Args... args) {
  const FlatApi* api = GetFlatApi();
  if (!api || !(api->*fn)) return GdiplusNotInitialized;
  std::lock_guard<std::recursive_mutex> lock(FlatLock());
  return (Status)(api->*fn)(args...);
}

}  // namespace Gdiplus
