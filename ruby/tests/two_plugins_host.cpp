// A host process with several plug-ins: loads each VST 3 bundle named on the command
// line through the in-tree host and renders a few blocks of each. By default all are
// open at once; the first is closed (its library exits) and the last opened once
// more before the end. With --one-by-one each is opened, rendered and closed before
// the next. With --own-ruby the host starts the interpreter itself first, as a
// program of ours that links the Ruby library does. After each render the host waits
// until the interpreter has run what the render handed to the scripts (it joins the
// shared interpreter for that). With --until FILE the host goes on rendering each
// plug-in, a block every few milliseconds, until FILE exists (at most kUntilMs).
// With --concurrent MS the first plug-in is opened on a thread of its own and the
// second, MS milliseconds later, on the main thread, which reports how long the
// second one's creation took ("created in N ms").
// Exit status 0 when every plug-in opened and rendered.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ruby/CRubyThread.h"
#include "ruby/CRubyThreadEvent.h"
#include "tools/COfflinePlayer.h"

namespace {

using qm::tools::COfflinePlayer;

constexpr int kUntilMs = 10000;
std::string g_until;  // --until FILE

bool Open(COfflinePlayer& player, const std::string& plugin) {
  qm::tools::CPlayOptions options;
  options.seconds = 0.25;
  options.blockSize = 256;
  options.toneHz = 0;
  std::string error;
  if (!player.Open(plugin, options, error)) {
    std::fprintf(stderr, "%s: %s\n", plugin.c_str(), error.c_str());
    return false;
  }
  return true;
}

bool Render(COfflinePlayer& player, const std::string& plugin) {
  std::string error;
  qm::tools::CRenderedAudio audio;
  for (int block = 0; block < 40; ++block)
    if (!player.RenderBlock(256, audio, error)) {
      std::fprintf(stderr, "%s: %s\n", plugin.c_str(), error.c_str());
      return false;
    }
  // What reaches the scripts from the user-interface side comes in its own time.
  const auto start = std::chrono::steady_clock::now();
  while (!g_until.empty() && !std::filesystem::exists(g_until) &&
         std::chrono::steady_clock::now() - start < std::chrono::milliseconds(kUntilMs)) {
    if (!player.RenderBlock(256, audio, error)) {
      std::fprintf(stderr, "%s: %s\n", plugin.c_str(), error.c_str());
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // A request runs after the audio calls posted before it.
  CRubyThread& thread = CRubyThread::Instance();
  thread.Start();
  if (!thread.Post(new CRubyThreadEventCustom(nullptr, "Settle", [] {}, false))) {
    std::fprintf(stderr, "%s: the interpreter took no request after the render\n", plugin.c_str());
    return false;
  }
  return true;
}

bool OpenAndRender(COfflinePlayer& player, const std::string& plugin) { return Open(player, plugin) && Render(player, plugin); }

// The first plug-in on a thread, the second staggerMs later on this one.
bool OpenConcurrently(const std::string& first, const std::string& second, int staggerMs) {
  COfflinePlayer one, two;
  bool firstOk = false;
  std::thread opener([&] { firstOk = OpenAndRender(one, first); });
  std::this_thread::sleep_for(std::chrono::milliseconds(staggerMs));
  const auto start = std::chrono::steady_clock::now();
  const bool opened = Open(two, second);
  const auto took = std::chrono::steady_clock::now() - start;
  std::printf("created in %lld ms\n",
              (long long)std::chrono::duration_cast<std::chrono::milliseconds>(took).count());
  const bool secondOk = opened && Render(two, second);
  opener.join();
  one.Close();
  two.Close();
  return firstOk && secondOk;
}

}  // namespace

int main(int argc, char** argv) {
  bool oneByOne = false;
  int staggerMs = -1;
  std::vector<std::string> plugins;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--one-by-one") == 0) {
      oneByOne = true;
    } else if (std::strcmp(argv[i], "--concurrent") == 0 && i + 1 < argc) {
      staggerMs = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--until") == 0 && i + 1 < argc) {
      g_until = argv[++i];
    } else if (std::strcmp(argv[i], "--own-ruby") == 0) {
      CRubyThread::Instance().Start();
      if (!CRubyThread::Instance().IsRunning()) {
        std::fprintf(stderr, "the host's own interpreter did not start\n");
        return 1;
      }
    } else {
      plugins.push_back(argv[i]);
    }
  }
  if (plugins.empty()) {
    std::fprintf(stderr,
                 "usage: two_plugins_host [--one-by-one] [--own-ruby] [--until FILE] [--concurrent MS] BUNDLE...\n");
    return 2;
  }
  if (staggerMs >= 0) return plugins.size() == 2 && OpenConcurrently(plugins[0], plugins[1], staggerMs) ? 0 : 1;
  if (oneByOne) {
    for (const std::string& plugin : plugins) {
      COfflinePlayer player;
      if (!OpenAndRender(player, plugin)) return 1;
      player.Close();
    }
    return 0;
  }
  std::vector<std::unique_ptr<COfflinePlayer>> players;
  for (const std::string& plugin : plugins) {
    players.push_back(std::make_unique<COfflinePlayer>());
    if (!OpenAndRender(*players.back(), plugin)) return 1;
  }
  // The first library exits while the others go on.
  players.front()->Close();
  players.front().reset();
  COfflinePlayer again;
  if (!OpenAndRender(again, plugins.back())) return 1;
  again.Close();
  for (auto& player : players)
    if (player) player->Close();
  return 0;
}
