# The engine root and its services: block processing and the timed-event scheduler,
# timed events, sync events from worker threads, window timers and shared tickers.
# Included by this folder's CMakeLists.txt after qm_engine is defined.
target_sources(qm_engine PRIVATE
  CSynthBlocks.cpp CPlayState.cpp CTimedEventQueue.cpp
  EngineHooks.cpp EngineListeners.cpp
  SyncEvents.cpp WindowTimers.cpp)

# Driven by hand on a fake clock (no sleeps); also run under ThreadSanitizer.
qm_add_test(engine_root_tests
  SOURCES tests/engine_root_test.cpp tests/scheduler_test.cpp tests/timed_events_test.cpp
          tests/sync_events_test.cpp tests/window_timers_test.cpp
  LINKS qm_engine)
