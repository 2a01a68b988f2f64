// HTTP request components: CInstHttpStringRequest (683), CInstHttpBitmapRequest (686)
// and CInstHttpFileRequest (687) fetch a URL (a GET, or a multipart POST when form
// fields are given) with libcurl, one transfer at a time on a worker thread of their
// own, and take the answer back on the user-interface thread through a timed event
// named "HttpDone". Only http and https are fetched, also on redirects. Save nothing.
#pragma once
#include <atomic>
#include <deque>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "engine/CInst.h"
#include "platform/types.h"

// What a subclass attaches to its request (the file request: path and overwrite flag).
struct CHttpRequestTag {
  virtual ~CHttpRequestTag() = default;
};

// One request and, once its worker has ended, its answer. Shared by the component,
// the worker and the "HttpDone" event; the worker alone writes the answer fields, and
// the event is posted only after it has done so.
struct CHttpTransfer {
  CString url;
  std::vector<std::pair<CString, CString>> fields;  // name and value, in input order
  std::unique_ptr<CHttpRequestTag> tag;
  std::vector<std::vector<BYTE>> chunks;            // the body as it arrived
  int code = 2;                                     // libcurl's result; "failed to initialise" until done
  CString error;                                    // libcurl's text when the transfer failed

  std::vector<BYTE> JoinChunks() const;
};

// libcurl limits of one kind of request.
struct CHttpLimits {
  long connectTimeout;  // seconds
  long timeout;
  long responseTimeout;
  long maxFileSize;     // bytes
};

class CInstHttpBaseRequest : public CInst {
 public:
  CInstHttpBaseRequest(int typeId, CInstCustom* parent, const float* position);
  ~CInstHttpBaseRequest() override;

  void Detach(CInst* context) override;
  bool IsInputLinked(int in) override { return false; }

  // Aborts the running transfer (its "HttpDone" still comes, as a failure), queues the
  // request and starts it when nothing else is current.
  void Enqueue(const CString& url, std::vector<std::pair<CString, CString>> fields,
               std::unique_ptr<CHttpRequestTag> tag);
  // Clears the continue flag and joins the worker; queued requests stay queued.
  void Stop();
  // Waits for the worker to end without aborting it: its "HttpDone" is queued then. For
  // drivers that pump the events by hand (tests).
  void WaitForWorker() {
    if (m_worker.joinable()) m_worker.join();
  }
  bool HasCurrentRequest() const { return m_current != nullptr; }
  size_t GetQueuedCount() const { return m_queue.size(); }

 protected:
  virtual CHttpLimits GetLimits() const = 0;
  virtual void OnRequestDone(CHttpTransfer& transfer) = 0;
  // Reads the URL and the field arrays of the start trigger (inputs 0, 1 and 2); an
  // empty URL gives false.
  bool ReadRequest(int stamp, CString& url, std::vector<std::pair<CString, CString>>& fields);
  void Fire(int out);

 private:
  // What the "HttpDone" event reaches the component through: cleared when the
  // component goes, so that an event deleted or fired later never calls it.
  struct CAliveToken {
    std::atomic<CInstHttpBaseRequest*> owner;
  };
  void StartNext();
  // The event is gone, fired or not: the next request may start.
  void RequestEventGone(const std::shared_ptr<CHttpTransfer>& transfer);
  static void RunTransfer(std::shared_ptr<CHttpTransfer> transfer, CHttpLimits limits, std::atomic<bool>* goOn);

  std::thread m_worker;
  std::atomic<bool> m_continue{false};
  std::shared_ptr<CHttpTransfer> m_current;
  std::deque<std::shared_ptr<CHttpTransfer>> m_queue;
  std::shared_ptr<CAliveToken> m_alive;
};

class CInstHttpStringRequest : public CInstHttpBaseRequest {
 public:
  enum { IN_URL, IN_NAMES, IN_VALUES, IN_START };
  enum { OUT_BODY, OUT_SUCCESS, OUT_ERROR };
  using CInstHttpBaseRequest::CInstHttpBaseRequest;
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);

  void L2R_TriggerId(int stamp, int in) override;
  CString R2L_GetString(int stamp, int out) override;
  bool R2L_GetBoolean(int stamp, int out) override;

 protected:
  CHttpLimits GetLimits() const override { return {60, 60, 60, 10485760}; }
  void OnRequestDone(CHttpTransfer& transfer) override;

 private:
  CString m_body;
  bool m_success = false;
  CString m_error;
};

class CPoolBitmap;

class CInstHttpBitmapRequest : public CInstHttpBaseRequest {
 public:
  enum { IN_URL, IN_NAMES, IN_VALUES, IN_START };
  enum { OUT_BITMAP, OUT_SUCCESS, OUT_ERROR };
  CInstHttpBitmapRequest(int typeId, CInstCustom* parent, const float* position);
  ~CInstHttpBitmapRequest() override;
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);

  void L2R_TriggerId(int stamp, int in) override;
  CString R2L_GetString(int stamp, int out) override;
  bool R2L_GetBoolean(int stamp, int out) override;
  CPoolBitmap* R2L_GetBitmap(int stamp, int out) override;

 protected:
  CHttpLimits GetLimits() const override { return {300, 300, 300, 20971520}; }
  void OnRequestDone(CHttpTransfer& transfer) override;

 private:
  std::unique_ptr<CPoolBitmap> m_bitmap;
  bool m_success = false;
  CString m_error;
};

class CInstHttpFileRequest : public CInstHttpBaseRequest {
 public:
  enum { IN_URL, IN_NAMES, IN_VALUES, IN_PATH, IN_OVERWRITE, IN_START };
  enum { OUT_SUCCESS, OUT_ERROR };
  using CInstHttpBaseRequest::CInstHttpBaseRequest;
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);

  void L2R_TriggerId(int stamp, int in) override;
  CString R2L_GetString(int stamp, int out) override;
  bool R2L_GetBoolean(int stamp, int out) override;

 protected:
  CHttpLimits GetLimits() const override { return {300, 300, 300, 104857600}; }
  void OnRequestDone(CHttpTransfer& transfer) override;

 private:
  bool m_success = false;
  CString m_error;
};
