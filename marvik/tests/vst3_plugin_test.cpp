// The VST 3 library as a host sees it: bundles packed from small schematics,
// loaded through the in-tree host, asked for their factory, class and instances.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>

#include "app/CPluginHeader.h"
#include "base/AppSettings.h"
#include "base/Processes.h"
#include "cmake/MissingDependency.h"
#include "factory/tests/ModuleTestKit.h"
#include "marvik/tests/PluginTestKit.h"
#include "tools/PayloadPacker.h"
#include "tools/Vst3Host.h"

namespace {

using namespace vst3;
using qm::tools::CHostApplication;
using qm::tools::CMemoryStream;
using qm::tools::CVst3Library;
using qm::tools::Query;
using qm::tools::ToUtf8;

// Each test packs the built library with Bundle, opens the result with Load, then talks to the
// factory or an instance as a host would. The last two tests hand their bundles to Ardour's own
// programs instead. GoogleTest builds a new fixture object for each test, so each has its own
// m_dir and bundles of the same name in two tests do not meet.
class Vst3Plugin : public qm::test::ModuleTest {
 protected:
  // Packs the built library with a header and schematic into a bundle of its own.
  std::string Bundle(const CPluginHeader& header, const std::vector<BYTE>& schematic, const char* name) {
    // The name is used twice because a Linux VST 3 bundle holds a library named like its folder:
    // "kind0" gives kind0.vst3/Contents/x86_64-linux/kind0.so. Changing one without the other
    // breaks the layout that hosts look for.
    const std::string bundle = m_dir / (std::string(name) + ".vst3");
    const std::string folder = bundle + "/Contents/x86_64-linux";
    std::filesystem::create_directories(folder);
    CPluginPackRequest request;
    request.runtimePath = QM_MARVIK_LIBRARY;
    request.outputPath = CString((folder + "/" + name + ".so").c_str());
    request.header = header;
    request.schematic = schematic;
    // An EXPECT, since an ASSERT needs a function that returns void. The path is returned even
    // when packing fails, and the caller then goes on to load it.
    EXPECT_EQ(PackPluginPayload(request), PACK_OK);
    return bundle;
  }

