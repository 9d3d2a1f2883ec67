// What the window tests share: scripted dialogs, photo files, the window with
// its own settings file, and the state table as the tests read it.
#include "window_fixture.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCryptographicHash>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QSlider>
#include <QStatusBar>
#include <QToolButton>

namespace zd::testing {

// The answers are taken first in, first out. An empty queue and a queued nullopt both act as a
// cancelled dialog. The parent widget and the start path are ignored.
std::optional<std::string> TScriptedDialogs::OpenImageFileName(QWidget*, const std::string&) {
  if (openAnswers.empty()) return std::nullopt;
  std::optional<std::string> answer = openAnswers.front();
  openAnswers.pop_front();
  return answer;
}

std::optional<std::string> TScriptedDialogs::SaveImageFileName(QWidget*, const std::string& proposed,
                                                               TIOParams& params) {
  // The proposed name is recorded before the queue is checked, so even a cancelled dialog leaves
  // an entry.
  saveProposed << QString::fromStdString(proposed);
  if (saveAnswers.empty()) return std::nullopt;
  std::optional<std::string> answer = saveAnswers.front();
  saveAnswers.pop_front();
  // The options hook runs only for a confirmed answer and only when a test has set it.
  if (answer && saveOptions) saveOptions(params);
  return answer;
}

std::string WritePhoto(const QString& folder, const QString& name, int width, int height) {
  QImage image(width, height, QImage::Format_RGB888);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // Red runs from 40 to 220 across the picture and green from 30 to 220 down it. The
      // std::max(1, ...) keeps a one-pixel width or height from dividing by zero.
      int r = 40 + 180 * x / std::max(1, width - 1), g = 30 + 190 * y / std::max(1, height - 1);
      int b = 200 - 150 * (x + y) / (width + height);
      const int dx = x - width / 3, dy = y - height / 2;
      // A dark disc of radius height/4 is centred at (width/3, height/2). For 60 x 40 the centre
      // is (20, 20) and the radius 10.
      if (dx * dx + dy * dy < (height / 4) * (height / 4)) r = g = b = 25;
      // A bright bar starts just right of two thirds of the width. For width 60 it covers x 41 to
      // 45.
      if (x > width * 2 / 3 && x < width * 2 / 3 + width / 10) r = g = b = 235;
      // The noise lies in -5..5, since the remainder is in 0..10. It is added to red and green,
      // which are clamped. Blue is not clamped, because it already lies between 25 and 235.
      const int noise = ((x * 7 + y * 13) % 11) - 5;
      image.setPixel(x, y, qRgb(std::clamp(r + noise, 0, 255), std::clamp(g + noise, 0, 255), b));
    }
  const QString path = folder + "/" + name;
  // qFatal ends the run, so no later step works on a file that was never written.
  if (!image.save(path, "PNG")) qFatal("cannot write %s", qPrintable(path));
  return path.toStdString();
}

std::string WriteBadFile(const QString& folder, const QString& name) {
  const QString path = folder + "/" + name;
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly)) qFatal("cannot write %s", qPrintable(path));
  // The content is plain text, so the file holds no readable image whatever its extension.
  file.write("this is not a picture\n");
  return path.toStdString();
}

TWindow::TWindow(const QString& settingsPath) {
  // By default the settings file sits inside this window's temporary folder. The folder is
  // declared before form, so it exists here, and it is removed only after form, which is declared
  // later, has been destroyed.
  form = std::make_unique<TForm1>(dialogs, settingsPath.isEmpty() ? folder.path() + "/Travok/ZintarDudode.ini"
                                                                  : settingsPath);
  form->show();
  // On failure QVERIFY records it and returns from the constructor.
  QVERIFY(QTest::qWaitForWindowExposed(form.get()));
}

TWindow::~TWindow() {
  // Closing a still-visible form sends it a close event before the unique_ptr deletes it.
  if (form && form->isVisible()) form->close();
}

void TWindow::Open(const std::string& path) {
  // The path is queued before the click so the scripted open dialog returns it.
  dialogs->openAnswers.push_back(path);
  QTest::mouseClick(form->OpenButton, Qt::LeftButton);
}

void TWindow::Convert() {
  // The spy is created before the click so that no emission can be missed. The wait runs only if
  // the form still reports Converting after the click. Without that check, a run that ended during
  // the click would make the wait time out, because it looks for a new emission.
  QSignalSpy finished(form.get(), &TForm1::ConversionFinished);
  QTest::mouseClick(form->StartButton, Qt::LeftButton);
  if (form->Converting()) QVERIFY(finished.wait(60000));
}

void TWindow::Save(const std::string& path) {
  // The path is queued before the click, as Open does.
  dialogs->saveAnswers.push_back(path);
  QTest::mouseClick(form->SaveButton, Qt::LeftButton);
}

QString TWindow::Status() { return form->statusBar()->currentMessage(); }

