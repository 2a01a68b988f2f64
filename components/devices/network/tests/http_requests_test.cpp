// The HTTP request components against the test kit's server on 127.0.0.1: bodies,
// multipart fields, error statuses, redirects, size limits, aborted transfers, the
// protocols allowed, pictures, files on disk, and components destroyed with their
// answer still queued. Also run under the thread and address sanitizers.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "components/devices/network/HttpRequests.h"
#include "components/devices/network/tests/HttpTestServer.h"
#include "components/devices/tests/DeviceBench.h"
#include "platform/tests/ScratchFiles.h"
#include "drawing/CBitmapPool.h"
#include "drawing/GdiplusLibrary.h"
#include "platform/gdiplus.h"

using namespace qm::nettest;

namespace {

using qm::devtest::CValue;
using qm::devtest::CWatch;

std::string ReadFile(const std::filesystem::path& path) {
  const std::vector<uint8_t> bytes = qm::test::ReadAll(path.string());
  return std::string(bytes.begin(), bytes.end());
}

// Fixture that ties one request component to the test server. MakeRequest has to come first: it
// fills m_values, whose index is the input number, and m_done. A second MakeRequest replaces both,
// so from then on they belong to the newer component.
class HttpBench : public qm::devtest::DeviceBench {
 protected:
  // A request component of the type id with a value source on each of its inputs
  // (but the trigger) and a watch on its success output.
  template <class T>
  T* MakeRequest(int typeId, int successOut) {
    T* inst = Make<T>(typeId);
    m_values = FeedAll(inst);
    m_done = Watch(inst, successOut);
    return inst;
  }
  // IN_URL is 0 in the three request classes, so index 0 holds the URL for each of them; only the
  // trigger's number differs (3, or 5 for the file request) and is passed in.
  void Start(CInstHttpBaseRequest* inst, const std::string& url, int startIn) {
    m_values[0]->text = url.c_str();
    inst->L2R_TriggerId(inst->NextStamp(), startIn);
  }
  // Lets the worker end and the "HttpDone" event fire.
  void Finish(CInstHttpBaseRequest* inst) {
    // The join comes first because the event is queued by the time the worker has ended; pumping
    // earlier could miss the answer. One call covers one transfer: a queued request starts only
    // when this event goes and needs a Finish of its own.
    inst->WaitForWorker();
    Gui();
  }
  void SetArray(int in, std::vector<CString> items) { m_values[(size_t)in]->SetArray(std::move(items)); }

