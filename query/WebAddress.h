#pragma once

#include <string>
#include <string_view>

namespace tesseron {

// The address box's filter for addresses as browsers write them. With `smart` on,
// "scheme://user:password@host:port/path?query#fragment" becomes "host":
// - the scheme (through the first "://"), the user information (through the last "@"),
//   the path, "?query" and "#fragment", and the port are dropped;
// - an IPv6 literal is kept whole: "http://[2001:db8::1]:8080/" and "[2001:db8::1]" give
//   "2001:db8::1", and a bare "2001:db8::1" is never cut at a colon;
// - a text that is already a network ("192.0.2.0/24", "2001:db8::/32") is kept as typed;
// - one trailing dot of a name is dropped ("example.com." gives "example.com").
// With `smart` off, only blanks and control characters are trimmed from both ends.
std::string FilterWebAddress(std::string_view text, bool smart);

// Trims the text and, with `smart` on, removes a leading "www." in any letter case.
std::string StripLeadingWww(std::string_view text, bool smart);

} // namespace tesseron
