#!/usr/bin/env python3
"""Writes the built-in property-panel modules (ids 4000 to 4008) that the engine
library embeds. Each file is an int32 byte count, a u16 archive version and one
module component record: a module with a module input and a module output of the
control's value type, joined by a link. Run it from this folder to refresh them.
Every control but the drop list's (4004) is made from real components by the tool
qm_property_modules (build/tools/qm_property_modules engine/modules/data); this
script writes only 4004."""
import struct

VERSION = 158

def text(s):
    b = s.encode('cp1252')
    assert len(b) < 255
    return bytes([len(b)]) + b

def module_pin(type_id, x, y, label, connector_type):
    # component record: type id, position, label; then the pin's own data
    return (struct.pack('<HHH', type_id, x, y) + text(label) +
            struct.pack('<iB', connector_type, 1) + text(''))

def module(label, connector_type, sync_id):
    body = struct.pack('<fff', 8.0, 0.0, 0.0) + text(label) + struct.pack('<HH', 0, 0)
    body += bytes([2])                                  # two children
    body += module_pin(138, 2, 2, 'in', connector_type)
    body += module_pin(139, 12, 2, 'out', connector_type)
    body += struct.pack('<H', 1)                        # one link
    body += struct.pack('<BHBHBBB', 0, 0, 0, 1, 0, 0, 0)
    body += struct.pack('<iiBh', 6, 3, 1, sync_id)      # size, flags (sync id follows)
    body += bytes([0, 0, 0, 0, 0])                      # GUI mode, wirings off, panel flags, no init
    record = struct.pack('<H', 1) + body
    return struct.pack('<iH', len(record), VERSION) + record

MODULES = [
    (4004, 'droplist', 3),              # Int
]

# Sync ids as before.
SYNC_IDS = {4004: 5}

for resource_id, label, connector_type in MODULES:
    with open('%d.qmm' % resource_id, 'wb') as f:
        f.write(module(label, connector_type, SYNC_IDS[resource_id]))
