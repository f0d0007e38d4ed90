#pragma once

// Qt's own serialised output made stable, to compare the writer's bytes with: what Qt writes,
// with the changes the writer makes.
#include <QByteArray>

// The same document gives the same bytes on every run, and the bytes read back as the same
// document. Qt writes an element's attributes in the order of a hash whose seed changes from
// process to process (and, under a fixed seed, with the order they were added in); here they
// come in name order. Qt puts a line feed after every processing instruction, which a
// following text would take in on the next read: there it is dropped; and a blank after the
// target of one without data, which its reader refuses after a target that is no name: there
// it is dropped too. Bytes not in the shape Qt writes come back unchanged.
QByteArray stableOutput(const QByteArray &xml);
