#include "gui/video_area.h"

#include <QBackingStore>
#include <QContextMenuEvent>
#include <QImage>
#include <QLabel>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QWheelEvent>

#include <cmath>
#include <ostream>
#include <span>
#include <string>

#include "decode/screen_scaler.h"
#include "gui/catalog_text.h"
#include "gui/screen_saver.h"
#include "texts/catalog.h"
#include "texts/description.h"
#include "texts/open_failure.h"
#include "texts/terminal.h"

namespace zoetra {

namespace {

constexpr QSize MINIMUM_PICTURE { 16, 16 };
constexpr QSize DEFAULT_PICTURE { 320, 200 };
constexpr int MAXIMUM_PICTURE = 10000;
// Qt hands a fill of about a hundred rows or more to its pool of threads,
// whose wake-ups cost more than one picture's rows take: smooth pictures
// are drawn in bands of fewer rows, on this thread, with the same samples.
constexpr int SMOOTH_BAND_ROWS = 64;

// Paths and catalogue texts are text, never markup: a file name may read as
// an image of any size or source.
void showPlainText(QLabel& label, const QString& text)
{
    label.setTextFormat(Qt::PlainText);
    label.setText(text);
}

} // namespace

VideoArea::VideoArea(const Catalog* catalog, QLabel* infoText, ScreenSaver* screenSaver, std::ostream& errors,
                     QWidget* parent)
    : QFrame(parent), catalog_(catalog), infoText_(infoText), screenSaver_(screenSaver), errors_(errors)
{
    // The player's wake-ups come back through host, so it is set before a player can start.
    data_.host = this;
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    // Every paint covers what it was asked to, and a paint that finds the
    // buffer under refill leaves the picture before it on screen.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // The limit applies to the whole widget, so the frame is added to it. This follows
    // setFrameStyle because the margins depend on the style.
    setMaximumSize(QSize(MAXIMUM_PICTURE, MAXIMUM_PICTURE) + frameExtra());
}

VideoArea::~VideoArea()
{
    // The player calls back into this object, so it is stopped while the members and the overrides
    // still exist.
    stop();
}

std::uint32_t VideoArea::dispatch(const VideoAreaMessage& message)
{
    switch (message.methodId) {
    case MM_VideoArea_Load:
        load(message.path);
        break;
    case MM_VideoArea_Command:
        command(message.value, message.argument);
        break;
    case MM_VideoArea_SetPlaying:
        // Reduced to 0 or 1, because setPlaying compares the state with data_.playing to detect a
        // change.
        setPlaying(message.value != 0 ? 1 : 0);
        break;
    case MM_VideoArea_Refresh:
        refresh();
        break;
    }
    return 0;
}

QSize VideoArea::frameExtra() const
{
    // With margins of 2 on each side this is 4 by 4, so a 320 by 200 picture asks for a widget of
    // 324 by 204.
    const QMargins margins = contentsMargins();
    return { margins.left() + margins.right(), margins.top() + margins.bottom() };
}

QSize VideoArea::minimumSizeHint() const
{
    return MINIMUM_PICTURE + frameExtra();
}

QSize VideoArea::sizeHint() const
{
    return DEFAULT_PICTURE + frameExtra();
}

void VideoArea::requestRedraw()
{
    // exchange returns the earlier value: three requests before the GUI thread gets round to them
    // queue one refresh.
    if (redrawQueued_.exchange(true))
        return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the refresh runs, so that a frame arriving meanwhile queues another
            // one. Clearing it afterwards could lose that frame's request.
            redrawQueued_.store(false);
            dispatch({ MM_VideoArea_Refresh });
        },
        Qt::QueuedConnection);
}

template <typename Call>
void VideoArea::queueFromPlayer(Call call)
{
    const std::uint32_t generation = generation_;
    QMetaObject::invokeMethod(
        this,
        [this, call, generation] {
            if (generation == generation_)
                call();
        },
        Qt::QueuedConnection);
}

