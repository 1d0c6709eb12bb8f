// The database export of the ratio benchmark, shared with the piece-size
// benchmark, which takes its speed as the reference for ordinary markup.
#pragma once

#include <string>

namespace morvu::bench {

// A database export: rows of small indented elements, 2 to 4 short
// attributes each. As in real exports, company names carry `&amp;` (about
// one record in four) and multi-line notes `&#10;` (one in five).
inline std::string databaseExport() {
  std::string doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<database name=\"shop\" version=\"3\">\n";
  static const char* const statuses[] = {"open", "paid", "sent", "void"};
  static const char* const companies[] = {"Miller &amp; Sons", "Hansen &amp; Partner GmbH", "Nordbackwaren",
                                          "Smith &amp; Jones Logistics"};
  for (int i = 0; i < 160000; ++i) {
    const std::string id = std::to_string(i);
    doc += "  <record id=\"" + id + "\" status=\"" + statuses[i % 4] + "\">\n";
    if (i % 3 == 0)
      doc += "    <customer ref=\"c" + std::to_string(i % 977) + "\" type=\"b2b\" name=\"" + companies[i / 3 % 4] +
             "\"/>\n";
    else
      doc += "    <customer ref=\"c" + std::to_string(i % 977) + "\" type=\"b2c\"/>\n";
    doc += "    <amount currency=\"EUR\" vat=\"19\" net=\"" + std::to_string(i % 500) + ".50\">" +
           std::to_string(i % 600) + ".95</amount>\n";
    doc += "    <date y=\"2024\" m=\"" + std::to_string(1 + i % 12) + "\" d=\"" + std::to_string(1 + i % 28) +
           "\"/>\n";
    if (i % 5 == 0)
      doc += "    <note>Deliver to the side entrance.&#10;Call ahead: extension " + std::to_string(i % 90) +
             "</note>\n";
    doc += "  </record>\n";
  }
  return doc + "</database>\n";
}

}  // namespace morvu::bench
