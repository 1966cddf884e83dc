#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Remote/SFTPServer.h"

namespace benchloft {

// Pure readers of sftp output and of the user's ssh configuration.
namespace SFTPParser {

// Reads the output of one listing run (an optional "cd", "pwd", then a long listing). Nothing
// when the output has no working-directory line. Only the first working-directory line counts:
// the "pwd" answer comes before any listed name, so a name holding a line break cannot move
// the listing. `truncated` is always false here.
[[nodiscard]] std::optional<RemoteListing> listing(std::string_view output, TimePoint now);

// One line of the long listing, in the Mac's form and in OpenSSH 9's (owner and group names,
// "?" as the link count). The date columns anchor the line, so an owner or group name with
// spaces does not drop or shift the entry.
[[nodiscard]] std::optional<RemoteEntry> entry(std::string_view line, TimePoint now);

// The listing's date columns ("Mar 4 09:15" or "Mar 4 2023") in the local time zone; a time
// of day belongs to this year unless that is more than two days ahead of `now`.
[[nodiscard]] std::optional<TimePoint> date(std::string_view text, TimePoint now);

// The host aliases of an ssh configuration text, in file order, each once; patterns,
// negations, trailing comments and carriage returns left out, quoted names kept whole.
[[nodiscard]] std::vector<std::string> configHosts(std::string_view text);

// Sorts entries the way listings show them: folders first, then by lower-cased name.
void sortEntries(std::vector<RemoteEntry>& entries);

}  // namespace SFTPParser

}  // namespace benchloft
