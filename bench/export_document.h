// The database export of the ratio benchmark, shared with the piece-size
// benchmark, which takes its speed as the reference for ordinary markup.
#pragma once

#include <string>

namespace morvu::bench {

// A database export: rows of small indented elements, 2 to 4 short
// attributes each.
inline std::string databaseExport() {
  std::string doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<database name=\"shop\" version=\"3\">\n";
  static const char* const statuses[] = {"open", "paid", "sent", "void"};
  for (int i = 0; i < 160000; ++i) {
    const std::string id = std::to_string(i);
    doc += "  <record id=\"" + id + "\" status=\"" + statuses[i % 4] + "\">\n";
    doc += "    <customer ref=\"c" + std::to_string(i % 977) + "\" type=\"b2c\"/>\n";
    doc += "    <amount currency=\"EUR\" vat=\"19\" net=\"" + std::to_string(i % 500) + ".50\">" +
           std::to_string(i % 600) + ".95</amount>\n";
    doc += "    <date y=\"2024\" m=\"" + std::to_string(1 + i % 12) + "\" d=\"" + std::to_string(1 + i % 28) +
           "\"/>\n";
    doc += "  </record>\n";
  }
  return doc + "</database>\n";
}

}  // namespace morvu::bench
