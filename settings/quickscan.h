#pragma once

// A quick look at the raw bytes that most settings files pass, so that the reading guard's
// full walk with Qt's stream reader, which costs a quarter of the DOM parse, is needed only
// for the files that do not.

#include <QByteArray>

namespace settings {

// True only when the bytes are, for certain, a document that the full walk takes as well
// formed and within every reading limit: UTF-8, at most an XML declaration naming version
// 1.0 and UTF-8, ASCII names, the five predefined entities and no other references, comments
// and CDATA, and nothing else (no DOCTYPE, no other processing instruction). The counts of
// nesting and nodes are those of the full walk, or more. False says nothing about the file:
// the full walk then decides.
bool isPlainWithinLimits(const QByteArray &bytes);

} // namespace settings
