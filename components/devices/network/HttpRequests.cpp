/*
 * Runs HTTP requests for components one at a time per component, each on a worker thread, and
 * hands the outcome back to the user-interface thread. A trigger reads the inputs into a transfer
 * record and queues it; the worker fills that record through libcurl, then schedules an "HttpDone"
 * event. That event passes the record to the derived class, which turns it into text, a bitmap or
 * a file and fires its outputs. The next queued record starts only once the event has gone. A
 * shared token cuts the link to a component that was destroyed meanwhile.
 */
#include "components/devices/network/HttpRequests.h"

#include <cstdio>
#include <new>
#include <stdexcept>

#include "base/ErrorBoundary.h"
#include "base/Files.h"
#include "base/FolderTree.h"
#include "base/Paths.h"
#include "components/devices/PinReads.h"
#include "drawing/CBitmapPool.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/pins/CConnectorOut.h"
#include "engine/root/CSynth.h"
#include "engine/root/TimedEvents.h"
#include "platform/curl_flat.h"

namespace {

// Only these are fetched, also when a server redirects: a URL from any input must not
// reach local files or other protocols.
constexpr const char* kAllowedProtocols = "http,https";
constexpr const char* kNoLibraryText = "HTTP requests need libcurl (libcurl.so.4), which could not be loaded";

// libcurl's write callback, run on the worker for each received piece. It must return the full
// byte count, since any other value makes libcurl end the transfer with a write error.
size_t KeepChunk(char* data, size_t size, size_t count, void* user) {
  const size_t bytes = size * count;
  if (bytes > 0) static_cast<CHttpTransfer*>(user)->chunks.emplace_back((const BYTE*)data, (const BYTE*)data + bytes);
  return bytes;
}

// Non-zero tells libcurl to abort: the component has cleared its continue flag.
int CheckContinue(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<std::atomic<bool>*>(user)->load(std::memory_order_acquire) ? 0 : 1;
}

// Tries the protocol lists by name and falls back to the masks when either option is refused, so
// first request and redirects stay under the same limit.
void LimitProtocols(const qm::CurlApi& curl, CURL* handle) {
  if (curl.easy_setopt(handle, CURLOPT_PROTOCOLS_STR, kAllowedProtocols) != CURLE_OK ||
      curl.easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, kAllowedProtocols) != CURLE_OK) {
    // Versions before 7.85 know only the bit masks.
    curl.easy_setopt(handle, CURLOPT_PROTOCOLS, CURLPROTO_HTTP | CURLPROTO_HTTPS);
    curl.easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS, CURLPROTO_HTTP | CURLPROTO_HTTPS);
  }
}

// The path and overwrite flag of a file request.
struct CFileTag : CHttpRequestTag {
  CString path;
  bool overwrite = false;
};

// Writes the chunks in order; false when the file cannot be opened, written, flushed
// or closed, so that a full disk never reports success.
bool WriteChunks(const CString& path, const std::vector<std::vector<BYTE>>& chunks) {
  // A folder that could not be created is not tested here; it shows up as a failing fopen.
  const CString folder = GetFolderPart(path);
  if (!folder.IsEmpty()) CreateFolderPath(folder);
  FILE* file = std::fopen(OsPathOf(path).c_str(), "wb");
  if (!file) return false;
  bool ok = true;
  for (const std::vector<BYTE>& chunk : chunks)
    ok = ok && std::fwrite(chunk.data(), 1, chunk.size(), file) == chunk.size();
  // The call stands left of "&& ok" so that it runs even after a failed write; the same holds for
  // fclose, which must release the file in every case. With three chunks and a failure on the
  // second, the third is skipped, yet the file is still flushed and closed.
  ok = std::fflush(file) == 0 && ok;
  ok = std::fclose(file) == 0 && ok;
  return ok;
}

}  // namespace

using namespace qm::devices;

// Sums the sizes first so the result is allocated once: chunks of 16384 and 100 bytes reserve
// 16484. The chunks themselves stay in place.
std::vector<BYTE> CHttpTransfer::JoinChunks() const {
  std::vector<BYTE> all;
  size_t total = 0;
  for (const auto& chunk : chunks) total += chunk.size();
  all.reserve(total);
  for (const auto& chunk : chunks) all.insert(all.end(), chunk.begin(), chunk.end());
  return all;
}

// ---- CInstHttpBaseRequest ----

CInstHttpBaseRequest::CInstHttpBaseRequest(int typeId, CInstCustom* parent, const float* position)
    : CInst((uint16_t)typeId, parent, position), m_alive(std::make_shared<CAliveToken>()) {
  m_alive->owner = this;
}

