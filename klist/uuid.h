// Name-based UUIDs (RFC 4122, version 5: SHA-1 of a namespace and a name):
// the same name gives the same UUID on every run and every machine.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

using uuid_bytes = std::array<uint8_t, 16>;

// The UUID of `name` in the namespace `ns`.
uuid_bytes uuid_v5(const uuid_bytes& ns, std::string_view name);
// Its text: "886313e1-3b8a-5372-9b90-0c9aee199e5d".
std::string uuid_text(const uuid_bytes& u);
