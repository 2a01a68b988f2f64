/*
 * Builds the sine, sawtooth and triangle tables on first use and keeps each in an atomic slot,
 * where later requests find it. A sine request fills the table before publishing it. A
 * band-limited request publishes a zeroed table first, then fills it in place, on the calling
 * thread or a worker, from the cache file or by adding up harmonics read from the sine table.
 * Workers are kept in a list under a mutex and must be joined before the slots are freed, since
 * they write into the tables.
 */
#include "asm/WaveTables.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/Files.h"
#include "base/FolderTree.h"
#include "base/Paths.h"
#include "base/SystemFolders.h"
#include "base/RunMode.h"
#include "asm/WaveTableLink.h"
#include "platform/archive.h"

std::atomic<bool> WaveTableCacheDisabled{false};

namespace {

std::atomic<float*> g_sine{nullptr};
std::atomic<double*> g_dsine{nullptr};
std::atomic<float*> g_saw{nullptr};
std::atomic<double*> g_dsaw{nullptr};
std::atomic<float*> g_tri{nullptr};
std::atomic<double*> g_dtri{nullptr};

std::mutex g_workerMutex;
std::vector<std::thread> g_workers;

// The pointer is stored only after the loop, so a reader of the slot finds a finished table.
template <class T>
T* BuildSine(std::atomic<T*>& slot) {
  if (T* t = slot.load()) return t;
  T* t = new T[kSineTableLength];
  for (int i = 0; i < kSineTableLength; ++i) t[i] = (T)std::sin(i * 2.0 * M_PI / kSinePeriod);
  slot.store(t);
  return t;
}

// The pointer argument is never read; its type picks the float or double table, which lets the
// templates below write SineTable((T*)nullptr).
float* SineTable(float*) { return BuildSine(g_sine); }
double* SineTable(double*) { return BuildSine(g_dsine); }

// Row r: the previous row plus harmonic r at 1/r; then everything scaled so that
// the largest magnitude becomes 1.
template <class T>
void ComputeSaw(T* table, const T* sine) {
  std::memset(table, 0, sizeof(T) * kWaveTableRowLength);
  T maxAbs = 0;
  for (int r = 1; r < kWaveTableRows; ++r) {
    const T* prev = table + (size_t)(r - 1) * kWaveTableRowLength;
    T* row = table + (size_t)r * kWaveTableRowLength;
    T gain = (T)1 / (T)r;
    uint16_t index = 0;  // wraps at 65536, one period of the sine table
    // Row r runs through r sine periods in its 2048 samples, since 2048 * 32 = 65536. The largest
    // step, 32 * 1023 = 32736, still fits in 16 bits.
    const uint16_t step = (uint16_t)(32 * r);
    for (int j = 0; j < kWaveTableRowLength; ++j, index = (uint16_t)(index + step)) {
      row[j] = prev[j] + gain * sine[index];
      maxAbs = std::max(maxAbs, std::fabs(row[j]));
    }
  }
  T scale = (T)1 / maxAbs;
  // One scale for all rows keeps their levels in proportion; row 0 is skipped because it holds
  // only zeros.
  for (size_t i = kWaveTableRowLength; i < (size_t)kWaveTableLength; ++i) table[i] *= scale;
}

// Odd harmonics r at alternating 1/r^2; each odd row is copied into the even row
// after it, so row r never holds a harmonic above r.
template <class T>
void ComputeTriangle(T* table, const T* sine) {
  std::memset(table, 0, sizeof(T) * kWaveTableRowLength);
  T maxAbs = 0;
  T sign = 1;
  for (int r = 1; r < kWaveTableRows; r += 2, sign = -sign) {
    const T* prev = table + (size_t)(r - 1) * kWaveTableRowLength;
    T* row = table + (size_t)r * kWaveTableRowLength;
    // Gives 1, -1/9, 1/25, -1/49 for r = 1, 3, 5, 7.
    T gain = (T)1 / (sign * (T)r * (T)r);
    uint16_t index = 0;
    const uint16_t step = (uint16_t)(32 * r);
    for (int j = 0; j < kWaveTableRowLength; ++j, index = (uint16_t)(index + step)) {
      row[j] = prev[j] + gain * sine[index];
      maxAbs = std::max(maxAbs, std::fabs(row[j]));
    }
    // The next odd row reads this copy as its previous row. The last odd row, 1023, has no row
    // after it, so the test keeps the copy inside the table.
    if (r + 1 < kWaveTableRows) std::memcpy(row + kWaveTableRowLength, row, sizeof(T) * kWaveTableRowLength);
  }
  T scale = (T)1 / maxAbs;
  for (size_t i = kWaveTableRowLength; i < (size_t)kWaveTableLength; ++i) table[i] *= scale;
}

// A cache file is trusted only when it holds exactly the table's bytes; anything
// shorter or longer is a leftover of an interrupted write or a different build.
bool ReadCache(const CString& path, void* table, size_t bytes) {
  if (!FileExists(path)) return false;
  CFile file;
  if (!file.Open(OsPathOf(path).c_str(), CFile::modeRead | CFile::typeBinary)) return false;
  if (file.GetLength() != bytes) return false;
  size_t done = 0;
  while (done < bytes) {
    // At most 1 MiB per call; a read may return less, so the loop goes on until all bytes are in,
    // and 0 means the file ended early.
    UINT n = file.Read(static_cast<BYTE*>(table) + done, (UINT)std::min<size_t>(bytes - done, 1u << 20));
    if (n == 0) return false;
    done += n;
  }
  return true;
}

// Written under a temporary name and renamed, so that another process never
// reads a half-written file.
void WriteCache(const CString& path, const void* table, size_t bytes) {
  CreateFolderPath(GetFolderPart(path));
  CString temp = path + FormatString(".%d.tmp", (int)getpid());
  {
    CFile file;
    if (!file.Open(OsPathOf(temp).c_str(), CFile::modeCreate | CFile::modeWrite | CFile::typeBinary)) return;
    try {
      file.Write(table, (UINT)bytes);
      file.Close();
    } catch (const CFileException&) {
      file.Close();
      std::remove(OsPathOf(temp).c_str());
      return;
    }
  }
  // The file is closed by now, and on a failed rename the temporary one is removed so that none
  // pile up.
  if (std::rename(OsPathOf(temp).c_str(), OsPathOf(path).c_str()) != 0)
    std::remove(OsPathOf(temp).c_str());
}

template <class T>
void Fill(T* table, const CString& path, void (*compute)(T*, const T*)) {
  const T* sine = SineTable((T*)nullptr);
  const size_t bytes = sizeof(T) * (size_t)kWaveTableLength;
  bool useCache = !WaveTableCacheDisabled.load();
  // A read that fails half-way leaves part of the table overwritten; compute writes every row
  // afresh, so nothing of it remains.
  if (useCache && ReadCache(path, table, bytes)) return;
  compute(table, sine);
  if (useCache) WriteCache(path, table, bytes);
}

void StartWorker(void (*build)(CString), CString path) {
  std::lock_guard<std::mutex> lock(g_workerMutex);
  g_workers.emplace_back(build, std::move(path));
}

template <class T>
T* GetTable(std::atomic<T*>& slot, bool synchronous, bool isSaw, void (*build)(CString)) {
  if (T* t = slot.load()) return t;
  // Readers of a table still being filled see silence rather than garbage.
  T* t = new T[kWaveTableLength]();
  // Stored before build runs, because the build functions take the table from the slot and not
  // from an argument.
  slot.store(t);
  CString path = GetWaveTableCachePath(sizeof(T) == sizeof(double), isSaw);
  // The worker only reads the sine table, so it is built here first.
  SineTable((T*)nullptr);
  if (synchronous)
    build(path);
  else
    StartWorker(build, path);
  return t;
}

template <class T>
void FreeSlot(std::atomic<T*>& slot) {
  // The exchange empties the slot before the delete, so AnyWaveTableBuilt and later requests see
  // null; deleting a null pointer does nothing.
  delete[] slot.exchange(nullptr);
}

bool Synchronous() { return GetRunMode() == RUNMODE_PROGRAM || IsPluginRunMode(); }

}  // namespace

