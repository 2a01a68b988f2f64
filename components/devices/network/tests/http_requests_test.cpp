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
#include <sstream>
#include <string>
#include <vector>

#include "base/ConnectorCodes.h"
#include "components/devices/network/HttpRequests.h"
#include "components/devices/network/tests/HttpTestServer.h"
#include "components/green/allbase/tests/ComponentBench.h"
#include "drawing/CBitmapPool.h"
#include "drawing/GdiplusLibrary.h"
#include "platform/gdiplus.h"

using namespace qm::nettest;

namespace {

enum : int { kValueId = 945, kWatchId = 946 };

// Answers a text, a text array and a flag on its outputs String, StringArray and Boolean.
class CValue : public CInst {
 public:
  using CInst::CInst;
  CString R2L_GetString(int, int) override { return text; }
  StringArrayRef R2L_GetStringArray(int, int) override { return hasArray ? LendArray(array) : nullptr; }
  bool R2L_GetBoolean(int, int) override { return flag; }
  CString text;
  std::vector<CString> array;
  bool hasArray = false;
  bool flag = false;
};

// Calls its function for each trigger that reaches its one input.
class CWatch : public CInst {
 public:
  using CInst::CInst;
  void L2R_TriggerId(int, int) override {
    ++count;
    if (onTrigger) onTrigger();
  }
  int count = 0;
  std::function<void()> onTrigger;
};

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class HttpBench : public qm::test::ComponentBench {
 protected:
  HttpBench() {
    qm::test::DefineType(kValueId, {}, {CT_STRING, CT_STRINGARRAY, CT_BOOLEAN});
    qm::test::DefineType(kWatchId, {CT_TRIGGER}, {});
    m_bench->Add<qm::test::CPluginOutputStandIn>(qm::test::kOutputId);
    m_scratch = std::filesystem::temp_directory_path() / ("qm_http_" + std::to_string(::getpid()));
    std::filesystem::remove_all(m_scratch);
    std::filesystem::create_directories(m_scratch);
  }
  ~HttpBench() override { std::filesystem::remove_all(m_scratch); }

  // A request component of the type id with a value source on each of its inputs
  // (but the trigger) and a watch on its success output.
  template <class T>
  T* MakeRequest(int typeId, int successOut) {
    T* inst = Make<T>(typeId);
    for (int in = 0; in < inst->GetInputCount(); ++in) {
      const int type = inst->GetInput(in)->GetType();
      if (type == CT_TRIGGER) continue;
      CValue* value = m_bench->Add<CValue>(kValueId);
      Link(value, type == CT_STRING ? 0 : type == CT_STRINGARRAY ? 1 : 2, inst, in);
      m_values[in] = value;
    }
    m_done = m_bench->Add<CWatch>(kWatchId);
    Link(inst, successOut, m_done, 0);
    return inst;
  }
  void Start(CInstHttpBaseRequest* inst, const std::string& url, int startIn) {
    m_values[0]->text = url.c_str();
    inst->L2R_TriggerId(inst->NextStamp(), startIn);
  }
  // Lets the worker end and the "HttpDone" event fire.
  void Finish(CInstHttpBaseRequest* inst) {
    inst->WaitForWorker();
    m_bench->Block(1);
    Engine()->DispatchGuiEvents();
  }
  void SetArray(int in, std::vector<CString> items) {
    m_values[in]->array = std::move(items);
    m_values[in]->hasArray = true;
  }

  CHttpTestServer m_server;
  std::map<int, CValue*> m_values;
  CWatch* m_done = nullptr;
  std::filesystem::path m_scratch;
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
  Start(request, "  ", S::IN_START);
  EXPECT_FALSE(request->HasCurrentRequest());
  Finish(request);
  EXPECT_EQ(m_done->count, before);
}

TEST_F(HttpBench, FieldsMakeAMultipartPostAndNoNamesAGet) {
  S* request = MakeRequest<S>(683, S::OUT_SUCCESS);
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
  EXPECT_NE(body.find("name=\"alpha\"\r\n\r\none\r\n"), std::string::npos) << body;
  EXPECT_NE(body.find("name=\"beta\"\r\n\r\ntwo words\r\n"), std::string::npos) << body;
  EXPECT_EQ(body.find("gamma"), std::string::npos);

  SetArray(S::IN_NAMES, {});
  Start(request, m_server.Url("/echo"), S::IN_START);
  Finish(request);
  EXPECT_EQ(request->R2L_GetString(0, S::OUT_BODY).str(), "GET\n");
}

TEST_F(HttpBench, ASecondTriggerAbortsTheFirstTransferWhichStillReports) {
  S* request = MakeRequest<S>(683, S::OUT_SUCCESS);
  std::vector<std::pair<bool, std::string>> reports;
  m_done->onTrigger = [&] {
    reports.emplace_back(request->R2L_GetBoolean(0, S::OUT_SUCCESS), request->R2L_GetString(0, S::OUT_ERROR).str());
  };
  Start(request, m_server.Url("/slow"), S::IN_START);
  Start(request, m_server.Url("/text"), S::IN_START);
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
  m_bench->Block(1);
  Engine()->DispatchGuiEvents();
  EXPECT_EQ(m_done->count, 0);
  // One destroyed with its transfer running.
  S* other = MakeRequest<S>(683, S::OUT_SUCCESS);
  Start(other, m_server.Url("/slow"), S::IN_START);
  Delete(other);
  m_bench->Block(1);
  Engine()->DispatchGuiEvents();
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
  EXPECT_EQ(request->R2L_GetBitmap(0, B::OUT_BITMAP), nullptr);
  EXPECT_EQ(request->R2L_GetString(0, B::OUT_ERROR).str(), "Not a valid image");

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
  std::ofstream(kept) << "old";
  EXPECT_EQ(fetch(kept.string(), false), std::make_pair(false, std::string("File already exists")));
  EXPECT_EQ(ReadFile(kept), "old");
  EXPECT_EQ(fetch(kept.string(), true), std::make_pair(true, std::string()));
  EXPECT_EQ(ReadFile(kept), "hello body");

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
  GTEST_FLAG_SET(death_test_style, "threadsafe");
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
