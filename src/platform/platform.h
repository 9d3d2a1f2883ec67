// The Qt side of the image view and its companions: the widget that shows a
// layer stack at a zoom factor and owns the core view and its file component,
// the seam through which the window reaches its dialogs (which the tests
// answer), the save dialog with its options panel, the printed page, the
// clipboard, and the settings file that keeps the window's placement.
#pragma once

#include <QAbstractScrollArea>
#include <QByteArray>
#include <QFileDialog>
#include <QImage>
#include <QRect>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fileio/ieimageio.h"
#include "layers/ieimageview.h"
#include "processing/ieimageproc.h"

class QComboBox;
class QDialog;
class QGroupBox;
class QLineEdit;
class QMimeData;
class QPrinter;
class QSpinBox;
class QStackedWidget;
class QWidget;

namespace zd {

// ---- image view -------------------------------------------------------------

enum TIEBackgroundStyle { iebsSolid, iebsSoftShadow };

// Shows the visible layers of its layer stack, composited at the zoom factor,
// centred when smaller than the viewport and scrolled when larger. Zoom is a
// percentage (100: one image pixel a screen pixel). The mouse wheel zooms by 8 %
// of the factor (at least 1) about the centre and then signals ZoomIn or
// ZoomOut. While frozen (a worker is changing the stack) the widget shows the
// last picture it drew and reads no layer.
class TImageViewWidget : public QAbstractScrollArea {
  Q_OBJECT
 public:
  explicit TImageViewWidget(QWidget* parent = nullptr);
  ~TImageViewWidget() override;

  TIEImageView& View() { return view_; }
  TIEImageIO& IO() { return io_; }

  double Zoom() const { return zoom_; }
  // Values of 0 or below are ignored. The point at the viewport's centre stays.
  void SetZoom(double percent);
  // Scales the whole image into the viewport.
  void Fit();
  // True when the image at 100 % is wider or taller than the viewport.
  bool ImageLargerThanView();

  void SetScrollBarsOn(bool on);
  bool ScrollBarsOn() const { return scrollBarsOn_; }
  void SetBackgroundStyle(TIEBackgroundStyle style);
  TIEBackgroundStyle BackgroundStyle() const { return backgroundStyle_; }

  void SetFrozen(bool frozen);
  bool Frozen() const { return frozen_; }

  // Raises the progress event (percent 0..100). Callable from any thread: the
  // signal is delivered on the widget's thread.
  void ReportProgress(int percent);

  // Where the image lies in viewport coordinates at the current zoom and scroll.
  QRect ImageRect();
  // Composites the visible layers for the viewport area `area` into a picture
  // of that area's size (the grey background where no image is), as a repaint
  // of that area does.
  QImage RenderArea(const QRect& area);

 signals:
  void ZoomIn();
  void ZoomOut();
  void Progress(int percent);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  QSize PhotoSize();
  QSize ShownSize();
  QSize PortSize();
  void UpdateScrollBars();
  void ApplyZoom(double percent, QPointF anchor);
  // Composites the visible layers into the viewport-sized canvas, computing
  // only the pixels of area.
  void RenderInto(const QRect& area);
  // The canvas as a picture (its rows wrapped without a copy where possible).
  QImage Canvas();

