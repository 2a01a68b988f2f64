// The catalogue's entry: installs the descriptor rows and the factory table, so
// that components can be created by type id. The library's entry calls it before
// the first component is made; calling it again is harmless.
#pragma once

void InitCatalogue();
