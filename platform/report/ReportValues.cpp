/*
 * Converts the attribute text of report templates to and from numbers, flags, colours and enums,
 * and reads or writes those values on a Node. Each reader returns the caller's fallback when the
 * text is missing or cannot be read. Each writer removes the attribute instead of storing a value
 * equal to the fallback, so reading a removed attribute back with the same fallback gives the same
 * value.
 */
#include "ReportValues.h"

#include <cmath>

namespace report {

double ParseFloat(QStringView text, double fallback, bool *ok)
{
    QString s = text.trimmed().toString();
    // Turning commas into dots lets "18,89765" read as 18.89765. Text holding both separators,
    // such as "1,234.5", becomes "1.234.5" and gives the fallback.
    s.replace(u',', u'.');
    bool good = false;
    const double value = s.toDouble(&good);
    // Infinity and NaN parse, but count as failures here, so ok and the returned value always
    // agree.
    if (ok)
        *ok = good && std::isfinite(value);
    return good && std::isfinite(value) ? value : fallback;
}

QString FormatFloat(double value)
{
    // The value gets five fixed places, then trailing zeros and a bare point are cut: 2.5 gives
    // "2.50000" and then "2.5", and 3.0 gives "3".
    QString s = QString::number(value, 'f', 5);
    if (s.contains(u'.')) {
        while (s.endsWith(u'0'))
            s.chop(1);
        if (s.endsWith(u'.'))
            s.chop(1);
    }
    // A tiny negative such as -0.000001 rounds to "-0.00000", which the trimming above leaves as
    // "-0".
    if (s == u"-0")
        s = QStringLiteral("0");
    return s;
}

bool ParseBool(QStringView text, bool fallback)
{
    const QStringView t = text.trimmed();
    // The word forms ignore case, so "TRUE" and "true" both match. Digits match only as exactly
    // "1" or "0", so "2" gives the fallback.
    if (t.compare(u"True", Qt::CaseInsensitive) == 0 || t == u"1")
        return true;
    if (t.compare(u"False", Qt::CaseInsensitive) == 0 || t == u"0")
        return false;
    return fallback;
}

namespace {

// The Windows defaults of the system colours, by index.
const QRgb SystemColours[] = {
    0xC8C8C8, 0x000000, 0x99B4D1, 0xBFCDDB, 0xF0F0F0, 0xFFFFFF, 0x646464, 0x000000, 0x000000, 0x000000, 0xB4B4B4,
    0xF4F7FC, 0xABABAB, 0x0078D7, 0xFFFFFF, 0xF0F0F0, 0xA0A0A0, 0x6D6D6D, 0x000000, 0x000000, 0xFFFFFF, 0x696969,
    0xE3E3E3, 0x000000, 0xFFFFE1, 0x000000, 0x0066CC, 0xB9D1EA, 0xD7E4F2, 0x3399FF, 0xF0F0F0,
};

} // namespace

QColor ColorFromInt(qint64 value)
{
    if (value == ColorNone)
        return QColor(Qt::transparent);
    if (value == ColorDefault)
        return QColor(Qt::white);
    const quint32 bits = quint32(value);
    // Negative values, and values whose top byte is 0xFF, pick a system colour by their low byte.
    // An index past the table gives black.
    if (value < 0 || (bits & 0xFF000000u) == 0xFF000000u) {
        const quint32 index = bits & 0xFFu;
        if (index < std::size(SystemColours))
            return QColor(SystemColours[index]);
        return QColor(Qt::black);
    }
    // Otherwise the integer is read as 0x00BBGGRR: 0x0000FF gives pure red and 0xFF0000 pure blue.
    return QColor(int(bits & 0xFF), int((bits >> 8) & 0xFF), int((bits >> 16) & 0xFF));
}

QColor ParseColor(QStringView text, const QColor &fallback)
{
    const QStringView t = text.trimmed();
    if (t.isEmpty())
        return fallback;
    bool ok = false;
    qint64 value = 0;
    // A leading '$' marks hexadecimal, so "$FF0000" reads the same as 16711680.
    if (t.startsWith(u'$'))
        value = t.mid(1).toLongLong(&ok, 16);
    else
        value = t.toLongLong(&ok, 10);
    if (ok)
        return ColorFromInt(value);
    // A few colours are written by name.
    static const QList<QPair<QString, qint64>> named = {
        {QStringLiteral("clNone"), ColorNone},    {QStringLiteral("clBlack"), 0},
        {QStringLiteral("clWhite"), 0xFFFFFF},    {QStringLiteral("clRed"), 0x0000FF},
        {QStringLiteral("clGreen"), 0x008000},    {QStringLiteral("clBlue"), 0xFF0000},
        {QStringLiteral("clGray"), 0x808080},     {QStringLiteral("clSilver"), 0xC0C0C0},
        {QStringLiteral("clYellow"), 0x00FFFF},   {QStringLiteral("clNavy"), 0x800000},
        {QStringLiteral("clWindow"), -16777211},  {QStringLiteral("clWindowText"), -16777208},
        {QStringLiteral("clBtnFace"), -16777201},
    };
    // Names are tried only after both number forms have failed, and they are compared without
    // case.
    for (const auto &[name, v] : named)
        if (t.compare(name, Qt::CaseInsensitive) == 0)
            return ColorFromInt(v);
    return fallback;
}

QString FormatColor(const QColor &color)
{
    // An invalid colour counts as transparent. Partial alpha is dropped, because only red, green
    // and blue are packed.
    if (!color.isValid() || color.alpha() == 0)
        return QString::number(ColorNone);
    return QString::number(color.red() | (color.green() << 8) | (color.blue() << 16));
}

int ParseEnum(QStringView text, const QStringList &names, int fallback)
{
    const QStringView t = text.trimmed();
    // Names are tried before numbers. A number must index into names, so with three names "2"
    // gives 2 and "5" gives the fallback.
    for (int i = 0; i < names.size(); ++i)
        if (t.compare(names[i], Qt::CaseInsensitive) == 0)
            return i;
    bool ok = false;
    const int value = t.toInt(&ok);
    return ok && value >= 0 && value < names.size() ? value : fallback;
}

double Num(const Node &node, QStringView name, double fallback)
{
    return ParseFloat(node.value(name), fallback);
}

int Int(const Node &node, QStringView name, int fallback)
{
    bool ok = false;
    const int value = node.value(name).trimmed().toInt(&ok);
    // Integer text is taken as it is. Other text goes through the float reader and is rounded, so
    // "2,6" gives 3, and a missing attribute gives the fallback back.
    return ok ? value : int(std::lround(Num(node, name, fallback)));
}

bool Flag(const Node &node, QStringView name, bool fallback)
{
    return ParseBool(node.value(name), fallback);
}

QColor Colour(const Node &node, QStringView name, const QColor &fallback)
{
    return ParseColor(node.value(name), fallback);
}

int Enum(const Node &node, QStringView name, const QStringList &names, int fallback)
{
    // A missing attribute skips parsing altogether.
    return node.has(name) ? ParseEnum(node.value(name), names, fallback) : fallback;
}

void SetNum(Node &node, const QString &name, double value, double fallback)
{
    // Values within 1e-9 of the default count as the default, so float noise does not write an
    // attribute.
    if (std::abs(value - fallback) < 1e-9)
        node.remove(name);
    else
        node.set(name, FormatFloat(value));
}

void SetFlag(Node &node, const QString &name, bool value, bool fallback)
{
    if (value == fallback)
        node.remove(name);
    else
        node.set(name, FormatBool(value));
}

void SetEnum(Node &node, const QString &name, const QStringList &names, int value, int fallback)
{
    // An index outside names also removes the attribute, so a later Enum read gives the fallback.
    if (value == fallback || value < 0 || value >= names.size())
        node.remove(name);
    else
        node.set(name, names[value]);
}

} // namespace report
