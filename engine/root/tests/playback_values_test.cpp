// The host transport values of an engine: change flags, bar starts, the per-sample
// advance, masks, and notifications with one stamp of the owning engine.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "engine/root/CPlaybackValues.h"
#include "engine/root/CSynth.h"

namespace {

// Checks how an engine's transport values turn host updates into change flags and listener calls.
// A setter stores its value and flags the kind if the value differs; NotifyPlaybackInfoListeners,
// wrapped here as Settle, then calls the listeners of the flagged kinds with a stamp from the
// engine's counter and clears the flags. The tests build fresh engines through ValuesBench,
// because the expected results start from the initial values and empty listener lists. Listener
// only records its calls, so a test has to settle before it reads them.
struct Listener : IPlaybackInfoListener {
  using IPlaybackInfoListener::IPlaybackInfoListener;
  struct Call {
    int kind, stamp;
  };
  std::vector<Call> calls;
  void OnPlaybackInfoChanged(int kind, int stamp) override { calls.push_back({kind, stamp}); }
};

struct ValuesBench {
  // Has to stay above values: members are initialised in declaration order, and values is bound to
  // an object obtained from this engine.
  std::unique_ptr<CSynth> engine = std::make_unique<CSynth>();
  CPlaybackValues& values = *engine->GetPlaybackValues();
  void Settle() { values.NotifyPlaybackInfoListeners(); }
};

TEST(PlaybackValues, InitialValues) {
  ValuesBench b;
  // Indexed by the kind constants, so the array needs an entry for each kind below
  // kPlaybackKindCount; with fewer, the loop would read past its end.
  const double expected[] = {120, 0, 0, 4, 4, 0, 0};
  for (int kind = 0; kind < kPlaybackKindCount; ++kind) {
    EXPECT_EQ(b.values.GetValue(kind), expected[kind]) << kind;
    EXPECT_FALSE(b.values.IsChanged(kind)) << kind;
  }
}

TEST(PlaybackValues, SettersFlagOnlyChanges) {
  struct Row {
    const char* name;
    int kind;
    void (CPlaybackValues::*set)(double);
    // same repeats the kind's initial value and must leave no flag; other differs from it and must
    // set one.
    double same, other;
  };
  const Row rows[] = {
      {"tempo", kPlaybackTempo, &CPlaybackValues::SetHostTempo, 120, 90},
      {"ppq only", kPlaybackPpqPosition, &CPlaybackValues::SetHostPpqPositionOnly, 0, 3.5},
      {"bar start", kPlaybackBarStart, &CPlaybackValues::SetHostBarStart, 0, 8},
      {"numerator", kPlaybackTimeSigNumerator, &CPlaybackValues::SetHostTimeSigNumerator, 4, 3},
      {"denominator", kPlaybackTimeSigDenominator, &CPlaybackValues::SetHostTimeSigDenominator, 4, 8},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // A new bench per row keeps the values and flags of one setter out of the next row.
    ValuesBench b;
    Listener l(b.engine.get());
    b.values.AddPlaybackInfoListener(r.kind, &l);
    (b.values.*r.set)(r.same);
    EXPECT_FALSE(b.values.IsChanged(r.kind));
    b.Settle();
    EXPECT_TRUE(l.calls.empty());
    (b.values.*r.set)(r.other);
    EXPECT_TRUE(b.values.IsChanged(r.kind));
    EXPECT_EQ(b.values.GetValue(r.kind), r.other);
    EXPECT_EQ(*b.values.GetDoubleAddress(r.kind), r.other);
    // The double and float copies have to move together. The values in the other column, such as
    // 3.5, fit a float exactly, so plain equality works.
    EXPECT_EQ(*b.values.GetFloatAddress(r.kind), (float)r.other);
    b.Settle();
    ASSERT_EQ(l.calls.size(), 1u);
    EXPECT_EQ(l.calls[0].kind, r.kind);
    // Notifying takes the flag down again, so the same change is not reported a second time.
    EXPECT_FALSE(b.values.IsChanged(r.kind));
  }
}

TEST(PlaybackValues, BarStartFollowsTheTimeSignature) {
  struct Row {
    double numerator, denominator, ppq, bar;
  };
  // A bar lasts numerator * 4 / denominator quarter notes, and the start is the last whole
  // multiple at or before the position. For 6/8 that is 3 quarters, and 7.5 holds two whole bars,
  // giving 6. For 3/4 at 2.9 no bar is complete, giving 0. A numerator of 0 makes the bar length
  // zero, and the expected start is then 0.
  const Row rows[] = {{6, 8, 7.5, 6.0}, {4, 4, 7.5, 4.0}, {7, 4, 7.5, 7.0}, {3, 4, 2.9, 0.0}, {0, 4, 7.5, 0.0}};
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.numerator << "/" << r.denominator << " at " << r.ppq);
    ValuesBench b;
    b.values.SetHostTimeSigNumerator(r.numerator);
    b.values.SetHostTimeSigDenominator(r.denominator);
    // The position comes last so that the bar start is worked out from the signature of this row
    // and not from the initial 4/4.
    b.values.SetHostPpqPosition(r.ppq);
    EXPECT_EQ(b.values.GetValue(kPlaybackBarStart), r.bar);
    EXPECT_EQ(b.values.GetValue(kPlaybackPpqPosition), r.ppq);
  }
}