  CHttpTestServer m_server;
  std::vector<CValue*> m_values;
  CWatch* m_done = nullptr;
  qm::test::ScratchFolder m_folder{"qm-http"};
  std::filesystem::path m_scratch{m_folder.Path()};
};

using S = CInstHttpStringRequest;

TEST_F(HttpBench, StringRequestsFetchBodiesAndReportFailures) {
  S* request = MakeRequest<S>(683, S::OUT_SUCCESS);
  struct Row {
    const char* name;
    std::string path;
    bool success;
    std::string body;
  } rows[] = {
      {"get", "/text", true, "hello body"},
      {"an error status is no failure", "/missing", true, "not here"},
      {"redirect followed", "/redirect", true, "hello body"},
      {"empty body", "/empty", true, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const int before = m_done->count;
    Start(request, m_server.Url(row.path), S::IN_START);
    Finish(request);
    EXPECT_EQ(m_done->count, before + 1);
    EXPECT_EQ(request->R2L_GetBoolean(0, S::OUT_SUCCESS), row.success);
    EXPECT_EQ(request->R2L_GetString(0, S::OUT_BODY).str(), row.body);
    EXPECT_EQ(request->R2L_GetString(0, S::OUT_ERROR).str(), "");
  }
  // The /large body has 11 << 20 = 11534336 bytes, above the string request's maxFileSize of
  // 10485760. The last row starts as plain http, so the refusal has to happen at the redirect.
  // Errors are matched by a fragment, which leaves the rest of libcurl's wording open.
  struct Failure {
    const char* name;
    std::string url;
    const char* errorPart;
  } failures[] = {
      {"body above the limit", m_server.Url("/large"), "size"},
      {"file URL", "file:///etc/hostname", "file"},
      {"redirect to a file URL", m_server.Url("/to-file"), "file"},
  };
  for (const Failure& row : failures) {
    SCOPED_TRACE(row.name);
    Start(request, row.url, S::IN_START);
    Finish(request);
    EXPECT_FALSE(request->R2L_GetBoolean(0, S::OUT_SUCCESS));
    EXPECT_EQ(request->R2L_GetString(0, S::OUT_BODY).str(), "");
    const std::string error = request->R2L_GetString(0, S::OUT_ERROR).str();
    EXPECT_NE(error.find(row.errorPart), std::string::npos) << error;
  }
  // An empty URL does nothing.
  const int before = m_done->count;
  // Two blanks count as empty too. The Finish below pumps all the same, which would bring out an
  // event queued by mistake.
  Start(request, "  ", S::IN_START);
  EXPECT_FALSE(request->HasCurrentRequest());
  Finish(request);
  EXPECT_EQ(m_done->count, before);
}

TEST_F(HttpBench, FieldsMakeAMultipartPostAndNoNamesAGet) {
  S* request = MakeRequest<S>(683, S::OUT_SUCCESS);
  // Three names meet two values: pairing stops at the shorter array, so gamma has no value and is
  // left out of the form.
  SetArray(S::IN_NAMES, {"alpha", "beta", "gamma"});
  SetArray(S::IN_VALUES, {"one", "two words"});
  Start(request, m_server.Url("/echo"), S::IN_START);
  Finish(request);
  const std::string body = request->R2L_GetString(0, S::OUT_BODY).str();
  EXPECT_EQ(body.rfind("POST\n", 0), 0u) << body;
  int parts = 0;
  for (size_t at = body.find("Content-Disposition: form-data;"); at != std::string::npos;
       at = body.find("Content-Disposition: form-data;", at + 1))
    ++parts;
  EXPECT_EQ(parts, 2);
  // The blank line directly after the name ends the part's headers, so this also shows that no
  // further header, such as a content type, follows it.
  EXPECT_NE(body.find("name=\"alpha\"\r\n\r\none\r\n"), std::string::npos) << body;
  EXPECT_NE(body.find("name=\"beta\"\r\n\r\ntwo words\r\n"), std::string::npos) << body;
  EXPECT_EQ(body.find("gamma"), std::string::npos);

  // The values stay set, yet without names there are no pairs, and the request falls back to a GET
  // with nothing after the line feed.
  SetArray(S::IN_NAMES, {});
  Start(request, m_server.Url("/echo"), S::IN_START);
  Finish(request);
  EXPECT_EQ(request->R2L_GetString(0, S::OUT_BODY).str(), "GET\n");
}

TEST_F(HttpBench, ASecondTriggerAbortsTheFirstTransferWhichStillReports) {
  S* request = MakeRequest<S>(683, S::OUT_SUCCESS);
  std::vector<std::pair<bool, std::string>> reports;
  // The outputs hold just the latest answer, so a report is copied at the moment it fires; read at
  // the end of the test, the first would already be overwritten.
  m_done->onTrigger = [&] {
    reports.emplace_back(request->R2L_GetBoolean(0, S::OUT_SUCCESS), request->R2L_GetString(0, S::OUT_ERROR).str());
  };
  // /slow sends 10 of its 100 announced bytes and then holds the connection, so this transfer
  // cannot complete by itself before the second trigger.
  Start(request, m_server.Url("/slow"), S::IN_START);
  Start(request, m_server.Url("/text"), S::IN_START);
  // The first request stays current until its event has gone, even once its worker has ended, so
  // the second can only wait in the queue.
  EXPECT_EQ(request->GetQueuedCount(), 1u);
  Finish(request);  // the aborted transfer's answer
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_FALSE(reports[0].first);
  EXPECT_FALSE(reports[0].second.empty());
  Finish(request);  // the second, started when the first answer's event went
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_TRUE(reports[1].first);
  EXPECT_EQ(request->R2L_GetString(0, S::OUT_BODY).str(), "hello body");
}

TEST_F(HttpBench, AComponentDestroyedWithItsAnswerQueuedIsNeverCalled) {
  S* request = MakeRequest<S>(683, S::OUT_SUCCESS);
  Start(request, m_server.Url("/text"), S::IN_START);
  request->WaitForWorker();
  EXPECT_EQ(Engine()->PendingGuiEventCount(), 1u);
  Delete(request);
  EXPECT_EQ(Engine()->PendingGuiEventCount(), 0u);
  Gui();
  EXPECT_EQ(m_done->count, 0);
  // One destroyed with its transfer running.
  S* other = MakeRequest<S>(683, S::OUT_SUCCESS);
  Start(other, m_server.Url("/slow"), S::IN_START);
  // Destruction has to abort the transfer, for the server would hold it open for up to 10 seconds,
  // the poll limit in ReadMore.
  Delete(other);
  Gui();
  EXPECT_EQ(m_done->count, 0);
}

TEST_F(HttpBench, BitmapRequestsDecodePicturesAndRefuseText) {
  StartupGdiplus();
  ASSERT_TRUE(IsGdiplusStarted());
  std::vector<BYTE> png;
  {
    Gdiplus::Bitmap picture(3, 2, Gdiplus::PixelFormat32bppARGB);
    GUID encoder{};
    ASSERT_GE(GetEncoderClsid("image/png", &encoder), 0);
    ASSERT_EQ(picture.Save(png, &encoder), Gdiplus::Ok);
  }
  m_server.SetPng(std::string(png.begin(), png.end()));
  using B = CInstHttpBitmapRequest;
  B* request = MakeRequest<B>(686, B::OUT_SUCCESS);
  Start(request, m_server.Url("/png"), B::IN_START);
  Finish(request);
  EXPECT_TRUE(request->R2L_GetBoolean(0, B::OUT_SUCCESS));
  CPoolBitmap* bitmap = request->R2L_GetBitmap(0, B::OUT_BITMAP);
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(bitmap->m_pixelWidth, 3);
  EXPECT_EQ(bitmap->m_pixelHeight, 2);

  Start(request, m_server.Url("/text"), B::IN_START);
  Finish(request);
  EXPECT_FALSE(request->R2L_GetBoolean(0, B::OUT_SUCCESS));
  // The 3 by 2 picture of the previous answer must be gone, not left beside the error.
  EXPECT_EQ(request->R2L_GetBitmap(0, B::OUT_BITMAP), nullptr);
  EXPECT_EQ(request->R2L_GetString(0, B::OUT_ERROR).str(), "Not a valid image");

  // An empty body is a success without a picture; it does not count as an invalid image.
  Start(request, m_server.Url("/empty"), B::IN_START);
  Finish(request);
  EXPECT_TRUE(request->R2L_GetBoolean(0, B::OUT_SUCCESS));
  EXPECT_EQ(request->R2L_GetBitmap(0, B::OUT_BITMAP), nullptr);
}

TEST_F(HttpBench, FileRequestsWriteFilesAndRefuseWhatTheyMayNot) {
  using F = CInstHttpFileRequest;
  F* request = MakeRequest<F>(687, F::OUT_SUCCESS);
  auto fetch = [&](const std::string& path, bool overwrite) {
    m_values[F::IN_PATH]->text = path.c_str();
    m_values[F::IN_OVERWRITE]->flag = overwrite;
    Start(request, m_server.Url("/text"), F::IN_START);
    Finish(request);
    return std::make_pair(request->R2L_GetBoolean(0, F::OUT_SUCCESS), request->R2L_GetString(0, F::OUT_ERROR).str());
  };
  const std::filesystem::path nested = m_scratch / "a" / "b" / "got.txt";
  EXPECT_EQ(fetch(nested.string(), false), std::make_pair(true, std::string()));
  EXPECT_EQ(ReadFile(nested), "hello body");

  const std::filesystem::path kept = m_scratch / "kept.txt";
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
  // before the request looks at it.
  std::ofstream(kept) << "old";
  EXPECT_EQ(fetch(kept.string(), false), std::make_pair(false, std::string("File already exists")));
  EXPECT_EQ(ReadFile(kept), "old");
  EXPECT_EQ(fetch(kept.string(), true), std::make_pair(true, std::string()));
  EXPECT_EQ(ReadFile(kept), "hello body");

  // Overwrite is on for these rows, so an existing file is not the cause. /dev/full opens but
  // fails the write for lack of space, a folder cannot be opened for writing, and kept.txt is a
  // regular file that can hold no entries.
  struct Row {
    const char* name;
    std::string path;
  } unwritable[] = {
      {"a full device", "/dev/full"},
      {"a folder", m_scratch.string()},
      {"below a file", (kept / "inside.txt").string()},
  };
  for (const Row& row : unwritable) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(fetch(row.path, true), std::make_pair(false, std::string("File is not writable")));
  }
  // An empty path does nothing.
  const int before = m_done->count;
  m_values[F::IN_PATH]->text = " ";
  Start(request, m_server.Url("/text"), F::IN_START);
  EXPECT_FALSE(request->HasCurrentRequest());
  EXPECT_EQ(m_done->count, before);
}

TEST_F(HttpBench, WithoutLibcurlATransferFailsWithAText) {
  // The threadsafe style runs the test program afresh for the child instead of only forking. A
  // bare fork would copy just the calling thread, and the fixture's server thread would be
  // lacking.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The environment change and the exit touch only the child process. It reports through its exit
  // code, 0 when the request failed with a text naming libcurl.
  EXPECT_EXIT(
      {
        setenv("QM_CURL_LIBRARY", "/nonexistent/libcurl.so.4", 1);
        S* request = MakeRequest<S>(683, S::OUT_SUCCESS);
        Start(request, m_server.Url("/text"), S::IN_START);
        Finish(request);
        const bool asExpected = !request->R2L_GetBoolean(0, S::OUT_SUCCESS) &&
                                request->R2L_GetString(0, S::OUT_ERROR).str().find("libcurl") != std::string::npos;
        std::filesystem::remove_all(m_scratch);  // exit runs no destructors
        std::exit(asExpected ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
