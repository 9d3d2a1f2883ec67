// The window as a whole: every control found by its caption (as a screen
// reader finds it), a dropped photo opening as Open does, the About box from
// the right-button menu, and closing the window while a conversion runs.
#include <QAccessible>
#include <QCheckBox>
#include <QSlider>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QToolButton>
#include <QUrl>

#include "app/about.h"
#include "window_fixture.h"

using namespace zd;
using namespace zd::testing;

// Qt Test object for whole-window checks; the .moc include at the end is needed because Q_OBJECT
// is declared in this .cpp file.
class WindowTest : public QObject {
  Q_OBJECT
 private slots:
  void controlsCarryTheirCaptions();
  void toolbarFitsTheDesignedSize();
  void droppedPhotoOpens();
  void aboutFromTheMenu();
  void closingDuringAConversion();
};

void WindowTest::controlsCarryTheirCaptions() {
  TWindow w;
  TForm1& f = *w.form;
  // The accessible name is what a screen reader reads. The track bar is expected to carry the text
  // of its "Opacity :" label.
  const std::pair<QWidget*, QString> named[] = {
      {f.OpenButton, "Open"},     {f.SaveButton, "Save"},       {f.PrintButton, "Print"},
      {f.CopyButton, "Copy"},     {f.ZoomInButton, "In"},       {f.ZoomOutButton, "Out"},
      {f.Zoom100Button, "100%"},  {f.ZoomFitButton, "Fit"},     {f.RevertButton, "Revert"},
      {f.StartButton, "Start Conversion"}, {f.AutoEnhance, "Auto Enhance"}, {f.OpacityTrackBar, "Opacity :"},
  };
  for (const auto& [widget, name] : named) {
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(widget);
    QVERIFY(a);
    QCOMPARE(a->text(QAccessible::Name), name);
  }
  const std::pair<QToolButton*, QString> tips[] = {
      {f.OpenButton, "Open Image"}, {f.SaveButton, "Save Image"}, {f.PrintButton, "Print Image"},
      {f.CopyButton, "Copy to Clipboard"}, {f.ZoomInButton, "Zoom In"}, {f.ZoomOutButton, "Zoom Out"},
      {f.Zoom100Button, "Zoom 100%"}, {f.ZoomFitButton, "Fit to Window"}, {f.RevertButton, "Revert"},
      {f.StartButton, "Start Conversion"}};
  for (const auto& [button, tip] : tips) QCOMPARE(button->toolTip(), tip);
  QCOMPARE(f.windowTitle(), QString("Zintar Dudode"));
  QStringList menu;
  for (QAction* a : f.PopupMenu1->actions()) {
    menu << (a->isSeparator() ? "-" : a->text());
    // Every menu entry except the separators, shown as "-", must have an icon.
    QVERIFY(a->isSeparator() || !a->icon().isNull());
  }
  QCOMPARE(menu, QStringList({"Rotate 90 CW", "Rotate 90 CCW", "Rotate 180", "-", "Flip Horizontal", "Flip Vertical",
                              "-", "About Zintar Dudode"}));
}

void WindowTest::toolbarFitsTheDesignedSize() {
  TWindow w;
  TForm1& f = *w.form;
  QCOMPARE(f.size(), QSize(642, 462));
  QCOMPARE(f.minimumSize(), QSize(642, 462));
  for (QToolButton* b : f.TopBar->findChildren<QToolButton*>()) {
    QVERIFY2(b->isVisible(), qPrintable(b->text()));
    QVERIFY2(f.TopBar->rect().contains(b->geometry()), qPrintable(b->text()));
  }
  QCOMPARE(f.StartButton->size(), QSize(143, 45));
  QCOMPARE(f.RevertButton->size(), QSize(80, 45));
  QCOMPARE(f.OpenButton->size(), QSize(45, 45));
  // The caption is not cut short.
  const QFontMetrics metrics(f.StartButton->font());
  // The caption width plus 16 must stay below 135, the button's 143 less 8, so the text is not cut
  // short.
  QVERIFY(metrics.horizontalAdvance("Start Conversion") + 16 < 143 - 8);
}

