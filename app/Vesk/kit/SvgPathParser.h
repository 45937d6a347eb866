// SVGPathParser: turns the icon set's path data into a QPainterPath.
//
// It reads only what the icon data uses: absolute M, L, C, Q and Z with plain
// decimal numbers separated by spaces or commas (a minus sign also starts a
// new number). Anything else is not rejected but read as part of a number,
// which then fails to convert and is dropped: relative commands, H, V, S, T
// and A draw nothing of their own. Incomplete groups of numbers are ignored;
// extra pairs after M are line-tos. Never fails; empty text gives an empty
// path. One pass, no backtracking. Pure; safe from any thread.
#pragma once

#include <QPainterPath>
#include <QStringView>

namespace SVGPathParser {

QPainterPath parse(QStringView d);

}  // namespace SVGPathParser