TEST(PlaybackValues, AdvanceMovesThePositionAndFlagsIt) {
  ValuesBench b;
  // A step of zero leaves the position where it is and so must not flag it.
  b.values.AdvanceHostPpqPosition(0.0);
  EXPECT_FALSE(b.values.IsChanged(kPlaybackPpqPosition));
  // Quarter notes per sample at 120 beats a minute and 48000 samples a second: 2 / 48000. The
  // 96000 steps below are two seconds, hence 4 quarters.
  const double step = 120.0 / 60.0 / 48000.0;
  for (int i = 0; i < 96000; ++i) b.values.AdvanceHostPpqPosition(step);
  // Adding the step 96000 times gathers rounding error, so the sum is compared with a tolerance.
  EXPECT_NEAR(b.values.GetValue(kPlaybackPpqPosition), 4.0, 1e-9);
  EXPECT_TRUE(b.values.IsChanged(kPlaybackPpqPosition));
  EXPECT_TRUE(b.values.IsChanged(kPlaybackBarStart));
  // Moves to about 4.5, well inside the second 4/4 bar, so the bar start is exactly 4 whatever the
  // rounding above left.
  b.values.AdvanceHostPpqPosition(0.5);
  EXPECT_EQ(b.values.GetValue(kPlaybackBarStart), 4.0);
}

TEST(PlaybackValues, FlagsAreMasksAndChangeOnce) {
  for (int kind : {kPlaybackOffline, kPlaybackPlaying}) {
    SCOPED_TRACE(kind);
    ValuesBench b;
    Listener l(b.engine.get());
    b.values.AddPlaybackInfoListener(kind, &l);
    auto set = [&](bool f) { kind == kPlaybackOffline ? b.values.SetHostOffline(f) : b.values.SetHostPlaying(f); };
    set(true);
    set(true);
    b.Settle();
    EXPECT_EQ(l.calls.size(), 1u);
    // A set flag has all its bits on in both the 32-bit and the 64-bit copy, and a cleared one has
    // none, so either copy can be used directly as a bit mask.
    EXPECT_EQ(*b.values.GetMask32Address(kind), 0xFFFFFFFFu);
    EXPECT_EQ(*b.values.GetMaskAddress(kind), ~uint64_t{0});
    EXPECT_TRUE(b.values.GetFlag(kind));
    set(false);
    EXPECT_EQ(*b.values.GetMask32Address(kind), 0u);
    EXPECT_TRUE(b.values.IsChanged(kind));
  }
}

TEST(PlaybackValues, ChangesWithoutListenersTakeNoStamp) {
  ValuesBench b;
  b.values.SetHostTempo(100);
  b.values.SetHostPlaying(true);
  const int before = b.engine->GetStampCounter();
  b.Settle();
  EXPECT_EQ(b.engine->GetStampCounter(), before);
  // The flags are cleared even though nobody was told; a listener added later does not hear of
  // these old changes.
  EXPECT_FALSE(b.values.IsChanged(kPlaybackTempo));
  EXPECT_FALSE(b.values.IsChanged(kPlaybackPlaying));
}

