// The main window as the tests drive it: the real TForm1 with its own settings
// file in a temporary folder and dialogs answered by the test, small photos
// written as files, and the phases of the control-state table as the user
// sees them.
#pragma once

#include <QDialog>
#include <QSignalSpy>
#include <QStringList>
#include <QTemporaryDir>
#include <QtTest>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/unit1.h"

namespace zd::testing {

// Dialogs answered by the test: the open and save dialogs return the queued
// answers (nullopt or an empty queue: cancelled), and a confirmed save dialog
// applies saveOptions to the save parameters as its options panel would;
// errors and modal dialogs are recorded, and onModal sees each modal dialog.
class TScriptedDialogs : public TDialogs {
 public:
  std::optional<std::string> OpenImageFileName(QWidget*, const std::string&) override;
  std::optional<std::string> SaveImageFileName(QWidget*, const std::string&, TIOParams& params) override;
  void ShowError(QWidget*, const QString& message) override { errors << message; }
  void ShowModal(QDialog& dialog) override {
    modal << dialog.objectName();
    if (onModal) onModal(dialog);
  }

  std::deque<std::optional<std::string>> openAnswers;
  std::deque<std::optional<std::string>> saveAnswers;
  QStringList saveProposed;  // where each save dialog started
  std::function<void(TIOParams&)> saveOptions;
  std::function<void(QDialog&)> onModal;
  QStringList errors;
  QStringList modal;
};

// A 24-bit photo with gradients, a dark disc and a bright bar, as PNG.
std::string WritePhoto(const QString& folder, const QString& name, int width, int height);
// A file with an image extension that holds no image.
std::string WriteBadFile(const QString& folder, const QString& name);

// A main window with scripted dialogs and a settings file in its own folder.
struct TWindow {
  explicit TWindow(const QString& settingsPath = {});
  ~TWindow();
  void Open(const std::string& path);  // the Open button, its dialog answered with path
  void Convert();                      // Start Conversion, waiting until it ends
  void Save(const std::string& path);  // the Save button, its dialog answered with path
  QString Status();

  QTemporaryDir folder;
  std::shared_ptr<TScriptedDialogs> dialogs = std::make_shared<TScriptedDialogs>();
  std::unique_ptr<TForm1> form;
};

// Everything of the window a user can see or that the next command depends on.
struct TWindowSnapshot {
  QStringList controls;  // "name enabled visible caption" per control
  QString status;
  int layers = 0;
  int current = 0;
  QByteArray layerDigest;  // size, format, properties and pixels of every layer
  double zoom = 0;
  int outline = 0;
  std::string fileName;
  bool operator==(const TWindowSnapshot&) const = default;
};
TWindowSnapshot Snapshot(TForm1& form);

// Checks every control of the state table for a phase; "" when all agree,
// else what differs. After Open and Revert the opacity controls keep the
// visibility they had (passed as opacityVisible).
QString PhaseMismatch(TForm1& form, TPhase phase, bool opacityVisible);

}  // namespace zd::testing