// The worker uses this object and its continue flag, so it is joined before anything goes.
// Clearing the token's owner then turns events still under way into no-ops.
CInstHttpBaseRequest::~CInstHttpBaseRequest() {
  Stop();
  m_alive->owner = nullptr;
}

void CInstHttpBaseRequest::Detach(CInst* context) {
  CInst::Detach(context);
  Stop();
}

// Blocks the caller until the worker has ended, which for a running transfer means until libcurl
// next calls CheckContinue or finishes by itself. The worker still schedules its "HttpDone" after
// an abort. A second call finds nothing to join and returns at once.
void CInstHttpBaseRequest::Stop() {
  m_continue.store(false, std::memory_order_release);
  if (m_worker.joinable()) m_worker.join();
}

// False for a blank URL, and then nothing is requested. Names and values are paired by index up to
// the shorter list: three names and two values give two fields. A missing or empty list gives
// none.
bool CInstHttpBaseRequest::ReadRequest(int stamp, CString& url, std::vector<std::pair<CString, CString>>& fields) {
  url = ReadText(this, 0, stamp);
  url.Trim();
  if (url.IsEmpty()) return false;
  CConnectorIn* namePin = GetInput(1);
  CConnectorIn* valuePin = GetInput(2);
  StringArrayRef names = namePin ? namePin->R2L_GetStringArray(stamp) : nullptr;
  StringArrayRef values = valuePin ? valuePin->R2L_GetStringArray(stamp) : nullptr;
  fields.clear();
  if (names && values && !names->empty() && !values->empty())
    for (size_t i = 0; i < std::min(names->size(), values->size()); ++i) fields.emplace_back((*names)[i], (*values)[i]);
  return true;
}

void CInstHttpBaseRequest::Enqueue(const CString& url, std::vector<std::pair<CString, CString>> fields,
                                   std::unique_ptr<CHttpRequestTag> tag) {
  // A new request aborts the running one. The flag may rise again only after the join, or the old
  // worker could miss the abort and carry on. The aborted transfer keeps its place in m_current
  // until its event has gone, so the new one waits in the queue and starts from RequestEventGone.
  Stop();
  m_continue.store(true, std::memory_order_release);
  auto transfer = std::make_shared<CHttpTransfer>();
  transfer->url = url;
  transfer->fields = std::move(fields);
  transfer->tag = std::move(tag);
  m_queue.push_back(std::move(transfer));
  StartNext();
}

void CInstHttpBaseRequest::StartNext() {
  CSynth* engine = GetEngine();
  // Without an engine (or with one that closes) no "HttpDone" could come back; the
  // request waits.
  if (m_current || m_queue.empty() || !engine || IsEngineClosing()) return;
  // m_current marks the component as busy from here until RequestEventGone clears it, which is
  // what keeps two workers from overlapping.
  m_current = m_queue.front();
  m_queue.pop_front();
  // The previous worker may have finished, but its thread object stays joinable until joined, and
  // assigning over a joinable std::thread ends the program.
  if (m_worker.joinable()) m_worker.join();
  // Resolved here, on the user-interface thread: libcurl's global set-up must not run
  // on two threads at once.
  qm::GetCurlApi();
  std::shared_ptr<CHttpTransfer> transfer = m_current;
  std::shared_ptr<CAliveToken> alive = m_alive;
  // The worker holds its own references to record and token, so clearing m_current cannot free the
  // record under it. The limits are read before the thread starts and passed by value.
  m_worker = std::thread([this, engine, transfer, alive, limits = GetLimits()] {
    // A transfer that fails a check ends as a failed one: its answer still goes back.
    (void)CatchAtBoundary("HTTP request", [&] { RunTransfer(transfer, limits, &m_continue); });
    // The answer goes back as an event; only this component's token is reached from it.
    auto* done = new CTimedEventCustom(
        this, "HttpDone",
        [alive, transfer] {
          // The token is asked when the event runs, not when it is made: a component destroyed in
          // between gives null and the result is dropped.
          if (CInstHttpBaseRequest* owner = alive->owner.load()) owner->OnRequestDone(*transfer);
        },
        [alive, transfer] {
          if (CInstHttpBaseRequest* owner = alive->owner.load()) owner->RequestEventGone(transfer);
        });
    done->m_dueTime = engine->GetSchedulerTime();
    engine->ScheduleGuiEvent(done);
  });
}

// Frees the busy slot and moves the queue on. The comparison keeps a late event of another
// transfer from clearing the slot of the one now running.
void CInstHttpBaseRequest::RequestEventGone(const std::shared_ptr<CHttpTransfer>& transfer) {
  if (m_current != transfer) return;
  m_current.reset();
  StartNext();
}

