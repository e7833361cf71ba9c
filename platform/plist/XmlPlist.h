#pragma once

#include <QByteArray>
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
std::optional<QVariant> read(const QByteArray &data, int maximumDepth);

// The XML property list of a value made only of maps, lists, texts, integers and booleans, in
// libplist's layout (tab indentation, sorted keys, the usual declaration and doctype). Nothing
// when the value holds anything else (a real, a date, data, an unknown type) or is nested deeper
// than `maximumDepth`.
std::optional<QByteArray> write(const QVariant &value, int maximumDepth);

} // namespace XmlPlist