TWindowSnapshot Snapshot(TForm1& form) {
  TWindowSnapshot s;
  const QList<QWidget*> controls = {form.OpenButton,   form.SaveButton,      form.PrintButton,  form.CopyButton,
                                    form.ZoomInButton, form.ZoomOutButton,   form.Zoom100Button, form.ZoomFitButton,
                                    form.RevertButton, form.StartButton,     form.AutoEnhance,  form.ColourCombo,
                                    form.OpacityText,  form.OpacityTrackBar, form.ProgressPanel, &form.ImageView1()};
  for (QWidget* w : controls) {
    QString caption;
    if (auto* b = qobject_cast<QToolButton*>(w)) caption = b->text();
    if (auto* c = qobject_cast<QComboBox*>(w)) caption = c->currentText();
    if (auto* t = qobject_cast<QSlider*>(w)) caption = QString::number(t->value());
    if (auto* c = qobject_cast<QCheckBox*>(w)) caption = c->isChecked() ? "checked" : "unchecked";
    // Visibility is taken from isHidden, so a control counts as shown when it is not hidden
    // itself, whatever its parents are.
    s.controls << QString("%1 %2 %3 %4").arg(w->objectName()).arg(w->isEnabled()).arg(!w->isHidden()).arg(caption);
  }
  s.status = form.statusBar()->currentMessage();
  TIEImageView& view = form.ImageView1().View();
  s.layers = view.LayersCount();
  s.current = view.LayersCurrent();
  QCryptographicHash hash(QCryptographicHash::Sha1);
  for (int i = 0; i < view.LayersCount(); ++i) {
    TIELayer& layer = view.Layers(i);
    // Eight ints per layer cover size, pixel format, visibility, transparency, operation and
    // position, so changing any of them changes the digest.
    const int head[] = {layer.Width(), layer.Height(), int(layer.Bitmap->PixelFormat()), layer.Visible,
                        layer.Transparency, int(layer.Operation), layer.PosX, layer.PosY};
    hash.addData(QByteArrayView(reinterpret_cast<const char*>(head), sizeof head));
    // Only the used bytes of each scanline are hashed, rounded up to whole bytes: 60 pixels at 1
    // bit give (60 + 7) / 8 = 7, and at 24 bits give 180. Padding after them cannot change the
    // digest.
    const int bytes = (layer.Width() * layer.Bitmap->BitCount() + 7) / 8;
    for (int y = 0; y < layer.Height(); ++y)
      hash.addData(QByteArrayView(reinterpret_cast<const char*>(layer.Bitmap->Scanline(y)), bytes));
  }
  s.layerDigest = hash.result();
  s.zoom = form.ImageView1().Zoom();
  s.outline = form.OutlineWindowSize();
  s.fileName = form.FileName();
  return s;
}

QString PhaseMismatch(TForm1& form, TPhase phase, bool opacityVisible) {
  // The table of control states, by phase:      start-up opened converting converted
  struct Row {
    const char* name;
    QWidget* control;
    bool enabled[4];
  };
  const Row rows[] = {
      {"Open", form.OpenButton, {true, true, true, true}},
      {"Save", form.SaveButton, {false, true, false, true}},
      {"Print", form.PrintButton, {false, true, false, true}},
      {"Copy", form.CopyButton, {false, true, false, true}},
      {"In", form.ZoomInButton, {false, true, true, true}},
      {"Out", form.ZoomOutButton, {false, true, true, true}},
      {"100%", form.Zoom100Button, {false, true, true, true}},
      {"Fit", form.ZoomFitButton, {false, true, true, true}},
      {"Start", form.StartButton, {false, true, true, false}},
      {"Revert", form.RevertButton, {false, false, false, true}},
      {"Auto Enhance", form.AutoEnhance, {false, true, true, false}},
      {"styles", form.ColourCombo, {false, false, false, true}},
      {"Opacity :", form.OpacityText, {false, false, false, true}},
      {"track bar", form.OpacityTrackBar, {false, false, false, true}},
      {"view", &form.ImageView1(), {false, true, true, true}},
  };
  // The phase value indexes the columns directly, so the table relies on TPhase running start-up,
  // opened, converting, converted from 0.
  const int column = static_cast<int>(phase);
  QStringList wrong;
  for (const Row& row : rows)
    if (row.control->isEnabled() != row.enabled[column])
      wrong << QString("%1 %2").arg(row.name, row.control->isEnabled() ? "enabled" : "disabled");
  // The right-button menu's turns follow Save, Print and Copy; About is always there.
  for (QAction* a : form.PopupMenu1->actions()) {
    if (a->isSeparator()) continue;
    const bool about = a->text() == "About Zintar Dudode";
    // Every entry except About must be enabled exactly when Save is; rows[1] is the Save row.
    const bool want = about || rows[1].enabled[column];
    if (a->isEnabled() != want) wrong << QString("menu %1 %2").arg(a->text(), a->isEnabled() ? "enabled" : "disabled");
  }
  const char* captions[] = {"Start Conversion", "Start Conversion", "Converting ...", "Conversion Done"};
  if (form.StartButton->text() != captions[column]) wrong << "Start reads " + form.StartButton->text();
  // At start-up the opacity controls must be hidden whatever the caller passes. In the other
  // phases they must match opacityVisible.
  const bool opacityShown = phase == TPhase::StartUp ? false : opacityVisible;
  // A mismatch is reported when either of the two controls disagrees with the wanted visibility.
  if (form.OpacityText->isHidden() == opacityShown || form.OpacityTrackBar->isHidden() == opacityShown)
    wrong << QString("opacity controls %1").arg(form.OpacityTrackBar->isHidden() ? "hidden" : "shown");
  const bool panel = phase == TPhase::Converting;
  if (form.ProgressPanel->isHidden() == panel) wrong << QString("progress panel %1").arg(panel ? "hidden" : "shown");
  if (form.Phase() != phase) wrong << "phase " + QString::number(int(form.Phase()));
  // Joining an empty list gives "", which the tests compare against an empty QString.
  return wrong.join(", ");
}

}  // namespace zd::testing