void VideoArea::pushSetPlaying(int state)
{
    queueFromPlayer([this, state] { dispatch({ MM_VideoArea_SetPlaying, static_cast<std::uint32_t>(state) }); });
}

void VideoArea::setAspectMode(AspectMode mode)
{
    aspectMode_ = mode;
    update();
}

void VideoArea::setPixelShapeChoice(PixelShapeChoice choice)
{
    pixelShapeChoice_ = choice;
    update();
}

PixelShape VideoArea::pixelShape() const
{
    return data_.animation ? chosenPixelShape(data_.animation->pixelShape, pixelShapeChoice_) : PixelShape::SQUARE;
}

void VideoArea::setSmoothScaling(bool smooth)
{
    smoothScaling_ = smooth;
    update();
}

QRect VideoArea::pictureTarget(QSize frame) const
{
    return pictureRect(aspectMode_, frame, pixelShape(), contentsRect());
}

QRect VideoArea::redrawRect()
{
    const FrameLease lease = leaseShownFrame(data_);
    if (!lease)
        return contentsRect();
    const QRect inner = contentsRect();
    const QRect target = pictureTarget(QSize(lease.get()->width, lease.get()->height));
    if (target != paintedTarget_ || target.isEmpty())
        return inner;
    // Whole rows: the X server takes a rectangle as wide as the window for
    // less than a narrower one, more than the bars beside the picture cost
    // to fill.
    return { inner.left(), target.top(), inner.width(), target.height() };
}

void VideoArea::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    QPainter painter(this);
    const QRect inner = contentsRect();
    if (!data_.animation) {
        painter.fillRect(inner, Qt::black);
        return;
    }
    const FrameLease lease = leaseShownFrame(data_);
    if (!lease)
        return;
    const FrameBuffer& buffer = *lease.get();
    const QRect target = pictureTarget(QSize(buffer.width, buffer.height));
    if (target != paintedTarget_)
        blackBars_ = QRegion();
    paintedTarget_ = target;
    // The bars around the picture, or the whole area while nothing is
    // decoded into the buffer yet.
    fillBars(painter, event->region().intersected(QRegion(inner).subtracted(target)));
    if (target.isEmpty())
        return;
    // RGB32 ignores the unused top byte; the buffer is read in place, never
    // copied.
    const QImage picture(reinterpret_cast<const uchar*>(buffer.pixels), buffer.width, buffer.height,
                         buffer.bytesPerRow, QImage::Format_RGB32);
    if (!smoothScaling_ && drawSharpInPlace(painter, target, picture))
        return;
    const QImage* kept = keepPicture(picture, smoothScaling_ ? picture.size() : target.size());
    if (kept && smoothScaling_) {
        drawSmooth(painter, target, *kept);
        return;
    }
    if (kept) {
        painter.drawImage(target.topLeft(), *kept);
        return;
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform, smoothScaling_);
    painter.drawImage(target, picture);
    // A window with an alpha channel (Wayland's) takes the buffer's zero top
    // byte as transparent; black behind the picture makes it opaque without
    // changing its colours.
    const QPaintDevice* device = painter.paintEngine()->paintDevice();
    if (device->devType() == QInternal::Image && static_cast<const QImage*>(device)->hasAlphaChannel()) {
        painter.setClipping(false);
        painter.setCompositionMode(QPainter::CompositionMode_DestinationOver);
        painter.fillRect(target, Qt::black);
    }
}

