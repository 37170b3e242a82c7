// Draws the busy overlay's animation: a ring of twelve dots with one bright
// dot running round, as an endlessly looping GIF. Qt reads GIF but cannot
// write it, so the encoder is here: a global palette, one transparent
// colour, and LZW kept at 9-bit codes by a clear code every 254 pixels
// (larger files, but no code table to manage).
//
// Usage: draw_loader [resources-dir]   (default: src/resources of this repo)

#include <QtGui/QColor>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QtMath>

#include <cstdio>
#include <vector>

namespace {

constexpr int kSize = 64;
constexpr int kFrames = 12;
constexpr int kDelayCs = 8;  // hundredths of a second per frame
constexpr int kShades = 16;  // palette 0 transparent, 1..kShades from pale to full blue

QColor shade(int i)
{
    const QColor full(0x2D, 0x7D, 0xD2);
    const QColor pale(0xD6, 0xE6, 0xF6);
    const qreal t = qreal(i) / (kShades - 1);
    return QColor::fromRgbF(pale.redF() + (full.redF() - pale.redF()) * t,
                            pale.greenF() + (full.greenF() - pale.greenF()) * t,
                            pale.blueF() + (full.blueF() - pale.blueF()) * t);
}

// One frame as palette indexes: dot k is the brighter the closer it trails the head.
std::vector<uint8_t> frame(int head)
{
    QImage image(kSize, kSize, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(Qt::NoPen);
    const QPointF centre(kSize / 2.0, kSize / 2.0);
    for (int k = 0; k < kFrames; ++k) {
        const int behind = (head - k + kFrames) % kFrames;
        const int level = qMax(0, kShades - 1 - behind * 2);
        const qreal angle = 2 * M_PI * k / kFrames - M_PI / 2;
        const QPointF at = centre + QPointF(std::cos(angle), std::sin(angle)) * (kSize * 0.36);
        const qreal r = kSize * (behind == 0 ? 0.085 : 0.07);
        p.setBrush(shade(level));
        p.drawEllipse(at, r, r);
    }
    p.end();

    std::vector<uint8_t> pixels(size_t(kSize * kSize), 0);
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            const QRgb c = image.pixel(x, y);
            if (qAlpha(c) < 128)
                continue;
            int best = 1, bestDist = 1 << 30;
            for (int i = 0; i < kShades; ++i) {
                const QColor s = shade(i);
                const int d = (s.red() - qRed(c)) * (s.red() - qRed(c)) +
                              (s.green() - qGreen(c)) * (s.green() - qGreen(c)) +
                              (s.blue() - qBlue(c)) * (s.blue() - qBlue(c));
                if (d < bestDist) {
                    bestDist = d;
                    best = i + 1;
                }
            }
            pixels[size_t(y * kSize + x)] = uint8_t(best);
        }
    }
    return pixels;
}

class BitWriter {
public:
    void put(int code, int bits)
    {
        acc_ |= uint32_t(code) << used_;
        used_ += bits;
        while (used_ >= 8) {
            bytes.push_back(uint8_t(acc_ & 0xFF));
            acc_ >>= 8;
            used_ -= 8;
        }
    }
    void flush()
    {
        if (used_ > 0)
            bytes.push_back(uint8_t(acc_ & 0xFF));
        acc_ = 0;
        used_ = 0;
    }
    std::vector<uint8_t> bytes;

private:
    uint32_t acc_ = 0;
    int used_ = 0;
};

// LZW with minimum code size 8: clear 256, end 257, every pixel a literal.
std::vector<uint8_t> lzw(const std::vector<uint8_t>& pixels)
{
    BitWriter w;
    int sinceClear = 0;
    w.put(256, 9);
    for (uint8_t px : pixels) {
        if (sinceClear == 254) {
            w.put(256, 9);
            sinceClear = 0;
        }
        w.put(px, 9);
        ++sinceClear;
    }
    w.put(257, 9);
    w.flush();
    return w.bytes;
}

void u16(QByteArray& out, int v)
{
    out.append(char(v & 0xFF));
    out.append(char((v >> 8) & 0xFF));
}

QByteArray gif()
{
    QByteArray out("GIF89a");
    u16(out, kSize);
    u16(out, kSize);
    out.append(char(0xF7));  // global table of 256 colours, 8 bits per channel
    out.append(char(0));     // background index
    out.append(char(0));
    for (int i = 0; i < 256; ++i) {
        const QColor c = (i >= 1 && i <= kShades) ? shade(i - 1) : QColor(Qt::white);
        out.append(char(c.red()));
        out.append(char(c.green()));
        out.append(char(c.blue()));
    }
    // Loop for ever.
    out.append("\x21\xFF\x0BNETSCAPE2.0\x03\x01", 16);
    u16(out, 0);
    out.append(char(0));
    for (int f = 0; f < kFrames; ++f) {
        out.append("\x21\xF9\x04", 3);
        out.append(char(0x09));  // restore to background, transparent index given
        u16(out, kDelayCs);
        out.append(char(0));     // transparent index
        out.append(char(0));
        out.append(char(0x2C));
        u16(out, 0);
        u16(out, 0);
        u16(out, kSize);
        u16(out, kSize);
        out.append(char(0));
        out.append(char(8));  // minimum code size
        const std::vector<uint8_t> data = lzw(frame(f));
        for (size_t k = 0; k < data.size(); k += 255) {
            const size_t n = std::min<size_t>(255, data.size() - k);
            out.append(char(n));
            out.append(reinterpret_cast<const char*>(data.data() + k), int(n));
        }
        out.append(char(0));
    }
    out.append(char(0x3B));
    return out;
}

}  // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1])
                                 : QFileInfo(QString::fromUtf8(__FILE__)).dir().filePath("../../src/resources");
    QDir(dir).mkpath("gifs");
    QFile file(QDir(dir).filePath("gifs/loader.gif"));
    if (!file.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "draw_loader: cannot write %s\n", qPrintable(file.fileName()));
        return 1;
    }
    file.write(gif());
    std::printf("draw_loader: wrote %s\n", qPrintable(file.fileName()));
    return 0;
}
