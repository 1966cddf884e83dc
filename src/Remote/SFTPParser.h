#pragma once

#include <expected>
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

// Why the output of the client's own listing run was not read.
enum class ListingFault {
  unreadable,   // no working-directory line, or not the output of that run at all
  unsafeNames,  // a name holds a line break or a control character that sftp printed as it is
};

// Reads the output of the client's own listing run: an optional "cd", then "pwd" and
// "ls -lan .". sftp prints line breaks, carriage returns and tabs in names as they are, so a
// name could hold a whole fake listing line; but every real line names its entry after "./"
// and no name can hold a "/", so every line after the listing command must be such an entry,
// and exactly one working-directory line must come before it. Anything else means that a name
// breaks the lines, and the listing is refused as a whole. `truncated`: the output was cut at
// its cap, so its last line may be partial and is left out.
[[nodiscard]] std::expected<RemoteListing, ListingFault> ownListing(std::string_view output,
                                                                    TimePoint now,
                                                                    bool truncated = false);

// One line of the long listing, in the Mac's form and in OpenSSH 9's (owner and group names,
// "?" as the link count). The date columns anchor the line, so an owner or group name with
// spaces does not drop or shift the entry. A name after "./" (a listing of ".") is read without
// that prefix. No entry for a name that is empty, holds a "/" or a control character: no real
// name does, and sftp escapes control characters other than line breaks and tabs.
[[nodiscard]] std::optional<RemoteEntry> entry(std::string_view line, TimePoint now);

// The listing's date columns ("Mar 4 09:15" or "Mar 4 2023") in the local time zone; a time
// of day belongs to this year unless that is more than two days ahead of `now`. A year a time
// point cannot hold (outside 1678–2261) is unreadable, never wrapped to another date.
[[nodiscard]] std::optional<TimePoint> date(std::string_view text, TimePoint now);

// The host aliases of an ssh configuration text, in file order, each once; patterns,
// negations, trailing comments and carriage returns left out, quoted names kept whole.
[[nodiscard]] std::vector<std::string> configHosts(std::string_view text);

// Sorts entries the way listings show them: folders first, then by lower-cased name.
void sortEntries(std::vector<RemoteEntry>& entries);

}  // namespace SFTPParser

}  // namespace benchloft
