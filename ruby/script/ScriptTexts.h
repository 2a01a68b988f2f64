// The Ruby texts the script classes evaluate at start-up, compiled in from
// ruby/data/*.rb.
#pragma once

namespace qm::ruby {
extern const char kRubyEditPrelude[];
extern const char kRubyEditConnectorText[];
extern const char kStartupScript[];
}  // namespace qm::ruby
