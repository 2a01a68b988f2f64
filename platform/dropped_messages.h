// Posted messages that nobody will see. A posted message that no window procedure will
// see (its window was destroyed, or its thread ended, with the message still queued;
// or it was dispatched after its window was gone) goes to the dropped-message handlers,
// once, on the thread that drops it, so that a message carrying an allocation frees it.
#pragma once
#include "platform/timers.h"

using DroppedMessageHandler = void (*)(const MSG& message);
// A handler is added once and stays for the process.
void AddDroppedMessageHandler(DroppedMessageHandler handler);
