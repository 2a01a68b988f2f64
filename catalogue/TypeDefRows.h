// The five descriptor builders: every type id with a descriptor, defined from the
// row tables in data/ through the look and pin operations of CInstTypeDef.
#pragma once
#include "catalogue/CInstTypeDef.h"

// Ids 1 to 295, 318 to 495, 501 to 805, 900 and 1000 to 1094, 1104 to 1199. The
// measuring context is null outside the authoring run mode.
void BuildTypeDefs1(CInstTypeDef** table, const CMeasuringContext* context);
void BuildTypeDefs2(CInstTypeDef** table, const CMeasuringContext* context);
void BuildTypeDefs3(CInstTypeDef** table, const CMeasuringContext* context);
void BuildTypeDefs4(CInstTypeDef** table, const CMeasuringContext* context);
void BuildTypeDefs5(CInstTypeDef** table, const CMeasuringContext* context);

// All five in order, measuring with the installed text measurer in the authoring
// run mode.
void BuildAllTypeDefs(CInstTypeDef** table);

// Installs BuildAllTypeDefs as the descriptor table's builder.
void InstallTypeDefRows();

// How many rows each builder defines (for checks of the tables).
int GetTypeDefRowCount(int builder);
