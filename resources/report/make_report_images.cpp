// Draws the report banners and page templates of resources/report/. The pictures are committed;
// run this after changing it (QT_QPA_PLATFORM=offscreen make_report_images <folder>).
//
// The templates are drawn on the geometry of a 600 dpi page of 8 x 11 in, whose lower half is
// 4800 x 3300 device units, at half that resolution: the report's text rows begin 440 units below
// the template's top and are 235 units apart (beam page: eleven rows per column at x 192 and
// 2496; M2 page: ten rows in four columns at x 192, 1296, 2496 and 3696).
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

#include <cstdio>

namespace {

const QColor kBlue(0, 79, 121);
const QColor kRule(176, 190, 206);
const QColor kBand(228, 231, 236);

QFont font(int pixels, bool bold) {
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}

// Draws in the 4800-wide units of the page onto an image of half that size.
QImage canvas(int width, int height) {
    QImage image(width / 2, height / 2, QImage::Format_RGB32);
    image.fill(Qt::white);
    return image;
}

void begin(QPainter& p, QImage& image) {
    p.begin(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.scale(0.5, 0.5);
}

void heading(QPainter& p, const QRect& r, const QString& text, int pixels) {
    p.setPen(Qt::NoPen);
    p.setBrush(kBlue);
    p.drawRoundedRect(r, 40, 40);
    p.setPen(Qt::white);
    p.setFont(font(pixels, true));
    p.drawText(r, Qt::AlignCenter, text);
}

void rule(QPainter& p, int x0, int x1, int y) {
    p.setPen(QPen(kRule, 5));
    p.drawLine(x0, y, x1, y);
}

void frame(QPainter& p) {
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(kBlue, 8));
    p.drawRoundedRect(QRect(48, 70, 4704, 3170), 50, 50);
}

// The text row i begins at 440 + 235 i; its rule runs under it.
int ruleY(int row) {
    return 440 + 235 * row + 175;
}

QImage beamTemplate() {
    QImage image = canvas(4800, 3300);
    QPainter p;
    begin(p, image);
    frame(p);
    heading(p, QRect(120, 150, 2200, 220), QStringLiteral("PARAMETERS"), 120);
    heading(p, QRect(2480, 150, 2200, 220), QStringLiteral("MEASUREMENTS"), 120);
    for (int i = 0; i < 11; ++i) {
        rule(p, 160, 2320, ruleY(i));
        rule(p, 2464, 4640, ruleY(i));
    }
    p.setPen(QPen(kRule, 5));
    p.drawLine(2400, 420, 2400, ruleY(10));
    // The page badge.
    p.setPen(Qt::NoPen);
    p.setBrush(kBlue);
    p.drawEllipse(QPoint(4600, 3120), 80, 80);
    p.setPen(Qt::white);
    p.setFont(font(110, true));
    p.drawText(QRect(4520, 3040, 160, 160), Qt::AlignCenter, QStringLiteral("1"));
    p.end();
    return image;
}

QImage m2Template() {
    QImage image = canvas(4800, 3300);
    QPainter p;
    begin(p, image);
    p.setPen(Qt::NoPen);
    p.setBrush(kBand);
    p.drawRect(QRect(52, 2700, 4696, 536));
    frame(p);
    heading(p, QRect(120, 110, 2200, 170), QStringLiteral("X DIAMETERS"), 100);
    heading(p, QRect(2480, 110, 2200, 170), QStringLiteral("Y DIAMETERS"), 100);
    p.setPen(kBlue);
    p.setFont(font(90, true));
    const int columns[] = {192, 1296, 2496, 3696};
    const char* names[] = {"Before Lens", "After Lens", "Before Lens", "After Lens"};
    for (int c = 0; c < 4; ++c) {
        p.drawText(QRect(columns[c], 300, 1000, 120), Qt::AlignLeft | Qt::AlignVCenter,
                   QString::fromLatin1(names[c]));
    }
    for (int i = 0; i < 9; ++i) {
        rule(p, 160, 2320, ruleY(i));
        rule(p, 2464, 4640, ruleY(i));
    }
    p.setPen(QPen(kRule, 5));
    p.drawLine(2400, 300, 2400, 2680);
    p.drawLine(1248, 300, 1248, 1580);
    p.drawLine(3648, 300, 3648, 1580);
    p.end();
    return image;
}

// The model's name and the maker's mark on white, 8:1. The report's date is written at an eighth
// of the width and 73 % of the height, which is left free.
QImage banner(const QString& model) {
    QImage image = canvas(4800, 600);
    QPainter p;
    begin(p, image);
    // The mark: a beam spot.
    QRadialGradient spot(QPointF(300, 230), 190);
    spot.setColorAt(0.0, QColor(255, 255, 255));
    spot.setColorAt(0.15, QColor(255, 236, 120));
    spot.setColorAt(0.4, QColor(240, 90, 40));
    spot.setColorAt(0.7, QColor(0, 120, 190));
    spot.setColorAt(1.0, kBlue);
    p.setPen(Qt::NoPen);
    p.setBrush(spot);
    p.drawEllipse(QPointF(300, 230), 190, 150);
    p.setPen(kBlue);
    p.setFont(font(190, true));
    p.drawText(QRect(560, 80, 2000, 300), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("NORVEXA"));
    p.setFont(font(220, true));
    p.drawText(QRect(2200, 40, 2480, 300), Qt::AlignRight | Qt::AlignVCenter, model);
    p.setPen(QColor(90, 100, 112));
    p.setFont(font(90, false));
    p.drawText(QRect(2200, 340, 2480, 130), Qt::AlignRight | Qt::AlignVCenter,
               QStringLiteral("USB 3.0 Laser Beam Profiler"));
    QLinearGradient bar(0, 0, 4800, 0);
    bar.setColorAt(0.0, kBlue);
    bar.setColorAt(1.0, QColor(120, 180, 220));
    p.setPen(Qt::NoPen);
    p.setBrush(bar);
    p.drawRect(QRect(0, 578, 4800, 22));
    p.end();
    return image;
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const QDir out(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("."));
    const struct {
        const char* name;
        QImage image;
    } pictures[] = {
        {"banner387.png", banner(QStringLiteral("Lumetra-A30"))},
        {"banner457.png", banner(QStringLiteral("Lumetra-B40"))},
        {"template386.png", beamTemplate()},
        {"template442.png", m2Template()},
    };
    for (const auto& picture : pictures) {
        if (!picture.image.save(out.filePath(QString::fromLatin1(picture.name)))) {
            std::fprintf(stderr, "cannot write %s\n", picture.name);
            return 1;
        }
    }
    return 0;
}
