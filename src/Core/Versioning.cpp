#include "Core/Versioning.h"

namespace benchloft {
// Placeholder: filled in with the version reader and constraint parser.
}  // namespace benchloft
