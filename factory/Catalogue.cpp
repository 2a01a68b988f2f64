#include "factory/Catalogue.h"

#include "factory/ComponentFactoryTable.h"
#include "catalogue/TypeDefRows.h"
#include "components/media/midi/MidiDevices.h"

void InitCatalogue() {
  InstallTypeDefRows();
  SetComponentFactoryBuilder(&BuildComponentFactoryTable);
  InstallMidiDevices();
}
