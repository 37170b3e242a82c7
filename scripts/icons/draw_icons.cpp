// Draws the log book's toolbar icons and log markers as 32x32 PNGs and
// writes the matching icons.qrc. All shapes are drawn here (no fonts, no
// external images) so the output is the same on every machine.
//
// Usage: draw_icons [resources-dir]   (default: src/resources of this repo)

#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTextStream>
#include <QtCore/QtMath>

#include <cstdio>
#include <functional>
#include <vector>

namespace {

// One palette is shared by the whole icon set, so changing a value here recolours each icon that
// uses the name. The folder icon also derives its lighter and darker shades from kAmber.
const QColor kBlue(0x2D, 0x7D, 0xD2);
const QColor kRed(0xD7, 0x26, 0x3D);
const QColor kGreen(0x3B, 0xB2, 0x73);
const QColor kGrey(0x6C, 0x75, 0x7D);
const QColor kAmber(0xF4, 0xA2, 0x59);
const QColor kDark(0x2B, 0x2D, 0x42);
const QColor kWhite(Qt::white);

// Canvas side in pixels. The draw functions use absolute coordinates laid out for 32, so raising
// this alone adds empty space at the right and bottom instead of scaling the shapes.
constexpr int kSize = 32;
// Qt centres a pen on the path, so a 2 px line covers 1 px on each side. Shapes that must sit
// inside an outline are therefore inset by 1 px from its path.
constexpr qreal kStroke = 2.0;
// Bare glyphs (check, cross, arrows) get a heavier line so they stay
// readable when they are the whole icon.
constexpr qreal kGlyph = 3.0;

// Round caps extend a line by half its width past both end points, and round joins soften the
// corners. Allow for that when placing anything near the canvas edge.
QPen pen(const QColor &c, qreal w = kStroke)
{
    return QPen(c, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// Sets up line-only drawing. Like fill() and outlined(), it changes the painter and does not
// restore it, so the pen and brush stay in force for later calls until something replaces them.
void stroke(QPainter &p, const QColor &c, qreal w = kStroke)
{
    p.setPen(pen(c, w));
    p.setBrush(Qt::NoBrush);
}

// With no pen the shape covers exactly its geometry, without the extra half pen width that
// outlined() adds around it.
void fill(QPainter &p, const QColor &c)
{
    p.setPen(Qt::NoPen);
    p.setBrush(c);
}

void outlined(QPainter &p, const QColor &line, const QColor &inside)
{
    p.setPen(pen(line));
    p.setBrush(inside);
}

// Erases along a path: used to cut thin gaps between filled parts.
void cut(QPainter &p, const QPainterPath &path, qreal w)
{
    // Save and restore keep the Clear mode from leaking out: without them, everything drawn
    // afterwards would erase too. Clear sets the covered pixels to transparent whatever the pen
    // colour is, so black only supplies full coverage. This relies on the target image having an
    // alpha channel, which render() provides.
    p.save();
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.strokePath(path, QPen(Qt::black, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.restore();
}

// Sheet of paper with a folded top-right corner.
void sheet(QPainter &p, const QRectF &r, const QColor &line, bool lines = false,
           const QColor &lineColor = kBlue)
{
    // Side of the folded corner. The outline skips that corner with a diagonal, and the fold path
    // below adds the two inner edges that complete the triangle.
    const qreal f = 6;
    QPainterPath path;
    path.moveTo(r.left(), r.top());
    path.lineTo(r.right() - f, r.top());
    path.lineTo(r.right(), r.top() + f);
    path.lineTo(r.right(), r.bottom());
    path.lineTo(r.left(), r.bottom());
    path.closeSubpath();
    // The white inside is opaque, so a sheet hides whatever was drawn below it. drawCopy() uses
    // this to lay one page over another.
    outlined(p, line, kWhite);
    p.drawPath(path);
    QPainterPath fold;
    fold.moveTo(r.right() - f, r.top());
    fold.lineTo(r.right() - f, r.top() + f);
    fold.lineTo(r.right(), r.top() + f);
    // Switching to no brush matters here: drawPath() would otherwise fill the open fold path as if
    // it were closed.
    stroke(p, line);
    p.drawPath(fold);
    if (lines) {
        stroke(p, lineColor);
        const qreal x1 = r.left() + 4, x2 = r.right() - 4;
        // Text lines start 4 px below the fold and stay more than 3 px above the bottom edge. For
        // the template icon, top 3 and bottom 29 give y = 13, 17, 21 and 25; the next, 29, fails
        // the test against 26.
        for (qreal y = r.top() + f + 4; y < r.bottom() - 3; y += 4)
            p.drawLine(QPointF(x1, y), QPointF(x2, y));
    }
}

void magnifier(QPainter &p, const QPointF &c, qreal r, const QColor &color, bool white = true)
{
    p.setPen(pen(color, kStroke));
    p.setBrush(white ? QBrush(kWhite) : QBrush(Qt::NoBrush));
    p.drawEllipse(c, r, r);
    // Offset in x and y from the centre to the rim at 45 degrees. With r = 6 this is about 4.24,
    // so the handle runs from 5.24 to 10.24 px right of and below the centre, starting just
    // outside the rim path.
    const qreal d = r / std::sqrt(2.0);
    p.setPen(pen(color, 4));
    p.drawLine(c + QPointF(d + 1, d + 1), c + QPointF(d + 6, d + 6));
}

void clockFace(QPainter &p, const QPointF &c, qreal r, const QColor &rim, const QColor &face,
               const QColor &hands)
{
    outlined(p, rim, face);
    p.drawEllipse(c, r, r);
    stroke(p, hands);
    // The hands show three o'clock. Their lengths follow the radius: at r = 13 the long one
    // reaches 8.45 px up, just meeting the inner end of the twelve o'clock tick at 8.5.
    p.drawLine(c, c + QPointF(0, -r * 0.65));
    p.drawLine(c, c + QPointF(r * 0.5, 0));
    // Ticks appear only where there is room for them. The 13 px toolbar clocks get four, while the
    // 7.5 px badge in drawWorkshift() gets none.
    if (r >= 10) {
        p.setPen(pen(hands, 1.5));
        for (int i = 0; i < 4; ++i) {
            const qreal a = i * M_PI / 2;
            const QPointF dir(std::cos(a), std::sin(a));
            p.drawLine(c + dir * (r - 2.5), c + dir * (r - 4.5));
        }
    }
}

// Person bust: head and shoulders, filled.
void bust(QPainter &p, const QColor &c, bool helmet)
{
    // Body and head are painted in one colour first, then separated by erasing, so the gap is
    // truly transparent and shows any toolbar background.
    fill(p, c);
    QPainterPath body;
    body.moveTo(5, 30);
    body.cubicTo(5, 22, 10, 19.5, 16, 19.5);
    body.cubicTo(22, 19.5, 27, 22, 27, 30);
    body.closeSubpath();
    p.drawPath(body);
    p.drawEllipse(QPointF(16, 12), 6, 6);
    QPainterPath neck;
    neck.moveTo(5, 19.5);
    neck.cubicTo(10, 19.5, 12, 18.5, 16, 18.5);
    neck.cubicTo(20, 18.5, 22, 19.5, 27, 19.5);
    // At the centre the erased band runs from y = 17.7 to 19.3. It trims the bottom of the head,
    // which ends at 18, and leaves the shoulders, which begin at 19.5, untouched there.
    cut(p, neck, 1.6);
    if (helmet) {
        // Hard hat: dome plus brim, separated from the head by a gap.
        QPainterPath dome;
        dome.moveTo(9, 9);
        dome.cubicTo(9, 2, 23, 2, 23, 9);
        dome.closeSubpath();
        QPainterPath gap;
        gap.moveTo(6, 10.2);
        gap.lineTo(26, 10.2);
        // Clears 1.5 px on both sides of the dome outline, including part of the dome's own area.
        // The dome is painted only after this, so what remains is a clear margin around it.
        cut(p, dome, 3);
        fill(p, c);
        p.drawPath(dome);
        // This band erases y = 9.4 to 11, and the brim drawn next covers 7.5 to 9.9. The order
        // matters: cutting after the brim would eat its lower edge. About 1.1 px stays clear
        // between brim and face.
        cut(p, gap, 1.6);
        fill(p, c);
        p.drawRoundedRect(QRectF(6.5, 7.5, 19, 2.4), 1, 1);
    }
}

// The scale s applies to the shape but not to the line width w. drawApply() passes (16, 17) and
// 1.35, which gives the points (5.2, 17), (11.95, 23.75) and (26.8, 8.9).
void checkMark(QPainter &p, const QPointF &at, qreal s, const QColor &c, qreal w)
{
    stroke(p, c, w);
    QPainterPath path;
    path.moveTo(at + QPointF(-8, 0) * s);
    path.lineTo(at + QPointF(-3, 5) * s);
    path.lineTo(at + QPointF(8, -6) * s);
    p.drawPath(path);
}

void arrow(QPainter &p, qreal fromX, qreal toX, qreal y, const QColor &c, bool bothEnds)
{
    stroke(p, c, kGlyph);
    p.drawLine(QPointF(fromX, y), QPointF(toX, y));
    // dir is the direction the tip points in, 1 for right and -1 for left, and the barbs start 8
    // px behind the tip. For the left arrow, with tip 6 and dir -1, both barbs start at x = 14.
    auto head = [&](qreal tipX, qreal dir) {
        QPainterPath h;
        h.moveTo(tipX - dir * 8, y - 8);
        h.lineTo(tipX, y);
        h.lineTo(tipX - dir * 8, y + 8);
        p.drawPath(h);
    };
    // Taken from the order of the end points, so callers choose the direction by swapping fromX
    // and toX. The head at fromX needs the opposite sign.
    const qreal dir = toX > fromX ? 1 : -1;
    head(toX, dir);
    if (bothEnds)
        head(fromX, -dir);
}

// Digits and letters drawn as strokes inside a 14px-high box centred on c.
void digitOne(QPainter &p, const QPointF &c, const QColor &color)
{
    stroke(p, color, 3);
    QPainterPath path;
    path.moveTo(c + QPointF(-3.5, -4));
    path.lineTo(c + QPointF(1, -7));
    path.lineTo(c + QPointF(1, 7));
    p.drawPath(path);
}

void digitTwo(QPainter &p, const QPointF &c, const QColor &color)
{
    stroke(p, color, 3);
    QPainterPath path;
    path.moveTo(c + QPointF(-4.5, -3.5));
    // The control points lie above the box, but the curve only reaches a quarter of the start
    // height plus three quarters of the control height: -0.875 - 6.375 = -7.25, close to the top
    // of the 14 px box.
    path.cubicTo(c + QPointF(-4.5, -8.5), c + QPointF(4.5, -8.5), c + QPointF(4.5, -3.5));
    path.cubicTo(c + QPointF(4.5, -0.5), c + QPointF(1, 1.5), c + QPointF(-4.5, 7));
    path.lineTo(c + QPointF(5, 7));
    p.drawPath(path);
}

void boltShape(QPainter &p, const QColor &c)
{
    QPolygonF bolt;
    bolt << QPointF(19, 1.5) << QPointF(6.5, 18) << QPointF(14.5, 18) << QPointF(11, 30.5)
         << QPointF(25.5, 12.5) << QPointF(17.5, 12.5) << QPointF(22.5, 1.5);
    // A thin pen in the fill colour rounds the sharp corners of the polygon and thickens it by
    // half a pixel all round.
    p.setPen(pen(c, 1));
    p.setBrush(c);
    p.drawPolygon(bolt);
}

void blockArrowUp(QPainter &p, const QColor &c)
{
    QPolygonF a;
    // The points are symmetric about x = 16 and span y = 2 to 30, so the arrow can be turned by
    // 180 degrees about the canvas centre and still fit. drawArrowDownRed() depends on this.
    a << QPointF(16, 2) << QPointF(28, 15) << QPointF(20.5, 15) << QPointF(20.5, 30)
      << QPointF(11.5, 30) << QPointF(11.5, 15) << QPointF(4, 15);
    p.setPen(pen(c, 1.5));
    p.setBrush(c);
    p.drawPolygon(a);
}

// ---- icons ---------------------------------------------------------------

void drawAdd(QPainter &p)
{
    fill(p, kGreen);
    p.drawRoundedRect(QRectF(13, 4, 6, 24), 1.5, 1.5);
    p.drawRoundedRect(QRectF(4, 13, 24, 6), 1.5, 1.5);
}

void drawAddBlue(QPainter &p)
{
    fill(p, kBlue);
    p.drawEllipse(QPointF(16, 16), 14, 14);
    fill(p, kWhite);
    p.drawRoundedRect(QRectF(14, 8, 4, 16), 1, 1);
    p.drawRoundedRect(QRectF(8, 14, 16, 4), 1, 1);
}

void drawAffix(QPainter &p)
{
    // Moves the origin to the canvas centre so that the clip is described upright and then tilted.
    // No restore is needed, because render() gives each icon its own painter.
    p.translate(16, 16);
    p.rotate(40);
    QPainterPath clip;
    clip.moveTo(2, -7);
    clip.lineTo(2, 7);
    // Qt counts arc angles counter-clockwise, so a sweep of -180 runs clockwise: from the right
    // end through the bottom to the left. arcTo() also draws a line to the arc's start when the
    // current point is elsewhere.
    clip.arcTo(QRectF(-4, 4, 6, 6), 0, -180);   // small bottom turn
    clip.lineTo(-4, -9);
    clip.arcTo(QRectF(-4, -13, 9, 9), 180, -180); // top turn
    clip.lineTo(5, 9);
    clip.arcTo(QRectF(-6.5, 3.5, 11.5, 11.5), 0, -180); // outer bottom turn
    clip.lineTo(-6.5, -4);
    stroke(p, kGrey, kStroke);
    p.drawPath(clip);
}

void drawApply(QPainter &p)
{
    checkMark(p, QPointF(16, 17), 1.35, kGreen, 4);
}

void drawArrowLeft(QPainter &p) { arrow(p, 26, 6, 16, kDark, false); }
void drawArrowRight(QPainter &p) { arrow(p, 6, 26, 16, kDark, false); }
void drawDirection(QPainter &p) { arrow(p, 4, 28, 16, kDark, true); }

void drawClear(QPainter &p)
{
    // Eraser lying at an angle over a base line.
    p.save();
    p.translate(15, 15);
    // A negative angle turns counter-clockwise on screen, which puts the white end of the eraser
    // at the lower left.
    p.rotate(-45);
    const QRectF body(-11, -6, 22, 12);
    outlined(p, kDark, kBlue);
    p.drawRoundedRect(body, 2, 2);
    fill(p, kWhite);
    p.drawRect(QRectF(-10, -5, 8, 10));
    // The outline is drawn a second time, now without a fill, so that its edge lies on top of the
    // white part.
    outlined(p, kDark, Qt::transparent);
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(body, 2, 2);
    p.drawLine(QPointF(-2, -6), QPointF(-2, 6));
    // Returns to canvas coordinates; otherwise the base line below would be tilted with the
    // eraser.
    p.restore();
    stroke(p, kGrey);
    p.drawLine(QPointF(13, 29), QPointF(29, 29));
}

void drawClock(QPainter &p) { clockFace(p, QPointF(16, 16), 13, kDark, kWhite, kDark); }
void drawClockBlue(QPainter &p) { clockFace(p, QPointF(16, 16), 13, kBlue, kBlue, kWhite); }

void drawClose(QPainter &p)
{
    stroke(p, kDark, kGlyph + 0.5);
    p.drawLine(QPointF(8, 8), QPointF(24, 24));
    p.drawLine(QPointF(24, 8), QPointF(8, 24));
}

void drawComment(QPainter &p)
{
    QPainterPath bubble;
    bubble.addRoundedRect(QRectF(3, 4, 26, 18), 4, 4);
    QPainterPath tail;
    tail.moveTo(8, 20);
    tail.lineTo(7, 29);
    tail.lineTo(16, 20);
    tail.closeSubpath();
    fill(p, kBlue);
    // The tail overlaps the bubble between y = 20 and 22. united() merges them into one outline,
    // whereas two subpaths in one path would cancel out there under the default odd-even fill.
    p.drawPath(bubble.united(tail));
    stroke(p, kWhite);
    p.drawLine(QPointF(8, 10), QPointF(24, 10));
    p.drawLine(QPointF(8, 15), QPointF(19, 15));
}

void drawCopy(QPainter &p)
{
    sheet(p, QRectF(4, 3, 16, 20), kGrey);
    sheet(p, QRectF(12, 9, 16, 20), kDark, true);
}

void drawDelete(QPainter &p)
{
    stroke(p, kRed);
    p.drawLine(QPointF(5, 8), QPointF(27, 8));
    p.drawRect(QRectF(12, 4, 8, 4));
    // The path is left open at the top: filling closes it, but stroking does not. The lid line at
    // y = 8 serves as the upper edge.
    QPainterPath can;
    can.moveTo(8, 8);
    can.lineTo(10, 28);
    can.lineTo(22, 28);
    can.lineTo(24, 8);
    outlined(p, kRed, kWhite);
    p.drawPath(can);
    stroke(p, kRed);
    p.drawLine(QPointF(13, 12), QPointF(13.5, 24));
    p.drawLine(QPointF(16, 12), QPointF(16, 24));
    p.drawLine(QPointF(19, 12), QPointF(18.5, 24));
}

void drawDeleted(QPainter &p)
{
    sheet(p, QRectF(6, 3, 20, 26), kGrey, true, kGrey);
    stroke(p, kRed, kGlyph);
    p.drawLine(QPointF(4, 28), QPointF(28, 4));
}

void drawDepartment(QPainter &p)
{
    outlined(p, kDark, kWhite);
    p.drawRect(QRectF(5, 5, 14, 24));   // tower
    p.drawRect(QRectF(19, 13, 9, 16));  // wing
    fill(p, kBlue);
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 2; ++col)
            p.drawRect(QRectF(8 + col * 5, 8 + row * 4.5, 3, 2.5));
    p.drawRect(QRectF(22, 16, 3, 2.5));
    p.drawRect(QRectF(22, 21, 3, 2.5));
    stroke(p, kDark);
    p.drawLine(QPointF(2, 29), QPointF(30, 29));
}

void drawChevron(QPainter &p, bool down)
{
    stroke(p, kDark, kGlyph + 0.5);
    QPainterPath path;
    // Both variants are 9 px high and mirror each other about y = 16: 12 to 21 pointing down, 20
    // to 11 pointing up.
    const qreal y0 = down ? 12 : 20, y1 = down ? 21 : 11;
    path.moveTo(7, y0);
    path.lineTo(16, y1);
    path.lineTo(25, y0);
    p.drawPath(path);
}

void drawDownArrow(QPainter &p) { drawChevron(p, true); }
void drawUpArrow(QPainter &p) { drawChevron(p, false); }

void drawDraft(QPainter &p)
{
    sheet(p, QRectF(4, 3, 19, 26), kGrey, true, kGrey);
    p.save();
    p.translate(21, 20);
    // Positive angles turn clockwise on screen because y grows downwards. The local point (-11, 0)
    // ends up near (13.2, 12.2) on the canvas.
    p.rotate(45);
    // Pencil pointing down-left, tip at the local origin's left end.
    QPainterPath pencil;
    pencil.moveTo(-11, 0);
    pencil.lineTo(-6, -3);
    pencil.lineTo(8, -3);
    pencil.lineTo(8, 3);
    pencil.lineTo(-6, 3);
    pencil.closeSubpath();
    p.setPen(pen(kDark, 1.5));
    p.setBrush(kAmber);
    p.drawPath(pencil);
    p.setBrush(kDark);
    QPolygonF tip;
    tip << QPointF(-11, 0) << QPointF(-8.5, -1.5) << QPointF(-8.5, 1.5);
    p.drawPolygon(tip);
    p.drawLine(QPointF(-6, -3), QPointF(-6, 3));
    p.setBrush(kGrey);
    p.drawRect(QRectF(8, -3, 3, 6));
    p.restore();
}

void drawEmployee(QPainter &p) { bust(p, kDark, false); }

void drawHome(QPainter &p)
{
    outlined(p, kDark, kWhite);
    p.drawRect(QRectF(7, 14, 18, 15));
    QPolygonF roof;
    roof << QPointF(3, 15) << QPointF(16, 4) << QPointF(29, 15);
    // The roof is drawn after the walls so that it covers their top edge.
    p.setPen(pen(kRed));
    p.setBrush(kRed);
    p.drawPolygon(roof);
    fill(p, kBlue);
    p.drawRect(QRectF(13.5, 19, 5, 9));
}

void drawHourGlass(QPainter &p)
{
    QPainterPath glass;
    glass.moveTo(9, 5);
    glass.lineTo(23, 5);
    glass.cubicTo(23, 12, 17.5, 14, 17.5, 16);
    glass.cubicTo(17.5, 18, 23, 20, 23, 27);
    glass.lineTo(9, 27);
    glass.cubicTo(9, 20, 14.5, 18, 14.5, 16);
    glass.cubicTo(14.5, 14, 9, 12, 9, 5);
    outlined(p, kDark, kWhite);
    p.drawPath(glass);
    fill(p, kAmber);
    QPolygonF top;
    top << QPointF(12, 10) << QPointF(20, 10) << QPointF(16, 14.5);
    p.drawPolygon(top);
    QPainterPath pile;
    pile.moveTo(11, 25.5);
    pile.cubicTo(12, 21, 15, 20.5, 16, 19);
    pile.cubicTo(17, 20.5, 20, 21, 21, 25.5);
    pile.closeSubpath();
    p.drawPath(pile);
    // The end plates come last and overlap the top and bottom edges of the glass.
    stroke(p, kDark, 2.5);
    p.drawLine(QPointF(6, 4), QPointF(26, 4));
    p.drawLine(QPointF(6, 28), QPointF(26, 28));
}

void drawInfo(QPainter &p)
{
    fill(p, kBlue);
    p.drawEllipse(QPointF(16, 16), 14, 14);
    fill(p, kWhite);
    p.drawEllipse(QPointF(16, 9.5), 2.2, 2.2);
    p.drawRoundedRect(QRectF(14.2, 13.5, 3.6, 11), 1, 1);
}

void drawOne(QPainter &p)
{
    fill(p, kBlue);
    p.drawEllipse(QPointF(16, 16), 14, 14);
    digitOne(p, QPointF(15.5, 16), kWhite);
}

void drawTwo(QPainter &p)
{
    fill(p, kBlue);
    p.drawEllipse(QPointF(16, 16), 14, 14);
    digitTwo(p, QPointF(16, 16), kWhite);
}

void drawPaste(QPainter &p)
{
    p.setPen(pen(kDark));
    p.setBrush(kAmber);
    p.drawRoundedRect(QRectF(5, 5, 22, 25), 2, 2);
    outlined(p, kGrey, kWhite);
    p.drawRect(QRectF(9, 10, 14, 16));
    stroke(p, kBlue);
    p.drawLine(QPointF(12, 15), QPointF(20, 15));
    p.drawLine(QPointF(12, 19), QPointF(20, 19));
    p.drawLine(QPointF(12, 23), QPointF(17, 23));
    // The clip is painted last because it has to overlap the top edge of the board.
    p.setPen(pen(kDark));
    p.setBrush(kGrey);
    p.drawRoundedRect(QRectF(11, 2, 10, 6), 1.5, 1.5);
}

void drawPreview(QPainter &p)
{
    sheet(p, QRectF(3, 2, 19, 25), kDark, true, kGrey);
    // The lens is filled white, so it hides the page lines behind it and the rim stays clear.
    magnifier(p, QPointF(18, 18), 6, kBlue);
}

void drawReaded(QPainter &p)
{
    // The two marks are 10 px apart and each is 14.4 px wide, spanning x = 3.8 to 18.2 and 13.8 to
    // 28.2, so they overlap and read as one double tick.
    checkMark(p, QPointF(11, 17), 0.9, kGreen, kGlyph);
    checkMark(p, QPointF(21, 17), 0.9, kGreen, kGlyph);
}

void drawReport(QPainter &p)
{
    sheet(p, QRectF(5, 2, 22, 28), kDark);
    stroke(p, kGrey);
    p.drawLine(QPointF(9, 9), QPointF(18, 9));
    p.drawLine(QPointF(9, 13), QPointF(23, 13));
    // Small bar chart at the bottom of the page.
    fill(p, kBlue);
    // All three bars stand on y = 26. To change a height, move the top and adjust the height
    // together, as in 21 + 5, 17 + 9 and 19 + 7.
    p.drawRect(QRectF(9, 21, 3, 5));
    p.drawRect(QRectF(14, 17, 3, 9));
    fill(p, kGreen);
    p.drawRect(QRectF(19, 19, 3, 7));
}

void drawSave(QPainter &p)
{
    QPainterPath disk;
    disk.moveTo(4, 4);
    disk.lineTo(24, 4);
    disk.lineTo(28, 8);
    disk.lineTo(28, 28);
    disk.lineTo(4, 28);
    disk.closeSubpath();
    p.setPen(pen(kBlue));
    p.setBrush(kBlue);
    p.drawPath(disk);
    fill(p, kWhite);
    p.drawRect(QRectF(9, 4, 13, 8));       // shutter
    fill(p, kBlue);
    p.drawRect(QRectF(17, 5.5, 3, 5));
    fill(p, kWhite);
    p.drawRoundedRect(QRectF(8, 16, 16, 10), 1, 1);  // label
    stroke(p, kGrey, 1.5);
    p.drawLine(QPointF(11, 19.5), QPointF(21, 19.5));
    p.drawLine(QPointF(11, 23), QPointF(21, 23));
}

void drawSearch(QPainter &p)
{
    p.setPen(pen(kDark, 3));
    p.setBrush(kWhite);
    p.drawEllipse(QPointF(13, 13), 8.5, 8.5);
    p.setPen(pen(kDark, 5));
    // The handle starts at the outer edge of the rim: radius 8.5 plus half the 3 px pen is 10,
    // which at 45 degrees lies about 7.07 from the centre, near (20.07, 20.07).
    p.drawLine(QPointF(20, 20), QPointF(27, 27));
}

void drawSign(QPainter &p)
{
    // Signature stroke under the pen.
    stroke(p, kBlue);
    QPainterPath sig;
    sig.moveTo(3, 28);
    sig.cubicTo(6, 22, 8, 22, 9, 27);
    sig.cubicTo(10, 31, 13, 24, 15, 27);
    sig.lineTo(29, 27);
    p.drawPath(sig);

    p.save();
    p.translate(19, 12);
    // The tip at local (0, 13) lands near (9.8, 21.2), just above the signature.
    p.rotate(45);
    // Fountain pen nib, tip pointing down (to the lower left after rotation).
    QPainterPath nib;
    nib.moveTo(0, 13);
    nib.lineTo(-6, 2);
    nib.lineTo(-4.5, -6);
    nib.lineTo(4.5, -6);
    nib.lineTo(6, 2);
    nib.closeSubpath();
    outlined(p, kDark, kAmber);
    p.drawPath(nib);
    stroke(p, kDark, 1.5);
    p.drawLine(QPointF(0, 12), QPointF(0, 2));
    fill(p, kDark);
    p.drawEllipse(QPointF(0, 1.5), 1.8, 1.8);
    p.drawRoundedRect(QRectF(-5.5, -11, 11, 5), 1, 1);
    p.restore();
}

void drawStar(QPainter &p)
{
    QPolygonF star;
    // Ten points, 36 degrees apart, alternate between the outer and inner radius, starting at the
    // top: i = 0 gives (16, 2.5) and i = 1 about (19.6, 12). The centre is at y = 17 because the
    // star reaches 14.5 px up but only about 11.7 px down.
    for (int i = 0; i < 10; ++i) {
        const qreal r = (i % 2 == 0) ? 14.5 : 6.2;
        const qreal a = -M_PI / 2 + i * M_PI / 5;
        star << QPointF(16 + r * std::cos(a), 17 + r * std::sin(a));
    }
    p.setPen(pen(kAmber, 1.5));
    p.setBrush(kAmber);
    p.drawPolygon(star);
}

void drawWorkshift(QPainter &p)
{
    // Calendar page with a clock badge: a dispatcher's shift.
    outlined(p, kDark, kWhite);
    p.drawRoundedRect(QRectF(3, 5, 22, 21), 2, 2);
    fill(p, kBlue);
    p.drawRect(QRectF(4, 6, 20, 5));
    stroke(p, kDark);
    p.drawLine(QPointF(9, 3), QPointF(9, 7));
    p.drawLine(QPointF(19, 3), QPointF(19, 7));
    fill(p, kGrey);
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 4; ++col)
            p.drawRect(QRectF(6 + col * 4.5, 13.5 + row * 4, 2.5, 2.5));
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::NoBrush);
    QPainterPath ring;
    ring.addEllipse(QPointF(23, 23), 8.5, 8.5);
    // Clears radii 7.5 to 9.5 around the badge. The clock drawn next reaches 8.5 with its rim,
    // leaving a 1 px transparent ring against the calendar. Its opaque face hides the day squares
    // inside.
    cut(p, ring, 2);
    clockFace(p, QPointF(23, 23), 7.5, kDark, kWhite, kDark);
}

// ---- markers -------------------------------------------------------------

void drawExclamation(QPainter &p)
{
    QPolygonF tri;
    tri << QPointF(16, 3) << QPointF(30, 28) << QPointF(2, 28);
    p.setPen(pen(kRed, 3));
    p.setBrush(kRed);
    p.drawPolygon(tri);
    stroke(p, kWhite, 3.5);
    p.drawLine(QPointF(16, 11), QPointF(16, 19));
    fill(p, kWhite);
    p.drawEllipse(QPointF(16, 24), 2, 2);
}

void drawWorkerRed(QPainter &p) { bust(p, kRed, true); }
void drawWorkerBlue(QPainter &p) { bust(p, kBlue, true); }

void drawArrowUpBlue(QPainter &p) { blockArrowUp(p, kBlue); }

void drawArrowDownRed(QPainter &p)
{
    // Read from the last call to the first, this moves the centre to the origin, turns, and moves
    // back, so (x, y) becomes (32 - x, 32 - y). The tip at (16, 2) ends at (16, 30).
    p.translate(16, 16);
    p.rotate(180);
    p.translate(-16, -16);
    blockArrowUp(p, kRed);
}

void drawThunderBlue(QPainter &p) { boltShape(p, kBlue); }
void drawThunderRed(QPainter &p) { boltShape(p, kRed); }

// Template editor: tree items and the toolbar's remove and cancel.
void drawFolder(QPainter &p)
{
    QPainterPath back;
    back.moveTo(3, 8);
    back.lineTo(12, 8);
    back.lineTo(15, 11);
    back.lineTo(29, 11);
    back.lineTo(29, 26);
    back.lineTo(3, 26);
    back.closeSubpath();
    outlined(p, kAmber.darker(130), kAmber);
    p.drawPath(back);
    fill(p, kAmber.lighter(125));
    // The front panel fits exactly inside the 2 px outline: x = 4 to 28, with its bottom at 25, 1
    // px in from the path.
    p.drawRect(QRectF(4, 14, 24, 11));
}

void drawTemplate(QPainter &p) { sheet(p, QRectF(6, 3, 20, 26), kDark, true); }

void drawEdited(QPainter &p)
{
    sheet(p, QRectF(4, 3, 18, 24), kGrey, true, kGrey);
    // A pencil across the sheet: not saved yet.
    p.save();
    p.translate(20, 18);
    p.rotate(45);
    outlined(p, kDark, kAmber);
    p.drawRect(QRectF(-3, -11, 6, 16));
    QPainterPath tip;
    tip.moveTo(-3, 5);
    tip.lineTo(0, 10);
    tip.lineTo(3, 5);
    tip.closeSubpath();
    outlined(p, kDark, kWhite);
    p.drawPath(tip);
    p.restore();
}

void drawRemove(QPainter &p)
{
    fill(p, kRed);
    p.drawEllipse(QPointF(16, 16), 13, 13);
    stroke(p, kWhite, kGlyph);
    p.drawLine(QPointF(9, 16), QPointF(23, 16));
}

void drawCancel(QPainter &p)
{
    stroke(p, kRed, kGlyph);
    p.drawEllipse(QPointF(16, 16), 12, 12);
    p.drawLine(QPointF(11, 11), QPointF(21, 21));
    p.drawLine(QPointF(21, 11), QPointF(11, 21));
}

// One table row. dir and name together form both the PNG path and the resource path, so the pair
// must be unique or a later icon overwrites an earlier one.
struct Icon
{
    // writeQrc() lists only these two folders. An icon with another value would still be rendered
    // to disk but would not get an entry in the qrc.
    const char *dir;   // qrc prefix and folder: "icons" or "markers"
    // File name without extension; main() and writeQrc() each append ".png". It goes into the XML
    // unescaped, so it must not contain characters such as & or <.
    const char *name;
    std::function<void(QPainter &)> draw;
};

// The single source for both the PNG files and the qrc, which keeps them in step. Adding an icon
// takes a draw function and a row here. The list is built on the first call and then shared by
// reference.
const std::vector<Icon> &icons()
{
    static const std::vector<Icon> list = {
        {"icons", "add", drawAdd},
        {"icons", "add_blue", drawAddBlue},
        {"icons", "affix", drawAffix},
        {"icons", "apply", drawApply},
        {"icons", "arrow_left", drawArrowLeft},
        {"icons", "arrow_right", drawArrowRight},
        {"icons", "clear", drawClear},
        {"icons", "clock", drawClock},
        {"icons", "clock_blue", drawClockBlue},
        {"icons", "close", drawClose},
        {"icons", "comment", drawComment},
        {"icons", "copy", drawCopy},
        {"icons", "delete", drawDelete},
        {"icons", "deleted", drawDeleted},
        {"icons", "department", drawDepartment},
        {"icons", "direction", drawDirection},
        {"icons", "down-arrow", drawDownArrow},
        {"icons", "up-arrow", drawUpArrow},
        {"icons", "draft", drawDraft},
        {"icons", "employee", drawEmployee},
        {"icons", "home", drawHome},
        {"icons", "hour_glass", drawHourGlass},
        {"icons", "info", drawInfo},
        {"icons", "one", drawOne},
        {"icons", "two", drawTwo},
        {"icons", "paste", drawPaste},
        {"icons", "preview", drawPreview},
        {"icons", "readed", drawReaded},
        {"icons", "report", drawReport},
        {"icons", "save", drawSave},
        {"icons", "search", drawSearch},
        {"icons", "sign", drawSign},
        {"icons", "star", drawStar},
        {"icons", "workshift", drawWorkshift},
        {"icons", "folder", drawFolder},
        {"icons", "template", drawTemplate},
        {"icons", "edited", drawEdited},
        {"icons", "remove", drawRemove},
        {"icons", "cancel", drawCancel},
        {"markers", "exclamation_mark", drawExclamation},
        {"markers", "worker_red", drawWorkerRed},
        {"markers", "worker_blue", drawWorkerBlue},
        {"markers", "arrow_up_blue", drawArrowUpBlue},
        {"markers", "arrow_down_red", drawArrowDownRed},
        {"markers", "thunder_blue", drawThunderBlue},
        {"markers", "thunder_red", drawThunderRed},
    };
    return list;
}

QImage render(const Icon &icon)
{
    // The alpha channel is required: cut() erases to transparency, and the icons have no
    // background of their own.
    QImage img(kSize, kSize, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has uninitialised pixels, so without this the unpainted area would hold
    // garbage.
    img.fill(Qt::transparent);
    // A fresh painter for each icon means that transforms, pens and brushes left behind by one
    // draw function cannot affect the next.
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    icon.draw(p);
    p.end();
    return img;
}

bool writeQrc(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        std::fprintf(stderr, "cannot write %s: %s\n", qPrintable(path), qPrintable(f.errorString()));
        return false;
    }
    // Declared after the file, so it is destroyed first and flushes its buffered text while the
    // file is still open.
    QTextStream out(&f);
    out << "<!DOCTYPE RCC>\n<RCC version=\"1.0\">\n";
    // One pass over the table per folder groups the entries under their prefix, even if the rows
    // were mixed. Within a group the table order is kept.
    for (const char *dir : {"icons", "markers"}) {
        out << "  <qresource prefix=\"/" << dir << "\">\n";
        for (const Icon &icon : icons()) {
            if (qstrcmp(icon.dir, dir) != 0)
                continue;
            // The alias drops the folder because the prefix already supplies it: the file
            // icons/add.png becomes :/icons/add.png, not :/icons/icons/add.png. The file path is
            // relative to the qrc, which main() puts beside both folders.
            out << "    <file alias=\"" << icon.name << ".png\">" << dir << '/' << icon.name
                << ".png</file>\n";
        }
        out << "  </qresource>\n";
    }
    out << "</RCC>\n";
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    // Without an argument the target is derived from the source path recorded at compile time, two
    // levels up and into src/resources. A relative __FILE__ is resolved against the current
    // directory, so in that case the default depends on where the program is started.
    const QString root = argc > 1
        ? QString::fromLocal8Bit(argv[1])
        : QFileInfo(QStringLiteral(__FILE__)).absolutePath() + QStringLiteral("/../../src/resources");
    QDir dir(root);
    bool ok = true;
    for (const Icon &icon : icons()) {
        // mkpath() also succeeds when the folder already exists, so repeating it for each icon
        // does no harm. A failure ends the run at once, before the qrc is written.
        if (!dir.mkpath(QString::fromLatin1(icon.dir))) {
            std::fprintf(stderr, "cannot create %s/%s\n", qPrintable(dir.absolutePath()), icon.dir);
            return 1;
        }
        const QString file = dir.filePath(QStringLiteral("%1/%2.png").arg(QLatin1String(icon.dir),
                                                                          QLatin1String(icon.name)));
        // A failed save is only remembered, so that the remaining icons are still written and each
        // failure is reported in the same run.
        if (!render(icon).save(file, "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
            ok = false;
        }
    }
    // writeQrc() stands on the left so that it runs even after a failed PNG; with ok first, &&
    // would skip it.
    ok = writeQrc(dir.filePath(QStringLiteral("icons.qrc"))) && ok;
    std::printf("%zu icons written to %s\n", icons().size(), qPrintable(dir.absolutePath()));
    return ok ? 0 : 1;
}
