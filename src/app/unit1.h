// TForm1: the main window. A toolbar (Open, Save, Print, Copy, the four zoom
// buttons, Revert, Start Conversion), an options bar (Auto Enhance, the style
// selector, the opacity track bar), the image view, the status line, the
// progress panel of a conversion and the image's right-button menu. The
// handlers are thin: they call the core (open, convert, styles, revert) and set
// the controls; Save, Print and Copy hand on the picture the core flattens
// into the hidden second view; which control is enabled in which phase is one table
// (ApplyPhase). Every handler runs through the general error handler (Run),
// which shows what it throws in a message box and keeps the program going.
#pragma once

#include <QMainWindow>
#include <QString>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "conversion/conversion.h"
#include "platform/platform.h"

class QAction;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QMenu;
class QProgressBar;
class QSlider;
class QToolButton;
class QWidget;

namespace zd {

class TAboutBox;

// The phases of the control-state table.
enum class TPhase { StartUp, Opened, Converting, Converted };

// "name : W x H pixels : D dpi : Z%", with two leading blanks when a zoom
// button wrote it.
QString StatusLineText(const std::string& path, int width, int height, int dpi, double zoom, bool fromZoomButton);

class TForm1 : public QMainWindow {
  Q_OBJECT
 public:
  // dialogs: the seam for the open dialog, message boxes and the About box
  // (null: the real ones). settingsPath: empty for SettingsFilePath().
  explicit TForm1(std::shared_ptr<TDialogs> dialogs = nullptr, QString settingsPath = QString());
  ~TForm1() override;

  // Handlers, named after their control and event.
  void FormCreate();
  void FormClose();
  void About1Click();
  void OpenBtnClick();
  void SaveAsBtnClick();
  void Print1Click();
  void CopyBtnClick();
  void Rotate90cwClick();
  void Rotate90ccwClick();
  void Rotate180Click();
  void FlipHorizontalClick();
  void FlipVerticalClick();
  void StartButtonClick();
  void ColourComboChange();
  void OpacityTrackBarChange(int position);
  void RevertButtonClick();
  void ZoomInButtonClick();
  void ZoomOutButtonClick();
  void Zoom100ButtonClick();
  void ZoomFitButtonClick();
  void ImageView1ZoomIn();
  void ImageView1ZoomOut();
  void ImageView1Progress(int percent);

  // Opens a photo as the Open button does after its dialog (also for a dropped
  // file and the photo named on the command line).
  void OpenFile(const std::string& path);

  // The general error handler: runs a handler, and shows whatever it throws in
  // a message box. While a conversion runs no other command runs.
  void Run(const std::function<void()>& handler);

  TPhase Phase() const { return phase_; }
  bool Converting() const { return worker_.joinable(); }
  int OutlineWindowSize() const { return outlineWindowSize_; }
  const std::string& FileName() const { return fileName_; }
  TImageViewWidget& ImageView1() { return *imageView1_; }
  TOpacityTrackBar& TrackBarModel() { return trackBar_; }
  TOffscreenView& ImageView2() { return imageView2_; }
  QString SettingsPath() const { return settingsPath_; }

  // Controls, for the tests and the accessibility tree.
  QWidget* TopBar = nullptr;
  QWidget* OptionsPanel = nullptr;
  QToolButton* OpenButton = nullptr;
  QToolButton* SaveButton = nullptr;
  QToolButton* PrintButton = nullptr;
  QToolButton* CopyButton = nullptr;
  QToolButton* ZoomInButton = nullptr;
  QToolButton* ZoomOutButton = nullptr;
  QToolButton* Zoom100Button = nullptr;
  QToolButton* ZoomFitButton = nullptr;
  QToolButton* RevertButton = nullptr;
  QToolButton* StartButton = nullptr;
  QCheckBox* AutoEnhance = nullptr;
  QComboBox* ColourCombo = nullptr;
  QLabel* OpacityText = nullptr;
  QSlider* OpacityTrackBar = nullptr;
  QFrame* ProgressPanel = nullptr;
  QLabel* ProgressLabel = nullptr;
  QProgressBar* sProgressBar1 = nullptr;
  QMenu* PopupMenu1 = nullptr;
  QAction* Rotate90cw = nullptr;
  QAction* Rotate90ccw = nullptr;
  QAction* Rotate180 = nullptr;
  QAction* FlipHorizontal = nullptr;
  QAction* FlipVertical = nullptr;
  TAboutBox* AboutBox = nullptr;

 signals:
  // A conversion has ended (successfully or not) and the controls are set.
  void ConversionFinished();

 protected:
  // The conversion's overall progress, 0..100; called on the conversion's
  // worker thread, one call at a time. Passes it to the view's progress event.
  virtual void ConversionProgress(int percent);
  bool event(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void BuildControls();
  void BuildPopupMenu();
  void ConnectHandlers();
  // Sets every control of the state table for a phase.
  void ApplyPhase(TPhase phase);
  // Shows the track-bar model's position, visibility and enabled state.
  void SyncTrackBar();
  void WriteStatusLine(bool fromZoomButton);
  void PlaceProgressPanel();
  void FinishConversion(std::exception_ptr error);
  // Applies a turn or mirror to the photo, or after a conversion to every
  // layer in turn.
  void TurnLayers(const std::function<void(TIEImageProc&)>& operation);

  std::shared_ptr<TDialogs> dialogs_;
  QString settingsPath_;
  TImageViewWidget* imageView1_ = nullptr;
  TQtClipboard clipboard_;  // the off-screen view's copies go here
  TOffscreenView imageView2_;
  TOpacityTrackBar trackBar_;
  TPhase phase_ = TPhase::StartUp;
  std::string fileName_;  // the file last opened
  QString saveFolder_;    // the folder of the last save
  int outlineWindowSize_ = 0;
  std::thread worker_;
  std::unique_ptr<TIEBitmap> photoBeforeConversion_;
  TIEProgressEvent savedProgress_;  // the view's progress handler, aside during a run
};

}  // namespace zd
