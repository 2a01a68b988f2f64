/*
 * Installs the type definition rows, then registers the factory table's builder by address instead
 * of calling it.
 */
#include "catalogue/Catalogue.h"

#include "catalogue/ComponentFactoryTable.h"
#include "catalogue/TypeDefRows.h"

void InitCatalogue() {
  InstallTypeDefRows();
  SetComponentFactoryBuilder(&BuildComponentFactoryTable);
}
