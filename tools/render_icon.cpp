// Renders the program's SVG icon as square PNGs for icon themes that want
// fixed sizes: zoetra-render-icon ICON.svg SIZE OUT.png [SIZE OUT.png ...].
// Runs at build time on Qt's offscreen platform; needs Qt's SVG icon plugin.
#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc < 4 || argc % 2 != 0) {
        std::fputs("usage: zoetra-render-icon ICON.svg SIZE OUT.png [SIZE OUT.png ...]\n", stderr);
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt wants a private runtime folder and complains without one.
    const QTemporaryDir runtime;
    if (runtime.isValid() && qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    QGuiApplication application(argc, argv);
    const QIcon icon(QString::fromLocal8Bit(argv[1]));
    for (int i = 2; i + 1 < argc; i += 2) {
        const int side = std::atoi(argv[i]);
        if (side <= 0 || side > 1024) {
            std::fprintf(stderr, "zoetra-render-icon: %s is no size from 1 to 1024\n", argv[i]);
            return 2;
        }
        // Drawn into an image of exactly that size, whatever the screen's scale.
        QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        icon.paint(&painter, image.rect());
        painter.end();
        if (icon.isNull() || !image.save(QString::fromLocal8Bit(argv[i + 1]), "PNG")) {
            std::fprintf(stderr, "zoetra-render-icon: cannot render %s into %s (is Qt's SVG plugin there?)\n",
                         argv[1], argv[i + 1]);
            return 1;
        }
    }
    return 0;
}
