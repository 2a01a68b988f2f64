// Replaced blocks, slots, views and tables stay valid for a reader that holds the
// engine mutex while it reads, as a rendered block does: a stand-in stream reader
// reads on its own thread while the components replace what it reads. Run under
// AddressSanitizer and ThreadSanitizer too.
#include "components/green/memory/tests/MemTestKit.h"

namespace qm::test {
namespace {

class MemLifetimeTest : public MemTest {};

TEST_F(MemLifetimeTest, ReadersSurviveEveryReplacement) {
  constexpr int kRounds = 1000;
  // Created blocks and a section of them.
  CInst* create = MakeComponent(344);
  ProbeInst* length = IntTo(create, 0, 64);
  ProbeInst* stereo = BoolTo(create, 3, false);
  CInst* section = MakeComponent(1180);
  bench->Link(create, 0, section, 0, false);
  IntTo(section, 1, 4);
  ProbeInst* sectionLength = IntTo(section, 2, 0);
  CInst* copy = MakeComponent(1181);
  bench->Link(create, 0, copy, 0, false);
  IntTo(copy, 1, 3);
  bench->Link(section, 0, copy, 2, false);
  // A bank that stores the section into its slots and changes size.
  CInst* bank = MakeComponent(537);
  ProbeInst* size = IntTo(bank, 0, 4);
  ProbeInst* index = IntTo(bank, 3, 0);
  bench->Link(section, 0, bank, 4, false);
  ProbeInst* mono = BoolTo(bank, 6, false);
  // Slices and a mipmap of the created block, wave tables of an array.
  CInst* slicer = MakeComponent(362);
  bench->Link(create, 0, slicer, 0, false);
  IntTo(slicer, 1, 4);
  CInst* mipmap = MakeComponent(448);
  bench->Link(create, 0, mipmap, 0, false);
  ProbeInst* wave = IntTo(mipmap, 1, 8);
  FloatTo(mipmap, 2, 5000);
  FloatTo(mipmap, 3, 1);
  IntTo(mipmap, 4, 1);
  ProbeInst* spectral = BoolTo(mipmap, 5, false);
  CInst* tables = MakeComponent(1178);
  ValueSource* cycle = FloatsTo(tables, 0, std::vector<float>(16, 0.5f));
  CInst* toMem = MakeComponent(457);
  ValueSource* floats = FloatsTo(toMem, 0, {1, 2, 3});

  std::vector<StandInReader*> readers = {Reader(create, 0),        Reader(section, 0), Reader(bank, 0, true),
                                         Reader(slicer, 0, true),  Reader(mipmap, 0, true), Reader(tables, 0),
                                         Reader(toMem, 0)};
  for (StandInReader* r : readers) r->StartReading();
  for (int round = 0; round < kRounds; ++round) {
    length->intValue = 32 + (round % 7) * 8;
    stereo->boolValue = round % 3 == 0;
    Trigger(create, 1);
    Trigger(create, 3);
    Trigger(slicer, 0);
    wave->intValue = 4 + round % 5;
    spectral->boolValue = round % 2 == 0;
    Trigger(mipmap, 0);
    sectionLength->intValue = round % 11;
    Trigger(section, 3);
    Trigger(copy, 3);
    size->intValue = 1 + round % 5;
    Trigger(bank, 1);
    index->intValue = round % 4;
    Trigger(bank, 5);
    mono->boolValue = round % 4 == 1;
    Trigger(bank, 6);
    Trigger(bank, 2);
    cycle->floats = std::vector<float>((size_t)(8 << (round % 3)), (float)round);
    Trigger(tables, 3);
    floats->floats = std::vector<float>((size_t)(1 + round % 9), 1.0f);
    Trigger(toMem, 0);
    if (round % 100 == 99) Trigger(create, 2);
  }
  for (StandInReader* r : readers) r->StopReading();
  for (StandInReader* r : readers) EXPECT_FALSE(r->log.empty());
}

}  // namespace
}  // namespace qm::test