TEST(PlaybackValues, OneStampServesTheWholeNotification) {
  ValuesBench b;
  Listener first(b.engine.get()), second(b.engine.get()), unbound(nullptr);
  // A listener without an engine stands first in the tempo list: it must be passed over without
  // keeping first, behind it, from being called.
  b.values.AddPlaybackInfoListener(kPlaybackTempo, &unbound);
  b.values.AddPlaybackInfoListener(kPlaybackTempo, &first);
  b.values.AddPlaybackInfoListener(kPlaybackPlaying, &second);
  b.values.AddPlaybackInfoListener(kPlaybackPlaying, &first);
  b.values.SetHostTempo(90);
  b.values.SetHostPlaying(true);
  const int before = b.engine->GetStampCounter();
  b.Settle();
  // Two kinds changed and three calls are made, yet the counter moves by one, so receivers can
  // tell that the calls belong to one notification.
  EXPECT_EQ(b.engine->GetStampCounter(), before + 1);
  ASSERT_EQ(first.calls.size(), 2u);
  ASSERT_EQ(second.calls.size(), 1u);
  EXPECT_EQ(first.calls[0].kind, kPlaybackTempo);
  EXPECT_EQ(first.calls[1].kind, kPlaybackPlaying);
  EXPECT_EQ(first.calls[0].stamp, before + 1);
  EXPECT_EQ(first.calls[1].stamp, before + 1);
  EXPECT_EQ(second.calls[0].stamp, before + 1);
  EXPECT_TRUE(unbound.calls.empty());
}

TEST(PlaybackValues, ListenersRegisterOncePerKind) {
  ValuesBench b;
  Listener l(b.engine.get()), other(b.engine.get());
  b.values.AddPlaybackInfoListener(kPlaybackTempo, &l);
  b.values.AddPlaybackInfoListener(kPlaybackTempo, &l);
  // Kind 9 lies beyond the seven kinds of InitialValues; registering for it must leave the tempo
  // list at one entry.
  b.values.AddPlaybackInfoListener(9, &l);
  EXPECT_EQ(b.values.GetListenerCount(kPlaybackTempo), 1u);
  // Removing a listener that was not registered must not take out the one that was.
  b.values.RemovePlaybackInfoListener(kPlaybackTempo, &other);
  EXPECT_EQ(b.values.GetListenerCount(kPlaybackTempo), 1u);
  b.values.SetHostTempo(60);
  b.Settle();
  EXPECT_EQ(l.calls.size(), 1u);
  b.values.RemovePlaybackInfoListener(kPlaybackTempo, &l);
  EXPECT_EQ(b.values.GetListenerCount(kPlaybackTempo), 0u);
}

// Issue 18: one set of values for the whole process moved twice per sample with two
// plug-in instances; each engine now keeps its own.
TEST(PlaybackValues, EnginesKeepTheirOwnValues) {
  ValuesBench a, b;
  EXPECT_NE(a.values.GetDoubleAddress(kPlaybackPpqPosition), b.values.GetDoubleAddress(kPlaybackPpqPosition));
  a.values.SetHostTempo(90);
  a.values.AdvanceHostPpqPosition(0.25);
  EXPECT_EQ(b.values.GetValue(kPlaybackTempo), 120.0);
  EXPECT_EQ(b.values.GetValue(kPlaybackPpqPosition), 0.0);
  EXPECT_FALSE(b.values.IsChanged(kPlaybackPpqPosition));
}

// Issue 18: nothing guarded the lists while the audio thread notified and the
// user-interface thread registered; the lists are now copied on change (also run
// under ThreadSanitizer).
TEST(PlaybackValues, ListenersChangeWhileTheAudioThreadNotifies) {
  ValuesBench b;
  Listener steady(b.engine.get());
  b.values.AddPlaybackInfoListener(kPlaybackPpqPosition, &steady);
  std::atomic<bool> done{false};
  std::thread audio([&] {
    // The body runs before done is tested, so there is at least one notification even if the main
    // thread finishes its loop first; the last check relies on that.
    do {
      b.values.AdvanceHostPpqPosition(0.001);
      b.values.NotifyPlaybackInfoListeners();
    } while (!done.load());
  });
  // Keeps removed listeners alive until after the join, since the audio thread may still be
  // walking a list copied before the removal.
  std::vector<std::unique_ptr<Listener>> passing;
  for (int i = 0; i < 500; ++i) {
    passing.push_back(std::make_unique<Listener>(b.engine.get()));
    b.values.AddPlaybackInfoListener(kPlaybackPpqPosition, passing.back().get());
    b.values.RemovePlaybackInfoListener(kPlaybackPpqPosition, passing.back().get());
  }
  done = true;
  // Joining comes before steady.calls is read, because the audio thread appends to that vector
  // without a lock.
  audio.join();
  EXPECT_EQ(b.values.GetListenerCount(kPlaybackPpqPosition), 1u);
  EXPECT_FALSE(steady.calls.empty());
}

}  // namespace
