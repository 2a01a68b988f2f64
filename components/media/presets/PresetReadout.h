// The readout a preset parameter's display input would show were the parameter to
// hold another value: the panel's own formatting (a format component, reading the
// value directly or through a formula) replayed for that value, nothing sent. Hosts
// ask it for values the parameter does not hold (automation lanes, typed values).
#pragma once
#include "platform/CString.h"

class CConnectorIn;
class CConnectorOut;

// The text `display` would read were `value` (the parameter's value output) to send
// v; empty when the display is not made that way.
CString ReadoutFor(CConnectorIn* display, const CConnectorOut* value, float v);
