// How GoogleTest prints Qt's geometry types in a failure message; they live in
// the global namespace, where its lookup finds them.
#pragma once

#include <QRect>
#include <QSize>

#include <ostream>

inline void PrintTo(const QSize& size, std::ostream* out)
{
    *out << size.width() << " x " << size.height();
}

inline void PrintTo(const QRect& rect, std::ostream* out)
{
    *out << rect.width() << " x " << rect.height() << " at " << rect.x() << "," << rect.y();
}
