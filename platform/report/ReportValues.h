#pragma once

#include "ReportNode.h"

#include <QColor>
#include <QStringList>

namespace report {

// Positions and sizes in templates are 96-dpi pixels ("units"); paper and margins are millimetres.
constexpr double UnitsPerMm = 96.0 / 25.4;

// Templates are read within these bounds, whatever a file says: paper and margins up to a little
// beyond 4A0 (1682 x 2378 mm, the largest sheet), and positions, sizes, pens and fonts of objects
// up to a little beyond the designer's own 5000 mm, so that a page in pixels always fits the
// integers that pictures, painters and printers use.
constexpr double MaxPaperMm = 2400;
constexpr double MaxObjectUnits = 19000;

// Windows colour integers 0x00BBGGRR, with the two special values and the system colours.
constexpr int ColorNone = 536870911;
constexpr int ColorDefault = 536870912;

// Floats come in the saving machine's locale ("18,89765", "5E-8"); both separators are read.
double ParseFloat(QStringView text, double fallback, bool *ok = nullptr);
QString FormatFloat(double value); // "." decimals, at most five places, no trailing zeros
bool ParseBool(QStringView text, bool fallback);
inline QString FormatBool(bool value)
{
    return value ? QStringLiteral("True") : QStringLiteral("False");
}

// clNone gives a fully transparent colour; system colours their usual Windows values.
QColor ParseColor(QStringView text, const QColor &fallback);
QColor ColorFromInt(qint64 value);
QString FormatColor(const QColor &color); // transparent gives clNone

// An enum written by name (`haRight`) or by number; `names` in numeric order.
int ParseEnum(QStringView text, const QStringList &names, int fallback);

// Typed access to a node's attributes, with the default the format leaves unwritten.
double Num(const Node &node, QStringView name, double fallback = 0);
int Int(const Node &node, QStringView name, int fallback = 0);
bool Flag(const Node &node, QStringView name, bool fallback);
QColor Colour(const Node &node, QStringView name, const QColor &fallback);
int Enum(const Node &node, QStringView name, const QStringList &names, int fallback);

// Writers that drop an attribute going back to its default, as the format does.
void SetNum(Node &node, const QString &name, double value, double fallback = 0);
void SetFlag(Node &node, const QString &name, bool value, bool fallback);
void SetEnum(Node &node, const QString &name, const QStringList &names, int value, int fallback);

} // namespace report