bool IsPluginRunMode() {
  int mode = GetRunMode();
  return mode == RUNMODE_VST2 || mode == RUNMODE_VST3;
}

CString GetWaveTableCachePath(bool isDouble, bool isSaw) {
  // Dimensions and element type are part of the name, so tables of another shape do not share a
  // file: the double sawtooth gets qm_1024x2048_d_saw.dat.
  CString name = FormatString("qm_%dx%d%s%s", kWaveTableRows, kWaveTableRowLength, isDouble ? "_d" : "_f",
                              isSaw ? "_saw.dat" : "_tri.dat");
  return GetAppDataFolder() + "\\" + name;
}

void BuildSawTable(CString path) { Fill<float>(g_saw.load(), path, ComputeSaw<float>); }
void BuildDoubleSawTable(CString path) { Fill<double>(g_dsaw.load(), path, ComputeSaw<double>); }
void BuildTriangleTable(CString path) { Fill<float>(g_tri.load(), path, ComputeTriangle<float>); }
void BuildDoubleTriangleTable(CString path) { Fill<double>(g_dtri.load(), path, ComputeTriangle<double>); }

float* GetSawTable(bool synchronous) { return GetTable(g_saw, synchronous, true, BuildSawTable); }
double* GetDoubleSawTable(bool synchronous) { return GetTable(g_dsaw, synchronous, true, BuildDoubleSawTable); }
float* GetTriangleTable(bool synchronous) { return GetTable(g_tri, synchronous, false, BuildTriangleTable); }
double* GetDoubleTriangleTable(bool synchronous) {
  return GetTable(g_dtri, synchronous, false, BuildDoubleTriangleTable);
}

