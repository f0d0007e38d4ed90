#pragma once

// What the writer does to content that XML cannot carry as it stands.
#include <QDomDocument>

namespace settings {

// Whether the document holds "]]>" inside a CDATA section, or a character XML 1.0 forbids in
// character data, a comment, a processing instruction's data or an attribute value.
bool needsRepair(const QDomDocument &doc);

// A deep copy in a form that parses: a CDATA section holding "]]>" is split into sections
// that read back as the same characters, and every forbidden character becomes U+FFFD.
// The document itself is left as it is.
QDomDocument repairedCopy(const QDomDocument &doc);

} // namespace settings
