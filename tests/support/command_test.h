// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// A test fixture that runs k7740-cli command functions into string streams.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace k7740::test {

class CommandTest : public ::testing::Test {
 protected:
  using Command = int (*)(const std::vector<std::string>&, std::ostream&, std::ostream&);

  // Clears both streams first, so each holds what this one run wrote.
  int Run(Command command, const std::vector<std::string>& args) {
    out_.str("");
    err_.str("");
    return command(args, out_, err_);
  }

  std::ostringstream out_, err_;
};

}  // namespace k7740::test