  TIEImageView view_;
  TIEImageIO io_;
  double zoom_ = 100.0;
  bool scrollBarsOn_ = true;
  TIEBackgroundStyle backgroundStyle_ = iebsSolid;
  bool frozen_ = false;
  QImage frozenPicture_;
  QSize frozenPhotoSize_;
  TIEBitmap canvas_;  // the viewport's picture, reused between paints
  int wheelRemainder_ = 0;
};

// ---- dialogs ----------------------------------------------------------------

// Every dialog the window opens goes through here, so that the tests can answer
// them without a person.
class TDialogs {
 public:
  virtual ~TDialogs() = default;
  // The open dialog with the image file types; nullopt when cancelled.
  virtual std::optional<std::string> OpenImageFileName(QWidget* parent, const std::string& current);
  // The save dialog (TSaveImageDialog) starting at current's folder and name
  // (the chosen type adds the extension);
  // nullopt when cancelled. Its options panel edits params, which keep what the
  // user set only when the dialog is confirmed.
  virtual std::optional<std::string> SaveImageFileName(QWidget* parent, const std::string& current, TIOParams& params);
  // A message box with the error's text.
  virtual void ShowError(QWidget* parent, const QString& message);
  // Runs a modal dialog.
  virtual void ShowModal(QDialog& dialog);
};

// The open dialog's file-type list, "All Graphic Files" first.
QString OpenDialogFilter();

// ---- save dialog ------------------------------------------------------------

// The types the save dialog offers, in its order: caption and extension.
struct TSaveFileType {
  const char* caption;
  const char* extension;
};
const std::vector<TSaveFileType>& SaveFileTypes();
// "JPEG Bitmap (JPG) (*.jpg)", ... as the dialog lists them.
QStringList SaveDialogFilters();

// Qt's own save dialog with the seven written file types (JPEG first), which
// asks before replacing a file and completes a name typed without an extension
// the program writes with the chosen type's. Under the file list, the options
// panel of the type being saved (the chosen type, or the typed name's
// extension when the program writes it).
class TSaveImageDialog : public QFileDialog {
  Q_OBJECT
 public:
  TSaveImageDialog(QWidget* parent, const TIOParams& params);
  // The save parameters with the panel's options.
  TIOParams Params() const;
  // Which options the panel shows: "JPEG", "PNG", "TIFF" or "none".
  QString ShownOptions() const;
  QGroupBox* OptionsPanel() const { return options_; }
  QSpinBox* JpegQuality() const { return quality_; }
  QSpinBox* PngCompression() const { return pngCompression_; }
  QComboBox* TiffCompression() const { return tiffCompression_; }
  // The name field of the dialog.
  QLineEdit* NameEdit() const;
  // The extension of the chosen file type, without the dot.
  QString SelectedExtension() const;

  void accept() override;

 private:
  void BuildOptionsPanel();
  void FollowType();

  TIOParams params_;
  QGroupBox* options_ = nullptr;
  QStackedWidget* pages_ = nullptr;
  QSpinBox* quality_ = nullptr;
  QSpinBox* pngCompression_ = nullptr;
  QComboBox* tiffCompression_ = nullptr;
};

// ---- printing ---------------------------------------------------------------

// The largest rectangle of picture's aspect inside page, centred.
QRect FitIntoPage(QSize picture, QRect page);
// Prints picture on one page of printer, fitted to the printable area.
void PrintPicture(QPrinter& printer, const QImage& picture);
// A copy of a 24-bit or 1-bit bitmap as a picture (null for other formats).
QImage PictureImage(TIEBitmap& bitmap);

// ---- clipboard --------------------------------------------------------------

// The name under which the device-independent bitmap is offered as a file.
inline constexpr const char* kBmpMime = "image/bmp";
// A BMP file of a packed device-independent bitmap: its 14-byte file header in
// front (empty when the bitmap's header is too short or inconsistent).
QByteArray BmpFileFromDIB(const std::vector<uint8_t>& dib);

// The system clipboard as the core's clipboard copy uses it. What is put on it
// while it is open reaches the system clipboard when it closes: the
// device-independent bitmap as "image/bmp" and as an image, other records under
// their own names. When nothing was put (a copy that failed), the clipboard
// keeps what it held.
class TQtClipboard : public TIEClipboard {
 public:
  TQtClipboard();
  ~TQtClipboard() override;
  bool Open() override;
  void Close() override;
  bool Empty() override;
  bool SetData(const std::string& format, std::vector<uint8_t> data) override;

 private:
  std::unique_ptr<QMimeData> pending_;
};

// ---- settings file ----------------------------------------------------------

// The window's placement as the settings file keeps it: the normal (restored)
// rectangle and whether the window is maximised.
struct TWindowPlacement {
  int Left = 0, Top = 0, Width = 0, Height = 0;
  bool Maximized = false;
};

// <generic configuration folder>/Travok/ZintarDudode.ini
QString SettingsFilePath();
// A stored value: decimal, or hexadecimal after "0x" or "0X"; anything that is
// not a number (or does not fit an int) gives 0.
int ParseSettingsInteger(const QString& text);
// Reads section "Main"; a missing file or key gives zeros.
TWindowPlacement ReadWindowPlacement(const QString& path);
// Creates the folder (and its parents) and writes section "Main"; a file that
// cannot be written raises std::runtime_error "Unable to write to <path>".
void WriteWindowPlacement(const QString& path, const TWindowPlacement& placement);

}  // namespace zd
