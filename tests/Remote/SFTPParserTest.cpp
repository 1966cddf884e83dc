/*
 * Tests how SFTPParser reads sftp batch output: the working directory and long listing after the
 * echoed commands, single entry lines, listing dates, and host names from an ssh configuration.
 * Dates without a year are read relative to a given now, so each test fixes now with local(),
 * built in local time like the parser's results. ownListing adds a stricter pass that rejects
 * output whose names could have forged lines, returning a ListingFault instead of a listing.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "Remote/SFTPParser.h"

namespace benchloft {
namespace {

// Local time as the listing's dates are read.
TimePoint local(int year, int month, int day, int hour = 0, int minute = 0) {
  // Zero-initialised so the fields not set below, such as seconds, are zero.
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  // -1 lets mktime decide whether daylight saving applies on that date, so the expected times
  // match the parser's local times across a change.
  tm.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

// Keeps listing order, so comparing these vectors also checks how the parser sorts.
std::vector<std::string> names(const RemoteListing& listing) {
  std::vector<std::string> out;
  for (const auto& e : listing.entries) out.push_back(e.name);
  return out;
}

TEST(SFTPParserTest, ListingMacAndDebianForms) {
  // Now lies in the same year as the "Mar 4" entries, so their time-only dates resolve to 2026.
  const auto now = local(2026, 3, 10, 12);
  const std::string mac =
      "sftp> cd /srv\n"
      "sftp> pwd\n"
      "Remote working directory: /srv/www\n"
      "sftp> ls -lan\n"
      "drwxr-xr-x    5 501      20           160 Mar  4 09:15 .\n"
      "drwxr-xr-x    3 0        0             96 Jan  2  2024 ..\n"
      "-rw-r--r--    1 501      20             3 Mar  4 09:15 b\n"
      "-rw-r--r--    1 501      20          1024 Mar  4 09:15 A\n"
      "-rw-r--r--    1 501      20             5 Mar  4 09:15 a\n"
      "drwxr-xr-x    2 501      20            64 Mar  4 09:15 Zeta\n"
      "lrwxr-xr-x    1 501      20            11 Mar  4 09:15 link -> target\n"
      "-rw-r--r--    1 501      20            7 Mar  4 09:15 two  spaces\n";
  auto listing = SFTPParser::listing(mac, now);
  ASSERT_TRUE(listing);
  EXPECT_EQ(listing->path, "/srv/www");
  EXPECT_FALSE(listing->truncated);
  // "." and ".." are dropped, the folder comes first and "A" sorts before "a". A link keeps its "
  // -> target" text in the name, and the doubled space inside a name survives.
  EXPECT_EQ(names(*listing),
            (std::vector<std::string>{"Zeta", "A", "a", "b", "link -> target", "two  spaces"}));
  EXPECT_EQ(listing->entries[1].size, 1024);
  // modifiedText joins the date columns with single spaces, dropping the padding before the day.
  EXPECT_EQ(listing->entries[1].modifiedText, "Mar 4 09:15");
  // entries[1] is "A", so its date is 4 March of now's year at 09:15.
  EXPECT_EQ(listing->entries[1].modified, local(2026, 3, 4, 9, 15));
  // entries[4] is the "l" line, read as a link.
  EXPECT_EQ(listing->entries[4].kind, RemoteEntry::Kind::link);

  // OpenSSH 9.2 on Debian: owner and group names, "?" for the link count, names after "./"
  // when a path is given, and a group name with a space.
  const std::string debian =
      "sftp> pwd\n"
      "Remote working directory: /home/u\n"
      "sftp> ls -lan .\n"
      "drwxr-xr-x    ? root     root         4096 Dec 14 12:02 ./.\n"
      "drwxr-xr-x    ? root     root         4096 Dec 14 12:02 ./..\n"
      "-rw-r--r--    ? root     domain users   12 Dec 14 12:02 ./notes.txt\n"
      "-rw-r--r--    ? www data staff 1       7 Jan  1  2025 ./old\n";
  // The last line shows the size is not at a fixed column: with the group "staff 1", 7 rather than
  // 1 is expected, the field just before the date.
  listing = SFTPParser::listing(debian, now);
  ASSERT_TRUE(listing);
  EXPECT_EQ(listing->path, "/home/u");
  EXPECT_EQ(names(*listing), (std::vector<std::string>{"notes.txt", "old"}));
  EXPECT_EQ(listing->entries[0].size, 12);
  EXPECT_EQ(listing->entries[1].size, 7);
  // A date with a year keeps the year in modifiedText in place of a time.
  EXPECT_EQ(listing->entries[1].modifiedText, "Jan 1 2025");
}

TEST(SFTPParserTest, ListingNeedsAWorkingDirectoryAndKeepsTheFirst) {
  const auto now = local(2026, 3, 10);
  // Without a working-directory line there is no listing at all, even with a valid entry.
  EXPECT_FALSE(SFTPParser::listing("-rw-r--r--    1 0 0 3 Mar  4 09:15 b\n", now));
  // A later working-directory line can only come from a listed name: it never moves the folder.
  auto listing = SFTPParser::listing(
      "Remote working directory: /srv\n-rw-r--r--    1 0 0 0 Mar  4 09:15 evil\n"
      "Remote working directory: /etc\n",
      now);
  ASSERT_TRUE(listing);
  EXPECT_EQ(listing->path, "/srv");
}

TEST(SFTPParserTest, EntryLines) {
  const auto now = local(2026, 3, 10);
  struct Case {
    std::string line;
    bool isEntry;
  };
  const std::vector<Case> cases = {
      {"total 8", false},
      {"-rw-r--r--    1 0 0 3 Mar  4 09:15", false},                      // only eight columns
      {"-rw-r--r-    1 0 0 3 Mar  4 09:15 name", false},                  // nine-character mode
      {"-rw-r--r--    1 0 0 x3 Mar  4 09:15 name", false},                // size not a number
      {"xrw-r--r--    1 0 0 3 Mar  4 09:15 name", false},                 // unknown type letter
      {"-rw-r--r--    1 0 0 99999999999999999999 Mar 4 09:15 n", false},  // overflow
      {"prw-r--r--    1 0 0 0 Mar  4 09:15 fifo", true},
      {"-rw-r--r--    1 0 0 +3 Mar  4 09:15 plus", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SFTPParser::entry(c.line, now).has_value(), c.isEntry) << c.line;
  auto fifo = SFTPParser::entry("prw-r--r--    1 0 0 0 Mar  4 09:15 fifo", now);
  EXPECT_EQ(fifo->kind, RemoteEntry::Kind::other);
  // An unknown month still gives an entry: the text is kept for display and modified stays empty.
  auto foreign = SFTPParser::entry("-rw-r--r--    1 0 0 3 Foo 4 09:15 name", now);
  ASSERT_TRUE(foreign);
  EXPECT_EQ(foreign->modifiedText, "Foo 4 09:15");
  EXPECT_FALSE(foreign->modified);
  // One space separates the time from the name; any further spaces belong to the name.
  auto spaced = SFTPParser::entry("-rw-r--r--    1 0 0 3 Mar  4 09:15  lead", now);
  EXPECT_EQ(spaced->name, " lead");

  // The parser itself refuses names no real entry has: a slash (after the "./" of a listing
  // of "."), a control character as it stands, nothing at all.
  const std::vector<std::string> refused = {
      "-rw-r--r--    1 0 0 3 Mar  4 09:15 ../../etc/passwd",
      "-rw-r--r--    1 0 0 3 Mar  4 09:15 ./a/b",
      "lrwxr-xr-x    1 0 0 3 Mar  4 09:15 link -> ../private/keep.txt",
      "-rw-r--r--    1 0 0 3 Mar  4 09:15 ./",
      "-rw-r--r--    1 0 0 3 Mar  4 09:15 ./cr\rx",
      "-rw-r--r--    1 0 0 3 Mar  4 09:15 ./tab\tx",
      "-rw-r--r--    1 0 0 3 Mar  4 09:15 ./c1\u0085x",
      std::string("-rw-r--r--    1 0 0 3 Mar  4 09:15 ./nul") + '\0' + "x",
  };
  for (const auto& line : refused) EXPECT_FALSE(SFTPParser::entry(line, now)) << line;
  // The "./" prefix is removed even when the link count is "?" and the name itself starts with a
  // dot.
  auto dotted = SFTPParser::entry("-rw-r--r--    ? 0 0 3 Mar  4 09:15 ./.env", now);
  ASSERT_TRUE(dotted);
  EXPECT_EQ(dotted->name, ".env");
  // Format characters are no control characters here: such a name is listed (and shown
  // escaped); every action refuses it.
  auto bidi = SFTPParser::entry("-rw-r--r--    ? 0 0 3 Mar  4 09:15 ./a\u202Eb", now);
  ASSERT_TRUE(bidi);
  EXPECT_EQ(bidi->name, "a\u202Eb");
}

// The client's own run ("pwd", "ls -lan ."): every line after the listing command names its
// entry after "./", which no line held in a name can do (a name never holds "/").
TEST(SFTPParserTest, OwnListingRefusesLinesThatNamesBreak) {
  const auto now = local(2026, 3, 10);
  const std::string head =
      "sftp> cd /srv\nsftp> pwd\nRemote working directory: /srv\nsftp> ls -lan .\n";
  const std::string honest = "-rw-r--r--    ? 0 0 3 Mar  4 09:15 ./honest.txt\n";
  // The "." entry after the listing command is dropped, leaving only honest.txt.
  auto ok =
      SFTPParser::ownListing(head + "drwxr-xr-x    ? 0 0 64 Mar  4 09:15 ./.\n" + honest, now);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->path, "/srv");
  EXPECT_EQ(names(*ok), (std::vector<std::string>{"honest.txt"}));
  // A head with no entry line after it is a valid empty listing, not a fault.
  EXPECT_EQ(SFTPParser::ownListing(head, now)->entries.size(), 0u);

  using Fault = SFTPParser::ListingFault;
  struct Case {
    std::string label;
    std::string output;
    Fault fault;
  };
  // unsafeNames covers output where a name could have split into more lines: an entry without
  // "./", an empty line, an echo, a carriage return, a second working directory. unreadable covers
  // output missing the working directory, the listing command, or both.
  const std::vector<Case> cases = {
      {"a fake entry after a line break",
       head + "-rw-r--r--    ? 0 0 0 Mar  4 09:15 ./x\n-rw-r--r--    ? 0 0 5 Jan  1  2025 fake\n" +
           honest,
       Fault::unsafeNames},
      {"a name ending with a line break",
       head + "-rw-r--r--    ? 0 0 0 Mar  4 09:15 ./x\n\n" + honest, Fault::unsafeNames},
      {"a name that is a line break", head + "-rw-r--r--    ? 0 0 0 Mar  4 09:15 ./\n\n",
       Fault::unsafeNames},
      {"a fake command echo", head + "-rw-r--r--    ? 0 0 0 Mar  4 09:15 ./x\nsftp> pwd\n",
       Fault::unsafeNames},
      {"a carriage return", head + "-rw-r--r--    ? 0 0 0 Mar  4 09:15 ./a\rb\n",
       Fault::unsafeNames},
      {"a login folder with a line break",
       "sftp> pwd\nRemote working directory: /home/a\nRemote working directory: /etc\n"
       "sftp> ls -lan .\n" +
           honest,
       Fault::unsafeNames},
      {"no working directory", "sftp> pwd\nsftp> ls -lan .\n" + honest, Fault::unreadable},
      {"no listing", "sftp> pwd\nRemote working directory: /srv\n", Fault::unreadable},
      {"something else", "hello\n", Fault::unreadable},
  };
  for (const auto& c : cases) {
    auto read = SFTPParser::ownListing(c.output, now);
    // ASSERT stops at the first case that parses, so error() is only read on a failed result.
    ASSERT_FALSE(read) << c.label;
    EXPECT_EQ(read.error(), c.fault) << c.label;
  }
  // Cut at the output cap: the partial last line is left out, the rest is read.
  auto cut = SFTPParser::ownListing(head + honest + "-rw-r--r--    ? 0 0 3 Mar", now, true);
  ASSERT_TRUE(cut);
  EXPECT_EQ(names(*cut), (std::vector<std::string>{"honest.txt"}));
}

TEST(SFTPParserTest, Dates) {
  // Now is 2 January 2026 at 10:00. "Jan 3" lies a day ahead and stays in 2026, while "Dec 30" in
  // 2026 would lie months ahead and is placed in 2025.
  const auto now = local(2026, 1, 2, 10);
  EXPECT_EQ(SFTPParser::date("Jan 3 09:00", now), local(2026, 1, 3, 9));
  EXPECT_EQ(SFTPParser::date("Dec 30 23:00", now), local(2025, 12, 30, 23));
  EXPECT_EQ(SFTPParser::date("Mar 4 2023", now), local(2023, 3, 4));
  EXPECT_FALSE(SFTPParser::date("Foo 4 09:15", now));
  // An impossible day is refused, while 29 February is read in a leap year.
  EXPECT_FALSE(SFTPParser::date("Feb 30 2023", now));
  EXPECT_EQ(SFTPParser::date("Feb 29 2024", now), local(2024, 2, 29));
  // Years a time point cannot hold are unreadable, never wrapped to another date.
  EXPECT_FALSE(SFTPParser::date("Dec 31 9999", now));
  EXPECT_FALSE(SFTPParser::date("Jan 1 2262", now));
  EXPECT_FALSE(SFTPParser::date("Jan 1 1677", now));
  EXPECT_FALSE(SFTPParser::date("Jan 1 0", now));
  // The outermost dates read here; the neighbouring 2262 and 1677 dates above are refused.
  EXPECT_EQ(SFTPParser::date("Dec 31 2261", now), local(2261, 12, 31));
  EXPECT_EQ(SFTPParser::date("Jan 2 1678", now), local(1678, 1, 2));
  // An entry whose year is out of range is still listed: modifiedText keeps the text and only the
  // time point is empty.
  auto far = SFTPParser::entry("-rw-r--r--    1 0 0 3 Dec 31  9999 far", now);
  ASSERT_TRUE(far);
  EXPECT_EQ(far->modifiedText, "Dec 31 9999");
  EXPECT_FALSE(far->modified);
}

TEST(SFTPParserTest, ConfigHosts) {
  // Host keywords match in any case and may take "=". Wildcard patterns, "!" negations and "-"
  // options are dropped, and a name seen twice is kept once. "#" ends a line's names, quotes hold
  // a name with spaces, and Match lines, commented lines and an empty Host add nothing.
  const std::string text =
      "Host web1 *.internal !bad -x web1 web2\r\n"
      "  HostName 10.0.0.1\n"
      "host=db\n"
      "Host    spaced\tdb # a comment web9\n"
      "Host \"quoted name\" other\n"
      "# Host commented\n"
      "Match host x\n"
      "Host\n";
  EXPECT_EQ(SFTPParser::configHosts(text),
            (std::vector<std::string>{"web1", "web2", "db", "spaced", "quoted name", "other"}));
  // Empty text yields no hosts.
  EXPECT_TRUE(SFTPParser::configHosts("").empty());
}

}  // namespace
}  // namespace benchloft