void VideoArea::fillBars(QPainter& painter, const QRegion& region)
{
    // A new frame repaints whole rows, the bars beside the picture with it;
    // filling them again would cost a tenth of the drawing. What is black
    // stays so in the window's own image (one that render() paints into is
    // new each time), except where something is drawn over it.
    const QPaintEngine* engine = painter.paintEngine();
    const QPaintDevice* device = engine ? engine->paintDevice() : nullptr;
    QBackingStore* store = window()->backingStore();
    const void* surface = device && store && device == store->paintDevice() && device->devType() == QInternal::Image
        ? static_cast<const QImage*>(device)->constBits()
        : nullptr;
    if (surface != blackSurface_)
        blackBars_ = QRegion();
    blackSurface_ = surface;
    const QRegion covered = coveredRegion();
    const QRegion fill = region.subtracted(blackBars_.subtracted(covered));
    for (const QRect& rect : fill)
        painter.fillRect(rect, Qt::black);
    blackBars_ = surface ? blackBars_.united(fill).subtracted(covered) : QRegion();
}

QRegion VideoArea::coveredRegion()
{
    QRegion covered;
    auto add = [&](QObject* object, QPoint offset) {
        auto* widget = qobject_cast<QWidget*>(object);
        if (!widget || widget == this || widget->isWindow())
            return;
        widget->installEventFilter(this);
        if (widget->isVisible())
            covered += widget->geometry().translated(offset).intersected(rect());
    };
    for (QObject* child : children())
        add(child, QPoint());
    if (QWidget* parent = parentWidget()) {
        for (QObject* sibling : parent->children())
            add(sibling, -pos());
    }
    // The window's image is made anew when the window changes size.
    window()->installEventFilter(this);
    return covered;
}

bool VideoArea::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Hide:
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::ZOrderChange:
        blackBars_ = QRegion();
        break;
    default:
        break;
    }
    return QFrame::eventFilter(watched, event);
}

void VideoArea::resizeEvent(QResizeEvent* event)
{
    blackBars_ = QRegion();
    QFrame::resizeEvent(event);
}

void VideoArea::prepareTables(QSize from, QSize to)
{
    if (tablesFrom_ == from && tablesTo_ == to)
        return;
    columns_ = nearestIndices(from.width(), to.width());
    rows_ = nearestIndices(from.height(), to.height());
    tablesFrom_ = from;
    tablesTo_ = to;
}

// Our own scaling, with the painter's pixels: each stored row is scaled
// once and the screen rows that repeat it copied, less than half the work
// of the painter's, and opaque, so that a window with an alpha channel needs
// nothing behind them.
bool VideoArea::drawSharpInPlace(QPainter& painter, const QRect& target, const QImage& picture)
{
    QPaintEngine* engine = painter.paintEngine();
    QPaintDevice* device = engine ? engine->paintDevice() : nullptr;
    if (!device || engine->type() != QPaintEngine::Raster || device->devType() != QInternal::Image)
        return false;
    auto& surface = *static_cast<QImage*>(device);
    const QTransform place = painter.deviceTransform();
    const bool fourBytes =
        surface.format() == QImage::Format_RGB32 || surface.format() == QImage::Format_ARGB32_Premultiplied;
    // A shared image would be copied by the first write into it.
    if (!fourBytes || !surface.isDetached() || surface.devicePixelRatio() != 1.0
        || place.type() > QTransform::TxTranslate || place.dx() != std::trunc(place.dx())
        || place.dy() != std::trunc(place.dy()))
        return false;
    const QRect onSurface = target.translated(static_cast<int>(place.dx()), static_cast<int>(place.dy()));
    const QRegion systemClip = engine->systemClip();
    const QRegion allowed =
        (systemClip.isEmpty() ? QRegion(surface.rect()) : systemClip).intersected(onSurface & surface.rect());
    prepareTables(picture.size(), target.size());
    const std::ptrdiff_t rowPixels = surface.bytesPerLine() / 4;
    auto* pixels = reinterpret_cast<std::uint32_t*>(surface.bits());
    for (const QRect& rect : allowed) {
        const auto left = static_cast<std::size_t>(rect.left() - onSurface.left());
        const auto top = static_cast<std::size_t>(rect.top() - onSurface.top());
        scaleNearest(reinterpret_cast<const std::uint32_t*>(picture.constBits()), picture.bytesPerLine() / 4,
                     std::span<const std::int32_t>(columns_).subspan(left, static_cast<std::size_t>(rect.width())),
                     std::span<const std::int32_t>(rows_).subspan(top, static_cast<std::size_t>(rect.height())),
                     pixels + rect.top() * rowPixels + rect.left(), rowPixels);
    }
    return true;
}

