// The factory table of every component family: which class creates each type id
// (data/factories.def), with the factories that do more than construct.
#pragma once
#include "engine/ComponentFactory.h"

// Clears the 1200 slots and stores the factory of each of the 901 ids that have one.
void BuildComponentFactoryTable(ComponentFactory* table);

enum class FactorySlotKind { None, Current, Alias, Retired };

struct FactoryRow {
  int id;
  ComponentFactory factory;
  const char* className;
  FactorySlotKind kind;
};
// The rows of the table, by id (for checks of the table).
const FactoryRow* GetFactoryRows(int* count);