const void* ResolveWaveTableAddress(const char* name) {
  if (!name) return nullptr;
  if (std::strcmp(name, "sine") == 0) return SineTable((float*)nullptr);
  if (std::strcmp(name, "dsine") == 0) return SineTable((double*)nullptr);
  // A quarter period is 16384 entries. The sine table spans two periods, so a full cosine period
  // can still be read from the shifted start.
  if (std::strcmp(name, "cosine") == 0) return SineTable((float*)nullptr) + kSinePeriod / 4;
  if (std::strcmp(name, "dcosine") == 0) return SineTable((double*)nullptr) + kSinePeriod / 4;
  if (std::strcmp(name, "sawtooth") == 0) return GetSawTable(Synchronous());
  if (std::strcmp(name, "dsawtooth") == 0) return GetDoubleSawTable(Synchronous());
  if (std::strcmp(name, "triangle") == 0) return GetTriangleTable(Synchronous());
  if (std::strcmp(name, "dtriangle") == 0) return GetDoubleTriangleTable(Synchronous());
  return nullptr;
}

void InstallWaveTables() { SetWaveTableResolver(ResolveWaveTableAddress); }

void WaitForWaveTableWorkers() {
  std::vector<std::thread> workers;
  {
    std::lock_guard<std::mutex> lock(g_workerMutex);
    // Taken out under the lock but joined outside it, so StartWorker is not blocked while a long
    // fill finishes.
    workers.swap(g_workers);
  }
  for (std::thread& t : workers) t.join();
}

void FreeWaveTables() {
  // A worker still filling a table would write into freed memory.
  WaitForWaveTableWorkers();
  FreeSlot(g_sine);
  FreeSlot(g_dsine);
  FreeSlot(g_saw);
  FreeSlot(g_dsaw);
  FreeSlot(g_tri);
  FreeSlot(g_dtri);
}

// True from the moment a slot is set, even while a worker is still filling that table.
bool AnyWaveTableBuilt() {
  return g_sine.load() || g_dsine.load() || g_saw.load() || g_dsaw.load() || g_tri.load() || g_dtri.load();
}
