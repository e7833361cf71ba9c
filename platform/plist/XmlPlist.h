#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QVariant>

#include <optional>

// A fast path for the XML property lists our programs write: dictionaries, arrays, texts,
// integers and booleans (the settings and the templates table hold nothing else), read and
// written in one pass without building libplist's tree. A table of 10,000 templates is read in
// a few milliseconds instead of tens.
//
// Both sides only take what they are sure of and answer nothing otherwise; the caller then goes
// the libplist way, so no document is read or written differently from libplist's reading of it.
namespace XmlPlist {

// The value of an XML property list made only of the kinds above, in strictly well-formed XML
// (an XML declaration and a doctype allowed before the root; no comments, no CDATA, entities
// limited to the five predefined ones and character references). Nothing for anything else,
// including a document libplist would reject.
// With `fragments`, and a dictionary at the root: each key's value as its own bytes, indented as
// a value of the root dictionary ("\t<array>...</array>\n"), for writeDictionary() to reuse.
std::optional<QVariant> read(const QByteArray &data, int maximumDepth, QHash<QString, QByteArray> *fragments = nullptr);

// The XML property list of a value made only of maps, lists, texts, integers and booleans, in
// libplist's layout (tab indentation, sorted keys, the usual declaration and doctype). Nothing
// when the value holds anything else (a real, a date, data, an unknown type) or is nested deeper
// than `maximumDepth`.
std::optional<QByteArray> write(const QVariant &value, int maximumDepth);

// The document of a dictionary, taking the bytes of a value from `reuse` where it has that key
// (the caller vouches that they hold the same value) and writing the others; the bytes of every
// value go to *fragments. A settings file whose large value did not change is written without
// serialising that value again.
std::optional<QByteArray> writeDictionary(const QVariantMap &map, int maximumDepth,
                                          const QHash<QString, QByteArray> &reuse, QHash<QString, QByteArray> *fragments);

// The XML of `grown` as a value of a root dictionary, when it is `stored` (whose XML as such is
// `storedXml`) with items appended: the items `stored` had must be the very same data (shared,
// not merely equal), and only the appended ones are written. Nothing otherwise.
std::optional<QByteArray> appendedListXml(const QVariant &stored, const QByteArray &storedXml, const QVariant &grown,
                                          int maximumDepth);

// The document of a value given as the XML of a value of a root dictionary (one tab in, as
// writeDictionary() and read() keep it): the same bytes write() gives for that value.
QByteArray documentOfValue(const QByteArray &valueXml);

} // namespace XmlPlist
