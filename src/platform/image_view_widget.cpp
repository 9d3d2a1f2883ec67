// The image view widget: the viewing side of the main view. It owns the core
// layer stack and its file component and paints only the area Qt asks for:
// each visible layer is drawn by the compositor straight from its full-size
// bitmap into a picture the size of that area, scaled to the zoom factor, so a
// repaint never flattens the whole stack at 100 %. Layers that an opaque normal
// layer above covers completely are left out, as the flattening does.
//
// A conversion changes the stack on a worker thread; meanwhile the widget is
// frozen: it paints the picture it last drew and touches no layer.
#include <QImage>
#include <QMetaObject>
#include <QPainter>
#include <QPaintEvent>
#include <QScrollBar>
#include <QStyle>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/platform.h"

namespace zd {

namespace {

QColor QtColor(TColor c) { return QColor(ColorRed(c), ColorGreen(c), ColorBlue(c)); }

// True when the layer sets every pixel it covers, whatever lies beneath.
bool Overwrites(TIELayer& layer) {
  const TIEPixelFormat f = layer.Bitmap->PixelFormat();
  const bool blends = layer.Operation == ielMIN && (f == ie24RGB || f == ie32RGB);
  const bool alpha = layer.Bitmap->HasAlphaChannel() && !layer.Bitmap->AlphaChannel()->Full();
  return layer.Transparency >= 255 && !blends && !alpha;
}

}  // namespace

TImageViewWidget::TImageViewWidget(QWidget* parent) : QAbstractScrollArea(parent) {
  canvas_.SetLocation(ieMemory);
  io_.SetAttachedView(&view_);
  setFrameShape(QFrame::NoFrame);
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  // The core view repaints through this; the conversion calls it from its
  // worker thread, so the request is queued to the widget's thread. A turn
  // may change the picture's size, so the scroll ranges follow (a frozen view
  // lays them out by the size it froze with).
  view_.OnImageChange = [this](void*) {
    QMetaObject::invokeMethod(this, [this] {
      UpdateScrollBars();
      viewport()->update();
    }, Qt::QueuedConnection);
  };
  view_.OnProgress = [this](void*, int per) { ReportProgress(per); };
  io_.OnProgress = view_.OnProgress;
  SetScrollBarsOn(true);
}

TImageViewWidget::~TImageViewWidget() {
  view_.OnImageChange = nullptr;
  view_.OnProgress = nullptr;
}

void TImageViewWidget::ReportProgress(int percent) {
  QMetaObject::invokeMethod(this, [this, percent] { emit Progress(percent); }, Qt::AutoConnection);
}

QSize TImageViewWidget::PhotoSize() {
  // While frozen the stack may be changing on another thread: the size taken
  // when the view froze stands in.
  if (frozen_) return frozenPhotoSize_;
  TIEBitmap& photo = *view_.Layers(0).Bitmap;
  return {photo.Width(), photo.Height()};
}

QSize TImageViewWidget::ShownSize() {
  const QSize photo = PhotoSize();
  if (photo.width() <= 0 || photo.height() <= 0) return {0, 0};
  const int w = std::max(1, static_cast<int>(std::lround(photo.width() * zoom_ / 100.0)));
  const int h = std::max(1, static_cast<int>(std::lround(photo.height() * zoom_ / 100.0)));
  return {w, h};
}

QSize TImageViewWidget::PortSize() {
  // The viewport's size once the scroll bars the shown image needs are in
  // place (Qt adds or removes them only later).
  const QSize room = maximumViewportSize();
  if (!scrollBarsOn_) return room;
  const QSize shown = ShownSize();
  const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
  bool needH = shown.width() > room.width(), needV = shown.height() > room.height();
  if (needH && !needV) needV = shown.height() > room.height() - bar;
  if (needV && !needH) needH = shown.width() > room.width() - bar;
  return QSize(room.width() - (needV ? bar : 0), room.height() - (needH ? bar : 0));
}

QRect TImageViewWidget::ImageRect() {
  const QSize shown = ShownSize();
  const QSize port = PortSize();
  const int x = shown.width() <= port.width() ? (port.width() - shown.width()) / 2 : -horizontalScrollBar()->value();
  const int y = shown.height() <= port.height() ? (port.height() - shown.height()) / 2 : -verticalScrollBar()->value();
  return QRect(QPoint(x, y), shown);
}

void TImageViewWidget::UpdateScrollBars() {
  const QSize shown = ShownSize();
  const QSize port = PortSize();
  horizontalScrollBar()->setRange(0, std::max(0, shown.width() - port.width()));
  horizontalScrollBar()->setPageStep(port.width());
  horizontalScrollBar()->setSingleStep(std::max(1, port.width() / 20));
  verticalScrollBar()->setRange(0, std::max(0, shown.height() - port.height()));
  verticalScrollBar()->setPageStep(port.height());
  verticalScrollBar()->setSingleStep(std::max(1, port.height() / 20));
}

void TImageViewWidget::ApplyZoom(double percent, QPointF anchor) {
  // The image point under the anchor stays under it.
  const QRect before = ImageRect();
  const double ix = (anchor.x() - before.x()) / (zoom_ / 100.0);
  const double iy = (anchor.y() - before.y()) / (zoom_ / 100.0);
  zoom_ = percent;
  UpdateScrollBars();
  horizontalScrollBar()->setValue(static_cast<int>(std::lround(ix * zoom_ / 100.0 - anchor.x())));
  verticalScrollBar()->setValue(static_cast<int>(std::lround(iy * zoom_ / 100.0 - anchor.y())));
  viewport()->update();
}

void TImageViewWidget::SetZoom(double percent) {
  if (!(percent > 0)) return;
  ApplyZoom(percent, QPointF(viewport()->width() / 2.0, viewport()->height() / 2.0));
}

void TImageViewWidget::Fit() {
  const QSize photo = PhotoSize();
  if (photo.width() <= 0 || photo.height() <= 0) return;
  const QSize room = maximumViewportSize();
  const double z = std::min(room.width() * 100.0 / photo.width(), room.height() * 100.0 / photo.height());
  if (z > 0) {
    zoom_ = z;
    UpdateScrollBars();
    horizontalScrollBar()->setValue(0);
    verticalScrollBar()->setValue(0);
    viewport()->update();
  }
}

bool TImageViewWidget::ImageLargerThanView() {
  const QSize photo = PhotoSize();
  return photo.width() > width() || photo.height() > height();
}

void TImageViewWidget::SetScrollBarsOn(bool on) {
  scrollBarsOn_ = on;
  const Qt::ScrollBarPolicy policy = on ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff;
  setHorizontalScrollBarPolicy(policy);
  setVerticalScrollBarPolicy(policy);
}

void TImageViewWidget::SetBackgroundStyle(TIEBackgroundStyle style) {
  backgroundStyle_ = style;
  viewport()->update();
}

void TImageViewWidget::SetFrozen(bool frozen) {
  if (frozen == frozen_) return;
  if (frozen) {
    frozenPicture_ = viewport()->grab().toImage();
    frozenPhotoSize_ = PhotoSize();
  }
  frozen_ = frozen;
  if (!frozen) frozenPicture_ = QImage();
  viewport()->update();
}

void TImageViewWidget::RenderInto(const QRect& area) {
  // The canvas covers the whole viewport, so that every layer is placed the
  // same way whichever part is repainted; only the area is computed.
  const QSize port = viewport()->size();
  if (canvas_.Width() != port.width() || canvas_.Height() != port.height() || canvas_.PixelFormat() != ie24RGB)
    canvas_.Allocate(std::max(1, port.width()), std::max(1, port.height()), ie24RGB);
  const QRect clipped = area.intersected(QRect(0, 0, canvas_.Width(), canvas_.Height()));
  if (clipped.isEmpty()) return;
  canvas_.FillRect(clipped.left(), clipped.top(), clipped.right(), clipped.bottom(), view_.Background());

  const QRect image = ImageRect();
  if (image.isEmpty()) return;
  const double scale = zoom_ / 100.0;
  // Start at the highest visible layer that covers the whole picture by itself.
  int first = 0;
  TIELayer& bottom = view_.Layers(0);
  for (int i = view_.LayersCount() - 1; i > 0; --i) {
    TIELayer& layer = view_.Layers(i);
    if (layer.Visible && layer.PosX <= bottom.PosX && layer.PosY <= bottom.PosY &&
        layer.PosX + layer.Width() >= bottom.PosX + bottom.Width() &&
        layer.PosY + layer.Height() >= bottom.PosY + bottom.Height() && Overwrites(layer)) {
      first = i;
      break;
    }
  }
  const TRect upd{clipped.left(), clipped.top(), clipped.right(), clipped.bottom()};
  for (int i = first; i < view_.LayersCount(); ++i) {
    TIELayer& layer = view_.Layers(i);
    if (!layer.Visible || layer.Width() <= 0 || layer.Height() <= 0) continue;
    const int x = image.x() + static_cast<int>(std::lround(layer.PosX * scale));
    const int y = image.y() + static_cast<int>(std::lround(layer.PosY * scale));
    const int w = std::max(1, static_cast<int>(std::lround(layer.Width() * scale)));
    const int h = std::max(1, static_cast<int>(std::lround(layer.Height() * scale)));
    RenderToTIEBitmap(*layer.Bitmap, canvas_, x, y, w, h, 0, 0, layer.Width(), layer.Height(),
                      view_.EnableAlphaChannel, layer.Transparency, layer.Operation, upd);
  }
}

QImage TImageViewWidget::Canvas() {
  // The canvas rows are blue, green, red, top-down, padded to 4 bytes: wrapped
  // as they are when they lie one after another, else copied row by row.
  const int w = canvas_.Width(), h = canvas_.Height(), rowlen = canvas_.Rowlen();
  if (h == 1 || canvas_.Scanline(1) == canvas_.Scanline(0) + rowlen)
    return QImage(canvas_.Scanline(0), w, h, rowlen, QImage::Format_BGR888);
  QImage copy(w, h, QImage::Format_BGR888);
  for (int y = 0; y < h; ++y) std::memcpy(copy.scanLine(y), canvas_.Scanline(y), 3 * size_t(w));
  return copy;
}

QImage TImageViewWidget::RenderArea(const QRect& area) {
  if (frozen_) return frozenPicture_.copy(area);
  RenderInto(area);
  return Canvas().copy(area);
}

void TImageViewWidget::paintEvent(QPaintEvent* event) {
  QPainter painter(viewport());
  const QRect area = event->rect();
  if (frozen_) {
    painter.fillRect(area, QtColor(view_.Background()));
    painter.drawImage(QPoint(0, 0), frozenPicture_);
    return;
  }
  RenderInto(area);
  painter.drawImage(area.topLeft(), Canvas(), area);
  if (backgroundStyle_ == iebsSoftShadow) {
    // A soft shadow below and right of the picture, fading out over a few pixels.
    const QRect image = ImageRect();
    if (!image.isEmpty()) {
      for (int i = 1; i <= 6; ++i) {
        const QColor shade(0, 0, 0, 70 - 10 * i);
        painter.fillRect(QRect(image.right() + i, image.top() + 4 + i, 1, image.height()), shade);
        painter.fillRect(QRect(image.left() + 4 + i, image.bottom() + i, image.width() - 4, 1), shade);
      }
    }
  }
}

void TImageViewWidget::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  UpdateScrollBars();
}

void TImageViewWidget::scrollContentsBy(int, int) { viewport()->update(); }

void TImageViewWidget::wheelEvent(QWheelEvent* event) {
  event->accept();
  if (frozen_ || !isEnabled()) return;
  // One step per 120 units of wheel turn; finer wheels add up.
  wheelRemainder_ += event->angleDelta().y();
  while (wheelRemainder_ >= 120 || wheelRemainder_ <= -120) {
    const bool in = wheelRemainder_ > 0;
    wheelRemainder_ += in ? -120 : 120;
    const double step = std::max(1.0, zoom_ * 0.08);
    SetZoom(in ? zoom_ + step : zoom_ - step);
    if (in)
      emit ZoomIn();
    else
      emit ZoomOut();
  }
}

}  // namespace zd
