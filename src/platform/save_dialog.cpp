// The save dialog: Qt's own file dialog (not the desktop's, so that it can hold
// the options panel and behaves the same everywhere) with the seven file types
// the program writes. Under the file list sits the options panel of the type
// being saved: JPEG quality, PNG compression or TIFF compression, and a short
// note for the types without options. The panel follows the chosen type, or the
// extension of the typed name when that is one the program writes, since the
// extension decides the format. A name typed without such an extension gets the
// chosen type's before the dialog asks whether to replace an existing file, so
// the question is asked about the file that will really be written.
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "platform/platform.h"

namespace zd {

namespace {

// The pages of the options panel.
enum TOptionsPage { kNoOptions, kJpegOptions, kPngOptions, kTiffOptions };

TOptionsPage PageOf(TIOFileType type) {
  switch (type) {
    case ioJPEG: return kJpegOptions;
    case ioPNG: return kPngOptions;
    case ioTIFF: return kTiffOptions;
    default: return kNoOptions;
  }
}

const char* const kPageNames[] = {"none", "JPEG", "PNG", "TIFF"};

// The TIFF compressions offered for a picture the window saves (always colour).
const std::pair<const char*, TIOTIFFCompression> kTiffCompressions[] = {
    {"LZW (default)", ioTIFF_Default}, {"None", ioTIFF_None},          {"LZW", ioTIFF_LZW},
    {"Deflate", ioTIFF_Deflate},       {"PackBits", ioTIFF_PackBits}, {"JPEG", ioTIFF_JPEG},
};

}  // namespace

const std::vector<TSaveFileType>& SaveFileTypes() {
  static const std::vector<TSaveFileType> types = {
      {"JPEG Bitmap (JPG)", "jpg"},  {"CompuServe Bitmap (GIF)", "gif"},
      {"TIFF Bitmap (TIF)", "tif"},  {"PaintBrush (PCX)", "pcx"},
      {"Portable Network Graphics (PNG)", "png"}, {"Windows Bitmap (BMP)", "bmp"},
      {"Targa Bitmap (TGA)", "tga"},
  };
  return types;
}

QStringList SaveDialogFilters() {
  QStringList filters;
  for (const TSaveFileType& t : SaveFileTypes()) filters << QString("%1 (*.%2)").arg(t.caption, t.extension);
  return filters;
}

TSaveImageDialog::TSaveImageDialog(QWidget* parent, const TIOParams& params) : QFileDialog(parent, "Save"), params_(params) {
  setObjectName("SaveImageDialog1");
  setOption(QFileDialog::DontUseNativeDialog);
  setOption(QFileDialog::ReadOnly, false);
  setAcceptMode(QFileDialog::AcceptSave);
  setFileMode(QFileDialog::AnyFile);
  setNameFilters(SaveDialogFilters());
  setDefaultSuffix("jpg");
  setSizeGripEnabled(true);
  resize(720, 520);  // room for the file list above the options
  BuildOptionsPanel();
  // The type selector, however it changes (also through selectNameFilter).
  if (auto* types = findChild<QComboBox*>("fileTypeCombo"))
    connect(types, &QComboBox::currentIndexChanged, this, [this] { FollowType(); });
  connect(this, &QFileDialog::filterSelected, this, [this] { FollowType(); });
  if (QLineEdit* edit = NameEdit()) connect(edit, &QLineEdit::textChanged, this, [this] { FollowType(); });
  FollowType();
}

void TSaveImageDialog::BuildOptionsPanel() {
  options_ = new QGroupBox("Options", this);
  options_->setObjectName("SaveOptions");
  pages_ = new QStackedWidget(options_);
  auto* box = new QVBoxLayout(options_);
  box->addWidget(pages_);

  pages_->addWidget(new QLabel("This file type has no options.", pages_));
  // One page a type with options: a labelled field, named for screen readers.
  auto page = [this](const char* label, const char* name, const char* tip, auto* field) {
    auto* widget = new QWidget(pages_);
    auto* form = new QFormLayout(widget);
    field->setParent(widget);
    field->setObjectName(name);
    field->setToolTip(tip);
    field->setAccessibleName(label);
    form->addRow(label, field);
    pages_->addWidget(widget);
    return field;
  };
  quality_ = page("JPEG quality (1-100):", "JpegQuality",
                  "Higher keeps more detail and makes a larger file; from 90 up colour keeps full resolution.",
                  new QSpinBox);
  quality_->setRange(1, 100);
  quality_->setValue(std::clamp(params_.JPEG_Quality, 1, 100));
  pngCompression_ = page("PNG compression (0-9):", "PngCompression",
                         "0 stores the pixels as they are; 9 makes the smallest file and takes longest.", new QSpinBox);
  pngCompression_->setRange(0, 9);
  pngCompression_->setValue(std::clamp(params_.PNG_Compression, 0, 9));
  tiffCompression_ = page("TIFF compression:", "TiffCompression", "How the pixels are packed in the file.", new QComboBox);
  for (const auto& [caption, value] : kTiffCompressions) {
    tiffCompression_->addItem(caption, int(value));
    if (value == params_.TIFF_Compression) tiffCompression_->setCurrentIndex(tiffCompression_->count() - 1);
  }

  // Below the file list and the type selector, across the whole dialog.
  if (auto* grid = qobject_cast<QGridLayout*>(layout()))
    grid->addWidget(options_, grid->rowCount(), 0, 1, grid->columnCount());
  else if (layout())
    layout()->addWidget(options_);
}

QLineEdit* TSaveImageDialog::NameEdit() const { return findChild<QLineEdit*>("fileNameEdit"); }

QString TSaveImageDialog::SelectedExtension() const {
  const int index = nameFilters().indexOf(selectedNameFilter());
  return SaveFileTypes()[index < 0 ? 0 : index].extension;
}

QString TSaveImageDialog::ShownOptions() const { return kPageNames[pages_->currentIndex()]; }

void TSaveImageDialog::FollowType() {
  setDefaultSuffix(SelectedExtension());
  TIOFileType type = FileTypeFromExtension(("x." + SelectedExtension()).toStdString());
  if (QLineEdit* edit = NameEdit()) {
    const TIOFileType typed = FileTypeFromExtension(edit->text().trimmed().toStdString());
    if (typed != ioUnknown) type = typed;
  }
  pages_->setCurrentIndex(PageOf(type));
}

void TSaveImageDialog::accept() {
  if (QLineEdit* edit = NameEdit()) {
    const QString typed = edit->text().trimmed();
    const QFileInfo target(QDir(directory()).absoluteFilePath(typed));
    if (!typed.isEmpty() && !target.isDir() && FileTypeFromExtension(typed.toStdString()) == ioUnknown)
      edit->setText(typed + "." + SelectedExtension());
  }
  QFileDialog::accept();
}

TIOParams TSaveImageDialog::Params() const {
  TIOParams p = params_;
  p.JPEG_Quality = quality_->value();
  p.PNG_Compression = pngCompression_->value();
  p.TIFF_Compression = static_cast<TIOTIFFCompression>(tiffCompression_->currentData().toInt());
  return p;
}

}  // namespace zd