// Where the picture cannot be written in place, the scaling goes into the
// kept picture, which the painter copies.
const QImage* VideoArea::keepPicture(const QImage& picture, QSize size)
{
    if (keptPicture_.size() != size)
        keptPicture_ = QImage(size, QImage::Format_RGB32);
    if (keptPicture_.isNull())
        return nullptr;
    prepareTables(picture.size(), size);
    scaleNearest(reinterpret_cast<const std::uint32_t*>(picture.constBits()), picture.bytesPerLine() / 4, columns_,
                 rows_, reinterpret_cast<std::uint32_t*>(keptPicture_.bits()), keptPicture_.bytesPerLine() / 4);
    return &keptPicture_;
}

void VideoArea::drawSmooth(QPainter& painter, const QRect& target, const QImage& picture)
{
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    for (int top = target.top(); top <= target.bottom(); top += SMOOTH_BAND_ROWS) {
        painter.setClipRect(QRect(target.left(), top, target.width(), SMOOTH_BAND_ROWS));
        painter.drawImage(target, picture);
    }
}

void VideoArea::hideEvent(QHideEvent* event)
{
    blackBars_ = QRegion();
    clearPlaying();
    QFrame::hideEvent(event);
}

void VideoArea::showEvent(QShowEvent* event)
{
    blackBars_ = QRegion();
    QFrame::showEvent(event);
    if (reportedPlaying_)
        setPlaying(1);
}

void VideoArea::load(std::string_view path)
{
    stop();
    setPaused(false);
    // A shape chosen for one file would mis-show the next.
    pixelShapeChoice_ = pixelShapeForLoads_;
    paintedTarget_ = QRect();
    ++generation_;
    OpenFailure failure;
    std::unique_ptr<Animation> animation = openAnimation(std::string(path), &failure);
    if (animation) {
        // The rates decide how many frame buffers the player keeps.
        applyRateOverride(*animation, rateOverride_);
        if (!attachAnimation(data_, std::move(animation)))
            failure = OpenFailure { OpenFailure::NO_MEMORY, 0 };
    }
    reportedChunk_.reset();
    if (!data_.animation) {
        showOpenFailure(path, failure);
        update();
        emit loaded();
        return;
    }
    if (infoText_)
        showPlainText(*infoText_, QString::fromStdString(describeAnimation(*data_.animation, catalog_)));
    data_.loop = loop_;
    data_.gain = gain_;
    if (!startPlayer(data_)) {
        if (infoText_)
            showPlainText(*infoText_, QString::fromUtf8(getString(catalog_, MSG_NO_PLAYER)));
        errors_ << "zoetra: " << escapeForTerminal(path) << ": cannot start the player thread\n";
    }
    emit loaded();
}

void VideoArea::showOpenFailure(std::string_view path, const OpenFailure& failure)
{
    errors_ << "zoetra: " << escapeForTerminal(path) << ": " << describeOpenFailure(failure) << '\n';
    if (!infoText_)
        return;
    showPlainText(*infoText_, QString::fromStdString(openFailureMessage(catalog_, path, failure)));
}

void VideoArea::command(std::uint32_t word, std::int32_t argument)
{
    const auto code = static_cast<std::int16_t>(word & 0xFFFF);
    sendPlayerCommand(data_, { code, argument });
    if (code == PLAYCMD_SEEK || code == PLAYCMD_SEEKBY || code == PLAYCMD_STEP || code == PLAYCMD_RESTART) {
        ended_ = false;
        emit jumped();
    }
}

// A player that runs takes the change as a command; the next one starts with it.
void VideoArea::setLoop(bool loop)
{
    loop_ = loop;
    sendPlayerCommand(data_, { PLAYCMD_LOOP, loop ? 1 : 0 });
}

