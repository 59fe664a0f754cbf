// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The machine's port facts with the adapters as the serial-port library lists them.
#pragma once

#include "link/port_doctor.h"

namespace k7740 {

class QtPortFacts : public SystemPortFacts {
 public:
  using SystemPortFacts::SystemPortFacts;
  std::vector<AdapterInfo> adapters() const override;
};

// The port table as the doctor takes it.
std::vector<std::string> PortTablePaths();

}  // namespace k7740