// Performs one blocking transfer on the worker. It works only on its parameters and leaves the
// outcome in the record: the chunks, the libcurl code and, on failure, a text.
void CInstHttpBaseRequest::RunTransfer(std::shared_ptr<CHttpTransfer> transfer, CHttpLimits limits,
                                       std::atomic<bool>* goOn) {
  const qm::CurlApi* curl = qm::GetCurlApi();
  if (!curl) {
    transfer->error = kNoLibraryText;
    return;
  }
  CURL* handle = curl->easy_init();
  if (!handle) return;
  // Starts empty so that, after a failure, an untouched buffer can be told from a filled one; the
  // general text for the code is used then. libcurl writes into it through the handle, so it has
  // to live until the cleanup below.
  char errorText[CURL_ERROR_SIZE] = {};
  curl->easy_setopt(handle, CURLOPT_URL, (const char*)transfer->url);
  // Progress reports are off by default, and CheckContinue would never be called without this,
  // leaving Stop to wait for the transfer's natural end.
  curl->easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
  curl->easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &CheckContinue);
  curl->easy_setopt(handle, CURLOPT_XFERINFODATA, (void*)goOn);
  curl->easy_setopt(handle, CURLOPT_WRITEFUNCTION, &KeepChunk);
  curl->easy_setopt(handle, CURLOPT_WRITEDATA, (void*)transfer.get());
  curl->easy_setopt(handle, CURLOPT_ERRORBUFFER, errorText);
  // A worker thread of a host: no signals for time-outs.
  curl->easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  LimitProtocols(*curl, handle);
  curl->easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, limits.connectTimeout);
  // In seconds, and covering the whole transfer, connecting included; the connect limit above
  // bounds only the first phase.
  curl->easy_setopt(handle, CURLOPT_TIMEOUT, limits.timeout);
  curl->easy_setopt(handle, CURLOPT_SERVER_RESPONSE_TIMEOUT, limits.responseTimeout);
  curl->easy_setopt(handle, CURLOPT_MAXFILESIZE, limits.maxFileSize);
  curl->easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
  curl_mime* mime = nullptr;
  // Fields make the request a multipart POST; without them it stays a plain GET.
  if (!transfer->fields.empty()) {
    mime = curl->mime_init(handle);
    for (const auto& [name, value] : transfer->fields) {
      curl_mimepart* part = curl->mime_addpart(mime);
      curl->mime_name(part, name);
      // libcurl copies the value up to its terminating null, so the field strings need not outlive
      // this call.
      curl->mime_data(part, value, CURL_ZERO_TERMINATED);
    }
    curl->easy_setopt(handle, CURLOPT_MIMEPOST, mime);
  }
  // CURLE_OK says that the exchange completed, not that the server agreed: a 404 answer also ends
  // with CURLE_OK, its page kept as the body.
  transfer->code = curl->easy_perform(handle);
  if (transfer->code != CURLE_OK)
    transfer->error = errorText[0] ? CString(errorText) : CString(curl->easy_strerror(transfer->code));
  // Only after the transfer, because the handle reads the form while sending.
  if (mime) curl->mime_free(mime);
  curl->easy_cleanup(handle);
}

// ---- CInstHttpStringRequest ----

CInst* CInstHttpStringRequest::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstHttpStringRequest(typeId, parent, position);
}

void CInstHttpStringRequest::L2R_TriggerId(int stamp, int in) {
  CString url;
  std::vector<std::pair<CString, CString>> fields;
  if (in == IN_START && ReadRequest(stamp, url, fields)) Enqueue(url, std::move(fields), nullptr);
}

CString CInstHttpStringRequest::R2L_GetString(int, int out) {
  if (out == OUT_BODY) return m_body;
  if (out == OUT_ERROR) return m_error;
  return CString();
}

bool CInstHttpStringRequest::R2L_GetBoolean(int, int out) { return out == OUT_SUCCESS && m_success; }

// Sets body, flag and error before the first Fire, so whatever reads the outputs in response sees
// one consistent result. A failure clears the previous body.
void CInstHttpStringRequest::OnRequestDone(CHttpTransfer& transfer) {
  m_success = transfer.code == CURLE_OK;
  if (m_success) {
    const std::vector<BYTE> body = transfer.JoinChunks();
    m_body = CString(std::string(body.begin(), body.end()));
    m_error.Empty();
  } else {
    m_body.Empty();
    m_error = transfer.error;
  }
  Fire(this, OUT_BODY);
  Fire(this, OUT_SUCCESS);
  Fire(this, OUT_ERROR);
}

