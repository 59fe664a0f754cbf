// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "recording/save_names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "common/text.h"

namespace k7740 {
namespace {

// TZ is set before the times are made, and MakeLocalTime and ProposedSaveName both work in that
// zone, so 14:30:00 on 5 October 2007 must come back as 07-10-05, two blanks, then 14.30.00.
TEST(SaveNamesTest, ProposedNameIsTheLocalTimeWithTwoBlanks) {
  setenv("TZ", "Europe/Berlin", 1);
  tzset();
  EXPECT_EQ(ProposedSaveName(MakeLocalTime(2007, 10, 5, 14, 30, 0)), "07-10-05  14.30.00");
  // Every field is two digits with a leading zero: 2010-01-02 03:04:05 gives 10-01-02  03.04.05.
  EXPECT_EQ(ProposedSaveName(MakeLocalTime(2010, 1, 2, 3, 4, 5)), "10-01-02  03.04.05");
}

TEST(SaveNamesTest, RecordAndReportShareFolderAndBase) {
  struct Case {
    const char* chosen;
    const char* record;
    const char* report;
  };
  // Only a final .record or .xls, in any case, is taken off before both endings are added; any
  // other point, a point in a folder, or a name that starts with a point stays part of the base.
  const Case cases[] = {
      {"data", "data.record", "data.xls"},
      {"data.xls", "data.record", "data.xls"},
      {"data.record", "data.record", "data.xls"},
      {"/home/u/data.record", "/home/u/data.record", "/home/u/data.xls"},
      // The proposed name has points: its seconds stay, and so do the points of a typed name.
      {"/f/07-10-05  14.30.00", "/f/07-10-05  14.30.00.record", "/f/07-10-05  14.30.00.xls"},
      {"/f/07-10-05  14.30.00.record", "/f/07-10-05  14.30.00.record", "/f/07-10-05  14.30.00.xls"},
      {"/f/07-10-05  14.30.00.XLS", "/f/07-10-05  14.30.00.record", "/f/07-10-05  14.30.00.xls"},
      {"/f/week.2.of.3", "/f/week.2.of.3.record", "/f/week.2.of.3.xls"},
      {"/f/data.txt", "/f/data.txt.record", "/f/data.txt.xls"},
      {"/f/.record", "/f/.record.record", "/f/.record.xls"},
      // A point in a folder name is not an extension.
      {"/my.dir/data", "/my.dir/data.record", "/my.dir/data.xls"},
      {"rel.d/sub/data", "rel.d/sub/data.record", "rel.d/sub/data.xls"},
      {"/a/.hidden", "/a/.hidden.record", "/a/.hidden.xls"},
  };
  for (const Case& c : cases) {
    // Both paths always share folder and base and differ only in their endings.
    const SavePaths paths = SavePathsFor(c.chosen);
    EXPECT_EQ(paths.recordPath, c.record) << c.chosen;
    EXPECT_EQ(paths.reportPath, c.report) << c.chosen;
  }
}

// The status line names the files without their folders, joined by "and" when two were written.
TEST(SaveNames, TheStatusLineNamesWhatWasWritten) {
  EXPECT_EQ(SavedText({"/home/u/26-12-13  07.59.42.record", "/home/u/26-12-13  07.59.42.xls"}),
            "Saved 26-12-13  07.59.42.record and 26-12-13  07.59.42.xls");
  EXPECT_EQ(SavedText({"week.record"}), "Saved week.record");
}

TEST(SaveNames, FilesTheDialogDidNotConfirmAreAskedAbout) {
  // The dialog confirmed "26-12-11  13.11.05" (when it existed); the names written add the
  // endings to it.
  const std::string chosen = "/f/26-12-11  13.11.05";
  // Built from the chosen name without an ending, so both files get their endings added to it.
  const SavePaths paths = SavePathsFor(chosen);
  struct Case {
    const char* name;
    std::vector<std::string> existing;
    const char* question;
  };
  const Case cases[] = {
      {"nothing there", {}, ""},
      {"the record",
       {"/f/26-12-11  13.11.05.record"},
       "26-12-11  13.11.05.record already exists.\nDo you want to replace it?"},
      {"the report",
       {"/f/26-12-11  13.11.05.xls"},
       "26-12-11  13.11.05.xls already exists.\nDo you want to replace it?"},
      {"both",
       {"/f/26-12-11  13.11.05.record", "/f/26-12-11  13.11.05.xls"},
       "26-12-11  13.11.05.record and 26-12-11  13.11.05.xls already exist.\nDo you want to replace them?"},
  };
  for (const Case& c : cases) {
    // A path counts as existing only when the case lists it, so no disk is touched.
    const auto exists = [&](const std::string& p) {
      return std::find(c.existing.begin(), c.existing.end(), p) != c.existing.end();
    };
    // An empty question means nothing needs confirming; one file gives "exists" and "it", two give
    // "exist" and "them".
    EXPECT_EQ(ReplaceQuestion(chosen, paths, exists), c.question) << c.name;
  }
  // Typed "data.record": the dialog asked about the record itself, but not about the report.
  const SavePaths typed = SavePathsFor("/f/data.record");
  // Every path is said to exist, yet only data.xls is asked about: the record's path equals the
  // name the dialog already confirmed, so it is not asked again.
  EXPECT_EQ(ReplaceQuestion("/f/data.record", typed, [](const std::string&) { return true; }),
            "data.xls already exists.\nDo you want to replace it?");
}

}  // namespace
}  // namespace k7740
