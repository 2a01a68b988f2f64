// Older type ids that their classes create under a current id (stored files keep
// the older ids, so this mapping is part of the file format), with the connector
// type that an older typed id fixes on the new component's pins.
#pragma once

constexpr int kAliasCount = 180;
// The fixed-type column: the pins keep adapting to their links.
constexpr int kAdaptivePins = -1;

// The id a component created for typeId carries: the current id for an older id,
// else typeId itself.
int GetCurrentTypeId(int typeId);
// The connector type an older id fixes (0 included), or kAdaptivePins.
int GetAliasPinType(int typeId);
bool IsAliasTypeId(int typeId);

struct TypeAlias {
  int olderId;
  int currentId;
  int pinType;
};
// Every alias, by older id.
const TypeAlias* GetTypeAliases(int* count);