void WindowTest::droppedPhotoOpens() {
  TWindow w;
  TForm1& f = *w.form;
  const std::string photo = WritePhoto(w.folder.path(), "dropped.png", 180, 90);
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(QString::fromStdString(photo))});
  QDragEnterEvent enter(QPoint(100, 200), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&f, &enter);
  // The drag enter must be accepted, because in real use a drop follows only an accepted enter.
  QVERIFY(enter.isAccepted());
  QDropEvent drop(QPointF(100, 200), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&f, &drop);
  // A dropped photo must reach the same opened state as Open: no opacity controls, and a status
  // line without the button prefix.
  QCOMPARE(PhaseMismatch(f, TPhase::Opened, false), QString());
  QCOMPARE(w.Status(), QString("dropped.png : 180 x 90 pixels : %1 dpi : 100%").arg(f.ImageView1().View().DpiX()));
  QCOMPARE(f.FileName(), photo);
  // Two files at once are not taken.
  QMimeData two;
  // These files are never created. Two URLs are refused at drag enter, before any file is read.
  two.setUrls({QUrl::fromLocalFile("/a.png"), QUrl::fromLocalFile("/b.png")});
  QDragEnterEvent enterTwo(QPoint(100, 200), Qt::CopyAction, &two, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&f, &enterTwo);
  QVERIFY(!enterTwo.isAccepted());
}

void WindowTest::aboutFromTheMenu() {
  TWindow w;
  TForm1& f = *w.form;
  // About is the last menu entry and the only one enabled before a photo is open.
  QAction* about = f.PopupMenu1->actions().last();
  QVERIFY(about->isEnabled());
  // Before a photo is open there is nothing to turn.
  for (QAction* a : f.PopupMenu1->actions())
    if (a != about && !a->isSeparator()) QVERIFY2(!a->isEnabled(), qPrintable(a->text()));
  about->trigger();
  // ShowModal records the dialog by object name instead of running it, so the About box fields can
  // be read afterwards.
  QCOMPARE(w.dialogs->modal, QStringList({"AboutBox"}));
  QCOMPARE(f.AboutBox->windowTitle(), QString("About"));
  QCOMPARE(f.AboutBox->size(), QSize(402, 200));
  QCOMPARE(f.AboutBox->ProductName->text(), QString("Zintar Dudode"));
  QCOMPARE(f.AboutBox->Version->text(), QString("Version 1.2"));
  QCOMPARE(f.AboutBox->MoreSoftware->text(), QString("Get more software from"));
}

void WindowTest::closingDuringAConversion() {
  TWindow w;
  const QString settings = w.form->SettingsPath();
  // A 900 x 700 photo makes the conversion still be running right after the click, which the next
  // check confirms.
  w.Open(WritePhoto(w.folder.path(), "photo.png", 900, 700));
  w.form->setGeometry(25, 35, 700, 500);
  QTest::mouseClick(w.form->StartButton, Qt::LeftButton);
  QVERIFY(w.form->Converting());
  // close() must accept the close while converting, and the window placement must reach the
  // settings file with the geometry set just before.
  QVERIFY(w.form->close());
  QVERIFY(QFile::exists(settings));
  const TWindowPlacement stored = ReadWindowPlacement(settings);
  QCOMPARE(QRect(stored.Left, stored.Top, stored.Width, stored.Height), QRect(25, 35, 700, 500));
  // The window goes while the run may still be working: it finishes first.
  w.form.reset();
  // The short wait processes pending events, so a finish queued to the destroyed window is handled
  // or dropped before errors are checked.
  QTest::qWait(20);  // a finish queued to the gone window is dropped
  QVERIFY(w.dialogs->errors.isEmpty());
}

QTEST_MAIN(WindowTest)
#include "window_test.moc"
