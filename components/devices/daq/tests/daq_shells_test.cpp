// The Measurement Computing and Netvox components of the 64-bit build: made by their
// factories with the catalogue's pins, they count as I/O components, ignore every
// input, keep their outputs at the initial values and save nothing of their own.
#include <gtest/gtest.h>

#include "components/devices/daq/DaqShells.h"
#include "components/devices/tests/DeviceBench.h"
#include "platform/archive.h"

namespace {

using qm::devtest::CWatch;

// One row per component: its factory and the type id the factory is called with, so both tests can
// run the same checks over the whole table.
struct Shell {
  const char* name;
  CInst* (*create)(int, CInstCustom*, const float*);
  int typeId;
};
const Shell kShells[] = {
    {"CInstMCDAQ1208FS", &CInstMCDAQ1208FS::Create, 1025},
    {"CInstMCDAQ1608FS", &CInstMCDAQ1608FS::Create, 1031},
    {"CInstMCDAQUSBTEMP", &CInstMCDAQUSBTEMP::Create, 1073},
    {"CInstNetvoxUSB", &CInstNetvoxUSB::Create, 1037},
    {"CInstNetvoxPowerOutlet", &CInstNetvoxPowerOutlet::Create, 1038},
    {"CInstNetvoxTempSensor", &CInstNetvoxTempSensor::Create, 1039},
    {"CInstNetvoxAlarmSecurity", &CInstNetvoxAlarmSecurity::Create, 1040},
    {"CInstNetvoxLightSensor", &CInstNetvoxLightSensor::Create, 1041},
};

class DaqShells : public qm::devtest::DeviceBench {
 protected:
  // Creates at the origin under the root and adds the component to the root's contents, as the
  // counts and pin checks need it in place.
  CInst* New(const Shell& shell) {
    const float at[2] = {0, 0};
    CInst* inst = shell.create(shell.typeId, Root(), at);
    Root()->GetContents()->AddComponent(inst);
    return inst;
  }
};

TEST_F(DaqShells, PinsOnlyAndNothingHappens) {
  for (const Shell& shell : kShells) {
    SCOPED_TRACE(shell.name);
    // Taken anew for each shell, because the components of earlier rounds stay in the engine and
    // keep counting.
    const int before = Engine()->GetIOComponentCount();
    CInst* inst = New(shell);
    ASSERT_NE(inst, nullptr);
    EXPECT_EQ(inst->GetTypeId(), shell.typeId);
    EXPECT_GT(inst->GetInputCount(), 0);
    EXPECT_GT(inst->GetOutputCount(), 0);
    EXPECT_TRUE(inst->IsIOComponent());
    EXPECT_EQ(inst->GetDllDependencies(), 0);
    EXPECT_EQ(Engine()->GetIOComponentCount(), before + 1);

    FeedAll(inst);
    std::vector<CWatch*> watches;
    for (int out = 0; out < inst->GetOutputCount(); ++out) watches.push_back(Watch(inst, out));
    // Triggers every input before looking at the watches, so a reaction to any one of them would
    // show as a count above 0.
    for (int in = 0; in < inst->GetInputCount(); ++in) Trigger(inst, in);
    for (int out = 0; out < inst->GetOutputCount(); ++out) {
      EXPECT_EQ(watches[(size_t)out]->count, 0) << "output " << out;
      EXPECT_EQ(inst->R2L_GetString(0, out), CString());
      EXPECT_EQ(inst->R2L_GetInt(0, out), 0);
      EXPECT_EQ(inst->R2L_GetFloat(0, out), 0.0f);
      EXPECT_FALSE(inst->R2L_GetBoolean(0, out));
    }

    // Detaching takes the component out of the engine's count and attaching puts it back, exactly
    // once each way.
    inst->Detach(nullptr);
    EXPECT_EQ(Engine()->GetIOComponentCount(), before);
    inst->Attach(nullptr);
    EXPECT_EQ(Engine()->GetIOComponentCount(), before + 1);
  }
}

TEST_F(DaqShells, SaveNothingOfTheirOwn) {
  for (const Shell& shell : kShells) {
    SCOPED_TRACE(shell.name);
    CInst* inst = New(shell);
    CMemFile file;
    {
      // The inner block destroys the storing archive before the file's bytes are examined.
      CArchive ar(&file, CArchive::store);
      inst->SaveData(ar);
    }
    EXPECT_TRUE(file.Data().empty());
    // Four bytes stand for the data of whatever follows in a saved file. Loading must consume none
    // of them, or every later component would be read from the wrong place.
    const unsigned char other[] = {1, 2, 3, 4};
    CMemFile in(other, sizeof other);
    CArchive ar(&in, CArchive::load);
    New(shell)->LoadData(ar, 13);
    EXPECT_EQ(ar.Remaining(), 4u) << "the next component's bytes are left alone";
  }
}

}  // namespace
