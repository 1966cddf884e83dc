/*
 * Maps each failure kind to the text its enum case is spelled with; a value outside the listed
 * cases falls through to "other".
 */
#include "QuickTools/ToolFailure.h"

namespace benchloft {

const char* toString(ToolFailure::Kind kind) {
  switch (kind) {
    case ToolFailure::Kind::offline:
      return "offline";
    case ToolFailure::Kind::timeout:
      return "timeout";
    case ToolFailure::Kind::notFound:
      return "notFound";
    case ToolFailure::Kind::refused:
      return "refused";
    case ToolFailure::Kind::invalid:
      return "invalid";
    case ToolFailure::Kind::other:
      return "other";
  }
  return "other";
}

}  // namespace benchloft