  qm::test::CScratchFolder m_dir;
};

// Holds an opened library together with one counted reference to its factory. The destructor's
// body runs before the members are destroyed, so release(), whose code lives in the library, is
// called while `library` still exists. A test that replaces `factory` must already have given back
// the old reference.
struct Loaded {
  CVst3Library library;
  IPluginFactory* factory = nullptr;
  ~Loaded() {
    if (factory) factory->release();
  }
};

// Failures are recorded but do not stop the test, so a caller may receive a null factory and has
// to check it where a crash would hide the message. The returned object must outlive whatever the
// test makes from the factory.
std::unique_ptr<Loaded> Load(const std::string& bundle) {
  auto loaded = std::make_unique<Loaded>();
  std::string error;
  EXPECT_TRUE(loaded->library.Load(bundle, error)) << error;
  loaded->factory = loaded->library.GetFactory();
  EXPECT_NE(loaded->factory, nullptr);
  return loaded;
}

TEST_F(Vst3Plugin, FactoryDescribesTheOneClassFromTheHeader) {
  struct Row {
    const char* name;
    int kind;
    int version;
    const char* subCategory;
    const char* versionText;
  } rows[] = {
      {"kind0", 0, 12, "Fx", "1.12.0.0"},
      {"kind26", 26, -3, "Fx", "1.-3.0.0"},
      {"kind1", 1, 7, "Fx|Analyzer", "1.7.0.0"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CPluginHeader header = qm::test::PluginHeader("Factory Test");
    header.m_kind = (BYTE)row.kind;
    header.m_version = row.version;
    // A hundred characters are more than the factory's 64-character vendor field can hold, which
    // forces the cut checked below: 63 characters and the zero.
    header.m_vendor = CString(std::string(100, 'v').c_str());
    // Sixteen different bytes, 0 to 15, written over the id's memory. If packing or the factory
    // swapped any of them, as GUID conversions do with the leading fields, the comparison of
    // c2.cid[i] with i would show where.
    for (int i = 0; i < 16; ++i) reinterpret_cast<uint8_t*>(&header.m_classId)[i] = (uint8_t)i;
    auto loaded = Load(Bundle(header, qm::test::SchematicStream({}), row.name));
    IPluginFactory* factory = loaded->factory;
    ASSERT_NE(factory, nullptr);

    PFactoryInfo info{};
    ASSERT_EQ(factory->getFactoryInfo(&info), kResultOk);
    EXPECT_EQ(std::string(info.vendor), std::string(63, 'v'));  // cut, with its terminating zero
    EXPECT_EQ(info.flags, PFactoryInfo::kUnicode);
    ASSERT_EQ(factory->countClasses(), 1);

    // The query hands out a further reference to the factory, separate from the one Loaded owns,
    // so it is released at the end of the row before Loaded closes the library.
    auto* factory3 = Query<IPluginFactory3>(factory, kIPluginFactory3Iid);
    ASSERT_NE(factory3, nullptr);
    PClassInfo2 c2{};
    ASSERT_EQ(factory3->getClassInfo2(0, &c2), kResultOk);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(c2.cid[i], i);
    EXPECT_STREQ(c2.category, "Audio Module Class");
    EXPECT_STREQ(c2.name, "Factory Test");
    EXPECT_STREQ(c2.subCategories, row.subCategory);
    EXPECT_STREQ(c2.version, row.versionText);
    EXPECT_STREQ(c2.sdkVersion, "VST 3.6.13");
    EXPECT_EQ(c2.cardinality, PClassInfo::kManyInstances);
    PClassInfoW cw{};
    ASSERT_EQ(factory3->getClassInfoUnicode(0, &cw), kResultOk);
    // The Unicode fields are arrays of 64 characters, and the limit keeps the conversion inside
    // them.
    EXPECT_EQ(ToUtf8(cw.name, 64), "Factory Test");
    EXPECT_EQ(ToUtf8(cw.version, 64), row.versionText);
    EXPECT_STREQ(cw.subCategories, row.subCategory);
    EXPECT_EQ(std::memcmp(cw.cid, c2.cid, 16), 0);
    factory3->release();
  }
}

TEST_F(Vst3Plugin, FactoryIsSharedWhileHeldAndMadeAnewAfterTheLastRelease) {
  auto loaded = Load(Bundle(qm::test::PluginHeader("Shared"), qm::test::SchematicStream({}), "shared"));
  IPluginFactory* first = loaded->factory;
  // A second call returns the same object with its count raised, so there are now two references
  // to give back: the releases below answer 1 and then 0.
  IPluginFactory* second = loaded->library.GetFactory();
  EXPECT_EQ(first, second);
  EXPECT_EQ(second->release(), 1u);  // the first reference is still held
  EXPECT_EQ(first->release(), 0u);
  // The old pointer is dead after the count reached 0. Loaded releases whatever it holds when it
  // goes, so it must be given the new factory here, before an ASSERT can leave the test.
  loaded->factory = loaded->library.GetFactory();
  ASSERT_NE(loaded->factory, nullptr);
  EXPECT_EQ(loaded->factory->countClasses(), 1);
}

// Follows one instance through a host's whole sequence: create, initialize, ask for buses, mapping
// and state, terminate, release. The two mono outputs are expected as a single bus of two
// channels, its name joined from the pins' names as "L+R".
TEST_F(Vst3Plugin, InstanceMapsTheModulePinsToBuses) {
  // Stream, Float and Midi inputs: one audio input channel, nothing for the float,
  // the MIDI event bus.
  std::vector<BYTE> schematic = qm::test::SchematicStream(
      {{CT_STREAM, "In L"}, {CT_FLOAT, "Gain"}, {CT_MIDI, "Notes"}}, {{CT_MONO, "L"}, {CT_MONO, "R"}});
  auto loaded = Load(Bundle(qm::test::PluginHeader("Buses"), schematic, "buses"));
  CPluginHeader header = qm::test::PluginHeader("Buses");
  // The header is built again exactly as the packed one was, because createInstance finds the
  // class by this id. A change to one of the two headers has to be made to the other.
  const Iid cid = qm::test::ClassIdOf(header);
  IComponent* component = nullptr;
  // The VST 3 call takes both ids as pointers to 16 raw bytes and returns the interface through a
  // void pointer, hence the casts. On success the caller owns one reference.
  ASSERT_EQ(loaded->factory->createInstance(reinterpret_cast<const char*>(cid.bytes),
                                            reinterpret_cast<const char*>(kIComponentIid.bytes),
                                            reinterpret_cast<void**>(&component)),
            kResultOk);
  ASSERT_NE(component, nullptr);
  // Lives on the stack for the rest of the test, so it outlasts the component's use of it, which
  // ends with terminate() below.
  CHostApplication host(u"Test Host");
  ASSERT_EQ(component->initialize(&host), kResultOk);
  ASSERT_EQ(component->getBusCount(kAudio, kInput), 1);
  BusInfo bus{};
  ASSERT_EQ(component->getBusInfo(kAudio, kInput, 0, &bus), kResultOk);
  EXPECT_EQ(bus.channelCount, 1);
  EXPECT_EQ(ToUtf8(bus.name), "In L");
  ASSERT_EQ(component->getBusCount(kAudio, kOutput), 1);
  ASSERT_EQ(component->getBusInfo(kAudio, kOutput, 0, &bus), kResultOk);
  EXPECT_EQ(bus.channelCount, 2);
  EXPECT_EQ(ToUtf8(bus.name), "L+R");
  EXPECT_EQ(bus.flags, (uint32)BusInfo::kDefaultActive);
  ASSERT_EQ(component->getBusCount(kEvent, kInput), 1);
  ASSERT_EQ(component->getBusInfo(kEvent, kInput, 0, &bus), kResultOk);
  EXPECT_EQ(ToUtf8(bus.name), "Notes");
  EXPECT_EQ(component->getBusCount(kEvent, kOutput), 0);

  auto* mapping = Query<IMidiMapping>(component, kIMidiMappingIid);
  ASSERT_NE(mapping, nullptr);
  ParamID id = 0;
  // Hidden parameters are numbered from 0x200000, with 130 to a channel: 128 MIDI controllers,
  // then aftertouch and pitch bend. Channel 1, controller 7 gives 1 * 130 + 7 = 137. Pitch bend on
  // channel 0 gives 129, the last number before channel 1 starts at 130.
  EXPECT_EQ(mapping->getMidiControllerAssignment(0, 1, 7, &id), kResultTrue);
  EXPECT_EQ(id, 0x200000u + 137);
  EXPECT_EQ(mapping->getMidiControllerAssignment(0, 0, 129, &id), kResultTrue);
  EXPECT_EQ(id, 0x200000u + 129);
  mapping->release();

  // Without a preset manager there are no parameters and no state beyond the hidden
  // controller parameters that the event input's mapping names.
  auto* controller = Query<IEditController>(component, kIEditControllerIid);
  ASSERT_NE(controller, nullptr);
  // Sixteen channels of 130 controllers, 2080 in all. The count would be larger if the float pin
  // were also offered as a parameter.
  EXPECT_EQ(controller->getParameterCount(), 16 * 130);
  // That state is empty, and an empty stream restores it, as hosts save and load it.
  CMemoryStream state;
  EXPECT_EQ(component->getState(&state), kResultOk);
  EXPECT_TRUE(state.Bytes().empty());
  state.Rewind();
  EXPECT_EQ(component->setState(&state), kResultOk);
  // A stream with content is refused, unlike the empty one above: a plug-in without a saved state
  // must not report success for data it did not take over.
  CMemoryStream foreign(std::vector<uint8_t>{4, 0, 0, 0, 1, 2, 3, 4});
  EXPECT_EQ(component->setState(&foreign), kResultFalse);
  // VST 3 keeps the controller's state apart from the component's. Here the controller has none to
  // offer, and says so instead of writing an empty one.
  EXPECT_EQ(controller->getState(&state), kNotImplemented);
  controller->release();

  EXPECT_EQ(component->terminate(), kResultOk);
  // The mapping and controller references were released above, so 0 shows that no query left the
  // instance held.
  EXPECT_EQ(component->release(), 0u);
}

// The bundle itself loads and its factory answers; the failure is expected only when an instance
// is asked for. The second row runs in the same process after the first has failed, which shows
// that a refused schematic does not bring the host down.
TEST_F(Vst3Plugin, DamagedPayloadsFailCreationAndTheHostGoesOn) {
  CPluginHeader header = qm::test::PluginHeader("Damaged");
  // One id serves both rows, since they share the header and differ only in the schematic.
  const Iid cid = qm::test::ClassIdOf(header);
  std::vector<BYTE> cut = qm::test::SchematicStream({{CT_STREAM, "In"}});
  cut.resize(cut.size() - 6);  // the delay-compensation path is cut short
  struct Row {
    const char* name;
    std::vector<BYTE> schematic;
  } rows[] = {
      {"truncated", cut},
      {"unknown type", qm::test::SchematicWithRecord({0x77, 0x04, 1, 2, 3})},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto loaded = Load(Bundle(header, row.schematic, row.name));
    // Starts as a non-null value that is never dereferenced. The null checked below can then only
    // come from createInstance clearing the pointer when it fails.
    void* object = reinterpret_cast<void*>(1);
    EXPECT_NE(loaded->factory->createInstance(reinterpret_cast<const char*>(cid.bytes),
                                              reinterpret_cast<const char*>(kIComponentIid.bytes), &object),
              kResultOk);
    EXPECT_EQ(object, nullptr);
  }
}

// Ending one instance must leave the other usable: b still reports its output bus after a is
// terminated and released, and a third can be created while b lives.
TEST_F(Vst3Plugin, InstancesHaveEnginesOfTheirOwn) {
  CPluginHeader header = qm::test::PluginHeader("Twins");
  const Iid cid = qm::test::ClassIdOf(header);
  auto loaded = Load(Bundle(header, qm::test::SchematicStream({{CT_STREAM, "In"}}, {{CT_MONO, "Out"}}), "twins"));
  auto create = [&] {
    IComponent* c = nullptr;
    EXPECT_EQ(loaded->factory->createInstance(reinterpret_cast<const char*>(cid.bytes),
                                              reinterpret_cast<const char*>(kIComponentIid.bytes),
                                              reinterpret_cast<void**>(&c)),
              kResultOk);
    return c;
  };
  IComponent* a = create();
  IComponent* b = create();
  ASSERT_TRUE(a && b);
  EXPECT_NE(a, b);
  EXPECT_EQ(a->initialize(nullptr), kResultOk);
  EXPECT_EQ(b->initialize(nullptr), kResultOk);
  a->terminate();
  a->release();
  EXPECT_EQ(b->getBusCount(kAudio, kOutput), 1);
  // Released without initialize() or terminate(), as a host does when it creates an object just to
  // look at it.
  IComponent* c = create();
  ASSERT_NE(c, nullptr);
  c->release();
  b->terminate();
  b->release();
}

// Ardour's scanner prints what it found of each class; its exit code is not reliable,
// so its output is read. Runs once without a display and, where Xvfb is installed,
// once on a virtual display.
TEST_F(Vst3Plugin, ArdoursScannerListsTheClass) {
  const std::string scanner = "/usr/lib/ardour7/ardour-vst3-scanner";
  if (!std::filesystem::exists(scanner)) QM_MISSING << "Ardour 7 is not installed";
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer build's library loads only into a program with the sanitizer's run-time";
#endif
  CPluginHeader header = qm::test::PluginHeader("Scanned Plug");
  header.m_vendor = "Quillmere Scan";
  header.m_kind = 2;
  const std::string bundle =
      Bundle(header, qm::test::SchematicStream({{CT_STREAM, "In"}}, {{CT_MONO, "L"}, {CT_MONO, "R"}}), "scanned");
  // Serves as the scanner's HOME, which keeps the files it writes there out of the user's own
  // folders.
  std::filesystem::create_directories(m_dir / "home");
  // The expected text comes from the program's own table for kind 2, so this argument and
  // header.m_kind must stay equal.
  const CString subCategory = GetMarvikSubCategory(2);

  std::vector<std::string> displays = {""};
  // Declared outside the `if` so that the virtual display lives until the loop below has finished
  // with it.
  std::unique_ptr<qm::test::CVirtualDisplay> xvfb;
  if (std::filesystem::exists("/usr/bin/Xvfb")) {
    xvfb = std::make_unique<qm::test::CVirtualDisplay>();
    if (xvfb->Started()) displays.push_back(xvfb->Name());
  }
  for (const std::string& display : displays) {
    SCOPED_TRACE(display.empty() ? "no display" : "Xvfb " + display);
    // For the pass without a display, env removes DISPLAY altogether, so a value inherited from
    // the desktop running the tests cannot reach the scanner.
    std::vector<CString> args;
    if (display.empty())
      args = {"-u", "DISPLAY"};
    else
      args = {CString(("DISPLAY=" + display).c_str())};
    // The slash binds tighter than the plus, so the path is joined first and "HOME=" is put in
    // front of the result.
    args.insert(args.end(), {CString(("HOME=" + m_dir / "home").c_str()), "LD_LIBRARY_PATH=/usr/lib/ardour7"});
    args.insert(args.end(), {CString(scanner.c_str()), "-f", "-v", CString(bundle.c_str())});
    const std::string out = RunProcess("/usr/bin/env", args, CString(m_dir / "home"), true, false).GetString();
    EXPECT_NE(out.find("Scanned Plug"), std::string::npos) << out;
    EXPECT_NE(out.find("Quillmere Scan"), std::string::npos) << out;
    EXPECT_NE(out.find(subCategory.GetString()), std::string::npos) << out;
  }
}

// Runs a session script of Ardour's in a process of its own, with its settings in
// `home`, and answers what it printed.
std::string RunArdourScript(const std::string& home, const std::string& script) {
  // Configuration and cache are directed into `home` as well. The saving and loading scripts, run
  // as separate processes, thus see the same settings and the same scanned plug-ins.
  const std::vector<CString> args = {"-u", "DISPLAY", CString(("HOME=" + home).c_str()),
                                     CString(("XDG_CONFIG_HOME=" + home + "/.config").c_str()),
                                     CString(("XDG_CACHE_HOME=" + home + "/.cache").c_str()), "/usr/bin/ardour7-lua",
                                     CString(script.c_str())};
  // The newline in front lets callers search for text at the start of a line, such as "\nsaved",
  // even when it is the first thing printed.
  return "\n" + std::string(RunProcess("/usr/bin/env", args, CString(home.c_str()), true, false).GetString());
}

// Both examples, packed as the README's main command packs them (no --class-id),
// go into a headless Ardour session: the gain on an audio track, set to 0.37, the
// synthesiser on a MIDI track. Saved and opened again in a new process, each track
// has its own plug-in back and the gain its value; Ardour's scanner files the
// synthesiser as an instrument.
TEST_F(Vst3Plugin, AHeadlessArdourSessionKeepsEachPluginOnItsTrack) {
  const std::string scanner = "/usr/lib/ardour7/ardour-vst3-scanner";
  if (!std::filesystem::exists("/usr/bin/ardour7-lua") || !std::filesystem::exists(scanner))
    QM_MISSING << "Ardour 7 is not installed";
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer build's library loads only into a program with the sanitizer's run-time";
#endif
  namespace fs = std::filesystem;
  const std::string plugins = m_dir / "plugins", home = m_dir / "home";
  fs::create_directories(plugins);
  fs::create_directories(home + "/.config/ardour7");
  // The example schematics as the main command writes them.
  RunProcess(QM_EXAMPLE_TOOL, {CString((m_dir / "synth.schematic").c_str())}, CString(m_dir.Path().c_str()), true,
             false);
  RunProcess(QM_EXAMPLE_TOOL, {"--gain", CString((m_dir / "gain.schematic").c_str())}, CString(m_dir.Path().c_str()),
             true, false);
  // Packed as the README's main command packs them: no class ids given.
  auto pack = [&](std::vector<CString> options, const char* name) {
    // `name` decides the folder, the library's file name and the schematic: "SessionSynth" takes
    // the synthesiser, any other name the gain. The title that Ardour shows comes separately from
    // --name.
    const std::string bundle = plugins + "/" + name + ".vst3";
    options.insert(options.end(), {"--vendor", "Quillmere", "--version", "1", "--schematic",
                                   CString((m_dir / (std::string(name) == "SessionSynth" ? "synth.schematic"
                                                                                         : "gain.schematic"))
                                               .c_str()),
                                   QM_MARVIK_LIBRARY, CString(bundle.c_str())});
    const std::string out = RunProcess(QM_PACK_TOOL, options, CString(m_dir.Path().c_str()), true, false).GetString();
    EXPECT_TRUE(fs::exists(bundle + "/Contents/x86_64-linux/" + name + ".so")) << out;
  };
  // Kind 1 alone is listed as "Fx|Analyzer" in the factory test above, so the explicit
  // sub-category has to win for Ardour to see an instrument.
  pack({"--name", "Session Synth", "--kind", "1", "--sub-category", "Instrument|Synth"}, "SessionSynth");
  pack({"--name", "Session Gain", "--programs", "1", "--parameters", "1"}, "SessionGain");
  // Ardour takes the scanner's cache only when it is newer than the library.
  for (const char* name : {"SessionSynth", "SessionGain"})
    fs::last_write_time(plugins + "/" + name + ".vst3/Contents/x86_64-linux/" + name + ".so",
                        fs::file_time_type::clock::now() - std::chrono::seconds(30));
  {
    // The inner block closes the stream, and so writes the file out, before the first Ardour
    // program starts.
    std::ofstream config(home + "/.config/ardour7/config");
    config << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Ardour>\n  <Config>\n"
           << "    <Option name=\"use-vst3\" value=\"1\"/>\n"
           << "    <Option name=\"plugin-path-vst3\" value=\"" << plugins << "\"/>\n  </Config>\n</Ardour>\n";
  }
  std::string scanned;
  // The scans use the same HOME and cache folder as RunArdourScript. With other folders the
  // session scripts would not find these results.
  for (const char* name : {"SessionSynth", "SessionGain"}) {
    const std::vector<CString> scan = {"-u", "DISPLAY", CString(("HOME=" + home).c_str()),
                                       CString(("XDG_CONFIG_HOME=" + home + "/.config").c_str()),
                                       CString(("XDG_CACHE_HOME=" + home + "/.cache").c_str()),
                                       "LD_LIBRARY_PATH=/usr/lib/ardour7", CString(scanner.c_str()), "-f",
                                       CString((plugins + "/" + name + ".vst3").c_str())};
    scanned += RunProcess("/usr/bin/env", scan, CString(home.c_str()), true, false).GetString();
  }
  // The scanner's cache: distinct non-zero ids, the synthesiser an instrument.
  std::string cache;
  // All cache files are joined into one string, so the checks below do not depend on the files'
  // names or the order in which the folder lists them.
  for (const auto& entry : fs::recursive_directory_iterator(home + "/.cache"))
    if (entry.path().extension() == ".v3i") {
      std::ifstream in(entry.path());
      cache += std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  EXPECT_NE(cache.find("name=\"Session Synth\" vendor=\"Quillmere\" category=\"Instrument|Synth\""),
            std::string::npos)
      << cache << scanned;
  EXPECT_NE(cache.find("name=\"Session Gain\" vendor=\"Quillmere\" category=\"Fx\""), std::string::npos) << cache;
  EXPECT_EQ(cache.find("uid=\"00000000000000000000000000000000\""), std::string::npos) << cache;

  const std::string session = m_dir / "session";
  // Both scripts begin with this: the dummy backend needs no sound card, and its 48000 Hz matches
  // the rate the session is created with.
  const std::string start =
      "local backend = AudioEngine:set_backend(\"None (Dummy)\", \"\", \"\")\n"
      "backend:set_sample_rate(48000)\nAudioEngine:start(false)\n";
  {
    std::ofstream lua(m_dir / "save.lua");
    // The early returns print "no gain" or "no synth", and "saved" comes last. Finding it
    // therefore means that the script got past both plug-ins and the save call.
    lua << start << "local s = create_session(\"" << session << "\", \"s\", 48000)\n"
        // Listing the plug-ins makes Ardour read the scanner's cache.
        << "for i in ARDOUR.LuaAPI.list_plugins():iter() do end\n"
        << "local a = s:new_audio_track(2, 2, nil, 1, \"Audio\", ARDOUR.PresentationInfo.max_order, "
           "ARDOUR.TrackMode.Normal, true, false):front()\n"
        << "local g = ARDOUR.LuaAPI.new_plugin(s, \"Session Gain\", ARDOUR.PluginType.VST3, \"\")\n"
        << "if g:isnil() then print(\"no gain\") return end\n"
        << "a:add_processor_by_index(g, 0, nil, true)\n"
        << "local info = ARDOUR.LuaAPI.new_plugin_info(\"Session Synth\", ARDOUR.PluginType.VST3)\n"
        << "if info:isnil() then print(\"no synth\") return end\n"
        << "s:new_midi_track(ARDOUR.ChanCount(ARDOUR.DataType(\"midi\"), 1), "
           "ARDOUR.ChanCount(ARDOUR.DataType(\"audio\"), 2), true, info, nil, nil, 1, \"Synth\", "
           "ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true, false)\n"
        << "ARDOUR.LuaAPI.set_processor_param(g, 0, 0.37)\n"
        // The value reaches the plug-in with the engine's next cycles.
        << "ARDOUR.LuaAPI.usleep(500000)\n"
        << "s:save_state(\"\", false, false, false, false, false)\nprint(\"saved\")\n";
  }
  {
    std::ofstream lua(m_dir / "load.lua");
    // Prints one line for each route whose first processor slot holds a plug-in and passes over
    // the rest. Two decimals hide the rounding of 0.37 in single precision, so the text can be
    // compared exactly.
    lua << start << "local s = load_session(\"" << session << "\", \"s\")\n"
        << "if not s then print(\"not loaded\") return end\n"
        << "for r in s:get_routes():iter() do\n  local p = r:nth_plugin(0)\n"
        << "  if not p:isnil() then\n    local ok = false\n"
        << "    print(\"track \" .. r:name() .. \": \" .. p:display_name() .. \" \" .. "
           "string.format(\"%.2f\", ARDOUR.LuaAPI.get_processor_param(p, 0, ok)))\n  end\nend\n";
  }
  const std::string saved = RunArdourScript(home, m_dir / "save.lua");
  // Stops here on failure, since there would be no session to load. The scanner's output is shown
  // too, because a plug-in missing from the session may have been lost at that stage.
  ASSERT_NE(saved.find("\nsaved"), std::string::npos) << scanned << saved;
  const std::string loaded = RunArdourScript(home, m_dir / "load.lua");
  EXPECT_NE(loaded.find("\ntrack Audio 1: Session Gain 0.37"), std::string::npos) << loaded;
  EXPECT_NE(loaded.find("\ntrack Synth: Session Synth"), std::string::npos) << loaded;
  // Both bundles carry the same built library and differ in their packed data, so a host that
  // confused their ids could put the synthesiser back on the audio track.
  EXPECT_EQ(loaded.find("Audio 1: Session Synth"), std::string::npos) << loaded;
}

}  // namespace