void VideoArea::setGain(std::int32_t gain)
{
    gain_ = gain;
    sendPlayerCommand(data_, { PLAYCMD_VOLUME, gain });
}

std::optional<std::size_t> VideoArea::shownChunk() const
{
    // Chunk 0 is a real position, so the absence of an animation needs a result of its own.
    if (!data_.animation)
        return std::nullopt;
    return static_cast<std::size_t>(data_.shownChunk.load(std::memory_order_acquire));
}

std::optional<ShownFrame> VideoArea::copyShownFrame()
{
    const FrameLease lease = leaseShownFrame(data_);
    // A buffer under refill gives no lease, so the result can be empty although an animation is
    // attached.
    if (!lease || lease.get()->width <= 0 || lease.get()->height <= 0)
        return std::nullopt;
    const FrameBuffer& buffer = *lease.get();
    ShownFrame frame;
    frame.width = buffer.width;
    frame.height = buffer.height;
    frame.chunk = static_cast<std::size_t>(data_.shownChunk.load(std::memory_order_acquire));
    frame.pixels.resize(static_cast<std::size_t>(buffer.width) * static_cast<std::size_t>(buffer.height));
    // Rows may be padded: at width 318 and 1280 bytes per row the source advances 320 pixels and
    // the copy 318, which drops two per row.
    const std::size_t rowPixels = static_cast<std::size_t>(buffer.bytesPerRow) / 4;
    for (int y = 0; y < buffer.height; ++y)
        std::copy_n(buffer.pixels + static_cast<std::size_t>(y) * rowPixels, buffer.width,
                    frame.pixels.begin() + static_cast<std::ptrdiff_t>(y) * buffer.width);
    return frame;
}

void VideoArea::endOfPass()
{
    queueFromPlayer([this] {
        ended_ = true;
        emit passEnded();
    });
}

void VideoArea::reportSoundOutput(bool opened)
{
    queueFromPlayer([this, opened] { emit soundOutputReported(opened); });
}

void VideoArea::mouseDoubleClickEvent(QMouseEvent* event)
{
    QFrame::mouseDoubleClickEvent(event);
    emit doubleClicked();
}

void VideoArea::wheelEvent(QWheelEvent* event)
{
    event->accept();
    if (const int steps = wheel_.add(event->angleDelta().y()))
        emit wheelTurned(steps);
}

void VideoArea::contextMenuEvent(QContextMenuEvent* event)
{
    event->accept();
    emit contextMenuAsked(event->globalPos());
}

void VideoArea::setPlaying(int state)
{
    reportedPlaying_ = state;
    if (state)
        ended_ = false;
    setPaused(state == 0);
    // A hidden or minimised area keeps the screen saver out of it; showing it
    // again takes the report up.
    if (!isVisible() || window()->isMinimized() || state == data_.playing)
        return;
    data_.playing = state;
    if (!screenSaver_)
        return;
    if (state)
        screenSaver_->inhibit();
    else
        screenSaver_->release();
}

void VideoArea::setPaused(bool paused)
{
    if (paused == paused_)
        return;
    paused_ = paused;
    emit pausedChanged(paused);
}

void VideoArea::clearPlaying()
{
    // Both hiding and stopping come here; the second finds 0 and does not release twice.
    if (!data_.playing)
        return;
    data_.playing = 0;
    if (screenSaver_)
        screenSaver_->release();
}

void VideoArea::refresh()
{
    // Only when there is a window to show it in.
    if (isVisible())
        update(redrawRect());
    const std::optional<std::size_t> chunk = shownChunk();
    if (chunk != reportedChunk_) {
        reportedChunk_ = chunk;
        emit positionChanged();
    }
}

void VideoArea::stop()
{
    stopPlayer(data_);
    reportedPlaying_ = 0;
    ended_ = false;
    clearPlaying();
}

} // namespace zoetra
