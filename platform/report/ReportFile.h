#pragma once

#include "ReportNode.h"

#include <QByteArray>

namespace report {

// A compressed template unpacks to at most this much: real templates, pictures included, stay far
// below it, and a small crafted file could otherwise unpack to gigabytes.
inline constexpr qsizetype MaxUnpackedTemplate = 64 * 1024 * 1024;
// Elements nest at most this deep; real templates nest a handful of levels.
inline constexpr int MaxTemplateNesting = 256;

// The bytes of a template file into its element tree, and back. Reading accepts what real files
// hold: gzip-compressed files, single-byte strings in files of non-Unicode builds, and designer
// state after the root's end tag. Anything else that is not a well-formed report raises Error
// naming `sourceName` and, for XML faults, the line and column.
std::unique_ptr<Node> ParseReportFile(const QByteArray &bytes, const QString &sourceName, bool *compressed = nullptr);

// UTF-8 XML with "." decimals, as the report's own designer reads it; gzip when asked.
QByteArray WriteReportFile(const Node &root, bool compress = false);

// gzip streams (RFC 1952), for compressed templates. Gunzip raises Error on a damaged stream and
// on one that unpacks to more than `limit` bytes.
QByteArray Gunzip(const QByteArray &data, qsizetype limit = MaxUnpackedTemplate);
QByteArray Gzip(const QByteArray &data);

// Bytes that are not valid UTF-8 re-read as Windows-1252, the rest kept as it is.
QByteArray RepairUtf8(const QByteArray &bytes);

} // namespace report
