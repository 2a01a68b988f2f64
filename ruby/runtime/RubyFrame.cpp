/*
 * Makes and frees the record behind a script's Frame object, and keeps the one installed routine
 * that refreshes a frame before a script receives it.
 */
#include "ruby/runtime/RubyFrame.h"

#include <atomic>

#include "ruby/CRubyThread.h"
#include "ruby/runtime/RubyApi.h"

namespace qm::ruby {

void FreeRubyFrame(void* record) {
  auto* frame = static_cast<SRubyFrame*>(record);
  if (!frame) return;
  delete[] frame->samples;
  delete frame;
}

// The mark routine is null because the record holds no Ruby values; the collector owns the record
// from here on.
VALUE NewRubyFrame() {
  return Rb().rb_data_object_wrap(CRubyThread::Instance().GetClass(RUBY_CLASS_FRAME), new SRubyFrame, nullptr,
                                  &FreeRubyFrame);
}

namespace {
std::atomic<FrameRefresher> g_refresher{nullptr};
}  // namespace

void SetFrameRefresher(FrameRefresher refresher) { g_refresher.store(refresher); }

// Without an installed routine the value passes as it is.
bool RefreshFrame(VALUE value, int64_t stamp) {
  FrameRefresher refresh = g_refresher.load();
  return !refresh || refresh(value, stamp);
}

}  // namespace qm::ruby
