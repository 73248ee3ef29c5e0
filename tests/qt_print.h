// How GoogleTest prints Qt's geometry types and texts in a failure message;
// they live in the global namespace, where its lookup finds them.
#pragma once

#include <QRect>
#include <QSize>
#include <QString>

#include <ostream>

inline void PrintTo(const QSize& size, std::ostream* out)
{
    *out << size.width() << " x " << size.height();
}

inline void PrintTo(const QRect& rect, std::ostream* out)
{
    *out << rect.width() << " x " << rect.height() << " at " << rect.x() << "," << rect.y();
}

inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}
