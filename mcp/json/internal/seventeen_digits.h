#pragma once

namespace Qorn::mcp::internal {

// Writes x as printf's "%.17g" does, into out (room for 32 bytes), and
// returns the end; nullptr when x lies outside the range this fast path
// covers (zero, |x| below 1e-6, integral values from 2^52 up, non-finite
// values), for the caller to format otherwise.
char* WriteSeventeenDigits(double x, char* out);

}  // namespace Qorn::mcp::internal
