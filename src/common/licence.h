// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The copyright and licence lines that every --version and the About box show under the version.
#pragma once

namespace k7740 {

inline constexpr const char* kLicenceNotice =
    "Copyright 2026 The K7740 companion program developers.\n"
    "License GPL-3.0-or-later: GNU GPL version 3 or later <https://www.gnu.org/licenses/gpl.html>.\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.";

}  // namespace k7740