// ---- CInstHttpBitmapRequest ----

CInstHttpBitmapRequest::CInstHttpBitmapRequest(int typeId, CInstCustom* parent, const float* position)
    : CInstHttpBaseRequest(typeId, parent, position) {}

CInstHttpBitmapRequest::~CInstHttpBitmapRequest() = default;

CInst* CInstHttpBitmapRequest::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstHttpBitmapRequest(typeId, parent, position);
}

void CInstHttpBitmapRequest::L2R_TriggerId(int stamp, int in) {
  CString url;
  std::vector<std::pair<CString, CString>> fields;
  if (in == IN_START && ReadRequest(stamp, url, fields)) Enqueue(url, std::move(fields), nullptr);
}

CString CInstHttpBitmapRequest::R2L_GetString(int, int out) { return out == OUT_ERROR ? m_error : CString(); }

bool CInstHttpBitmapRequest::R2L_GetBoolean(int, int out) { return out == OUT_SUCCESS && m_success; }

// Lends the pointer; the component keeps the bitmap, and the next finished request replaces it.
CPoolBitmap* CInstHttpBitmapRequest::R2L_GetBitmap(int, int out) {
  return out == OUT_BITMAP ? m_bitmap.get() : nullptr;
}

// Drops the old bitmap first, so a failed request never shows an earlier image. An empty body
// skips decoding and leaves the bitmap null with success still set.
void CInstHttpBitmapRequest::OnRequestDone(CHttpTransfer& transfer) {
  m_bitmap.reset();
  m_success = transfer.code == CURLE_OK;
  if (!m_success) {
    m_error = transfer.error;
  } else {
    m_error.Empty();
    const std::vector<BYTE> bytes = transfer.JoinChunks();
    if (!bytes.empty()) {
      m_bitmap.reset(CPoolBitmap::FromStoredBytes(bytes.data(), bytes.size()));
      // Bytes that do not decode still yield a bitmap object, one without a drawing; that turns a
      // completed transfer into a failure.
      if (!m_bitmap->GetDrawing()) {
        m_bitmap.reset();
        m_success = false;
        m_error = "Not a valid image";
      }
    }
  }
  Fire(this, OUT_BITMAP);
  Fire(this, OUT_SUCCESS);
  Fire(this, OUT_ERROR);
}

// ---- CInstHttpFileRequest ----

CInst* CInstHttpFileRequest::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstHttpFileRequest(typeId, parent, position);
}

void CInstHttpFileRequest::L2R_TriggerId(int stamp, int in) {
  if (in != IN_START) return;
  CString url;
  std::vector<std::pair<CString, CString>> fields;
  if (!ReadRequest(stamp, url, fields)) return;
  // Path and overwrite flag are read at the trigger and travel with the record, so later input
  // changes do not affect a queued request. A blank path queues nothing.
  auto tag = std::make_unique<CFileTag>();
  tag->path = ReadText(this, IN_PATH, stamp);
  tag->path.Trim();
  if (tag->path.IsEmpty()) return;
  tag->overwrite = ReadFlag(this, IN_OVERWRITE, stamp);
  Enqueue(url, std::move(fields), std::move(tag));
}

CString CInstHttpFileRequest::R2L_GetString(int, int out) { return out == OUT_ERROR ? m_error : CString(); }

bool CInstHttpFileRequest::R2L_GetBoolean(int, int out) { return out == OUT_SUCCESS && m_success; }

// Nothing touches the disk until the whole body has arrived, so a failed transfer leaves an
// existing file as it was.
void CInstHttpFileRequest::OnRequestDone(CHttpTransfer& transfer) {
  const auto* tag = dynamic_cast<const CFileTag*>(transfer.tag.get());
  m_success = transfer.code == CURLE_OK && tag;
  m_error = m_success ? CString() : transfer.error;
  if (m_success && FileExists(tag->path)) {
    bool accessible = false;
    try {
      accessible = IsFileAccessible(tag->path);
    } catch (const std::runtime_error&) {
      accessible = true;  // gone since: the write below decides
    }
    // Tested before access, so a read-only file with overwrite off reports "File already exists".
    if (!tag->overwrite) {
      m_success = false;
      m_error = "File already exists";
    } else if (!accessible) {
      m_success = false;
      m_error = "File is not writable";
    }
  }
  // Writes the chunks as received, without joining them into a second copy of the body.
  if (m_success && !WriteChunks(tag->path, transfer.chunks)) {
    m_success = false;
    m_error = "File is not writable";
  }
  Fire(this, OUT_SUCCESS);
  Fire(this, OUT_ERROR);
}
