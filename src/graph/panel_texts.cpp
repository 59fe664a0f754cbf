// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "graph/panel_texts.h"

#include <nlohmann/json.hpp>
#include <string_view>

namespace k7740 {

std::string PanelInfoText(const RecordingView& view) {
  std::string out;
  for (const PanelField& field : kPanelFields) {
    std::string_view label = field.label;
    while (!label.empty() && label.front() == ' ') label.remove_prefix(1);
    while (!label.empty() && label.back() == ' ') label.remove_suffix(1);
    out.append(label);
    if (label.empty() || label.back() != ':') out += ':';
    out += ' ';
    out += view.*field.text;
    out += '\n';
  }
  return out;
}

std::string PanelInfoJson(const RecordingView& view) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  for (const PanelField& field : kPanelFields) j[field.key] = view.*field.text;
  // A byte that is not UTF-8 becomes U+FFFD, as the panel shows it.
  return j.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

}  // namespace k7740
