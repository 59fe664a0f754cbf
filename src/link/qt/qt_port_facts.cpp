// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "link/qt/qt_port_facts.h"

#include <QSerialPortInfo>

#include "link/qt/qt_serial_port.h"

namespace k7740 {

std::vector<AdapterInfo> QtPortFacts::adapters() const {
  std::vector<AdapterInfo> list;
  // Each port the library reports becomes one entry, and the fields are copied across as strings.
  for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
    AdapterInfo a;
    a.path = info.systemLocation().toStdString();
    a.description = info.description().toStdString();
    a.manufacturer = info.manufacturer().toStdString();
    // The vendor and product ids stay -1 when the library has no identifier for the port.
    if (info.hasVendorIdentifier()) a.vendorId = info.vendorIdentifier();
    if (info.hasProductIdentifier()) a.productId = info.productIdentifier();
    a.serialNumber = info.serialNumber().toStdString();
    list.push_back(a);
  }
  return list;
}

std::vector<std::string> PortTablePaths() {
  std::vector<std::string> paths;
  // The paths are encoded back to the local 8-bit encoding that SerialPortTable decoded the
  // variable from. Entry i of the result is port i + 1.
  for (const QString& p : SerialPortTable()) paths.push_back(p.toLocal8Bit().toStdString());
  return paths;
}

}  // namespace k7740
