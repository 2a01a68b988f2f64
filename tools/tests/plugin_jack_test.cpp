// The plug-ins in a user's JACK graph, with the test script's server on the dummy
// driver: an instance opens a client only while it uses a MIDI device, so nothing of
// ours is left once the instances are gone; and without a server a plug-in says
// nothing on the host's standard error.
#include <gtest/gtest.h>

#include <jack/jack.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "app/PluginClassId.h"
#include "cmake/MissingDependency.h"
#include "tools/ExampleSchematic.h"
#include "tools/PayloadPacker.h"
#include "tools/Vst3Host.h"

namespace {

using namespace vst3;

// A temporary folder, removed with everything in it.
struct Folder {
  Folder() {
    // mkdtemp writes the name it made over the X's in the string's own buffer, so the pattern is
    // the real path once the call succeeds. On failure the path is left empty.
    std::string pattern = (std::filesystem::temp_directory_path() / "qm-jack-test-XXXXXX").string();
    path = mkdtemp(pattern.data()) ? pattern : "";
  }
  ~Folder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::string operator/(const std::string& name) const { return path + "/" + name; }
  std::string path;
};

std::string PackSynth(const std::string& folder) {
  const std::string bundle = folder + "/Jack Synth.vst3";
  std::filesystem::create_directories(bundle + "/Contents/x86_64-linux");
  CPluginPackRequest request;
  request.runtimePath = QM_MARVIK_LIBRARY;
  request.outputPath = CString((bundle + "/Contents/x86_64-linux/Jack Synth.so").c_str());
  request.header.m_name = "Jack Synth";
  request.header.m_vendor = "Quillmere";
  request.header.m_vst3Target = true;
  request.header.m_target64 = true;
  request.header.m_classId = DerivePluginClassId(request.header.m_vendor, request.header.m_name);
  request.schematic = BuildExampleSchematic();
  // EXPECT rather than ASSERT, because ASSERT returns without a value and does not compile in a
  // function that returns one. After a failed pack the path is still returned.
  EXPECT_EQ(PackPluginPayload(request), PACK_OK);
  return bundle;
}

// A client of the test's own that asks the server which clients it has.
class CServerView {
 public:
  CServerView() {
    jack_status_t status;
    // No server name is passed, so JACK takes it from JACK_DEFAULT_SERVER, which the test sets
    // before it makes the view. JackNoStartServer makes an absent server give a null client
    // instead of starting one.
    m_client = jack_client_open("qm-jack-view", JackNoStartServer, &status);
  }
  ~CServerView() {
    if (m_client) jack_client_close(m_client);
  }
  bool Connected() const { return m_client != nullptr; }
  bool HasClient(const char* name) const {
    // The server resolves a name to an id string that the caller frees with jack_free, and gives
    // null for a name no client holds. m_client must not be null here, hence the test's Connected
    // check.
    char* uuid = jack_get_uuid_for_client_name(m_client, name);
    if (!uuid) return false;
    jack_free(uuid);
    return true;
  }

 private:
  jack_client_t* m_client = nullptr;
};

TEST(PluginJack, NoClientOfOursOutlivesTheInstances) {
  const char* server = std::getenv("QM_JACK_SERVER");
  if (!server || !*server) QM_MISSING << "no JACK server: run through scripts/test";
  setenv("JACK_DEFAULT_SERVER", server, 1);
  setenv("JACK_NO_START_SERVER", "1", 1);
  CServerView view;
  ASSERT_TRUE(view.Connected()) << "the script's JACK server " << server << " cannot be reached";

  Folder folder;
  const std::string bundle = PackSynth(folder.path);
  qm::tools::CVst3Library library;
  std::string error;
  ASSERT_TRUE(library.Load(bundle, error)) << error;
  IPluginFactory* factory = library.GetFactory();
  ASSERT_NE(factory, nullptr);
  PClassInfo info{};
  ASSERT_EQ(factory->getClassInfo(0, &info), kResultOk);
  auto make = [&] {
    IComponent* component = nullptr;
    EXPECT_EQ(factory->createInstance(reinterpret_cast<const char*>(info.cid), reinterpret_cast<const char*>(kIComponentIid.bytes),
                                      reinterpret_cast<void**>(&component)),
              kResultOk);
    if (component) { EXPECT_EQ(component->initialize(nullptr), kResultOk); }
    return component;
  };
  auto end = [](IComponent* component) {
    if (!component) return;
    component->terminate();
    component->release();
  };
  // JACK adds -01 to a client name already taken, so two instances open at once could show under
  // either name.
  auto ours = [&] { return view.HasClient("Quillmere") || view.HasClient("Quillmere-01"); };

  end(make());
  EXPECT_FALSE(ours()) << "after the first instance";
  // Both exist before either ends, so one is torn down while the other is still alive.
  IComponent* second = make();
  IComponent* third = make();
  end(second);
  end(third);
  EXPECT_FALSE(ours()) << "after two instances at once";
  // The factory is released before the library object goes, and the folder, declared before the
  // library, is removed after it.
  factory->release();
}

TEST(PluginJack, WithoutAServerALoadPrintsNothing) {
  Folder folder;
  const std::string bundle = PackSynth(folder.path);
  const std::string errors = folder / "stderr.txt";
  // The process id in the server name keeps it from matching a running server, and the assignment
  // holds for this one command only. The quotes carry the space in the bundle's name.
  const std::string command = "JACK_DEFAULT_SERVER=qm-absent-" + std::to_string(getpid()) + " '" + QM_PLAY_TOOL +
                              "' --seconds 0.2 '" + bundle + "' '" + (folder / "out.wav") + "' >/dev/null 2>'" +
                              errors + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::ifstream in(errors);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_EQ(text, "");
}

}  // namespace
