#include "engine/root/AudioThreadScope.h"

#include "platform/thread_words.h"

namespace qm::engine {
namespace {

// How deep each thread is in its audio scopes.
constinit qm::CThreadWords g_depth;

}  // namespace

CAudioThreadScope::CAudioThreadScope() { g_depth.Set(g_depth.Get() + 1); }

CAudioThreadScope::~CAudioThreadScope() { g_depth.Set(g_depth.Get() - 1); }

bool IsInAudioThreadScope() { return g_depth.Get() != 0; }

}  // namespace qm::engine
