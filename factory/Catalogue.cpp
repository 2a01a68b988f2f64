/*
 * Installs the descriptor rows and hands over the factory table's builder.
 */
#include "factory/Catalogue.h"

#include "factory/ComponentFactoryTable.h"
#include "catalogue/TypeDefRows.h"

void InitCatalogue() {
  InstallTypeDefRows();
  SetComponentFactoryBuilder(&BuildComponentFactoryTable);
}
